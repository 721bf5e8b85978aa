// The hostdeck executable on the in-process virtual board: it starts, shows every
// page, and ends by itself with the link stopped and the board's thread joined; built
// without the board, it refuses the board's options. Its command line, and its check
// tour on a board's port.
#include <gtest/gtest.h>

#include <QProcess>
#include <filesystem>

#include "board_fixture.h"
#include "protocol/message_ids.h"
#include "support/scratch_dir.h"
#include "support/test_media.h"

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

std::string AppPath() { return std::string(HOSTDECK_BINARY_DIR) + "/src/hostdeck"; }

// Every answer that ends the program comes before the application object: the
// platform plugin given does not exist, so making it would abort.
TEST(HostdeckApp, CommandLineIsReadBeforeAnyWindow) {
    if (!std::filesystem::exists(AppPath())) GTEST_SKIP() << "hostdeck not built";
    struct Case {
        QStringList arguments;
        int exit_code;
        const char* output;  // in standard output (exit 0) or error
    };
    const Case cases[] = {
        {{"--version"}, 0, "hostdeck "},
        {{"--help"}, 0, "  --trace-file PATH     append every message sent and received to PATH\n"},
        {{"-h"}, 0, "  --screenshot-dir DIR  save a PNG"},
        {{"--no-such-option"}, 2, "hostdeck: Unknown option 'no-such-option'"},
        {{"stray"}, 2, "hostdeck: unknown argument 'stray'"},
        {{"--screenshot-dir"}, 2, "hostdeck: Missing value after '--screenshot-dir'"},
        {{"--check-tour", "shots", "--check-port", "COM5"}, 2, "--check-tour needs --check-port, --check-mp3"},
        {{"--check-tour", "a", "--check-port", "p", "--check-mp3", "m", "--check-script", "s", "--screenshot-dir", "b"},
         2,
         "two tours"},
    };
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "no-such-platform");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(QString::fromStdString(AppPath()), c.arguments);
        ASSERT_TRUE(process.waitForFinished(30000)) << "hostdeck did not end";
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), c.exit_code);
        const std::string out =
            (c.exit_code == 0 ? process.readAllStandardOutput() : process.readAllStandardError()).toStdString();
        EXPECT_NE(out.find(c.output), std::string::npos) << out;
        // A refusal shows the usage too.
        if (c.exit_code == 2) {
            EXPECT_NE(out.find("usage: hostdeck"), std::string::npos) << out;
        }
    }
}

// The tour the Windows build takes under Wine, here on the virtual board's pty: every
// step passes, each page is pictured, and the board received the whole MP3. On a
// port the startup dialog does not list it stops at its first step; on one Run cannot
// open, at its second, with the boxes shown.
TEST(HostdeckApp, CheckTourPassesEveryStepOnABoardsPort) {
    if (!std::filesystem::exists(AppPath())) GTEST_SKIP() << "hostdeck not built";
    const auto mp3 = test::TaggedMp3WithPicture();
    if (!mp3) GTEST_SKIP() << "ffmpeg could not make the test media";
    test::ScratchDir scratch("check_tour");
    ASSERT_TRUE(scratch.Valid());
    const std::string dir = scratch.Path();
    std::string error;
    ASSERT_TRUE(board::WriteSampleMaterial(dir, error)) << error;
    test::WriteFile(dir + "/init_file.inf", "target_mode 0\n");
    std::filesystem::copy_file(*mp3, dir + "/tagged.mp3");
    board::VirtualBoard board;
    ASSERT_TRUE(board.Start(&error)) << error;
    const QString port = QString::fromStdString(board.PortPath());
    const auto tour = [&](const QString& listed, const QString& checkPort, QString& output) {
        QProcess process;
        process.setWorkingDirectory(QString::fromStdString(dir));
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QString::fromStdString(AppPath()),
                      {"--port", listed, "--check-tour", "shots", "--check-port", checkPort, "--check-mp3",
                       "tagged.mp3", "--check-script", board::kPlainScriptName});
        if (!process.waitForFinished(120000)) return -1;
        output = QString::fromLocal8Bit(process.readAll());
        return process.exitCode();
    };

    QString output;
    EXPECT_EQ(tour(port, port, output), 0) << output.toStdString();
    EXPECT_EQ(output.count(QStringLiteral(": ok\n")), 6) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("check-tour: 0 step(s) failed"))) << output.toStdString();
    for (const char* shot :
         {"0_startup_dialog.png", "1_CConfig.png", "2_CHostdeckDlg.png", "3_Streamed.png", "4_scripting.png"})
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(dir) / "shots" / shot)) << shot;
    test::Bytes streamed;
    for (const auto& m : board.ReceivedMessages())
        if (ReadU16(m.data() + 2) == ISC_AUDIODEC_DECODE_REQ)
            streamed.insert(streamed.end(), m.begin() + 8, m.begin() + 8 + ReadU32(m.data() + 4));
    EXPECT_EQ(streamed, test::ReadFileBytes(*mp3));

    board.ClearReceived();
    EXPECT_EQ(tour(port, QStringLiteral("COM99"), output), 1) << output.toStdString();
    EXPECT_TRUE(
        output.contains(QStringLiteral("startup dialog lists COM99: FAILED: the port list does not hold COM99")))
        << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("check-tour: 1 step(s) failed"))) << output.toStdString();
    const QString gone = QString::fromStdString(dir + "/no-such-port");
    EXPECT_EQ(tour(gone, gone, output), 1) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("Run opens %1: FAILED: box [").arg(gone))) << output.toStdString();
    EXPECT_EQ(board.ReceivedCount(), 0u);
    board.Stop();
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace hostdeck
