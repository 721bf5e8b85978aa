/*
 * Tests how RequestBuilder lays out request messages: a 16-bit little-endian length that counts
 * the whole message, a 16-bit message id, then the payload. Each build runs through the fixture,
 * which fills the buffer with 0xA5 before every call, so any byte the builder leaves unset shows
 * up as 0xA5 instead of zero. The tests cover fixed requests, configurations taken from the DAC,
 * ADC, power and TTS settings records, and the shared TTS layout. They also check the size limits
 * of speak text and speaker definitions, and trace formatting.
 */
#include "chip/request_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "chip/audio_settings.h"
#include "chip/tts_settings.h"
#include "protocol/message_ids.h"
#include "support/recording_notifier.h"

namespace hostdeck {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Each test gets a fresh builder and a buffer of exactly MaxMessageBytes, so a build that writes
// past that size goes outside the array.
class BuilderTest : public ::testing::Test {
protected:
    // The message built into a buffer full of stale bytes, cut at its length field.
    Bytes Build(const std::function<bool(MessageBuffer)>& build) {
        // The 0xA5 fill makes an unwritten payload byte fail a comparison against an expected
        // zero.
        std::memset(buffer, 0xA5, sizeof buffer);
        EXPECT_TRUE(build(buffer));
        // The length counts the four header bytes: Message(6, 22, {1, 0}) is 4 + 2 bytes, so Build
        // keeps exactly the six bytes the message declares.
        const std::size_t length = ReadU16(buffer);
        return Bytes(buffer, buffer + length);
    }
    // The length is passed in rather than computed, so a test can state a declared length that
    // differs from the bytes supplied.
    static Bytes Message(std::uint16_t length, std::uint16_t id, Bytes payload) {
        Bytes m(4 + payload.size());
        WriteU16(m.data(), length);
        WriteU16(m.data() + 2, id);
        std::copy(payload.begin(), payload.end(), m.begin() + 4);
        return m;
    }

