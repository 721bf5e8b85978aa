/*
 * Answers the catalogue.h lookups over the message catalogue, the error table and four local
 * tables. Each table ends in a -1 row. ScanByKey walks to the first row with the wanted key, or to
 * that -1 row, for the lookups by number. FindName walks the names and stops before the -1 row.
 */
#include "protocol/catalogue.h"

#include <cctype>

#include "protocol/catalogue_tables.h"

namespace hostdeck {
namespace {

// Index 9 and the -1 row both carry 0 Hz, so an hz of 0 alone does not mean not found; the
// returned index of -1 does.
const SampleRateRow kSampleRates[] = {
    {0, "8 kHz", 8000},
    {1, "11.025 kHz", 11025},
    {2, "12 kHz", 12000},
    {3, "16 kHz", 16000},
    {4, "22.05 kHz", 22050},
    {5, "24 kHz", 24000},
    {6, "32 kHz", 32000},
    {7, "44.1 kHz", 44100},
    {8, "48 kHz", 48000},
    {9, "don't care", 0},
    {-1, "*** UNKNOWN SAMPLE RATE ***", 0},
};

const NamedKey kLanguages[] = {
    {0, "US_English"}, {1, "Castillian_Spanish"}, {2, "French"},
    {3, "German"},     {4, "Latin_Spanish"},      {-1, "*** UNKNOWN ID ***"},
};

const NamedKey kVoices[] = {
    {0, "Paul"}, {1, "Harry"}, {2, "Betty"}, {3, "Ursula"}, {4, "Dennis"},
    {5, "Kit"},  {6, "Frank"}, {7, "Rita"},  {8, "Wendy"},  {-1, "*** UNKNOWN ID ***"},
};

const NamedKey kParsers[] = {
    {0, "DECTalk_Parser"},
    {1, "KORVA_Parser"},
    {-1, "*** UNKNOWN ID ***"},
};

const NamedKey kCardTypes[] = {
    {0, "No card present (card removed)"}, {1, "Unrecognised card"}, {2, "MMC Card"}, {3, "SD Card"},
    {-1, "error invalid card type field"},
};

// Relies on the table having a -1 row; the scan has no other bound. The reference points into a
// static table, so it stays valid.
template <typename Row, typename KeyOf>
const Row& ScanByKey(const Row* rows, int wanted, KeyOf keyOf) {
    const Row* row = rows;
    while (keyOf(*row) != -1 && keyOf(*row) != wanted) ++row;
    return *row;
}

// The cast to unsigned char keeps std::tolower defined for bytes above 127. "paul" matches "Paul";
// "Pau" fails at once on size.
bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// Because the loop stops at the -1 row, the not-found text can never match a name.
bool FindName(const NamedKey* rows, std::string_view name, std::uint8_t& key) {
    for (const NamedKey* row = rows; row->key != -1; ++row) {
        if (SameNameIgnoringCase(name, row->name)) {
            key = static_cast<std::uint8_t>(row->key);
            return true;
        }
    }
    return false;
}

const char* NameOf(const NamedKey* rows, int key) {
    return ScanByKey(rows, key, [](const NamedKey& r) { return r.key; }).name;
}

}  // namespace

// A uint16_t never equals -1, so an absent id ends at the -1 row. For example, id 3 gives {false,
// "*** UNKNOWN ID ISC***"}.
LookupResult MessageName(std::uint16_t id) {
    const auto& row = ScanByKey(kMessageCatalogue, id, [](const CatalogueRow& r) { return r.id; });
    return {row.id != -1, row.name};
}

LookupResult ErrorText(std::uint16_t code) {
    const auto& row = ScanByKey(kErrorTable, code, [](const ErrorRow& r) { return r.code; });
    return {row.code != -1, row.text};
}

SampleRateRow SampleRateEntry(int index) {
    return ScanByKey(kSampleRates, index, [](const SampleRateRow& r) { return r.index; });
}

bool LanguageKey(std::string_view name, std::uint8_t& key) { return FindName(kLanguages, name, key); }
bool VoiceKey(std::string_view name, std::uint8_t& key) { return FindName(kVoices, name, key); }
bool ParserKey(std::string_view name, std::uint8_t& key) { return FindName(kParsers, name, key); }

const char* LanguageName(int key) { return NameOf(kLanguages, key); }
const char* VoiceName(int key) { return NameOf(kVoices, key); }
const char* ParserName(int key) { return NameOf(kParsers, key); }

// A card type of 4 or more falls through to the -1 row's "error invalid card type field".
const char* CardTypeText(std::uint8_t cardType) { return NameOf(kCardTypes, cardType); }

}  // namespace hostdeck
