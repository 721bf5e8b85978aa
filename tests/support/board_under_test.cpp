#include "support/board_under_test.h"

#include <cstdlib>

#include "board/virtual_board.h"
#include "link/port_url.h"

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
    if (IsReal()) {
        // A board served over the network: a malformed name stops the test here, with
        // what is wrong with it, not at the link's first open.
        std::string wrong;
        if (IsPortUrl(real_port_) && !ParsePortUrl(real_port_, wrong)) {
            if (error) *error = "HOSTDECK_TEST_PORT " + real_port_ + ": " + wrong;
            return false;
        }
        return true;
    }
    virtual_ = std::make_unique<board::VirtualBoard>();
    return virtual_->Start(error);
}

void BoardUnderTest::Stop() {
    if (virtual_) virtual_->Stop();
}

std::string BoardUnderTest::PortPath() const { return IsReal() ? real_port_ : virtual_ ? virtual_->PortPath() : ""; }

int BoardUnderTest::Baud() const { return IsReal() ? RealBoardBaud() : 922000; }

}  // namespace hostdeck::test
