// The startup dialog: its lists and texts, the init file's effect and boxes, and
// what Run keeps or rebuilds, against the virtual board.
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include "board_fixture.h"
#include "link/serial_link.h"
#include "support/adapter_name.h"
#include "support/scratch_dir.h"
#include "support/ser2net_server.h"

namespace hostdeck {
namespace {

using StartupDialogTest = test::BoardFixture;

TEST_F(StartupDialogTest, ListsTextsAndSelectionsAtStart) {
    EXPECT_EQ(dialog_->windowTitle(), QStringLiteral("QZ47 Series Evaluation Kit"));
    EXPECT_EQ(dialog_->findChild<QLabel*>("version")->text(), QStringLiteral("Version 2.0.8"));
    EXPECT_EQ(dialog_->RateList()->count(), 6);
    EXPECT_EQ(dialog_->RateList()->currentText(), QStringLiteral("461000 baud"));
    EXPECT_EQ(dialog_->TargetList()->currentText(), QStringLiteral("QZ4702"));
    EXPECT_FALSE(dialog_->TargetList()->isEnabled());
    EXPECT_EQ(dialog_->ModeList()->currentText(), QStringLiteral("Evaluation"));
    ASSERT_EQ(dialog_->PortList()->count(), 1);
    EXPECT_EQ(dialog_->PortList()->currentText().toStdString(), board_.PortPath());
    EXPECT_EQ(dialog_->Builder().GetTarget(), 4);
}

TEST_F(StartupDialogTest, EvaluationShowsItsPagesInTabOrder) {
    RunEvaluation();
    EXPECT_EQ(Sheet().windowTitle(), QStringLiteral("QZ47 Series Evaluation Kit"));
    EXPECT_TRUE(Sheet().isVisible());
    EXPECT_EQ(Sheet().parentWidget(), nullptr);
    ASSERT_GE(Sheet().count(), 3);
    EXPECT_EQ(Sheet().tabText(0), QStringLiteral("Configuration"));
    EXPECT_EQ(Sheet().tabText(1), QStringLiteral(" TTS"));
    EXPECT_EQ(Sheet().tabText(Sheet().count() - 1), QStringLiteral("Scripting"));
    EXPECT_EQ(dialog_->Builder().evaluation_flag, 1);
    EXPECT_EQ(dialog_->Builder().GetMode(), 0);
    EXPECT_EQ(dialog_->Dac().min_gain(), -48);
    EXPECT_EQ(dialog_->Dac().max_gain(), 18);
}

// Closes the Download Scripts dialog that the first Demo page opens by itself.
void CloseDownloadDialogWhenItOpens(int* closed) {
    auto* poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, closed] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) return;
        poll->stop();
        poll->deleteLater();
        ++*closed;
        dialog->reject();
    });
    poll->start();
}

TEST_F(StartupDialogTest, RunKeepsTheLinkWhenOnlyTheModeChanged) {
    RunEvaluation();
    SerialLink* first = dialog_->Link();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->BaudRate(), 461000);
    EXPECT_EQ(dialog_->LinksCreated(), 1);
    Choose(dialog_->ModeList(), 1);
    int closed = 0;
    CloseDownloadDialogWhenItOpens(&closed);
    dialog_->Run();
    EXPECT_EQ(dialog_->Link(), first);
    EXPECT_EQ(dialog_->LinksCreated(), 1);
    EXPECT_EQ(dialog_->Builder().GetMode(), 1);
    // Run clears the evaluation flag in Demo mode; the first demo page to become
    // active claims it again as it opens the Download Scripts dialog.
    EXPECT_EQ(dialog_->Builder().evaluation_flag, 1);
    ASSERT_EQ(Sheet().count(), 2);
    EXPECT_EQ(Sheet().tabText(0), QStringLiteral("MULTI-LINGUAL TEXT-TO-SPEECH (TTS)"));
    EXPECT_EQ(Sheet().tabText(1), QStringLiteral("AUDIO DECODE"));
    ASSERT_TRUE(test::WaitUntil([&] { return closed == 1; }));
    // Nobody takes the link's messages for a moment: one now waits in its queue.
    first->SetReceiveOwner(nullptr);
    board_.InjectCardStatus(1);
    ASSERT_TRUE(test::WaitUntil([&] { return !board_.SentMessages().empty(); }));
    Settle();
    RunEvaluation();
    EXPECT_EQ(dialog_->LinksCreated(), 1);
    // The new page shows the waiting message first, then its own exchange, in order.
    auto* page = ShowPage<PageBase>(0);
    ASSERT_TRUE(WaitForLog(page, "ISC_CARD_STATUS_IND"));
    Click(page, "version");
    ASSERT_TRUE(WaitForLog(page, "ISC_VERSION_RESP"));
    EXPECT_EQ(page->LogText().rfind("ISC_CARD_STATUS_IND: Card ", 0), 0u);  // a new Run starts a new log
    const auto request = page->LogText().find("ISC_VERSION_REQ : sending");
    EXPECT_LT(request, page->LogText().find("ISC_VERSION_RESP"));
}

