/*
 * Helpers for tests that need audio files and external tools. Shell commands run through
 * RunCommand, which wraps each in timeout and returns its standard output and exit status.
 * MakeMedia builds a file once with ffmpeg into a folder under the build directory and reuses it
 * on later calls. ProbeWithFfprobe reads the first audio stream's fields and the byte range its
 * packets cover.
 */
#include "support/audio_media.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace hostdeck::test {

// The mkdir result is ignored, so an existing folder is simply reused.
std::string MediaDir() {
    const std::string dir = std::string(HOSTDECK_BINARY_DIR) + "/test-media";
    ::mkdir(dir.c_str(), 0755);
    return dir;
}

// The command goes to the shell as given, so callers must quote paths themselves. status is -1
// when the pipe cannot be opened or the child does not exit normally; otherwise it is the exit
// code. Output is read until end of file.
std::string RunCommand(const std::string& command, int* status, int timeoutSeconds) {
    const std::string full = "timeout " + std::to_string(timeoutSeconds) + " " + command;
    std::string out;
    FILE* pipe = ::popen(full.c_str(), "r");
    if (pipe == nullptr) {
        if (status) *status = -1;
        return out;
    }
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    const int rc = ::pclose(pipe);
    if (status) *status = (rc != -1 && WIFEXITED(rc)) ? WEXITSTATUS(rc) : -1;
    return out;
}

// A tool counts as present only if "-version" exits with status 0 within 20 seconds.
bool HaveTool(const std::string& program) {
    int status = 0;
    RunCommand(program + " -version >/dev/null 2>&1", &status, 20);
    return status == 0;
}

// A non-empty file already at the path is returned unchanged. Otherwise ffmpeg writes to a
// temporary name that carries the process id and repeats the extension, for example
// ".tmp-<pid>-tone.m4a.m4a" for "tone.m4a". The rename then publishes the file, so a failed run
// never leaves a partial file under the final name. An empty string is returned on failure.
std::string MakeMedia(const std::string& name, const std::string& ffmpegArgs) {
    const std::string path = MediaDir() + "/" + name;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && st.st_size > 0) return path;
    const auto dot = name.rfind('.');
    const std::string ext = dot == std::string::npos ? "" : name.substr(dot);
    const std::string temp = MediaDir() + "/.tmp-" + std::to_string(::getpid()) + "-" + name + ext;
    int status = 0;
    RunCommand("ffmpeg -hide_banner -loglevel error -nostdin -y " + ffmpegArgs + " '" + temp + "' 2>&1", &status,
               120);
    if (status != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return "";
    }
    return path;
}

// An unreadable or missing file yields an empty vector.
std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// Two ffprobe runs. The first reads key=value lines for the stream fields; the second reads one
// CSV row per packet. ok is set only when at least one packet row parsed and the sample rate is
// non-zero.
FfprobeAudio ProbeWithFfprobe(const std::string& path) {
    FfprobeAudio r;
    int status = 0;
    const std::string stream = RunCommand(
        "ffprobe -v error -select_streams a:0 -show_entries stream=codec_name,profile,sample_rate,channels "
        "-of default=noprint_wrappers=1 '" + path + "'",
        &status);
    if (status != 0) return r;
    std::istringstream lines(stream);
    for (std::string line; std::getline(lines, line);) {
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "sample_rate") r.sample_rate = static_cast<unsigned>(std::strtoul(value.c_str(), nullptr, 10));
        if (key == "channels") r.channels = static_cast<unsigned>(std::strtoul(value.c_str(), nullptr, 10));
        if (key == "profile") r.profile = value;
        if (key == "codec_name") r.codec_name = value;
    }
    const std::string packets =
        RunCommand("ffprobe -v error -show_entries packet=pos,size -of csv=print_section=0 '" + path + "'", &status);
    if (status != 0) return r;
    bool first = true;
    std::istringstream rows(packets);
    for (std::string row; std::getline(rows, row);) {
        // ffprobe prints size before pos whatever order they are asked in.
        unsigned long long size = 0, pos = 0;
        // Rows that do not parse as two numbers are skipped. For example, rows "100,48" and
        // "200,148" give first_packet 48 and packets_end 348.
        if (std::sscanf(row.c_str(), "%llu,%llu", &size, &pos) != 2) continue;
        if (first || pos < r.first_packet) r.first_packet = pos;
        if (pos + size > r.packets_end) r.packets_end = pos + size;
        first = false;
    }
    r.ok = !first && r.sample_rate != 0;
    return r;
}

}  // namespace hostdeck::test
