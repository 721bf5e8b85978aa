// The board's end of the line as a TCP port instead of a pseudo-terminal: one
// client at a time, speaking RFC 2217 (Telnet with COM-port control: the client
// sets the rate) or, with raw set, a plain byte stream.
//
// Who is served: a new connection while a client is served first looks at that
// client. One that has closed its end is let go (its close may not have been read
// yet when it reconnects at once); one that has sent nothing for the idle time-out
// gives the port up to the new connection; otherwise the new connection is closed
// at once. Either way one line on stderr says so. Keepalive probes find a client
// whose machine has vanished.
//
// What a client can make the board hold is bounded: its answers not yet sent
// (kMaxUnsentAnswers; the client's socket is not read while they are at the bound,
// so TCP pushes back on a client that sends and never reads, and a client that
// takes none of them for kUnreadAnswersLimit is dropped), and what is read per
// call (the caller's room, at most kReadPerPass bytes off the wire).
//
// Thread safety: a NetworkLine is used by the board thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "board/line/telnet_server.h"

namespace hostdeck::board {

// A new client takes the port from one that has sent nothing for this long.
inline constexpr unsigned kDefaultIdleTimeoutSeconds = 10;
// Answers for the client not yet taken by its socket.
inline constexpr std::size_t kMaxUnsentAnswers = std::size_t{256} << 10;
// A client whose answers stay at kMaxUnsentAnswers this long without taking any is dropped.
inline constexpr std::chrono::seconds kUnreadAnswersLimit{5};
// Bytes taken off the wire per Read, so that a flood leaves the board time for the rest.
inline constexpr std::size_t kReadPerPass = std::size_t{64} << 10;
// Keepalive on a served connection: first probe after this much quiet, then every
// interval, given up after the count (a vanished client is noticed within 25 s).
inline constexpr int kKeepAliveIdleSeconds = 10;
inline constexpr int kKeepAliveIntervalSeconds = 5;
inline constexpr int kKeepAliveProbes = 3;

struct NetworkLineOptions {
    std::string bind_address = "127.0.0.1";  // a numeric IPv4 or IPv6 address, or a name
    unsigned port = 0;                       // 0: a free port the system picks
    bool raw = false;                        // a plain byte stream instead of RFC 2217
    unsigned unset_baud = 115200;            // the rate an RFC 2217 client is told before it sets one
    // A new client takes the port from one silent this many seconds; 0: never.
    unsigned idle_timeout_s = kDefaultIdleTimeoutSeconds;
};

class NetworkLine {
public:
    using Clock = std::chrono::steady_clock;

    NetworkLine() = default;
    ~NetworkLine();
    NetworkLine(const NetworkLine&) = delete;
    NetworkLine& operator=(const NetworkLine&) = delete;

    // Starts listening; false with a message in error. A port reachable from other
    // machines is said once on stderr: the board has no access control.
    bool Listen(const NetworkLineOptions& options, std::string& error);
    // Readable when a connection waits, the client sent something (while Watch lets
    // it be read) or can take more (while WantsWrite), or its connection failed:
    // one descriptor for the board to poll.
    int PollFd() const { return epoll_fd_; }
    // What the host opens: rfc2217://ADDRESS:PORT or socket://ADDRESS:PORT.
    std::string Url() const;
    // True when the port is open to other machines than this one.
    bool ReachableFromOtherMachines() const { return !loopback_; }

    // Takes waiting connections and reads what the client sent: at most room bytes
    // of data, appended to data as a run per line rate. Nothing is read while the
    // client's answers are at their bound.
    void Read(std::vector<TelnetDataRun>& data, std::size_t room, Clock::time_point now);
    // Whether the client's input is wanted (the board has room): set before polling.
    void Watch(bool take_input);
    // Queues data for the client (dropped while there is none).
    void Send(const std::uint8_t* bytes, std::size_t count);
    // Writes what is queued as far as the socket takes it; drops a client that has
    // taken nothing for kUnreadAnswersLimit while its answers are at their bound.
    void Flush(Clock::time_point now);
    bool WantsWrite() const { return Unsent() > 0; }
    // Answers not yet taken by the client's socket.
    std::size_t Unsent() const { return wire_out_.size() - wire_sent_; }
    bool HasClient() const { return client_fd_ >= 0; }
    // Clients taken so far: changes when a new one is served.
    std::uint64_t ClientsServed() const { return clients_served_; }
    // When a client that reads none of its answers is next looked at; max when none.
    Clock::time_point NextDeadline() const;
    // The rate the client set over RFC 2217; 0 for a raw client or before it sets one.
    unsigned LineRate() const;

    void Close();

private:
    void Accept(Clock::time_point now);
    void ReadClient(std::vector<TelnetDataRun>& data, std::size_t room, Clock::time_point now);
    // The client has closed its end (what it sent before may be unread).
    bool ClientClosed() const;
    // When the client last sent something: now while its bytes wait unread.
    Clock::time_point LastHeard(Clock::time_point now) const;
    void Serve(int fd, const std::string& name, Clock::time_point now);
    // Closes the client's connection; with a reason, says so on stderr.
    void DropClient(const std::string& why);
    void SetEvents(std::uint32_t events);
    void UpdateEvents();

    NetworkLineOptions options_;
    int listen_fd_ = -1;
    int epoll_fd_ = -1;
    int client_fd_ = -1;
    std::string host_;  // the bound address as written in a URL
    unsigned port_ = 0;
    bool loopback_ = true;
    std::string client_name_;
    std::uint64_t clients_served_ = 0;
    Clock::time_point last_heard_{};
    std::unique_ptr<TelnetServer> telnet_;  // one per client
    std::vector<std::uint8_t> wire_out_;    // bytes for the client as they go on the wire
    std::size_t wire_sent_ = 0;             // of which the socket has taken these
    bool take_input_ = true;
    std::uint32_t events_ = 0;  // what the client's descriptor is watched for
    bool stalled_ = false;      // answers at their bound and none taken since stalled_since_
    Clock::time_point stalled_since_{};
};

}  // namespace hostdeck::board
