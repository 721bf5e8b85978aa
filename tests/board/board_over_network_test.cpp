// The virtual board served on a TCP port: a raw byte stream or RFC 2217, one client
// at a time, talked to by small clients of the test's own.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "board/line/command_line.h"
#include "board/line/telnet_server.h"
#include "board/virtual_board.h"
#include "link/port_url.h"
#include "link/serial_link.h"
#include "protocol/isc_message.h"
#include "protocol/message_ids.h"
#include "support/background_command.h"
#include "support/board_client.h"
#include "support/recording_notifier.h"
#include "support/sanitizer_build.h"
#include "support/scratch_dir.h"
#include "support/waking_owner.h"

namespace hostdeck::board {

void PrintTo(const LineRateRun& run, std::ostream* os);

namespace {

using namespace std::chrono_literals;
using namespace telnet;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;
using test::RawBoardClient;

int Connect(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    return fd;
}

// True when the other end closes the connection within the time.
bool ClosedByPeer(int fd, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        std::uint8_t chunk[256];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n == 0 || (n < 0 && errno == ECONNRESET)) return true;
    }
    return false;
}

Bytes Message(std::uint16_t id, const Bytes& payload = {}) {
    Bytes m(IscHeaderBytes + payload.size());
    FrameMessage(id, payload.data(), payload.size(), m.data());
    return m;
}

