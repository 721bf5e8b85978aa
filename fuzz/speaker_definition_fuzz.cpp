// Speaker definition files (*.spd): the header checks, the data handed to the chip and
// the request built from it.
//
// The input is the file, written to an in-memory file and opened by path as the page does. Open
// succeeds exactly for a 24-byte header with the marker, version 1 and count 158 and
// parameter data one request can carry; a failed check shows exactly one of its
// messages; the data read is the rest of the file; the request fits its buffer.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "chip/request_builder.h"
#include "fuzz_check.h"
#include "platform/user_notifier.h"
#include "protocol/isc_message.h"
#include "tts/speaker_definition_file.h"

namespace {

using namespace hostdeck;

struct Boxes : UserNotifier {
    std::vector<std::string> texts;
    void Notify(const std::string& text, const std::string&, NoticeIcon) override { texts.push_back(text); }
};

// The file lives in memory: writing a real file for every run made this target crawl
// (some 450 runs a second), while the page's code opens it by path all the same.
struct MemoryFile {
    int fd = ::memfd_create("hostdeck-spd-fuzz", 0);
    std::string path = "/proc/self/fd/" + std::to_string(fd);
};

const MemoryFile& WriteInput(const std::uint8_t* data, std::size_t size) {
    static const MemoryFile file;
    FUZZ_CHECK(file.fd >= 0);
    FUZZ_CHECK(::ftruncate(file.fd, 0) == 0);
    FUZZ_CHECK(::pwrite(file.fd, data, size, 0) == static_cast<ssize_t>(size));
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = WriteInput(data, size).path;

    Boxes boxes;
    SpeakerDefinitionFile file(boxes);
    const bool opened = file.Open(path);
    const bool headerOk = size >= kSpdefHeaderBytes && ReadU32(data) == SPDEF_FILE_HEADER_MARKER &&
                          ReadU32(data + 4) == kSupportedSpdefVersion && ReadU32(data + 20) == kSpdefParameterCount;
    // Parameter data the request cannot carry is refused with a reason, without a box.
    const bool fits = size >= kSpdefHeaderBytes && size - kSpdefHeaderBytes <= kMaxSpeakerDefinitionBytes;
    FUZZ_CHECK(opened == (headerOk && fits));
    if (headerOk && !fits) FUZZ_CHECK(boxes.texts.empty() && !file.FailureReason().empty());
    if (!opened && !headerOk) {
        FUZZ_CHECK(boxes.texts.size() <= 1);
        if (size >= kSpdefHeaderBytes) {
            FUZZ_CHECK(boxes.texts.size() == 1);
            const std::string expected = ReadU32(data) != SPDEF_FILE_HEADER_MARKER     ? kSpdefBadMarkerText
                                         : ReadU32(data + 4) != kSupportedSpdefVersion ? kSpdefBadVersionText
                                                                                       : kSpdefBadCountText;
            FUZZ_CHECK(boxes.texts[0] == expected);
        } else {
            FUZZ_CHECK(boxes.texts.size() == 1 || !file.FailureReason().empty());
        }
    }
    if (!opened) {
        file.Close();
        return 0;
    }
    FUZZ_CHECK(boxes.texts.empty());
    FUZZ_CHECK(file.DataLength() == size - kSpdefHeaderBytes);
    std::vector<std::uint8_t> parameters;
    FUZZ_CHECK(file.ReadData(parameters));
    FUZZ_CHECK(parameters.size() == size - kSpdefHeaderBytes);
    FUZZ_CHECK(std::equal(parameters.begin(), parameters.end(), data + kSpdefHeaderBytes));
    file.Close();

    // The request: refused when it would not fit, never written past the buffer.
    std::vector<std::uint16_t> words(parameters.size() / 2 + 1);
    for (std::size_t i = 0; i + 1 < parameters.size(); i += 2) words[i / 2] = ReadU16(parameters.data() + i);
    std::vector<std::uint8_t> message(MaxMessageBytes);
    RequestBuilder builder;
    if (builder.BuildSpeakerDefinitions(words.data(), parameters.size(), MessageBuffer(message))) {
        FUZZ_CHECK(ReadU16(message.data()) == parameters.size() + IscHeaderBytes);
        FUZZ_CHECK(parameters.size() <= kMaxSpeakerDefinitionBytes);
    } else {
        FUZZ_CHECK(parameters.size() > kMaxSpeakerDefinitionBytes);
    }
    return 0;
}
