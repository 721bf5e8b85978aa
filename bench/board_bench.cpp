// Round trips through the virtual board against a bare pty echo peer measured in
// the same run: what the board costs on top of the pseudo-terminal itself.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "board/virtual_board.h"
#include "protocol/isc_message.h"
#include "protocol/message_ids.h"

namespace {

using Clock = std::chrono::steady_clock;
using hostdeck::board::VirtualBoard;

// Opens a pty end without making it the controlling terminal and puts it in raw mode, so every
// byte passes through unchanged; -1 comes back only when the open fails.
int OpenRaw(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0) return -1;
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(fd, TCSANOW, &t);
    return fd;
}

// Loops because write may take only part of the buffer; a zero or negative return gives false, so
// a partial send counts as failure.
bool WriteAll(int fd, const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w <= 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// Each piece waits up to 5000 ms for data; a timeout, poll error, end of file or read error gives
// false, so a silent peer ends the round trip within five seconds.
bool ReadAll(int fd, std::uint8_t* p, std::size_t n) {
    while (n > 0) {
        pollfd pfd{fd, POLLIN, 0};
        if (::poll(&pfd, 1, 5000) <= 0) return false;
        const ssize_t r = ::read(fd, p, n);
        if (r <= 0) return false;
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

// Sends request after request, reading each whole response; seconds per round trip.
double RoundTrips(int fd, const std::vector<std::uint8_t>& request, int count) {
    std::vector<std::uint8_t> reply(hostdeck::MaxMessageBytes);
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        if (!WriteAll(fd, request.data(), request.size())) return -1;
        if (!ReadAll(fd, reply.data(), 4)) return -1;
        // The first two header bytes give the whole message length, header included; a length
        // below 4 or beyond the buffer ends the run with -1. A 20-byte reply needs 16 more bytes
        // after the header.
        const std::size_t length = hostdeck::ReadU16(reply.data());
        if (length < 4 || length > reply.size() || !ReadAll(fd, reply.data() + 4, length - 4)) return -1;
    }
    // Average wall time per round trip: 3000 trips in 0.45 s give 150 microseconds.
    return std::chrono::duration<double>(Clock::now() - start).count() / count;
}

// The peer: a pty master that answers every request with a 20-byte message.
struct EchoPeer {
    int master = -1;
    std::string slave;
    std::atomic<bool> stop{false};
    std::thread thread;
    EchoPeer() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        ::grantpt(master);
        ::unlockpt(master);
        slave = ::ptsname(master);
        thread = std::thread([this] {
            std::vector<std::uint8_t> in(hostdeck::MaxMessageBytes);
            // The fixed reply is a header with bytes 20, 0 for the length and ISC_VERSION_RESP in
            // the id, then 16 zero bytes; it is sent whatever the request id was.
            std::uint8_t reply[20] = {20, 0, hostdeck::ISC_VERSION_RESP, 0};
            while (!stop) {
                pollfd pfd{master, POLLIN, 0};
                // The 50 ms poll lets the loop see stop soon after the destructor sets it, though
                // a request being read can hold it up to 5 s inside ReadAll.
                if (::poll(&pfd, 1, 50) <= 0) continue;
                if ((pfd.revents & POLLHUP) && !(pfd.revents & POLLIN)) break;  // the client has gone
                if (!ReadAll(master, in.data(), 4)) continue;
                const std::size_t length = hostdeck::ReadU16(in.data());
                if (length > 4 && !ReadAll(master, in.data() + 4, length - 4)) continue;
                WriteAll(master, reply, sizeof reply);
            }
        });
    }
    // Stop is set and the thread joined before the master is closed, so the thread never polls or
    // reads a closed descriptor.
    ~EchoPeer() {
        stop = true;
        thread.join();
        ::close(master);
    }
};

// Four header bytes plus payload zero bytes, with the total size in the first two and the id in
// the next two; a payload of 2 gives a 6-byte message.
std::vector<std::uint8_t> Message(std::uint16_t id, std::size_t payload) {
    std::vector<std::uint8_t> m(4 + payload, 0);
    hostdeck::WriteU16(m.data(), static_cast<std::uint16_t>(m.size()));
    hostdeck::WriteU16(m.data() + 2, id);
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    // Small round trips per measurement: 3000 unless the first argument says otherwise; the chunk
    // runs use a third, 1000 by default.
    const int count = argc > 1 ? std::atoi(argv[1]) : 3000;
    auto version = Message(hostdeck::ISC_VERSION_REQ, 0);
    auto volume = Message(hostdeck::ISC_AUDIO_MUTE_REQ, 2);

    EchoPeer peer;
    const int peer_fd = OpenRaw(peer.slave);
    VirtualBoard board;
    if (peer_fd < 0 || !board.Start()) {
        std::fprintf(stderr, "board_bench: can't open the pseudo-terminals\n");
        return 1;
    }
    const int board_fd = OpenRaw(board.PortPath());
    RoundTrips(peer_fd, version, 200);  // warm-up
    RoundTrips(board_fd, version, 200);

    const double peer_small = RoundTrips(peer_fd, version, count);
    const double board_small = RoundTrips(board_fd, version, count);
    const double board_mute = RoundTrips(board_fd, volume, count);
    // A 2048-byte chunk as the host streams them (the decoder is not configured:
    // the board answers with its refusal, which costs it the same reading).
    auto chunk = Message(hostdeck::ISC_AUDIODEC_DECODE_REQ, 4 + 2048);
    // The first four payload bytes hold 2048, and 2048 zero bytes follow, so the request is 2056
    // bytes in all.
    hostdeck::WriteU32(chunk.data() + 4, 2048);
    const double peer_chunk = RoundTrips(peer_fd, chunk, count / 3);
    const double board_chunk = RoundTrips(board_fd, chunk, count / 3);

    std::printf("round trips: %d small, %d with 2052-byte requests\n", count, count / 3);
    std::printf("pty echo peer, version request:   %8.1f us\n", peer_small * 1e6);
    std::printf("virtual board, version request:   %8.1f us  (ratio %.2f)\n", board_small * 1e6,
                board_small / peer_small);
    std::printf("virtual board, mute request:      %8.1f us  (ratio %.2f)\n", board_mute * 1e6,
                board_mute / peer_small);
    std::printf("pty echo peer, 2 KiB chunk:       %8.1f us\n", peer_chunk * 1e6);
    std::printf("virtual board, 2 KiB chunk:       %8.1f us  (ratio %.2f)\n", board_chunk * 1e6,
                board_chunk / peer_chunk);
    ::close(board_fd);
    ::close(peer_fd);
    board.Stop();
    return 0;
}
