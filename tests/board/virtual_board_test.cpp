// The virtual board over its pseudo-terminal, talked to by a bare client.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string>

#include "board/line/control_commands.h"
#include "board/virtual_board.h"
#include "protocol/isc_message.h"
#include "protocol/message_ids.h"
#include "support/board_client.h"
#include "support/test_media.h"

namespace hostdeck::board {

// Lets gtest print LineRateRun values when the vector comparison of line rates fails.
void PrintTo(const LineRateRun& run, std::ostream* os) { *os << run.bytes << " bytes at " << run.rate; }

namespace {

using namespace std::chrono_literals;
using test::RawBoardClient;
using test::RawMessage;

// Message ids in the order received, for comparing whole answer sequences.
std::vector<std::uint16_t> Ids(const std::vector<RawMessage>& messages) {
    std::vector<std::uint16_t> ids;
    for (const auto& m : messages) ids.push_back(m.id);
    return ids;
}

// Each test gets a new virtual board with default options and a raw client on its pseudo-terminal.
// StartBoard can be called again with other options; it replaces both the board and the client.
class BoardOverPty : public ::testing::Test {
protected:
    void StartBoard(BoardOptions options = {}) {
        board_ = std::make_unique<VirtualBoard>(options);
        std::string error;
        ASSERT_TRUE(board_->Start(&error)) << error;
        client_ = std::make_unique<RawBoardClient>(board_->PortPath());
        ASSERT_TRUE(client_->IsOpen()) << board_->PortPath();
    }
    void SetUp() override { StartBoard(); }

