// Sample text files: the directive lines at their head, read from bytes in memory and
// from a stream. Both readers agree on the values and on where the text starts, and the
// stream is left usable at that position.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "tts/text_directives.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace hostdeck;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    TextDirectives fromBytes;
    const std::size_t offset = ReadTextDirectives(bytes, fromBytes);
    FUZZ_CHECK(offset <= size);
    FUZZ_CHECK(fromBytes.language <= 4 && fromBytes.voice <= 8 && fromBytes.parser <= 1);

    std::istringstream in{std::string(bytes)};
    const TextDirectives fromStream = ReadTextDirectives(in);
    FUZZ_CHECK(in.good());
    FUZZ_CHECK(static_cast<std::size_t>(in.tellg()) == offset);
    FUZZ_CHECK(fromStream.language == fromBytes.language && fromStream.voice == fromBytes.voice &&
               fromStream.parser == fromBytes.parser && fromStream.word_rate == fromBytes.word_rate);

    // The text does not start with a directive unless the piece before it was cut short.
    if (offset < size && (offset == 0 || bytes[offset - 1] == '\n')) {
        const std::size_t end = bytes.find('\n', offset);
        std::string_view line =
            bytes.substr(offset, end == std::string_view::npos ? std::string_view::npos : end - offset + 1);
        if (line.size() > kDirectiveLineChars) line = line.substr(0, kDirectiveLineChars);
        TextDirectives scratch;
        FUZZ_CHECK(!ApplyDirectiveLine(line, scratch));
    }
    return 0;
}
