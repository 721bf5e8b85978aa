// The README's command-line examples work for a reader starting in an empty folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/run_command.h"
#include "support/scratch_dir.h"

namespace hostdeck::test {
namespace {

namespace fs = std::filesystem;

// The indented example lines of the README section titled `title`, up to its first
// paragraph of prose.
std::vector<std::string> ExampleLines(const std::string& title) {
    std::ifstream readme(std::string(HOSTDECK_SOURCE_DIR) + "/README.md");
    std::string line;
    while (std::getline(readme, line) && line != "## " + title) {}
    std::vector<std::string> examples;
    while (std::getline(readme, line)) {
        if (line.rfind("    ", 0) == 0) {
            examples.push_back(line.substr(4));
        } else if (!line.empty()) {
            break;
        }
    }
    return examples;
}

TEST(CliReadme, CommandLineExamplesRunFromAnEmptyFolder) {
    const auto examples = ExampleLines("Command line");
    ASSERT_FALSE(examples.empty());
    // Everything that needs no board or file of the reader's own, in order, in one shell
    // (so that a `cd` holds for the lines after it); hostdeck-cli is the one just built.
    std::string script = "set -e\nPATH='" + fs::path(BuiltTool("hostdeck-cli")).parent_path().string() + "':$PATH\n";
    int run = 0;
    for (const std::string& line : examples) {
        const bool ownFiles = line.find('~') != std::string::npos;
        const bool boardless = line.find("--simulate") != std::string::npos ||
                               line.find("--make-samples") != std::string::npos ||
                               line.find("--help") != std::string::npos;
        if (ownFiles || !boardless) continue;
        script += "echo '>>> " + line.substr(0, line.find('#')) + "'\n" + line + "\n";
        ++run;
    }
    EXPECT_GE(run, 5) << script;
    const test::ScratchDir scratch("cli-readme");
    const fs::path dir = scratch.Path();
    std::ofstream(dir / "examples.sh") << script;
    const auto r = RunCommand("sh examples.sh", 120, dir.string());
    EXPECT_EQ(r.exitCode, 0) << script << "\n" << r.out;
    EXPECT_NE(r.out.find("*** script finished"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace hostdeck::test
