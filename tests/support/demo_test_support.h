// Helpers for the demo-mode dialog and page tests: a chip-like
// responder for the scripted channel, and a receive owner that counts notices so a
// test can hand them out one by one like the window's event queue.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

#include "link/receive_owner.h"
#include "scripts/download_scripts_logic.h"
#include "support/scratch_dir.h"
#include "support/scripted_channel.h"
#include "tts/demo_tts_logic.h"

namespace hostdeck::test {

// Counts "message arrived" notices; Deliver hands each to the handler in turn.
class CountingOwner : public ReceiveOwner {
public:
    void MessageArrived() override { ++notices_; }
    // Calls handler once per notice, including notices raised while handling; stops
    // after `limit` calls so a faulty handler cannot loop forever. Returns the count.
    int Deliver(const std::function<void()>& handler, int limit = 10000) {
        int handled = 0;
        while (notices_ > 0 && handled < limit) {
            --notices_;
            ++handled;
            handler();
        }
        return handled;
    }
    int Pending() const { return notices_; }

private:
    std::atomic<int> notices_{0};
};

// A receive owner for a real serial link: the serial thread only counts and signals;
// the test thread hands each notice to the page's handler, like the window's queue.
class NoticeWaiter : public ReceiveOwner {
public:
    void MessageArrived() override {
        {
            std::lock_guard lock(mutex_);
            ++notices_;
        }
        cv_.notify_one();
    }
    // Handles notices until done() holds (true) or the time is up (false).
    bool RunUntil(const std::function<bool()>& done, const std::function<void()>& handler,
                  std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            if (done()) return true;
            std::unique_lock lock(mutex_);
            if (!cv_.wait_until(lock, deadline, [this] { return notices_ > 0; })) return done();
            --notices_;
            lock.unlock();
            handler();
        }
    }
    // Handles the notices that arrive within the time.
    void RunFor(std::chrono::milliseconds time, const std::function<void()>& handler) {
        RunUntil([] { return false; }, handler, time);
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    int notices_ = 0;
};

// Answers every request like the chip: the response identifier (request + 1) with
// a two-byte status 0.
inline void AnswerLikeChip(ScriptedChannel& channel, const Bytes& sent) {
    if (sent.size() < 4) return;
    const std::uint16_t id = ReadU16(sent.data() + 2);
    channel.Queue(static_cast<std::uint16_t>(id + 1), Bytes{0, 0});
}

// What a multi-lingual TTS page hands its logic: the objects it also gives its dialog,
// with the TTS record.
inline PageShared DemoTtsSharedOf(const PageShared& common, TtsSettings* tts) {
    PageShared s = common;
    s.tts = tts;
    return s;
}

}  // namespace hostdeck::test
