/*
 * Tests for HostMessageSequencer driven over a scripted channel. Steps are queued as sends or
 * expects, and each Pump sends the due requests and consumes received messages until it has to
 * wait (PumpWaiting) or has nothing left (PumpStopped). Indications raise flags that the Take
 * methods return and clear, and the first status or failure is kept as the error. A GPIO events
 * indication inserts an events request ahead of pending steps. The fixture binds the channel,
 * trace string and builder before InitSequencer and unbinds them afterwards, so that no binding
 * outlives the fixture's members.
 */
#include "chip/host_message_sequencer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "chip/request_builder.h"
#include "protocol/message_ids.h"
#include "support/scripted_channel.h"

namespace hostdeck {
namespace {

using test::Bytes;
using test::MakeMessage;
using test::ScriptedChannel;

// Each test gets a fresh channel, trace and message buffer. The sequencer works in the message
// buffer that InitSequencer is given.
class SequencerTest : public ::testing::Test {
protected:
    void SetUp() override {
        BindSequencerIo(&link, &trace, &builder);
        seq.InitSequencer(message);
    }
    void TearDown() override { BindSequencerIo(nullptr, nullptr, nullptr); }

    // Skips the 4-byte header to leave only the payload. The sent messages start with a 16-bit
    // length equal to the whole message size.
    Bytes Payload(std::size_t index) const {
        const auto sent = link.Sent();
        return Bytes(sent.at(index).begin() + 4, sent.at(index).end());
    }

