// The board's loudspeaker: a thread of its own that writes the blocks the chip
// has played to the sink, so a slow or stalled device never holds up the board
// thread. Blocks wait in a queue (at most kMaxQueuedSeconds; the oldest go first
// when a device falls that far behind).
//
// Thread safety: Play and Drop may be called from any thread; the sink is used
// by the output thread only.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "board/sound/sound_sink.h"
#include "board/sound/sound_types.h"

namespace hostdeck::board {

class SoundOutput {
public:
    static constexpr double kMaxQueuedSeconds = 300.0;

    explicit SoundOutput(std::unique_ptr<SoundSink> sink);
    // Writes what is queued, then ends the thread.
    ~SoundOutput();
    SoundOutput(const SoundOutput&) = delete;
    SoundOutput& operator=(const SoundOutput&) = delete;

    void Play(SoundSource source, PcmBlock block);
    // Discards the source's queued blocks and what the device still holds of it.
    void Drop(SoundSource source);

private:
    void Run();

    std::unique_ptr<SoundSink> sink_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::pair<SoundSource, PcmBlock>> queue_;
    double queued_seconds_ = 0;
    bool discard_ = false;
    std::optional<SoundSource> writing_;  // the source of the block being written
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace hostdeck::board
