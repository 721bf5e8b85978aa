/*
 * Plays PCM blocks on a background thread. Play queues blocks per source, Run writes them to the
 * sink one at a time with the lock released, and Drop removes one source's queued blocks and makes
 * Run discard what the sink holds. The queue is capped at kMaxQueuedSeconds by dropping the oldest
 * blocks. After 100 ms without work the sink is told it is idle.
 */
#include "board/sound/sound_output.h"

#include <algorithm>
#include <chrono>

#include "board/sound/alsa_sink.h"
#include "board/sound/wav_file_sink.h"

namespace hostdeck::board {

namespace {
// Quiet time after which the sink is told that nothing more is coming for now.
constexpr std::chrono::milliseconds kIdleAfter{100};
}  // namespace

bool IsWavPath(const std::string& audio_out) {
    // Only an all-lower-case or all-upper-case suffix matches, and a bare ".wav" does not; every
    // other name goes to ALSA as a device name.
    return audio_out.size() > 4 && (audio_out.compare(audio_out.size() - 4, 4, ".wav") == 0 ||
                                    audio_out.compare(audio_out.size() - 4, 4, ".WAV") == 0);
}

std::unique_ptr<SoundSink> OpenSoundSink(const std::string& audio_out, std::string& error) {
    // Returns no sink and leaves error untouched: sound output is off.
    if (audio_out.empty() || audio_out == "none") return nullptr;
    if (IsWavPath(audio_out)) {
        auto sink = std::make_unique<WavFileSink>();
        if (!sink->Open(audio_out, error)) return nullptr;
        return sink;
    }
    auto sink = std::make_unique<AlsaSink>();
    if (!sink->Open(audio_out, error)) return nullptr;
    return sink;
}

SoundOutput::SoundOutput(std::unique_ptr<SoundSink> sink) : sink_(std::move(sink)), thread_([this] { Run(); }) {}

SoundOutput::~SoundOutput() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // Sinks that keep everything have their queue written out before Run returns; other sinks
        // drop the queue and stop mid-block.
        if (sink_ && !sink_->KeepsAll()) {
            queue_.clear();
            sink_->Interrupt();
        }
    }
    wake_.notify_all();
    thread_.join();
}

void SoundOutput::Play(SoundSource source, PcmBlock block) {
    if (block.samples.empty()) return;
    {
        std::lock_guard lock(mutex_);
        queued_seconds_ += block.Seconds();
        queue_.emplace_back(source, std::move(block));
        // The newest block always stays, even when it alone exceeds the limit.
        while (queued_seconds_ > kMaxQueuedSeconds && queue_.size() > 1) {
            queued_seconds_ -= queue_.front().second.Seconds();
            queue_.pop_front();
        }
    }
    wake_.notify_all();
}

void SoundOutput::Drop(SoundSource source) {
    {
        std::lock_guard lock(mutex_);
        const auto from = std::remove_if(queue_.begin(), queue_.end(), [&](const auto& entry) {
            if (entry.first != source) return false;
            queued_seconds_ -= entry.second.Seconds();
            return true;
        });
        queue_.erase(from, queue_.end());
        // Set even when nothing was removed, so the sink still drops what it has buffered.
        discard_ = true;
        if (sink_ && writing_ == source) sink_->Interrupt();
    }
    wake_.notify_all();
}

void SoundOutput::Run() {
    std::unique_lock lock(mutex_);
    bool sink_ok = sink_ != nullptr;
    for (;;) {
        const auto has_work = [&] { return stopping_ || discard_ || !queue_.empty(); };
        if (!wake_.wait_for(lock, kIdleAfter, has_work)) {
            lock.unlock();
            if (sink_ok) sink_->Idle();
            lock.lock();
            // After idling, waits with no timeout, so Idle runs once per quiet spell.
            wake_.wait(lock, has_work);
        }
        if (discard_) {
            discard_ = false;
            lock.unlock();
            if (sink_ok) sink_->Discard();
            lock.lock();
            continue;
        }
        if (queue_.empty()) return;  // stopping, all written
        PcmBlock block = std::move(queue_.front().second);
        writing_ = queue_.front().first;
        queue_.pop_front();
        queued_seconds_ -= block.Seconds();
        if (sink_ok) sink_->ClearInterrupt();
        lock.unlock();
        // After one failed write the sink is never used again; blocks are still dequeued and
        // thrown away.
        if (sink_ok) sink_ok = sink_->Write(block);
        lock.lock();
        writing_.reset();
    }
}

}  // namespace hostdeck::board
