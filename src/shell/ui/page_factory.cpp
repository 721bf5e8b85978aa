/*
 * Maps each PageKind to a new page built over the same shared objects, for the startup dialog to
 * add to the sheet.
 */
#include "shell/ui/page_factory.h"

#include "audio/ui/Streamed.h"
#include "audio/ui/Streamed_demo.h"
#include "config/ui/CConfig.h"
#include "scripts/ui/scripting.h"
#include "tts/ui/CHostdeckDlg.h"
#include "tts/ui/CHostdeckDlg_demo.h"

namespace hostdeck {

PageBase* CreatePage(PageKind kind, const PageShared& shared) {
    switch (kind) {
        case PageKind::Config: return new CConfig(shared);
        case PageKind::HostdeckDlg: return new CHostdeckDlg(shared);
        case PageKind::Scripting: return new scripting(shared);
        case PageKind::Streamed: return new Streamed(shared);
        case PageKind::StreamedDemo: return new Streamed_demo(shared);
        case PageKind::HostdeckDlgDemo: return new CHostdeckDlg_demo(shared);
    }
    // Reached only with a value outside the enumerators; the caller then gets null.
    return nullptr;
}

}  // namespace hostdeck
