// The shared objects a Run hands to each page and on to the page's logic (TTS page,
// demo TTS page, download dialog): one bag for them all. The startup dialog owns the
// objects; pages and their logic keep the pointers only and never destroy them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "protocol/isc_message.h"

namespace hostdeck {

class SharedMessageLog;
class TtsSettings;
class DacSettings;
class AdcSettings;
class PowerSettings;
class RequestBuilder;
class MessageChannel;
class DisableTabCtrl;
class UserNotifier;
struct InitFileSettings;

struct PageShared {
    SharedMessageLog* log = nullptr;
    TtsSettings* tts = nullptr;
    DacSettings* dac = nullptr;
    RequestBuilder* builder = nullptr;
    MessageBytes* receive_buffer = nullptr;
    MessageBytes* transmit_buffer = nullptr;
    MessageChannel* link = nullptr;
    DisableTabCtrl* tabs = nullptr;
    AdcSettings* adc = nullptr;
    PowerSettings* power = nullptr;
    InitFileSettings* init = nullptr;
    UserNotifier* notifier = nullptr;
    // Replaces the link's serial thread at a new line rate (SerialLink::Restart); empty
    // when the link cannot change its rate.
    std::function<void(int baud)> restart_link;
    // Directory whose sample texts, speaker files and scripts a page lists and plays;
    // "" is the current directory.
    std::string directory;
};

}  // namespace hostdeck
