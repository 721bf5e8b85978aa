// Ports served over the network: the link through ser2net (RFC 2217 and raw) in front
// of a pty or the virtual board, and the open failures against small fake servers.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "board/virtual_board.h"
#include "link/serial_link.h"
#include "link/serial_port.h"
#include "link/serial_port_network.h"
#include "protocol/isc_message.h"
#include "protocol/message_ids.h"
#include "support/pty_pair.h"
#include "support/recording_notifier.h"
#include "support/ser2net_server.h"
#include "support/waking_owner.h"

namespace hostdeck {
namespace {

using namespace std::chrono_literals;
using test::Eventually;
using test::PtyPair;
using test::RecordingNotifier;
using test::Ser2netProtocol;
using test::Ser2netServer;
using Bytes = std::vector<std::uint8_t>;

// Telnet command bytes (RFC 854). Option 44 in the tests below is the COM-port option of RFC 2217,
// and option 0 is binary transmission.
constexpr std::uint8_t IAC = 255, SB = 250, SE = 240, WILL = 251, WONT = 252, DO = 253, DONT = 254, NOP = 241;

// A message whose payload holds 0xFF runs, so Telnet's escaping is on the path.
Bytes Message(std::uint16_t length, std::uint16_t id) {
    // For i from 4, bytes where i % 5 is 0 or 1 are 0xFF (positions 5, 6, 10, 11 and so on), two
    // in every five; the others mix the id and the position, so messages differ.
    Bytes m(length);
    WriteU16(m.data(), length);
    WriteU16(m.data() + 2, id);
    for (std::size_t i = 4; i < length; ++i) m[i] = i % 5 < 2 ? 0xFF : static_cast<std::uint8_t>(id * 31 + i);
    return m;
}

// Returns an empty vector when the link has no complete message to hand out.
Bytes Receive(SerialLink& link) {
    Bytes buffer(MaxMessageBytes);
    std::size_t length = 0;
    if (!link.Receive(MessageBuffer(buffer), length)) return {};
    buffer.resize(length);
    return buffer;
}

// --- Over ser2net --------------------------------------------------------------

// A pty served by ser2net, and a link on its URL.
class OverSer2net : public ::testing::TestWithParam<Ser2netProtocol> {
protected:
    // Each test gets its own pty and ser2net instance; index_ names the pty's entry among the
    // server's ports, and Url(index_) is what the link opens.
    void SetUp() override {
        ASSERT_TRUE(test::Ser2netInstalled()) << test::kSer2netMissing;
        ASSERT_TRUE(pty_.Valid()) << pty_.Error();
        index_ = server_.Add(pty_.SlavePath(), GetParam());
        std::string error;
        ASSERT_TRUE(server_.Start(&error)) << error;
    }
    // The link is built only here, after SetUp has started the server, and is kept in link_ so
    // ExpectLineUp can use it.
    SerialLink& Start(int rate) {
        link_ = std::make_unique<SerialLink>(&owner_, server_.Url(index_), rate, notifier_);
        return *link_;
    }
    // Sends one message and reads it at the pty: the connection and the line are up.
    void ExpectLineUp(std::uint16_t id) {
        const Bytes m = Message(40, id);
        ASSERT_TRUE(link_->Send(m.data(), m.size()));
        EXPECT_EQ(pty_.ReadExactly(m.size()), m);
    }