    ScriptedChannel link;
    std::string trace;
    RequestBuilder builder;
    std::uint8_t message[MaxMessageBytes] = {};
    HostMessageSequencer seq;
};

// With no steps and nothing received, the pump sends nothing and records no error.
TEST_F(SequencerTest, EmptyListWithNothingWaitingStopsAtOnce) {
    EXPECT_EQ(seq.Pump(), PumpStopped);
    EXPECT_TRUE(link.Sent().empty());
    EXPECT_EQ(seq.TakeError(), 0);
}

// The first pump sends the request and stops at the expect step, so Current is 1. Once the
// response is queued, the next pump matches it, copies its payload into the step's buffer and
// advances Current to 2.
TEST_F(SequencerTest, SendThenExpectWaitsThenMatchesAndCopiesPayload) {
    std::uint8_t request[2] = {0, 0};
    std::uint8_t response[kMaxPayloadBytes] = {};
    seq.AddStep(SendStep, ISC_TTS_STOP_REQ, request);
    seq.AddStep(ExpectStep, ISC_TTS_STOP_RESP, response);

    EXPECT_EQ(seq.Pump(), PumpWaiting);
    ASSERT_EQ(link.Sent().size(), 1u);
    EXPECT_EQ(link.Sent()[0], MakeMessage(ISC_TTS_STOP_REQ, {0, 0}));
    EXPECT_EQ(seq.Current(), 1u);

    link.Queue(ISC_TTS_STOP_RESP, {0, 0, 0xAB, 0xCD});
    EXPECT_EQ(seq.Pump(), PumpStopped);
    EXPECT_EQ(seq.Current(), 2u);
    EXPECT_EQ(response[2], 0xAB);
    EXPECT_EQ(response[3], 0xCD);
    EXPECT_EQ(seq.TakeError(), 0);
    // Each trace line ends in CRLF. A send logs "sending", and a matched response with a zero
    // status logs "success".
    EXPECT_EQ(trace, "ISC_TTS_STOP_REQ : sending\r\nISC_TTS_STOP_RESP: success\r\n");
}

// Twenty-one steps are added but Count stays at 20, so the list holds at most twenty and the last
// add is dropped. The responder answers each send immediately, so one Pump walks all twenty steps
// and sends ten requests.
TEST_F(SequencerTest, TwentyStepsRunAndTheTwentyFirstIsIgnored) {
    std::uint8_t request[2] = {};
    for (int i = 0; i < 10; ++i) {
        seq.AddStep(SendStep, ISC_TTS_PAUSE_REQ, request);
        seq.AddStep(ExpectStep, ISC_TTS_PAUSE_RESP, nullptr);
    }
    seq.AddStep(SendStep, ISC_TTS_STOP_REQ, request);
    EXPECT_EQ(seq.Count(), 20u);

    // The chip answers every request as it is sent.
    link.SetResponder([](ScriptedChannel& c, const Bytes&) { c.Queue(ISC_TTS_PAUSE_RESP, {0, 0}); });
    EXPECT_EQ(seq.Pump(), PumpStopped);
    EXPECT_EQ(seq.Current(), 20u);
    const auto ids = link.SentIds();
    ASSERT_EQ(ids.size(), 10u);
    for (auto id : ids) EXPECT_EQ(id, ISC_TTS_PAUSE_REQ);
}

// Each indication arrives while the speak response is still awaited. It sets its flag but neither
// advances the step nor records an error, so Pump keeps returning PumpWaiting.
TEST_F(SequencerTest, IndicationsDuringAWaitAreRecordedAndTheWaitGoesOn) {
    seq.AddStep(ExpectStep, ISC_TTS_SPEAK_RESP, nullptr);
    struct Case {
        std::uint16_t id;
        Bytes payload;
        int (HostMessageSequencer::*take)();
        int expected;
    };
    // A sequencer status of 0xFFFF counts as finished, while {3, 0} does not. The ROM data done
    // indication leaves the finished flag clear.
    const Case cases[] = {
        {ISC_TTS_FINISHED_IND, {}, &HostMessageSequencer::TakeFinished, 1},
        {ISC_AUDIODEC_FINISHED_IND, {}, &HostMessageSequencer::TakeFinished, 1},
        {ISC_TTS_READY_IND, {}, &HostMessageSequencer::TakeReady, 1},
        {ISC_MIDI_READY_IND, {}, &HostMessageSequencer::TakeReady, 1},
        {ISC_AUDIO_PAUSE_IND, {}, &HostMessageSequencer::TakePaused, 1},
        {ISC_CARD_STATUS_IND, {1}, &HostMessageSequencer::TakeCardStatus, 1},
        {ISC_SEQUENCER_STATUS_IND, {0xFF, 0xFF}, &HostMessageSequencer::TakeFinished, 1},
        {ISC_SEQUENCER_STATUS_IND, {3, 0}, &HostMessageSequencer::TakeFinished, 0},
        {ISC_ROM_DATA_DONE_IND, {}, &HostMessageSequencer::TakeFinished, 0},
    };
    for (const auto& c : cases) {
        link.Queue(c.id, c.payload);
        EXPECT_EQ(seq.Pump(), PumpWaiting) << c.id;
        // Calls the Take method through a member pointer. The second call checks that taking a
        // flag clears it.
        EXPECT_EQ((seq.*c.take)(), c.expected) << c.id;
        EXPECT_EQ((seq.*c.take)(), 0) << "take clears " << c.id;
        EXPECT_EQ(seq.Current(), 0u);
        EXPECT_EQ(seq.PeekError(), 0) << c.id;
    }
}

// A sequencer status other than 0xFFFF clears a finished flag that was set earlier in the same
// pump.
TEST_F(SequencerTest, SequencerStatusOtherThanMinusOneClearsFinished) {
    link.Queue(ISC_TTS_FINISHED_IND);
    link.Queue(ISC_SEQUENCER_STATUS_IND, {2, 0});
    EXPECT_EQ(seq.Pump(), PumpStopped);
    EXPECT_EQ(seq.TakeFinished(), 0);
}

// A response nobody is waiting for ends the pump at once with kSequencerUnexpectedMessage. The
// matching speak response is left unread in the channel and the step is not advanced.
TEST_F(SequencerTest, UnaskedResponseStopsWithUnexpectedMessage) {
    std::uint8_t response[kMaxPayloadBytes] = {};
    seq.AddStep(ExpectStep, ISC_TTS_SPEAK_RESP, response);
    link.Queue(ISC_RESET_RESP, {0, 0});
    link.Queue(ISC_TTS_SPEAK_RESP, {0, 0});
    EXPECT_EQ(seq.Pump(), PumpStopped);
    EXPECT_EQ(seq.TakeError(), kSequencerUnexpectedMessage);
    EXPECT_EQ(seq.Current(), 0u);
    EXPECT_EQ(link.PendingReplies(), 1u) << "the pump stops at once";
}

// The speak response records its status 0x4045 first. The unknown id that follows still replaces
// it with kSequencerUnexpectedMessage.
TEST_F(SequencerTest, UnexpectedMessageOverwritesAnEarlierError) {
    seq.AddStep(ExpectStep, ISC_TTS_SPEAK_RESP, nullptr);
    seq.AddStep(ExpectStep, ISC_TTS_STOP_RESP, nullptr);
    link.Queue(ISC_TTS_SPEAK_RESP, {0x45, 0x40});
    link.Queue(0x00FE);
    EXPECT_EQ(seq.Pump(), PumpStopped);
    EXPECT_EQ(seq.TakeError(), kSequencerUnexpectedMessage);
}

// A block response ends the current wait as if it were the awaited response. Its payload is copied
// into the response buffer, and the error is read from bytes 2-3 as little-endian 0x4045.
TEST_F(SequencerTest, MsgBlockEndsTheWaitWithItsErrorAndPayload) {
    std::uint8_t response[kMaxPayloadBytes] = {};
    std::uint8_t request[2] = {};
    seq.AddStep(SendStep, ISC_TTS_PAUSE_REQ, request);
    seq.AddStep(ExpectStep, ISC_TTS_PAUSE_RESP, response);
    EXPECT_EQ(seq.Pump(), PumpWaiting);
    link.Queue(ISC_MSG_BLOCK_RESP, {0x16, 0x00, 0x45, 0x40});
    EXPECT_EQ(seq.Pump(), PumpStopped);
    EXPECT_EQ(seq.Current(), 2u);
    EXPECT_EQ(response[0], 0x16);
    EXPECT_EQ(ReadU16(response + 2), 0x4045);
    EXPECT_EQ(seq.TakeError(), 0x4045);
}

// Shows where each response form keeps its status. Most read bytes 0-1 little-endian, while a
// reset reads byte 0 only (0x81 with 0x7F gives 0x0081). The I2S config reads byte 17
// sign-extended (0xFE gives 0xFFFE), and a block response reads bytes 2-3.
TEST_F(SequencerTest, RecordedStatusForms) {
    struct Case {
        std::uint16_t id;
        Bytes payload;
        std::uint16_t error;
    };
    Bytes i2s(18, 0);
    i2s[17] = 0xFE;  // -2, sign-extended
    Bytes i2sPositive(18, 0);
    i2sPositive[0] = 0x77;  // bytes 0-1 are not the status of this response
    i2sPositive[17] = 0x05;
    const Case cases[] = {
        {ISC_RESET_RESP, {0x81, 0x7F}, 0x0081},
        {ISC_AUDIO_CONFIG_I2S_RESP, i2s, 0xFFFE},
        {ISC_AUDIO_CONFIG_I2S_RESP, i2sPositive, 0x0005},
        {ISC_MSG_BLOCK_RESP, {0xAA, 0xBB, 0x34, 0x12}, 0x1234},
        {ISC_TTS_SPEAK_RESP, {0x45, 0x40}, 0x4045},
        {ISC_SEQUENCER_ERROR_IND, {0x02, 0x80}, 0x8002},
        {ISC_AUDIO_VOLUME_RESP, {0x45, 0x40}, 0},  // not a recorded response
        {ISC_VERSION_RESP, {1, 2, 3, 4}, 0},
        {ISC_TTS_SPEAK_RESP, {}, 0},  // too short to carry a status
    };
    for (const auto& c : cases) {
        seq.InitSequencer(message);
        std::uint8_t response[kMaxPayloadBytes] = {};
        // A block response cannot be awaited directly, so that case waits for a speak response,
        // which the block response then ends.
        const std::uint16_t awaited = c.id == ISC_MSG_BLOCK_RESP ? std::uint16_t{ISC_TTS_SPEAK_RESP} : c.id;
        seq.AddStep(ExpectStep, awaited, response);
        link.Queue(c.id, c.payload);
        EXPECT_EQ(seq.Pump(), PumpStopped) << c.id;
        EXPECT_EQ(seq.TakeError(), c.error) << c.id;
    }
}

// Only the first nonzero status is kept as the error. The later speak status 0x8026 is ignored and
// the pump still completes both steps.
TEST_F(SequencerTest, OnlyTheFirstStatusIsRecordedAndThePumpGoesOn) {
    seq.AddStep(ExpectStep, ISC_TTS_CONFIG_RESP, nullptr);
    seq.AddStep(ExpectStep, ISC_TTS_SPEAK_RESP, nullptr);
    link.Queue(ISC_TTS_CONFIG_RESP, {0x45, 0x40});
    link.Queue(ISC_TTS_SPEAK_RESP, {0x26, 0x80});
    EXPECT_EQ(seq.Pump(), PumpStopped);
    EXPECT_EQ(seq.Current(), 2u);
    EXPECT_EQ(seq.TakeError(), 0x4045);
}

// The events indication comes before the speak response that makes the stop request due. The pump
// sends the events request first and holds the stop until the events response arrives. GpioState
// reads 2 while that response is outstanding.
TEST_F(SequencerTest, GpioIndicationSendsEventsRequestFirstAndHoldsTheStop) {
    std::uint8_t request[2] = {};
    seq.AddStep(ExpectStep, ISC_TTS_SPEAK_RESP, nullptr);
    seq.AddStep(SendStep, ISC_TTS_STOP_REQ, request);
    seq.AddStep(ExpectStep, ISC_TTS_STOP_RESP, nullptr);

    link.Queue(ISC_GPIO_EVENTS_IND);
    link.Queue(ISC_TTS_SPEAK_RESP, {0, 0});
    // The speak response makes the stop request due, but the events request goes first.
    EXPECT_EQ(seq.Pump(), PumpWaiting);
    ASSERT_EQ(link.Sent().size(), 1u);
    EXPECT_EQ(link.Sent()[0], MakeMessage(ISC_GPIO_EVENTS_REQ));
    EXPECT_EQ(seq.GpioState(), 2u);

    // The payload is 34 bytes: a summary byte at index 1, then one byte per pin for 32 pins
    // starting at index 2, so pin 5 is at index 7.
    Bytes events(34, 0);
    events[1] = 0x01;
    events[2 + 5] = 0x24;
    link.Queue(ISC_GPIO_EVENTS_RESP, events);
    EXPECT_EQ(seq.Pump(), PumpWaiting);
    EXPECT_EQ(link.SentIds(), (std::vector<std::uint16_t>{ISC_GPIO_EVENTS_REQ, ISC_TTS_STOP_REQ}));
    EXPECT_EQ(seq.GpioState(), 0u);

    link.Queue(ISC_TTS_STOP_RESP, {0, 0});
    EXPECT_EQ(seq.Pump(), PumpStopped);

    // TakeGpioEvent succeeds only if the mask hits a bit in the pin's record, and a hit clears the
    // whole record. Pins outside 0-31 always return false.
    EXPECT_FALSE(seq.TakeGpioEvent(5, 0x01));
    EXPECT_EQ(seq.GpioEvents(5), 0x24) << "a miss leaves the record";
    EXPECT_TRUE(seq.TakeGpioEvent(5, 0x04));
    EXPECT_EQ(seq.GpioEvents(5), 0) << "a hit clears the whole record";
    EXPECT_FALSE(seq.TakeGpioSummary());
    EXPECT_FALSE(seq.TakeGpioEvent(-1, 0xFF));
    EXPECT_FALSE(seq.TakeGpioEvent(32, 0xFF));
}

// A block response that arrives while the events response is awaited is not taken as the stop
// step's response. The pump stops with kSequencerUnexpectedMessage, leaves the request buffer
// untouched and keeps the stop request due.
TEST_F(SequencerTest, RefusalOfTheEventsRequestIsNotTakenForTheUnsentStep) {
    std::uint8_t request[2] = {0x11, 0x22};
    seq.AddStep(ExpectStep, ISC_TTS_SPEAK_RESP, nullptr);
    seq.AddStep(SendStep, ISC_TTS_STOP_REQ, request);
    seq.AddStep(ExpectStep, ISC_TTS_STOP_RESP, nullptr);
    link.Queue(ISC_GPIO_EVENTS_IND);
    link.Queue(ISC_TTS_SPEAK_RESP, {0, 0});
    link.Queue(ISC_MSG_BLOCK_RESP, {0x4C, 0x00, 0x45, 0x40});
    EXPECT_EQ(seq.Pump(), PumpStopped);
    EXPECT_EQ(seq.TakeError(), kSequencerUnexpectedMessage);
    EXPECT_EQ(seq.Current(), 1u) << "the stop request is still due";
    EXPECT_EQ(request[0], 0x11);
    EXPECT_EQ(request[1], 0x22);
    EXPECT_EQ(link.SentIds(), (std::vector<std::uint16_t>{ISC_GPIO_EVENTS_REQ}));
}

// Even with an empty step list, the pump keeps returning PumpWaiting until the events response
// arrives. The summary byte 0x01 is then taken once.
TEST_F(SequencerTest, StopIsWithheldWhileTheEventsResponseIsOutstanding) {
    link.Queue(ISC_GPIO_EVENTS_IND);
    EXPECT_EQ(seq.Pump(), PumpWaiting);  // list done, request sent, response awaited
    EXPECT_EQ(link.SentIds(), (std::vector<std::uint16_t>{ISC_GPIO_EVENTS_REQ}));
    EXPECT_EQ(seq.Pump(), PumpWaiting);
    Bytes events(34, 0);
    events[1] = 0x01;
    link.Queue(ISC_GPIO_EVENTS_RESP, events);
    EXPECT_EQ(seq.Pump(), PumpStopped);
    EXPECT_TRUE(seq.TakeGpioSummary());
    EXPECT_FALSE(seq.TakeGpioSummary());
}

// Payload bytes the pump sends for steps whose length is computed.
TEST_F(SequencerTest, ComputedPayloadLengths) {
    struct Case {
        const char* what;
        std::uint16_t id;
        Bytes stepPayload;
        std::uint32_t streamLength, streamMode;
        Bytes expectedPayload;
    };
    // Each step payload is padded with 0x77. An expected 0x77 therefore shows a byte copied from
    // the step, and an expected trailing 0 shows a pad byte the pump wrote. For decode requests
    // the stream length replaces bytes 0-3 as little-endian, and that many data bytes follow. For
    // example, 4 + 7 = 11 is padded to 12. In spcodec mode 1 the payload is just the 16-bit stream
    // length.
    const Case cases[] = {
        {"speak, 3 characters", ISC_TTS_SPEAK_REQ, {1, 'a', 'b', 'c', 0, 0x77}, 0, 0, {1, 'a', 'b', 'c', 0}},
        {"speak, empty", ISC_TTS_SPEAK_REQ, {1, 0, 0x77}, 0, 0, {1, 0}},
        {"chdir, 3 characters padded",
         ISC_FILE_CHDIR_REQ,
         {9, 9, 'a', 'b', 'c', 0, 0x77, 0x77},
         0,
         0,
         {9, 9, 'a', 'b', 'c', 0, 0x77, 0}},
        {"remove, 2 characters", ISC_FILE_REMOVE_REQ, {1, 2, 'x', 'y', 0, 0x77}, 0, 0, {1, 2, 'x', 'y', 0, 0x77}},
        {"open, 1 character",
         ISC_FILE_OPEN_REQ,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 'f', 0, 0x77, 0x77},
         0,
         0,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 'f', 0, 0x77, 0}},
        {"midi config",
         ISC_MIDI_CONFIG_REQ,
         {1, 2, 3, 4, 5, 6, 7, 8, 'm', 0, 0x77, 0x77, 0x77},
         0,
         0,
         {1, 2, 3, 4, 5, 6, 7, 8, 'm', 0, 0x77, 0x77}},
        {"decoder config, 1 extra byte",
         ISC_AUDIODEC_CONFIG_REQ,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1, 0, 0xEE, 0x77},
         0,
         0,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1, 0, 0xEE, 0}},
        {"file data, no extra",
         ISC_FILE_DATA_REQ,
         {1, 2, 0, 0, 5, 0, 7, 8, 9, 0x77},
         0,
         0,
         {1, 2, 0, 0, 5, 0, 7, 8, 9, 0}},
        {"file data, extra 2",
         ISC_FILE_DATA_REQ,
         {1, 2, 1, 0, 2, 0, 7, 8, 9, 10, 11, 0x77},
         0,
         0,
         {1, 2, 1, 0, 2, 0, 7, 8, 9, 10, 11, 0}},
        {"decode, stream length 7",
         ISC_AUDIODEC_DECODE_REQ,
         {0x77, 0x77, 0x77, 0x77, 1, 2, 3, 4, 5, 6, 7, 0x77},
         7,
         0,
         {7, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 0}},
        {"midi decode, stream length 2", ISC_MIDI_DECODE_REQ, {0, 0, 0, 0, 1, 2, 0x77}, 2, 0, {2, 0, 0, 0, 1, 2}},
        {"spcodec start, mode 0", ISC_SPCODEC_START_REQ, {1, 2, 3, 0x77}, 3, 0, {1, 2, 3}},
        {"spcodec start, mode 1", ISC_SPCODEC_START_REQ, {0x77, 0x77, 0x77}, 0x1234, 1, {0x34, 0x12}},
        {"format", ISC_FILE_FORMAT_REQ, {0x77}, 0, 0, {}},
        {"reset", ISC_RESET_REQ, {1, 0, 0x77}, 0, 0, {1, 0}},
    };
    for (const auto& c : cases) {
        seq.InitSequencer(message);
        // Filled after InitSequencer so that any unwritten byte in the outgoing message would show
        // up as 0x55.
        std::memset(message, 0x55, sizeof message);  // stale bytes must not leak
        link.ClearSent();
        Bytes step = c.stepPayload;
        step.resize(kMaxPayloadBytes, 0x77);
        seq.AddStep(SendStep, c.id, step.data());
        seq.SetStreamData(c.streamLength, c.streamMode);
        seq.Pump();
        EXPECT_EQ(seq.TakeError(), 0) << c.what;
        ASSERT_EQ(link.Sent().size(), 1u) << c.what;
        EXPECT_EQ(link.Sent()[0], MakeMessage(c.id, c.expectedPayload)) << c.what;
    }
}

