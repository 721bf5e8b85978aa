// The trace file: its line format read back, the writer thread, the link's hook and
// the script progress lines.
#include "link/trace_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "link/serial_link.h"
#include "link/trace_file_format.h"
#include "protocol/isc_message.h"
#include "protocol/message_ids.h"
#include "support/pty_pair.h"
#include "support/recording_notifier.h"
#include "support/scratch_dir.h"
#include "support/trace_entries.h"
#include "support/waking_owner.h"

namespace hostdeck {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using test::Eventually;

// Builds one whole message: a 16-bit total length that counts the four header bytes too, then the
// 16-bit id, then the payload. An empty ISC_VERSION_REQ is four bytes and is later expected in the
// file as "04 00 05 00", so the length comes first and each value is written low byte first.
Bytes Msg(std::uint16_t id, Bytes payload) {
    Bytes m(4 + payload.size());
    WriteU16(m.data(), static_cast<std::uint16_t>(m.size()));
    WriteU16(m.data() + 2, id);
    std::copy(payload.begin(), payload.end(), m.begin() + 4);
    return m;
}

// Opens in binary mode so that CR bytes and line ends are compared exactly as the trace file holds
// them.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each test gets its own scratch directory, a trace path inside it, and a notifier that records
// whatever the trace file reports.
class TraceFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Stops the test before anything is opened if the scratch directory could not be made.
        ASSERT_TRUE(scratch_.Valid());
        path_ = (dir_ / "session.trace").string();
    }
    // dir_ is initialised from scratch_, so scratch_ must be declared before it.
    test::ScratchDir scratch_{"trace"};
    const fs::path dir_ = scratch_.Path();
    std::string path_;
    test::RecordingNotifier notifier_;
};

// Every message written as a line must parse back to the same direction, decoded text, bytes and
// time stamp. The same checks cover notes, which have no bytes.
TEST(TraceFileFormat, MessagesAndNotesReadBackExactly) {
    const auto when = std::chrono::system_clock::now();
    struct Case {
        TraceDirection direction;
        Bytes message;
        std::string text;
    };
    Bytes speak = Msg(ISC_TTS_SPEAK_REQ, {1, 0, 'H', 'i', 0});
    // The last case is exactly MaxMessageBytes long, so even the longest message's byte dump must
    // read back in full.
    const std::vector<Case> cases = {
        {TraceDirection::Sent, speak, "ISC_TTS_SPEAK_REQ : sending"},
        {TraceDirection::Received, Msg(ISC_TTS_SPEAK_RESP, {0x45, 0x40}),
         "ISC_TTS_SPEAK_RESP: error code = 0x4045  - TTS not ready "},
        {TraceDirection::Received, Msg(0x00FE, {}), "UNKNOWN ISC MESSAGE - 0x00fe"},
        {TraceDirection::Sent, Msg(ISC_VERSION_REQ, Bytes(MaxMessageBytes - 4, 0xA5)), "ISC_VERSION_REQ : sending"},
    };
    TraceTimeFormatter time;
    for (const Case& c : cases) {
        std::string line;
        // AppendTraceFileLine appends a line that ends in '\n'. The newline is removed here
        // because ParseTraceFileLine is handed a single line without its end.
        AppendTraceFileLine(time, when, c.direction, c.message.data(), c.message.size(), line);
        ASSERT_EQ(line.back(), '\n');
        line.pop_back();
        // The first 27 characters are the stamp "YYYY-MM-DD hh:mm:ss.mmm" (23 characters), a
        // space, TX or RX, and another space.
        EXPECT_TRUE(std::regex_match(line.substr(0, 27), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} [TR]X )")))
            << line.substr(0, 40);
        TraceFileEntry entry;
        std::string error;
        ASSERT_EQ(ParseTraceFileLine(line, entry, error), TraceLineKind::Entry) << error;
        EXPECT_EQ(entry.direction, c.direction);
        EXPECT_EQ(entry.text, c.text);
        EXPECT_EQ(entry.bytes, c.message);
        // entry.time keeps the stamp as text, exactly as written.
        EXPECT_EQ(entry.time, line.substr(0, 23));
    }
    // Notes keep their text on one line, marked apart from the messages.
    std::string note;
    // A CR and an LF in a note each become one space. "x\r\n - ending" therefore reads back as
    // "x", three spaces, then "- ending", so the note stays on one line.
    AppendTraceFileNote(time, when, "*** script error at line 3: x\r\n - ending script", note);
    note.pop_back();
    TraceFileEntry entry;
    std::string error;
    ASSERT_EQ(ParseTraceFileLine(note, entry, error), TraceLineKind::Entry) << error;
    EXPECT_EQ(entry.direction, TraceDirection::Note);
    EXPECT_EQ(entry.text, "*** script error at line 3: x   - ending script");
    EXPECT_TRUE(entry.bytes.empty());
}

