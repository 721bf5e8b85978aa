/*
 * Builds and owns the links of a many-board run. BoardFleet::Open starts any virtual boards, then
 * makes one FleetBoard per port. Each FleetBoard wraps a SerialLink that announces received
 * messages to the fleet's shared waiter, and it can record traffic to per-board trace and pcapng
 * files named by BoardTracePath. FleetBoard passes send and receive through to its link, counts
 * the bytes the link accepted, and collects the link's notices under a mutex so the driving thread
 * can read them. Close stops the links before the virtual boards.
 */
#include "cli/production_line/fleet.h"

#include <utility>

#include "link/serial_link.h"
#include "link/trace.h"
#include "link/trace_file.h"

namespace hostdeck::cli {

void FleetBoard::Notices::Notify(const std::string& text, const std::string& caption, NoticeIcon) {
    // The icon is ignored. fresh_ keeps the caption for TakeNotices, and all_ keeps only the text
    // for AllNotices.
    std::lock_guard lock(mutex_);
    fresh_.push_back(caption + ": " + text);
    all_.push_back(text);
}

std::vector<std::string> FleetBoard::Notices::Take() {
    std::lock_guard lock(mutex_);
    // Hands over the fresh lines and leaves fresh_ empty, so each notice is taken once; all_ is
    // left as it is.
    return std::exchange(fresh_, {});
}

std::string FleetBoard::Notices::All() const {
    std::lock_guard lock(mutex_);
    std::string joined;
    // Puts "; " only between entries, so no notices give an empty string.
    for (const std::string& text : all_) joined += (joined.empty() ? "" : "; ") + text;
    return joined;
}

FleetBoard::FleetBoard(std::string port, int baud, ReceiveOwner* owner, std::unique_ptr<TraceFile> trace,
                       std::unique_ptr<analyzer::PcapngRecorder> pcapng)
    : port_(std::move(port)),
      trace_(std::move(trace)),
      pcapng_(std::move(pcapng)),
      link_(std::make_unique<SerialLink>(owner, port_, baud, notices_)) {
    // Either pointer may be null when its file was not asked for or could not be opened.
    recorders_.Add(trace_.get());
    recorders_.Add(pcapng_.get());
    link_->SetTrafficObserver(recorders_.Observer());
}

FleetBoard::~FleetBoard() { Close(); }

bool FleetBoard::Send(const std::uint8_t* bytes, std::size_t length) {
    // Only lengths the link accepted are counted, so BytesSent is what was handed to the link.
    if (!link_->Send(bytes, length)) return false;
    bytes_sent_ += length;
    return true;
}

bool FleetBoard::Receive(MessageBuffer buffer, std::size_t& length) { return link_->Receive(buffer, length); }

void FleetBoard::SetReceiveOwner(ReceiveOwner* owner) { link_->SetReceiveOwner(owner); }

bool FleetBoard::HasLostPort() const { return link_->HasLostPort(); }

std::vector<std::string> FleetBoard::TakeNotices() { return notices_.Take(); }

std::string FleetBoard::AllNotices() const { return notices_.All(); }

void FleetBoard::TraceProgress(const std::string& line) {
    // Only lines that IsScriptProgressLine accepts reach the trace, and only when this board has a
    // trace file.
    if (trace_ && IsScriptProgressLine(line)) trace_->Note(line);
}

void FleetBoard::Close() { link_->Stop(); }

std::string BoardTracePath(const std::string& path, std::size_t index, std::size_t count) {
    // One board keeps the path as given.
    if (count <= 1) return path;
    const std::size_t slash = path.find_last_of("/\\");
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    std::size_t dot = path.rfind('.');
    // A leading dot (".trace") starts a name, not an extension.
    if (dot == std::string::npos || dot <= nameStart) dot = path.size();
    // The 1-based number goes before the last dot of the file name: "logs/line.trace" for index 0
    // of 3 gives "logs/line-1.trace". In "logs.d/line" the dot lies in the folder, so dot falls
    // back to the end and the result is "logs.d/line-1".
    return path.substr(0, dot) + "-" + std::to_string(index + 1) + path.substr(dot);
}

BoardFleet::BoardFleet() = default;

BoardFleet::~BoardFleet() { Close(); }

bool BoardFleet::Open(const FleetOptions& options, std::string& error) {
    std::vector<std::string> ports = options.ports;
    // Virtual boards replace any listed ports. If one fails to start, Close stops those already
    // started and error carries the reason.
    if (options.simulate > 0) {
        ports.clear();
        for (int i = 0; i < options.simulate; ++i) {
            auto board = StartVirtualBoard(options.realtime, error);
            if (!board) {
                error = "cannot start the virtual board: " + error;
                Close();
                return false;
            }
            ports.push_back(board->PortPath());
            simulated_.push_back(std::move(board));
        }
    }
    for (std::size_t i = 0; i < ports.size(); ++i) {
        std::unique_ptr<TraceFile> trace;
        // The trace and capture opens report failures through notifier_; a null result leaves that
        // board unrecorded.
        if (!options.traceFile.empty())
            trace = TraceFile::Open(BoardTracePath(options.traceFile, i, ports.size()),
                                    "hostdeck-cli (port " + ports[i] + ")", notifier_);
        std::unique_ptr<analyzer::PcapngRecorder> pcapng;
        if (!options.pcapngFile.empty())
            pcapng = analyzer::PcapngRecorder::Open(BoardTracePath(options.pcapngFile, i, ports.size()), notifier_);
        boards_.push_back(
            std::make_unique<FleetBoard>(ports[i], options.baud, &waiter_, std::move(trace), std::move(pcapng)));
    }
    return true;
}

std::vector<std::string> BoardFleet::Ports() const {
    std::vector<std::string> ports;
    for (const auto& board : boards_) ports.push_back(board->Port());
    return ports;
}

void BoardFleet::Close() {
    // The links are stopped before the virtual boards whose ports they may have open.
    for (auto& board : boards_) board->Close();
    for (auto& board : simulated_) board->Stop();
}

std::string TraceText(const std::uint8_t* message, std::size_t length, bool sending) {
    std::string line;
    FormatTraceLine(message, length, line, sending);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
}

}  // namespace hostdeck::cli