TEST_F(StartupDialogTest, RunRebuildsTheLinkWhenRateOrPortChangedOrThePortWasLost) {
    // The board under an adapter's name that goes when it hangs up, as a USB adapter's
    // does: the Run after the hang-up must not open the dead pty's own name, which a new
    // pty of another program may carry by then (and would lose to our exclusive hold).
    test::AdapterName adapter;
    ASSERT_TRUE(adapter.PlugIn(board_.PortPath()));
    StartupOptions options;
    options.extra_ports.push_back(adapter.Path());
    options.discover_ports = false;
    dialog_ = std::make_unique<StartupDialog>(notifier_, options);
    dialog_->Initialise();

    RunEvaluation();
    Choose(dialog_->RateList(), 5);
    EXPECT_TRUE(dialog_->LinkNeeded());
    dialog_->Run();
    EXPECT_EQ(dialog_->LinksCreated(), 2);
    ASSERT_NE(dialog_->Link(), nullptr);
    EXPECT_EQ(dialog_->Link()->BaudRate(), 922000);
    EXPECT_FALSE(dialog_->LinkNeeded());
    // The new link talks to the board.
    auto* page = ShowPage<PageBase>(0);
    Click(page, "version");
    ASSERT_TRUE(WaitForLog(page, "ISC_VERSION_RESP"));

    Choose(dialog_->PortList(), 0);
    dialog_->Run();
    EXPECT_EQ(dialog_->LinksCreated(), 3);
    EXPECT_EQ(dialog_->Link()->PortName(), adapter.Path());

    board_.HangUp();
    ASSERT_TRUE(test::WaitUntil([&] { return dialog_->Link()->HasLostPort(); }));
    adapter.Unplug();
    dialog_->Run();
    EXPECT_EQ(dialog_->LinksCreated(), 4);
}

// Typed into the port box as a user types: the text replaces the box's text.
void TypePort(QComboBox* box, const QString& text) {
    box->lineEdit()->selectAll();
    QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
    QApplication::sendEvent(box->lineEdit(), &key);
}

