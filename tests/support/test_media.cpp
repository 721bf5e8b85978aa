#include "test_media.h"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

namespace hostdeck::test {

namespace {

namespace fs = std::filesystem;

fs::path MediaDir() {
    fs::path dir = fs::path(HOSTDECK_BINARY_DIR) / "test_media";
    std::error_code ec;
    fs::create_directories(dir, ec);
    return dir;
}

// Runs an ffmpeg command that writes {out}; the file appears under its final name
// only when complete, so concurrent test processes never see half a file.
std::optional<std::string> Make(const std::string& name, const std::string& command_template) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    const fs::path target = MediaDir() / name;
    if (fs::exists(target) && fs::file_size(target) > 0) return target.string();
    const fs::path temp = MediaDir() / (std::to_string(::getpid()) + "_" + name);
    std::string command = command_template;
    const auto at = command.find("{out}");
    command.replace(at, 5, "'" + temp.string() + "'");
    command = "ffmpeg -nostdin -v error -y " + command + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0 || !fs::exists(temp)) return std::nullopt;
    std::error_code ec;
    fs::rename(temp, target, ec);
    if (ec) return std::nullopt;
    return target.string();
}

}  // namespace

std::optional<std::string> TestJpeg() {
    return Make("cover.jpg", "-f lavfi -i color=c=0x3366cc:s=48x48 -frames:v 1 {out}");
}

std::optional<std::string> TaggedMp3WithPicture() {
    const auto jpeg = TestJpeg();
    if (!jpeg) return std::nullopt;
    std::ostringstream c;
    c << "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=1 -i '" << *jpeg << "'"
      << " -map 0:a -map 1:v -c:a libmp3lame -b:a 128k -ac 1 -c:v copy -id3v2_version 3"
      << " -metadata title='" << kMediaTitle << "' -metadata artist='" << kMediaArtist << "'"
      << " -metadata album='" << kMediaAlbum << "' -metadata composer='" << kMediaComposer << "'"
      << " -metadata track=3/12 -metadata:s:v comment='Cover (front)' -f mp3 {out}";
    return Make("tagged.mp3", c.str());
}

std::optional<std::string> AdtsAac() {
    return Make("tone.aac",
                "-f lavfi -i sine=frequency=330:sample_rate=48000:duration=1 -ac 2 -c:a aac -b:a 96k -f adts {out}");
}

std::optional<std::string> Mp4Aac() {
    return Make("tone.mp4",
                "-f lavfi -i sine=frequency=550:sample_rate=44100:duration=1 -ac 2 -c:a aac -b:a 96k -f mp4 {out}");
}

std::map<std::string, std::string> Probe(const std::string& path) {
    std::map<std::string, std::string> out;
    const std::string command =
        "ffprobe -v error -select_streams a:0 -show_entries "
        "stream=codec_name,sample_rate,channels,bit_rate:format=duration:format_tags=title,artist,album,composer,track "
        "-of default=noprint_wrappers=1 '" + path + "' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    std::array<char, 512> line{};
    while (std::fgets(line.data(), line.size(), pipe)) {
        std::string text(line.data());
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        const auto eq = text.find('=');
        if (eq != std::string::npos) out.emplace(text.substr(0, eq), text.substr(eq + 1));
    }
    ::pclose(pipe);
    return out;
}

std::vector<unsigned char> ReadWholeFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

}  // namespace hostdeck::test
