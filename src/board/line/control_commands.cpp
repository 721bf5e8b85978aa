#include "board/line/control_commands.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <optional>
#include <ostream>
#include <sstream>
#include <vector>

#include "board/virtual_board.h"
#include "protocol/catalogue.h"
#include "protocol/isc_message.h"

namespace hostdeck::board {

namespace {

std::optional<unsigned long> ParseNumber(const std::string& text, unsigned long max) {
    if (text.empty()) return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const unsigned long v = std::strtoul(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || text[0] == '-' || v > max) return std::nullopt;
    return v;
}

const char* kHelp =
    "commands: gpio PORT [MASK] [summary] | card TYPE | error REQUEST STATUS | errorind STATUS |\n"
    "          silence on|off | badlength LENGTH [ID] | hangup | received [bytes] | help\n";

}  // namespace

std::string ExecuteControlLine(VirtualBoard& board, const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    if (words.empty()) return "";
    const std::string& command = words[0];
    auto arg = [&](std::size_t i, unsigned long max) -> std::optional<unsigned long> {
        return i < words.size() ? ParseNumber(words[i], max) : std::nullopt;
    };
    if (command == "help") return kHelp;
    if (command == "gpio") {
        const auto port = arg(1, 3);
        if (!port) return "error: gpio needs a port from 0 to 3\n";
        std::uint8_t mask = 1;
        bool summary = false;
        for (std::size_t i = 2; i < words.size(); ++i) {
            if (words[i] == "summary") {
                summary = true;
            } else if (const auto m = ParseNumber(words[i], 255); m && *m != 0) {
                mask = static_cast<std::uint8_t>(*m);
            } else {
                return "error: bad mask " + words[i] + "\n";
            }
        }
        board.InjectGpioEvent(static_cast<unsigned>(*port), mask, summary);
        return "ok\n";
    }
    if (command == "card") {
        const auto type = arg(1, 255);
        if (!type) return "error: card needs a card type\n";
        board.InjectCardStatus(static_cast<std::uint8_t>(*type));
        return "ok\n";
    }
    if (command == "error") {
        const auto request = arg(1, 0xFFFF);
        const auto status = arg(2, 0xFFFF);
        if (!request || !status) return "error: error needs a request identifier and a status\n";
        board.InjectErrorStatus(static_cast<std::uint16_t>(*request), static_cast<std::uint16_t>(*status));
        return "ok\n";
    }
    if (command == "errorind") {
        const auto status = arg(1, 0xFFFF);
        if (!status) return "error: errorind needs a status\n";
        board.InjectErrorIndication(static_cast<std::uint16_t>(*status));
        return "ok\n";
    }
    if (command == "silence") {
        if (words.size() != 2 || (words[1] != "on" && words[1] != "off")) return "error: silence on|off\n";
        board.SetSilent(words[1] == "on");
        return "ok\n";
    }
    if (command == "badlength") {
        const auto length = arg(1, 0xFFFF);
        if (!length) return "error: badlength needs a length\n";
        const auto id = words.size() > 2 ? arg(2, 0xFFFF) : std::optional<unsigned long>(0);
        if (!id) return "error: bad identifier\n";
        board.InjectBadLength(static_cast<std::uint16_t>(*length), static_cast<std::uint16_t>(*id));
        return "ok\n";
    }
    if (command == "hangup") {
        board.HangUp();
        return "ok\n";
    }
    if (command == "received") {
        const bool withBytes = words.size() > 1 && words[1] == "bytes";
        if (words.size() > 1 && !withBytes) return "error: received takes nothing or 'bytes'\n";
        std::ostringstream out;
        static const char* const kHex = "0123456789abcdef";
        for (const auto& m : board.ReceivedMessages()) {
            const std::uint16_t id = m.size() >= 4 ? MessageIdOf(m.data()) : 0xFFFF;
            const LookupResult name = MessageName(id);
            out << m.size() << ' ' << (name.found ? name.text : "UNKNOWN");
            if (withBytes) {
                out << ' ';
                for (const std::uint8_t b : m) out << kHex[b >> 4] << kHex[b & 15];
            }
            out << '\n';
        }
        out << "end\n";
        return out.str();
    }
    return "error: unknown command " + command + " (try help)\n";
}

namespace {

// A control client's replies not yet taken: past this its further lines wait unread.
constexpr std::size_t kMaxUnsentReplies = std::size_t{64} << 10;
// A control client that takes none of its replies for this long is dropped.
constexpr std::chrono::seconds kUnreadRepliesLimit{5};
// Control connections served at once; more are refused.
constexpr std::size_t kMaxControlClients = 16;
// A line longer than this is no command: it is dropped.
constexpr std::size_t kMaxControlLine = std::size_t{64} << 10;

using SteadyClock = std::chrono::steady_clock;

// Reads control lines from one descriptor; replies go to reply_fd, written only as
// far as it takes them at once (a client that does not read never blocks the board).
struct LineSource {
    int fd = -1;
    int reply_fd = -1;
    bool socket = false;  // our own non-blocking socket, else standard input and output
    std::string pending;  // read, not yet carried out
    std::string unsent;   // replies not yet written
    bool ended = false;   // nothing more to read
    bool stalled = false;
    SteadyClock::time_point stalled_since{};
};

// Writes what the descriptor takes without waiting. False when it is gone.
bool WriteSome(LineSource& source) {
    while (!source.unsent.empty()) {
        ssize_t n;
        if (source.socket) {
            n = ::send(source.reply_fd, source.unsent.data(), source.unsent.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        } else {
            // Standard output is shared with whoever started us: it stays blocking,
            // and gets no more than it has room for when it says it has some.
            pollfd p{source.reply_fd, POLLOUT, 0};
            if (::poll(&p, 1, 0) <= 0 || !(p.revents & POLLOUT)) return !(p.revents & (POLLERR | POLLHUP | POLLNVAL));
            struct stat st {};
            const std::size_t piece = ::fstat(source.reply_fd, &st) == 0 && S_ISFIFO(st.st_mode) ? PIPE_BUF : 256;
            n = ::write(source.reply_fd, source.unsent.data(), std::min(source.unsent.size(), piece));
        }
        if (n > 0) {
            source.unsent.erase(0, static_cast<std::size_t>(n));
            source.stalled = false;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return true;
}

// Carries out the complete lines read while the replies are within their bound.
void RunLines(LineSource& source, VirtualBoard& board) {
    std::size_t eol;
    while (source.unsent.size() <= kMaxUnsentReplies && (eol = source.pending.find('\n')) != std::string::npos) {
        const std::string line = source.pending.substr(0, eol);
        source.pending.erase(0, eol + 1);
        source.unsent += ExecuteControlLine(board, line);
    }
    if (source.pending.size() > kMaxControlLine && source.pending.find('\n') == std::string::npos)
        source.pending.clear();  // no line is that long
}

// Reads what the source has; false when it has ended.
bool ReadLines(LineSource& source) {
    char buffer[1024];
    const ssize_t n = ::read(source.fd, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (n <= 0) return false;
    source.pending.append(buffer, static_cast<std::size_t>(n));
    return true;
}

// Whether more lines are wanted from the source now.
bool WantsLines(const LineSource& source) {
    return !source.ended && source.unsent.size() <= kMaxUnsentReplies && source.pending.find('\n') == std::string::npos;
}

// Makes the control socket, refusing to replace anything at the path that is not
// a socket. False with a message in error.
bool ListenForControl(const std::string& path, int& listen_fd, std::string& error) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        error = "--control " + path + ": the path is too long for a unix socket";
        return false;
    }
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            error = "--control " + path + ": a file that is not a socket is there; it is kept (give another path)";
            return false;
        }
        ::unlink(path.c_str());  // a socket left by an earlier board
    }
    std::strcpy(address.sun_path, path.c_str());
    listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listen_fd < 0 || ::bind(listen_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listen_fd, 4) != 0) {
        error = "can't listen on " + path + ": " + std::strerror(errno);
        if (listen_fd >= 0) ::close(listen_fd);
        listen_fd = -1;
        return false;
    }
    return true;
}

}  // namespace