    std::unique_ptr<VirtualBoard> board_;
    std::unique_ptr<RawBoardClient> client_;
};

TEST_F(BoardOverPty, TtsConfigurationThenSpeakGivesResponseReadyAndFinishedInOrder) {
    // TtsConfigPayload's arguments are passed through as given; only the status in the response is
    // checked.
    const auto config = client_->Request(ISC_TTS_CONFIG_REQ, test::TtsConfigPayload(0, 0, 1, 200));
    ASSERT_TRUE(config);
    EXPECT_EQ(config->id, ISC_TTS_CONFIG_RESP);
    EXPECT_EQ(config->U16(0), 0);
    ASSERT_TRUE(client_->Send(ISC_TTS_SPEAK_REQ, test::SpeakPayload("Hello from the test.")));
    // ReceiveUntil returns every message up to and including the one with the given id, so the
    // order of the three answers can be checked.
    const auto answers = client_->ReceiveUntil(ISC_TTS_FINISHED_IND);
    ASSERT_TRUE(answers);
    EXPECT_EQ(Ids(*answers), (std::vector<std::uint16_t>{ISC_TTS_SPEAK_RESP, ISC_TTS_READY_IND, ISC_TTS_FINISHED_IND}));
    EXPECT_EQ(answers->front().U16(0), 0);

    // The board kept what it received, in order.
    const auto received = board_->ReceivedMessages();
    // The board keeps only what the host sent, not what it answered, so the two requests are all
    // of it.
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(MessageIdOf(received[0].data()), ISC_TTS_CONFIG_REQ);
    EXPECT_EQ(MessageIdOf(received[1].data()), ISC_TTS_SPEAK_REQ);
    // A four-byte header (length, then id, as sendAt writes them) and a 22-byte payload, of which
    // 20 bytes are the text's length.
    EXPECT_EQ(received[1].size(), 4u + 1u + 20u + 1u);
}

// The host sets the rate on its side of the pty; the board reads it as each byte comes,
// so bytes written before and after a change fall into runs of their own.
TEST_F(BoardOverPty, RecordsTheLineRateEachReceivedByteArrivedAt) {
    // Drops the fixture's client so this test holds the port with its own descriptor and can set
    // its speed.
    client_.reset();
    const int fd = ::open(board_->PortPath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Sets the host-side speed, then writes a message of the given length: a length field, the id,
    // then zeros. It waits for the board to record the message, so the next speed change cannot
    // overtake bytes still in flight.
    auto sendAt = [&](speed_t speed, std::size_t length) {
        termios tio{};
        ASSERT_EQ(tcgetattr(fd, &tio), 0);
        cfmakeraw(&tio);
        cfsetspeed(&tio, speed);
        ASSERT_EQ(tcsetattr(fd, TCSANOW, &tio), 0);
        std::vector<std::uint8_t> m(length);
        WriteU16(m.data(), static_cast<std::uint16_t>(length));
        WriteU16(m.data() + 2, ISC_VERSION_REQ);
        // Waiting from this count keeps an earlier VERSION_REQ from satisfying the wait.
        const std::size_t before = board_->ReceivedCount();
        ASSERT_EQ(::write(fd, m.data(), m.size()), static_cast<ssize_t>(m.size()));
        ASSERT_GE(board_->WaitForReceived(ISC_VERSION_REQ, 5s, before), 0);
    };
    sendAt(B115200, 4);
    sendAt(B115200, 6);
    sendAt(B460800, 10);
    // 4 + 6 bytes at 115200 merge into one run of 10; the 10 bytes at 460800 start a second run.
    EXPECT_EQ(board_->ReceivedLineRates(), (std::vector<LineRateRun>{{115200, 10}, {460800, 10}}));
    board_->ClearReceived();
    EXPECT_TRUE(board_->ReceivedLineRates().empty());
    ::close(fd);
}

TEST_F(BoardOverPty, TaggedMp3StreamedInChunksGivesInformationThenFinishedAfterClose) {
    const auto path = test::TaggedMp3WithPicture();
    ASSERT_TRUE(path) << "ffmpeg could not make the test file";
    const auto file = test::ReadFileBytes(*path);
    auto probe = test::Probe(*path);

    ASSERT_EQ(client_->Request(ISC_AUDIODEC_CONFIG_REQ, test::DecoderConfigPayload(1))->U16(0), 0);
    std::optional<RawMessage> info;
    // Sends 2048-byte decode requests. Each must be answered by a DECODE_RESP first and a
    // READY_IND last.
    for (std::size_t at = 0; at < file.size(); at += 2048) {
        const std::size_t n = std::min<std::size_t>(2048, file.size() - at);
        ASSERT_TRUE(client_->Send(ISC_AUDIODEC_DECODE_REQ, test::DecodePayload(file.data() + at, n)));
        const auto answers = client_->ReceiveUntil(ISC_AUDIODEC_READY_IND);
        ASSERT_TRUE(answers) << "no ready indication after the chunk at " << at;
        ASSERT_EQ(answers->front().id, ISC_AUDIODEC_DECODE_RESP);
        EXPECT_EQ(answers->front().U16(0), 0);
        const RawMessage& ready = answers->back();
        // Both low bits of the flags byte at 12 say the information is complete. The information
        // is requested only the first time they do.
        if (!info && (ready.payload.at(12) & 3) == 3) {
            info = client_->Request(ISC_AUDIODEC_INFO_REQ, {0, 0});
            ASSERT_TRUE(info);
        }
    }
    ASSERT_TRUE(info) << "the flags never said the information was complete";
    // The information payload has a fixed layout: channels at 17, rate index at 18 (7 is 44.1
    // kHz), codec at 20, bit rate at 24, four 64-byte text fields from 44, track and count at 300
    // and 302, picture offset and size at 304 and 308.
    ASSERT_EQ(info->payload.size(), 316u);
    EXPECT_EQ(info->U16(0), 0);
    EXPECT_EQ(info->payload[20], 1);  // MP3
    EXPECT_EQ(std::to_string(info->payload[17]), probe["channels"]);
    EXPECT_EQ(info->U16(18), 7);  // 44.1 kHz
    EXPECT_EQ(std::to_string(info->U32(24)), probe["bit_rate"]);
    // Each text field's string starts two bytes past the field's offset and runs to its
    // terminating zero.
    auto text = [&](std::size_t at) { return std::string(reinterpret_cast<const char*>(&info->payload[at + 2])); };
    EXPECT_EQ(text(44), probe["TAG:artist"]);
    EXPECT_EQ(text(108), probe["TAG:title"]);
    EXPECT_EQ(text(172), probe["TAG:album"]);
    EXPECT_EQ(text(236), probe["TAG:composer"]);
    EXPECT_EQ(info->U16(300), 3);
    EXPECT_EQ(info->U16(302), 12);
    const auto jpeg = test::ReadFileBytes(*test::TestJpeg());
    const auto at = std::search(file.begin(), file.end(), jpeg.begin(), jpeg.end());
    EXPECT_EQ(info->U32(304), static_cast<std::uint32_t>(at - file.begin()));
    EXPECT_EQ(info->U32(308), jpeg.size());
    EXPECT_EQ(info->payload[314], 0);

    // Close gives CLOSE_RESP then FINISHED_IND. Stop is only requested after that.
    ASSERT_TRUE(client_->Send(ISC_AUDIODEC_CLOSE_REQ, {0, 0}));
    const auto end = client_->ReceiveUntil(ISC_AUDIODEC_FINISHED_IND);
    ASSERT_TRUE(end);
    EXPECT_EQ(Ids(*end), (std::vector<std::uint16_t>{ISC_AUDIODEC_CLOSE_RESP, ISC_AUDIODEC_FINISHED_IND}));
    const auto stop = client_->Request(ISC_AUDIODEC_STOP_REQ, std::vector<std::uint8_t>(16, 0));
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->U16(0), 0);
}

TEST_F(BoardOverPty, InjectedEventsAndStatusesReachTheHost) {
    // The injected event arrives as an unsolicited indication; the host then fetches the events
    // with a request.
    board_->InjectGpioEvent(2);
    auto m = client_->Receive();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->id, ISC_GPIO_EVENTS_IND);
    const auto events = client_->Request(ISC_GPIO_EVENTS_REQ);
    ASSERT_TRUE(events);
    EXPECT_EQ(events->payload.at(2 + 2), 1);