TEST_F(SequencerTest, StepsThatCannotBeSentAreSkippedWithSendFailed) {
    struct Case {
        const char* what;
        std::uint16_t id;
        Bytes stepPayload;
        std::uint32_t streamLength, streamMode;
    };
    // Unterminated text fills the whole payload with 'x'. The config and file-data cases set
    // 0xFFFF extra-length fields at bytes 10-11 and 4-5.
    Bytes unterminated(kMaxPayloadBytes, 'x');
    Bytes bigConfig(12, 0);
    bigConfig[10] = 0xFF;
    bigConfig[11] = 0xFF;
    Bytes bigFileData(6, 0);
    bigFileData[2] = 1;
    bigFileData[4] = 0xFF;
    bigFileData[5] = 0xFF;
    // Decode limits count the 4-byte length prefix: kMaxPayloadBytes - 3 + 4 is one byte too many.
    // 0xFFFFFFFE + 4 wraps to 2 in 32 bits and must still be refused.
    const Case cases[] = {
        {"unknown id", 0x00FE, {}, 0, 0},
        {"a response id", ISC_TTS_SPEAK_RESP, {}, 0, 0},
        {"speak text without end", ISC_TTS_SPEAK_REQ, unterminated, 0, 0},
        {"chdir text without end", ISC_FILE_CHDIR_REQ, unterminated, 0, 0},
        {"decoder config too long", ISC_AUDIODEC_CONFIG_REQ, bigConfig, 0, 0},
        {"file data too long", ISC_FILE_DATA_REQ, bigFileData, 0, 0},
        {"decode data too long", ISC_AUDIODEC_DECODE_REQ, {}, kMaxPayloadBytes - 3, 0},
        {"decode data length wraps", ISC_MIDI_DECODE_REQ, {}, 0xFFFFFFFE, 0},
        {"spcodec data too long", ISC_SPCODEC_START_REQ, {}, kMaxPayloadBytes + 1, 0},
        {"spcodec unknown mode", ISC_SPCODEC_START_REQ, {}, 4, 2},
    };
    for (const auto& c : cases) {
        seq.InitSequencer(message);
        link.ClearSent();
        Bytes step = c.stepPayload;
        step.resize(kMaxPayloadBytes, 'x');
        std::uint8_t ok[2] = {};
        seq.AddStep(SendStep, c.id, step.data());
        seq.AddStep(SendStep, ISC_TTS_STOP_REQ, ok);
        seq.SetStreamData(c.streamLength, c.streamMode);
        // An unsendable step is skipped with kSequencerSendFailed and nothing is sent. This pump
        // returns PumpWaiting, and the next one goes on to the stop request.
        EXPECT_EQ(seq.Pump(), PumpWaiting) << c.what;
        EXPECT_EQ(seq.Current(), 1u) << c.what;
        EXPECT_EQ(seq.PeekError(), kSequencerSendFailed) << c.what;
        EXPECT_TRUE(link.Sent().empty()) << c.what;
        // The next pump goes on with the following step.
        EXPECT_EQ(seq.Pump(), PumpStopped) << c.what;
        EXPECT_EQ(link.SentIds(), (std::vector<std::uint16_t>{ISC_TTS_STOP_REQ})) << c.what;
    }
}

