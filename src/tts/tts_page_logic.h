// Rules of the TTS page that need no widget.
#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace hostdeck {

// Speak refuses texts longer than this (the box still speaks of 1000).
inline constexpr std::size_t kMaxSpeakChars = 999;
inline constexpr const char* kSpeakTooLongText =
    "You have exceeded the recommended limit of 1000 chars. Please reduce the text and try again";
// While the chip speaks the user stays on the TTS page: these tabs are locked.
inline constexpr std::array<int, 6> kTabsLockedWhileSpeaking = {0, 2, 3, 4, 5, 6};
inline constexpr int kCustomVoicePosition = 9;

// Special characters of the Insert list, as Windows-1252 bytes, in list order.
inline constexpr std::array<const char*, 54> kSpecialCharacters = {
    "\xE1", "\xE2", "\xE0", "\xE4", "\xE7", "\xE9", "\xE8", "\xEA", "\xEB", "\xED", "\xEE", "\xEF",
    "\xF1", "\xF3", "\xF4", "\xF6 ", "\xDF", "\xFA", "\xFC", "\xF9", "\xFB", "\xBF", "\xA1", "\xC1",
    "\xC2", "\xC0", "\xC4", "\xC7", "\xC9", "\xC8", "\xCA", "\xCB", "\xCD", "\xCE", "\xCF", "\xD1",
    "\xD3", "\xD4", "\xD6", "\xDA", "\xDC", "\xD9", "\xDB", "\\/", "/\\", "<<", ">>", "__",
    "##", "..", ";-)", ":o)", "@@:-)", "~:-)"};

}  // namespace hostdeck
