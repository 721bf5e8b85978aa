// Files written beside a target or under a fixed name in a shared folder: whatever
// is planted at the name is never written through.
#include "platform/os_files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <tuple>

#include "support/background_command.h"
#include "support/scratch_dir.h"

namespace hostdeck {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh scratch folder holding victim.txt with "keep me". Links planted toward it
// must leave that text unchanged.
class OsFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch_.Valid());
        Write(victim_, "keep me");
    }
    // This setup helper uses a plain open with O_TRUNC; a failed ASSERT inside it returns only
    // from the helper.
    static void Write(const std::string& path, const std::string& text) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << path;
        ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        ::close(fd);
    }
    // The descriptor is always closed. The helper returns true only when the whole text was
    // written and the close succeeded.
    static bool WriteFd(int fd, const std::string& text) {
        const bool wrote = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        return ::close(fd) == 0 && wrote;
    }

    // Members initialise in declaration order, so dir_ and victim_ are built from scratch_ after
    // it exists.
    test::ScratchDir scratch_{"os-files"};
    const std::string dir_ = scratch_.Path();
    const std::string victim_ = dir_ + "/victim.txt";
};

TEST_F(OsFiles, TemporaryBesideIsNewAndExclusive) {
    const std::string target = dir_ + "/report.json";
    const TemporaryFile first = CreateTemporaryBeside(target);
    const TemporaryFile second = CreateTemporaryBeside(target);
    ASSERT_GE(first.fd, 0);
    ASSERT_GE(second.fd, 0);
    EXPECT_NE(first.path, second.path);
    // rfind with position 0 is a prefix test: the temporary's name starts with the target's name
    // plus ".tmp".
    EXPECT_EQ(first.path.rfind(target + ".tmp", 0), 0u) << first.path;
    EXPECT_TRUE(WriteFd(first.fd, "a"));
    EXPECT_TRUE(WriteFd(second.fd, "b"));
    EXPECT_EQ(test::FileText(first.path), "a");

    // A name taken by a link, even one pointing nowhere, is never opened.
    const std::string dangling = dir_ + "/planted";
    fs::create_symlink(dir_ + "/created-through-link", dangling);
    fs::create_symlink(victim_, dir_ + "/planted-victim");
    // Each name already exists, as a dangling link, as a link to the victim, or as a regular file.
    // Each one fails with EEXIST, so the exclusive create never follows a link.
    for (const std::string& taken : {dangling, dir_ + "/planted-victim", first.path}) {
        errno = 0;
        EXPECT_EQ(CreateExclusive(taken), -1) << taken;
        EXPECT_EQ(errno, EEXIST) << taken;
    }
    // Following the dangling link would have created its target.
    EXPECT_FALSE(fs::exists(dir_ + "/created-through-link"));
    EXPECT_EQ(test::FileText(victim_), "keep me");

    errno = 0;
    // A missing parent folder gives fd -1 with errno ENOENT.
    EXPECT_EQ(CreateTemporaryBeside(dir_ + "/no/such/folder/r.json").fd, -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(OsFiles, FixedNameRefusesWhatIsPlantedThere) {
    fs::create_symlink(victim_, dir_ + "/link");
    fs::create_symlink(dir_ + "/created-through-link", dir_ + "/dangling");
    ASSERT_EQ(::mkfifo((dir_ + "/fifo").c_str(), 0600), 0);
    fs::create_directory(dir_ + "/folder");
    struct Case {
        const char* name;
        int error;
    };
    // Links fail with ELOOP whether they point anywhere or not, a FIFO fails with EINVAL, and a
    // folder fails with EISDIR. Each is tried with both write modes.
    const Case cases[] = {{"link", ELOOP}, {"dangling", ELOOP}, {"fifo", EINVAL}, {"folder", EISDIR}};
    for (const Case& c : cases) {
        for (const FixedNameWrite how : {FixedNameWrite::Replace, FixedNameWrite::AppendText}) {
            errno = 0;
            // A pipe without a reader must not hold the call: it returns at once.
            EXPECT_EQ(OpenFixedName(dir_ + "/" + c.name, how), -1) << c.name;
            EXPECT_EQ(errno, c.error) << c.name;
        }
    }
    EXPECT_EQ(test::FileText(victim_), "keep me");
    EXPECT_FALSE(fs::exists(dir_ + "/created-through-link"));
    EXPECT_EQ(FixedNameFailureReason(ELOOP), "It is a symbolic link, which is not followed.");
    EXPECT_EQ(FixedNameFailureReason(EINVAL), "It is not a regular file.");

    // A regular file: emptied by Replace, kept and added to by AppendText.
    const std::string log = dir_ + "/log_file.txt";
    // AppendText creates the file and then adds to it ("one\n", then "one\ntwo\n"). Replace
    // empties it before writing ("new").
    for (const auto& [how, text, expected] : {std::tuple{FixedNameWrite::AppendText, "one\n", "one\n"},
                                              std::tuple{FixedNameWrite::AppendText, "two\n", "one\ntwo\n"},
                                              std::tuple{FixedNameWrite::Replace, "new", "new"}}) {
        const int fd = OpenFixedName(log, how);
        ASSERT_GE(fd, 0);
        EXPECT_TRUE(WriteFd(fd, text));
        EXPECT_EQ(test::FileText(log), expected);
    }
    // Not inherited, and back to blocking writes once it is known to be a file.
    const int fd = OpenFixedName(log, FixedNameWrite::AppendText);
    ASSERT_GE(fd, 0);
    // The descriptor carries FD_CLOEXEC and has O_NONBLOCK cleared.
    EXPECT_EQ(::fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    ::close(fd);
}

}  // namespace
}  // namespace hostdeck
