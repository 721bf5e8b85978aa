// One message's bytes as `decode --fields` and the Wireshark dissector's tables see
// them: arbitrary bytes, the length field and identifier included.
//
// Input: the message (copied into a buffer of exactly its size, so a read past it is
// seen). Checks: the name, length and identifier lines, then exactly the fields the
// table names for the identifier, in order; each reads `missing` exactly when the
// bytes end before it, and otherwise the value a plain model reads from the bytes;
// a second decode gives the same lines.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cli/analyzer/field_decode.h"
#include "fuzz_check.h"
#include "protocol/message_fields.h"

using namespace hostdeck;

namespace {

std::size_t Width(FieldKind kind) {
    switch (kind) {
        case FieldKind::U8:
        case FieldKind::CardType: return 1;
        case FieldKind::U16:
        case FieldKind::S16:
        case FieldKind::Status:
        case FieldKind::Words: return 2;
        case FieldKind::U32: return 4;
        case FieldKind::Text: return 1;
    }
    return 1;
}

std::uint32_t Little(const std::uint8_t* p, std::size_t width) {
    std::uint32_t value = 0;
    for (std::size_t i = width; i-- > 0;) value = value << 8 | p[i];
    return value;
}

// The value text the bytes give, as far as the model knows it: the number for the
// plain kinds, the leading part for the others.
void CheckValue(const FieldInfo& field, const std::uint8_t* data, std::size_t size, const std::string& value) {
    const std::uint8_t* at = data + field.offset;
    switch (field.kind) {
        case FieldKind::U8:
        case FieldKind::U16:
        case FieldKind::U32: FUZZ_CHECK(value == std::to_string(Little(at, Width(field.kind)))); break;
        case FieldKind::S16: FUZZ_CHECK(value == std::to_string(static_cast<std::int16_t>(Little(at, 2)))); break;
        case FieldKind::CardType: FUZZ_CHECK(value.rfind(std::to_string(*at) + " ", 0) == 0); break;
        case FieldKind::Status: {
            char code[8];
            std::snprintf(code, sizeof code, "0x%04x", static_cast<unsigned>(Little(at, 2)));
            FUZZ_CHECK(value.rfind(std::string(code) + " ", 0) == 0 && value.size() > 7);
            break;
        }
        case FieldKind::Text: {
            // Quoted, printable ASCII only; at most 4 characters per byte up to the zero.
            FUZZ_CHECK(value.size() >= 2 && value.front() == '"' && value.back() == '"');
            const std::size_t end = static_cast<std::size_t>(std::find(at, data + size, std::uint8_t{0}) - at);
            FUZZ_CHECK(value.size() <= 2 + 4 * end);
            for (const char c : value) FUZZ_CHECK(c >= 0x20 && c < 0x7F);
            break;
        }
        case FieldKind::Words: {
            // One "0x...." per whole word up to the end of the bytes.
            const std::size_t words = (size - field.offset) / 2;
            FUZZ_CHECK(value.size() == words * 7 - 1);
            for (std::size_t w = 0; w < words; ++w) {
                char word[8];
                std::snprintf(word, sizeof word, "0x%04x", static_cast<unsigned>(Little(at + 2 * w, 2)));
                FUZZ_CHECK(value.compare(w * 7, 6, word) == 0);
            }
            break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
    const auto data = std::make_unique<std::uint8_t[]>(size);
    if (size > 0) std::memcpy(data.get(), input, size);
    const auto lines = analyzer::DecodeFields(data.get(), size);
    const auto again = analyzer::DecodeFields(data.get(), size);
    FUZZ_CHECK(lines.size() == again.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
        FUZZ_CHECK(lines[i].name == again[i].name && lines[i].value == again[i].value);

    if (size < IscHeaderBytes) {
        FUZZ_CHECK(lines.size() == 1 && lines[0].name == "length" && lines[0].value == "missing");
        return 0;
    }
    const std::uint16_t length = ReadU16(data.get());
    const std::uint16_t id = ReadU16(data.get() + 2);
    const auto fields = FieldsOf(id);
    FUZZ_CHECK(lines.size() == 3 + fields.size());
    FUZZ_CHECK(lines[0].name == "name" && !lines[0].value.empty());
    FUZZ_CHECK(lines[1].name == "length" && lines[1].value.rfind(std::to_string(length), 0) == 0);
    FUZZ_CHECK((lines[1].value == std::to_string(length)) == (length == size));
    FUZZ_CHECK(lines[2].name == "identifier" && lines[2].value.rfind(std::to_string(id) + " (0x", 0) == 0);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const FieldInfo& field = fields[i];
        const analyzer::DecodedField& line = lines[3 + i];
        FUZZ_CHECK(line.name == field.name);
        const bool reached = field.offset < size && size - field.offset >= Width(field.kind);
        FUZZ_CHECK((line.value == "missing") == !reached);
        if (reached) CheckValue(field, data.get(), size, line.value);
    }
    return 0;
}