// Twenty lines that each dump a payload of over 2 KiB all go into one string. Every line must
// parse and carry the whole chunk, which shows that appending to a long text neither cuts nor
// mixes lines.
TEST(TraceFileFormat, LinesAppendedToALongTextKeepItWhole) {
    // A writer formats a whole batch into one text, far beyond the page log's limit.
    const Bytes chunk = Msg(ISC_AUDIODEC_DECODE_REQ, Bytes(2048, 0x55));
    TraceTimeFormatter time;
    std::string text;
    for (int i = 0; i < 20; ++i)
        AppendTraceFileLine(time, std::chrono::system_clock::now(), TraceDirection::Sent, chunk.data(), chunk.size(),
                            text);
    std::istringstream in(text);
    std::string line;
    int lines = 0;
    while (std::getline(in, line)) {
        TraceFileEntry entry;
        std::string error;
        ASSERT_EQ(ParseTraceFileLine(line, entry, error), TraceLineKind::Entry)
            << "line " << lines + 1 << ": " << error;
        EXPECT_EQ(entry.bytes, chunk);
        ++lines;
    }
    // Exactly twenty lines, so no line was split or merged.
    EXPECT_EQ(lines, 20);
}

// base is a whole second. 7 ms shows that milliseconds are padded to three digits, and 999 ms
// still falls in the same second. At 1000 ms the thousand carries into the seconds, giving ".000"
// under a new date-time prefix rather than ".1000".
TEST(TraceFileFormat, MillisecondsAndSecondsRollOver) {
    TraceTimeFormatter time;
    const auto base = std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000));
    std::string a, b, c;
    time.Append(base + std::chrono::milliseconds(7), a);
    time.Append(base + std::chrono::milliseconds(999), b);
    time.Append(base + std::chrono::milliseconds(1000), c);
    EXPECT_EQ(a.substr(19), ".007");
    EXPECT_EQ(b.substr(19), ".999");
    EXPECT_EQ(c.substr(19), ".000");
    EXPECT_EQ(a.substr(0, 19), b.substr(0, 19));
    EXPECT_NE(b.substr(0, 19), c.substr(0, 19));
}

