// MP4 probe on a ~200 MB file whose moov sits at the end, beside ffprobe on the
// same file in the same run. The file is built in /tmp at run time from a short
// ffmpeg-made AAC file (its mdat payload repeated, its moov appended) and removed
// afterwards.
//
//   mp4_probe_bench [megabytes] [runs]
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio/mp4_probe.h"

using namespace hostdeck;
using Clock = std::chrono::steady_clock;

namespace {

// Reads the file in 64 KiB pieces; a file that cannot be opened gives an empty vector, so TopAtoms
// finds nothing and BuildLargeFile fails.
std::vector<std::uint8_t> ReadAll(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return bytes;
    std::uint8_t buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
    return bytes;
}

// Big-endian 32-bit read, the byte order of MP4 atom sizes: bytes 00 00 10 00 give 4096.
std::uint32_t Be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// Top-level atoms of a small, well-formed file: type -> (offset, size).
struct TopAtom {
    std::string type;
    std::size_t offset, size;
};
// Walks atoms by their 32-bit size from offset 0. A size below 8, which covers the 0 and 1 forms
// that ISO media files use for to-end-of-file and 64-bit sizes, or an atom running past the end,
// stops the walk and keeps what was found so far.
std::vector<TopAtom> TopAtoms(const std::vector<std::uint8_t>& b) {
    std::vector<TopAtom> atoms;
    std::size_t pos = 0;
    while (pos + 8 <= b.size()) {
        const std::uint32_t size = Be32(&b[pos]);
        if (size < 8 || pos + size > b.size()) break;
        atoms.push_back({std::string(reinterpret_cast<const char*>(&b[pos + 4]), 4), pos, size});
        pos += size;
    }
    return atoms;
}

bool BuildLargeFile(const std::string& seed, const std::string& out, std::size_t megabytes) {
    const auto small = ReadAll(seed);
    const auto atoms = TopAtoms(small);
    const TopAtom* mdat = nullptr;
    const TopAtom* moov = nullptr;
    for (const auto& a : atoms) {
        if (a.type == "mdat") mdat = &a;
        if (a.type == "moov") moov = &a;
    }
    // Both atoms are needed, with moov after mdat, so the built file keeps moov last; otherwise
    // nothing is written.
    if (!mdat || !moov || moov->offset < mdat->offset) return false;
    std::FILE* f = std::fopen(out.c_str(), "wb");
    if (!f) return false;
    // Everything before mdat unchanged, so the sample tables still point at the
    // first copy of the audio payload.
    std::fwrite(small.data(), 1, mdat->offset, f);
    const std::uint8_t* payload = small.data() + mdat->offset + 8;
    const std::size_t payloadSize = mdat->size - 8;
    // A 2,400,000-byte payload and 200 megabytes give 200,000,000 / 2,400,000 = 83 copies, rounded
    // down, and an mdat of 199,200,008 bytes; at least one copy is always written.
    const std::size_t copies = std::max<std::size_t>(1, megabytes * 1000000 / payloadSize);
    const std::uint64_t mdatSize = 8 + std::uint64_t{payloadSize} * copies;
    // The header below has only a 32-bit size field, so an mdat over 0xFFFFFFFF bytes ends the
    // build with false.
    if (mdatSize > 0xFFFFFFFFu) {
        std::fclose(f);
        return false;
    }
    const std::uint8_t header[8] = {std::uint8_t(mdatSize >> 24),
                                    std::uint8_t(mdatSize >> 16),
                                    std::uint8_t(mdatSize >> 8),
                                    std::uint8_t(mdatSize),
                                    'm',
                                    'd',
                                    'a',
                                    't'};
    std::fwrite(header, 1, 8, f);
    for (std::size_t i = 0; i < copies; ++i) std::fwrite(payload, 1, payloadSize, f);
    // The seed's moov goes after all the copies, which puts it at the end of the large file.
    std::fwrite(small.data() + moov->offset, 1, moov->size, f);
    return std::fclose(f) == 0;
}

// Drops the file's pages from the page cache (clean pages; no privilege needed).
void Evict(const std::string& path) {
    // fdatasync first writes back any dirty pages, since the advice drops only clean ones; a path
    // that cannot be opened is skipped.
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

// Sorts a copy, leaving the caller's samples in order; for an even count it returns the upper
// middle value, for 9 runs the fifth smallest, and 0 when empty.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Times open, probe and close in milliseconds; when fopen fails the report keeps its earlier
// contents and only the failed open is timed.
double TimeOurs(const std::string& path, Mp4ProbeReport& report) {
    const auto t0 = Clock::now();
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f) {
        StdioSource source(f);
        std::string diag;
        report = ProbeMp4(source, ProbeModeMp4, &diag);
        std::fclose(f);
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// What a whole-file byte scan for "moov" costs (the lookup the atom walk replaces;
// it stays as the fallback for files whose top-level walk is blocked).
double TimeByteScan(const std::string& path, long& foundAt) {
    const auto t0 = Clock::now();
    foundAt = -1;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f) {
        std::vector<char> buf((1 << 20) + 3);
        std::size_t carried = 0;
        long base = 0;
        for (;;) {
            const std::size_t got = std::fread(buf.data() + carried, 1, buf.size() - 3, f);
            if (got == 0) break;
            const std::size_t filled = carried + got;
            void* hit = ::memmem(buf.data(), filled, "moov", 4);
            if (hit) {
                // The offset is where the four letters begin, which for a real atom is 4 bytes
                // after the atom's start.
                foundAt = base + (static_cast<char*>(hit) - buf.data());
                break;
            }
            // The last 3 bytes move to the front, so a "moov" split across two reads is still
            // found, and base counts the file bytes before buf[0]. After a first read of 1,048,576
            // bytes with no hit, base is 1,048,573, and a hit at buf[1] is reported as 1,048,574.
            const std::size_t keep = std::min<std::size_t>(3, filled);
            std::memmove(buf.data(), buf.data() + filled - keep, keep);
            base += static_cast<long>(filled - keep);
            carried = keep;
        }
        std::fclose(f);
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Runs ffprobe through the shell with the path in single quotes and times the whole process,
// start-up included; the output holds the sample rate and channel count, comma-separated.
double TimeFfprobe(const std::string& path, std::string& out) {
    const std::string cmd =
        "ffprobe -v error -select_streams a:0 -show_entries stream=sample_rate,channels "
        "-of csv=p=0 '" +
        path + "'";
    const auto t0 = Clock::now();
    FILE* p = ::popen(cmd.c_str(), "r");
    out.clear();
    if (p) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        ::pclose(p);
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

}  // namespace

// Our probe as a whole process too (this program re-run with --probe FILE), so
// that process start-up is counted on both sides.
double TimeOurProcess(const std::string& self, const std::string& path) {
    const std::string cmd = "'" + self + "' --probe '" + path + "'";
    const auto t0 = Clock::now();
    FILE* p = ::popen(cmd.c_str(), "r");
    if (p) {
        char buf[256];
        // Output is read and dropped so the child never blocks on a full pipe; pclose waits for
        // it, so its exit falls inside the time.
        while (std::fgets(buf, sizeof buf, p)) {}
        ::pclose(p);
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

int main(int argc, char** argv) {
    // Child mode for TimeOurProcess: probe once and print "rate,channels" in the same form as
    // ffprobe's csv output; exit 0 only for ProbeOk.
    if (argc == 3 && std::string(argv[1]) == "--probe") {
        Mp4ProbeReport report;
        TimeOurs(argv[2], report);
        std::printf("%u,%u\n", report.info.sample_rate, report.info.channels);
        return report.result == ProbeOk ? 0 : 1;
    }
    // Defaults are 200 megabytes and 9 runs; the process id in the directory name gives each run
    // its own files.
    const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 9;
    const std::string dir = "/tmp/mp4_probe_bench." + std::to_string(::getpid());
    const std::string seed = dir + "/seed.mp4", large = dir + "/large.mp4";
    if (std::system(("mkdir -p '" + dir + "'").c_str()) != 0) return 1;
    const std::string make =
        "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi "
        "-i sine=frequency=440:sample_rate=48000:duration=60 -ac 2 -c:a aac -b:a 320k '" +
        seed + "'";
    int rc = 1;
    if (std::system(make.c_str()) != 0 || !BuildLargeFile(seed, large, megabytes)) {
        std::fprintf(stderr, "could not build the test file (ffmpeg needed)\n");
    } else {
        std::FILE* f = std::fopen(large.c_str(), "rb");
        std::fseek(f, 0, SEEK_END);
        const long size = std::ftell(f);
        std::fclose(f);
        std::printf("file: %s, %.1f MB, moov at the end\n", large.c_str(), size / 1e6);

        Mp4ProbeReport report;
        std::string ff;
        TimeOurs(large, report);  // warm-up, and the fields to print
        TimeFfprobe(large, ff);
        std::vector<double> oursWarm, ffWarm, oursCold, ffCold, scanWarm, oursProcess;
        char self[4096] = {};
        // readlink adds no terminator, so the string is built from the returned length; argv[0] is
        // used if it fails.
        const ssize_t selfLength = ::readlink("/proc/self/exe", self, sizeof self - 1);
        const std::string selfPath = selfLength > 0 ? std::string(self, static_cast<std::size_t>(selfLength)) : argv[0];
        long scanHit = -1;
        // Each run times the warm probe and warm ffprobe, evicts before each cold measurement,
        // then times the byte scan and the probe as a child process.
        for (int i = 0; i < runs; ++i) {
            oursWarm.push_back(TimeOurs(large, report));
            ffWarm.push_back(TimeFfprobe(large, ff));
            Evict(large);
            oursCold.push_back(TimeOurs(large, report));
            Evict(large);
            ffCold.push_back(TimeFfprobe(large, ff));
            scanWarm.push_back(TimeByteScan(large, scanHit));
            oursProcess.push_back(TimeOurProcess(selfPath, large));
        }
        for (char& c : ff)
            if (c == '\n') c = ' ';
        std::printf("our probe: result %d, %u Hz, %u channels, object type %u, raw_offset %u, raw_length %u\n",
                    report.result, report.info.sample_rate, report.info.channels, report.info.object_type,
                    report.raw_offset, report.raw_length);
        std::printf("ffprobe:   %s(sample_rate,channels)\n", ff.c_str());
        const double ow = Median(oursWarm), fw = Median(ffWarm), oc = Median(oursCold), fc = Median(ffCold);
        std::printf("median of %d runs        our probe     ffprobe    ffprobe/ours\n", runs);
        std::printf("  page cache warm     %9.3f ms %9.3f ms %10.1fx\n", ow, fw, fw / ow);
        std::printf("  page cache evicted  %9.3f ms %9.3f ms %10.1fx\n", oc, fc, fc / oc);
        const double op = Median(oursProcess);
        std::printf("  as processes, warm  %9.3f ms %9.3f ms %10.1fx\n", op, fw, fw / op);
        std::printf("  whole-file byte scan for \"moov\" (fallback only): %.3f ms, first hit at %ld\n",
                    Median(scanWarm), scanHit);
        std::printf(
            "(first two rows: our probe in-process (open, probe, close) against the ffprobe process;\n"
            " \"as processes\": this program re-run to probe once, start-up included)\n");
        // Exit code 0 only when the last probe succeeded and our median is no slower than
        // ffprobe's in all three comparisons.
        rc = report.result == ProbeOk && ow <= fw && oc <= fc && op <= fw ? 0 : 1;
    }
    // The temporary directory is removed whether the build succeeded or not.
    std::system(("rm -rf '" + dir + "'").c_str());
    return rc;
}
