// Boxes raised while a step of the stream engine runs, held back until the step
// has returned. A box is modal: it runs an event loop of its own, in which the
// next message from the chip would run the engine again underneath the step that
// raised the box (the stream ending twice, a drain racing the end of the data).
// Held boxes are shown in the order they were raised, once the outermost step is
// done; the steps that run while one of them is open hold theirs back too, and
// those follow when it is closed.
//
// Threading: user-interface thread only.
#pragma once

#include <cstddef>
#include <deque>
#include <string>

#include "platform/user_notifier.h"

namespace hostdeck {

class DeferredNotices : public UserNotifier {
public:
    explicit DeferredNotices(UserNotifier& target) : target_(target) {}
    DeferredNotices(const DeferredNotices&) = delete;
    DeferredNotices& operator=(const DeferredNotices&) = delete;

    // Shown at once outside a step, held back inside one.
    void Notify(const std::string& text, const std::string& caption, NoticeIcon icon) override;

    // One step of the engine: boxes raised while any step is alive are held, and
    // the last step to end shows them.
    class Step {
    public:
        explicit Step(DeferredNotices& notices);
        ~Step();
        Step(const Step&) = delete;
        Step& operator=(const Step&) = delete;

    private:
        DeferredNotices& notices_;
    };

    std::size_t Held() const { return held_.size(); }

private:
    struct Notice {
        std::string text, caption;
        NoticeIcon icon;
    };
    void ShowHeld();

    UserNotifier& target_;
    int steps_ = 0;
    bool showing_ = false;  // a held box is open: later ones wait behind it
    std::deque<Notice> held_;
};

}  // namespace hostdeck