int RunBoardForeground(const ForegroundOptions& options, std::ostream& out, std::ostream& err) {
    const bool control_socket = !options.control_socket.empty() && options.control_socket != "-";
    if (control_socket) {
        // Looked at before anything starts: a wrong path leaves nothing running.
        struct stat st {};
        if (::lstat(options.control_socket.c_str(), &st) == 0 && !S_ISSOCK(st.st_mode)) {
            err << "qz4702-board: --control " << options.control_socket
                << ": a file that is not a socket is there; it is kept (give another path)" << std::endl;
            return 2;
        }
    }
    // Signals are taken through a descriptor; the board thread inherits the mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &signals, &previous);
    const int signal_fd = ::signalfd(-1, &signals, SFD_CLOEXEC);
    ::signal(SIGPIPE, SIG_IGN);

    VirtualBoard board(options.board);
    std::string error;
    if (signal_fd < 0 || !board.Start(&error)) {
        err << "qz4702-board: " << (error.empty() ? "can't watch for signals" : error) << std::endl;
        if (signal_fd >= 0) ::close(signal_fd);
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        return 1;
    }
    out << board.PortPath() << std::endl;

    int listen_fd = -1;
    std::vector<LineSource> sources;
    if (options.control_socket == "-") {
        LineSource source;
        source.fd = STDIN_FILENO;
        source.reply_fd = STDOUT_FILENO;
        sources.push_back(source);
    } else if (control_socket && !ListenForControl(options.control_socket, listen_fd, error)) {
        err << "qz4702-board: " << error << std::endl;
    }

    bool done = false;
    while (!done) {
        const SteadyClock::time_point now = SteadyClock::now();
        // A client that takes none of its replies for the limit is let go.
        SteadyClock::time_point next = SteadyClock::time_point::max();
        for (std::size_t i = sources.size(); i-- > 0;) {
            LineSource& s = sources[i];
            if (!s.unsent.empty() && !s.stalled) {
                s.stalled = true;
                s.stalled_since = now;
            }
            if (s.unsent.empty()) s.stalled = false;
            const bool gone = s.ended && s.unsent.empty();
            const bool stuck = s.stalled && s.socket && now - s.stalled_since >= kUnreadRepliesLimit;
            if (stuck)
                err << "qz4702-board: a control client took none of its replies for " << kUnreadRepliesLimit.count()
                    << " s: dropped" << std::endl;
            if (gone || stuck) {
                if (s.fd != STDIN_FILENO) ::close(s.fd);
                sources.erase(sources.begin() + static_cast<std::ptrdiff_t>(i));
                continue;
            }
            if (s.stalled && s.socket) next = std::min(next, s.stalled_since + kUnreadRepliesLimit);
        }
        std::vector<pollfd> fds;
        fds.push_back({signal_fd, POLLIN, 0});
        if (listen_fd >= 0) fds.push_back({listen_fd, POLLIN, 0});
        const std::size_t first_source = fds.size();
        for (const auto& s : sources) {
            // Standard input and output are two descriptors: input is watched here,
            // output looked at on each pass while replies wait.
            short events = WantsLines(s) ? POLLIN : 0;
            if (!s.unsent.empty() && s.socket) events |= POLLOUT;
            fds.push_back({events != 0 ? s.fd : -1, events, 0});  // an ended source is not polled
            if (!s.unsent.empty() && !s.socket) next = std::min(next, now + std::chrono::milliseconds(20));
        }
        int timeout_ms = -1;
        if (next != SteadyClock::time_point::max())
            timeout_ms = static_cast<int>(
                std::max<long long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1));
        if (::poll(fds.data(), fds.size(), timeout_ms) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[0].revents & POLLIN) {
            signalfd_siginfo info{};
            [[maybe_unused]] const ssize_t n = ::read(signal_fd, &info, sizeof info);
            done = true;
            continue;
        }
        const std::size_t polled_sources = sources.size();
        if (listen_fd >= 0 && (fds[1].revents & POLLIN)) {
            const int client = ::accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (client >= 0 && sources.size() >= kMaxControlClients) {
                ::close(client);
                err << "qz4702-board: refused a control client: " << kMaxControlClients << " are connected"
                    << std::endl;
            } else if (client >= 0) {
                LineSource source;
                source.fd = source.reply_fd = client;
                source.socket = true;
                sources.push_back(source);
            }
        }
        for (std::size_t i = 0; i < polled_sources; ++i) {
            LineSource& s = sources[i];
            const short revents = fds[first_source + i].revents;
            if ((revents & (POLLIN | POLLHUP | POLLERR)) && WantsLines(s) && !ReadLines(s)) s.ended = true;
            RunLines(s, board);
            if (!WriteSome(s)) {
                // Nobody reads the replies any more: they go, and a client with them.
                s.unsent.clear();
                if (s.socket) s.ended = true;
            }
            if (s.socket && (revents & (POLLHUP | POLLERR)) && !(revents & POLLIN)) s.ended = true;
        }
    }
    board.Stop();
    for (const auto& s : sources)
        if (s.fd != STDIN_FILENO) ::close(s.fd);
    if (listen_fd >= 0) {
        ::close(listen_fd);
        ::unlink(options.control_socket.c_str());
    }
    ::close(signal_fd);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return 0;
}

}  // namespace hostdeck::board
