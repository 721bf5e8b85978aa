/*
 * Talks to the board at the byte level: it opens a port in raw, non-blocking mode (or adopts an
 * open descriptor), writes framed ISC messages, and collects incoming bytes in buffer_. Fill is
 * the only way bytes enter buffer_, and Receive, ReceiveUntil, Request and ReadBytes all take from
 * its front, so mixed calls see the stream in order. Receive cuts messages out using the length in
 * each header. The free functions build fixed-layout request payloads.
 */
#include "board_client.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "protocol/isc_message.h"
#include "protocol/message_ids.h"

namespace hostdeck::test {

using Clock = std::chrono::steady_clock;

std::uint16_t RawMessage::U16(std::size_t at) const {
    // Bounds check first: with a 3-byte payload, U16(2) needs bytes 2 and 3, so it returns 0xFFFF.
    if (at + 2 > payload.size()) return 0xFFFF;
    return ReadU16(payload.data() + at);
}

std::uint32_t RawMessage::U32(std::size_t at) const {
    if (at + 4 > payload.size()) return 0xFFFFFFFF;
    return ReadU32(payload.data() + at);
}

RawBoardClient::RawBoardClient(const std::string& port) {
    // Non-blocking I/O, so every wait is a bounded poll; O_NOCTTY keeps the port from becoming
    // this process's controlling terminal.
    fd_ = ::open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) return;
    termios t{};
    // Raw mode turns off echo, line editing and byte translation so binary frames pass unchanged;
    // when tcgetattr fails the descriptor is used as it is.
    if (::tcgetattr(fd_, &t) == 0) {
        ::cfmakeraw(&t);
        ::tcsetattr(fd_, TCSANOW, &t);
    }
}

std::unique_ptr<RawBoardClient> RawBoardClient::Adopt(int fd) {
    // The default constructor is private, so make_unique cannot reach it and new is used here.
    std::unique_ptr<RawBoardClient> client(new RawBoardClient());
    client->fd_ = fd;
    return client;
}

RawBoardClient::~RawBoardClient() { Close(); }

void RawBoardClient::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool RawBoardClient::SendBytes(const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    // The whole write is bounded by 5 s; a partial write advances done and the loop sends the
    // rest.
    while (done < bytes.size() && Clock::now() < deadline) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p{fd_, POLLOUT, 0};
            ::poll(&p, 1, 50);
        } else {
            return false;
        }
    }
    return done == bytes.size();
}

bool RawBoardClient::Send(std::uint16_t id, const std::vector<std::uint8_t>& payload) {
    std::vector<std::uint8_t> message(IscHeaderBytes + payload.size());
    // A zero return from FrameMessage counts as a framing failure, and nothing is sent.
    if (FrameMessage(id, payload.data(), payload.size(), message.data()) == 0) return false;
    return SendBytes(message);
}

bool RawBoardClient::Fill(Clock::time_point deadline) {
    if (fd_ < 0) return false;
    const auto now = Clock::now();
    if (now >= deadline) return false;
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    pollfd p{fd_, POLLIN, 0};
    // The extra millisecond covers the truncation in duration_cast: 0.6 ms left becomes 0, then 1,
    // rather than a poll that returns at once.
    if (::poll(&p, 1, static_cast<int>(wait) + 1) <= 0) return false;
    std::uint8_t chunk[4096];
    const ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n <= 0) {
        // EAGAIN after a ready poll counts as a round with nothing read, so callers keep looping;
        // end of file or any other error returns false.
        if (n < 0 && errno == EAGAIN) return true;
        return false;
    }
    buffer_.insert(buffer_.end(), chunk, chunk + n);
    return true;
}