// A minimal RFC 2217 client: what it reads is split into data (IAC IAC as one
// byte) and the commands between, kept whole ({verb, option} or {SB, option, ...}).
class TelnetClient {
public:
    explicit TelnetClient(std::uint16_t port) : fd_(Connect(port)) {}
    ~TelnetClient() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool IsOpen() const { return fd_ >= 0; }
    bool Write(const Bytes& bytes) {
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    bool WriteData(const Bytes& data) {
        Bytes wire;
        TelnetServer::Escape(data.data(), data.size(), wire);
        return Write(wire);
    }
    // Reads until done() holds for what was read; false on time-out.
    template <typename Done>
    bool ReadUntil(Done done, std::chrono::milliseconds timeout = 5s) {
        const auto deadline = Clock::now() + timeout;
        for (;;) {
            Decode();
            if (done()) return true;
            if (Clock::now() >= deadline) return false;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            std::uint8_t chunk[4096];
            const ssize_t n = ::read(fd_, chunk, sizeof chunk);
            if (n <= 0) return false;
            wire_.insert(wire_.end(), chunk, chunk + n);
        }
    }
    bool HasCommand(const Bytes& command) const {
        return std::find(commands.begin(), commands.end(), command) != commands.end();
    }

    Bytes data;
    std::vector<Bytes> commands;

private:
    void Decode() {
        data.clear();
        commands.clear();
        for (std::size_t i = 0; i < wire_.size(); ++i) {
            if (wire_[i] != kIac) {
                data.push_back(wire_[i]);
            } else if (i + 1 < wire_.size() && wire_[i + 1] == kIac) {
                data.push_back(kIac);
                ++i;
            } else if (i + 2 < wire_.size() && wire_[i + 1] >= kWill) {
                commands.push_back({wire_[i + 1], wire_[i + 2]});
                i += 2;
            } else if (i + 1 < wire_.size() && wire_[i + 1] == kSb) {
                Bytes sub{kSb};
                std::size_t j = i + 2;
                for (; j + 1 < wire_.size(); ++j) {
                    if (wire_[j] != kIac) {
                        sub.push_back(wire_[j]);
                    } else if (wire_[j + 1] == kIac) {
                        sub.push_back(kIac);
                        ++j;
                    } else {
                        break;
                    }
                }
                if (j + 1 >= wire_.size()) return;  // not complete yet
                commands.push_back(sub);
                i = j + 1;
            } else {
                return;
            }
        }
    }
    int fd_ = -1;
    Bytes wire_;
};

bool HasVersionAnswer(const TelnetClient& client) {
    return client.data.size() >= 4 && ReadU16(client.data.data() + 2) == ISC_VERSION_RESP;
}

Bytes ComPort(std::uint8_t command, const Bytes& value) {
    Bytes out{kIac, kSb, kComPortOption, command};
    TelnetServer::Escape(value.data(), value.size(), out);
    out.insert(out.end(), {kIac, kSe});
    return out;
}

const std::string kBoardExe = std::string(HOSTDECK_BINARY_DIR) + "/src/qz4702-board";

// qz4702-board run by a test: its first line (the port's URL) read, its stderr kept
// in a file, its memory read from /proc.
class BoardProcess {
public:
    ~BoardProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
    }
    // Starts the board; the first line it prints, or "" when none comes in time.
    std::string Start(const std::vector<std::string>& args, const std::string& errPath) {
        errPath_ = errPath;
        int out[2];
        if (::pipe(out) != 0) return "";
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(err, STDERR_FILENO);
            std::vector<char*> argv{const_cast<char*>(kBoardExe.c_str())};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(kBoardExe.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        out_ = out[0];
        std::string line;
        char c;
        pollfd p{out_, POLLIN, 0};
        while (::poll(&p, 1, 5000) > 0 && ::read(out_, &c, 1) == 1 && c != '\n') line.push_back(c);
        return line;
    }
    // A field of /proc/PID/status in KiB (VmRSS, VmHWM); -1 when it cannot be read.
    long StatusKib(const std::string& field) const {
        std::istringstream status(test::FileText("/proc/" + std::to_string(pid_) + "/status"));
        for (std::string line; std::getline(status, line);)
            if (line.rfind(field + ":", 0) == 0) return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
        return -1;
    }
    std::string Stderr() const { return test::FileText(errPath_); }
    // SIGTERM, then the exit code within the limit; -1 when it did not end (then killed).
    int Terminate(std::chrono::milliseconds limit) {
        ::kill(pid_, SIGTERM);
        const auto deadline = Clock::now() + limit;
        int status = 0;
        while (Clock::now() < deadline) {
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(5ms);
        }
        return -1;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string errPath_;
};

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class BoardOverNetwork : public ::testing::Test {
protected:
    void StartBoard(bool raw, unsigned idleTimeout = kDefaultIdleTimeoutSeconds, bool lineRate = false) {
        BoardOptions options;
        options.transport.listen = true;
        options.transport.network.raw = raw;
        options.transport.network.idle_timeout_s = idleTimeout;
        options.transport.line_rate = lineRate;
        board_ = std::make_unique<VirtualBoard>(options);
        std::string error;
        ASSERT_TRUE(board_->Start(&error)) << error;
        // What the board names is what the host opens.
        const auto url = ParsePortUrl(board_->PortPath(), error);
        ASSERT_TRUE(url) << board_->PortPath() << ": " << error;
        EXPECT_EQ(url->kind, raw ? PortUrlKind::Raw : PortUrlKind::Rfc2217);
        EXPECT_EQ(url->host, "127.0.0.1");
        port_ = url->port;
    }
    std::unique_ptr<RawBoardClient> RawClient() {
        const int fd = Connect(port_);
        EXPECT_GE(fd, 0);
        return RawBoardClient::Adopt(fd);
    }

    std::unique_ptr<VirtualBoard> board_;
    std::uint16_t port_ = 0;
};

TEST_F(BoardOverNetwork, RawClientGetsTheAnswersAPtyClientGets) {
    VirtualBoard overPty;
    ASSERT_TRUE(overPty.Start());
    RawBoardClient ptyClient(overPty.PortPath());
    const auto expected = ptyClient.Request(ISC_VERSION_REQ);
    ASSERT_TRUE(expected);

    StartBoard(true);
    auto client = RawClient();
    const auto version = client->Request(ISC_VERSION_REQ);
    ASSERT_TRUE(version);
    EXPECT_EQ(version->id, ISC_VERSION_RESP);
    EXPECT_EQ(version->payload, expected->payload);
    // 0xFF is data like any other byte on a raw stream.
    board_->SendRaw({0xFF, 0xFF, 0xFF});
    EXPECT_EQ(client->ReadBytes(3, 5s), (Bytes{0xFF, 0xFF, 0xFF}));
    // A raw stream carries no rate: the line cannot say.
    EXPECT_EQ(board_->ReceivedLineRates(), (std::vector<LineRateRun>{{0, 4}}));
}

TEST_F(BoardOverNetwork, Rfc2217ClientNegotiatesTheLineAndTheBoardFollowsItsRate) {
    StartBoard(false);
    TelnetClient client(port_);
    ASSERT_TRUE(client.IsOpen());
    // The opening a host makes: options, then 921600 8N2 with DTR and RTS off.
    Bytes opening{kIac, kWill, kComPortOption, kIac, kWill, kBinary, kIac, kDo, kBinary};
    const Bytes rate{0x00, 0x0E, 0x10, 0x00};
    for (const Bytes& part : {ComPort(kSetBaudRate, rate), ComPort(kSetDataSize, {8}), ComPort(kSetParity, {1}),
                              ComPort(kSetStopSize, {2}), ComPort(kSetControl, {9}), ComPort(kSetControl, {12})})
        opening.insert(opening.end(), part.begin(), part.end());
    ASSERT_TRUE(client.Write(opening));
    const std::vector<Bytes> answers{{kDo, kComPortOption},
                                     {kDo, kBinary},
                                     {kWill, kBinary},
                                     {kSb, kComPortOption, 101, 0x00, 0x0E, 0x10, 0x00},
                                     {kSb, kComPortOption, 102, 8},
                                     {kSb, kComPortOption, 103, 1},
                                     {kSb, kComPortOption, 104, 2},
                                     {kSb, kComPortOption, 105, 9},
                                     {kSb, kComPortOption, 105, 12}};
    ASSERT_TRUE(client.ReadUntil([&] { return client.commands.size() >= answers.size(); }));
    EXPECT_EQ(client.commands, answers);

    // A request whose bytes hold 0xFF reaches the chip unescaped; the answer comes back.
    const Bytes speak = Message(ISC_TTS_SPEAK_REQ, {1, 'a', 0xFF, 'b', 0});
    ASSERT_TRUE(client.WriteData(Message(ISC_VERSION_REQ)));
    ASSERT_TRUE(client.WriteData(speak));
    ASSERT_GE(board_->WaitForReceived(ISC_TTS_SPEAK_REQ, 5s), 0);
    const auto received = board_->ReceivedMessages();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[1], speak);
    EXPECT_EQ(board_->ReceivedLineRates(), (std::vector<LineRateRun>{{921600, 4 + speak.size()}}));
    ASSERT_TRUE(client.ReadUntil(
        [&] { return client.data.size() >= 4 && ReadU16(client.data.data() + 2) == ISC_VERSION_RESP; }));

    // What the board sends with 0xFF in it arrives as sent.
    const Bytes marker{0x06, 0x00, 0xFF, 0xFF, 0xFF, 0x00};
    board_->SendRaw(marker);
    ASSERT_TRUE(client.ReadUntil([&] {
        return std::search(client.data.begin(), client.data.end(), marker.begin(), marker.end()) != client.data.end();
    }));
}

TEST_F(BoardOverNetwork, ASecondClientIsRefusedWhileTheFirstIsServed) {
    StartBoard(true);
    auto first = RawClient();
    ASSERT_TRUE(first->Request(ISC_VERSION_REQ));
    const int second = Connect(port_);
    ASSERT_GE(second, 0);  // the connection is made, then closed at once
    EXPECT_TRUE(ClosedByPeer(second, 5s));
    ::close(second);
    const auto still = first->Request(ISC_VERSION_REQ);
    ASSERT_TRUE(still);
    EXPECT_EQ(still->id, ISC_VERSION_RESP);
}

TEST_F(BoardOverNetwork, TheNextClientIsServedAfterTheFirstHangsUp) {
    for (const bool raw : {true, false}) {
        SCOPED_TRACE(raw ? "raw" : "rfc2217");
        StartBoard(raw);
        if (raw) {
            ASSERT_TRUE(RawClient()->Request(ISC_VERSION_REQ));
        } else {
            TelnetClient first(port_);
            ASSERT_TRUE(first.Write(ComPort(kSetBaudRate, {0x00, 0x01, 0xC2, 0x00})));
            ASSERT_TRUE(first.ReadUntil([&] { return !first.commands.empty(); }));
        }
        // The first client has gone (its socket closed); the next one, connecting at
        // once, is served with a line of its own: no rate carried over from the first.
        const auto answer = RawClient()->Request(ISC_VERSION_REQ, {}, 5s);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->id, ISC_VERSION_RESP);
        EXPECT_EQ(board_->ReceivedLineRates().back().rate, 0u);
        EXPECT_FALSE(board_->HungUp());
        board_.reset();
    }
}