TEST_F(StartupDialogTest, ATypedNetworkPortIsOpenedAndAMalformedOneIsRefusedBeforeRun) {
    ASSERT_TRUE(test::Ser2netInstalled()) << test::kSer2netMissing;
    test::Ser2netServer ser2net;
    const int served = ser2net.Add(board_.PortPath(), test::Ser2netProtocol::Rfc2217);
    std::string error;
    ASSERT_TRUE(ser2net.Start(&error)) << error;

    TypePort(dialog_->PortList(), QStringLiteral("rfc2217://127.0.0.1"));
    dialog_->Run();
    ASSERT_EQ(notifier_.Notices().size(), 1u);
    EXPECT_NE(notifier_.Notices()[0].text.find("rfc2217://127.0.0.1 is not a port that can be opened: the port "
                                               "number is missing (HOST:PORT)"),
              std::string::npos)
        << notifier_.Notices()[0].text;
    EXPECT_EQ(notifier_.Notices()[0].caption, "Port");
    EXPECT_EQ(dialog_->Sheet(), nullptr);
    EXPECT_EQ(dialog_->LinksCreated(), 0);

    // Enter after the address leaves the dialog open (Exit, its default button, would end the program).
    dialog_->show();
    TypePort(dialog_->PortList(), QString::fromStdString(ser2net.Url(served)));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(dialog_->PortList()->lineEdit(), &enter);
    EXPECT_TRUE(dialog_->isVisible());
    RunEvaluation();
    ASSERT_NE(dialog_->Link(), nullptr);
    EXPECT_EQ(dialog_->Link()->PortName(), ser2net.Url(served));
    auto* page = ShowPage<PageBase>(0);
    Click(page, "version");
    ASSERT_TRUE(WaitForLog(page, "ISC_VERSION_RESP"));

    // The listed port again: its item names the port, and a new link opens it.
    Choose(dialog_->PortList(), 0);
    dialog_->Run();
    EXPECT_EQ(dialog_->LinksCreated(), 2);
    EXPECT_EQ(dialog_->Link()->PortName(), board_.PortPath());
}

TEST_F(StartupDialogTest, ClosingStopsTheLinkAndRemovesTheSheet) {
    RunEvaluation();
    dialog_->show();
    dialog_->reject();
    EXPECT_EQ(dialog_->Link(), nullptr);
    EXPECT_EQ(dialog_->Sheet(), nullptr);
    EXPECT_EQ(dialog_->result(), QDialog::Rejected);
}

class InitFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        old_dir_ = std::filesystem::current_path();
        ASSERT_TRUE(scratch_.Valid());
        std::filesystem::current_path(dir_);
        notifier_.SetRecording(true);
    }
    void TearDown() override { std::filesystem::current_path(old_dir_); }
    std::filesystem::path old_dir_;
    test::ScratchDir scratch_{"ui-init"};
    const std::string dir_ = scratch_.Path();
    QtUserNotifier notifier_;
};

TEST_F(InitFileTest, TheFilePreselectsTheModeAndItsProblemsAreShownFirst) {
    struct Case {
        const char* content;  // nullptr: no file
        const char* mode;
        std::vector<std::string> boxes;
    };
    const Case cases[] = {
        {nullptr, "Evaluation", {"Can't open file init_file.inf No such file or directory"}},
        {"target_mode 1\n", "Demo", {}},
        {"target_mode 5\n", "Reflash", {}},
        {"# comment\nalt_close 0\ntarget_mode 2\n", "Reflash", {}},
        {"#target_mode 1\nTARGET_MODE 1\n", "Evaluation", {"Warning: error while parsing init_file.inf "}},
    };
    for (const Case& c : cases) {
        std::filesystem::remove("init_file.inf");
        if (c.content != nullptr) test::WriteFile("init_file.inf", c.content);
        notifier_.Clear();
        StartupOptions options;
        options.discover_ports = false;
        StartupDialog dialog(notifier_, options);
        dialog.Initialise();
        EXPECT_EQ(dialog.ModeList()->currentText().toStdString(), c.mode) << (c.content ? c.content : "no file");
        EXPECT_EQ(notifier_.Texts(), c.boxes) << (c.content ? c.content : "no file");
        for (const auto& notice : notifier_.Notices()) EXPECT_EQ(notice.caption, "Error Message");
    }
}

TEST_F(InitFileTest, RunWithoutAPortReportsTheFailedOpenAndStillEndsCleanly) {
    StartupOptions options;
    options.discover_ports = false;
    StartupDialog dialog(notifier_, options);
    dialog.Initialise();
    EXPECT_EQ(dialog.PortList()->currentIndex(), -1);
    notifier_.Clear();
    dialog.Run();
    ASSERT_TRUE(test::WaitUntil([&] {
        for (const auto& t : notifier_.Texts())
            if (t == "Failed to initialise serial port") return true;
        return false;
    }));
    dialog.Shutdown();
    EXPECT_EQ(dialog.Link(), nullptr);
}

}  // namespace
}  // namespace hostdeck
