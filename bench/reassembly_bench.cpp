// Receive reassembly cost: ns per byte through ReceiveQueue for 4196-byte messages,
// fed as whole reads (PutBytes of 4096-byte blocks, as the serial thread does) and
// one byte per put, each followed by taking the messages out; beside a plain memcpy
// of the same bytes in the same run. Best of several rounds (noisy machines).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "link/message_queue.h"
#include "link/receive_owner.h"
#include "protocol/isc_message.h"

using namespace hostdeck;

namespace {

class CountingOwner : public ReceiveOwner {
public:
    void MessageArrived() override { ++arrivals; }
    std::size_t arrivals = 0;
};

constexpr std::size_t kMessages = 2000;
constexpr std::size_t kReadBlock = 4096;
constexpr int kRounds = 7;

template <typename F>
double BestNsPerByte(std::size_t bytes, F&& run) {
    double best = 1e30;
    for (int round = 0; round < kRounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        run();
        const auto end = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::nano>(end - start).count() / bytes);
    }
    return best;
}

}  // namespace

int main() {
    std::vector<std::uint8_t> stream(kMessages * MaxMessageBytes);
    for (std::size_t m = 0; m < kMessages; ++m) {
        std::uint8_t* p = stream.data() + m * MaxMessageBytes;
        for (std::size_t i = 0; i < MaxMessageBytes; ++i) p[i] = static_cast<std::uint8_t>(m + i * 7);
        WriteU16(p, static_cast<std::uint16_t>(MaxMessageBytes));
        WriteU16(p + 2, static_cast<std::uint16_t>(m));
    }
    const std::size_t total = stream.size();
    std::vector<std::uint8_t> copy(kReadBlock);
    std::vector<std::uint8_t> taken(MaxMessageBytes);
    volatile std::uint8_t sink = 0;

    // Peer: copy each read-sized block once, as the minimum any receive path must do.
    const double memcpyNs = BestNsPerByte(total, [&] {
        for (std::size_t offset = 0; offset < total; offset += kReadBlock) {
            const std::size_t n = std::min(kReadBlock, total - offset);
            std::memcpy(copy.data(), stream.data() + offset, n);
            sink = sink + copy[n - 1];
        }
    });

    CountingOwner owner;
    ReceiveQueue queue(&owner);
    std::size_t length = 0;
    const double blockNs = BestNsPerByte(total, [&] {
        for (std::size_t offset = 0; offset < total; offset += kReadBlock) {
            const std::size_t n = std::min(kReadBlock, total - offset);
            queue.PutBytes(stream.data() + offset, n);
            while (queue.Take(MessageBuffer(taken), length)) sink = sink + taken[length - 1];
        }
    });

    const double byteNs = BestNsPerByte(total, [&] {
        for (std::size_t offset = 0; offset < total; ++offset) {
            queue.Put(stream.data() + offset, 1);
            if (queue.State() == ReassemblyState::Idle) {
                while (queue.Take(MessageBuffer(taken), length)) sink = sink + taken[length - 1];
            }
        }
    });

    const bool intact = owner.arrivals == kMessages * 2 * kRounds && queue.OversizeDropped() == 0;
    std::printf("reassembly of %zu x %zu-byte messages (%zu bytes), best of %d rounds\n", kMessages, MaxMessageBytes,
                total, kRounds);
    std::printf("  memcpy of %zu-byte blocks      : %7.3f ns/byte\n", kReadBlock, memcpyNs);
    std::printf("  ReceiveQueue PutBytes + Take   : %7.3f ns/byte  (ratio to memcpy %.1f, target <= 3 ns/byte: %s)\n",
                blockNs, blockNs / memcpyNs, blockNs <= 3.0 ? "met" : "MISSED");
    std::printf("  ReceiveQueue Put per byte+Take : %7.3f ns/byte  (ratio to memcpy %.1f)\n", byteNs,
                byteNs / memcpyNs);
    std::printf("  messages intact: %s\n", intact ? "yes" : "NO");
    return intact ? 0 : 1;
}
