// How a many-board run shows itself on stdout: on a terminal one progress line per
// board (port, bar by Transmit commands done, state) redrawn in place; elsewhere
// every line the board's player prints, prefixed with its port.
//
// Threading: the one thread that drives the boards.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace hostdeck::cli {

class BoardDisplay {
public:
    virtual ~BoardDisplay() = default;
    // A line the board's script player (or the run) prints for board `index`.
    virtual void Line(std::size_t index, const std::string& text) = 0;
    // Transmit commands done out of total, and the board's state ("running", "no answer", ...).
    virtual void Progress(std::size_t index, int done, int total, const std::string& state) = 0;
    // Brings the screen up to date; `now` draws at once, otherwise at most ten times a second.
    virtual void Refresh(bool now) = 0;
};

// The terminal form when stdout is a terminal, the prefixed lines otherwise.
std::unique_ptr<BoardDisplay> MakeBoardDisplay(const std::vector<std::string>& ports);

// "[#####.....]" for done of total, `width` characters between the brackets.
std::string ProgressBar(int done, int total, int width);

}  // namespace hostdeck::cli
