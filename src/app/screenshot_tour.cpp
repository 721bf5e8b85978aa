/*
 * Produces the screenshot tour: pictures of the startup dialog and of each page, first in
 * Evaluation mode (mode index 0), then in Demo mode (index 1). Each page is selected, given some
 * activity by ShowSomeActivity, then grabbed. A timer watches for the modal dialog that Demo mode
 * opens, grabs it and accepts it. Every save that fails adds to the count that decides the exit
 * code.
 */
#include "app/screenshot_tour.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QPixmap>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>

#include "app/tour_support.h"
#include "shell/ui/StartupDialog.h"
#include "shell/ui/initialwindow.h"
#include "ui_kit/page_base.h"
#include "ui_kit/qt_user_notifier.h"

namespace hostdeck {
namespace {

// Presses a few buttons so that the picture shows the page at work, and lets the
// board's answers arrive.
void ShowSomeActivity(QWidget* page) {
    // A null page only pumps events, which lets pending answers arrive.
    const QString name = page ? page->objectName() : QString();
    if (name == "CConfig") {
        ClickButton(page, "version");
        ClickButton(page, "dacConfig");
        ClickButton(page, "gainMinus");
    } else if (name == "CHostdeckDlg") {
        ClickButton(page, "openFile");
        ClickButton(page, "ttsConfig");
    } else if (name == "scripting") {
        ClickButton(page, "getListing");
        // A script is run only when the listing has at least one entry; the first one is chosen.
        if (auto* tree = page->findChild<QTreeWidget*>("scriptTree"); tree && tree->topLevelItemCount() > 0) {
            tree->setCurrentItem(tree->topLevelItem(0));
            ClickButton(page, "runScript");
        }
    }
    // 700 ms of events so the board's answers show before the grab.
    RunEventsFor(700);
}

}  // namespace

int TakeScreenshots(StartupDialog& dialog, QtUserNotifier& notifier, const QString& dir) {
    QDir().mkpath(dir);
    int failures = 0;
    dialog.resize(480, 380);
    dialog.show();
    // Files are numbered 0 for the dialog, from 1 for the Evaluation pages, 5 for the download
    // dialog and from 6 for the Demo pages.
    if (!SaveGrab(&dialog, dir + "/0_startup_dialog.png")) ++failures;
    dialog.ModeList()->setCurrentIndex(0);
    // Run opens the sheet, which the following lines use without a null check.
    dialog.Run();
    initialwindow* sheet = dialog.Sheet();
    sheet->resize(900, 700);
    for (int i = 0; i < sheet->PageCount(); ++i) {
        sheet->TabCtrl().SelectTab(i);
        ShowSomeActivity(sheet->Page(i));
        const QString name = sheet->Page(i)->objectName();
        if (!SaveGrab(sheet, QStringLiteral("%1/%2_%3.png").arg(dir).arg(i + 1).arg(name))) ++failures;
        if (name == "CHostdeckDlg") {
            // While the chip speaks the other tabs are locked: grabbed before its answer is handled.
            ClickButton(sheet->Page(i), "speak");
            if (!sheet->grab().save(QStringLiteral("%1/%2_%3_speaking.png").arg(dir).arg(i + 1).arg(name), "PNG"))
                ++failures;
            // Then events run so the answer unlocks the tabs before the next page is selected.
            ShowSomeActivity(nullptr);
        }
    }
    // Demo mode: the first page opens the Download Scripts dialog by itself; grab it
    // and close it, then grab the two demo pages.
    auto* poll = new QTimer(&dialog);
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, [poll, dir, &failures] {
        auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (modal == nullptr) return;
        poll->stop();
        if (!SaveGrab(modal, dir + "/5_CDownload_Scripts.png")) ++failures;
        modal->accept();
    });
    poll->start();
    dialog.ModeList()->setCurrentIndex(1);
    dialog.Run();
    sheet = dialog.Sheet();
    sheet->resize(900, 700);
    ShowSomeActivity(nullptr);
    for (int i = 0; i < sheet->PageCount(); ++i) {
        sheet->TabCtrl().SelectTab(i);
        ShowSomeActivity(nullptr);
        const QString name = sheet->Page(i)->objectName();
        if (!SaveGrab(sheet, QStringLiteral("%1/%2_%3.png").arg(dir).arg(i + 6).arg(name))) ++failures;
    }
    // Boxes are only printed; unlike the check tour, they never fail this tour.
    for (const auto& notice : notifier.Notices())
        std::fprintf(stderr, "box: [%s] %s\n", notice.caption.c_str(), notice.text.c_str());
    return failures == 0 ? 0 : 1;
}

}  // namespace hostdeck