// SerialLink::Restart closes and reopens at once when the rate changes: the new
// connection must never be judged while the old one's close is still unread.
TEST_F(BoardOverNetwork, AHostThatClosesAndAtOnceReopensIsServedEveryTime) {
    StartBoard(false);
    for (int i = 0; i < 100; ++i) {
        TelnetClient client(port_);
        ASSERT_TRUE(client.IsOpen()) << "reopen " << i;
        ASSERT_TRUE(client.WriteData(Message(ISC_VERSION_REQ)));
        ASSERT_TRUE(client.ReadUntil([&] {
            return client.data.size() >= 4 && ReadU16(client.data.data() + 2) == ISC_VERSION_RESP;
        })) << "reopen "
            << i << " was not served";
    }
}

TEST_F(BoardOverNetwork, ANewClientTakesTheBoardOnlyFromOneSilentForTheIdleTimeOut) {
    StartBoard(true, 1);
    const int firstFd = Connect(port_);
    ASSERT_GE(firstFd, 0);
    const auto first = RawBoardClient::Adopt(::dup(firstFd));
    ASSERT_TRUE(first->Request(ISC_VERSION_REQ));

    // A client that keeps talking keeps the board, however long it is held.
    const auto talkingUntil = Clock::now() + 2500ms;
    while (Clock::now() < talkingUntil) {
        ASSERT_TRUE(first->Request(ISC_VERSION_REQ, {}, 2s));
        const int other = Connect(port_);
        ASSERT_GE(other, 0);
        EXPECT_TRUE(ClosedByPeer(other, 5s)) << "a talking client was taken over";
        ::close(other);
        std::this_thread::sleep_for(200ms);  // pacing the talk, not waiting for anything
    }

    // Silent for the time-out: the next connection takes the board and the first
    // is closed. Until then connections are refused.
    const auto deadline = Clock::now() + 10s;
    std::optional<test::RawMessage> answer;
    while (!answer && Clock::now() < deadline) {
        const int fd = Connect(port_);
        ASSERT_GE(fd, 0);
        if (ClosedByPeer(fd, 200ms)) {
            ::close(fd);
            continue;
        }
        answer = RawBoardClient::Adopt(fd)->Request(ISC_VERSION_REQ, {}, 2s);
    }
    ASSERT_TRUE(answer) << "the silent client kept the board";
    EXPECT_TRUE(ClosedByPeer(firstFd, 5s));
    ::close(firstFd);
}

