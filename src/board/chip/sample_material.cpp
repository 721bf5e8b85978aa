/*
 * Builds the sample material the board writes: script texts, playlist texts, an init file, two
 * speaker definition files and the compiled-in audio. ScriptWriter passes each message it writes
 * through its own ChipModel built from default ChipOptions, so the expected answer byte counts
 * come from the model's responses. Default Timing has scale 0, under which scaled durations are
 * zero, so answers the chip times fall due at the instant Tick is given. WriteSampleMaterial
 * creates the playlist folder, then places each file only where nothing exists, reports each path
 * as written, unchanged or kept, and stops at the first failure.
 */
#include "board/chip/sample_material.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "board/chip/chip_model.h"
#include "board/chip/sample_audio.h"
#include "protocol/isc_message.h"
#include "protocol/message_ids.h"

namespace hostdeck::board {

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Message(std::uint16_t id, Bytes payload) {
    // Sized for header plus payload and filled by FrameMessage; an empty payload gives a
    // header-only frame.
    Bytes m(IscHeaderBytes + payload.size());
    FrameMessage(id, payload.data(), payload.size(), m.data());
    return m;
}

// Writes scripts step by step, answering each message with a chip model to know
// how many bytes the board sends back.
class ScriptWriter {
public:
    ScriptWriter() : chip_(ChipOptions{}) { out_ << "0 4 2 0 8 0\n"; }

    void Echo(const std::string& text) { out_ << "8 " << text << "\n"; }

    // Transmits the messages back to back, then expects all their answers.
    void Exchange(const std::vector<Bytes>& messages) {
        // Every message is handled at the same instant, and the Tick after each collects what that
        // message produced; the sizes of all the answers are summed and written as one line after
        // the transmissions, or not at all when nothing answers.
        std::size_t expected = 0;
        const auto now = Clock::now();
        for (const Bytes& m : messages) {
            out_ << "3 " << m.size();
            for (std::size_t i = 0; i < m.size(); ++i) {
                // Each byte is written as two hex digits with the leading zero added by hand, and
                // std::dec restores decimal for the next count.
                out_ << " 0x" << std::hex << (m[i] < 16 ? "0" : "") << static_cast<unsigned>(m[i]) << std::dec;
            }
            out_ << "\n";
            chip_.Handle(m.data(), m.size(), now);
            chip_.Tick(now);
            for (const auto& answer : chip_.TakeOutput()) expected += answer.size();
        }
        if (expected > 0) out_ << "1 " << expected << "\n";
    }

    std::string Text() const { return out_.str(); }

private:
    ChipModel chip_;
    std::ostringstream out_;
};

// Xorshift steps with shifts 13, 17 and 5 from a start mixed with the seed, keeping the low byte
// of each step; the same seed always yields the same bytes, so the scripts are reproducible.
Bytes RomData(std::uint8_t seed, std::size_t count) {
    // Stand-in image bytes: a simple generator, nothing taken from a real image.
    Bytes payload(count);
    std::uint32_t x = 0x2545F491u ^ seed;
    for (auto& b : payload) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<std::uint8_t>(x);
    }
    return payload;
}

// An existing file is truncated; a failed open reports errno's text and a failed write a plain
// message.
bool WriteFile(const std::filesystem::path& path, const void* data, std::size_t size, std::string& error) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f) {
        error = "Can't write " + path.string() + ": " + std::strerror(errno);
        return false;
    }
    f.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!f) {
        error = "Can't write " + path.string();
        return false;
    }
    return true;
}

Bytes SpeakerDefinitions(bool broken) {
    // A 24-byte header followed by 158 bytes, the engine's definition size, holding 79 u16 values
    // 100, 107, 114 and so on up to 646; offset 4 holds 1 and offset 20 the data length.
    Bytes file(24 + 158, 0);
    const std::uint32_t marker = 0x5DEF5DEF;
    if (broken) {
        // Marker bytes in big-endian order: the header check must refuse it.
        file[0] = 0x5D;
        file[1] = 0xEF;
        file[2] = 0x5D;
        file[3] = 0xEF;
    } else {
        WriteU32(file.data(), marker);
    }
    WriteU32(file.data() + 4, 1);
    WriteU32(file.data() + 20, 158);
    for (std::size_t i = 0; i < 79; ++i) WriteU16(file.data() + 24 + 2 * i, static_cast<std::uint16_t>(100 + 7 * i));
    return file;
}

}  // namespace

std::string DownloadScriptText() {
    ScriptWriter w;
    w.Echo("Sample firmware download for the QZ4702 virtual board");
    w.Exchange({Message(ISC_VERSION_REQ, {})});
    w.Echo("Rebooting the chip");
    w.Exchange({Message(ISC_RESET_REQ, {1, 0, 0, 0, 0, 0, 0, 0})});
    w.Echo("Opening the ROM channel");
    w.Exchange({Message(ISC_ROM_CHAN_REQ, {1, 0, 0, 0})});
    w.Echo("Loading firmware blocks");
    // Each block is its own exchange, so its answers are expected before the next block is sent.
    for (std::uint8_t block = 0; block < 4; ++block) w.Exchange({Message(ISC_ROM_DATA_FILL_REQ, RomData(block, 256))});
    w.Exchange({Message(ISC_ROM_CHAN_CLOSE_REQ, {0, 0})});
    w.Echo("Checking the new firmware");
    w.Exchange({Message(ISC_VERSION_REQ, {})});
    w.Echo("Firmware download complete");
    return w.Text();
}

