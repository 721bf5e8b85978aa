// qz4702-board: the virtual QZ4702 evaluation board on a pseudo-terminal or a TCP port.
#include <iostream>
#include <string>
#include <vector>

#include "board/line/command_line.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    return hostdeck::board::RunCommandLine(args, "qz4702-board", std::cout, std::cerr);
}
