// The hostdeck executable on the in-process virtual board: it starts, shows every
// page, and ends by itself with the link stopped and the board's thread joined.
#include <gtest/gtest.h>

#include <QProcess>
#include <filesystem>

#include "board_fixture.h"

namespace hostdeck {
namespace {

TEST(HostdeckApp, SimulatedRunShowsEveryPageAndEndsCleanly) {
    const std::string app = std::string(HOSTDECK_BINARY_DIR) + "/src/hostdeck";
    if (!std::filesystem::exists(app)) GTEST_SKIP() << "hostdeck not built";
    const std::string dir = test::MakeScratchDir("app");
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
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace hostdeck