// Each client starts from a fresh line: nothing a client left behind (half a
// message, a rate, a Telnet command) reaches the next one.
TEST_F(BoardOverNetwork, NothingTheLastClientLeftReachesTheNext) {
    Bytes halfMessage{0x64, 0x10, 0, 0};  // a header announcing 4196 bytes, then 6 of them
    WriteU16(halfMessage.data() + 2, ISC_TTS_SPEAK_REQ);
    halfMessage.insert(halfMessage.end(), {1, 'h', 'a', 'l', 'f', 0});
    Bytes slowRate = ComPort(kSetBaudRate, {0, 0, 0, 1});  // 1 bit/s: 44 s for the request after it
    const Bytes version = Message(ISC_VERSION_REQ);
    slowRate.insert(slowRate.end(), version.begin(), version.end());
    // The first client goes once the board has its bytes: taken as data, or read
    // (shown by the answer to its rate).
    const struct {
        const char* what;
        bool raw;
        Bytes leftBehind;
        std::size_t taken;
        bool answered;
    } cases[] = {
        {"half a message, raw", true, halfMessage, halfMessage.size(), false},
        {"half a message, RFC 2217", false, halfMessage, halfMessage.size(), false},
        {"a line rate of 1 bit/s", false, slowRate, 0, true},
        {"an unfinished subnegotiation", false, {kIac, kSb, kComPortOption, kSetBaudRate, 0}, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StartBoard(c.raw, kDefaultIdleTimeoutSeconds, true);
        {
            TelnetClient first(port_);
            ASSERT_TRUE(first.Write(c.leftBehind));
            if (c.answered) {
                ASSERT_TRUE(first.ReadUntil([&] { return !first.commands.empty(); }));
            }
            const auto deadline = Clock::now() + 5s;
            auto taken = [&] {
                std::size_t bytes = 0;
                for (const LineRateRun& run : board_->ReceivedLineRates()) bytes += run.bytes;
                return bytes;
            };
            while (taken() < c.taken && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
            ASSERT_GE(taken(), c.taken);
        }
        const auto answer = RawClient()->Request(ISC_VERSION_REQ, {}, 5s);
        ASSERT_TRUE(answer) << "the next client's request was not answered";
        EXPECT_EQ(answer->id, ISC_VERSION_RESP);
        board_.reset();
    }
}

// The host's own port over both kinds of URL: the board records the bytes the host
// sent, 0xFF and all, at the rate the host asked for over RFC 2217.
TEST_F(BoardOverNetwork, HostsSerialLinkTalksToTheBoardOverBothKindsOfUrl) {
    for (const bool raw : {false, true}) {
        SCOPED_TRACE(raw ? "socket://" : "rfc2217://");
        StartBoard(raw);
        test::RecordingNotifier notifier;
        test::WakingOwner owner;
        SerialLink link(&owner, board_->PortPath(), 922000, notifier);
        const Bytes speak = Message(ISC_TTS_SPEAK_REQ, {1, 0xFF, 0xFF, 'x', 0});
        const Bytes version = Message(ISC_VERSION_REQ);
        ASSERT_TRUE(link.Send(speak.data(), speak.size()));
        ASSERT_TRUE(link.Send(version.data(), version.size()));
        ASSERT_GE(board_->WaitForReceived(ISC_VERSION_REQ, 5s), 0);
        EXPECT_EQ(board_->ReceivedMessages(), (std::vector<Bytes>{speak, version}));
        EXPECT_EQ(board_->ReceivedLineRates(),
                  (std::vector<LineRateRun>{{raw ? 0u : 922000u, speak.size() + version.size()}}));

        bool answered = false;
        const auto deadline = Clock::now() + 5s;
        Bytes buffer(MaxMessageBytes);
        while (!answered && Clock::now() < deadline) {
            std::size_t length = 0;
            if (link.Receive(MessageBuffer(buffer), length))
                answered = MessageIdOf(buffer.data()) == ISC_VERSION_RESP;
            else
                owner.WaitForMore(20ms);
        }
        EXPECT_TRUE(answered);
        link.Stop();
        EXPECT_TRUE(notifier.Texts().empty()) << notifier.Texts().front();
        board_.reset();
    }
}

TEST(BoardListenOptions, MisusedOptionsAndATakenPortAreRefusedWithAReason) {
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"--raw"}, "--raw goes with --listen"},
        {{"--bind", "0.0.0.0"}, "--bind goes with --listen"},
        {{"--listen", "70000"}, "TCP port"},
        {{"--listen", "four"}, "--listen needs a whole number"},
        {{"--listen", "0", "--attach", "/dev/null"}, "--listen and --attach"},
        {{"--idle-timeout", "5"}, "--idle-timeout goes with --listen"},
        {{"--listen", "0", "--idle-timeout", "soon"}, "--idle-timeout needs a whole number"},
    };
    for (const auto& c : cases) {
        std::ostringstream out, err;
        EXPECT_EQ(RunCommandLine(c.args, "qz4702-board", out, err), 2) << c.says;
        EXPECT_NE(err.str().find(c.says), std::string::npos) << err.str();
    }

    // --control never replaces a file that is not a socket: refused before the board starts.
    test::ScratchDir dir("control");
    const std::string notASocket = dir.Path() + "/notes.txt";
    std::ofstream(notASocket) << "keep me\n";
    std::ostringstream out, err;
    EXPECT_EQ(RunCommandLine({"--listen", "0", "--control", notASocket}, "qz4702-board", out, err), 2);
    EXPECT_NE(err.str().find("not a socket"), std::string::npos) << err.str();
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(test::FileText(notASocket), "keep me\n");

    BoardOptions options;
    options.transport.listen = true;
    VirtualBoard first(options);
    ASSERT_TRUE(first.Start());
    std::string error;
    const auto url = ParsePortUrl(first.PortPath(), error);
    ASSERT_TRUE(url);
    options.transport.network.port = url->port;
    VirtualBoard second(options);
    EXPECT_FALSE(second.Start(&error));
    EXPECT_NE(error.find(std::to_string(url->port)), std::string::npos) << error;
}

