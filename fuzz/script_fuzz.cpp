// ISC script text through the parser and the player.
//
// The whole input is the script. It is played twice: against the in-memory peer that
// answers every wait exactly, and against one that answers with responses of random
// sizes (seeded from the script), sends unexpected messages, stops and resumes. Checks:
// the parser only moves forward and ends for good, no printed line is longer than the
// player's line buffer allows, every transmitted message fits the transmit buffer, and
// the player always comes to an end.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "link/message_channel.h"
#include "protocol/isc_message.h"
#include "scripts/script_parser.h"
#include "scripts/script_player.h"

namespace {

using namespace hostdeck;

class CountingChannel : public MessageChannel {
public:
    bool Send(const std::uint8_t* bytes, std::size_t length) override {
        FUZZ_CHECK(bytes != nullptr && length >= 1 && length <= kScriptMaxTransmitBytes);
        volatile std::uint8_t touch = bytes[length - 1];  // the whole message is readable
        (void)touch;
        ++sent;
        return true;
    }
    bool Receive(MessageBuffer, std::size_t&) override { return false; }
    void SetReceiveOwner(ReceiveOwner*) override {}
    std::size_t sent = 0;
};

class Lines : public ScriptView {
public:
    void PrintLine(const std::string& text) override {
        // Echo lines hold at most 199 characters; trace and error lines stay short too,
        // apart from an error naming a line number.
        FUZZ_CHECK(text.size() <= 260);
        ++count;
    }
    void ScriptEnded(ScriptEnd how) override {
        FUZZ_CHECK(how != ScriptEnd::None);
        ++ended;
    }
    std::size_t count = 0;
    int ended = 0;
};

void CheckParser(std::string_view text) {
    ScriptParser parser(text);
    std::size_t last = 0;
    for (std::size_t i = 0; i <= text.size() + 1; ++i) {
        const ScriptCommand c = parser.Next();
        FUZZ_CHECK(parser.Position() >= last && parser.Position() <= text.size());
        last = parser.Position();
        if (c.kind == ScriptCommandKind::Transmit)
            FUZZ_CHECK(c.count >= 0 && static_cast<std::size_t>(c.count) <= kScriptMaxTransmitBytes);
        if (c.kind == ScriptCommandKind::Expect || c.kind == ScriptCommandKind::ExpectFile) FUZZ_CHECK(c.count >= 0);
        if (c.kind == ScriptCommandKind::Echo) FUZZ_CHECK(c.text.size() <= kScriptMaxEchoChars);
        if (c.kind == ScriptCommandKind::End || c.kind == ScriptCommandKind::Error) {
            // Final: the same command again, nothing more consumed.
            const ScriptCommand again = parser.Next();
            FUZZ_CHECK(again.kind == c.kind && parser.Position() == last);
            return;
        }
    }
    // Every command consumes at least one character, so the loop above always ends first.
    FUZZ_CHECK(false);
}

constexpr std::int64_t kMaxPiecesPerExpect = 64;

void PlayAgainstRandomPeer(std::string_view text) {
    unsigned long long seed = 1469598103934665603ull;
    for (unsigned char ch : text) seed = (seed ^ ch) * 1099511628211ull;
    fuzz::SplitMix random(seed);

    CountingChannel channel;
    Lines view;
    ScriptPlayer player(&channel, &view);
    std::vector<std::uint8_t> message(MaxMessageBytes);
    FUZZ_CHECK(player.Start(text));
    if (player.IsRunning()) FUZZ_CHECK(!player.Start(text));  // one script at a time
    for (int step = 0; player.IsRunning(); ++step) {
        if (step == 2000) {
            player.Stop();
            break;
        }
        const unsigned long long action = random.Below(16);
        if (player.IsPaused()) {
            if (action == 0) {
                player.Stop();
            } else if (action == 1) {
                WriteU16(message.data(), 4);
                player.OnMessage(4, message.data());
                FUZZ_CHECK(player.IsPaused());
            } else {
                player.Resume();
            }
            continue;
        }
        FUZZ_CHECK(player.IsWaitingForBytes());
        FUZZ_CHECK(player.BytesExpected() >= 0);
        if (player.BytesExpected() > kMaxPiecesPerExpect * static_cast<std::int64_t>(MaxMessageBytes)) {
            // Thousands of full messages for one count take the same path every time and
            // used to cost most of a run; the in-memory peer stops at the same size.
            player.Stop();
            break;
        }
        if (action == 0) {
            player.Resume();  // not paused: only a line
            FUZZ_CHECK(player.IsWaitingForBytes());
            continue;
        }
        // Mostly what is still expected, sometimes a piece of it, sometimes too much.
        const std::size_t expected = static_cast<std::size_t>(player.BytesExpected());
        std::size_t length = std::min(expected, MaxMessageBytes);
        if (action < 4) length = 4 + random.Below(MaxMessageBytes - 3);
        if (length < 4) length = 4;
        WriteU16(message.data(), static_cast<std::uint16_t>(length));
        FUZZ_CHECK(player.OnMessage(length, message.data()));
    }
    FUZZ_CHECK(!player.IsRunning());
    FUZZ_CHECK(view.ended == 1);
    FUZZ_CHECK(player.LastEnd() != ScriptEnd::None);
    FUZZ_CHECK(player.TransmitsDone() <= player.TransmitsTotal());
    FUZZ_CHECK(channel.sent <= static_cast<std::size_t>(player.TransmitsDone()));
    player.Stop();  // not running: nothing happens
    FUZZ_CHECK(view.ended == 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CheckParser(text);

    const ScriptTranscript transcript = PlayScriptInMemory(text);
    FUZZ_CHECK(transcript.end != ScriptEnd::None);
    FUZZ_CHECK(!transcript.lines.empty() && transcript.lines.front() == "*** starting script");
    for (const std::string& line : transcript.lines) FUZZ_CHECK(line.size() <= 260);

    PlayAgainstRandomPeer(text);
    return 0;
}
