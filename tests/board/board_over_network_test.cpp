// The virtual board served on a TCP port: a raw byte stream or RFC 2217, one client
// at a time, talked to by small clients of the test's own.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "board/line/command_line.h"
#include "board/line/telnet_server.h"
#include "board/virtual_board.h"
#include "link/port_url.h"
#include "link/serial_link.h"
#include "protocol/isc_message.h"
#include "protocol/message_ids.h"
#include "support/board_client.h"
#include "support/recording_notifier.h"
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

Bytes ComPort(std::uint8_t command, const Bytes& value) {
    Bytes out{kIac, kSb, kComPortOption, command};
    TelnetServer::Escape(value.data(), value.size(), out);
    out.insert(out.end(), {kIac, kSe});
    return out;
}

class BoardOverNetwork : public ::testing::Test {
protected:
    void StartBoard(bool raw) {
        BoardOptions options;
        options.transport.listen = true;
        options.transport.network.raw = raw;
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
        // The first client has gone (its socket closed); the next one is served
        // with a line of its own: no rate carried over from the first. Until the
        // board has seen the first go, a connection is refused (closed at once).
        const auto deadline = Clock::now() + 15s;
        std::optional<test::RawMessage> answer;
        while (!answer && Clock::now() < deadline) {
            const int fd = Connect(port_);
            ASSERT_GE(fd, 0);
            if (ClosedByPeer(fd, 100ms)) {
                ::close(fd);
                continue;
            }
            answer = RawBoardClient::Adopt(fd)->Request(ISC_VERSION_REQ, {}, 2s);
        }
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->id, ISC_VERSION_RESP);
        EXPECT_EQ(board_->ReceivedLineRates().back().rate, 0u);
        EXPECT_FALSE(board_->HungUp());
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
    };
    for (const auto& c : cases) {
        std::ostringstream out, err;
        EXPECT_EQ(RunCommandLine(c.args, "qz4702-board", out, err), 2) << c.says;
        EXPECT_NE(err.str().find(c.says), std::string::npos) << err.str();
    }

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

}  // namespace
}  // namespace hostdeck::board
