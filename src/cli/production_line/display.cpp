/*
 * Picks and implements the screen output of a many-board run. MakeBoardDisplay returns a silent
 * form when verbosity is quiet, a table of progress bars redrawn in place when stdout is a
 * terminal, and plain port-prefixed lines otherwise. The driving thread reports per board index
 * through Line and Progress, then calls Refresh. The two forms that keep state index vectors sized
 * from the ports given at construction, so an index must be below that port count.
 */
#include "cli/production_line/display.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "cli/cli_common.h"
#include "link/terminal_text.h"

namespace hostdeck::cli {
namespace {

// -q: the summary table after the run is all the run shows.
class NoLines : public BoardDisplay {
public:
    void Line(std::size_t, const std::string&) override {}
    void Progress(std::size_t, int, int, const std::string&) override {}
    void Refresh(bool) override {}
};

using Clock = std::chrono::steady_clock;

// Prints each Line at once, so it ignores Progress and Refresh only flushes stdout, which lets the
// lines appear promptly when stdout is a pipe.
class PrefixedLines : public BoardDisplay {
public:
    explicit PrefixedLines(std::vector<std::string> ports) : ports_(std::move(ports)) {}
    void Line(std::size_t index, const std::string& text) override {
        // The lines carry the script's echo lines and the board's answers.
        std::printf("%s: %s\n", EscapeControls(ports_[index]).c_str(), EscapeControls(text).c_str());
    }
    void Progress(std::size_t, int, int, const std::string&) override {}
    void Refresh(bool) override { std::fflush(stdout); }

private:
    std::vector<std::string> ports_;
};

class TerminalLines : public BoardDisplay {
public:
    // Ports are escaped once here, and the widest one sets the column width so every row lines up;
    // rows_ starts with one default Row ("starting", 0/0) per port.
    explicit TerminalLines(const std::vector<std::string>& ports) : rows_(ports.size()) {
        for (const std::string& port : ports) ports_.push_back(EscapeControls(port));
        for (const std::string& port : ports_) port_width_ = std::max(port_width_, port.size());
    }
    void Line(std::size_t, const std::string&) override {}
    void Progress(std::size_t index, int done, int total, const std::string& state) override {
        rows_[index] = {done, total, EscapeControls(state)};
        dirty_ = true;
    }
    void Refresh(bool now) override {
        const auto at = Clock::now();
        // Returns without drawing when nothing changed, or when the draw is not forced and less
        // than 100 ms has passed; for example, a call 40 ms after a draw returns and one at 120 ms
        // draws. dirty_ starts true and drawn_ starts at the clock's epoch, so the first call
        // always draws.
        if (!dirty_ || (!now && at - drawn_ < std::chrono::milliseconds(100))) return;
        // Back to the first board's line, then each line cleared and written again.
        if (drawn_once_) std::printf("\x1b[%zuA", rows_.size());
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            const Row& row = rows_[i];
            // \r and erase-line clear the old text before the port padded to port_width_, a
            // 30-character bar, both counts and the escaped state.
            std::printf("\r\x1b[2K%-*s %s %5d/%-5d %s\n", static_cast<int>(port_width_), ports_[i].c_str(),
                        ProgressBar(row.done, row.total, 30).c_str(), row.done, row.total, row.state.c_str());
        }
        std::fflush(stdout);
        drawn_once_ = true;
        dirty_ = false;
        drawn_ = at;
    }

private:
    struct Row {
        int done = 0;
        int total = 0;
        std::string state = "starting";
    };
    std::vector<std::string> ports_;
    std::vector<Row> rows_;
    std::size_t port_width_ = 0;
    bool dirty_ = true;
    bool drawn_once_ = false;
    Clock::time_point drawn_{};
};

}  // namespace

std::unique_ptr<BoardDisplay> MakeBoardDisplay(const std::vector<std::string>& ports) {
    if (CurrentVerbosity() == Verbosity::Quiet) return std::make_unique<NoLines>();
    if (::isatty(STDOUT_FILENO)) return std::make_unique<TerminalLines>(ports);
    return std::make_unique<PrefixedLines>(ports);
}

// done is scaled to width by integer division and clamped to 0..width: done 7 of 20 at width 30
// gives 210/20 = 10 '#' and 20 '.'. A total of 0 or less gives a bar with no '#'.
std::string ProgressBar(int done, int total, int width) {
    const int filled = total > 0 ? std::clamp(done * width / total, 0, width) : 0;
    return "[" + std::string(static_cast<std::size_t>(filled), '#') +
           std::string(static_cast<std::size_t>(width - filled), '.') + "]";
}

}  // namespace hostdeck::cli
