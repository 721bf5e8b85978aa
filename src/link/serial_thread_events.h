// What the serial thread's two OS backends share: the slots of its wait, in the
// order it serves them, and how much it reads per wake.
#pragma once

#include <cstddef>

namespace hostdeck::serial_thread {

// One read takes everything a tty buffers (4 KiB for n_tty) several times over.
inline constexpr std::size_t kReadChunk = 64 * 1024;
inline constexpr int kReadsPerWake = 16;

enum EventIndex { kQueueWritten = 0, kTxDone = 1, kRxDone = 2, kUnused = 3, kTerminate = 4, kEventCount = 5 };

}  // namespace hostdeck::serial_thread