    PtyPair pty_;
    Ser2netServer server_;
    int index_ = 0;
    RecordingNotifier notifier_;
    test::WakingOwner owner_;
    std::unique_ptr<SerialLink> link_;
};

TEST_P(OverSer2net, MessagesBothWaysArriveIntactWithRandomFragmentation) {
    auto& link = Start(922000);
    ExpectLineUp(1);

    std::mt19937 random(11);
    std::vector<Bytes> toHost;
    Bytes inbound, outbound;
    std::vector<Bytes> toBoard;
    for (int i = 0; i < 40; ++i) {
        // Every tenth message to the host is the largest allowed and the rest are 4 to 603 bytes;
        // messages to the board are 4 to 303 bytes.
        const auto length = static_cast<std::uint16_t>(i % 10 == 0 ? MaxMessageBytes : 4 + random() % 600);
        toHost.push_back(Message(length, static_cast<std::uint16_t>(i)));
        inbound.insert(inbound.end(), toHost.back().begin(), toHost.back().end());
        toBoard.push_back(Message(static_cast<std::uint16_t>(4 + random() % 300), static_cast<std::uint16_t>(100 + i)));
        outbound.insert(outbound.end(), toBoard.back().begin(), toBoard.back().end());
    }
    // Sending runs on its own thread while this thread writes the inbound stream to the pty in
    // random pieces of 1 to 700 bytes, so traffic flows both ways at once and the pieces cut
    // messages anywhere.
    std::thread sender([&] {
        for (const auto& m : toBoard) EXPECT_TRUE(link.Send(m.data(), m.size()));
    });
    for (std::size_t offset = 0; offset < inbound.size();) {
        const std::size_t n = std::min<std::size_t>(1 + random() % 700, inbound.size() - offset);
        ASSERT_TRUE(pty_.WriteAll(inbound.data() + offset, n));
        offset += n;
    }
    sender.join();
    // The pty must see the outbound messages back to back and unchanged, and the owner must have
    // seen every inbound arrival before Receive checks their order.
    EXPECT_EQ(pty_.ReadExactly(outbound.size(), 10s), outbound);
    ASSERT_TRUE(owner_.WaitFor(toHost.size(), 10s));
    for (const auto& m : toHost) EXPECT_EQ(Receive(link), m);
    link.Stop();
    // A run without faults produces no notification at all.
    EXPECT_TRUE(notifier_.Texts().empty());
}

TEST_P(OverSer2net, ServerStoppedMidStreamIsOneHangUpAndARestartRecovers) {
    auto& link = Start(922000);
    ExpectLineUp(1);
    const Bytes big = Message(MaxMessageBytes, 2);
    // Twenty largest-size messages queue more than the line carries at once, so some are still
    // waiting when the server stops.
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(link.Send(big.data(), big.size()));
    server_.Stop();
    ASSERT_TRUE(Eventually([&] { return link.HasLostPort(); }));
    // Nothing more is said while nothing listens.
    std::this_thread::sleep_for(200ms);
    // Exactly one disconnect text after the wait: the loss is told once and nothing follows while
    // the server is down.
    EXPECT_EQ(notifier_.Texts(), std::vector<std::string>{"Serial port " + server_.Url(index_) + " was disconnected"});

    // What reached the pty before the stop is not looked at again.
    ASSERT_EQ(::tcflush(pty_.MasterFd(), TCIOFLUSH), 0);
    std::string error;
    ASSERT_TRUE(server_.Start(&error)) << error;
    link.Restart(922000);
    const Bytes m = Message(30, 3);
    ASSERT_TRUE(link.Send(m.data(), m.size()));
    // Messages still queued at the stop go first, each whole, then the new one.
    for (;;) {
        Bytes next = pty_.ReadExactly(m.size());
        ASSERT_EQ(next.size(), m.size());
        if (next == m) break;
        const Bytes rest = pty_.ReadExactly(big.size() - m.size());
        next.insert(next.end(), rest.begin(), rest.end());
        ASSERT_EQ(next, big);
    }
    ASSERT_TRUE(pty_.WriteAll(m));
    ASSERT_TRUE(owner_.WaitFor(1));
    EXPECT_EQ(Receive(link), m);
    // After the restart and a round trip, the link no longer reports a lost port.
    EXPECT_FALSE(link.HasLostPort());
}

INSTANTIATE_TEST_SUITE_P(Protocols, OverSer2net, ::testing::Values(Ser2netProtocol::Rfc2217, Ser2netProtocol::Raw),
                         [](const auto& info) { return info.param == Ser2netProtocol::Rfc2217 ? "Rfc2217" : "Raw"; });

TEST(NetworkPort, TheRateAskedForReachesThePtyAndFollowsARateChange) {
    ASSERT_TRUE(test::Ser2netInstalled()) << test::kSer2netMissing;
    PtyPair pty;
    ASSERT_TRUE(pty.Valid()) << pty.Error();
    Ser2netServer server;
    // The server itself is set to 115200, so finding 461000 and then 922000 at the pty shows each
    // rate came from the link, not from the server's setting.
    const int index = server.Add(pty.SlavePath(), Ser2netProtocol::Rfc2217, 115200);
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    RecordingNotifier notifier;
    SerialLink link(nullptr, server.Url(index), 461000, notifier);
    const Bytes m = Message(12, 1);
    for (int rate : {461000, 922000}) {
        SCOPED_TRACE(rate);
        // The first rate comes from the constructor; only the second needs a Restart.
        if (rate != 461000) link.Restart(rate);
        ASSERT_TRUE(link.Send(m.data(), m.size()));
        ASSERT_EQ(pty.ReadExactly(m.size()), m);
        EXPECT_EQ(ReadLineRate(pty.MasterFd()), rate);
    }
    link.Stop();
    EXPECT_TRUE(notifier.Texts().empty());
}

TEST(NetworkPort, TheVirtualBoardRecordsTheSameBytesAtTheRateAskedFor) {
    ASSERT_TRUE(test::Ser2netInstalled()) << test::kSer2netMissing;
    for (const auto protocol : {Ser2netProtocol::Rfc2217, Ser2netProtocol::Raw}) {
        SCOPED_TRACE(protocol == Ser2netProtocol::Rfc2217 ? "rfc2217" : "raw");
        board::VirtualBoard board;
        std::string error;
        ASSERT_TRUE(board.Start(&error)) << error;
        board.SetSilent(true);  // it records what comes and answers nothing
        Ser2netServer server;
        const int index = server.Add(board.PortPath(), protocol, 922000);
        ASSERT_TRUE(server.Start(&error)) << error;
        RecordingNotifier notifier;
        SerialLink link(nullptr, server.Url(index), 922000, notifier);
        std::vector<board::VirtualBoard::Message> sent;
        for (std::uint16_t i = 0; i < 20; ++i) {
            // Lengths 8 + 37 * i run from 8 to 711 bytes, all with the same id.
            sent.push_back(Message(static_cast<std::uint16_t>(8 + 37 * i), ISC_TTS_SPEAK_REQ));
            ASSERT_TRUE(link.Send(sent.back().data(), sent.back().size()));
        }
        ASSERT_TRUE(Eventually([&] { return board.ReceivedCount() >= sent.size(); }));
        EXPECT_EQ(board.ReceivedMessages(), sent);
        // Every stretch of line rate the board recorded must be at 922000.
        for (const auto& run : board.ReceivedLineRates()) EXPECT_EQ(run.rate, 922000u);
        link.Stop();
        board.Stop();
        EXPECT_TRUE(notifier.Texts().empty());
    }
}

// --- Against fake servers ------------------------------------------------------

// A loopback listener whose one connection a test function serves on a thread of its
// own; the connection is closed when the function returns or the server goes.
class FakeServer {
public:
    // Binding to port 0 on a zeroed loopback address lets the kernel pick a free port, which
    // getsockname reads back. If socket, bind, listen or getsockname fails, the constructor
    // returns with port_ at 0 and no thread, which callers catch through Port() > 0.
    explicit FakeServer(std::function<void(int fd)> serve) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 1) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
        // Serves one connection: waits up to 10 s for it, turns off Nagle so each small send
        // leaves at once (trickled bytes arrive in separate segments), runs serve, and closes the
        // connection when serve returns.
        thread_ = std::thread([this, serve = std::move(serve)] {
            pollfd waiting{listener_, POLLIN, 0};
            if (::poll(&waiting, 1, 10000) != 1) return;
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0) return;
            const int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            serve(fd);
            ::close(fd);
        });
    }
    // Shuts the listener down before joining, so a thread still waiting for a client is woken
    // rather than left to its 10-second poll. The join means anything serve captured by reference
    // must outlive the server.
    ~FakeServer() {
        ::shutdown(listener_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        ::close(listener_);
    }
    int Port() const { return port_; }
    std::string Url(const char* scheme = "rfc2217") const {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_);
    }

