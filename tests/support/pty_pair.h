// A pseudo-terminal pair for tests: the code under test opens the slave path as its
// serial port; the test drives the raw master side.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace hostdeck::test {

// Writes every byte to a non-blocking fd, waiting for room (poll) up to timeout.
bool WriteAllBounded(int fd, const std::uint8_t* bytes, std::size_t count, std::chrono::milliseconds timeout);

class PtyPair {
public:
    PtyPair();  // check Valid() / Error()
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool Valid() const { return master_ >= 0; }
    const std::string& Error() const { return error_; }
    const std::string& SlavePath() const { return slave_path_; }
    int MasterFd() const { return master_; }

    // Writes every byte to the master (blocking with poll, up to timeout).
    bool WriteAll(const std::uint8_t* bytes, std::size_t count,
                  std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
    bool WriteAll(const std::vector<std::uint8_t>& bytes) { return WriteAll(bytes.data(), bytes.size()); }
    // Reads exactly count bytes from the master, or what arrived before timeout.
    std::vector<std::uint8_t> ReadExactly(std::size_t count,
                                          std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
    // Closes the master: the slave side sees a hang-up.
    void CloseMaster();

private:
    int master_ = -1;
    std::string slave_path_;
    std::string error_;
};

}  // namespace hostdeck::test
