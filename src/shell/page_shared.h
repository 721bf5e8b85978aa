// The shared objects a Run hands to each page. The startup dialog owns them all;
// pages keep the pointers only and never destroy them.
#pragma once

#include <cstdint>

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
    std::uint8_t* receive_buffer = nullptr;   // MaxMessageBytes
    std::uint8_t* transmit_buffer = nullptr;  // MaxMessageBytes
    MessageChannel* link = nullptr;
    DisableTabCtrl* tabs = nullptr;
    AdcSettings* adc = nullptr;
    PowerSettings* power = nullptr;
    InitFileSettings* init = nullptr;
    UserNotifier* notifier = nullptr;
};

}  // namespace hostdeck
