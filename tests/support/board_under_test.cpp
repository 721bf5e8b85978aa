#include "support/board_under_test.h"

#include <cstdlib>

#include "board/virtual_board.h"

namespace hostdeck::test {

std::string RealBoardPort() {
    const char* port = std::getenv("HOSTDECK_TEST_PORT");
    return port != nullptr ? std::string(port) : std::string();
}

int RealBoardBaud() {
    const char* baud = std::getenv("HOSTDECK_TEST_BAUD");
    const int value = baud != nullptr ? std::atoi(baud) : 0;
    return value > 0 ? value : 461000;
}

BoardUnderTest::BoardUnderTest() : real_port_(RealBoardPort()) {}

BoardUnderTest::~BoardUnderTest() { Stop(); }

bool BoardUnderTest::Start(std::string* error) {
    if (IsReal()) return true;
    virtual_ = std::make_unique<board::VirtualBoard>();
    return virtual_->Start(error);
}

void BoardUnderTest::Stop() {
    if (virtual_) virtual_->Stop();
}

std::string BoardUnderTest::PortPath() const { return IsReal() ? real_port_ : virtual_ ? virtual_->PortPath() : ""; }

int BoardUnderTest::Baud() const { return IsReal() ? RealBoardBaud() : 922000; }

}  // namespace hostdeck::test
