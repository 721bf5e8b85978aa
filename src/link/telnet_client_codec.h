// The Telnet side of an RFC 2217 client, without a socket, so that it can be tested
// and fuzzed byte by byte. What the server sends is taken apart into data, option
// commands (RFC 854, 855) and COM-port answers (RFC 2217), also when a read ends
// inside one; options are agreed as RFC 1143 does it (only a change of state is
// answered, so two sides never answer each other's answers forever); the commands
// and answers this side owes wait in one bounded queue that goes out ahead of data;
// data to the server travels with 0xFF doubled.
//
// A command inside a subnegotiation (IAC followed by anything but IAC or SE) ends the
// subnegotiation unprocessed and is itself taken as a command, never as data.
//
// Threading: one thread (the port's).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace hostdeck {

// Telnet's bytes as RFC 854, 856, 858 and 2217 number them.
namespace telnet {
inline constexpr std::uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250, kSe = 240;
inline constexpr std::uint8_t kNop = 241;
inline constexpr std::uint8_t kBinary = 0, kSuppressGoAhead = 3, kComPort = 44;
// COM-port commands, client to server; the server answers with the code plus 100.
inline constexpr std::uint8_t kSetBaudRate = 1, kSetDataSize = 2, kSetParity = 3, kSetStopSize = 4, kSetControl = 5;
inline constexpr std::uint8_t kServerOffset = 100;
inline constexpr std::uint8_t kParityNone = 1, kStopBitsTwo = 2;
inline constexpr std::uint8_t kControlNoFlow = 1, kControlDtrOff = 9, kControlRtsOff = 12;
}  // namespace telnet

// What one send to the server did.
enum class WireResult {
    Sent,    // some bytes went (sent says how many), or there was nothing to send
    Full,    // nothing can go now
    Failed,  // the connection failed; the sink keeps why
};

// Where the codec's bytes go: the socket, or a test's recorder.
class WireSink {
public:
    virtual ~WireSink() = default;
    virtual WireResult Send(const std::uint8_t* bytes, std::size_t count, std::size_t& sent) = 0;
};

class TelnetClientCodec {
public:
    // Commands and answers waiting for the server, at most. This side's own requests
    // and line settings take under 100 bytes and the answers it owes are a few bytes
    // each: a queue this long means the server keeps asking and does not read.
    static constexpr std::size_t kControlLimit = 4096;
    // A subnegotiation longer than this is no answer (a COM-port answer is a few
    // bytes, a server's signature a line of text): the server is at fault.
    static constexpr std::size_t kSubnegotiationLimit = 4096;
    // Data bytes escaped per send.
    static constexpr std::size_t kSendChunk = 64 * 1024;

    // What the server did that ends the connection; the codec takes nothing more after it.
    enum class Fault {
        None,
        NotReading,             // the queue of answers went past kControlLimit
        EndlessSubnegotiation,  // a subnegotiation went past kSubnegotiationLimit
        BinaryRefused,          // binary transmission refused or turned off, either way
    };

    // Queues this side's requests: COM-port control, binary both ways, no go-ahead both ways.
    void RequestOptions();
    // Queues the line settings: the rate, 8 data bits, no parity, 2 stop bits, no flow
    // control, DTR and RTS off.
    void QueueLineSettings(std::uint32_t rate);

    // Takes count raw bytes from the server: data into out (room for count bytes; IAC
    // IAC as one 0xFF), commands answered or recorded. Returns the data bytes put in out.
    std::size_t Decode(const std::uint8_t* raw, std::size_t count, std::uint8_t* out);
    Fault GetFault() const { return fault_; }

    // Sends what the sink takes of the queued commands; Sent when nothing is left to
    // send now (a 0xFF cut in half holds the queue back until its second half went).
    WireResult SendControl(WireSink& sink);
    // Sends the queued commands, then data with 0xFF doubled, up to kSendChunk data
    // bytes. written counts the data bytes that went out whole: a 0xFF cut in half is
    // owed its second half, which the next call (from that same byte) sends first.
    // After Failed the caller drops the message; the owed half then goes ahead of
    // everything else, counted as no byte of the next message.
    WireResult WriteData(WireSink& sink, const std::uint8_t* bytes, std::size_t count, std::size_t& written);
    // Bytes waiting for the server: at most kControlLimit, plus the second half of a
    // 0xFF a failed send left owed.
    std::size_t ControlQueued() const { return control_.size(); }
    // The first half of an escaped 0xFF went out and its second is owed.
    bool OwesHalfIac() const { return half_iac_sent_; }

    // What the negotiation learnt.
    bool ComPortAccepted() const { return us_[telnet::kComPort] == Q::Yes; }
    bool ComPortRefused() const { return com_port_refused_; }
    std::optional<std::uint32_t> AnsweredRate() const { return answered_rate_; }
    std::optional<std::uint8_t> AnsweredDataSize() const { return answered_data_size_; }
    std::optional<std::uint8_t> AnsweredParity() const { return answered_parity_; }
    std::optional<std::uint8_t> AnsweredStopSize() const { return answered_stop_size_; }

private:
    // RFC 1143's states of one option on one side (without its queue: this side asks
    // once, at the start, and never changes its mind).
    enum class Q : std::uint8_t { No, Yes, WantNo, WantYes };
    enum class InState : std::uint8_t { Data, Iac, Option, Sub, SubIac };

    void OnOption(std::uint8_t verb, std::uint8_t option);
    void OnSubnegotiation();
    void Ask(std::uint8_t verb, std::uint8_t option);
    void Queue(std::initializer_list<std::uint8_t> bytes);
    void QueueComPort(std::uint8_t command, const std::vector<std::uint8_t>& value);
    void Fail(Fault fault);
    WireResult Failed();

    Fault fault_ = Fault::None;
    InState in_state_ = InState::Data;
    std::uint8_t in_verb_ = 0;
    // The first bytes of the subnegotiation under way (enough for any COM-port
    // answer) and its whole length.
    std::vector<std::uint8_t> sub_;
    std::size_t sub_length_ = 0;
    std::vector<std::uint8_t> control_;
    // This side's options (WILL/WONT) and the server's (DO/DONT).
    Q us_[256] = {};
    Q him_[256] = {};
    // The first half of an escaped 0xFF went out; the second is owed before the next byte.
    bool half_iac_sent_ = false;
    std::vector<std::uint8_t> escaped_;

    bool com_port_refused_ = false;
    std::optional<std::uint32_t> answered_rate_;
    std::optional<std::uint8_t> answered_data_size_;
    std::optional<std::uint8_t> answered_parity_;
    std::optional<std::uint8_t> answered_stop_size_;
};

}  // namespace hostdeck
