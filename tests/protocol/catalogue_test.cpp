/*
 * Checks the catalogue lookups: message names by id, error texts by code, sample-rate entries by
 * index, name-to-key lookups for language, voice and parser, and card-type texts. The raw tables
 * end with a row whose id or code is -1. On a miss, a lookup reports found false together with a
 * fixed placeholder text.
 */
#include "protocol/catalogue.h"

#include <gtest/gtest.h>

#include <string>

#include "protocol/catalogue_tables.h"
#include "protocol/message_ids.h"
#include "protocol/status_codes.h"

namespace hostdeck {
namespace {

// Counts rows up to the -1 sentinel, so a lost or extra row changes the count.
TEST(Catalogue, TablesHaveTheirDocumentedSizes) {
    int messages = 0;
    while (kMessageCatalogue[messages].id != -1) ++messages;
    int errors = 0;
    while (kErrorTable[errors].code != -1) ++errors;
    EXPECT_EQ(messages, 154);
    EXPECT_EQ(errors, 138);
}

TEST(Catalogue, MessageNames) {
    struct Case {
        std::uint16_t id;
        bool found;
        const char* name;
    };
    // Ids with no row, including 3 and 0xFFFF, all give the same placeholder name.
    const Case cases[] = {
        {0, true, "ISC_ERROR_IND"},
        {ISC_TTS_SPEAK_RESP, true, "ISC_TTS_SPEAK_RESP"},
        {205, true, "ISC_SEQUENCER_ERROR_IND"},
        {3, false, "*** UNKNOWN ID ISC***"},
        {0x00FE, false, "*** UNKNOWN ID ISC***"},
        {0xFFFF, false, "*** UNKNOWN ID ISC***"},
    };
    for (const auto& c : cases) {
        const auto r = MessageName(c.id);
        EXPECT_EQ(r.found, c.found) << c.id;
        EXPECT_STREQ(r.text, c.name) << c.id;
    }
}

TEST(Catalogue, ErrorTexts) {
    // The text keeps its trailing space. Codes 0x8150 and 0x8154 share one text.
    EXPECT_STREQ(ErrorText(0x8026).text, "Invalid text buffer status ");
    EXPECT_STREQ(ErrorText(0x8150).text, "RIFF get fail");
    EXPECT_STREQ(ErrorText(0x8154).text, "RIFF get fail");
    EXPECT_STREQ(ErrorText(0x4045).text, "TTS not ready");
    EXPECT_FALSE(ErrorText(0x1234).found);
    EXPECT_STREQ(ErrorText(0x1234).text, "*** UNKNOWN ID ***");
}

// The names the board and the tests write stand for the codes the trace explains.
TEST(Catalogue, StatusNamesGiveTheirCodesTexts) {
    struct Case {
        std::uint16_t code;
        std::uint16_t wire;
        const char* text;
    };
    // Each status constant must equal its wire value, so renumbering a constant fails here, not
    // only in the trace.
    const Case cases[] = {
        {status::kInvalidMessage, 0x4003, "Invalid Message Received"},
        {status::kParameterOutOfRange, 0x4021, "Parameter out of range"},
        {status::kUnexpectedMessageReceived, 0x4026, "Unexpected message recieved"},
        {status::kTtsConfigurationOutOfSequence, 0x4049, "TTS configuration out of sequence"},
        {status::kTtsCurrentlyActive, 0x404D, "TTS currently active"},
        {status::kAlreadyPaused, 0x4063, "Already paused"},
        {status::kNotPaused, 0x4064, "Not paused"},
        {status::kNoTtsTextData, 0x802A, "No TTS text data"},
        {status::kSynthRiffGetFail, 0x8150, "RIFF get fail"},
        {status::kSynthRiffGetFailAgain, 0x8154, "RIFF get fail"},
        {status::kSynthInvalidFormat, 0x815E, "Synth invalid format"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.code, c.wire) << c.text;
        EXPECT_STREQ(ErrorText(c.code).text, c.text) << c.wire;
    }
}

TEST(Catalogue, SampleRates) {
    // Index 9 is "don't care" with hz 0, while index 10 lies past the table and comes back with
    // index -1 and the placeholder text.
    const auto dontCare = SampleRateEntry(9);
    EXPECT_STREQ(dontCare.text, "don't care");
    EXPECT_EQ(dontCare.hz, 0);
    EXPECT_EQ(SampleRateEntry(7).hz, 44100);
    const auto missing = SampleRateEntry(10);
    EXPECT_EQ(missing.index, -1);
    EXPECT_STREQ(missing.text, "*** UNKNOWN SAMPLE RATE ***");
}

TEST(Catalogue, NameLookupsMatchWholeNamesIgnoringCase) {
    struct Case {
        const char* name;
        bool found;
        std::uint8_t key;
    };
    // The key starts at 77 and must still be 77 after a miss, so a lookup writes the key only on a
    // match. Matching ignores case but needs the whole name: a prefix, a trailing space or an
    // empty name all miss.
    const Case cases[] = {
        {"us_english", true, 0},    {"US_Englis", false, 77}, {"US_English ", false, 77},
        {"LATIN_SPANISH", true, 4}, {"", false, 77},
    };
    for (const auto& c : cases) {
        std::uint8_t key = 77;
        EXPECT_EQ(LanguageKey(c.name, key), c.found) << c.name;
        EXPECT_EQ(key, c.key) << c.name;
    }
    std::uint8_t voice = 0;
    EXPECT_TRUE(VoiceKey("WENDY", voice));
    EXPECT_EQ(voice, 8);
    std::uint8_t parser = 1;
    EXPECT_TRUE(ParserKey("dectalk_parser", parser));
    EXPECT_EQ(parser, 0);
}

TEST(Catalogue, CardTypes) {
    EXPECT_STREQ(CardTypeText(3), "SD Card");
    // Card type 4 has no entry and gets the error text.
    EXPECT_STREQ(CardTypeText(4), "error invalid card type field");
}

}  // namespace
}  // namespace hostdeck