// The time stamp reads back to the millisecond it was written for, and only a time of
// the calendar in exactly the written form is read at all.
TEST(TraceFileFormat, TimeStampReadsBackAndNothingElseIs) {
    // Valid stamps must round-trip: parsing then formatting gives identical text. The cases
    // include a leap day (2024) and the year 2000.
    TraceTimeFormatter time;
    for (const char* text : {"2026-12-13 14:02:03.456", "2024-02-29 23:59:59.999", "2000-01-01 00:00:00.000"}) {
        std::chrono::system_clock::time_point when;
        ASSERT_TRUE(ParseTraceTime(text, when)) << text;
        std::string again;
        time.Append(when, again);
        EXPECT_EQ(again, text);
    }
    // Each of these must be rejected. Out-of-range fields: month 13 or 0, hour 24, minute 60 and
    // second 60. Days that do not exist: 29 February in 2026 or in 2100 (divisible by 4 but not a
    // leap year), 31 April. Wrong form: a sign in the year, four or two millisecond digits, a
    // leading space, an empty text. Years 1000 and 9999 are also outside what the parser accepts.
    for (const char* text :
         {"2026-13-01 00:00:00.000", "2026-02-29 12:00:00.000", "2100-02-29 12:00:00.000", "2026-04-31 12:00:00.000",
          "2026-12-13 24:00:00.000", "2026-12-13 14:60:00.000", "2026-12-13 14:02:60.000", "2026-00-13 14:02:03.456",
          "+026-12-13 14:02:03.456", "2026-12-13 14:02:03.4567", "2026-12-13 14:02:03.45", " 2026-12-13 14:02:03.456",
          "1000-01-01 00:00:00.000", "9999-12-31 23:59:59.999", ""}) {
        std::chrono::system_clock::time_point when;
        EXPECT_FALSE(ParseTraceTime(text, when)) << text;
    }
    // The last millisecond of 1969 is written by a new formatter as by one that has
    // written another second before, and reads back.
    const auto lastOf1969 = std::chrono::system_clock::time_point{} - std::chrono::milliseconds(1);
    std::string fresh, warmed;
    TraceTimeFormatter first;
    first.Append(lastOf1969, fresh);
    TraceTimeFormatter second;
    // second first formats the epoch, so it has already written another second. That output is
    // cleared, and only the 1969 stamp is compared with the fresh formatter's.
    second.Append(std::chrono::system_clock::time_point{}, warmed);
    warmed.clear();
    second.Append(lastOf1969, warmed);
    EXPECT_EQ(fresh, warmed);
    std::chrono::system_clock::time_point when;
    ASSERT_TRUE(ParseTraceTime(fresh, when)) << fresh;
    // Parsing returns exactly the original time point, to the millisecond.
    EXPECT_EQ(when, lastOf1969);
}

// A bad line gives Invalid, and error names the first check that failed.
TEST(TraceFileFormat, UnreadableLinesSayWhy) {
    const std::string t = "2026-12-13 14:02:03.456 ";
    struct Case {
        std::string line;
        std::string error;
    };
    // The cases cover: a missing stamp, and a stamp without milliseconds; an unknown direction; a
    // missing " | "; dumps with an odd digit, a non-hex pair, a trailing space, unspaced pairs or
    // no bytes; a length field (07) that disagrees with the six bytes given; a dump too short for
    // a header; and text that is not what the bytes decode to. For the TX line the bytes decode
    // fine, but as a sent message they give other text than the RX one.
    const std::vector<Case> cases = {
        {"ISC_TTS_SPEAK_RESP: success | 06 00 15 00 00 00", "no time stamp"},
        {"2026-12-13 14:02:03 RX x | 04 00 00 00", "no time stamp"},
        {t + "XX ISC_RESET_RESP: success | 06 00 15 00 00 00", "direction is not TX, RX or NOTE"},
        {t + "RX ISC_TTS_SPEAK_RESP: success", "no \" | \" before the message bytes"},
        {t + "RX ISC_TTS_SPEAK_RESP: success | 06 00 15 00 00 0", "message bytes are not hexadecimal byte pairs"},
        {t + "RX ISC_TTS_SPEAK_RESP: success | 06 00 15 00 00 zz", "message bytes are not hexadecimal byte pairs"},
        {t + "RX ISC_TTS_SPEAK_RESP: success | 06 00 15 00 00 00 ", "message bytes are not hexadecimal byte pairs"},
        {t + "RX ISC_TTS_SPEAK_RESP: success | 0600150000 00", "message bytes are not hexadecimal byte pairs"},
        {t + "RX ISC_TTS_SPEAK_RESP: success | ", "message bytes are not hexadecimal byte pairs"},
        {t + "RX ISC_TTS_SPEAK_RESP: success | 07 00 15 00 00 00", "6 bytes do not form one whole message"},
        {t + "RX x | 02 00", "2 bytes do not form one whole message"},
        {t + "RX ISC_TTS_SPEAK_RESP: success | 06 00 15 00 45 40", "trace text does not match the message bytes"},
        {t + "TX ISC_TTS_SPEAK_RESP: success | 06 00 15 00 00 00", "trace text does not match the message bytes"},
    };
    for (const Case& c : cases) {
        TraceFileEntry entry;
        std::string error;
        EXPECT_EQ(ParseTraceFileLine(c.line, entry, error), TraceLineKind::Invalid) << c.line;
        EXPECT_EQ(error, c.error) << c.line;
    }
    TraceFileEntry entry;
    std::string error;
    // An empty line and a '#' comment line are skipped, not reported as invalid.
    EXPECT_EQ(ParseTraceFileLine("", entry, error), TraceLineKind::Skip);
    EXPECT_EQ(ParseTraceFileLine("# hostdeck trace opened", entry, error), TraceLineKind::Skip);
    // A file carried through Windows keeps its CR: still read.
    EXPECT_EQ(ParseTraceFileLine(t + "RX ISC_TTS_SPEAK_RESP: success | 06 00 15 00 00 00\r", entry, error),
              TraceLineKind::Entry)
        << error;
}