std::string BridgeScriptText() {
    ScriptWriter w;
    w.Echo("Sample bridge reflash for the QZ4702 virtual board");
    w.Exchange({Message(ISC_ROM_QUERY_REQ, {0, 0, 0, 0, 0, 0, 0, 0})});
    w.Echo("Writing bridge firmware");
    w.Exchange({Message(ISC_ROM_CHAN_REQ, {2, 0, 0, 0})});
    for (std::uint8_t block = 0; block < 2; ++block)
        w.Exchange({Message(ISC_ROM_DATA_FILL_REQ, RomData(static_cast<std::uint8_t>(0x40 + block), 128))});
    w.Exchange({Message(ISC_ROM_CHAN_CLOSE_REQ, {0, 0})});
    w.Echo("Bridge reflash complete");
    return w.Text();
}

std::string PlainScriptText() {
    ScriptWriter w;
    w.Echo("Plain script: version, audio set-up and a sentence");
    w.Exchange({Message(ISC_VERSION_REQ, {})});
    // DAC: headphones, 44.1 kHz, application to DAC, internal clock.
    w.Exchange({Message(ISC_AUDIO_CONFIG_REQ, {0, 49, 1, 7, 0, 0, 0, 0})});
    w.Exchange({Message(ISC_PMAN_CONFIG_REQ, {2, 0, 26, 0})});
    // TTS: 11 kHz, Paul, KORVA, US English, 180 words per minute.
    Bytes config(28, 0);
    config[0] = 1;
    config[2] = 1;
    // Offsets as Configure reads them: byte 0 sets sample rate code 1, byte 2 parser 1, voice and
    // language stay 0, and the word rate is at offset 4.
    WriteU16(config.data() + 4, 180);
    w.Exchange({Message(ISC_TTS_CONFIG_REQ, config)});
    const std::string text = "Hello from the virtual board.";
    Bytes speak;
    // Flag 1 starts a new utterance; the trailing zero ends the text for Speak.
    speak.push_back(1);
    speak.insert(speak.end(), text.begin(), text.end());
    speak.push_back(0);
    w.Echo("Speaking (response, ready and finished)");
    w.Exchange({Message(ISC_TTS_SPEAK_REQ, speak)});
    w.Echo("Plain script done");
    return w.Text();
}

std::string SampleInitFileText() {
    return "# Hostdeck settings for the virtual board: the startup dialog preselects Evaluation.\n"
           "target_mode 0\n";
}

std::vector<std::uint8_t> ValidSpeakerDefinitions() { return SpeakerDefinitions(false); }
std::vector<std::uint8_t> BrokenSpeakerDefinitions() { return SpeakerDefinitions(true); }

bool WriteSampleMaterial(const std::string& dir, std::string& error, SampleWriteReport* report) {
    namespace fs = std::filesystem;
    std::error_code ec;
    SampleWriteReport ignored;
    // A null report is allowed; the results then go to a local record, and error is set only on
    // failure.
    SampleWriteReport& said = report != nullptr ? *report : ignored;
    // Only a file that is not there is written: one that is there is either the
    // sample already or the user's own version, which is never overwritten.
    auto place = [&](const fs::path& path, const void* data, std::size_t size) {
        std::error_code status;
        // symlink_status makes even a dangling link count as present, so it is kept rather than
        // written through.
        if (!fs::exists(fs::symlink_status(path, status))) {
            if (!WriteFile(path, data, size, error)) return false;
            said.written.push_back(path.string());
            return true;
        }
        // The whole existing file is compared with the sample to sort it into unchanged or kept;
        // an unreadable file reads as empty.
        std::ifstream in(path, std::ios::binary);
        const std::string there((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const bool same = there == std::string(static_cast<const char*>(data), size);
        (same ? said.unchanged : said.kept).push_back(path.string());
        return true;
    };
    // An empty directory name means the current directory.
    const fs::path root(dir.empty() ? "." : dir);
    // Creating the playlist folder also creates the root if it is missing.
    fs::create_directories(root / "playlist", ec);
    if (ec) {
        error = "Can't create " + (root / "playlist").string() + ": " + ec.message();
        return false;
    }
    struct TextFile {
        const char* name;
        std::string text;
    };
    const std::vector<TextFile> files = {
        {kDownloadScriptName, DownloadScriptText()},
        {kBridgeScriptName, BridgeScriptText()},
        {kPlainScriptName, PlainScriptText()},
        {"playlist/sample_english.txt",
         "%US_English\n%Paul\n%rate 180\nThe virtual board reads this sample text aloud. "
         "It has two sentences.\n"},
        {"playlist/sample_french.txt",
         "%French\n%Wendy\n%rate 150\nBonjour. Ceci est un texte d'essai pour la carte virtuelle.\n"},
        {"playlist/sample_german.txt",
         "%German\n%Dennis\n%DECTalk_Parser\nGuten Tag. Dies ist ein kurzer Beispieltext.\n"},
        {"playlist/sample_plain.txt", "A text without directives is read with the default settings.\n"},
    };
    for (const auto& f : files)
        if (!place(root / f.name, f.text.data(), f.text.size())) return false;
    const std::string initText = SampleInitFileText();
    if (!place(root / kSampleInitFileName, initText.data(), initText.size())) return false;
    // Writes nothing when the build had no ffmpeg.
    for (const SampleAudioFile& audio : SampleAudioFiles())
        if (!place(root / audio.name, audio.bytes, audio.size)) return false;
    const Bytes valid = ValidSpeakerDefinitions();
    const Bytes broken = BrokenSpeakerDefinitions();
    // The && skips the broken file once the valid one has failed.
    return place(root / kValidSpdName, valid.data(), valid.size()) &&
           place(root / kBrokenSpdName, broken.data(), broken.size());
}

}  // namespace hostdeck::board
