// The USB adapter's device name, which stays while the adapter comes and goes: a
// symbolic link standing for /dev/ttyUSB0 in a temporary folder, pointed at whichever
// pty (board) is plugged in. Linux only.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "support/scratch_dir.h"

namespace hostdeck::test {

class AdapterName {
public:
    AdapterName() : path_(dir_ / "ttyUSB0") {}
    AdapterName(const AdapterName&) = delete;
    AdapterName& operator=(const AdapterName&) = delete;

    bool PlugIn(const std::string& target) {
        std::error_code error;
        std::filesystem::remove(path_, error);
        std::filesystem::create_symlink(target, path_, error);
        return !error;
    }
    void Unplug() {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    const std::string& Path() const { return path_; }

private:
    ScratchDir dir_{"adapter"};
    std::string path_;
};

}  // namespace hostdeck::test
