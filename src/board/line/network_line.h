// The board's end of the line as a TCP port instead of a pseudo-terminal: one
// client at a time, speaking RFC 2217 (Telnet with COM-port control: the client
// sets the rate) or, with raw set, a plain byte stream.
//
// A second connection while a client is served is closed at once (with a line on
// stderr); when the client goes, the next one is accepted, as a board whose cable
// is plugged back in.
//
// Thread safety: a NetworkLine is used by the board thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "board/line/telnet_server.h"

namespace hostdeck::board {

struct NetworkLineOptions {
    std::string bind_address = "127.0.0.1";  // a numeric IPv4 or IPv6 address, or a name
    unsigned port = 0;                       // 0: a free port the system picks
    bool raw = false;                        // a plain byte stream instead of RFC 2217
    unsigned unset_baud = 115200;            // the rate an RFC 2217 client is told before it sets one
};

class NetworkLine {
public:
    NetworkLine() = default;
    ~NetworkLine();
    NetworkLine(const NetworkLine&) = delete;
    NetworkLine& operator=(const NetworkLine&) = delete;

    // Starts listening; false with a message in error.
    bool Listen(const NetworkLineOptions& options, std::string& error);
    // Readable when a connection waits, the client sent something or (while
    // WantsWrite) the client can take more: one descriptor for the board to poll.
    int PollFd() const { return epoll_fd_; }
    // What the host opens: rfc2217://ADDRESS:PORT or socket://ADDRESS:PORT.
    std::string Url() const;

    // Takes a waiting connection (refusing any beyond the one served) and reads what
    // the client sent: data for the board is appended to data, a run per line rate.
    void Read(std::vector<TelnetDataRun>& data);
    // Queues data for the client (dropped while there is none).
    void Send(const std::uint8_t* bytes, std::size_t count);
    // Writes what is queued as far as the socket takes it.
    void Flush();
    bool WantsWrite() const { return !wire_out_.empty(); }
    bool HasClient() const { return client_fd_ >= 0; }
    // The rate the client set over RFC 2217; 0 for a raw client or before it sets one.
    unsigned LineRate() const;

    void Close();

private:
    void Accept();
    void DropClient(const char* why);
    void WatchWritable(bool on);

    NetworkLineOptions options_;
    int listen_fd_ = -1;
    int epoll_fd_ = -1;
    int client_fd_ = -1;
    std::string host_;  // the bound address as written in a URL
    unsigned port_ = 0;
    std::string client_name_;
    std::unique_ptr<TelnetServer> telnet_;  // one per client
    std::vector<std::uint8_t> wire_out_;    // bytes for the client as they go on the wire
    bool watching_writable_ = false;
};

}  // namespace hostdeck::board
