// Debian's ser2net serving devices (the virtual board's pty) on loopback for one
// test: a YAML configuration written into a scratch folder of its own, free
// loopback ports picked at Add, the server run in the foreground and stopped by
// Stop or the destructor. Stop and Start again serve the same ports, so a port URL
// stays valid across a restart. Every wait is bounded.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/background_command.h"
#include "support/scratch_dir.h"

namespace hostdeck::test {

enum class Ser2netProtocol {
    Rfc2217,  // Telnet with COM-port control: the client sets the line
    Raw,      // the bytes as they are; the line is set from the configuration
};

// Whether ser2net is installed (the tests fail with this text when it is not).
bool Ser2netInstalled();
inline constexpr const char* kSer2netMissing = "ser2net is not installed (scripts/install-deps.sh installs it)";

// A loopback TCP port nobody listens on now (bound, read and released).
int FreeLoopbackPort();

class Ser2netServer {
public:
    Ser2netServer();
    ~Ser2netServer();
    Ser2netServer(const Ser2netServer&) = delete;
    Ser2netServer& operator=(const Ser2netServer&) = delete;

    // Serves devicePath on a free loopback port; the device starts at rate, 8 data
    // bits, no parity, 2 stop bits (an RFC 2217 client sets its own). Returns the
    // connection's index. Before Start only.
    int Add(const std::string& devicePath, Ser2netProtocol protocol, int rate = 922000);
    // Writes the configuration, starts ser2net and waits until every port listens;
    // false with error (ser2net's own output included) otherwise.
    bool Start(std::string* error);
    // Stops ser2net (SIGTERM, then SIGKILL): its clients see the connection drop.
    void Stop();
    bool Running() const { return command_ != nullptr; }

    int Port(int index) const { return connections_.at(index).port; }
    // "rfc2217://127.0.0.1:N" or "socket://127.0.0.1:N".
    std::string Url(int index) const;
    std::string ConfigPath() const { return dir_ / "ser2net.yaml"; }

private:
    struct Connection {
        std::string device;
        Ser2netProtocol protocol;
        int rate;
        int port;
    };
    std::string Configuration() const;

    ScratchDir dir_{"ser2net"};
    std::vector<Connection> connections_;
    std::unique_ptr<BackgroundCommand> command_;
};

}  // namespace hostdeck::test