private:
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

// What the client sent, taken apart: COM-port commands and raw bytes after them.
struct ClientStream {
    // Every byte the client sent, commands included.
    Bytes raw;
    // The COM-port commands seen so far, each as command byte then value.
    std::vector<Bytes> commands;
    // Scan position in raw: everything before it is parsed. A subnegotiation cut off at the end of
    // raw leaves parsed at its IAC, so the next read resumes there.
    std::size_t parsed = 0;

    // Reads what comes within limit (or until done says enough); false when closed.
    bool ReadFrom(int fd, std::chrono::milliseconds limit, const std::function<bool()>& done) {
        // Returns true when done says so, when the limit passes, or when poll times out or fails;
        // returns false only when read reports end of stream or an error.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return true;
            pollfd waiting{fd, POLLIN, 0};
            if (::poll(&waiting, 1, static_cast<int>(left.count())) != 1) return true;
            std::uint8_t buffer[4096];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) return false;
            raw.insert(raw.end(), buffer, buffer + n);
            Parse();
        }
        return true;
    }
    // Loops only while parsed + 3 < raw.size(), so IAC SB 44 and one command byte are all present
    // before a match is tried. Values are taken unescaped, because these values never hold 0xFF.
    void Parse() {
        // Subnegotiations: IAC SB 44 command value... IAC SE (no 0xFF in these values).
        for (; parsed + 3 < raw.size(); ++parsed) {
            if (raw[parsed] != IAC || raw[parsed + 1] != SB || raw[parsed + 2] != 44) continue;
            std::size_t end = parsed + 3;
            while (end + 1 < raw.size() && !(raw[end] == IAC && raw[end + 1] == SE)) ++end;
            if (end + 1 >= raw.size()) return;
            // The stored command runs from the command byte to just before IAC SE, e.g. IAC SB 44
            // 4 2 IAC SE gives {4, 2}.
            commands.emplace_back(raw.begin() + static_cast<std::ptrdiff_t>(parsed + 3),
                                  raw.begin() + static_cast<std::ptrdiff_t>(end));
            parsed = end + 1;
        }
    }
};

void SendAll(int fd, const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a send to a closed peer into an error return instead of SIGPIPE; an
        // error or a zero return ends the send quietly.
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// Sends bytes one at a time with a pause between: every Telnet sequence is split across reads.
void SendTrickle(int fd, const Bytes& bytes) {
    for (const std::uint8_t byte : bytes) {
        SendAll(fd, {byte});
        std::this_thread::sleep_for(1ms);
    }
}

// Sends pattern over and over until the client goes (or for limit at most, so no
// test waits on a flood forever); never reads.
void Flood(int fd, const Bytes& pattern, std::chrono::milliseconds limit = 10s) {
    // Builds a block of at least 64 KiB from whole copies of pattern. Sends do not block, so a
    // full socket (EAGAIN) just waits for the next POLLOUT, while a hang-up, an error or any other
    // send failure ends the flood.
    Bytes block;
    while (block.size() < 64 * 1024) block.insert(block.end(), pattern.begin(), pattern.end());
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd waiting{fd, POLLOUT, 0};
        if (::poll(&waiting, 1, 100) < 0) return;
        if ((waiting.revents & (POLLERR | POLLHUP)) != 0) return;
        if ((waiting.revents & POLLOUT) != 0 &&
            ::send(fd, block.data(), block.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno != EAGAIN)
            return;
    }
}

// The resident size of this process, from /proc.
std::size_t ResidentBytes() {
    // The second field of statm is the resident page count, scaled here by the page size; 0 when
    // the file cannot be read or parsed.
    std::FILE* file = std::fopen("/proc/self/statm", "r");
    if (file == nullptr) return 0;
    unsigned long size = 0, resident = 0;
    const int read = std::fscanf(file, "%lu %lu", &size, &resident);
    std::fclose(file);
    return read == 2 ? resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) : 0;
}

