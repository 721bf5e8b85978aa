// A million messages each way through one SerialLink over a pseudo-terminal, cut into
// random fragments on the line: none lost, duplicated, reordered or altered. Every
// message carries its sequence number; its length and contents follow from it, so both
// ends check what they get without keeping a copy.
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "link/receive_owner.h"
#include "link/serial_link.h"
#include "protocol/isc_message.h"
#include "support/pty_pair.h"
#include "support/recording_notifier.h"
#include "support/waking_owner.h"

namespace hostdeck {
namespace {

using namespace std::chrono_literals;

// Sanitizer builds run the same test on a tenth of the messages.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::uint32_t kMessages = 100'000;
#else
// The length field is 16 bits, so the sequence number at offset 4 is what tells a million messages
// apart.
constexpr std::uint32_t kMessages = 1'000'000;
#endif
// Without progress for this long the test gives up instead of hanging.
constexpr auto kStall = 10s;

// A fixed bit-mixing hash, so both ends derive the same lengths from a sequence number without
// sharing state.
std::uint32_t Mix(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    return x ^ (x >> 16);
}

// Message `seq` of a direction: mostly short, now and then up to MaxMessageBytes.
std::size_t LengthOf(std::uint32_t seq, std::uint32_t salt) {
    // About one hash in 997 gives a long message of 8 to MaxMessageBytes bytes. The rest give 8 +
    // (0..40), that is 8 to 48 bytes.
    const std::uint32_t h = Mix(seq * 2654435761U + salt);
    if (h % 997 == 0) return 8 + h % (MaxMessageBytes - 7);
    return 8 + h % 41;
}

// `out` must hold MaxMessageBytes. The id is 0x7000 plus the low 12 bits of seq, and seq sits at
// offset 4. For example, seq 5 gives id 0x7005, and byte 8 is 13, truncated to 8 bits.
std::size_t Build(std::uint32_t seq, std::uint32_t salt, std::uint8_t* out) {
    const std::size_t length = LengthOf(seq, salt);
    WriteU16(out, static_cast<std::uint16_t>(length));
    WriteU16(out + 2, static_cast<std::uint16_t>(0x7000 + (seq & 0xFFF)));
    WriteU32(out + 4, seq);
    for (std::size_t i = 8; i < length; ++i) out[i] = static_cast<std::uint8_t>(seq + i);
    return length;
}

bool Matches(std::uint32_t seq, std::uint32_t salt, const std::uint8_t* message, std::size_t length) {
    std::uint8_t expected[MaxMessageBytes];
    const std::size_t n = Build(seq, salt, expected);
    // Both the length and every byte must agree with the message rebuilt from seq.
    return n == length && std::memcmp(expected, message, n) == 0;
}

// Separate salts make the two directions carry different lengths for the same sequence number.
constexpr std::uint32_t kToHost = 1, kToBoard = 2;

struct Figures {
    std::uint64_t bytes = 0;
    std::uint64_t fragments = 0;
};

TEST(LinkStress, MillionMessagesEachWayInRandomFragments) {
    test::PtyPair pty;
    ASSERT_TRUE(pty.Valid()) << pty.Error();
    test::RecordingNotifier notifier;
    test::WakingOwner owner;
    // The link opens the slave side. The test's threads play the board on the master side.
    SerialLink link(&owner, pty.SlavePath(), 922000, notifier);
    const auto started = std::chrono::steady_clock::now();

    // Board side writes: the messages back to back, cut at random.
    Figures inbound;
    std::atomic<bool> writerFailed{false};
    std::thread writer([&] {
        // A fixed seed repeats the same fragment pattern on every run.
        std::mt19937 random(11);
        std::vector<std::uint8_t> stream;
        std::uint32_t next = 0;
        std::size_t head = 0;
        while (next < kMessages || head < stream.size()) {
            // Keeps up to 64 KiB queued. The consumed prefix is erased before appending, so the
            // stream stays bounded. Each message is built into MaxMessageBytes of room, then
            // shrunk to its real length.
            while (next < kMessages && stream.size() - head < 64 * 1024) {
                if (head > 0) {
                    stream.erase(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(head));
                    head = 0;
                }
                const std::size_t at = stream.size();
                stream.resize(at + MaxMessageBytes);
                stream.resize(at + Build(next++, kToHost, stream.data() + at));
            }
            // One write in four is 1 to 7 bytes, shorter than a header, so headers get split
            // across reads. The rest are 8 to 2007 bytes.
            const std::size_t want = random() % 4 == 0 ? 1 + random() % 7 : 8 + random() % 2000;
            const std::size_t n = std::min(want, stream.size() - head);
            if (!pty.WriteAll(stream.data() + head, n, kStall)) {
                writerFailed = true;
                return;
            }
            head += n;
            inbound.bytes += n;
            ++inbound.fragments;
        }
    });

    // Host side sends, never more than a window ahead of what the board side has read.
    std::atomic<std::uint32_t> boardGot{0};
    std::atomic<bool> senderFailed{false};
    std::thread sender([&] {
        std::uint8_t message[MaxMessageBytes];
        for (std::uint32_t seq = 0; seq < kMessages; ++seq) {
            auto waited = std::chrono::steady_clock::now();
            // boardGot never passes seq, so the unsigned difference cannot wrap. The sender stays
            // at most 20000 messages ahead and fails if the reader makes no progress for kStall.
            while (seq - boardGot.load() > 20000) {
                if (std::chrono::steady_clock::now() - waited > kStall) {
                    senderFailed = true;
                    return;
                }
                std::this_thread::sleep_for(100us);
            }
            const std::size_t length = Build(seq, kToBoard, message);
            if (!link.Send(message, length)) {
                senderFailed = true;
                return;
            }
        }
    });

    // Board side reads and checks what the host sent.
    std::atomic<bool> boardBad{false};
    std::thread boardReader([&] {
        std::vector<std::uint8_t> buffer;
        std::vector<std::uint8_t> chunk(64 * 1024);
        std::size_t head = 0;
        std::uint32_t seq = 0;
        auto lastProgress = std::chrono::steady_clock::now();
        while (seq < kMessages) {
            pollfd fd{pty.MasterFd(), POLLIN, 0};
            // Polling with a 100 ms bound lets the reader notice a stall. It returns on end of
            // file or on any error other than EAGAIN or EINTR.
            if (::poll(&fd, 1, 100) <= 0) {
                if (std::chrono::steady_clock::now() - lastProgress > kStall) return;
                continue;
            }
            const ssize_t n = ::read(pty.MasterFd(), chunk.data(), chunk.size());
            if (n <= 0) {
                if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
                return;
            }
            lastProgress = std::chrono::steady_clock::now();
            buffer.insert(buffer.end(), chunk.begin(), chunk.begin() + n);
            while (buffer.size() - head >= IscHeaderBytes) {
                const std::size_t length = ReadU16(buffer.data() + head);
                // A partial message stays buffered until the next read completes it. boardGot is
                // published after each whole message, which advances the sender's window.
                if (buffer.size() - head < length) break;
                if (!Matches(seq, kToBoard, buffer.data() + head, length)) {
                    boardBad = true;
                    return;
                }
                head += length;
                boardGot = ++seq;
            }
            buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(head));
            head = 0;
        }
    });

