// Runs a piece of a test as a user without privileges (nobody), as an ordinary user
// meets a serial port: root would be let into any device whatever its permissions.
#pragma once

#include <functional>
#include <string>

namespace hostdeck::test {

// Runs body in a child process, as user nobody when the test runs as root (as the test's
// own user otherwise), and returns what body returned; "" when that cannot be arranged.
std::string AsUnprivilegedUser(const std::function<std::string()>& body);

}  // namespace hostdeck::test
