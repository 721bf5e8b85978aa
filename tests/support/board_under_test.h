// The board an end-to-end test talks to: the virtual board on a pseudo-terminal,
// or a real board when HOSTDECK_TEST_PORT names its port, a device or a board served
// over the network (rfc2217://HOST:PORT, socket://HOST:PORT) (HOSTDECK_TEST_BAUD its
// line rate, 461000 by default). Tests that need the virtual board itself (faults
// injected into it, its record of what it received) skip on a real board.
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace hostdeck::board {
class VirtualBoard;
}

namespace hostdeck::test {

// The real board's port named by HOSTDECK_TEST_PORT, or "".
std::string RealBoardPort();
// The line rate for the real board (HOSTDECK_TEST_BAUD), or the link's default.
int RealBoardBaud();

class BoardUnderTest {
public:
    BoardUnderTest();
    ~BoardUnderTest();
    // Starts the virtual board unless a real port is named; false with error.
    bool Start(std::string* error);
    void Stop();
    bool IsReal() const { return !real_port_.empty(); }
    std::string PortPath() const;
    int Baud() const;
    // The virtual board; null on a real board.
    board::VirtualBoard* Virtual() { return virtual_.get(); }

private:
    std::string real_port_;
    std::unique_ptr<board::VirtualBoard> virtual_;
};

}  // namespace hostdeck::test

// For tests that inject faults into the virtual board or read its record.
#define HOSTDECK_SKIP_ON_REAL_BOARD()                                                        \
    do {                                                                                     \
        if (!::hostdeck::test::RealBoardPort().empty())                                      \
            GTEST_SKIP() << "needs the virtual board (HOSTDECK_TEST_PORT names a real one)"; \
    } while (0)
