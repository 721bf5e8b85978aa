// How every hostdeck-cli command opens the files it is given: folders, pipes and
// over-large files are refused before anything waits on them or holds them, and
// Ctrl-C ends a long read.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/run_command.h"
#include "support/scratch_dir.h"

namespace hostdeck::test {
namespace {

namespace fs = std::filesystem;

std::string Cli(const std::string& args) { return BuiltTool("hostdeck-cli") + " " + args; }

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class CliInputFiles : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(scratch_.Valid()); }

    // A file of `size` bytes that takes no room on the disk (a hole).
    std::string Sparse(const std::string& name, std::uintmax_t size) {
        const fs::path path = dir_ / name;
        std::ofstream(path).close();
        fs::resize_file(path, size);
        return path.string();
    }

    test::ScratchDir scratch_{"cli-input"};
    const fs::path dir_ = scratch_.Path();
};

TEST_F(CliInputFiles, FoldersAndPipesAreRefusedByEveryCommand) {
    const std::string folder = (dir_ / "named.isc").string();
    fs::create_directories(folder);
    const std::string pipe = (dir_ / "pipe.mp3").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    struct Case {
        std::string args;
        std::string expected;
    };
    const std::string isDir = folder + ": Is a directory";
    const std::string notRegular = pipe + ": Not a regular file";
    const Case cases[] = {
        {"speak --simulate --file " + folder, "hostdeck-cli: speak: " + isDir},
        {"decode --trace-file " + folder, "hostdeck-cli: decode: " + isDir},
        {"probe " + folder, "hostdeck-cli: probe: " + isDir},
        {"script run --simulate " + folder, "hostdeck-cli: script run: " + isDir},
        {"script run --simulate 2 " + folder, "hostdeck-cli: script run: " + isDir},
        {"play --simulate " + folder, "hostdeck-cli: play: " + isDir},
        // A pipe without a writer would hold the command at its opening.
        {"probe " + pipe, "hostdeck-cli: probe: " + notRegular},
        {"speak --simulate --file " + pipe, "hostdeck-cli: speak: " + notRegular},
        {"decode --trace-file " + pipe, "hostdeck-cli: decode: " + notRegular},
        {"script run --simulate " + pipe, "hostdeck-cli: script run: " + notRegular},
        {"play --simulate " + pipe, "hostdeck-cli: play: " + notRegular},
    };
    for (const Case& c : cases) {
        const auto r = RunCommand(Cli(c.args), 30);
        EXPECT_EQ(r.exitCode, 1) << c.args << "\n" << r.out;
        EXPECT_TRUE(Contains(r.out, c.expected)) << c.args << "\n" << r.out;
        EXPECT_FALSE(Contains(r.out, "play: MP3")) << c.args << "\n" << r.out;
        EXPECT_FALSE(Contains(r.out, "*** starting script")) << c.args << "\n" << r.out;
    }
    const auto ports = RunCommand(Cli("send --ports-from " + pipe + " 5"), 30);
    EXPECT_EQ(ports.exitCode, 2) << ports.out;
    EXPECT_TRUE(Contains(ports.out, "can't read the port list " + notRegular)) << ports.out;
}

TEST_F(CliInputFiles, FilesOverTheirLimitAreRefusedUnread) {
    struct Case {
        std::string args;
        std::string expected;
        int exitCode;
    };
    const std::string script = Sparse("huge.isc", (std::uintmax_t{5} << 30));
    const std::string bigScript = Sparse("big.isc", 64 * 1024 * 1024 + 1);
    const std::string text = Sparse("big.txt", 1024 * 1024 + 1);
    const std::string ports = Sparse("ports.txt", 1024 * 1024 + 1);
    const Case cases[] = {
        {"script run --simulate " + script, script + ": larger than 64 MiB, the most hostdeck-cli reads of a script",
         1},
        {"script run --simulate 3 " + bigScript, bigScript + ": larger than 64 MiB", 1},
        {"speak --simulate --file " + text, text + ": larger than 1 MiB, the most hostdeck-cli reads of a text file",
         1},
        {"send --ports-from " + ports + " 5", "can't read the port list " + ports + ": larger than 1 MiB", 2},
    };
    for (const Case& c : cases) {
        const auto r = RunCommand(Cli(c.args), 30);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args << "\n" << r.out;
        EXPECT_TRUE(Contains(r.out, c.expected)) << c.args << "\n" << r.out;
    }
    // At the limit a script is read (and played: these zero bytes are no script lines).
    fs::resize_file(bigScript, 64 * 1024 * 1024);
    const auto atLimit = RunCommand(Cli("script run --simulate " + bigScript), 60);
    EXPECT_FALSE(Contains(atLimit.out, "larger than")) << atLimit.out;
    EXPECT_TRUE(Contains(atLimit.out, "*** starting script")) << atLimit.out;
}

TEST_F(CliInputFiles, CtrlCEndsALongReadAndOneEndlessLineIsNotKept) {
    // 1 TiB of zero bytes without a line end: reading it all would take hours.
    const std::string trace = Sparse("endless.trace", std::uintmax_t{1} << 40);
    // Once 512 MiB have been read (at most 20 s of polling), the peak memory, then Ctrl-C.
    const fs::path script = dir_ / "interrupt.sh";
    std::ofstream(script) << Cli("decode --trace-file " + trace) << " &\n"
                          << "pid=$!; n=0\n"
                          << "read_so_far() { cat /proc/$pid/fdinfo/* 2>/dev/null | "
                             "awk '/^pos:/ { if ($2 > m) m = $2 } END { print m + 0 }'; }\n"
                          << "until [ $(read_so_far) -gt 536870912 ] || [ $n -ge 400 ]; do sleep 0.05; n=$((n+1)); "
                             "done\n"
                          << "echo \"read $(read_so_far)\"; grep VmHWM /proc/$pid/status\n"
                          << "kill -INT $pid; wait $pid\n";
    const auto r = RunCommand("sh " + script.string(), 60);
    EXPECT_EQ(r.exitCode, 130) << r.out;
    EXPECT_TRUE(Contains(r.out, "hostdeck-cli: decode: " + trace + ": interrupted")) << r.out;
    const auto read = r.out.find("read ");
    ASSERT_NE(read, std::string::npos) << r.out;
    EXPECT_GT(std::stoll(r.out.substr(read + 5)), 512ll * 1024 * 1024) << r.out;
    const auto peak = r.out.find("VmHWM:");
    ASSERT_NE(peak, std::string::npos) << r.out;
    // Far below what was read, with room for a sanitizer's own memory.
    EXPECT_LT(std::stol(r.out.substr(peak + 6)), 256 * 1024) << "kB, " << r.out;
}

}  // namespace
}  // namespace hostdeck::test