    board_->InjectCardStatus(2);
    m = client_->Receive();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->id, ISC_CARD_STATUS_IND);
    EXPECT_EQ(m->payload.at(0), 2);

    // The injected status applies to the next response to that request only; the second request
    // gets status 0 again.
    board_->InjectErrorStatus(ISC_AUDIO_VOLUME_REQ, 0x4021);
    EXPECT_EQ(client_->Request(ISC_AUDIO_VOLUME_REQ, {1, 0})->U16(0), 0x4021);
    EXPECT_EQ(client_->Request(ISC_AUDIO_VOLUME_REQ, {1, 0})->U16(0), 0);

    board_->InjectErrorIndication(0x8042);
    m = client_->Receive();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->id, ISC_ERROR_IND);
    EXPECT_EQ(m->U16(0), 0x8042);
}

// While silent the board still records what it receives but sends nothing, so Receive times out
// after 100 ms.
TEST_F(BoardOverPty, SilenceAnswersNothingUntilLifted) {
    board_->SetSilent(true);
    ASSERT_TRUE(client_->Send(ISC_VERSION_REQ));
    EXPECT_GE(board_->WaitForReceived(ISC_VERSION_REQ, 5s), 0);
    EXPECT_FALSE(client_->Receive(100ms));
    board_->SetSilent(false);
    const auto version = client_->Request(ISC_VERSION_REQ);
    ASSERT_TRUE(version);
    EXPECT_EQ(version->id, ISC_VERSION_RESP);
}

TEST_F(BoardOverPty, BadLengthFieldsGoOutAsGiven) {
    for (std::uint16_t length : {std::uint16_t{2}, std::uint16_t{5000}}) {
        // The length field goes out as given, whether shorter than the header or far longer than
        // the bytes sent. Reading six bytes avoids trusting it.
        board_->InjectBadLength(length, ISC_TTS_READY_IND, 2);
        const auto bytes = client_->ReadBytes(6, 5s);
        ASSERT_EQ(bytes.size(), 6u);
        EXPECT_EQ(ReadU16(bytes.data()), length);
        EXPECT_EQ(ReadU16(bytes.data() + 2), ISC_TTS_READY_IND);
    }
}

TEST_F(BoardOverPty, BoardSkipsBadLengthsFromTheHostAndKeepsAnswering) {
    // A little-endian length of 2, shorter than the four-byte header; the board must skip it and
    // still answer the request that follows.
    ASSERT_TRUE(client_->SendBytes({0x02, 0x00, 0xFF, 0xFF}));
    const auto version = client_->Request(ISC_VERSION_REQ);
    ASSERT_TRUE(version);
    EXPECT_EQ(version->id, ISC_VERSION_RESP);
}

TEST_F(BoardOverPty, HangUpLooksLikeAnUnpluggedAdapter) {
    ASSERT_TRUE(client_->Request(ISC_VERSION_REQ));
    board_->HangUp();
    EXPECT_TRUE(board_->HungUp());
    EXPECT_TRUE(client_->WaitForHangUp(5s));
    board_->Stop();
}

