// A startup dialog run against the in-process virtual board through the real
// SerialLink over its pseudo-terminal, in a scratch working directory holding the
// board's sample material. Boxes are recorded by the notifier.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QElapsedTimer>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "board/chip/sample_material.h"
#include "board/virtual_board.h"
#include "protocol/isc_message.h"
#include "shell/ui/StartupDialog.h"
#include "shell/ui/initialwindow.h"
#include "support/scratch_dir.h"
#include "ui_kit/page_base.h"
#include "ui_kit/qt_user_notifier.h"
#include "ui_test_support.h"

namespace hostdeck::test {

using Bytes = std::vector<std::uint8_t>;

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

class BoardFixture : public ::testing::Test {
protected:
    void SetUp() override {
        old_dir_ = std::filesystem::current_path();
        ASSERT_TRUE(scratch_.Valid());
        std::string error;
        ASSERT_TRUE(board::WriteSampleMaterial(dir_, error)) << error;
        std::filesystem::current_path(dir_);
        WriteFile("init_file.inf", "target_mode 0\n");
        PrepareFiles();
        ASSERT_TRUE(board_.Start(&error)) << error;
        notifier_.SetRecording(true);
        StartupOptions options;
        options.extra_ports.push_back(board_.PortPath());
        options.discover_ports = false;
        dialog_ = std::make_unique<StartupDialog>(notifier_, options);
        dialog_->Initialise();
        notifier_.Clear();
    }

    void TearDown() override {
        if (dialog_) dialog_->Shutdown();
        dialog_.reset();
        board_.Stop();
        std::filesystem::current_path(old_dir_);
    }

    // Files a test needs before the first Run (lists are filled when a page is first shown).
    virtual void PrepareFiles() {}

    void RunEvaluation() {
        dialog_->ModeList()->setCurrentIndex(0);
        dialog_->Run();
        ASSERT_NE(dialog_->Sheet(), nullptr);
    }
    initialwindow& Sheet() { return *dialog_->Sheet(); }
    template <typename Page>
    Page* ShowPage(int index) {
        Sheet().TabCtrl().SelectTab(index);
        return qobject_cast<Page*>(Sheet().Page(index));
    }

    static void Click(QWidget* page, const char* name) {
        auto* button = page->findChild<QAbstractButton*>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        button->click();
    }
    static QComboBox* List(QWidget* page, const char* name) {
        return page->findChild<QComboBox*>(QString::fromLatin1(name));
    }
    // A user's choice in a list: the selection changes and the list reports it.
    static void Choose(QComboBox* box, int position) {
        box->setCurrentIndex(position);
        emit box->activated(position);
    }

    // Waits (running Qt events) until the board has received `count` messages.
    bool WaitReceived(std::size_t count) {
        return WaitUntil([&] { return board_.ReceivedCount() >= count; });
    }
    Bytes LastReceived() const {
        const auto all = board_.ReceivedMessages();
        return all.empty() ? Bytes{} : all.back();
    }
    // Runs Qt events until the page's log holds text.
    static bool WaitForLog(PageBase* page, const std::string& text) {
        return WaitUntil([&] { return page->LogText().find(text) != std::string::npos; });
    }
    // Lets whatever is in flight arrive (used before asserting that nothing was sent).
    static void Settle() {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 100) QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    bool HasBox(const std::string& text) const {
        for (const auto& t : notifier_.Texts())
            if (t == text) return true;
        return false;
    }

    std::filesystem::path old_dir_;
    ScratchDir scratch_{"ui-pages"};
    const std::string dir_ = scratch_.Path();
    board::VirtualBoard board_;
    QtUserNotifier notifier_;
    std::unique_ptr<StartupDialog> dialog_;
};

}  // namespace hostdeck::test
