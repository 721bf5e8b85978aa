/*
 * Makes test media with ffmpeg into one build-tree folder, reusing a file already there with a
 * non-zero size, and reads files and ffprobe's view of them back. MakeMedia alone writes: under a
 * process-wide lock it runs ffmpeg into a temporary named with the process id and renames it onto
 * the final name. The named makers only build ffmpeg arguments, the MP3 first making the JPEG it
 * embeds. Probe returns ffprobe's key=value lines as they are, while ProbeWithFfprobe parses
 * stream fields and the packet byte range.
 */
#include "support/test_media.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>

#include "support/run_command.h"

namespace hostdeck::test {

std::string MediaDir() {
    // mkdir's result is ignored, since the folder usually exists already.
    const std::string dir = std::string(HOSTDECK_BINARY_DIR) + "/test-media";
    ::mkdir(dir.c_str(), 0755);
    return dir;
}

bool HaveTool(const std::string& program) { return RunCommand(program + " -version >/dev/null", 20).exitCode == 0; }

std::string MakeMedia(const std::string& name, const std::string& ffmpegArgs) {
    // Threads of one process share the temporary's name.
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    const std::string path = MediaDir() + "/" + name;
    struct stat st {};
    // A file of size zero counts as missing and is made again.
    if (::stat(path.c_str(), &st) == 0 && st.st_size > 0) return path;
    const auto dot = name.rfind('.');
    // ext keeps the dot, ".mp3" for "tagged.mp3", and ends the temporary's name too, so ffmpeg can
    // still go by the extension.
    const std::string ext = dot == std::string::npos ? "" : name.substr(dot);
    const std::string temp = MediaDir() + "/.tmp-" + std::to_string(::getpid()) + "-" + name + ext;
    const CommandResult made =
        RunCommand("ffmpeg -hide_banner -loglevel error -nostdin -y " + ffmpegArgs + " '" + temp + "'", 120);
    // On failure the temporary is removed and "" returned, which Made turns into nullopt.
    if (made.exitCode != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return "";
    }
    return path;
}

namespace {

std::optional<std::string> Made(const std::string& name, const std::string& ffmpegArgs) {
    std::string path = MakeMedia(name, ffmpegArgs);
    if (path.empty()) return std::nullopt;
    return path;
}

}  // namespace

std::optional<std::string> TestJpeg() { return Made("cover.jpg", "-f lavfi -i color=c=0x3366cc:s=48x48 -frames:v 1"); }

std::optional<std::string> TaggedMp3WithPicture() {
    const auto jpeg = TestJpeg();
    // No JPEG means no MP3, since the picture is the second input.
    if (!jpeg) return std::nullopt;
    std::ostringstream c;
    // -c:v copy embeds the JPEG's bytes unchanged as the picture stream; each tag value is
    // single-quoted for the shell.
    c << "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=1 -i '" << *jpeg << "'"
      << " -map 0:a -map 1:v -c:a libmp3lame -b:a 128k -ac 1 -c:v copy -id3v2_version 3"
      << " -metadata title='" << kMediaTitle << "' -metadata artist='" << kMediaArtist << "'"
      << " -metadata album='" << kMediaAlbum << "' -metadata composer='" << kMediaComposer << "'"
      << " -metadata track=3/12 -metadata:s:v comment='Cover (front)' -f mp3";
    return Made("tagged.mp3", c.str());
}

std::optional<std::string> AdtsAac() {
    return Made("tone.aac",
                "-f lavfi -i sine=frequency=330:sample_rate=48000:duration=1 -ac 2 -c:a aac -b:a 96k -f adts");
}

std::optional<std::string> Mp4Aac() {
    return Made("tone.mp4",
                "-f lavfi -i sine=frequency=550:sample_rate=44100:duration=1 -ac 2 -c:a aac -b:a 96k -f mp4");
}

std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::map<std::string, std::string> Probe(const std::string& path) {
    std::map<std::string, std::string> out;
    const CommandResult probed = RunCommand(
        "ffprobe -v error -select_streams a:0 -show_entries "
        "stream=codec_name,sample_rate,channels,bit_rate:format=duration:format_tags=title,artist,album,composer,track "
        "-of default=noprint_wrappers=1 '" +
            path + "' 2>/dev/null",
        60, {}, CommandOutput::StdoutOnly);
    std::istringstream lines(probed.out);
    for (std::string text; std::getline(lines, text);) {
        while (!text.empty() && text.back() == '\r') text.pop_back();
        const auto eq = text.find('=');
        // emplace keeps the first value when a key repeats.
        if (eq != std::string::npos) out.emplace(text.substr(0, eq), text.substr(eq + 1));
    }
    return out;
}

FfprobeAudio ProbeWithFfprobe(const std::string& path) {
    FfprobeAudio r;
    const CommandResult stream = RunCommand(
        "ffprobe -v error -select_streams a:0 -show_entries stream=codec_name,profile,sample_rate,channels "
        "-of default=noprint_wrappers=1 '" +
            path + "'",
        60, {}, CommandOutput::StdoutOnly);
    // A failed run leaves every field at its default, so ok stays false.
    if (stream.exitCode != 0) return r;
    std::istringstream lines(stream.out);
    for (std::string line; std::getline(lines, line);) {
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "sample_rate") r.sample_rate = static_cast<unsigned>(std::strtoul(value.c_str(), nullptr, 10));
        if (key == "channels") r.channels = static_cast<unsigned>(std::strtoul(value.c_str(), nullptr, 10));
        if (key == "profile") r.profile = value;
        if (key == "codec_name") r.codec_name = value;
    }
    const CommandResult packets =
        RunCommand("ffprobe -v error -show_entries packet=pos,size -of csv=print_section=0 '" + path + "'", 60, {},
                   CommandOutput::StdoutOnly);
    if (packets.exitCode != 0) return r;
    bool first = true;
    std::istringstream rows(packets.out);
    for (std::string row; std::getline(rows, row);) {
        // ffprobe prints size before pos whatever order they are asked in.
        unsigned long long size = 0, pos = 0;
        // Rows that do not parse as two numbers are skipped.
        if (std::sscanf(row.c_str(), "%llu,%llu", &size, &pos) != 2) continue;
        // Example: packets at pos 10 size 100 and pos 110 size 90 give first_packet 10 and
        // packets_end 200.
        if (first || pos < r.first_packet) r.first_packet = pos;
        if (pos + size > r.packets_end) r.packets_end = pos + size;
        first = false;
    }
    // ok needs at least one packet and a non-zero sample rate.
    r.ok = !first && r.sample_rate != 0;
    return r;
}

}  // namespace hostdeck::test
