#include "platform/os_files.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include "platform/system_error_text.h"

namespace hostdeck {
namespace {

constexpr int kTemporaryNameTries = 64;

// Unpredictable where the system has a source; the clock and a counter otherwise, so
// that a second try never repeats the first (the exclusive creation is what keeps
// the file safe, the randomness only keeps others from taking the names first).
std::uint32_t RandomWord() {
    static std::atomic<std::uint32_t> counter{0};
    try {
        std::random_device device;
        return device();
    } catch (...) {
        const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
        return static_cast<std::uint32_t>(ticks) * 2654435761u + ++counter;
    }
}

}  // namespace

TemporaryFile CreateTemporaryBeside(const std::string& path) {
    for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(RandomWord()));
        std::string name = path + ".tmp" + suffix;
        const int fd = CreateExclusive(name);
        if (fd >= 0) return {fd, std::move(name)};
        if (errno != EEXIST) return {};
    }
    errno = EEXIST;
    return {};
}

std::string FixedNameFailureReason(int error) {
    if (error == ELOOP) return "It is a symbolic link, which is not followed.";
    if (error == EINVAL) return "It is not a regular file.";
    return RuntimeErrorText(error);
}

}  // namespace hostdeck
