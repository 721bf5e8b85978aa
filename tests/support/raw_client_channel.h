// A MessageChannel over RawBoardClient, so host code (the sequencer) can talk to
// the virtual board in tests without the host's serial link. Single-threaded:
// Receive polls the line briefly; nobody is notified.
#pragma once

#include <cstring>

#include "link/message_channel.h"
#include "protocol/isc_message.h"
#include "support/board_client.h"

namespace hostdeck::test {

class RawClientChannel : public MessageChannel {
public:
    explicit RawClientChannel(RawBoardClient& client) : client_(client) {}
    bool Send(const std::uint8_t* bytes, std::size_t length) override {
        return client_.SendBytes(std::vector<std::uint8_t>(bytes, bytes + length));
    }
    bool Receive(MessageBuffer buffer, std::size_t& length) override {
        const auto m = client_.Receive(std::chrono::milliseconds(1));
        if (!m || m->payload.size() + IscHeaderBytes > MaxMessageBytes) return false;
        length = IscHeaderBytes + m->payload.size();
        WriteU16(buffer.data(), static_cast<std::uint16_t>(length));
        WriteU16(buffer.data() + 2, m->id);
        if (!m->payload.empty()) std::memcpy(buffer.data() + IscHeaderBytes, m->payload.data(), m->payload.size());
        return true;
    }
    void SetReceiveOwner(ReceiveOwner*) override {}

private:
    RawBoardClient& client_;
};

}  // namespace hostdeck::test