// ReadTraceFile calls back once per line with its 1-based number, so skipped and invalid lines
// still count toward later numbers.
TEST(TraceFileFormat, WholeFileIsReadLineByLine) {
    const std::string t = "2026-12-13 14:02:03.456 ";
    // CR LF line ends, an empty line, an unreadable line and a last line without its end.
    std::istringstream in("# hostdeck trace opened " + t + "\r\n" + t +
                          "TX ISC_VERSION_REQ : sending | 04 00 05 00\r\n\n" + "not a trace line\n" + t +
                          "NOTE *** script finished");
    std::vector<std::string> seen;
    ReadTraceFile(in, [&seen](const TraceFileLine& line) {
        // kinds is indexed by the enum's value, so it assumes the order Entry, Skip, Invalid.
        // Invalid lines show their error; the others show their entry text, which is empty for
        // skips.
        const char* kinds[] = {"entry", "skip", "invalid"};
        seen.push_back(std::to_string(line.number) + " " + kinds[static_cast<int>(line.kind)] + " " +
                       (line.kind == TraceLineKind::Invalid ? line.error : line.entry.text));
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"1 skip ", "2 entry ISC_VERSION_REQ : sending", "3 skip ",
                                              "4 invalid no time stamp", "5 entry *** script finished"}));
}

// TraceFileReader is fed arbitrary pieces of text. The callbacks must not depend on where the cuts
// fall.
TEST(TraceFileFormat, PiecesOfAnySizeReadAlikeAndAnOverlongLineIsNotKept) {
    const std::string t = "2026-12-13 14:02:03.456 ";
    // The 'x' line is exactly kMaxTraceLineBytes long, so it is still parsed and fails on its
    // content. The 'y' line is one byte longer, so it is reported as too long without being kept,
    // and its CR LF still ends it.
    const std::string text = t + "TX ISC_VERSION_REQ : sending | 04 00 05 00\r\n" +
                             std::string(kMaxTraceLineBytes, 'x') + "\n" +        // as long as a line may be
                             std::string(kMaxTraceLineBytes + 1, 'y') + "\r\n" +  // one byte more
                             "\n" + t + "NOTE *** script finished";
    const std::vector<std::string> expected = {"1 entry ISC_VERSION_REQ : sending", "2 invalid no time stamp",
                                               "3 invalid line longer than 1 MiB", "4 skip ",
                                               "5 entry *** script finished"};
    // Pieces of 1 and 7 bytes cut inside lines and between CR and LF. 65536 bytes cuts inside the
    // overlong lines. The last size delivers everything at once.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{65536}, text.size()}) {
        std::vector<std::string> seen;
        TraceFileReader reader([&seen](const TraceFileLine& line) {
            const char* kinds[] = {"entry", "skip", "invalid"};
            seen.push_back(std::to_string(line.number) + " " + kinds[static_cast<int>(line.kind)] + " " +
                           (line.kind == TraceLineKind::Invalid ? line.error : line.entry.text));
        });
        for (std::size_t at = 0; at < text.size(); at += piece)
            reader.Feed(text.data() + at, std::min(piece, text.size() - at));
        reader.Finish();
        EXPECT_EQ(seen, expected) << "pieces of " << piece;
    }
}