// A stream of kMaxPayloadBytes - 4 plus the 4-byte prefix exactly fills a MaxMessageBytes message.
TEST_F(SequencerTest, LargestDecodeChunkFits) {
    Bytes step(kMaxPayloadBytes, 0x11);
    seq.AddStep(SendStep, ISC_AUDIODEC_DECODE_REQ, step.data());
    seq.SetStreamData(kMaxPayloadBytes - 4, 0);
    EXPECT_EQ(seq.Pump(), PumpStopped);
    EXPECT_EQ(seq.TakeError(), 0);
    ASSERT_EQ(link.Sent().size(), 1u);
    EXPECT_EQ(link.Sent()[0].size(), MaxMessageBytes);
}

// When the channel refuses a send, no trace line is written.
TEST_F(SequencerTest, RefusedSendRecordsSendFailed) {
    std::uint8_t request[2] = {};
    link.SetSendFails(true);
    seq.AddStep(SendStep, ISC_TTS_STOP_REQ, request);
    EXPECT_EQ(seq.Pump(), PumpStopped);
    EXPECT_EQ(seq.TakeError(), kSequencerSendFailed);
    EXPECT_TRUE(trace.empty());
}

// Bytes 0-3 hold the sample count and bytes 4-7 the pad count. A 3 at byte 12 yields 2 from
// TakeFileInfo and 1 from TakeDecodeInfoComplete.
TEST_F(SequencerTest, DecodeReadyRecordsFlagsAndProgress) {
    Bytes ready(16, 0);
    WriteU32(ready.data(), 1152);
    WriteU32(ready.data() + 4, 3);
    ready[12] = 3;
    link.Queue(ISC_AUDIODEC_READY_IND, ready);
    EXPECT_EQ(seq.Pump(), PumpStopped);
    EXPECT_EQ(seq.TakeReady(), 1);
    EXPECT_EQ(seq.TakeFileInfo(), 2);
    EXPECT_EQ(seq.TakeFileInfo(), 0);
    std::uint32_t samples = 99, pads = 99;
    seq.GetDecodeProgress(samples, pads);
    EXPECT_EQ(samples, 1152u);
    EXPECT_EQ(pads, 3u);
    // The second read finds the progress already consumed. Samples stay as the caller left them
    // and pads read 0.
    samples = 42;
    seq.GetDecodeProgress(samples, pads);
    EXPECT_EQ(samples, 42u) << "consumed: samples untouched";
    EXPECT_EQ(pads, 0u);
    EXPECT_EQ(seq.TakeDecodeInfoComplete(), 1);
    EXPECT_EQ(seq.TakeDecodeInfoComplete(), 0);

    // A short indication records what it carries and reads the rest as zero.
    link.Queue(ISC_AUDIODEC_READY_IND, {5, 0});
    EXPECT_EQ(seq.Pump(), PumpStopped);
    seq.GetDecodeProgress(samples, pads);
    EXPECT_EQ(samples, 5u);
    EXPECT_EQ(seq.TakeDecodeInfoComplete(), 0);
}

