// The QZ4702 as the host sees it: every request of the catalogue answered with its
// response, the speech engine, the two decoders, GPIO events, card status and
// standby. It knows nothing of the line: whole messages in, whole messages out.
//
// Thread safety: owned and used by the board thread only (VirtualBoard posts
// control calls to that thread).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "board/chip/chip_decoder.h"
#include "board/chip/chip_tts.h"
#include "board/chip/chip_types.h"
#include "board/sound/sound_types.h"
#include "protocol/status_codes.h"

namespace hostdeck::board {

struct ChipOptions {
    Timing timing;
    // Silence after the last data before the decoder reports that it ran dry.
    Clock::duration starve_after = std::chrono::milliseconds(100);
};

// The output levels the host sets: DAC gain (configuration and volume steps, in
// dB), mute, and the post-filter volume (a signed dB value).
struct OutputLevels {
    static constexpr int kMinGain = -48, kMaxGain = 18;
    int dac_gain = 0;
    int postfilter_gain = 0;
    bool muted = false;
    // The factor samples are scaled by.
    double Factor() const;
};

// What the version response reports.
struct ChipVersion {
    std::uint8_t hardware_major = 1, hardware_minor = 2;
    std::uint8_t firmware_major = 2, firmware_minor = 4, firmware_build = 17;
    std::uint32_t features_low = 0x0000003F, features_high = 0x00000005;
};

// Error code with which requests are refused in standby.
inline constexpr std::uint16_t kStandbyRefusal = status::kUnexpectedMessageReceived;

class ChipModel {
public:
    // sound: where the chip's sound goes (empty: silent); speech: who speaks its
    // text (null: speech is timed by word count), outliving the chip.
    explicit ChipModel(ChipOptions options, SoundPort sound = {}, SpeechPort* speech = nullptr);

    // Whether the chip takes this message at now: a decoder's data request waits
    // while that decoder's buffer is full (the message is not looked at otherwise).
    bool TakesNow(const std::uint8_t* message, std::size_t size, Clock::time_point now) const;
    // One whole message from the host (length field == size).
    void Handle(const std::uint8_t* message, std::size_t size, Clock::time_point now);
    void Tick(Clock::time_point now);
    Clock::time_point NextDeadline() const;
    // Framed messages for the host, in order.
    std::vector<std::vector<std::uint8_t>> TakeOutput();

    // Control.
    void InjectStatus(std::uint16_t request_id, std::uint16_t status);  // next answer to that request
    void RaiseGpioEvent(unsigned port, std::uint8_t mask, bool summary);
    void SendCardStatus(std::uint8_t card_type);
    void SendErrorIndication(std::uint16_t status);
    // A decoder progress report out of turn (samples played as given, no flags)
    // and the pause indication of a decoder that ran dry.
    void SendDecoderReady(std::uint32_t samples);
    void SendAudioPause();
    void SetSilent(bool silent) { silent_ = silent; }
    bool Silent() const { return silent_; }
    bool InStandby() const { return standby_; }
    const ChipVersion& Version() const { return version_; }

    const ChipTts& Tts() const { return tts_; }
    const ChipDecoder& Decoder() const { return decoder_; }
    const OutputLevels& Levels() const { return levels_; }

private:
    void Send(std::uint16_t id, Payload payload);
    void Dispatch(std::uint16_t id, const std::uint8_t* payload, std::size_t size, Clock::time_point now);
    Payload ResponsePayload(std::uint16_t request_id, std::uint16_t status) const;
    void ResetChip();
    // The sound port of the options with the output levels applied.
    SoundPort LevelledPort();
    void SetLevels(std::uint16_t id, const std::uint8_t* payload, std::size_t size);

    ChipOptions options_;
    SoundPort sound_;
    ChipVersion version_;
    OutputLevels levels_;
    ChipTts tts_;
    ChipDecoder decoder_;
    ChipDecoder speech_codec_;
    Emit emit_;
    std::vector<std::vector<std::uint8_t>> output_;
    std::map<std::uint16_t, std::uint16_t> injected_;
    bool silent_ = false;
    bool standby_ = false;
    std::uint8_t gpio_summary_ = 0;
    std::array<std::uint8_t, 32> gpio_events_{};
};

// True when the catalogue names id as a request (..._REQ).
bool IsRequest(std::uint16_t id);

}  // namespace hostdeck::board