// Data as a Telnet server sends it: 0xFF doubled.
Bytes Escaped(const Bytes& data) {
    Bytes out;
    for (const std::uint8_t byte : data) {
        out.push_back(byte);
        if (byte == IAC) out.push_back(IAC);
    }
    return out;
}

Bytes Answer(const Bytes& command, const Bytes& value) {
    // An RFC 2217 server answers a command with its code plus 100, e.g. the rate command 1 comes
    // back as 101, followed by the value the server settled on.
    Bytes out{IAC, SB, 44, static_cast<std::uint8_t>(command[0] + 100)};
    out.insert(out.end(), value.begin(), value.end());
    out.insert(out.end(), {IAC, SE});
    return out;
}

// Serves the negotiation as a well-behaved server, except that answer may change
// what it says for a command (given the command, it returns the value to answer).
void ServeNegotiation(int fd, ClientStream& client, const std::function<Bytes(const Bytes&)>& answer,
                      bool trickle = false) {
    // Asks the client to do COM-port control (DO 44), and offers and asks for binary transmission
    // both ways (WILL 0, DO 0).
    SendAll(fd, {IAC, DO, 44, IAC, WILL, 0, IAC, DO, 0});
    std::size_t answered = 0;
    client.ReadFrom(fd, 5s, [&] {
        // Answers every command parsed since the last call. answered carries across calls, so each
        // command is answered once even as more arrive.
        for (; answered < client.commands.size(); ++answered) {
            const Bytes& c = client.commands[answered];
            const Bytes reply = Answer(c, answer(c));
            trickle ? SendTrickle(fd, reply) : SendAll(fd, reply);
        }
        return answered >= 7;  // rate, data size, parity, stop size, three controls
    });
}

// Sends the value part back unchanged, which agrees to every setting.
Bytes Echo(const Bytes& command) { return Bytes(command.begin() + 1, command.end()); }

