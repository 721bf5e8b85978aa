/*
 * Turns one raw ISC message into labelled text fields. DecodeFields reads the header's length and
 * identifier through a FieldReader whose reads come back empty past the end of the bytes, names
 * the message from the catalogue, then renders each field that FieldsOf lists for that identifier,
 * choosing a format by the field's kind in FieldValue. A read that the bytes end before prints as
 * "missing" instead of stopping the decode, so a short message still shows every field it does
 * hold.
 */
#include "cli/analyzer/field_decode.h"

#include <cstdio>

#include "protocol/catalogue.h"
#include "protocol/isc_message.h"
#include "protocol/message_fields.h"

namespace hostdeck::analyzer {
namespace {

// Output longer than 127 characters is cut off at the buffer's end; an encoding error from
// snprintf gives an empty string.
template <typename... Args>
std::string Format(const char* format, Args... args) {
    char buffer[128];
    const int n = std::snprintf(buffer, sizeof buffer, format, args...);
    return n < 0 ? std::string() : std::string(buffer);
}

// Code 0 gives "0x0000 success"; any other code is its hex value, a space, then the catalogue's
// error text.
std::string StatusText(std::uint16_t code) {
    return Format("0x%04x ", code) + (code == 0 ? "success" : ErrorText(code).text);
}

// Printable ASCII as it is, anything else as \xNN, between quotes.
std::string TextValue(const std::uint8_t* bytes, std::size_t length) {
    std::string text = "\"";
    // Stops at the first zero byte or the end of the bytes, so an unterminated text runs to the
    // message's end; quotes and backslashes are escaped, and a byte such as 0x07 shows as \x07.
    for (std::size_t i = 0; i < length && bytes[i] != 0; ++i) {
        const std::uint8_t c = bytes[i];
        if (c == '"' || c == '\\') text += '\\';
        text += (c >= 0x20 && c < 0x7F) ? std::string(1, static_cast<char>(c)) : Format("\\x%02x", c);
    }
    return text + "\"";
}

std::string WordsValue(const FieldReader& reader, std::size_t offset) {
    std::string text;
    // Each step reads one 16-bit word and stops when fewer than two bytes remain, so five bytes
    // from offset give two words and the odd last byte is dropped.
    for (std::size_t at = offset; reader.U16(at); at += 2)
        text += Format(text.empty() ? "0x%04x" : " 0x%04x", *reader.U16(at));
    return text;
}

std::string FieldValue(const FieldReader& reader, const FieldInfo& field) {
    const std::string missing = "missing";
    switch (field.kind) {
        case FieldKind::U8: {
            const auto value = reader.U8(field.offset);
            return value ? std::to_string(*value) : missing;
        }
        case FieldKind::U16: {
            const auto value = reader.U16(field.offset);
            return value ? std::to_string(*value) : missing;
        }
        case FieldKind::U32: {
            const auto value = reader.U32(field.offset);
            return value ? std::to_string(*value) : missing;
        }
        case FieldKind::S16: {
            const auto value = reader.U16(field.offset);
            // The word is reinterpreted as signed: 0xFFFF prints as -1.
            return value ? std::to_string(static_cast<std::int16_t>(*value)) : missing;
        }
        case FieldKind::Status: {
            const auto value = reader.U16(field.offset);
            return value ? StatusText(*value) : missing;
        }
        case FieldKind::CardType: {
            const auto value = reader.U8(field.offset);
            return value ? std::to_string(*value) + " " + CardTypeText(*value) : missing;
        }
        case FieldKind::Text:
            // An offset at or past the end is missing, but a text whose first byte is zero prints
            // as empty quotes.
            if (field.offset >= reader.size()) return missing;
            return TextValue(reader.data() + field.offset, reader.size() - field.offset);
        // A lone byte is no word: missing, as for the fixed fields.
        case FieldKind::Words: return reader.U16(field.offset) ? WordsValue(reader, field.offset) : missing;
    }
    return missing;
}

}  // namespace

std::vector<DecodedField> DecodeFields(const std::uint8_t* message, std::size_t length) {
    const FieldReader reader(message, length);
    std::vector<DecodedField> out;
    const auto declared = reader.U16(0);
    const auto id = reader.U16(2);
    // Without both header words nothing can be named, so the whole result is the single entry
    // "length: missing".
    if (!declared || !id) return {{"length", "missing"}};
    const LookupResult name = MessageName(*id);
    out.push_back({"name", name.found ? name.text : Format("UNKNOWN ISC MESSAGE - 0x%04x", *id)});
    std::string lengthText = std::to_string(*declared);
    // The fields are still read against the bytes given: a declared 12 with 10 bytes reads "12 (10
    // bytes given)".
    if (*declared != length) lengthText += Format(" (%zu bytes given)", length);
    out.push_back({"length", lengthText});
    out.push_back({"identifier", Format("%u (0x%04x)", static_cast<unsigned>(*id), static_cast<unsigned>(*id))});
    for (const FieldInfo& field : FieldsOf(*id)) out.push_back({field.name, FieldValue(reader, field)});
    return out;
}

}  // namespace hostdeck::analyzer