// Opening the same path twice appends rather than truncates: six entries, three per opening, in
// call order.
TEST_F(TraceFileTest, RecordsEverythingInOrderAndAppendsAcrossOpenings) {
    const Bytes sent = Msg(ISC_VERSION_REQ, {});
    const Bytes received = Msg(ISC_TTS_SPEAK_RESP, {0, 0});
    for (int opening = 0; opening < 2; ++opening) {
        auto trace = TraceFile::Open(path_, "hostdeck-cli", notifier_);
        ASSERT_NE(trace, nullptr);
        trace->MessageSent(sent.data(), sent.size());
        trace->Note("*** starting script");
        // trace is destroyed at the end of each pass. The entries read below are complete only
        // because each TraceFile has written out everything it was given by then.
        trace->MessageReceived(received.data(), received.size());
    }
    const auto entries = test::ReadTraceEntries(path_);
    ASSERT_EQ(entries.size(), 6u);
    for (int opening = 0; opening < 2; ++opening) {
        EXPECT_EQ(entries[3 * opening].direction, TraceDirection::Sent);
        EXPECT_EQ(entries[3 * opening].bytes, sent);
        EXPECT_EQ(entries[3 * opening + 1].text, "*** starting script");
        EXPECT_EQ(entries[3 * opening + 2].direction, TraceDirection::Received);
        // A response whose two payload bytes are zero is described as success.
        EXPECT_EQ(entries[3 * opening + 2].text, "ISC_TTS_SPEAK_RESP: success");
    }
    const std::string text = ReadAll(path_);
    // rfind(..., 0) == 0 is a starts-with check: the file opens with a '#' header line naming the
    // program passed to Open.
    EXPECT_EQ(text.rfind("# hostdeck-cli trace opened ", 0), 0u);
    // Nothing is reported when every write works.
    EXPECT_TRUE(notifier_.Texts().empty());
}

TEST_F(TraceFileTest, WrittenWhileStillOpen) {
    auto trace = TraceFile::Open(path_, "hostdeck", notifier_);
    ASSERT_NE(trace, nullptr);
    const Bytes sent = Msg(ISC_VERSION_REQ, {});
    // The file is polled for up to 1.5 s while trace is still alive. So the writer flushes on its
    // own, not only when the file is closed.
    trace->MessageSent(sent.data(), sent.size());
    // Flushed within a second without closing the file.
    EXPECT_TRUE(Eventually(
        [&] { return ReadAll(path_).find(" TX ISC_VERSION_REQ : sending | 04 00 05 00\n") != std::string::npos; },
        std::chrono::milliseconds(1500)));
}

TEST_F(TraceFileTest, FileThatCannotBeOpenedIsReportedOnce) {
    // The parent directory does not exist, so Open returns null and reports it.
    const std::string path = (dir_ / "missing" / "session.trace").string();
    EXPECT_EQ(TraceFile::Open(path, "hostdeck", notifier_), nullptr);
    const auto notices = notifier_.Notices();
    ASSERT_EQ(notices.size(), 1u);
    // The notice names the path and gives the system's error text.
    EXPECT_EQ(notices[0].text, "Can't open file " + path + ". No such file or directory");
    EXPECT_EQ(notices[0].caption, "Error Message");
}

