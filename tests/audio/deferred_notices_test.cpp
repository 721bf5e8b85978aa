// Boxes the stream engine raises while one of its operations runs are held until the
// outermost operation has returned, and a box never opens while another one held
// back is still open.
#include "audio/deferred_notices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace hostdeck {
namespace {

// A modal box: while it is "open" (inside Notify) it runs `while_open`, as the
// event loop of a real box runs whatever arrives meanwhile.
class ModalBoxes : public UserNotifier {
public:
    void Notify(const std::string& text, const std::string&, NoticeIcon) override {
        ++open;
        deepest = std::max(deepest, open);
        shown.push_back(text);
        if (while_open) {
            auto run = std::move(while_open);
            while_open = nullptr;
            run();
        }
        --open;
    }
    std::vector<std::string> shown;
    std::function<void()> while_open;
    int open = 0, deepest = 0;
};

TEST(DeferredNoticesTest, BoxesOfAStepWaitForTheOutermostStepAndKeepTheirOrder) {
    ModalBoxes boxes;
    DeferredNotices notices(boxes);
    notices.Notify("outside", "", NoticeIcon::Error);
    EXPECT_EQ(boxes.shown, std::vector<std::string>{"outside"});
    {
        DeferredNotices::Step outer(notices);
        notices.Notify("first", "", NoticeIcon::Error);
        {
            DeferredNotices::Step inner(notices);
            notices.Notify("second", "", NoticeIcon::Error);
        }
        EXPECT_EQ(notices.Held(), 2u);
        EXPECT_EQ(boxes.shown.size(), 1u);
    }
    EXPECT_EQ(boxes.shown, (std::vector<std::string>{"outside", "first", "second"}));
    EXPECT_EQ(notices.Held(), 0u);
}

TEST(DeferredNoticesTest, AStepRunWhileAHeldBoxIsOpenShowsItsBoxAfterThatOneCloses) {
    ModalBoxes boxes;
    DeferredNotices notices(boxes);
    boxes.while_open = [&] {
        // A message arrives while the first box is open: its step raises a box too.
        DeferredNotices::Step step(notices);
        notices.Notify("raised meanwhile", "", NoticeIcon::Error);
    };
    {
        DeferredNotices::Step step(notices);
        notices.Notify("first", "", NoticeIcon::Error);
    }
    EXPECT_EQ(boxes.shown, (std::vector<std::string>{"first", "raised meanwhile"}));
    EXPECT_EQ(boxes.deepest, 1);
}

}  // namespace
}  // namespace hostdeck