std::optional<RawMessage> RawBoardClient::Receive(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        if (buffer_.size() >= IscHeaderBytes) {
            // The header's first u16 is the whole frame length, header included, and the next u16
            // is the id. A length shorter than the header could never be consumed, so it is left
            // in buffer_ for ReadBytes.
            const std::uint16_t length = ReadU16(buffer_.data());
            if (length < IscHeaderBytes) return std::nullopt;  // malformed: tests read raw bytes instead
            // Frames that are still incomplete stay buffered; a frame of length 10 yields 10 -
            // IscHeaderBytes payload bytes.
            if (buffer_.size() >= length) {
                RawMessage m;
                m.id = ReadU16(buffer_.data() + 2);
                m.payload.assign(buffer_.begin() + IscHeaderBytes, buffer_.begin() + length);
                buffer_.erase(buffer_.begin(), buffer_.begin() + length);
                return m;
            }
        }
        // Only the deadline ends the wait; a failed Fill before then just starts another round.
        if (!Fill(deadline) && Clock::now() >= deadline) return std::nullopt;
    }
}

std::optional<std::vector<RawMessage>> RawBoardClient::ReceiveUntil(std::uint16_t id,
                                                                    std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    std::vector<RawMessage> out;
    for (;;) {
        // The time left is worked out again on each round, so all the messages together stay
        // within one timeout.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return std::nullopt;
        auto m = Receive(left);
        if (!m) return std::nullopt;
        out.push_back(*m);
        if (m->id == id) return out;
    }
}

std::vector<std::uint8_t> RawBoardClient::ReadBytes(std::size_t count, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (buffer_.size() < count && Clock::now() < deadline) Fill(deadline);
    const std::size_t n = std::min(count, buffer_.size());
    std::vector<std::uint8_t> out(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(n));
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(n));
    return out;
}

bool RawBoardClient::WaitForHangUp(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 20) > 0) {
            if (p.revents & (POLLHUP | POLLERR)) return true;
            std::uint8_t chunk[256];
            const ssize_t n = ::read(fd_, chunk, sizeof chunk);
            // Bytes read here are thrown away. EIO is what reading a pseudo-terminal's master
            // gives once the other side has closed.
            if (n < 0 && errno == EIO) return true;
        }
    }
    return false;
}

std::optional<RawMessage> RawBoardClient::Request(std::uint16_t id, const std::vector<std::uint8_t>& payload,
                                                  std::chrono::milliseconds timeout) {
    if (!Send(id, payload)) return std::nullopt;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return std::nullopt;
        auto m = Receive(left);
        if (!m) return std::nullopt;
        // A response carries the request id + 1; a block response or an error indication also ends
        // the wait, and any other message is dropped.
        if (m->id == id + 1 || m->id == ISC_MSG_BLOCK_RESP || m->id == ISC_ERROR_IND) return m;
    }
}

std::vector<std::uint8_t> TtsConfigPayload(std::uint8_t language, std::uint8_t voice, std::uint8_t parser,
                                           std::uint16_t word_rate, std::uint8_t sample_rate_code) {
    // A 28-byte zeroed body: the four single-byte settings go at offsets 0 to 3, word_rate is a
    // u16 at offset 4, and the rest stays 0.
    std::vector<std::uint8_t> p(28, 0);
    p[0] = sample_rate_code;
    p[1] = voice;
    p[2] = parser;
    p[3] = language;
    WriteU16(p.data() + 4, word_rate);
    return p;
}

std::vector<std::uint8_t> SpeakPayload(const std::string& text, std::uint8_t flag) {
    std::vector<std::uint8_t> p;
    // Flag byte, the text, then a NUL: "hi" with flag 1 gives 01 68 69 00.
    p.push_back(flag);
    p.insert(p.end(), text.begin(), text.end());
    p.push_back(0);
    return p;
}

std::vector<std::uint8_t> DecoderConfigPayload(std::uint8_t codec, std::uint8_t channels, std::uint32_t sample_rate) {
    std::vector<std::uint8_t> p(32, 0);
    p[1] = codec;
    // Byte 0 stays 0 and byte 2 is always 3.
    p[2] = 3;
    p[3] = channels;
    WriteU32(p.data() + 4, sample_rate);
    return p;
}

std::vector<std::uint8_t> DecodePayload(const std::uint8_t* data, std::size_t count) {
    // An odd count gets one zero byte of padding: count 5 gives 4 + 5 + 1 = 10 bytes.
    std::vector<std::uint8_t> p(4 + count + (count % 2), 0);
    WriteU32(p.data(), static_cast<std::uint32_t>(count));
    if (count) std::copy(data, data + count, p.begin() + 4);
    return p;
}

}  // namespace hostdeck::test
