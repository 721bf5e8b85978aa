// Records the boxes the system would show, instead of showing them. Thread-safe:
// the serial thread reports through it too.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/user_notifier.h"

namespace hostdeck::test {

struct RecordedNotice {
    std::string text;
    std::string caption;
    NoticeIcon icon;
};

class RecordingNotifier : public UserNotifier {
public:
    void Notify(const std::string& text, const std::string& caption, NoticeIcon icon) override {
        std::lock_guard lock(mutex_);
        notices_.push_back({text, caption, icon});
    }
    std::vector<RecordedNotice> Notices() const {
        std::lock_guard lock(mutex_);
        return notices_;
    }
    std::vector<std::string> Texts() const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> texts;
        for (const auto& n : notices_) texts.push_back(n.text);
        return texts;
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        notices_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<RecordedNotice> notices_;
};

}  // namespace hostdeck::test
