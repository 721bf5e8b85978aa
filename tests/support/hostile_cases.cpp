#include "support/hostile_cases.h"

#include <signal.h>

#include <cctype>

namespace hostdeck::test {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::uint8_t kIac = 255, kSb = 250, kSe = 240, kWill = 251, kDo = 253, kDont = 254, kNop = 241;
constexpr std::uint16_t kVersionRequest = 5, kVersionResponse = 6, kTtsReadyIndication = 32;

const PeerBytes kNops{kIac, kNop};
const PeerBytes kVersionRequestBytes = IscMessage(kVersionRequest);

// A subnegotiation that never ends properly: IAC SB COM-PORT, two bytes, then IAC SB
// again, holding what looks like a version response of 10 bytes, which the server's
// IAC SE then ends. None of it is data.
const PeerBytes kMalformedSub{kIac, kSb,  44,   0x6b, 0x30, kIac, kSb,  0x0a, 0x00,
                              0x06, 0x00, 0x01, 0x02, 0x03, 0x04, kIac, kSe};
// A subnegotiation cut short by an option command: IAC WILL 0x0a is a command, so its
// option byte is no data either.
const PeerBytes kCommandInSub{kIac, kSb, 44, 0x6b, 0x30, kIac, kWill, 0x0a};

PeerScript Answering(PeerScript tail) {
    PeerScript script{Negotiate(), AwaitRequest(kVersionRequest)};
    script.insert(script.end(), tail.begin(), tail.end());
    return script;
}

// Header of a 4196-byte ISC_TTS_SPEAK_REQ and half its payload.
PeerBytes HalfALongMessage() {
    PeerBytes bytes{0x64, 0x10, 0x14, 0x00};
    bytes.resize(4 + 2096, 'a');
    return bytes;
}

// The good client's session: opens as a host, asks the version, reads it, goes.
PeerScript GoodClient(bool raw) {
    PeerScript script;
    if (!raw) script.push_back(Negotiate(115200));
    script.push_back(SendBytes(kVersionRequestBytes));
    script.push_back(AwaitRequest(kVersionResponse));
    return script;
}

double ScriptSeconds(const PeerScript& script) {
    double seconds = 0;
    for (const PeerStep& step : script) {
        const double each = std::chrono::duration<double>(step.time).count();
        seconds += step.kind == PeerStep::Kind::Drip ? each * static_cast<double>(step.bytes.size()) : each;
    }
    return seconds;
}

// Whether the line names 127.0.0.1:port exactly (not a port that starts with the same digits).
bool Names(const std::string& line, int port) {
    const std::string name = "127.0.0.1:" + std::to_string(port);
    for (auto at = line.find(name); at != std::string::npos; at = line.find(name, at + 1)) {
        const auto after = at + name.size();
        if (after >= line.size() || !std::isdigit(static_cast<unsigned char>(line[after]))) return true;
    }
    return false;
}

// The board's lines about the hostile client since `from`: its own (a drop, a hang-up)
// and any that name no client, but neither the greeting nor the refusal of another.
std::vector<std::string> ReportLines(const std::vector<std::string>& lines, std::size_t from, int hostilePort) {
    std::vector<std::string> report;
    for (std::size_t i = from; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.find("serving ") != std::string::npos || line.find("refused ") != std::string::npos) continue;
        if (Names(line, hostilePort) || line.find("127.0.0.1:") == std::string::npos) report.push_back(line);
    }
    return report;
}

}  // namespace