// A board left running for hours keeps the newest messages within its limit, not all of them.
TEST_F(BoardOverPty, RecordKeepsTheNewestMessagesWithinItsLimit) {
    // The 200 requests below cost far more than 4096 bytes, so the record must drop the oldest.
    BoardOptions options;
    options.record_limit_bytes = 4096;
    StartBoard(options);
    constexpr std::uint16_t kRequests = 200;
    for (std::uint16_t i = 0; i < kRequests; ++i)
        ASSERT_TRUE(client_->Request(ISC_TTS_CONFIG_REQ, test::TtsConfigPayload(0, 0, 1, 100 + i)));

    // Counts each message's size plus kRecordOverheadBytes and compares the total against the
    // limit.
    const auto cost = [](const std::vector<VirtualBoard::Message>& record) {
        std::size_t bytes = 0;
        for (const auto& m : record) bytes += m.size() + kRecordOverheadBytes;
        return bytes;
    };
    const auto received = board_->ReceivedMessages();
    const auto sent = board_->SentMessages();
    EXPECT_LE(cost(received), options.record_limit_bytes);
    EXPECT_LE(cost(sent), options.record_limit_bytes);
    // Keeping at least a quarter of the limit shows only the oldest were dropped, not the whole
    // record.
    EXPECT_GE(cost(received), options.record_limit_bytes / 4) << "dropped more than the oldest";
    ASSERT_FALSE(received.empty());
    ASSERT_FALSE(sent.empty());
    // The newest kept request is the last one sent, 100 + 199 = 299, compared past its four-byte
    // header.
    EXPECT_EQ(std::vector<std::uint8_t>(received.back().begin() + 4, received.back().end()),
              test::TtsConfigPayload(0, 0, 1, 100 + kRequests - 1));
    EXPECT_EQ(MessageIdOf(sent.back().data()), ISC_TTS_CONFIG_RESP);
}

// A host that closes the port and opens it again (a rate change) finds it in raw
// mode and without what the board said while nobody listened.
TEST_F(BoardOverPty, PortCanBeReopenedAndHoldsNothingStale) {
    const std::string port = board_->PortPath();
    client_->Close();

    // Nobody has the port open, so these two indications must not be queued for the next host.
    board_->InjectGpioEvent(0);  // nobody has the port open: lost
    board_->InjectCardStatus(2);

    const int again = ::open(port.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(again, 0);
    termios t{};
    ASSERT_EQ(::tcgetattr(again, &t), 0);
    // Raw mode: no echo, no line editing and no output processing, so the reopened host sees bytes
    // unchanged.
    EXPECT_EQ(t.c_lflag & (ECHO | ICANON), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    ::close(again);

    RawBoardClient reopened(port);
    const auto first = reopened.Receive(100ms);
    EXPECT_FALSE(first) << "stale message " << first->id;
    const auto version = reopened.Request(ISC_VERSION_REQ);
    ASSERT_TRUE(version);
    EXPECT_EQ(version->id, ISC_VERSION_RESP);
}

TEST_F(BoardOverPty, ControlLinesSteerTheBoard) {
    // A control line that succeeds returns "ok\n". Bad lines return text starting with "error:",
    // and an empty line returns nothing.
    EXPECT_EQ(ExecuteControlLine(*board_, "gpio 1 summary"), "ok\n");
    auto m = client_->Receive();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->id, ISC_GPIO_EVENTS_IND);
    const auto events = client_->Request(ISC_GPIO_EVENTS_REQ);
    ASSERT_TRUE(events);
    EXPECT_EQ(events->payload.at(1), 1);
    EXPECT_EQ(events->payload.at(3), 1);

    // 16387 = 0x4003, returned as the next status for message id 0x0c. The recorded bytes show the
    // mute request has that id: length 6, id 0x000c, payload 01 00.
    EXPECT_EQ(ExecuteControlLine(*board_, "error 0x0c 16387"), "ok\n");
    EXPECT_EQ(client_->Request(ISC_AUDIO_MUTE_REQ, {1, 0})->U16(0), 0x4003);
    EXPECT_NE(ExecuteControlLine(*board_, "received").find("ISC_AUDIO_MUTE_REQ"), std::string::npos);
    const std::string withBytes = ExecuteControlLine(*board_, "received bytes");
    EXPECT_NE(withBytes.find("\n6 ISC_AUDIO_MUTE_REQ 06000c000100\nend\n"), std::string::npos) << withBytes;

    for (const char* bad :
         {"gpio 4", "gpio", "card", "error 5", "silence maybe", "badlength x", "received all", "dance"})
        EXPECT_EQ(ExecuteControlLine(*board_, bad).rfind("error:", 0), 0u) << bad;
    EXPECT_EQ(ExecuteControlLine(*board_, ""), "");
}

// Emulating the line rate at 921600 with a 2 ms latency timer must slow messages down but lose
// none.
TEST(VirtualBoardOptions, LineRateAndLatencyTimerStillDeliverEveryMessage) {
    BoardOptions options;
    options.transport.line_rate = true;
    options.transport.baud = 921600;
    options.transport.latency_ms = 2;
    VirtualBoard board(options);
    ASSERT_TRUE(board.Start());
    RawBoardClient client(board.PortPath());
    ASSERT_TRUE(client.IsOpen());
    for (int i = 0; i < 3; ++i) {
        const auto version = client.Request(ISC_VERSION_REQ);
        ASSERT_TRUE(version);
        EXPECT_EQ(version->id, ISC_VERSION_RESP);
    }
    const auto spdefs = client.Request(ISC_TTS_GET_SPDEFS_REQ);  // longer than one adapter packet
    ASSERT_TRUE(spdefs);
    EXPECT_EQ(spdefs->payload.size(), 160u);
}

// The board opens a pty slave made here instead of creating its own, and reports that path as its
// port.
TEST(VirtualBoardOptions, AttachesToAGivenTty) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string slave = ::ptsname(master);
    BoardOptions options;
    options.transport.attach_path = slave;
    VirtualBoard board(options);
    ASSERT_TRUE(board.Start());
    EXPECT_EQ(board.PortPath(), slave);
    // A little-endian length of 4, then the id's low byte and a zero high byte.
    std::uint8_t request[4] = {4, 0, ISC_VERSION_REQ, 0};
    ASSERT_EQ(::write(master, request, 4), 4);
    EXPECT_GE(board.WaitForReceived(ISC_VERSION_REQ, 5s), 0);
    board.Stop();
    ::close(master);

    BoardOptions missing;
    // A path that cannot be opened makes Start fail with an error naming the path.
    missing.transport.attach_path = "/nonexistent/tty";
    VirtualBoard nowhere(missing);
    std::string error;
    EXPECT_FALSE(nowhere.Start(&error));
    EXPECT_NE(error.find("/nonexistent/tty"), std::string::npos);
}

