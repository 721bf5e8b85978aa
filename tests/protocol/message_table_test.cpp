/*
 * Checks kMessages, the message table, against FindMessage and against the catalogue's MessageName
 * for every 16-bit id. It confirms that enumerators hold their rows' numbers and that names are
 * unique. It also checks which rows carry a status word. The sequencer columns are checked too:
 * sent_payload gives the fixed byte count, kComputed or kNotSent, and recorded says where a
 * response's status sits.
 */
#include "protocol/message_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string_view>

#include "protocol/catalogue.h"

namespace hostdeck {
namespace {

// The length check comes first so substr is never asked to start before the text.
bool EndsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

TEST(MessageTable, EveryIdentifierHasExactlyOneRowAndTheCatalogueNamesIt) {
    int known = 0;
    // The counter is 32-bit so the loop can reach 0xFFFF and stop; a 16-bit counter would wrap to
    // 0 and loop forever.
    for (std::uint32_t id = 0; id <= 0xFFFF; ++id) {
        int rows = 0;
        for (const MessageInfo& row : kMessages) rows += row.id == id ? 1 : 0;
        ASSERT_LE(rows, 1) << id;
        const MessageInfo* found = FindMessage(static_cast<std::uint16_t>(id));
        // FindMessage returns a row exactly when the table holds one. MessageName agrees with it,
        // and the names match.
        ASSERT_EQ(found != nullptr, rows == 1) << id;
        const LookupResult name = MessageName(static_cast<std::uint16_t>(id));
        ASSERT_EQ(name.found, rows == 1) << id;
        if (found == nullptr) continue;
        ++known;
        EXPECT_EQ(found->id, id);
        EXPECT_STREQ(name.text, found->name) << id;
    }
    EXPECT_EQ(known, 154);  // the catalogue's documented size
    std::set<std::string_view> names;
    // insert's second member is false for a repeated name.
    for (const MessageInfo& row : kMessages) EXPECT_TRUE(names.insert(row.name).second) << row.name;
}

TEST(MessageTable, EnumeratorsCarryTheirRowsIdentifiers) {
    struct Case {
        MessageId id;
        int number;
        const char* name;
    };
    const Case cases[] = {
        {ISC_ERROR_IND, 0, "ISC_ERROR_IND"},
        {ISC_MSG_BLOCK_RESP, 7, "ISC_MSG_BLOCK_RESP"},
        {ISC_TTS_FINISHED_IND, 33, "ISC_TTS_FINISHED_IND"},
        {ISC_ROM_FILE_INFO_REQ, 56, "ISC_ROM_FILE_INFO_REQ"},
        {ISC_PMAN_STANDBY_EXIT_IND, 102, "ISC_PMAN_STANDBY_EXIT_IND"},
        {ISC_MIDI_ERROR_IND, 167, "ISC_MIDI_ERROR_IND"},
        {ISC_SEQUENCER_CONFIG_REQ, 196, "ISC_SEQUENCER_CONFIG_REQ"},
        {ISC_SEQUENCER_ERROR_IND, 205, "ISC_SEQUENCER_ERROR_IND"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(static_cast<int>(c.id), c.number) << c.name;
        ASSERT_NE(FindMessage(c.id), nullptr) << c.name;
        EXPECT_STREQ(FindMessage(c.id)->name, c.name);
    }
}

// The status words the trace shows: ISC_ERROR_IND and the documented responses and
// indications, nothing else.
TEST(MessageTable, StatusWordRowsAreTheDocumentedOnes) {
    // These are the 32 ids whose rows set status_word, compared as a set, so both missing and
    // extra rows fail.
    const std::set<int> documented = {0,   9,   11,  15,  17,  19,  21,  23,  25,  99,  101, 104, 108, 110, 113, 117,
                                      123, 136, 138, 140, 142, 147, 150, 158, 160, 162, 163, 166, 167, 197, 199, 203};
    std::set<int> rows;
    for (const MessageInfo& row : kMessages) {
        if (row.status_word) rows.insert(row.id);
    }
    EXPECT_EQ(rows, documented);
    EXPECT_EQ(rows.size(), 32u);
}

TEST(MessageTable, SequencerColumnsHaveTheirDocumentedRows) {
    int fixed = 0, computed = 0, statusWords = 0;
    for (const MessageInfo& row : kMessages) {
        // A sent_payload of 0 or more is a fixed length, and kComputed means the length is worked
        // out per message. Any row the sequencer sends must be a _REQ.
        if (row.sent_payload >= 0) ++fixed;
        if (row.sent_payload == kComputed) ++computed;
        if (row.sent_payload != kNotSent) {
            EXPECT_TRUE(EndsWith(row.name, "_REQ")) << row.name;
        }
        // Only _RESP and _IND rows may record a status. U16At0 rows number 31, and three other
        // rows use U8At0, U16At2 and S8At17.
        if (row.recorded == RecordedStatus::U16At0) ++statusWords;
        if (row.recorded != RecordedStatus::None) {
            EXPECT_TRUE(EndsWith(row.name, "_RESP") || EndsWith(row.name, "_IND")) << row.name;
        }
    }
    // Fixed plus computed rows give the sequencer's payload table of 56, 10 of them computed.
    EXPECT_EQ(fixed + computed, 56);  // rows of the sequencer's payload table
    EXPECT_EQ(computed, 10);
    EXPECT_EQ(statusWords, 31);
    EXPECT_EQ(FindMessage(ISC_RESET_RESP)->recorded, RecordedStatus::U8At0);
    EXPECT_EQ(FindMessage(ISC_MSG_BLOCK_RESP)->recorded, RecordedStatus::U16At2);
    EXPECT_EQ(FindMessage(ISC_AUDIO_CONFIG_I2S_RESP)->recorded, RecordedStatus::S8At17);

    struct Case {
        MessageId id;
        int payload;
    };
    const Case lengths[] = {
        {ISC_RESET_REQ, 2},
        {ISC_TTS_CONFIG_REQ, 28},
        {ISC_TTS_SPEAK_REQ, kComputed},
        {ISC_FILE_FORMAT_REQ, 0},
        {ISC_SEQUENCER_CONFIG_REQ, 1156},
        {ISC_AUDIO_POSTFILTER_CONFIG_REQ, 186},
        {ISC_GPIO_EVENTS_REQ, kNotSent},
        {ISC_TTS_SPEAK_RESP, kNotSent},
    };
    for (const auto& c : lengths) EXPECT_EQ(FindMessage(c.id)->sent_payload, c.payload) << c.id;
}

TEST(MessageTable, UnknownIdentifiersHaveNoRow) {
    // These ids fall in gaps between rows or beyond the last one.
    for (const std::uint16_t id : {3, 4, 34, 55, 168, 195, 206, 255, 256, 0xFFFF}) {
        EXPECT_EQ(FindMessage(id), nullptr) << id;
    }
}

}  // namespace
}  // namespace hostdeck