const std::vector<HostCase>& HostCases() {
    const std::string good = HexText(GoodVersionResponse());
    // clang-format off
    static const std::vector<HostCase> rows = {
        // name, rfc2217, the server's script,
        //     command, limit (s), how it ends, flood, must print, must not print
        {"well-behaved server", true, Answering({SendBytes(GoodVersionResponse()), Hold()}),
             "send -v 5", 1.5, HostEnd::Answered, false, good, ""},
        {"IAC NOP flood during negotiation", true, {Flood(kNops)},
             "send --timeout 1500 5", 3.0, HostEnd::Fails, true, "", ""},
        {"IAC NOP flood after negotiation", true, Answering({Flood(kNops)}),
             "send --timeout 1500 5", 1.5, HostEnd::Fails, true, "", ""},
        {"endless subnegotiation", true, Answering({SendBytes({kIac, kSb, 44}), Flood({'A'})}),
             "send --timeout 1500 5", 1.5, HostEnd::Fails, true, "", ""},
        {"DO/DONT toggling, never reading", true, Answering({Flood({kIac, kDont, 0, kIac, kDo, 0})}),
             "send --timeout 1500 5", 1.5, HostEnd::Fails, true, "", ""},
        {"4-byte message flood", false, {Flood(IscMessage(kTtsReadyIndication))},
             "send -q --timeout 2000 5", 2.0, HostEnd::Either, true, "", ""},
        {"malformed subnegotiation before the answer", true,
             Answering({SendBytes(kMalformedSub), SendBytes(GoodVersionResponse()), Hold()}),
             "send -v --timeout 1500 5", 1.5, HostEnd::Answered, false, good, "bytes: 0a 00 06 00"},
        {"option command inside a subnegotiation before the answer", true,
             Answering({SendBytes(kCommandInSub), SendBytes(GoodVersionResponse()), Hold()}),
             "send -v --timeout 1500 5", 1.5, HostEnd::Answered, false, good, "bytes: 0a"},
        {"answer dripped a byte at a time", false,
             {AwaitRequest(kVersionRequest), Drip(GoodVersionResponse(), 40ms), Hold()},
             "send -v --timeout 1500 5", 1.5, HostEnd::Answered, false, good, ""},
        {"silent from the start", true, {Hold()},
             "send --timeout 1500 5", 3.0, HostEnd::Fails, false, "", ""},
        {"negotiates, then vanishes", true, Answering({}),
             "send --timeout 1500 5", 1.5, HostEnd::Fails, false, "", ""},
    };
    // clang-format on
    return rows;
}

const HostCase& WellBehavedHost() { return HostCases().front(); }

double HostFigures::SecondsConnected() const {
    if (!peer.connected) return run.seconds;
    return std::chrono::duration<double>(run.ended_at - peer.connected_at).count();
}

HostFigures RunHostCase(const HostCase& row, milliseconds waitBeyond, double killAboveMib) {
    HostFigures figures;
    // The vanishing server holds the connection open without a word until stopped.
    PeerScript script = row.script;
    if (script.empty() || script.back().kind != PeerStep::Kind::Hold) script.push_back(Hold());
    auto peer = HostilePeer::Serve(std::move(script), row.telnet);
    const auto space = row.command.find(' ');
    const std::string arguments = row.command.substr(0, space) + " --port " + peer->Url() + row.command.substr(space);
    const auto limit = std::chrono::duration_cast<milliseconds>(std::chrono::duration<double>(row.limit_seconds));
    figures.run = RunMeasured("hostdeck-cli", arguments, limit + waitBeyond, killAboveMib);
    peer->Stop();
    figures.peer = peer->Report();
    return figures;
}

const std::vector<BoardCase>& BoardCases() {
    // clang-format off
    static const std::vector<BoardCase> rows = {
        // name, board arguments, the hostile client's script,
        //     shape, limit (s), must drop, report lines, flood
        {"well-behaved client", "", GoodClient(false),
             BoardShape::Leaves, 1.0, false, 1, false},
        {"closes and reopens at once, 100 times", "", {},
             BoardShape::Reopen, 1.0, false, -1, false},
        {"an idle client, then another", "--idle-timeout 1", {Hold(5000ms)},
             BoardShape::IdleBeside, 1.0, true, 1, false},
        // The board drops a client whose answers stay unread at their bound for 5 s.
        {"requests, never reading", "", {Flood(kVersionRequestBytes, 8000ms)},
             BoardShape::Leaves, 1.0, true, 1, true},
        {"zero-byte flood", "", {Flood({0x00}, 5000ms)},
             BoardShape::Leaves, 1.0, false, 1, true},
        {"IAC NOP flood, then SIGTERM", "", {Flood(kNops)},
             BoardShape::Sigterm, 1.0, false, -1, true},
        {"half a 4196-byte message, then leaves", "--raw", {SendBytes(HalfALongMessage()), Pause(100ms), CloseNow()},
             BoardShape::Leaves, 1.0, false, 1, false},
        {"line rate set to 1 bit/s, then leaves", "--line-rate",
             {Negotiate(1), SendBytes(kVersionRequestBytes), Pause(100ms), CloseNow()},
             BoardShape::Leaves, 1.0, false, 1, false},
    };
    // clang-format on
    return rows;
}