TEST(NetworkPort, OpenFailuresAreClearAndComeWithinTheTimeLimit) {
    struct Case {
        const char* name;
        std::function<void(int)> serve;  // empty: nobody listens
        std::string expected;            // after "127.0.0.1:N: " unless it starts with "cannot"
    };
    // Negotiates with the given answers and then keeps reading for 2 s, so the connection stays
    // open while the client decides the open has failed.
    const auto answering = [](std::function<Bytes(const Bytes&)> answer) {
        return [answer](int fd) {
            ClientStream client;
            ServeNegotiation(fd, client, answer);
            client.ReadFrom(fd, 2s, [] { return false; });
        };
    };
    const Case cases[] = {
        {"refuses the rate", answering([](const Bytes& c) {
             // {0, 1, 0xC2, 0} is 0x0001C200 = 115200 in network byte order, the rate named in the
             // expected text.
             return c[0] == 1 ? Bytes{0, 1, 0xC2, 0} : Echo(c);
         }),
         "the server refused the line rate 922000 (answered 115200)"},
        {"refuses the data size", answering([](const Bytes& c) { return c[0] == 2 ? Bytes{7} : Echo(c); }),
         "the server refused 8 data bits (answered 7)"},
        {"refuses the parity", answering([](const Bytes& c) { return c[0] == 3 ? Bytes{3} : Echo(c); }),
         "the server refused no parity (answered even parity)"},
        {"refuses the stop bits", answering([](const Bytes& c) { return c[0] == 4 ? Bytes{1} : Echo(c); }),
         "the server refused 2 stop bits (answered 1 stop bit)"},
        {"refuses COM-port control",
         [](int fd) {
             SendAll(fd, {IAC, DONT, 44});
             ClientStream client;
             client.ReadFrom(fd, 2s, [] { return false; });
         },
         "the server refused COM-port control (RFC 2217); is it a raw port (socket://)?"},
        {"never answers",
         [](int fd) {
             ClientStream client;
             client.ReadFrom(fd, 5s, [] { return false; });
         },
         "the server did not take COM-port control (RFC 2217) within 3000 ms"},
        {"takes control but never answers the settings",
         [](int fd) {
             SendAll(fd, {IAC, DO, 44});
             ClientStream client;
             client.ReadFrom(fd, 5s, [] { return false; });
         },
         "the server did not answer the line settings within 3000 ms"},
        {"closes the connection", [](int) {}, "the server closed the connection while the line was being set"},
        // Hostile servers: the limit holds and the fault is named.
        {"floods no-ops and never negotiates",
         [](int fd) {
             Flood(fd, {IAC, NOP});
         },
         "the server did not take COM-port control (RFC 2217) within 3000 ms"},
        {"takes control, then floods no-ops",
         [](int fd) {
             SendAll(fd, {IAC, DO, 44});
             Flood(fd, {IAC, NOP});
         },
         "the server did not answer the line settings within 3000 ms"},
        {"sends a subnegotiation that never ends",
         [](int fd) {
             SendAll(fd, {IAC, DO, 44, IAC, SB, 44});
             Flood(fd, {'x'});
         },
         "the server sent a Telnet subnegotiation longer than 4096 bytes"},
        {"toggles an option and never reads",
         [](int fd) {
             Flood(fd, {IAC, DO, 3, IAC, DONT, 3});
         },
         "the server sends Telnet commands but does not read the answers (more than 4096 bytes of them waiting)"},
        {"answers a rate above the largest int", answering([](const Bytes& c) {
             // 0x80000000 = 2147483648, one past the largest 32-bit int; the expected text shows
             // the full value, not a negative number.
             return c[0] == 1 ? Bytes{0x80, 0, 0, 0} : Echo(c);
         }),
         "the server refused the line rate 922000 (answered 2147483648)"},
        {"refuses binary transmission",
         [](int fd) {
             SendAll(fd, {IAC, DO, 44, IAC, WONT, 0});
             ClientStream client;
             client.ReadFrom(fd, 2s, [] { return false; });
         },
         "the server refused binary transmission (RFC 856)"},
        {"nobody listens", {}, "cannot connect to 127.0.0.1:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<FakeServer> server;
        std::string url;
        if (c.serve) {
            server = std::make_unique<FakeServer>(c.serve);
            ASSERT_GT(server->Port(), 0);
            url = server->Url();
        } else {
            // With no server, the test expects a loopback port from FreeLoopbackPort to refuse the
            // connection.
            url = "rfc2217://127.0.0.1:" + std::to_string(test::FreeLoopbackPort());
        }
        const std::string where = url.substr(std::string("rfc2217://").size());
        SerialPort port(url, 922000);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_FALSE(port.Open());
        const auto took = std::chrono::steady_clock::now() - started;
        // Every failure, timed-out ones included, must come before the connect limit plus a third
        // of the negotiation limit.
        EXPECT_LT(took, kNetworkConnectLimit + kNetworkNegotiationLimit / 3)
            << "the failure must come within the limit";
        EXPECT_FALSE(port.IsOpen());
        if (c.serve) {
            EXPECT_EQ(port.LastError(), where + ": " + c.expected);
        } else {
            EXPECT_EQ(port.LastError(), "cannot connect to " + where + " (" + SystemErrorText(ECONNREFUSED) + ")");
        }
    }
}

TEST(NetworkPort, MalformedUrlsFailOpenWithTheParsersTextAndDoNotExist) {
    // Empty address, no port, a port above 65535, and no host: ParsePortUrl rejects each and fills
    // expected with its text, which Open must report unchanged.
    for (const std::string name : {"rfc2217://", "socket://host", "rfc2217://host:99999", "socket://:4000"}) {
        SCOPED_TRACE(name);
        std::string expected;
        ASSERT_FALSE(ParsePortUrl(name, expected).has_value());
        SerialPort port(name, 922000);
        EXPECT_FALSE(port.Open());
        EXPECT_EQ(port.LastError(), expected);
        EXPECT_FALSE(PortExists(name));
    }
    // Well-formed network URLs are expected to count as existing, whatever is at the address.
    EXPECT_TRUE(PortExists("rfc2217://127.0.0.1:1"));
    EXPECT_TRUE(PortExists("socket://boardhost:4000"));
}

TEST(NetworkPort, TelnetCommandsSplitAcrossReadsNeverReachTheDataAndIacTravelsDoubled) {
    ClientStream client;
    const Bytes data{'a', IAC, 'b', IAC, IAC, 'c', 0, IAC};
    std::atomic<bool> replied{false};
    FakeServer server([&](int fd) {
        ServeNegotiation(fd, client, Echo, true);
        // Data with commands inside it, each byte its own segment: a modem state notice,
        // a late option request, a no-op, and escaped 0xFF bytes.
        Bytes stream{'x', IAC,  IAC, IAC, SB,  44,  107, 0x30, IAC, SE,  'y',
                     IAC, WILL, 1,   IAC, 241, IAC, DO,  24,   'z', IAC, IAC};
        // Decoded, the stream is x, 0xFF, y, z, 0xFF: the modem-state notice, the WILL 1 and DO 24
        // requests and the no-op (241) are removed, and each IAC IAC becomes one 0xFF.
        SendTrickle(fd, stream);
        // The client's data and its answers to the late requests: DONT 1 and WONT 24.
        const std::size_t before = client.raw.size();
        // Waits until the client's bytes after the negotiation show both refusals and the end of
        // its escaped data, 0 IAC IAC.
        client.ReadFrom(fd, 5s, [&] {
            const Bytes tail(client.raw.begin() + static_cast<std::ptrdiff_t>(before), client.raw.end());
            auto has = [&](const Bytes& part) {
                return std::search(tail.begin(), tail.end(), part.begin(), part.end()) != tail.end();
            };
            return has({IAC, DONT, 1}) && has({IAC, WONT, 24}) && has({0, IAC, IAC});
        });
        replied = true;
        client.ReadFrom(fd, 2s, [] { return false; });
    });
    SerialPort port(server.Url(), 922000);
    ASSERT_TRUE(port.Open()) << port.LastError();

    Bytes got;
    // Reads until five data bytes have come; each read must be Done or WouldBlock, never a failure
    // caused by the commands.
    ASSERT_TRUE(Eventually([&] {
        std::uint8_t buffer[64];
        std::size_t n = 0;
        const IoResult result = port.Read(buffer, sizeof buffer, n);
        EXPECT_TRUE(result == IoResult::Done || result == IoResult::WouldBlock) << port.LastError();
        got.insert(got.end(), buffer, buffer + n);
        return got.size() >= 5;
    }));
    EXPECT_EQ(got, (Bytes{'x', IAC, 'y', 'z', IAC}));

    std::size_t written = 0;
    ASSERT_EQ(port.Write(data.data(), data.size(), written), IoResult::Done);
    EXPECT_EQ(written, data.size());
    ASSERT_TRUE(Eventually([&] { return replied.load(); }));
    // Each 0xFF of the data is doubled, so the 8 data bytes become 12 on the wire.
    const Bytes escaped{'a', IAC, IAC, 'b', IAC, IAC, IAC, IAC, 'c', 0, IAC, IAC};
    EXPECT_NE(std::search(client.raw.begin(), client.raw.end(), escaped.begin(), escaped.end()), client.raw.end());
    // The line as the client asked for it: 922000, 8, none, 2, no flow control, DTR and RTS off.
    const std::vector<Bytes> settings{{1, 0, 0x0E, 0x11, 0x90}, {2, 8}, {3, 1}, {4, 2}, {5, 1}, {5, 9}, {5, 12}};
    // {1, 0, 0x0E, 0x11, 0x90} is the rate 0x000E1190 = 922000; {2, 8}, {3, 1} and {4, 2} are data
    // size, parity and stop size; the three {5, ...} commands are the controls.
    EXPECT_EQ(std::vector<Bytes>(client.commands.begin(), client.commands.begin() + 7), settings);
}

// The data a Telnet stream carries: commands dropped, IAC IAC as one 0xFF.
Bytes TelnetData(const Bytes& raw) {
    // IAC IAC gives one 0xFF; IAC SB skips through the closing SE; any other IAC skips three bytes
    // as IAC verb option.
    Bytes data;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != IAC) {
            data.push_back(raw[i]);
        } else if (i + 1 < raw.size() && raw[i + 1] == IAC) {
            data.push_back(IAC);
            ++i;
        } else if (i + 1 < raw.size() && raw[i + 1] == SB) {
            while (i + 1 < raw.size() && !(raw[i] == IAC && raw[i + 1] == SE)) ++i;
            ++i;
        } else {
            i += 2;  // an option: IAC verb option
        }
    }
    return data;
}

