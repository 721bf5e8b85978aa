// The shared objects a Run hands to each page. The startup dialog owns them all;
// pages keep the pointers only and never destroy them.
#pragma once

#include <cstdint>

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
};

}  // namespace hostdeck