    RequestBuilder builder;
    std::uint8_t buffer[MaxMessageBytes];
};

TEST_F(BuilderTest, InitialFields) {
    EXPECT_EQ(builder.GetTarget(), 0);
    // The expected defaults are 0 for the target and 2 for the mode; after the setters, the target
    // reads 4 and the mode reads 0.
    EXPECT_EQ(builder.GetMode(), 2);
    EXPECT_EQ(builder.evaluation_flag, 0);
    builder.SetTarget(kTargetQz4702);
    builder.SetMode(ModeEvaluation);
    EXPECT_EQ(builder.GetTarget(), 4);
    EXPECT_EQ(builder.GetMode(), 0);
}

TEST_F(BuilderTest, SimpleRequestsWithUndefinedBytesZeroed) {
    const RequestBuilder& b = builder;
    struct Case {
        const char* what;
        std::function<bool(MessageBuffer)> build;
        Bytes expected;
    };
    // Short payloads are padded with zero bytes: pause carries one flag byte and one zero, reset
    // and reboot differ only in the first of eight bytes, and volume 0x1234 goes out low byte
    // first as 0x34 0x12.
    const Case cases[] = {
        {"pause on", [&](MessageBuffer m) { return b.BuildTtsPause(true, m); }, Message(6, 22, {1, 0})},
        {"pause off", [&](MessageBuffer m) { return b.BuildTtsPause(false, m); }, Message(6, 22, {0, 0})},
        {"stop 0", [&](MessageBuffer m) { return b.BuildTtsStop(0, m); }, Message(6, 24, {0, 0})},
        {"stop 1", [&](MessageBuffer m) { return b.BuildTtsStop(1, m); }, Message(6, 24, {1, 0})},
        {"reset", [&](MessageBuffer m) { return b.BuildResetRequest(m); }, Message(12, 1, {0, 0, 0, 0, 0, 0, 0, 0})},
        {"reboot", [&](MessageBuffer m) { return b.BuildRebootRequest(m); }, Message(12, 1, {1, 0, 0, 0, 0, 0, 0, 0})},
        {"standby enter", [&](MessageBuffer m) { return b.BuildStandbyEnter(m); }, Message(4, 100, {})},
        {"standby exit", [&](MessageBuffer m) { return b.BuildStandbyExit(m); }, Message(4, 102, {})},
        {"version", [&](MessageBuffer m) { return b.BuildVersionRequest(m); }, Message(4, 5, {})},
        {"volume", [&](MessageBuffer m) { return b.BuildVolume(0x1234, m); },
         Message(12, 10, {0x34, 0x12, 0, 0, 0, 0, 0, 0})},
    };
    for (const auto& c : cases) EXPECT_EQ(Build(c.build), c.expected) << c.what;
}

TEST_F(BuilderTest, PostFilterConfig) {
    const Bytes m = Build([&](MessageBuffer p) { return builder.BuildPostFilterConfig(0xBEEF, p); });
    ASSERT_EQ(m.size(), 190u);
    EXPECT_EQ(ReadU16(m.data() + 2), ISC_AUDIO_POSTFILTER_CONFIG_REQ);
    EXPECT_EQ(ReadU16(m.data() + 4), 2);
    EXPECT_EQ(ReadU16(m.data() + 188), 0xBEEF);
    // Layout traced from the 190 bytes: 4 header bytes, the value 2 at offset 4, zeros from 6 to
    // 187, and the argument 0xBEEF in the last two bytes.
    for (std::size_t i = 6; i < 188; ++i) ASSERT_EQ(m[i], 0) << i;
}

TEST_F(BuilderTest, ConfigurationsFromTheSettingsRecords) {
    DacSettings dac;
    // With only the gain range set, the record's other fields keep their defaults, giving the
    // payload 0, 49, 1, 1 and four zeros.
    dac.set_gain_range(kDacMinGainDb, kDacMaxGainDb);
    EXPECT_EQ(Build([&](MessageBuffer m) { return builder.BuildAudioConfig(dac, m); }),
              Message(12, 8, {0, 49, 1, 1, 0, 0, 0, 0}));
    dac.set_option_a(9);
    dac.set_gain(-48);
    dac.set_amplifier_from_selection(1);
    dac.set_sample_rate(8);
    dac.set_routing(7);
    dac.set_option_b(5);
    dac.set_clock_source(1);
    dac.set_dac_always_on(1);
    // Each setter lands in its own byte in call order, except two: gain -48 is sent as 1 and
    // amplifier selection 1 is sent as 2.
    EXPECT_EQ(Build([&](MessageBuffer m) { return builder.BuildAudioConfig(dac, m); }),
              Message(12, 8, {9, 1, 2, 8, 7, 5, 1, 1}));

    AdcSettings adc;
    adc.set_gain_index(18);
    adc.set_mic_gain(24);
    adc.set_input(1);
    adc.set_routing(3);
    adc.set_sample_rate(4);
    EXPECT_EQ(Build([&](MessageBuffer m) { return builder.BuildAdcConfig(adc, m); }),
              Message(10, 14, {18, 24, 1, 3, 4, 0}));

    PowerSettings power;
    power.set_audio_mode(2);
    EXPECT_EQ(Build([&](MessageBuffer m) { return builder.BuildPowerConfig(power, m); }),
              Message(8, 98, {2, 0, 26, 0}));

    TtsSettings tts;
    test::RecordingNotifier notifier;
    tts.SetSampleRateSelection(0);
    tts.SetVoice(8);
    tts.SetParser(0);
    tts.SetLanguage(2);
    tts.SetWordRate(0x10096, notifier);  // only the low 16 bits are sent
    // Sample rate selection 0 gives code 1 in the first byte; word rate 0x10096 keeps 0x0096, sent
    // as 0x96 0x00. The payload is then zero-padded to 28 bytes, and the header makes the total
    // 32.
    Bytes ttsPayload = {1, 8, 0, 2, 0x96, 0x00};
    ttsPayload.resize(28, 0);
    EXPECT_EQ(Build([&](MessageBuffer m) { return builder.BuildTtsConfig(tts, m); }), Message(32, 18, ttsPayload));
}

// The stream engine sends the TTS configuration as a sequencer step: the same layout,
// every byte no field names cleared.
TEST_F(BuilderTest, TtsConfigLayoutServesTheRecordAndTheStreamedText) {
    TtsSettings tts;
    tts.SetVoice(3);
    tts.SetLanguage(4);
    // The 0xA5 fill checks that LayOutTtsConfig writes all 28 bytes, not only the named fields.
    Bytes fromRecord(28, 0xA5);
    LayOutTtsConfig(TtsConfigFieldsOf(tts), fromRecord.data());
    const Bytes built = Build([&](MessageBuffer m) { return builder.BuildTtsConfig(tts, m); });
    // The header is dropped, so only the 28 payload bytes are compared with the layout taken from
    // the record.
    EXPECT_EQ(fromRecord, Bytes(built.begin() + 4, built.end()));

    TtsConfigFields directives;
    directives.voice = 8;
    directives.language = 2;
    directives.word_rate = 0x1234;
    Bytes streamed(28, 0xA5);
    LayOutTtsConfig(directives, streamed.data());
    // Fields left at their defaults come out as sample rate code 0 and parser 1, and word rate
    // 0x1234 goes out as 0x34 0x12.
    Bytes expected = {0, 8, 1, 2, 0x34, 0x12};
    expected.resize(28, 0);
    EXPECT_EQ(streamed, expected);
}

TEST_F(BuilderTest, TtsSpeak) {
    // Even empty text gets the leading byte 1 and a terminating zero, so the declared length is 6.
    EXPECT_EQ(Build([&](MessageBuffer m) { return builder.BuildTtsSpeak("", m); }), Message(6, 20, {1, 0}));
    // Windows-1252 bytes go out unchanged.
    EXPECT_EQ(Build([&](MessageBuffer m) { return builder.BuildTtsSpeak("\xe1\xf1!", m); }),
              Message(9, 20, {1, 0xE1, 0xF1, '!', 0}));

    const std::string thousand(1000, 'a');
    const Bytes m = Build([&](MessageBuffer p) { return builder.BuildTtsSpeak(thousand, p); });
    // The size is 4 header bytes, 1 leading byte, 1000 text bytes and 1 terminator; the last 'a'
    // is at 1004 and the zero at 1005.
    ASSERT_EQ(m.size(), 1006u);
    EXPECT_EQ(m[4], 1);
    EXPECT_EQ(m[1004], 'a');
    EXPECT_EQ(m[1005], 0);

    const std::string largest(kMaxSpeakTextBytes, 'b');
    // By the same count, a text of kMaxSpeakTextBytes plus the six framing bytes fills
    // MaxMessageBytes exactly.
    EXPECT_EQ(Build([&](MessageBuffer p) { return builder.BuildTtsSpeak(largest, p); }).size(), MaxMessageBytes);
}

TEST_F(BuilderTest, TtsSpeakRefusesATextThatDoesNotFit) {
    // The buffer is followed by a guard: nothing may be written past MaxMessageBytes.
    std::vector<std::uint8_t> guarded(MaxMessageBytes + 64, 0xA5);
    const std::string tooLong(kMaxSpeakTextBytes + 1, 'c');
    EXPECT_FALSE(builder.BuildTtsSpeak(tooLong, MessageBuffer(guarded.data(), MaxMessageBytes)));
    // The refusal must come before any write: not even the length field inside the buffer may
    // change.
    for (auto byte : guarded) ASSERT_EQ(byte, 0xA5);
}

TEST_F(BuilderTest, SpeakerDefinitions) {
    std::uint16_t words[255];
    for (int i = 0; i < 255; ++i) words[i] = static_cast<std::uint16_t>(0x0100 + i);

    // The count is in bytes, not words: 158 bytes is 79 words, so the message is 162 bytes long
    // and its last word is words[78].
    Bytes m = Build([&](MessageBuffer p) { return builder.BuildSpeakerDefinitions(words, 158, p); });
    ASSERT_EQ(m.size(), 162u);
    EXPECT_EQ(ReadU16(m.data() + 2), ISC_TTS_SET_SPDEFS_REQ);
    EXPECT_EQ(ReadU16(m.data() + 4), 0x0100);
    EXPECT_EQ(ReadU16(m.data() + 160), 0x0100 + 78);

    // Odd count: the length declares one byte more than the words copied; that byte is 0.
    m = Build([&](MessageBuffer p) { return builder.BuildSpeakerDefinitions(words, 5, p); });
    // With a count of 5, two whole words are copied as 00 01 01 01 and the fifth byte is zero, not
    // the 0xA5 fill.
    EXPECT_EQ(m, Message(9, 30, {0x00, 0x01, 0x01, 0x01, 0x00}));

    // A count of 510 builds 514 bytes, while 511 is refused.
    EXPECT_EQ(Build([&](MessageBuffer p) { return builder.BuildSpeakerDefinitions(words, 510, p); }).size(), 514u);
    // Build is bypassed here because it expects success, so the buffer is refilled by hand to
    // detect any write.
    std::memset(buffer, 0xA5, sizeof buffer);
    EXPECT_FALSE(builder.BuildSpeakerDefinitions(words, 511, buffer));
    EXPECT_EQ(buffer[0], 0xA5) << "nothing written";
}

TEST_F(BuilderTest, ForwardsTrace) {
    std::string log;
    // The bytes are length 6, then the id in the low byte of the id field with a zero high byte,
    // then a zero status.
    const std::uint8_t resp[] = {6, 0, ISC_TTS_SPEAK_RESP, 0, 0, 0};
    EXPECT_TRUE(builder.FormatTraceLine(resp, sizeof resp, log, false));
    // A zero status is printed as success, and the line ends with a CRLF pair.
    EXPECT_EQ(log, "ISC_TTS_SPEAK_RESP: success\r\n");
}

}  // namespace
}  // namespace hostdeck