// After a good open: what the server sends, and what the client makes of it (the data
// it passes up, or the one error that ends the connection).
TEST(NetworkPort, HostileServersAfterTheOpenCostTheConnectionOrNothing) {
    const Bytes reply = Message(12, ISC_VERSION_RESP);
    const Bytes firstData{4, 0, 1, 0};
    struct Case {
        const char* name;
        Bytes sent;         // after the negotiation, then reply
        bool flood;         // sent over and over instead, never reading
        std::string error;  // empty: reply arrives intact and alone
        Bytes answer;       // what the client must answer, when anything
    };
    // A subnegotiation cut short by a new command or option must not cost the connection, and data
    // after it still counts. A refused option must be answered with DONT. The remaining cases must
    // end the connection with the named error.
    const Case cases[] = {
        {"a subnegotiation cut by another",
         {IAC, SB, 44, 107, 0x30, IAC, SB, 0x0A, 0x00, 0x06, 0x00, 0x01, 0x02, 0x03, 0x04, IAC, SE},
         false,
         "",
         {}},
        {"a subnegotiation cut by an option", {IAC, SB, 44, 107, 0x30, IAC, WILL, 0x0A}, false, "", {IAC, DONT, 0x0A}},
        {"a subnegotiation that never ends",
         {'x'},
         true,
         "the server sent a Telnet subnegotiation longer than 4096 bytes",
         {}},
        {"an option toggled, answers never read",
         {IAC, DO, 3, IAC, DONT, 3},
         true,
         "the server sends Telnet commands but does not read the answers (more than 4096 bytes of them waiting)",
         {}},
        {"binary transmission turned off",
         {IAC, WONT, 0},
         false,
         "the server refused binary transmission (RFC 856)",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::promise<Bytes> answeredByClient;
        auto answered = answeredByClient.get_future();
        FakeServer server([&](int fd) {
            ClientStream client;
            ServeNegotiation(fd, client, Echo);
            // The client's first data says its open is over: what comes now is no
            // longer the negotiation's to drop.
            const std::size_t opened = client.raw.size();
            client.ReadFrom(fd, 5s, [&] { return client.raw.size() >= opened + firstData.size(); });
            const std::size_t before = client.raw.size();
            if (c.flood) {
                // In the never-ending case an IAC SB 44 opens the subnegotiation first, and the
                // flood of x keeps it open past 4096 bytes.
                if (c.sent[0] == 'x') SendAll(fd, {IAC, SB, 44});
                Flood(fd, c.sent);
                answeredByClient.set_value({});
                return;
            }
            SendAll(fd, c.sent);
            SendAll(fd, Escaped(reply));
            // With no answer expected it waits 300 ms for stray bytes; answered must equal
            // c.answer exactly, so any extra byte fails.
            client.ReadFrom(fd, c.answer.empty() ? 300ms : 5s,
                            [&] { return client.raw.size() >= before + c.answer.size(); });
            answeredByClient.set_value(
                Bytes(client.raw.begin() + static_cast<std::ptrdiff_t>(before), client.raw.end()));
            client.ReadFrom(fd, 5s, [] { return false; });
        });
        SerialPort port(server.Url(), 922000);
        ASSERT_TRUE(port.Open()) << port.LastError();
        std::size_t written = 0;
        ASSERT_EQ(port.Write(firstData.data(), firstData.size(), written), IoResult::Done);
        ASSERT_EQ(written, firstData.size());
        // Resident size before the flood; the client must stay under 64 MiB above it while the
        // server sends.
        const std::size_t residentBefore = ResidentBytes();
        Bytes got;
        IoResult last = IoResult::WouldBlock;
        // Read as the serial thread reads, 64 KiB at a time: a flood fills the socket
        // buffers in good time.
        Bytes buffer(kNetworkReceiveChunk);
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        // Reads until an error or hang-up ends the connection or the whole reply has come; poll
        // waits up to 100 ms for data, and the 10-second deadline fails a case in which neither
        // comes.
        while (last != IoResult::Failed && last != IoResult::HungUp && got.size() < reply.size()) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "neither the reply nor an error came";
            pollfd waiting{port.Handle(), POLLIN, 0};
            ::poll(&waiting, 1, 100);
            std::size_t n = 0;
            last = port.Read(buffer.data(), buffer.size(), n);
            got.insert(got.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
        }
        if (c.error.empty()) {
            EXPECT_EQ(got, reply) << port.LastError();
            ASSERT_EQ(answered.wait_for(10s), std::future_status::ready);
            EXPECT_EQ(answered.get(), c.answer);
        } else {
            EXPECT_EQ(last, IoResult::Failed);
            EXPECT_EQ(port.LastError(), "127.0.0.1:" + std::to_string(server.Port()) + ": " + c.error);
            // The test expects no data before the error: in the flood cases the reply is never
            // sent, and in the binary case the error comes first.
            EXPECT_TRUE(got.empty());
            // The socket buffers and the bounded queue, not a pile of answers.
            EXPECT_LT(ResidentBytes(), residentBefore + (64u << 20));
            port.Close();
        }
    }
}

// A server that floods Telnet no-ops while it reads: messages still go out, and a Stop
// (closing a dialog, a new port, a rate change) ends the serial thread at once.
TEST(NetworkPort, AFloodOfCommandsHoldsNeitherMessagesNorStop) {
    const Bytes message = Message(40, 7);
    std::atomic<bool> done{false};
    std::atomic<std::size_t> flooded{0};
    std::promise<Bytes> receivedByServer;
    auto received = receivedByServer.get_future();
    FakeServer server([&](int fd) {
        ClientStream client;
        ServeNegotiation(fd, client, Echo);
        const std::size_t before = client.raw.size();
        // A 64 KiB block of IAC NOP pairs, sent without blocking while the same loop also reads
        // what the client sends.
        Bytes block;
        while (block.size() < 64 * 1024) block.insert(block.end(), {IAC, NOP});
        bool handed = false;
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!done && std::chrono::steady_clock::now() < deadline) {
            pollfd waiting{fd, POLLIN | POLLOUT, 0};
            if (::poll(&waiting, 1, 100) < 0) break;
            if (waiting.revents & POLLOUT) {
                const ssize_t n = ::send(fd, block.data(), block.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n < 0 && errno != EAGAIN) break;
                if (n > 0) flooded += static_cast<std::size_t>(n);
            }
            if (waiting.revents & POLLIN) {
                std::uint8_t buffer[4096];
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
                if (n == 0) break;
                if (n > 0) client.raw.insert(client.raw.end(), buffer, buffer + n);
            }
            // The message counts as received once the client's bytes after the negotiation decode,
            // commands dropped, to exactly that message.
            if (!handed && TelnetData(Bytes(client.raw.begin() + static_cast<std::ptrdiff_t>(before),
                                            client.raw.end())) == message) {
                handed = true;
                receivedByServer.set_value(message);
            }
        }
        if (!handed) receivedByServer.set_value({});
    });
    RecordingNotifier notifier;
    SerialLink link(nullptr, server.Url(), 922000, notifier);
    // More than 8 MiB of no-ops must have gone out before the message is sent, so the message
    // crosses a flooded connection.
    ASSERT_TRUE(Eventually([&] { return flooded.load() > (8u << 20); }, 10s)) << "the flood never got going";
    ASSERT_TRUE(link.Send(message.data(), message.size()));
    ASSERT_EQ(received.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(received.get(), message);
    const auto started = std::chrono::steady_clock::now();
    link.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s) << "Stop waited on the flood";
    // done stops the server's loop only after Stop has returned, so Stop had to end the serial
    // thread while the flood was still going.
    done = true;
    EXPECT_TRUE(notifier.Texts().empty());

    // During the open a Stop waits for the open, whose limits hold under the flood.
    FakeServer flooding([](int fd) { Flood(fd, {IAC, NOP}); });
    RecordingNotifier openNotifier;
    SerialLink opening(nullptr, flooding.Url(), 922000, openNotifier);
    const auto openStarted = std::chrono::steady_clock::now();
    opening.Stop();
    // Stop waits for the open, which must fail within the connect and negotiation limits plus 2 s;
    // the failure is still reported as the timed-out COM-port control.
    EXPECT_LT(std::chrono::steady_clock::now() - openStarted, kNetworkConnectLimit + kNetworkNegotiationLimit + 2s);
    const std::string where = flooding.Url().substr(std::string("rfc2217://").size());
    const std::vector<std::string> texts = openNotifier.Texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(),
                        where + ": the server did not take COM-port control (RFC 2217) within 3000 ms"),
              texts.end());
}

