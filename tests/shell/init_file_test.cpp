/*
 * Checks ParseInitFile and ReadInitFile. ParseInitFile applies "key value" lines of text to an
 * InitFileSettings and reports unusable lines with a single warning notice. ReadInitFile reads a
 * named file, names that file in its warning, or reports why the file could not be opened. The
 * parameterised cases compare all five settings and the returned status, and the disk tests work
 * in a scratch directory.
 */
#include "shell/init_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "support/os_texts.h"
#include "support/recording_notifier.h"
#include "support/scratch_dir.h"

namespace hostdeck {
namespace {

using ::testing::ElementsAre;

struct InitCase {
    const char* name;
    std::string text;
    InitFileSettings expected;
    bool warning;
};

// Sets all five compared fields, so each case spells out every expected value.
InitFileSettings With(int device, int mode, bool altClose, bool descramble, int delay) {
    InitFileSettings s;
    s.target_device = device;
    s.target_mode = mode;
    s.alt_close = altClose;
    s.descramble = descramble;
    s.sequencer_delay_ms = delay;
    return s;
}

// The cases pin these defaults as device 0, mode 0, alt_close true, descramble false and delay 0.
const InitFileSettings kDefaults{};

class InitFileCases : public ::testing::TestWithParam<InitCase> {};

TEST_P(InitFileCases, AppliesLinesAndWarnsOnce) {
    const InitCase& c = GetParam();
    InitFileSettings s;
    test::RecordingNotifier notifier;
    // Bad lines are skipped while later lines still apply, and however many lines fail, at most
    // one notice is raised.
    const InitFileStatus status = ParseInitFile(c.text, s, &notifier);
    EXPECT_EQ(s.target_device, c.expected.target_device);
    EXPECT_EQ(s.target_mode, c.expected.target_mode);
    EXPECT_EQ(s.alt_close, c.expected.alt_close);
    EXPECT_EQ(s.descramble, c.expected.descramble);
    EXPECT_EQ(s.sequencer_delay_ms, c.expected.sequencer_delay_ms);
    if (c.warning) {
        EXPECT_EQ(status, InitFileStatus::Warnings);
        ASSERT_EQ(notifier.Notices().size(), 1u);
        EXPECT_EQ(notifier.Notices()[0].text, "Warning: error while parsing init_file.inf ");
        EXPECT_EQ(notifier.Notices()[0].caption, "Error Message");
    } else {
        EXPECT_EQ(status, InitFileStatus::Read);
        EXPECT_TRUE(notifier.Notices().empty());
    }
}

// target_device 7 ends at 0, while target_mode 5 or -1 becomes 2, both without a warning. Values
// come from their leading decimal digits, so "0x10" gives 0 and "1abc" gives 1. descramble treats
// any nonzero value as true, and sequencer_delay_ms accepts negatives. Keys are case-sensitive and
// only spaces separate the key from its value. A lone "#" word starts a comment, while
// "#target_mode" is an unknown key.
INSTANTIATE_TEST_SUITE_P(
    Lines, InitFileCases,
    ::testing::Values(
        InitCase{"Empty", "", kDefaults, false},
        InitCase{"AllKeys", "target_device 4\ntarget_mode 1\nalt_close 0\ndescramble 7\nsequencer_delay_ms -20\n",
                 With(4, 1, false, true, -20), false},
        InitCase{"OutOfRangeValues", "target_device 7\ntarget_mode 5\n", With(0, 2, true, false, 0), false},
        InitCase{"NegativeMode", "target_mode -1", With(0, 2, true, false, 0), false},
        InitCase{"LastOccurrenceWins", "target_mode 1\ntarget_mode 0\n", kDefaults, false},
        InitCase{"ExtraBlanksTokensAndCrLf", "   target_mode    1   trailing words\r\n\r\n   \n",
                 With(0, 1, true, false, 0), false},
        InitCase{"LeadingDigitsOnly", "sequencer_delay_ms 0x10\ntarget_mode 1abc\n", With(0, 1, true, false, 0), false},
        InitCase{"CommentLines", "# target_mode 1\n#\ntarget_mode 2\n", With(0, 2, true, false, 0), false},
        InitCase{"HashGluedToTextIsUnknown", "#target_mode 1\ntarget_mode 1\n", With(0, 1, true, false, 0), true},
        InitCase{"CapitalisedKeyIsUnknown", "TARGET_MODE 1\n", kDefaults, true},
        InitCase{"TabDoesNotSeparate", "target_mode\t1\n", kDefaults, true},
        InitCase{"KnownKeyWithoutValueIsIgnored", "target_mode\nalt_close\n", kDefaults, true},
        InitCase{"KnownKeyWithWordIsIgnored", "target_mode one\ndescramble 1\n", With(0, 0, true, true, 0), true},
        InitCase{"ValueBeyondIntIsIgnored", "sequencer_delay_ms 99999999999\n", kDefaults, true},
        InitCase{"ManyBadLinesOneWarning", "a 1\nb 2\nc 3\ntarget_mode 1", With(0, 1, true, false, 0), true},
        InitCase{"NoFinalLineEnd", "alt_close 0", With(0, 0, false, false, 0), false}),
    [](const auto& info) { return std::string(info.param.name); });

class InitFileOnDisk : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(scratch_.Valid()); }
    test::ScratchDir scratch_{"init"};
    const std::filesystem::path dir_ = scratch_.Path();
    test::RecordingNotifier notifier_;
};

TEST_F(InitFileOnDisk, MissingFileKeepsDefaultsAndSaysWhy) {
    InitFileSettings s;
    const std::string path = (dir_ / kInitFileName).string();
    EXPECT_EQ(ReadInitFile(s, &notifier_, path), InitFileStatus::OpenFailed);
    EXPECT_EQ(s.target_mode, 0);  // Evaluation preselected
    ASSERT_EQ(notifier_.Notices().size(), 1u);
    // Unlike the script player's message, there is no full stop between the path and the system's
    // reason.
    EXPECT_EQ(notifier_.Notices()[0].text, "Can't open file " + path + " No such file or directory");
    EXPECT_EQ(notifier_.Notices()[0].caption, "Error Message");
}

TEST_F(InitFileOnDisk, DirectoryIsAnOpenFailure) {
    InitFileSettings s;
    EXPECT_EQ(ReadInitFile(s, &notifier_, dir_.string()), InitFileStatus::OpenFailed);
    EXPECT_THAT(notifier_.Texts(),
                ElementsAre("Can't open file " + dir_.string() + " " + test::DirectoryOpenedAsFileText()));
}

TEST_F(InitFileOnDisk, ReadsFileAndNamesItInTheWarning) {
    const auto path = dir_ / kInitFileName;
    std::ofstream(path) << "target_mode 1\r\ndescramble 1\r\nbogus 3\r\n";
    InitFileSettings s;
    // "bogus 3" is the one unknown line; the two known lines before it still apply, and the
    // warning names the file's path.
    EXPECT_EQ(ReadInitFile(s, &notifier_, path.string()), InitFileStatus::Warnings);
    EXPECT_EQ(s.target_mode, 1);
    EXPECT_TRUE(s.descramble);
    EXPECT_THAT(notifier_.Texts(), ElementsAre("Warning: error while parsing " + path.string() + " "));
}

}  // namespace
}  // namespace hostdeck
