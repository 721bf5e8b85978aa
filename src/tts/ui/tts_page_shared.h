// What both TTS pages hand their page logic from the Run's shared objects.
#pragma once

#include <string>

#include "shell/ui/page_shared.h"
#include "tts/tts_page_logic.h"

namespace hostdeck {

inline TtsPageShared TtsPageSharedOf(const PageShared& shared, const std::string& directory = std::string()) {
    TtsPageShared page;
    page.tts = shared.tts;
    page.builder = shared.builder;
    page.notifier = shared.notifier;
    page.transmit_buffer = shared.transmit_buffer;
    page.directory = directory;
    return page;
}

}  // namespace hostdeck