TEST(NetworkPort, AFullSocketNeverSplitsAnEscapedByteAcrossWrites) {
    ClientStream client;
    std::atomic<bool> read{false};
    // Held in an optional so that reset can join the server thread at a chosen point.
    std::optional<FakeServer> server;
    server.emplace([&](int fd) {
        ServeNegotiation(fd, client, Echo);
        Eventually([&] { return read.load(); }, 10s);
        client.ReadFrom(fd, 20s, [] { return false; });  // to the end of the stream
    });
    SerialPort port(server->Url(), 922000);
    ASSERT_TRUE(port.Open()) << port.LastError();
    // Mostly 0xFF: the socket fills up at every possible cut.
    Bytes data(8 << 20);
    // Six of every seven bytes are 0xFF and the seventh is i >> 3, so nearly every cut point lands
    // inside an escape pair. 8 MiB is far more than the socket buffers hold while the server does
    // not read.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = i % 7 == 0 ? static_cast<std::uint8_t>(i >> 3) : IAC;
    std::size_t offset = 0;
    int blocked = 0;
    while (offset < data.size()) {
        std::size_t written = 0;
        const IoResult result = port.Write(data.data() + offset, data.size() - offset, written);
        ASSERT_TRUE(result == IoResult::Done || result == IoResult::WouldBlock) << port.LastError();
        // A WouldBlock write may still have taken part of the data; written says how many data
        // bytes, not escaped bytes, so offset stays in step with data.
        offset += written;
        if (result == IoResult::WouldBlock) {
            // The first WouldBlock lets the server start reading, and poll waits until the socket
            // takes more.
            ++blocked;
            read = true;
            pollfd waiting{port.Handle(), POLLOUT, 0};
            ASSERT_EQ(::poll(&waiting, 1, 10000), 1);
        }
    }
    port.Close();
    ASSERT_GT(blocked, 0) << "the socket never filled up";
    read = true;
    // Resetting joins the server thread, which reads until the close ends the stream, so
    // client.raw is complete before the comparison.
    server.reset();  // the server reads to the end of the stream and is done
    // A 0xFF split from its partner would decode here as a command and drop or change bytes, so
    // equality shows every pair stayed whole.
    EXPECT_TRUE(TelnetData(client.raw) == data);
}

