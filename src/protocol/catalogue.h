// Lookups over the message catalogue and the chip's tables. Every lookup is a
// linear scan from the first row that stops at the first match or at the -1 row,
// whose text is the not-found result.
#pragma once

#include <cstdint>
#include <string_view>

namespace hostdeck {

struct LookupResult {
    bool found;
    const char* text;
};

struct SampleRateRow {
    int index;
    const char* text;
    int hz;
};

struct NamedKey {
    int key;
    const char* name;
};

LookupResult MessageName(std::uint16_t id);
LookupResult ErrorText(std::uint16_t code);
SampleRateRow SampleRateEntry(int index);

// Name lookups for the "%" directives: whole name, letter case ignored. On a match
// the row's key is written into key; otherwise key is left as it was.
bool LanguageKey(std::string_view name, std::uint8_t& key);
bool VoiceKey(std::string_view name, std::uint8_t& key);
bool ParserKey(std::string_view name, std::uint8_t& key);

// Names of the language, voice and parser tables by key ("*** UNKNOWN ID ***" if absent).
const char* LanguageName(int key);
const char* VoiceName(int key);
const char* ParserName(int key);

const char* CardTypeText(std::uint8_t cardType);

}  // namespace hostdeck