// InitSequencer resets the list, GPIO state, error, ready and card flags and the progress. The
// file info and decode-complete flags survive.
TEST_F(SequencerTest, InitKeepsDecodeFlagsAndFileInfoButClearsTheRest) {
    Bytes ready(16, 0);
    ready[12] = 3;
    link.Queue(ISC_AUDIODEC_READY_IND, ready);
    link.Queue(ISC_CARD_STATUS_IND, {1});
    link.Queue(ISC_GPIO_EVENTS_IND);
    std::uint8_t request[2] = {};
    seq.AddStep(SendStep, ISC_TTS_STOP_REQ, request);
    seq.AddStep(SendStep, 0x00FE, request);
    seq.Pump();
    seq.InitSequencer(message);
    EXPECT_EQ(seq.Count(), 0u);
    EXPECT_EQ(seq.GpioState(), 0u);
    EXPECT_EQ(seq.PeekError(), 0);
    EXPECT_EQ(seq.TakeReady(), 0);
    EXPECT_EQ(seq.TakeCardStatus(), 0);
    std::uint32_t samples = 7, pads = 7;
    seq.GetDecodeProgress(samples, pads);
    EXPECT_EQ(samples, 7u);
    EXPECT_EQ(seq.TakeFileInfo(), 2);
    EXPECT_EQ(seq.TakeDecodeInfoComplete(), 1);
}