TEST(NetworkPort, ARawPortCarriesBytesAsTheyAreAndADroppedConnectionIsAHangUp) {
    // Handed over by the server's thread: the connection's close does not order it for the test.
    std::promise<Bytes> receivedByServer;
    auto received = receivedByServer.get_future();
    // On a raw port 0xFF bytes go unescaped both ways, so the 4 bytes sent arrive as 4.
    const Bytes data{IAC, IAC, 1, IAC};
    // The server sends data, reads back what the client wrote, and returns, which closes the
    // connection.
    FakeServer server([&](int fd) {
        SendAll(fd, data);
        ClientStream client;
        client.ReadFrom(fd, 5s, [&] { return client.raw.size() >= data.size(); });
        receivedByServer.set_value(client.raw);
    });
    SerialPort port(server.Url("socket"), 922000);
    ASSERT_TRUE(port.Open()) << port.LastError();
    std::size_t written = 0;
    ASSERT_EQ(port.Write(data.data(), data.size(), written), IoResult::Done);
    Bytes got;
    IoResult last = IoResult::WouldBlock;
    // Reads until a hang-up or failure. All the data sent before the close must arrive, and the
    // end must be reported as HungUp, not Failed.
    ASSERT_TRUE(Eventually([&] {
        std::uint8_t buffer[64];
        std::size_t n = 0;
        last = port.Read(buffer, sizeof buffer, n);
        got.insert(got.end(), buffer, buffer + n);
        return last == IoResult::HungUp || last == IoResult::Failed;
    }));
    EXPECT_EQ(last, IoResult::HungUp) << port.LastError();
    EXPECT_EQ(got, data);
    ASSERT_EQ(received.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(received.get(), data);
    // Writing on the dropped connection is a hang-up too, not a SIGPIPE.
    IoResult write = IoResult::Done;
    // The first writes after the close can still succeed before the kernel learns the peer is
    // gone, so writing repeats until the result is neither Done nor WouldBlock.
    ASSERT_TRUE(Eventually([&] {
        write = port.Write(data.data(), data.size(), written);
        return write != IoResult::Done && write != IoResult::WouldBlock;
    }));
    EXPECT_EQ(write, IoResult::HungUp) << port.LastError();
}

}  // namespace
}  // namespace hostdeck
