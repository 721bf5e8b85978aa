// A bare client of the virtual board for tests: opens the board's port raw,
// frames and reads ISC messages itself (nothing of the host's link is used).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hostdeck::test {

struct RawMessage {
    std::uint16_t id = 0;
    std::vector<std::uint8_t> payload;
    std::uint16_t U16(std::size_t at) const;  // payload offset; 0xFFFF when outside
    std::uint32_t U32(std::size_t at) const;  // payload offset; 0xFFFFFFFF when outside
};

class RawBoardClient {
public:
    explicit RawBoardClient(const std::string& port);
    // Takes over a descriptor already open on the board (a connected socket).
    static std::unique_ptr<RawBoardClient> Adopt(int fd);
    ~RawBoardClient();
    RawBoardClient(const RawBoardClient&) = delete;
    RawBoardClient& operator=(const RawBoardClient&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    bool Send(std::uint16_t id, const std::vector<std::uint8_t>& payload = {});
    bool SendBytes(const std::vector<std::uint8_t>& bytes);
    // The next message, or nullopt after timeout.
    std::optional<RawMessage> Receive(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Messages up to and including the first with id; nullopt after timeout.
    std::optional<std::vector<RawMessage>> ReceiveUntil(std::uint16_t id,
                                                        std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Raw bytes that arrive within the time (for malformed frames).
    std::vector<std::uint8_t> ReadBytes(std::size_t count, std::chrono::milliseconds timeout);
    // True when the line reports a hang-up within the time.
    bool WaitForHangUp(std::chrono::milliseconds timeout);
    // Sends a request and returns its response (skipping indications).
    std::optional<RawMessage> Request(std::uint16_t id, const std::vector<std::uint8_t>& payload = {},
                                      std::chrono::milliseconds timeout = std::chrono::seconds(5));
    void Close();

private:
    RawBoardClient() = default;
    bool Fill(std::chrono::steady_clock::time_point deadline);
    int fd_ = -1;
    std::vector<std::uint8_t> buffer_;
};

std::vector<std::uint8_t> TtsConfigPayload(std::uint8_t language, std::uint8_t voice, std::uint8_t parser,
                                           std::uint16_t word_rate, std::uint8_t sample_rate_code = 1);
std::vector<std::uint8_t> SpeakPayload(const std::string& text, std::uint8_t flag = 1);
// ISC_AUDIODEC_CONFIG_REQ payload for a host stream of codec (1 MP3, 2 AAC, 5 MP4).
std::vector<std::uint8_t> DecoderConfigPayload(std::uint8_t codec, std::uint8_t channels = 0,
                                               std::uint32_t sample_rate = 0);
// ISC_AUDIODEC_DECODE_REQ payload: u32 count, the bytes, padded to even.
std::vector<std::uint8_t> DecodePayload(const std::uint8_t* data, std::size_t count);

}  // namespace hostdeck::test
