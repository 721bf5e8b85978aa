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

// Takes and prints messages until one with `id` arrives (returned whole), or the
// board stays quiet for `quiet`, or the link loses its port, or an interrupt.
std::optional<std::vector<std::uint8_t>> WaitForMessage(CliSession& session, std::uint16_t id,
                                                        std::chrono::milliseconds quiet);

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
