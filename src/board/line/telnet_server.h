// The server's side of Telnet with COM-port control (RFC 2217), as the board speaks
// it to a host that opens rfc2217://HOST:PORT: pure bytes in and out, no socket.
//
// The client's option requests are answered (BINARY, SUPPRESS-GO-AHEAD and
// COM-PORT-OPTION accepted both ways, everything else refused, each refusal said
// once per client so that a client repeating a request cannot make the answers
// outgrow what it sends), its SET-* commands
// applied and answered with the server's code and the value now in force, and the
// data between them handed on with IAC IAC taken as one 0xFF byte. The stream is
// always treated as binary: the board's line carries 8-bit frames.
//
// Thread safety: a TelnetServer is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace hostdeck::board {

namespace telnet {
inline constexpr std::uint8_t kSe = 240;
inline constexpr std::uint8_t kSb = 250;
inline constexpr std::uint8_t kWill = 251;
inline constexpr std::uint8_t kWont = 252;
inline constexpr std::uint8_t kDo = 253;
inline constexpr std::uint8_t kDont = 254;
inline constexpr std::uint8_t kIac = 255;

inline constexpr std::uint8_t kBinary = 0;
inline constexpr std::uint8_t kSuppressGoAhead = 3;
inline constexpr std::uint8_t kComPortOption = 44;

// COM-PORT-OPTION commands as the client sends them; the server answers with the
// same code plus kServerOffset.
inline constexpr std::uint8_t kSignature = 0;
inline constexpr std::uint8_t kSetBaudRate = 1;
inline constexpr std::uint8_t kSetDataSize = 2;
inline constexpr std::uint8_t kSetParity = 3;
inline constexpr std::uint8_t kSetStopSize = 4;
inline constexpr std::uint8_t kSetControl = 5;
inline constexpr std::uint8_t kSetLineStateMask = 10;
inline constexpr std::uint8_t kSetModemStateMask = 11;
inline constexpr std::uint8_t kPurgeData = 12;
inline constexpr std::uint8_t kServerOffset = 100;
}  // namespace telnet

// The serial settings a client asked for, in RFC 2217's codes.
struct TelnetLineSettings {
    unsigned baud = 0;           // 0: the client has set none
    std::uint8_t data_size = 8;  // 5 to 8
    std::uint8_t parity = 1;     // 1 none, 2 odd, 3 even, 4 mark, 5 space
    std::uint8_t stop_size = 1;  // 1 one, 2 two, 3 one and a half
    std::uint8_t flow = 1;       // outbound flow control: 1 none, 2 XON/XOFF, 3 hardware, 17-19 others
    std::uint8_t inbound_flow = 14;
    bool dtr = true;  // a port raises DTR and RTS when it is opened
    bool rts = true;
    bool break_on = false;
};

// Data bytes from the client that came while one rate was set.
struct TelnetDataRun {
    unsigned baud = 0;  // TelnetLineSettings::baud when the bytes came
    std::vector<std::uint8_t> bytes;
};

class TelnetServer {
public:
    // The costliest request for its size: IAC SB 44 0 ended by the IAC of the next
    // one (4 bytes) is answered with the 18-byte signature.
    static constexpr std::size_t kMaxReplyPerByte = 5;

    // unset_baud is what a client that asks for the rate before setting one is told
    // (the rate the board paces at then).
    explicit TelnetServer(unsigned unset_baud = 115200) : unset_baud_(unset_baud) {}

    // Takes bytes from the client, in pieces of any size: a command split across
    // calls is completed by the next. Data bytes are appended to data (a run per
    // rate), answers for the client to reply: never more data than bytes given, and
    // at most kMaxReplyPerByte answer bytes per byte given. Returns the count of
    // data bytes appended.
    std::size_t Feed(const std::uint8_t* bytes, std::size_t count, std::vector<TelnetDataRun>& data,
                     std::vector<std::uint8_t>& reply);

    // Appends bytes for the client, each IAC doubled.
    static void Escape(const std::uint8_t* bytes, std::size_t count, std::vector<std::uint8_t>& out);

    const TelnetLineSettings& Settings() const { return settings_; }

private:
    enum class State { Data, Iac, Verb, Sub, SubIac };
    void Negotiate(std::uint8_t verb, std::uint8_t option, std::vector<std::uint8_t>& reply);
    void Subnegotiation(std::vector<std::uint8_t>& reply);
    void ComPortCommand(std::uint8_t command, const std::vector<std::uint8_t>& value, std::vector<std::uint8_t>& reply);
    void AnswerComPort(std::uint8_t command, const std::vector<std::uint8_t>& value, std::vector<std::uint8_t>& reply);

    unsigned unset_baud_;
    TelnetLineSettings settings_;
    State state_ = State::Data;
    std::uint8_t verb_ = 0;
    std::vector<std::uint8_t> sub_;  // option code, then its bytes, unescaped
    bool sub_overflow_ = false;
    bool ours_[256] = {};            // options we have agreed to do (WILL sent)
    bool theirs_[256] = {};          // options we have asked the client to do (DO sent)
    bool refused_ours_[256] = {};    // options we have said WONT to
    bool refused_theirs_[256] = {};  // options we have said DONT to
};

}  // namespace hostdeck::board
