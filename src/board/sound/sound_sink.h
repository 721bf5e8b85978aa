// Where the board's sound ends up: a sound device, a WAV file. The sink is used
// by the sound output thread only.
#pragma once

#include <memory>
#include <string>

#include "board/sound/sound_types.h"

namespace hostdeck::board {

class SoundSink {
public:
    virtual ~SoundSink() = default;
    // Plays or stores the block; may block for as long as the device takes.
    // False when the sink has failed for good.
    virtual bool Write(const PcmBlock& block) = 0;
    // Throws away what has been written but not yet heard.
    virtual void Discard() = 0;
    // True when everything written must reach the sink even as the board stops
    // (a file); a device is simply stopped.
    virtual bool KeepsAll() const { return false; }
    // Asks a Write under way (on another thread) to give up its block soon; the
    // next Write goes on as usual. Safe from any thread.
    virtual void Interrupt() {}
    // Nothing more has come for a while: a device starts playing what it holds,
    // however little.
    virtual void Idle() {}
    virtual void ClearInterrupt() {}
};

// "none" (or empty): nullptr and no error; "*.wav": a WAV file; anything else:
// an ALSA playback device. nullptr with a message in error when it can't be opened.
std::unique_ptr<SoundSink> OpenSoundSink(const std::string& audio_out, std::string& error);

// True when "--audio-out" names a WAV file.
bool IsWavPath(const std::string& audio_out);

// True when ALSA's default playback device can be opened now.
bool DefaultSoundDeviceAvailable();

}  // namespace hostdeck::board
