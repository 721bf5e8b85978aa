// The hostdeck executable on the in-process virtual board: it starts, shows every
// page, and ends by itself with the link stopped and the board's thread joined; built
// without the board, it refuses the board's options.
#include <gtest/gtest.h>

#include <QProcess>
#include <filesystem>

#include "board_fixture.h"
#include "support/scratch_dir.h"

namespace hostdeck {
namespace {

TEST(HostdeckApp, SimulatedRunShowsEveryPageAndEndsCleanly) {
    const std::string app = std::string(HOSTDECK_BINARY_DIR) + "/src/hostdeck";
    if (!std::filesystem::exists(app)) GTEST_SKIP() << "hostdeck not built";
    const test::ScratchDir scratch("app");
    ASSERT_TRUE(scratch.Valid());
    const std::string dir = scratch.Path();
    QProcess process;
    process.setWorkingDirectory(QString::fromStdString(dir));
    process.setProcessChannelMode(QProcess::MergedChannels);
    // The screenshot run expects answers at once: the virtual board at full speed.
    process.start(QString::fromStdString(app), {"--simulate-fast", "--samples", "--screenshot-dir", "shots"});
    ASSERT_TRUE(process.waitForFinished(60000)) << "hostdeck did not end";
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAll().toStdString();
    for (const char* shot :
         {"0_startup_dialog.png", "1_CConfig.png", "2_CHostdeckDlg.png", "3_Streamed.png", "4_scripting.png",
          "5_CDownload_Scripts.png", "6_CHostdeckDlg_demo.png", "7_Streamed_demo.png"})
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(dir) / "shots" / shot)) << shot;
}

// The GUI as Windows builds it, without the virtual board: each board option is
// refused as a wrong argument is, before any window (the platform plugin given does
// not exist, so making the application object would abort) and before any file.
TEST(HostdeckApp, BuildWithoutBoardRefusesBoardOptionsBeforeAnyWindow) {
    const std::string app = std::string(HOSTDECK_BINARY_DIR) + "/src/hostdeck-without-board";
    if (!std::filesystem::exists(app)) GTEST_SKIP() << "hostdeck-without-board not built";
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "no-such-platform");
    for (const char* option : {"--simulate", "--simulate-fast", "--samples"}) {
        SCOPED_TRACE(option);
        const test::ScratchDir scratch("app-without-board");
        ASSERT_TRUE(scratch.Valid());
        const std::string dir = scratch.Path();
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(QString::fromStdString(dir));
        process.start(QString::fromStdString(app), {option, "--screenshot-dir", "shots"});
        ASSERT_TRUE(process.waitForFinished(30000)) << "hostdeck-without-board did not end";
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 2);
        const std::string error = process.readAllStandardError().toStdString();
        EXPECT_NE(error.find(std::string("hostdeck: ") + option + " is not available"), std::string::npos) << error;
        EXPECT_NE(error.find("runs on Linux only"), std::string::npos) << error;
        EXPECT_NE(error.find("Linux or WSL"), std::string::npos) << error;
        EXPECT_TRUE(std::filesystem::is_empty(dir)) << "files written before the refusal";
    }
}

}  // namespace
}  // namespace hostdeck