// The executable prints its port, answers on it, takes control lines on its
// standard input and ends cleanly on SIGTERM.
TEST(BoardExecutable, PrintsItsPortTakesControlLinesAndStopsOnSigterm) {
    // The test is skipped rather than failed when the executable was not built.
    const std::string exe = std::string(HOSTDECK_BINARY_DIR) + "/src/qz4702-board";
    if (::access(exe.c_str(), X_OK) != 0) GTEST_SKIP() << "qz4702-board not built";
    int out[2], in[2];
    ASSERT_EQ(::pipe(out), 0);
    ASSERT_EQ(::pipe(in), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child writes its stdout into `out` and reads its stdin from `in`. If exec fails,
    // _exit(127) keeps it from running the rest of the test.
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(in[0], STDIN_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        ::close(in[0]);
        ::close(in[1]);
        ::execl(exe.c_str(), exe.c_str(), "--control", "-", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(in[0]);
    // Reads one byte at a time so nothing past the newline is consumed. At end of input it returns
    // what it has.
    auto read_line = [&] {
        std::string line;
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
        return line;
    };
    const std::string port = read_line();
    // The first line the executable prints is its pty path.
    ASSERT_EQ(port.rfind("/dev/pts/", 0), 0u) << port;
    {
        RawBoardClient client(port);
        const auto version = client.Request(ISC_VERSION_REQ);
        ASSERT_TRUE(version);
        EXPECT_EQ(version->id, ISC_VERSION_RESP);
        const std::string command = "card 1\n";
        ASSERT_EQ(::write(in[1], command.data(), command.size()), static_cast<ssize_t>(command.size()));
        EXPECT_EQ(read_line(), "ok");
        const auto card = client.Receive();
        ASSERT_TRUE(card);
        EXPECT_EQ(card->id, ISC_CARD_STATUS_IND);
        EXPECT_EQ(card->payload.at(0), 1);
    }
    ::close(in[1]);
    ::close(out[0]);
    ::kill(pid, SIGTERM);
    // Closing the pipes and sending SIGTERM, then polling every 10 ms for up to 500 tries, about
    // five seconds.
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 500 && !ended; ++i) {
        ended = ::waitpid(pid, &status, WNOHANG) == pid;
        if (!ended) ::usleep(10000);
    }
    // A child that ignored SIGTERM is killed and reaped before the test fails, so no process is
    // left behind.
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        FAIL() << "did not end on SIGTERM";
    }
    // Ending cleanly means a normal exit with status 0, not death by the signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace hostdeck::board
