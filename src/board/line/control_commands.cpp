#include "board/line/control_commands.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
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

// Reads control lines from one descriptor; replies go to reply_fd.
struct LineSource {
    int fd = -1;
    int reply_fd = -1;
    std::string pending;
};

void WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// False when the source has ended.
bool Serve(LineSource& source, VirtualBoard& board) {
    char buffer[1024];
    const ssize_t n = ::read(source.fd, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    if (n <= 0) return false;
    source.pending.append(buffer, static_cast<std::size_t>(n));
    if (source.pending.size() > 65536) source.pending.clear();  // no line is that long
    std::size_t eol;
    while ((eol = source.pending.find('\n')) != std::string::npos) {
        const std::string line = source.pending.substr(0, eol);
        source.pending.erase(0, eol + 1);
        WriteAll(source.reply_fd, ExecuteControlLine(board, line));
    }
    return true;
}

}  // namespace

int RunBoardForeground(const ForegroundOptions& options, std::ostream& out, std::ostream& err) {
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
        sources.push_back({STDIN_FILENO, STDOUT_FILENO, {}});
    } else if (!options.control_socket.empty()) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (options.control_socket.size() >= sizeof address.sun_path) {
            err << "qz4702-board: control socket path too long" << std::endl;
        } else {
            std::strcpy(address.sun_path, options.control_socket.c_str());
            ::unlink(options.control_socket.c_str());
            listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (listen_fd < 0 || ::bind(listen_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
                ::listen(listen_fd, 4) != 0) {
                err << "qz4702-board: can't listen on " << options.control_socket << ": " << std::strerror(errno)
                    << std::endl;
                if (listen_fd >= 0) ::close(listen_fd);
                listen_fd = -1;
            }
        }
    }

    bool done = false;
    while (!done) {
        std::vector<pollfd> fds;
        fds.push_back({signal_fd, POLLIN, 0});
        if (listen_fd >= 0) fds.push_back({listen_fd, POLLIN, 0});
        const std::size_t first_source = fds.size();
        for (const auto& s : sources) fds.push_back({s.fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0) {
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
            const int client = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) sources.push_back({client, client, {}});
        }
        for (std::size_t i = polled_sources; i-- > 0;) {
            if (!(fds[first_source + i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            if (!Serve(sources[i], board)) {
                if (sources[i].fd != STDIN_FILENO) ::close(sources[i].fd);
                sources.erase(sources.begin() + static_cast<std::ptrdiff_t>(i));
            }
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
