// The composition root of the GUI: the one place that knows every page. The startup
// dialog asks it for each page a Run's mode lists; no page knows another but the
// download dialog the demo pages hold.
#pragma once

#include "shell/page_shared.h"
#include "shell/startup_logic.h"

namespace hostdeck {

class PageBase;

// A new page of the given kind over the Run's shared objects; the caller owns it.
PageBase* CreatePage(PageKind kind, const PageShared& shared);

}  // namespace hostdeck
