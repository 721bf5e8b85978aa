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

    // The last Run's page in front still gets what the board sends.
    auto* page = ShowPage<PageBase>(0);
    board_.InjectCardStatus(1);
    EXPECT_TRUE(WaitForLog(page, "ISC_CARD_STATUS_IND"));
}

}  // namespace
}  // namespace hostdeck
