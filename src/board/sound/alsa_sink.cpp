#include "board/sound/alsa_sink.h"

#include <alsa/asoundlib.h>

#include <mutex>

namespace hostdeck::board {

namespace {

// ALSA prints its own complaints to stderr; the board reports what matters itself.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

void SilenceAlsaOnce() {
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(QuietAlsa); });
}

constexpr unsigned kLatencyMicroseconds = 200000;
constexpr int kPollMilliseconds = 50;

}  // namespace

bool DefaultSoundDeviceAvailable() {
    SilenceAlsaOnce();
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return false;
    snd_pcm_close(pcm);
    return true;
}

AlsaSink::~AlsaSink() {
    if (pcm_) snd_pcm_close(pcm_);  // what the device still holds is dropped
}

bool AlsaSink::Open(const std::string& device, std::string& error) {
    SilenceAlsaOnce();
    device_ = device;
    const int rc = snd_pcm_open(&pcm_, device.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (rc < 0) {
        pcm_ = nullptr;
        error = "can't open sound device " + device + ": " + snd_strerror(rc);
        return false;
    }
    // Writes wait for the device in short polls, so a stalled device can be given up.
    return true;
}

bool AlsaSink::Configure(std::uint32_t rate, std::uint8_t channels) {
    if (rate == rate_ && channels == channels_) return true;
    if (rate_ != 0) {
        // The sound of the old format plays out before the device changes.
        snd_pcm_nonblock(pcm_, 0);
        snd_pcm_drain(pcm_);
        snd_pcm_nonblock(pcm_, 1);
    }
    const int rc = snd_pcm_set_params(pcm_, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, channels, rate, 1,
                                      kLatencyMicroseconds);
    if (rc < 0) {
        rate_ = channels_ = 0;
        return false;
    }
    rate_ = rate;
    channels_ = channels;
    return true;
}

bool AlsaSink::Write(const PcmBlock& block) {
    if (!pcm_) return false;
    if (block.samples.empty() || block.channels == 0) return true;
    if (!Configure(block.rate, block.channels)) return true;  // this format can't be played; the next may
    const std::int16_t* data = block.samples.data();
    snd_pcm_uframes_t left = block.Frames();
    while (left > 0 && !interrupted_) {
        snd_pcm_sframes_t n = snd_pcm_writei(pcm_, data, left);
        if (n == -EAGAIN) {
            snd_pcm_wait(pcm_, kPollMilliseconds);
            continue;
        }
        if (n < 0) n = snd_pcm_recover(pcm_, static_cast<int>(n), 1);
        if (n < 0) return n != -ENODEV;  // gone for good, or skip this block
        left -= static_cast<snd_pcm_uframes_t>(n);
        data += static_cast<std::size_t>(n) * block.channels;
    }
    return true;
}

void AlsaSink::Idle() {
    // A sound shorter than the device's buffer never reaches its start threshold.
    if (pcm_ && rate_ != 0 && snd_pcm_state(pcm_) == SND_PCM_STATE_PREPARED) snd_pcm_start(pcm_);
}

void AlsaSink::Discard() {
    if (!pcm_ || rate_ == 0) return;
    snd_pcm_drop(pcm_);
    snd_pcm_prepare(pcm_);
}

}  // namespace hostdeck::board