// ClearSteps empties the list and resets Current, but the finished flag and the recorded error
// remain.
TEST_F(SequencerTest, ClearStepsKeepsFlagsAndError) {
    link.Queue(ISC_TTS_FINISHED_IND);
    link.Queue(0x00FE);
    seq.Pump();
    seq.AddStep(ExpectStep, ISC_TTS_SPEAK_RESP, nullptr);
    seq.SetStreamData(9, 1);
    seq.ClearSteps();
    EXPECT_EQ(seq.Count(), 0u);
    EXPECT_EQ(seq.Current(), 0u);
    EXPECT_EQ(seq.PeekError(), kSequencerUnexpectedMessage);
    EXPECT_EQ(seq.TakeFinished(), 1);
}

// A message shorter than the 4-byte header counts as unexpected. A message with the largest
// payload is accepted and completes the step.
TEST_F(SequencerTest, OversizedOrShortReceivedMessagesAreHandledSafely) {
    std::uint8_t response[kMaxPayloadBytes] = {};
    seq.AddStep(ExpectStep, ISC_TTS_SPEAK_RESP, response);
    link.QueueRaw({0x02, 0x00});  // shorter than a header
    EXPECT_EQ(seq.Pump(), PumpStopped);
    EXPECT_EQ(seq.TakeError(), kSequencerUnexpectedMessage);
    Bytes largest = MakeMessage(ISC_TTS_SPEAK_RESP, Bytes(kMaxPayloadBytes, 0));
    link.QueueRaw(largest);
    EXPECT_EQ(seq.Pump(), PumpStopped);
    EXPECT_EQ(seq.Current(), 1u);
}