TEST_F(TraceFileTest, FailedWritesAreReportedOnce) {
    // /dev/full can be opened, but every write to it fails for lack of space. Where it is missing
    // or not writable, the test is skipped.
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    auto trace = TraceFile::Open("/dev/full", "hostdeck", notifier_);
    ASSERT_NE(trace, nullptr);
    const Bytes sent = Msg(ISC_VERSION_REQ, {});
    for (int i = 0; i < 3; ++i) {
        trace->MessageSent(sent.data(), sent.size());
        // Half a flush interval between messages gives the writer more than one chance to flush
        // and fail. Even so, only one notice may come.
        std::this_thread::sleep_for(kTraceFlushInterval / 2);
    }
    // Closing the trace performs the last flush. Notices are read only after that, so every
    // failing write has already happened.
    trace.reset();
    const auto notices = notifier_.Notices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].text, "Can't write file /dev/full. No space left on device");
    EXPECT_EQ(notices[0].caption, "Error Message");
}

// TraceScriptProgress writes only while a file is registered. Of the three calls made while
// registered, only the two starting with "***" become entries; the "TX:" line is not kept.
TEST_F(TraceFileTest, ScriptProgressLinesOnlyWhileRegistered) {
    auto trace = TraceFile::Open(path_, "hostdeck", notifier_);
    ASSERT_NE(trace, nullptr);
    TraceScriptProgress("*** before registering");
    SetScriptTraceFile(trace.get());
    TraceScriptProgress("*** starting script");
    TraceScriptProgress("TX: 0004 0005");
    TraceScriptProgress("***echo text");
    // Unregistering before trace is destroyed leaves no registered pointer to a closed file.
    SetScriptTraceFile(nullptr);
    TraceScriptProgress("*** after");
    trace.reset();
    const auto entries = test::ReadTraceEntries(path_);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].text, "*** starting script");
    EXPECT_EQ(entries[1].text, "***echo text");
}

TEST_F(TraceFileTest, ScriptTextIsWrittenAsUtf8AndReadBack) {
    auto trace = TraceFile::Open(path_, "hostdeck", notifier_);
    ASSERT_NE(trace, nullptr);
    SetScriptTraceFile(trace.get());
    // An Echo's text is the script's own Windows-1252 bytes: é, the euro sign (0x80),
    // curly quotes (0x93, 0x94) and 0x81, which has no character and stays its C1 control.
    TraceScriptProgress("***Caf\xE9 \x80 \x93ok\x94 \x81");
    SetScriptTraceFile(nullptr);
    trace.reset();
    // 0x81 has no Windows-1252 character, so it becomes U+0081.
    const std::string utf8 = "***Caf\u00E9 \u20AC \u201Cok\u201D \u0081";
    // The raw file holds the UTF-8 text on a NOTE line, and reading it back gives the same string.
    EXPECT_NE(ReadAll(path_).find(" NOTE " + utf8 + "\n"), std::string::npos);
    const auto entries = test::ReadTraceEntries(path_);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].direction, TraceDirection::Note);
    EXPECT_EQ(entries[0].text, utf8);
}