    // Host side takes and checks what the board side sent.
    std::vector<std::uint8_t> message(MaxMessageBytes);
    std::uint32_t received = 0;
    std::uint32_t wrong = 0;
    std::uint64_t announced = 0;
    while (received < kMessages) {
        std::size_t length = 0;
        bool took = false;
        while (link.Receive(MessageBuffer(message), length)) {
            took = true;
            // The sequence field is checked first, then every byte. Only the first mismatch is
            // reported, but received still advances.
            if (ReadU32(message.data() + 4) != received || !Matches(received, kToHost, message.data(), length)) {
                if (++wrong == 1)
                    ADD_FAILURE() << "message " << received << " arrived as " << ReadU32(message.data() + 4) << " with "
                                  << length << " bytes";
            }
            ++received;
        }
        if (wrong > 0 || writerFailed) break;
        if (!took) {
            // If the owner's count is unchanged after kStall, nothing arrived and the loop stops
            // rather than hangs.
            const std::uint64_t now = owner.WaitBeyond(announced, kStall);
            if (now == announced) break;  // stalled
            announced = now;
        }
    }
    // Each thread ends by finishing or by its own stall or failure check, so the joins return.
    writer.join();
    sender.join();
    boardReader.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // The link is stopped only after the timing is taken, so its shutdown is not measured.
    link.Stop();

    EXPECT_FALSE(writerFailed);
    EXPECT_FALSE(senderFailed);
    EXPECT_FALSE(boardBad) << "message " << boardGot << " reached the board altered or out of order";
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(received, kMessages);
    EXPECT_EQ(boardGot.load(), kMessages);
    std::size_t extra = 0;
    // Nothing may remain queued beyond the expected messages, with no drops and no reports.
    EXPECT_FALSE(link.Receive(MessageBuffer(message), extra));
    EXPECT_EQ(link.OversizeDropped(), 0u);
    EXPECT_TRUE(notifier.Texts().empty());
    std::printf(
        "link stress: %u messages each way, %.1f MB to the host in %llu fragments, %.2f s, "
        "%.0f messages/s each way\n",
        kMessages, inbound.bytes / 1e6, static_cast<unsigned long long>(inbound.fragments), seconds,
        kMessages / seconds);
}

}  // namespace
}  // namespace hostdeck