// Arbitrary received messages and step lists: the pump always returns and never
// writes past an expect buffer sized for the largest payload.
TEST_F(SequencerTest, ArbitraryTraffic) {
    std::mt19937 random(4702);
    std::vector<std::uint8_t> buffers[4];
    for (auto& b : buffers) b.assign(kMaxPayloadBytes, 0);
    for (int round = 0; round < 500; ++round) {
        seq.InitSequencer(message);
        const int steps = static_cast<int>(random() % 22);
        for (int i = 0; i < steps; ++i) {
            auto& b = buffers[random() % 4];
            for (std::size_t j = 0; j < 64; ++j) b[j] = static_cast<std::uint8_t>(random());
            seq.AddStep(random() % 2 ? SendStep : ExpectStep, static_cast<std::uint16_t>(random() % 210), b.data());
        }
        seq.SetStreamData(static_cast<std::uint32_t>(random() % 5000), random() % 3);
        const int messages = static_cast<int>(random() % 6);
        for (int i = 0; i < messages; ++i) {
            Bytes payload(random() % 40);
            for (auto& byte : payload) byte = static_cast<std::uint8_t>(random());
            link.Queue(static_cast<std::uint16_t>(random() % 210), payload);
        }
        // The pump count is bounded so that a round always ends. Replies left after 30 pumps are
        // drained so they do not spill into the next round.
        for (int pumps = 0; pumps < 30 && link.PendingReplies() > 0; ++pumps) {
            const int result = seq.Pump();
            ASSERT_TRUE(result == PumpWaiting || result == PumpStopped);
            seq.TakeError();
        }
        while (link.PendingReplies() > 0) {
            std::uint8_t drop[MaxMessageBytes];
            std::size_t length;
            link.Receive(drop, length);
        }
        // Every sent message carries a 16-bit length equal to its size, between 4 and
        // MaxMessageBytes.
        for (const auto& sent : link.Sent()) {
            ASSERT_GE(sent.size(), 4u);
            ASSERT_LE(sent.size(), MaxMessageBytes);
            ASSERT_EQ(ReadU16(sent.data()), sent.size());
        }
        link.ClearSent();
        trace.clear();
    }
}