// The link runs on one end of a pseudo-terminal while the test plays the board on the other end.
TEST_F(TraceFileTest, LinkReportsWhatItSendsAndHandsOut) {
    test::PtyPair pty;
    ASSERT_TRUE(pty.Valid()) << pty.Error();
    auto trace = TraceFile::Open(path_, "hostdeck", notifier_);
    ASSERT_NE(trace, nullptr);
    test::WakingOwner owner;
    SerialLink link(&owner, pty.SlavePath(), 922000, notifier_);
    // From here on the trace file is told about the link's traffic.
    link.SetTrafficObserver(trace.get());

    const Bytes request = Msg(ISC_VERSION_REQ, {});
    const Bytes refused(3, 0);  // not a whole message: neither queued nor traced
    ASSERT_TRUE(link.Send(request.data(), request.size()));
    ASSERT_FALSE(link.Send(refused.data(), refused.size()));
    // The accepted request reaches the board side byte for byte.
    EXPECT_EQ(pty.ReadExactly(request.size()), request);
    const Bytes answer = Msg(ISC_VERSION_RESP, {3, 1, 2, 0, 0xBC, 0x0A, 0, 0, 0x1F, 0, 0, 0, 7});
    ASSERT_TRUE(pty.WriteAll(answer.data(), answer.size()));
    // The owner is woken once the answer has arrived.
    ASSERT_TRUE(owner.WaitFor(1));
    Bytes buffer(MaxMessageBytes);
    std::size_t length = 0;
    // The first Receive hands out the answer. The second finds the queue empty, so the answer is
    // traced only once.
    ASSERT_TRUE(link.Receive(MessageBuffer(buffer), length));
    EXPECT_FALSE(link.Receive(MessageBuffer(buffer), length));
    // The link is stopped before the trace is closed, so no traffic report can reach a destroyed
    // file.
    link.Stop();
    trace.reset();

    const auto entries = test::ReadTraceEntries(path_);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].direction, TraceDirection::Sent);
    EXPECT_EQ(entries[0].bytes, request);
    EXPECT_EQ(entries[1].direction, TraceDirection::Received);
    EXPECT_EQ(entries[1].bytes, answer);
    // The received entry carries the text decoded from the answer's payload.
    EXPECT_EQ(entries[1].text, "ISC_VERSION_RESP: HW v3.1, FW v2.0.7 Features: 0xabc_1f");
}

// Messages the link dropped for a full receive queue are a comment line right after
// the last message before the gap; the file still reads back.
TEST_F(TraceFileTest, MessagesDroppedByTheLinkAreACommentWhereTheGapIs) {
    test::PtyPair pty;
    ASSERT_TRUE(pty.Valid()) << pty.Error();
    auto trace = TraceFile::Open(path_, "hostdeck", notifier_);
    ASSERT_NE(trace, nullptr);
    // No owner is given, so nothing is woken. The test instead polls BytesRead until the whole
    // flood has been read.
    SerialLink link(nullptr, pty.SlavePath(), 922000, notifier_);
    link.SetTrafficObserver(trace.get());
    Bytes flood;
    // Three messages more than the receive queue holds, so exactly three must be dropped.
    for (std::size_t i = 0; i < kReceiveQueueMessages + 3; ++i) {
        const Bytes m = Msg(ISC_VERSION_REQ, {});
        flood.insert(flood.end(), m.begin(), m.end());
    }
    ASSERT_TRUE(pty.WriteAll(flood.data(), flood.size(), std::chrono::seconds(20)));
    ASSERT_TRUE(test::Eventually([&] { return link.BytesRead() >= flood.size(); }, std::chrono::seconds(20)));
    Bytes buffer(MaxMessageBytes);
    std::size_t length = 0;
    std::size_t taken = 0;
    while (link.Receive(MessageBuffer(buffer), length)) ++taken;
    EXPECT_EQ(taken, kReceiveQueueMessages);
    link.Stop();
    trace.reset();

    // Only messages handed out become entries. The '#' comment line about the drop is skipped when
    // the file is read back.
    EXPECT_EQ(test::ReadTraceEntries(path_).size(), kReceiveQueueMessages);
    const std::string text = ReadAll(path_);
    const std::string comment =
        "\n# 3 messages from the board were dropped here: it sent faster than they were taken\n";
    ASSERT_NE(text.find(comment), std::string::npos);
    // The comment must be the very last thing in the file, directly after the last message taken.
    EXPECT_EQ(text.find(comment) + comment.size(), text.size()) << "after the last message taken";
}

}  // namespace
}  // namespace hostdeck