// The executable prints the URL of its port first, as it prints a pty's path.
TEST(BoardListenExecutable, PrintsItsUrlAndServesOnIt) {
    const std::string exe = std::string(HOSTDECK_BINARY_DIR) + "/src/qz4702-board";
    if (::access(exe.c_str(), X_OK) != 0) GTEST_SKIP() << "qz4702-board not built";
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        ::execl(exe.c_str(), exe.c_str(), "--listen", "0", "--raw", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    std::string line;
    char c;
    pollfd p{out[0], POLLIN, 0};
    while (::poll(&p, 1, 5000) > 0 && ::read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    std::string error;
    const auto url = ParsePortUrl(line, error);
    ASSERT_TRUE(url) << line;
    EXPECT_EQ(url->kind, PortUrlKind::Raw);
    {
        const auto client = RawBoardClient::Adopt(Connect(url->port));
        const auto version = client->Request(ISC_VERSION_REQ);
        ASSERT_TRUE(version);
        EXPECT_EQ(version->id, ISC_VERSION_RESP);
    }
    ::kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ::close(out[0]);
}

// Hostile clients of the executable: whatever one sends, the board's memory stays
// within its stated bound, a client that reads none of its answers is dropped with
// one line, a refused option is refused once, and SIGTERM is honoured mid-flood.
TEST(BoardListenExecutable, AFloodingClientKeepsTheBoardBoundedAndStoppable) {
    if (::access(kBoardExe.c_str(), X_OK) != 0) GTEST_SKIP() << "qz4702-board not built";
    // The README's figure: idle size plus 48 MiB (the record of messages, 16 MiB
    // each way, is most of it). Without the bounds these floods took hundreds.
    constexpr long kBoundKib = 48 << 10;
    // Far more than the bound, so that a board holding what it is sent shows it.
    constexpr std::size_t kFloodBytes = std::size_t{128} << 20;
    constexpr std::uint8_t kNop = 241;
    const struct {
        const char* what;
        bool raw;
        Bytes unit;
        bool dropped;        // the client, reading nothing, is dropped
        Bytes answeredOnce;  // what it is told once, however often it asks
    } cases[] = {
        {"requests whose answers are never read", true, Message(ISC_VERSION_REQ), true, {}},
        {"a refused option asked again and again", false, {kIac, kDo, 99}, false, {kIac, kWont, 99}},
        {"zero bytes", true, Bytes(64, 0), false, {}},
        {"Telnet NOPs", false, {kIac, kNop}, false, {}},
    };
    test::ScratchDir dir("flood");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BoardProcess board;
        std::vector<std::string> args{"--listen", "0"};
        if (c.raw) args.push_back("--raw");
        std::string error;
        const auto url = ParsePortUrl(board.Start(args, dir.Path() + "/err.txt"), error);
        ASSERT_TRUE(url) << error;
        {
            // A good client first: what serving costs is in the idle size.
            TelnetClient warm(url->port);
            ASSERT_TRUE(warm.WriteData(Message(ISC_VERSION_REQ)));
            ASSERT_TRUE(warm.ReadUntil([&] { return HasVersionAnswer(warm); }));
        }
        const long idleKib = board.StatusKib("VmRSS");
        ASSERT_GT(idleKib, 0);

        const int fd = Connect(url->port);
        ASSERT_GE(fd, 0);
        Bytes block;
        while (block.size() < 65536) block.insert(block.end(), c.unit.begin(), c.unit.end());
        std::atomic<std::size_t> sent{0};
        std::atomic<bool> cutOff{false}, stop{false};
        std::thread flooder([&] {
            // On until told to stop: SIGTERM comes mid-flood.
            const auto deadline = Clock::now() + 60s;
            while (!stop && Clock::now() < deadline) {
                pollfd p{fd, POLLOUT, 0};
                if (::poll(&p, 1, 50) <= 0) continue;
                const ssize_t n = ::send(fd, block.data(), block.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n > 0) sent += static_cast<std::size_t>(n);
                if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                    cutOff = true;
                    return;
                }
            }
        });
        const auto deadline = Clock::now() + 30s;
        while (!cutOff && sent < kFloodBytes && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
        if (c.dropped) {
            EXPECT_TRUE(cutOff) << "still connected after " << (sent >> 10) << " KiB";
            EXPECT_EQ(Count(board.Stderr(), "dropped"), 1u) << board.Stderr();
        } else {
            EXPECT_FALSE(cutOff);
            EXPECT_GE(sent, kFloodBytes) << "the board stopped taking what the client sends";
        }
        const long peakKib = board.StatusKib("VmHWM");
        if (!HOSTDECK_UNDER_SANITIZER)
            EXPECT_LE(peakKib - idleKib, kBoundKib) << "idle " << idleKib << " KiB, peak " << peakKib << " KiB";
        // SIGTERM is honoured while the flood goes on (within 1 s; 5 s shows a hang).
        EXPECT_EQ(board.Terminate(5s), 0);
        stop = true;
        flooder.join();
        if (!c.answeredOnce.empty()) {
            Bytes answers;
            std::uint8_t chunk[4096];
            ssize_t n;
            while ((n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT)) > 0)
                answers.insert(answers.end(), chunk, chunk + n);
            std::size_t times = 0;
            for (auto at = answers.begin();
                 (at = std::search(at, answers.end(), c.answeredOnce.begin(), c.answeredOnce.end())) != answers.end();
                 ++at)
                ++times;
            EXPECT_EQ(times, 1u);
        }
        ::close(fd);
    }
}

