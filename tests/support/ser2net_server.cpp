#include "support/ser2net_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace hostdeck::test {

namespace {

constexpr const char* kSer2net = "/usr/sbin/ser2net";
constexpr std::chrono::seconds kListenLimit{10};
constexpr std::chrono::seconds kStopLimit{5};

// Whether a socket listens on 127.0.0.1:port, read from the kernel's table rather
// than by connecting (a connection would open the device behind it).
bool ListeningOnLoopback(int port) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the header
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (local == wanted && state == "0A") return true;  // 0A: LISTEN
    }
    return false;
}

}  // namespace

bool Ser2netInstalled() { return ::access(kSer2net, X_OK) == 0; }

int FreeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = -1;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

Ser2netServer::Ser2netServer() = default;

Ser2netServer::~Ser2netServer() { Stop(); }

int Ser2netServer::Add(const std::string& devicePath, Ser2netProtocol protocol, int rate) {
    connections_.push_back({devicePath, protocol, rate, FreeLoopbackPort()});
    return static_cast<int>(connections_.size()) - 1;
}

std::string Ser2netServer::Url(int index) const {
    const Connection& c = connections_.at(index);
    return std::string(c.protocol == Ser2netProtocol::Rfc2217 ? "rfc2217" : "socket") +
           "://127.0.0.1:" + std::to_string(c.port);
}

std::string Ser2netServer::Configuration() const {
    std::string yaml;
    for (std::size_t i = 0; i < connections_.size(); ++i) {
        const Connection& c = connections_[i];
        // nodelay: the board's answers are a few bytes each, and a host that waits for
        // one before it sends more would otherwise wait for the delayed ACK as well.
        const std::string accepter =
            c.protocol == Ser2netProtocol::Rfc2217 ? "telnet(rfc2217),tcp(nodelay)" : "tcp(nodelay)";
        yaml += "connection: &port" + std::to_string(i) + "\n";
        yaml += "  accepter: " + accepter + ",127.0.0.1," + std::to_string(c.port) + "\n";
        // local: no modem-line control (a pty has none); 8 data bits, no parity, 2 stop bits.
        yaml += "  connector: serialdev," + c.device + "," + std::to_string(c.rate) + "n82,local\n";
        // A client that comes back after a dropped connection is let in at once.
        // chardelay off: an answer goes on as soon as it is read, not after a pause
        // for more characters (a millisecond and more per answer otherwise).
        yaml += "  options:\n    kickolduser: true\n    chardelay: false\n";
    }
    return yaml;
}

bool Ser2netServer::Start(std::string* error) {
    auto fail = [&](const std::string& text) {
        if (error) *error = text;
        Stop();
        return false;
    };
    if (!Ser2netInstalled()) return fail(kSer2netMissing);
    if (!dir_.Valid()) return fail("no scratch folder for the ser2net configuration");
    for (const Connection& c : connections_)
        if (c.port <= 0) return fail("no free loopback port for ser2net");
    dir_.Write("ser2net.yaml", Configuration());
    command_ = std::make_unique<BackgroundCommand>();
    // -n -d: foreground, messages to stderr; -u: no UUCP lock files; -P: a pid file of its own.
    const std::string line =
        std::string(kSer2net) + " -n -d -u -P '" + (dir_ / "ser2net.pid") + "' -c '" + ConfigPath() + "'";
    if (!command_->Start(line, dir_ / "ser2net.out", dir_ / "ser2net.err")) return fail("ser2net could not be started");
    const auto deadline = std::chrono::steady_clock::now() + kListenLimit;
    for (;;) {
        bool all = true;
        for (const Connection& c : connections_) all = all && ListeningOnLoopback(c.port);
        if (all) return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return fail("ser2net did not listen within " + std::to_string(kListenLimit.count()) +
                        " s: " + FileText(dir_ / "ser2net.err"));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void Ser2netServer::Stop() {
    if (!command_) return;
    command_->Interrupt(SIGTERM);
    (void)command_->Wait(kStopLimit);  // kills it when it does not end in time
    command_.reset();
}

}  // namespace hostdeck::test
