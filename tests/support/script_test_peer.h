// A channel that records what a script player sends and hands out queued responses,
// plus a view that records what it prints. Single-threaded: responses are queued by the
// test and taken by Pump, never delivered from inside Send.
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "link/message_channel.h"
#include "protocol/isc_message.h"
#include "scripts/script_player.h"

namespace hostdeck::test {

class ScriptTestPeer : public MessageChannel {
public:
    bool Send(const std::uint8_t* bytes, std::size_t length) override {
        if (refuseSends) return false;
        sent.emplace_back(bytes, bytes + length);
        return true;
    }
    bool Receive(MessageBuffer buffer, std::size_t& length) override {
        if (responses.empty()) return false;
        const auto& m = responses.front();
        length = m.size();
        std::memcpy(buffer.data(), m.data(), m.size());
        responses.pop_front();
        return true;
    }
    void SetReceiveOwner(ReceiveOwner*) override {}

    // Queues a response of `length` bytes (length field = length, identifier id).
    void Respond(std::size_t length, std::uint16_t id = 0x0002) {
        std::vector<std::uint8_t> m(length, 0);
        if (length >= 2) WriteU16(m.data(), static_cast<std::uint16_t>(length));
        if (length >= 4) WriteU16(m.data() + 2, id);
        for (std::size_t i = 4; i < length; ++i) m[i] = static_cast<std::uint8_t>(i);
        responses.push_back(std::move(m));
    }

    std::vector<std::vector<std::uint8_t>> sent;
    std::deque<std::vector<std::uint8_t>> responses;
    bool refuseSends = false;
};

class RecordingScriptView : public ScriptView {
public:
    void PrintLine(const std::string& text) override { lines.push_back(text); }
    void ProgressChanged(int done, int total) override { progress.emplace_back(done, total); }
    void ScriptEnded(ScriptEnd how) override { ends.push_back(how); }

    std::vector<std::string> lines;
    std::vector<std::pair<int, int>> progress;
    std::vector<ScriptEnd> ends;
};

}  // namespace hostdeck::test