// With no channel bound, each send fails and is recorded as kSequencerSendFailed.
TEST_F(SequencerTest, UnboundIoFailsSendsAndReceivesNothing) {
    BindSequencerIo(nullptr, nullptr, nullptr);
    std::uint8_t request[2] = {};
    seq.AddStep(SendStep, ISC_TTS_STOP_REQ, request);
    EXPECT_EQ(seq.Pump(), PumpStopped);
    EXPECT_EQ(seq.TakeError(), kSequencerSendFailed);
}

TEST_F(SequencerTest, TraceLinesForSendsAndReceives) {
    std::uint8_t text[] = {1, 'h', 'i', 0};
    seq.AddStep(SendStep, ISC_TTS_SPEAK_REQ, text);
    seq.AddStep(ExpectStep, ISC_TTS_SPEAK_RESP, nullptr);
    link.SetResponder([](ScriptedChannel& c, const Bytes&) {
        c.Queue(ISC_TTS_SPEAK_RESP, {0x45, 0x40});
        c.Queue(ISC_TTS_FINISHED_IND);
    });
    EXPECT_EQ(seq.Pump(), PumpStopped);
    // A nonzero status is logged as its code followed by a text for that code. Indications are
    // logged by name alone.
    EXPECT_EQ(trace,
              "ISC_TTS_SPEAK_REQ : sending\r\n"
              "ISC_TTS_SPEAK_RESP: error code = 0x4045  - TTS not ready \r\n"
              "ISC_TTS_FINISHED_IND\r\n");
}

}  // namespace
}  // namespace hostdeck