// A control client that never reads its replies holds up neither the board, nor
// the other control clients, nor SIGTERM; it is dropped with one line.
TEST(BoardListenExecutable, AControlClientThatNeverReadsBlocksNothing) {
    if (::access(kBoardExe.c_str(), X_OK) != 0) GTEST_SKIP() << "qz4702-board not built";
    test::ScratchDir dir("control");
    const std::string socketPath = dir.Path() + "/control";
    BoardProcess board;
    std::string error;
    const auto url =
        ParsePortUrl(board.Start({"--listen", "0", "--raw", "--control", socketPath}, dir.Path() + "/err.txt"), error);
    ASSERT_TRUE(url) << error;
    auto controlClient = [&] {
        const auto deadline = Clock::now() + 5s;
        for (;;) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
            ::close(fd);
            if (Clock::now() >= deadline) return -1;
            std::this_thread::sleep_for(10ms);  // the socket is made just after the URL is printed
        }
    };
    const int deaf = controlClient();
    ASSERT_GE(deaf, 0);
    // 20000 requests for the help text: far more reply than a socket holds.
    std::string lines;
    for (int i = 0; i < 20000; ++i) lines += "help\n";
    std::size_t written = 0;
    const auto writeUntil = Clock::now() + 5s;
    while (written < lines.size() && Clock::now() < writeUntil) {
        const ssize_t n = ::send(deaf, lines.data() + written, lines.size() - written, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0)
            written += static_cast<std::size_t>(n);
        else
            std::this_thread::sleep_for(10ms);  // the board reads on when it has room
    }

    // Another control client is answered, and the line is served.
    const int other = controlClient();
    ASSERT_GE(other, 0);
    ASSERT_EQ(::send(other, "card 1\n", 7, MSG_NOSIGNAL), 7);
    std::string reply;
    char c;
    pollfd p{other, POLLIN, 0};
    while (reply.find('\n') == std::string::npos && ::poll(&p, 1, 5000) > 0 && ::read(other, &c, 1) == 1)
        reply.push_back(c);
    EXPECT_EQ(reply, "ok\n");
    const auto client = RawBoardClient::Adopt(Connect(url->port));
    const auto version = client->Request(ISC_VERSION_REQ);
    EXPECT_TRUE(version);

    // The deaf one is let go after taking nothing for 5 s.
    EXPECT_TRUE(test::BackgroundCommand::WaitForText(dir.Path() + "/err.txt", "took none of its replies", 15s))
        << board.Stderr();
    EXPECT_TRUE(ClosedByPeer(deaf, 5s));
    EXPECT_EQ(board.Terminate(5s), 0);
    ::close(deaf);
    ::close(other);
}

// A board on every interface says that it has no access control; on loopback it does not.
TEST(BoardListenExecutable, ABoardOnEveryInterfaceWarnsThatItHasNoAccessControl) {
    if (::access(kBoardExe.c_str(), X_OK) != 0) GTEST_SKIP() << "qz4702-board not built";
    test::ScratchDir dir("bind");
    const struct {
        const char* bind;
        bool warned;
    } cases[] = {{"0.0.0.0", true}, {"127.0.0.1", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bind);
        BoardProcess board;
        std::string error;
        ASSERT_TRUE(
            ParsePortUrl(board.Start({"--listen", "0", "--raw", "--bind", c.bind}, dir.Path() + "/err.txt"), error))
            << error;
        // Said before the URL is printed.
        EXPECT_EQ(Count(board.Stderr(), "no access control"), c.warned ? 1u : 0u) << board.Stderr();
        EXPECT_EQ(board.Terminate(5s), 0);
    }
}

}  // namespace
}  // namespace hostdeck::board