const BoardCase& WellBehavedBoard() { return BoardCases().front(); }

const BoardCase& WellBehavedBoardSigterm() {
    static const BoardCase row{"well-behaved client, then SIGTERM",
                               "",
                               [] {
                                   PeerScript s = GoodClient(false);
                                   s.push_back(Hold());
                                   return s;
                               }(),
                               BoardShape::Sigterm,
                               1.0,
                               false,
                               -1,
                               false};
    return row;
}

BoardFigures RunBoardCase(const BoardCase& row, milliseconds waitBeyond, double killAboveMib) {
    BoardFigures figures;
    BoardProcess board;
    if (!board.Start(row.board_arguments, killAboveMib, figures.start_error)) return figures;
    const bool raw = row.board_arguments.find("--raw") != std::string::npos;
    const auto limit = std::chrono::duration_cast<milliseconds>(std::chrono::duration<double>(row.limit_seconds));
    const std::size_t linesBefore = board.ErrLines().size();

    if (row.shape == BoardShape::Reopen) {
        // Each close is followed at once by the next open: the board must notice the
        // close before it takes the new connection for a second client.
        const auto deadline = Clock::now() + 30s;
        for (; figures.reopened < 100 && Clock::now() < deadline; ++figures.reopened)
            figures.reopen_served += BoardServesOnce(board.Port(), raw, limit) ? 1 : 0;
        figures.stop_seconds = 0;
    } else {
        const auto start = Clock::now();
        auto hostile = HostilePeer::Connect(board.Port(), row.script, !raw);
        if (row.shape == BoardShape::Sigterm) {
            // The script under way (the flood on, or the good client answered and quiet).
            hostile->WaitFinished(2000ms);
            figures.peak_mib = board.PeakMib();
            figures.stop_seconds = board.Terminate(SIGTERM, limit + waitBeyond);
            figures.memory_killed = board.MemoryKilled();
            figures.peak_mib = board.PeakMib();
            hostile->Stop();
            figures.peer = hostile->Report();
            figures.hostile_seconds = std::chrono::duration<double>(Clock::now() - start).count();
            return figures;
        }
        if (row.shape == BoardShape::IdleBeside) {
            const int hostilePort = [&] {
                for (auto until = Clock::now() + 2s; Clock::now() < until; std::this_thread::sleep_for(2ms))
                    if (const int port = hostile->Report().local_port; port > 0) return port;
                return 0;
            }();
            // The board has taken it when it says so; then the good client comes.
            for (auto until = Clock::now() + 2s; Clock::now() < until; std::this_thread::sleep_for(5ms)) {
                const auto lines = board.ErrLines();
                bool serving = false;
                for (const auto& line : lines)
                    serving = serving || (line.find("serving ") != std::string::npos && Names(line, hostilePort));
                if (serving) break;
            }
            figures.stop_seconds = BoardServesVersion(board.Port(), raw, limit + waitBeyond);
            hostile->WaitFinished(500ms);
        } else {
            hostile->WaitFinished(
                std::chrono::duration_cast<milliseconds>(std::chrono::duration<double>(ScriptSeconds(row.script))) +
                waitBeyond + 5s);
        }
        hostile->Stop();
        figures.hostile_seconds = std::chrono::duration<double>(Clock::now() - start).count();
        figures.peer = hostile->Report();
        if (row.shape == BoardShape::Leaves)
            figures.stop_seconds = BoardServesVersion(board.Port(), raw, limit + waitBeyond);
        figures.report = ReportLines(board.ErrLines(), linesBefore, figures.peer.local_port);
    }
    figures.peak_mib = board.PeakMib();
    figures.memory_killed = board.MemoryKilled();
    board.Terminate(SIGTERM, 3s);
    return figures;
}

}  // namespace hostdeck::test
