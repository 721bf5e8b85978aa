/*
 * Drives ScriptPlayer through a test peer and a recording view. The peer records every sent
 * message and queues responses of a chosen length. The view records printed lines, progress pairs
 * and end kinds. Each test starts a script from text or a file, then feeds responses through
 * Fixture::Deliver or calls Resume and Stop. It then checks the printed trace, the bytes sent,
 * LastEnd and Phase. The parameterised suites cover each command code and each malformed input.
 * The remaining tests cover pausing, stopping from inside a view hook, progress, file errors and
 * PlayScriptInMemory, which answers waits by itself.
 */
#include "scripts/script_player.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "support/os_texts.h"
#include "support/recording_notifier.h"
#include "support/scratch_dir.h"
#include "support/script_test_peer.h"

namespace hostdeck {
namespace {

using test::RecordingScriptView;
using test::ScriptTestPeer;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using Bytes = std::vector<std::uint8_t>;

// Members are built in declaration order, so peer and view exist before player is handed their
// addresses; moving player above them would give it pointers to objects not yet constructed.
struct Fixture {
    ScriptTestPeer peer;
    RecordingScriptView view;
    ScriptPlayer player{&peer, &view};

    // Delivers each response length in turn, as the owner does on "message arrived".
    void Deliver(const std::vector<std::size_t>& lengths) {
        // Each length is queued and pumped before the next one, so a list such as {12, 8} reaches
        // the player as two separate messages, each traced on its own RX line.
        for (std::size_t n : lengths) {
            peer.Respond(n);
            player.Pump();
        }
    }
};

// Every command kind and the lines it prints, with the responses the peer gives.
struct PlayCase {
    const char* name;
    std::string script;
    // Lengths handed to Deliver after Start; empty when the script never waits for bytes.
    std::vector<std::size_t> responses;
    std::vector<std::string> lines;
    std::vector<Bytes> sent;
    // Expected LastEnd; the test also derives Phase from it, Finished for a finished script and
    // Idle for any other end.
    ScriptEnd end;
};

class ScriptPlayCases : public ::testing::TestWithParam<PlayCase> {};

// Start plays the script until it has to wait, so cases without responses are already complete
// before Deliver; IsRunning must be false afterwards, so each response list has to carry its
// script to the end.
TEST_P(ScriptPlayCases, PrintsSendsAndEnds) {
    const PlayCase& c = GetParam();
    Fixture f;
    f.player.Start(c.script);
    f.Deliver(c.responses);
    EXPECT_THAT(f.view.lines, ElementsAreArray(c.lines));
    EXPECT_THAT(f.peer.sent, ElementsAreArray(c.sent));
    EXPECT_EQ(f.player.LastEnd(), c.end);
    EXPECT_FALSE(f.player.IsRunning());
    EXPECT_EQ(f.player.Phase(), c.end == ScriptEnd::Finished ? ScriptPhase::Finished : ScriptPhase::Idle);
}

// Every played script opens with kStart, and only a Finished end prints kFinished; failed scripts
// print their reason as the last line instead.
const std::string kStart = "*** starting script";
const std::string kFinished = "*** script finished";

// The TX and RX traces print the first two bytes as a little-endian word, then the next two as
// another word, then at most six more bytes, and add "..." once the first word exceeds 10. So
// length 12 shows six bytes and "...", length 10 shows six without it, and length 8 shows four. In
// HexOctalAndLow8Bits the values 0x10, 020 (octal 16), 300 and -1 become 0x10, 0x10, 0x2c and
// 0xff, giving "1010 ff2c". An Expect adds bytes across responses: 12 then 8 meets 20 exactly,
// while 12 then 10 overshoots it.
INSTANTIATE_TEST_SUITE_P(
    Commands, ScriptPlayCases,
    ::testing::Values(
        PlayCase{"Empty", "", {}, {kStart, kFinished}, {}, ScriptEnd::Finished},
        PlayCase{"BlankOnly", " \r\n\t\n", {}, {kStart, kFinished}, {}, ScriptEnd::Finished},
        PlayCase{"TransmitTwoPayloadBytes",
                 "3 6 6 0 1 0 0xAA 0xbb",
                 {},
                 {kStart, "TX: 0006 0001 aa bb", kFinished},
                 {{6, 0, 1, 0, 0xaa, 0xbb}},
                 ScriptEnd::Finished},
        PlayCase{"TransmitLongTraceIsCut",
                 "3 12 12 0 2 0 1 2 3 4 5 6 7 8",
                 {},
                 {kStart, "TX: 000c 0002 01 02 03 04 05 06 ...", kFinished},
                 {{12, 0, 2, 0, 1, 2, 3, 4, 5, 6, 7, 8}},
                 ScriptEnd::Finished},
        PlayCase{"TransmitLengthElevenShowsSixBytes",
                 "3 11 11 0 2 0 1 2 3 4 5 6 7",
                 {},
                 {kStart, "TX: 000b 0002 01 02 03 04 05 06 ...", kFinished},
                 {{11, 0, 2, 0, 1, 2, 3, 4, 5, 6, 7}},
                 ScriptEnd::Finished},
        PlayCase{"HexOctalAndLow8Bits",
                 "3 4 0x10 020 300 -1",
                 {},
                 {kStart, "TX: 1010 ff2c 00 00 00 00 00 00 ...", kFinished},
                 {{0x10, 0x10, 0x2c, 0xff}},
                 ScriptEnd::Finished},
        PlayCase{"BackToBackTransmits",
                 "3 4 4 0 1 0\n3 4 4 0 2 0\n",
                 {},
                 {kStart, "TX: 0004 0001", "TX: 0004 0002", kFinished},
                 {{4, 0, 1, 0}, {4, 0, 2, 0}},
                 ScriptEnd::Finished},
        PlayCase{"EchoHeaderFileNameNoOps",
                 "0 1 2 3 4 5\n6 boot.bin\n2 4 5 10 -3\n8 Done\n8\n8 Loading bridge firmware\r\n",
                 {},
                 {kStart, "*** Done", "***", "*** Loading bridge firmware", kFinished},
                 {},
                 ScriptEnd::Finished},
        PlayCase{"EchoStopsAtQuote",
                 "8 say \"hi\"\n",
                 {},
                 {kStart, "*** say ", "*** script error at line 1: command code expected - ending script"},
                 {},
                 ScriptEnd::Failed},
        PlayCase{"ExpectSplitResponse",
                 "1 20 8 ok",
                 {12, 8},
                 {kStart, "RX: 000c 0002 04 05 06 07 08 09 ...", "RX: 0008 0002 04 05 06 07", "*** ok", kFinished},
                 {},
                 ScriptEnd::Finished},
        PlayCase{"ExpectOvershoot",
                 "1 20 8 never",
                 {12, 10},
                 {kStart, "RX: 000c 0002 04 05 06 07 08 09 ...", "RX: 000a 0002 04 05 06 07 08 09",
                  "*** unexpected number of bytes received - ending script"},
                 {},
                 ScriptEnd::Failed},
        PlayCase{"ExpectFileWaitsForItsCount",
                 "7 6 image.bin 8 after",
                 {6},
                 {kStart, "RX: 0006 0002 04 05", "*** after", kFinished},
                 {},
                 ScriptEnd::Finished},
        // A wait for no bytes still waits: the next response overshoots it.
        PlayCase{"ExpectZeroIsOvershotByTheNextResponse",
                 "1 0 8 never",
                 {4},
                 {kStart, "RX: 0004 0002", "*** unexpected number of bytes received - ending script"},
                 {},
                 ScriptEnd::Failed},
        PlayCase{"ExpectFileZeroIsOvershotToo",
                 "7 0 image.bin 8 never",
                 {6},
                 {kStart, "RX: 0006 0002 04 05", "*** unexpected number of bytes received - ending script"},
                 {},
                 ScriptEnd::Failed}),
    [](const auto& info) { return std::string(info.param.name); });

// Input the format cannot express ends the script with a line that says why.
struct MalformedCase {
    const char* name;
    std::string script;
    // Expected final printed line, mostly built by Error below.
    std::string lastLine;
    // Messages sent before the failure; only WordWhereCodeBelongs gets one transmit out first.
    std::size_t sent;
};

class ScriptMalformedCases : public ::testing::TestWithParam<MalformedCase> {};

// Every malformed case fails inside Start itself, with no responses delivered, and the view must
// have seen exactly one end, Failed.
TEST_P(ScriptMalformedCases, EndsWithReason) {
    const MalformedCase& c = GetParam();
    Fixture f;
    f.player.Start(c.script);
    ASSERT_FALSE(f.view.lines.empty());
    EXPECT_EQ(f.view.lines.back(), c.lastLine);
    EXPECT_EQ(f.peer.sent.size(), c.sent);
    EXPECT_FALSE(f.player.IsRunning());
    EXPECT_EQ(f.player.LastEnd(), ScriptEnd::Failed);
    EXPECT_EQ(f.player.Phase(), ScriptPhase::Idle);
    EXPECT_THAT(f.view.ends, ElementsAre(ScriptEnd::Failed));
}

// The line of the command played last: the Expect waited on, then the line of an error
// further down, counted right however many commands came before.
TEST(ScriptPlayerLine, NamesTheExpectWaitedOnAndTheLineOfAnError) {
    Fixture f;
    std::string script = "8 start\n";
    for (int i = 0; i < 50; ++i) script += "3 4 0x04 0x00 0x05 0x00\n\n1 6\n";
    script += "3 4 0x04 zz\n";
    f.player.Start(script);
    EXPECT_EQ(f.player.Line(), 4u);
    for (std::size_t i = 1; i < 50; ++i) {
        f.Deliver({6});
        EXPECT_EQ(f.player.Line(), 4u + 3 * i);
    }
    f.Deliver({6});
    EXPECT_EQ(f.player.Line(), 152u);
    EXPECT_EQ(f.view.lines.back(), "*** script error at line 152: number expected - ending script");
}

std::string Error(int line, const std::string& why) {
    return "*** script error at line " + std::to_string(line) + ": " + why + " - ending script";
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, ScriptMalformedCases,
    ::testing::Values(MalformedCase{"WordWhereCodeBelongs", "3 4 4 0 1 0\nhello", Error(2, "command code expected"), 1},
                      MalformedCase{"HexCodeIsNotDecimal", "0x3 4", Error(1, "number expected"), 0},
                      MalformedCase{"WordWhereByteBelongs", "3 4 4 0 zz 0", Error(1, "number expected"), 0},
                      MalformedCase{"WordWhereCountBelongs", "1 many", Error(1, "number expected"), 0},
                      MalformedCase{"EndInsideTransmit", "3 6 6 0 1 0", Error(1, "script ends inside a command"), 0},
                      MalformedCase{"EndInsideHeader", "0 1 2\n3", Error(2, "script ends inside a command"), 0},
                      MalformedCase{"EndBeforeExpectFileWord", "7 4", Error(1, "script ends inside a command"), 0},
                      MalformedCase{"EndBeforeFileNameWord", "6\n\n", Error(3, "script ends inside a command"), 0},
                      MalformedCase{"TransmitAbove8096", "3 8097 1 2 3", Error(1, "transmit count above 8096"), 0},
                      MalformedCase{"NegativeTransmitCount", "3 -1", Error(1, "negative transmit count"), 0},
                      MalformedCase{"NegativeByteCount", "1 -5", Error(1, "negative byte count"), 0},
                      MalformedCase{"NumberBeyond32Bits", "1 0x100000000", Error(1, "number out of range"), 0},
                      MalformedCase{"HugeCode", "99999999999999999999999", Error(1, "number out of range"), 0},
                      MalformedCase{"WordTooLong", "6 " + std::string(200, 'w'),
                                    Error(1, "word longer than 199 characters"), 0},
                      MalformedCase{"EchoTooLong", "8 " + std::string(196, 'e'),
                                    Error(1, "echo text longer than 196 characters"), 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScriptPlayer, LongestWordAndEchoAreAccepted) {
    Fixture f;
    // Echo text is everything after the code, leading space included. "8" plus 196 characters is
    // exactly at the limit, while "8 " plus 196 in EchoTooLong makes 197. The printed line is
    // "***" followed directly by that text.
    f.player.Start("6 " + std::string(199, 'w') + "\n8" + std::string(196, 'e') + "\n");
    EXPECT_EQ(f.view.lines.at(1), "***" + std::string(196, 'e'));
    EXPECT_EQ(f.player.LastEnd(), ScriptEnd::Finished);
}

TEST(ScriptPlayer, TransmitOf8096ValuesIsSentWhole) {
    std::string script = "3 8096";
    for (int i = 0; i < 8096; ++i) script += " " + std::to_string(i);
    Fixture f;
    f.player.Start(script);
    ASSERT_EQ(f.peer.sent.size(), 1u);
    EXPECT_EQ(f.peer.sent[0].size(), 8096u);
    // 8095 = 31 × 256 + 159, so the last byte must be 159: values keep their low 8 bits, and the
    // 8096th value is not dropped.
    EXPECT_EQ(f.peer.sent[0][8095], 8095 & 0xff);
    EXPECT_EQ(f.player.LastEnd(), ScriptEnd::Finished);
}

TEST(ScriptPlayer, PauseHoldsUntilContinueAndReportsStrayMessages) {
    Fixture f;
    // Code 9 pauses before the transmit that follows it, so nothing is sent until Resume.
    f.player.Start("9 3 4 4 0 1 0");
    EXPECT_TRUE(f.player.IsPaused());
    EXPECT_TRUE(f.peer.sent.empty());

    f.Deliver({6});
    EXPECT_TRUE(f.player.IsPaused());
    // A message arriving while paused is traced with a "  : " prefix instead of "RX: " and
    // reported as unexpected, and the pause stays in force.
    EXPECT_THAT(f.view.lines, ElementsAre(kStart, "  : 0006 0002 04 05", "*** unexpected message received"));

    f.player.Resume();
    EXPECT_EQ(f.peer.sent.size(), 1u);
    EXPECT_EQ(f.view.lines.back(), kFinished);
    EXPECT_EQ(f.player.LastEnd(), ScriptEnd::Finished);
}

TEST(ScriptPlayer, ContinueWhenNotPausedChangesNothing) {
    Fixture f;
    // A Resume before any Start, and one during a wait, each print the same complaint and change
    // nothing: the 4-byte wait stays and the transmit after it is not sent.
    f.player.Resume();
    f.player.Start("1 4 3 4 4 0 1 0");
    f.player.Resume();
    EXPECT_THAT(f.view.lines, ElementsAre("*** attempt to resume when script not paused", kStart,
                                          "*** attempt to resume when script not paused"));
    EXPECT_TRUE(f.player.IsWaitingForBytes());
    EXPECT_TRUE(f.peer.sent.empty());
}

TEST(ScriptPlayer, StopWhilePausedThenContinueDoesNothing) {
    Fixture f;
    f.player.Start("9 3 4 4 0 1 0");
    f.player.Stop();
    // After the Stop, this Resume and the second Stop add no line, unlike the Resume before any
    // Start in the test above.
    f.player.Resume();
    f.player.Stop();
    EXPECT_THAT(f.view.lines, ElementsAre(kStart, "*** script terminated before completion"));
    EXPECT_TRUE(f.peer.sent.empty());
    EXPECT_EQ(f.player.LastEnd(), ScriptEnd::Stopped);
    EXPECT_EQ(f.player.Phase(), ScriptPhase::Idle);
}

TEST(ScriptPlayer, StopWhileWaitingIgnoresLaterMessagesAndAllowsRestart) {
    Fixture f;
    f.player.Start("1 8 3 4 4 0 1 0");
    f.player.Stop();
    f.peer.Respond(8);
    // Once stopped, Pump returns false and takes nothing from the peer's queue.
    EXPECT_FALSE(f.player.Pump());
    EXPECT_EQ(f.peer.responses.size(), 1u);  // left for the owner to trace
    // Start is accepted again after a stop, and the view's ends keep both the Stopped and the
    // later Finished.
    EXPECT_TRUE(f.player.Start("8 again"));
    EXPECT_EQ(f.view.lines.back(), kFinished);
    EXPECT_THAT(f.view.ends, ElementsAre(ScriptEnd::Stopped, ScriptEnd::Finished));
}

TEST(ScriptPlayer, StartWhileRunningIsRefused) {
    Fixture f;
    f.player.Start("9");
    // A second Start while a script is paused returns false, and the first script stays paused.
    EXPECT_FALSE(f.player.Start("8 other"));
    EXPECT_TRUE(f.player.IsPaused());
}

TEST(ScriptPlayer, ProgressCountsTransmitsOfTheFile) {
    Fixture f;
    f.player.Start("3 4 4 0 1 0\n1 4\n3 4 4 0 2 0\n");
    // TransmitsTotal counts the transmit commands of the whole text at Start, before the second
    // one has been played.
    EXPECT_EQ(f.player.TransmitsTotal(), 2);
    f.Deliver({4});
    // Progress comes as (done, total) pairs, starting with (0, 2) before the first send; the
    // second transmit only runs once the 4-byte wait is met.
    EXPECT_THAT(f.view.progress, ElementsAre(std::pair(0, 2), std::pair(1, 2), std::pair(2, 2)));
}

TEST(ScriptPlayer, RefusedSendEndsTheScript) {
    Fixture f;
    // With refuseSends set the send fails, and the script ends at once, so the echo after it never
    // prints.
    f.peer.refuseSends = true;
    f.player.Start("3 4 4 0 1 0 8 never");
    EXPECT_EQ(f.view.lines.back(), "*** could not transmit message - ending script");
    EXPECT_EQ(f.player.LastEnd(), ScriptEnd::Failed);
}

class StoppingView : public RecordingScriptView {
public:
    ScriptPlayer* player = nullptr;
    void PrintLine(const std::string& text) override {
        RecordingScriptView::PrintLine(text);
        // rfind at position 0 only matches at the start, making this a prefix test; the player is
        // stopped from within the PrintLine call that traces the first TX line.
        if (text.rfind("TX", 0) == 0) player->Stop();
    }
};

TEST(ScriptPlayer, StopFromInsideAHookEndsCleanly) {
    ScriptTestPeer peer;
    StoppingView view;
    ScriptPlayer player(&peer, &view);
    view.player = &player;
    player.Start("3 4 4 0 1 0 3 4 4 0 2 0");
    // The stop lands after the first message was sent and traced, so the second transmit on the
    // same line is never sent.
    EXPECT_EQ(peer.sent.size(), 1u);
    EXPECT_EQ(view.lines.back(), "*** script terminated before completion");
}

TEST(ScriptPlayer, PhaseSetByOwnerIsKeptUntilTheEnd) {
    Fixture f;
    f.player.SetPhase(ScriptPhase::Started);
    f.player.Start("1 4");
    // Six bytes overshoot the 4-byte wait and the script fails, yet the owner's Started phase is
    // kept instead of being reset to Idle; only the Finished end below overwrites it.
    f.Deliver({6});
    EXPECT_EQ(f.player.Phase(), ScriptPhase::Started);
    f.player.Start("");
    EXPECT_EQ(f.player.Phase(), ScriptPhase::Finished);
}

class ScriptFiles : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(scratch_.Valid()); }
    std::string Write(const std::string& name, const std::string& text) {
        const auto path = dir_ / name;
        // Binary mode writes "\r\n" to the file unchanged; the temporary stream is flushed and
        // closed at the end of the statement, before the path is returned.
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }
    test::ScratchDir scratch_{"scripts"};
    // Declared after scratch_, so scratch_ is already built when its Path is read here.
    const std::filesystem::path dir_ = scratch_.Path();
    test::RecordingNotifier notifier_;
};

TEST_F(ScriptFiles, MissingFileIsReportedAndNotPlayed) {
    Fixture f;
    const std::string path = (dir_ / "missing.isc").string();
    EXPECT_EQ(f.player.StartFile(path, &notifier_), ScriptStartResult::OpenFailed);
    ASSERT_EQ(notifier_.Notices().size(), 1u);
    // The text is the path, a full stop and the system's reason, under the caption Error Message,
    // and the view gets no line at all.
    EXPECT_EQ(notifier_.Notices()[0].text, "Can't open file " + path + ". No such file or directory");
    EXPECT_EQ(notifier_.Notices()[0].caption, "Error Message");
    EXPECT_TRUE(f.view.lines.empty());
    EXPECT_FALSE(f.player.IsRunning());
}

TEST_F(ScriptFiles, DirectoryIsReported) {
    Fixture f;
    EXPECT_EQ(f.player.StartFile(dir_.string(), &notifier_), ScriptStartResult::OpenFailed);
    EXPECT_THAT(notifier_.Texts(),
                ElementsAre("Can't open file " + dir_.string() + ". " + test::DirectoryOpenedAsFileText()));
}

TEST_F(ScriptFiles, EmptyFileIsReportedAndNotPlayed) {
    Fixture f;
    // An empty file is reported as a warning, not an error, and nothing is played.
    EXPECT_EQ(f.player.StartFile(Write("empty.isc", ""), &notifier_), ScriptStartResult::EmptyFile);
    ASSERT_EQ(notifier_.Notices().size(), 1u);
    EXPECT_EQ(notifier_.Notices()[0].text, "The file is empty.  Cannot read an empty file.");
    EXPECT_EQ(notifier_.Notices()[0].caption, "Warning Message");
    EXPECT_TRUE(f.view.lines.empty());
}

TEST_F(ScriptFiles, FileWithCrLfLinesPlays) {
    Fixture f;
    EXPECT_EQ(f.player.StartFile(Write("boot.isc", "8 Loading\r\n3 4 4 0 1 0\r\n1 4\r\n"), &notifier_),
              ScriptStartResult::Started);
    // The first script is still waiting for its 4 bytes, so the second file is refused with
    // AlreadyRunning and the running script is left as it was.
    EXPECT_EQ(f.player.StartFile(Write("other.isc", "8 x"), &notifier_), ScriptStartResult::AlreadyRunning);
    f.Deliver({4});
    EXPECT_THAT(f.view.lines, ElementsAre(kStart, "*** Loading", "TX: 0004 0001", "RX: 0004 0002", kFinished));
    EXPECT_TRUE(notifier_.Notices().empty());
}

TEST(PlayScriptInMemory, AnswersWaitsAndResumesPauses) {
    // PlayScriptInMemory meets the 5000-byte wait, resumes after code 9 and answers the 3-byte
    // file wait itself, so both transmits run.
    const ScriptTranscript t = PlayScriptInMemory("3 4 4 0 1 0\n1 5000\n9\n7 3 f\n3 4 4 0 2 0\n");
    EXPECT_EQ(t.end, ScriptEnd::Finished);
    EXPECT_EQ(t.transmits, 2);
    EXPECT_EQ(t.lines.back(), kFinished);
}

TEST(PlayScriptInMemory, HugeWaitIsStoppedNotLooped) {
    // A wait of 2147483647 bytes ends as Stopped instead of being answered until it is met.
    const ScriptTranscript t = PlayScriptInMemory("1 2147483647 8 never");
    EXPECT_EQ(t.end, ScriptEnd::Stopped);
}

TEST(PlayScriptInMemory, WaitForNoBytesEndsOnTheNextAnswer) {
    const ScriptTranscript t = PlayScriptInMemory("1 0 8 never");
    EXPECT_EQ(t.end, ScriptEnd::Failed);
    EXPECT_EQ(t.lines.back(), "*** unexpected number of bytes received - ending script");
}

TEST(PlayScriptInMemory, ResponsesAreBoundedOverTheWholeScript) {
    std::string waits;
    // 64 full responses each: 64 waits are the most the peer answers, one more stops the script.
    for (int i = 0; i < 64; ++i) waits += "1 268544\n";
    // 268544 = 64 × 4196, so each wait takes 64 responses and the 64 waits use 4096 in all; the
    // extra 4-byte wait then exceeds the bound, and the run ends Stopped.
    EXPECT_EQ(PlayScriptInMemory(waits).end, ScriptEnd::Finished);
    EXPECT_EQ(PlayScriptInMemory(waits + "1 4\n").end, ScriptEnd::Stopped);
}

}  // namespace
}  // namespace hostdeck
