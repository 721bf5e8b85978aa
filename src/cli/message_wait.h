// Waiting for the board's answers in the CLI: every message taken is printed as
// its trace line, the way the pages show it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "cli/cli_session.h"

namespace hostdeck::cli {

// Sends a whole message and prints its trace line. False when the link refuses it.
bool SendTraced(CliSession& session, const std::uint8_t* message);

// Takes and prints messages until one with `id` arrives (returned whole), or
// `timeout` has passed since the call (other messages do not extend it), or the link
// loses its port, or an interrupt.
std::optional<std::vector<std::uint8_t>> WaitForMessage(CliSession& session, std::uint16_t id,
                                                        std::chrono::milliseconds timeout);

using Clock = std::chrono::steady_clock;

// A quiet listen (a message without a response) ends after this many times the
// timeout at the latest, however busy the board is.
inline constexpr int kQuietListenFactor = 10;

// How long `send` listens once its message is queued. A request with a response:
// until the response (or an error indication), at most `timeout` after the send.
// Any other message: until the board has been quiet for `timeout`, at most
// kQuietListenFactor times `timeout` after the send. Messages that are not the
// response never move the end past those limits.
class SendListening {
public:
    SendListening(std::uint16_t id, std::chrono::milliseconds timeout, Clock::time_point sent);
    // A message was taken at `now`; true when it answers the request.
    bool Heard(const std::uint8_t* message, std::size_t length, Clock::time_point now);
    bool Answered() const { return answered_; }
    bool HasResponse() const { return has_response_; }
    Clock::time_point End() const;

private:
    std::uint16_t id_;
    std::chrono::milliseconds timeout_;
    bool has_response_;
    bool answered_ = false;
    Clock::time_point hard_end_;
    Clock::time_point quiet_end_;
};

// The end of the wait for the Expect a script player is on: `timeout` from the
// moment the wait began, plus the line time at `baud` of the bytes it waits for and
// of the bytes sent since the previous wait began (still on their way to the board).
// The messages that answer it do not move it.
class ExpectDeadline {
public:
    ExpectDeadline(std::chrono::milliseconds timeout, int baud) : timeout_(timeout), baud_(baud) {}
    // After every step of the player: a wait on another line starts a new deadline.
    // waiting/line/expected: the player's IsWaitingForBytes, Line, BytesExpected.
    void Follow(bool waiting, std::size_t line, std::int64_t expected, std::uint64_t bytesSent, Clock::time_point now);
    // Clock::time_point::max() while the player waits on nothing.
    Clock::time_point End() const { return end_; }
    bool Passed(Clock::time_point now) const { return now >= end_; }

private:
    std::chrono::milliseconds timeout_;
    int baud_;
    std::size_t line_ = 0;
    std::uint64_t sent_at_start_ = 0;
    Clock::time_point end_ = Clock::time_point::max();
};

// The time `count` bytes take on the line at `baud` (start bit, 8 data bits, 2 stop bits).
Clock::duration LineTime(std::uint64_t count, int baud);

// Whether `requestId` names a request the catalogue gives a response (_REQ, _RESP).
bool HasResponse(std::uint16_t requestId);

// Whether a message the board sent answers a request with `requestId`: its response
// (the catalogue's _RESP after a _REQ) or an error indication. A message that is not
// a request has no answer: false for everything.
bool AnswersRequest(std::uint16_t requestId, const std::uint8_t* message, std::size_t length);

// Whether a message from the board says no: an error indication, or a response
// whose status word is not success.
bool SaysNo(const std::uint8_t* message, std::size_t length);

// Status word at payload offset 0 of a response (0xFFFF when the message is too short).
std::uint16_t ResponseStatus(const std::vector<std::uint8_t>& message);

}  // namespace hostdeck::cli
