#include "audio/deferred_notices.h"

#include <utility>

namespace hostdeck {

void DeferredNotices::Notify(const std::string& text, const std::string& caption, NoticeIcon icon) {
    if (steps_ == 0 && !showing_) {
        target_.Notify(text, caption, icon);
        return;
    }
    held_.push_back({text, caption, icon});
}

DeferredNotices::Step::Step(DeferredNotices& notices) : notices_(notices) { ++notices_.steps_; }

DeferredNotices::Step::~Step() {
    if (--notices_.steps_ == 0) notices_.ShowHeld();
}

void DeferredNotices::ShowHeld() {
    // A box shown here may let a step run, which holds its boxes back; this loop,
    // not that step, shows them, one box at a time.
    if (showing_) return;
    showing_ = true;
    while (!held_.empty()) {
        Notice notice = std::move(held_.front());
        held_.pop_front();
        target_.Notify(notice.text, notice.caption, notice.icon);
    }
    showing_ = false;
}

}  // namespace hostdeck
