// hostdeck-cli play FILE...: streams files to the chip's decoders one after the
// other through the same engine the stream pages use, with a progress bar on a
// terminal and the track-information lines as they change. Ctrl-C stops the
// stream through the playback procedure before the program ends.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "audio/passive_stream_view.h"
#include "audio/stream_engine.h"
#include "chip/request_builder.h"
#include "cli/cli_session.h"
#include "cli/commands.h"
#include "cli/input_file.h"
#include "cli/play_refusal.h"
#include "link/serial_link.h"
#include "link/terminal_text.h"
#include "link/windows1252.h"

namespace hostdeck::cli {
namespace {

std::string BaseName(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The stream page as a terminal sees it.
class TerminalStreamView : public PassiveStreamView {
public:
    TerminalStreamView(bool trace, std::string& traceText, std::string artFile)
        : trace_(trace), trace_text_(traceText), art_file_(std::move(artFile)) {}

    bool infoTimer = false;

    void ShowTrackLines(const TrackInfo& info) override {
        // The chip's texts are Windows-1252; a terminal shows UTF-8.
        const std::string lines[] = {Windows1252ToUtf8(info.TrackType()), Windows1252ToUtf8(info.TrackName()),
                                     Windows1252ToUtf8(info.TrackComposer()), Windows1252ToUtf8(info.TrackNumber())};
        static const char* const kLabels[] = {"type", "title", "artist", "track"};
        for (int i = 0; i < 4; ++i) {
            if (lines[i].empty() || lines[i] == shown_[i]) continue;
            shown_[i] = lines[i];
            // The track line carries the elapsed time: only the progress bar shows it changing.
            if (i == 3 && ShownOnce(lines[i])) continue;
            PrintLine(std::string(kLabels[i]) + ": " + lines[i]);
        }
    }
    // The engine writes the art into its scratch folder; it is kept only where --art says.
    void ShowAlbumArt(const std::string& path) override {
        if (art_file_.empty()) return PrintLine("album art: yes (--art FILE keeps it)");
        std::error_code error;
        std::filesystem::copy_file(path, art_file_, std::filesystem::copy_options::overwrite_existing, error);
        if (error) return SayError("can't write the album art to " + art_file_ + ": " + error.message());
        PrintLine("album art: " + art_file_);
    }
    void StartInfoTimer() override { infoTimer = true; }
    void StopInfoTimer() override { infoTimer = false; }
    void RefreshMessages() override {
        if (trace_ && !trace_text_.empty()) {
            std::string out;
            for (char c : trace_text_) {
                if (c != '\r') out += c;
            }
            ClearBar();
            std::fputs(out.c_str(), stdout);
        }
        trace_text_.clear();
    }

    // Quiet: only what became of each file ("finished FILE"). The lines carry the
    // file's tags and names: controls in them are shown, not obeyed.
    void PrintLine(const std::string& text) {
        if (CurrentVerbosity() == Verbosity::Quiet && text.rfind("finished ", 0) != 0) return;
        ClearBar();
        std::printf("%s\n", EscapeControls(text).c_str());
        std::fflush(stdout);
    }
    void ShowProgress(std::uint64_t total, std::uint64_t remaining) {
        if (!isatty(STDOUT_FILENO) || total == 0 || CurrentVerbosity() == Verbosity::Quiet) return;
        const double done = static_cast<double>(total - std::min(total, remaining)) / static_cast<double>(total);
        const int width = 40;
        const int filled = static_cast<int>(done * width);
        std::printf("\r[%s%s] %3d%%", std::string(filled, '#').c_str(), std::string(width - filled, ' ').c_str(),
                    static_cast<int>(done * 100));
        std::fflush(stdout);
        bar_shown_ = true;
    }
    void ClearBar() {
        if (!bar_shown_) return;
        std::printf("\r%*s\r", 48, "");
        bar_shown_ = false;
    }
    void NewTrack() {
        for (auto& s : shown_) s.clear();
        number_prefix_.clear();
    }

private:
    // "Track 3 of 12  0:07" changes every tick: print it once per track, by its prefix.
    bool ShownOnce(const std::string& line) {
        const std::string prefix = line.substr(0, line.find(':') == std::string::npos ? line.size() : line.rfind(' '));
        if (prefix == number_prefix_) return true;
        number_prefix_ = prefix;
        return false;
    }

    bool trace_;
    std::string& trace_text_;
    std::string art_file_;
    std::string shown_[4];
    std::string number_prefix_;
    bool bar_shown_ = false;
};

// Refused: said why already, never started.
enum class PlayOutcome { Finished, Failed, Refused, Interrupted, LinkLost, Silent };

PlayOutcome PlayOne(StreamEngine& engine, TerminalStreamView& view, CliSession& session,
                    std::chrono::milliseconds quiet) {
    engine.Play();
    // A file that cannot be opened or probed has been reported and does not start.
    if (!engine.playing()) return PlayOutcome::Failed;
    // The board answers when the stream moves: a message that comes while the file's
    // data waits to go, and takes none of it, is not an answer (a board that only
    // floods cannot hold the stream). Once every byte has gone, any message counts.
    auto lastMessage = std::chrono::steady_clock::now();
    auto nextTick = lastMessage + std::chrono::milliseconds(500);
    std::uint64_t lastRemaining = engine.remaining();
    bool stopSent = false;
    while (engine.playing()) {
        if (session.Link().HasLostPort()) return PlayOutcome::LinkLost;
        if (Interrupted() && !stopSent) {
            view.PrintLine("stopping");
            engine.StopButton();
            stopSent = true;
        }
        const auto now = std::chrono::steady_clock::now();
        const bool arrived = session.Waiter().WaitUntil(std::min(nextTick, now + std::chrono::milliseconds(100)));
        engine.OnMessage();
        if (arrived && (engine.remaining() != lastRemaining || engine.remaining() == 0))
            lastMessage = std::chrono::steady_clock::now();
        lastRemaining = engine.remaining();
        if (std::chrono::steady_clock::now() >= nextTick) {
            nextTick += std::chrono::milliseconds(500);
            if (view.infoTimer) engine.OnTimer();
            view.ShowProgress(engine.total_length(), engine.remaining());
        }
        if (std::chrono::steady_clock::now() - lastMessage > quiet) return PlayOutcome::Silent;
    }
    view.ShowProgress(engine.total_length(), engine.remaining());
    view.ClearBar();
    if (stopSent) return PlayOutcome::Interrupted;
    return engine.last_result() == PlaybackFinished ? PlayOutcome::Finished : PlayOutcome::Failed;
}

PlayOutcome RefusedFile(const std::string& why) {
    Fail(kExitFailure, "play: " + why);
    return PlayOutcome::Refused;
}

struct PlayArgs {
    LinkOptions link;
    bool trace = false;
    std::string logFile;  // empty: the playback log is not kept
    std::string artFile;  // empty: album art is not kept
    Args files;
};

// A folder of its own for what the stream engine writes (the playback log, album
// art), removed at the end: a command leaves no files behind unless asked to.
class ScratchFolder {
public:
    ScratchFolder() {
        std::error_code error;
        const auto base = std::filesystem::temp_directory_path(error);
        if (error) return;
        std::random_device random;
        for (int attempt = 0; attempt < 16 && path_.empty(); ++attempt) {
            const auto candidate = base / ("hostdeck-cli-" + std::to_string(random()));
            if (std::filesystem::create_directory(candidate, error)) path_ = candidate;
        }
    }
    ~ScratchFolder() {
        std::error_code error;
        if (!path_.empty()) std::filesystem::remove_all(path_, error);
    }
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Copies the engine's playback log to where --log says.
void KeepLog(const ScratchFolder& scratch, const std::string& logFile) {
    if (logFile.empty() || scratch.Path().empty()) return;
    std::error_code error;
    const auto written = scratch.Path() / "log_file.txt";
    if (!std::filesystem::exists(written, error)) return SayError("no playback log was written");
    std::filesystem::copy_file(written, logFile, std::filesystem::copy_options::overwrite_existing, error);
    if (error) SayError("can't write the playback log to " + logFile + ": " + error.message());
}

int RunPlay(const PlayArgs& args) {
    const LinkOptions& options = args.link;
    if (const auto error = CheckLinkOptions(options); !error.empty()) return Fail(kExitUsage, "play: " + error);
    const bool trace = args.trace || options.verbose;
    const Args& files = args.files;
    if (files.empty()) return Fail(kExitUsage, "play: give one or more files");

    InstallInterruptHandler();
    CliSession session;
    if (!session.Open(options)) return session.OpenExitCode();
    const ScratchFolder scratch;
    if (scratch.Path().empty()) return Fail(kExitFailure, "play: can't make a temporary folder for the playback log");
    std::string traceText;
    TerminalStreamView view(trace, traceText, args.artFile);
    RequestBuilder builder;
    builder.SetMode(ModeEvaluation);
    builder.evaluation_flag = 1;
    StreamEngine engine(view, session.Notifier());
    engine.options().work_dir = scratch.Path().string();
    engine.Activate(&session.Link(), &traceText, &builder);
    engine.Setup();

    int exitCode = kExitOk;
    for (const auto& path : files) {
        view.NewTrack();
        view.target.item = StreamItem{BaseName(path), 0, 1, ""};
        view.target.path = path;
        view.PrintLine("playing " + path);
        // The engine would open a folder or a pipe too: only regular files go to it.
        InputOutcome checked;
        const bool opened = static_cast<bool>(OpenInputFile(path, checked));
        const std::string refusal = opened ? PlayRefusal(path) : std::string();
        const PlayOutcome outcome = !opened            ? RefusedFile(checked.Text())
                                    : !refusal.empty() ? RefusedFile(path + ": " + refusal)
                                                       : PlayOne(engine, view, session, options.timeout);
        if (outcome == PlayOutcome::Finished) {
            view.PrintLine("finished " + path);
            continue;
        }
        exitCode = kExitFailure;
        if (outcome == PlayOutcome::Refused) continue;
        if (outcome == PlayOutcome::LinkLost) {
            Fail(kExitFailure, "play: the link lost its port");
            break;
        }
        if (outcome == PlayOutcome::Silent) {
            Fail(kExitFailure, "play: the board stopped answering");
            break;
        }
        if (outcome == PlayOutcome::Interrupted) {
            view.PrintLine("stopped " + path);
            exitCode = kExitInterrupted;
            break;
        }
        view.ClearBar();
        std::fflush(stdout);
        Fail(kExitFailure, "play: " + path + ": not played to its end");
    }
    BindSequencerIo(nullptr, nullptr, nullptr);
    KeepLog(scratch, args.logFile);
    return exitCode;
}

}  // namespace

Command AddPlayCommand(CLI::App& cli) {
    auto* command = cli.add_subcommand("play", "stream files to the chip's decoders");
    command->footer(
        "Streams each FILE (MP3, AAC, MP4, ADPCM or a text file spoken by the TTS engine)\n"
        "in turn. Prints the track information as it changes. Ctrl-C stops the stream.\n"
        "Exits 0 when every file played to its end.");
    auto args = std::make_shared<PlayArgs>();
    args->link.timeout = std::chrono::milliseconds(10000);
    AddLinkOptions(*command, args->link);
    command->add_flag("--trace", args->trace, "also print every message exchanged (as -v does)");
    command->add_option("--log", args->logFile, "keep the playback log (the stream pages' log_file.txt) at FILE")
        ->type_name("FILE");
    command->add_option("--art", args->artFile, "keep a file's album art at FILE")->type_name("FILE");
    ShownAsRequired(command->add_option("FILE", args->files, "files to play, in turn")->type_name(""));
    return {command, [args] { return RunPlay(*args); }};
}

}  // namespace hostdeck::cli
