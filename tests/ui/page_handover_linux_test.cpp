// Pages destroyed and rebuilt by Run, and switched by their tabs, while the board
// keeps sending indications over the kept link: the serial thread hands each
// message to the page in front and never posts to a page that is gone (which
// AddressSanitizer would report as a use after free).
#include <QApplication>

#include <atomic>
#include <chrono>
#include <thread>

#include "board_fixture.h"
#include "link/serial_link.h"
#include "support/taken_messages.h"
#include "support/waking_owner.h"

namespace hostdeck {
namespace {

using PageHandOverTest = test::BoardFixture;

TEST_F(PageHandOverTest, RunsAndTabChangesWhileTheBoardFloodsIndications) {
    RunEvaluation();
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    std::thread flood([&] {
        // Paced: each page redraws its whole log per message, far slower than the line.
        while (!stop.load()) {
            board_.InjectGpioEvent(3, 0x5A);
            sent.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    for (int run = 0; run < 30; ++run) {
        for (int tab = 0; tab < Sheet().count(); ++tab) {
            Sheet().TabCtrl().SelectTab(tab);
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        dialog_->Run();  // the same port and rate: pages go, the link stays
        ASSERT_NE(dialog_->Sheet(), nullptr);
    }
    stop.store(true);
    flood.join();
    EXPECT_GT(sent.load(), 0);
    EXPECT_EQ(dialog_->LinksCreated(), 1);

    // The last Run's page in front still gets what the board sends. A loaded machine
    // may still be drawing the flood: wait while the page keeps taking messages.
    auto* page = ShowPage<PageBase>(0);
    const auto* link = dialog_->Link();
    for (std::size_t waiting = link->WaitingCount(); waiting > 0; waiting = link->WaitingCount()) {
        ASSERT_TRUE(test::WaitUntil([&] { return link->WaitingCount() < waiting; }))
            << waiting << " messages left waiting";
    }
    board_.InjectCardStatus(1);
    EXPECT_TRUE(WaitForLog(page, "ISC_CARD_STATUS_IND"));
}

// A Run while the pages it destroys have hundreds of notices still queued: those
// notices go with the pages, so the first new page takes every message left waiting
// on the kept link, however many, and later notices find the message they announce.
TEST_F(PageHandOverTest, ARunTakesEveryMessageWhoseNoticeWentWithThePages) {
    RunEvaluation();
    Settle();
    test::TakenMessages observer;
    dialog_->Link()->SetTrafficObserver(&observer);
    const std::size_t sentBefore = board_.SentMessages().size();
    // No Qt event runs from here to the Run: every notice stays queued for a page it destroys.
    constexpr int kLeftWaiting = 600;
    for (int i = 0; i < kLeftWaiting; ++i) board_.InjectGpioEvent(i % 32, 0x5A);
    std::uint64_t bytesSent = 0;
    for (const auto& m : board_.SentMessages()) bytesSent += m.size();
    ASSERT_TRUE(test::Eventually([&] { return dialog_->Link()->BytesRead() >= bytesSent; }))
        << dialog_->Link()->BytesRead() << " of " << bytesSent << " bytes read";

    dialog_->Run();  // the same port and rate: pages go, the link stays
    ASSERT_NE(dialog_->Sheet(), nullptr);
    board_.InjectCardStatus(1);
    EXPECT_TRUE(WaitForLog(ShowPage<PageBase>(0), "ISC_CARD_STATUS_IND"));
    EXPECT_TRUE(test::WaitUntil([&] { return observer.taken.size() >= board_.SentMessages().size() - sentBefore; }))
        << observer.taken.size() << " of " << board_.SentMessages().size() - sentBefore << " messages taken";
    dialog_->Link()->SetTrafficObserver(nullptr);
}

}  // namespace
}  // namespace hostdeck
