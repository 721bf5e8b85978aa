// A new, empty folder under the system's temporary folder for one test (or one
// fixture), removed with everything in it when the object goes. Every test that
// needs files of its own makes them here.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

namespace hostdeck::test {

class ScratchDir {
public:
    // The folder is named hostdeck-<tag>-<random>; Path() is empty if none could be made.
    explicit ScratchDir(const std::string& tag = "test") {
        std::error_code error;
        const auto base = std::filesystem::temp_directory_path(error);
        if (error) return;
        std::random_device seed;
        std::mt19937_64 random(seed());
        for (int attempt = 0; attempt < 100; ++attempt) {
            auto candidate = base / ("hostdeck-" + tag + "-" + std::to_string(random() % 1000000000));
            // create_directory is false for a folder that already exists: another test's.
            if (std::filesystem::create_directory(candidate, error)) {
                path_ = std::move(candidate);
                return;
            }
        }
    }
    ~ScratchDir() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    bool Valid() const { return !path_.empty(); }
    std::string Path() const { return path_.string(); }
    // A path inside the folder.
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    // Writes a file (and the folders it needs) inside the folder.
    void Write(const std::string& name, const std::string& contents) const {
        const auto file = path_ / name;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << contents;
    }

private:
    std::filesystem::path path_;
};

}  // namespace hostdeck::test
