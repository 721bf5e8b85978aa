// Writes the Wireshark dissector: its template with the marker line replaced by Lua
// tables made from the message list, the error and card-type tables and the message
// fields and the Windows-1252 table, so that the dissector names and decodes exactly
// what the host does.
//
//   hostdeck-dissector-tables TEMPLATE OUTPUT
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "link/windows1252.h"
#include "protocol/catalogue.h"
#include "protocol/catalogue_tables.h"
#include "protocol/message_fields.h"
#include "protocol/message_table.h"

namespace {

constexpr const char* kMarker = "-- @GENERATED_TABLES@";

// A Lua string literal.
std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

const char* KindName(hostdeck::FieldKind kind) {
    switch (kind) {
        case hostdeck::FieldKind::U8: return "u8";
        case hostdeck::FieldKind::U16: return "u16";
        case hostdeck::FieldKind::U32: return "u32";
        case hostdeck::FieldKind::S16: return "s16";
        case hostdeck::FieldKind::Status: return "status";
        case hostdeck::FieldKind::CardType: return "card_type";
        case hostdeck::FieldKind::Text: return "text";
        case hostdeck::FieldKind::Words: return "words";
    }
    return "u8";
}

std::string Tables() {
    using namespace hostdeck;
    std::ostringstream lua;
    lua << "-- Made at build time from the host's message tables; do not edit.\n";
    lua << "local MESSAGES = {\n";
    for (const MessageInfo& message : kMessages) {
        lua << "  [" << message.id << "] = { name = " << Quoted(message.name) << ", fields = {";
        for (const FieldInfo& field : FieldsOf(message.id)) {
            lua << " { name = " << Quoted(field.name) << ", offset = " << field.offset
                << ", kind = " << Quoted(KindName(field.kind)) << " },";
        }
        lua << " } },\n";
    }
    lua << "}\n";
    lua << "local ERRORS = {\n";
    const ErrorRow* row = kErrorTable;
    for (; row->code != -1; ++row) lua << "  [" << row->code << "] = " << Quoted(row->text) << ",\n";
    lua << "}\n";
    lua << "local ERROR_NOT_FOUND = " << Quoted(row->text) << "\n";
    lua << "local CARD_TYPES = {\n";
    for (int type = 0; type < 256; ++type) {
        const std::string text = CardTypeText(static_cast<std::uint8_t>(type));
        if (text != CardTypeText(0xFF)) lua << "  [" << type << "] = " << Quoted(text) << ",\n";
    }
    lua << "}\n";
    lua << "local CARD_NOT_FOUND = " << Quoted(CardTypeText(0xFF)) << "\n";
    // The code points of the bytes that differ from Latin-1, as the host reads texts.
    lua << "local WINDOWS_1252 = {";
    for (int byte = 0x80; byte < 0xA0; ++byte)
        lua << " [" << byte
            << "] = " << static_cast<unsigned long>(Windows1252ToCodePoint(static_cast<std::uint8_t>(byte))) << ",";
    lua << " }\n";
    return lua.str();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: hostdeck-dissector-tables TEMPLATE OUTPUT\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::fprintf(stderr, "hostdeck-dissector-tables: cannot read %s\n", argv[1]);
        return 1;
    }
    std::ostringstream out;
    std::string line;
    bool replaced = false;
    while (std::getline(in, line)) {
        if (line == kMarker) {
            out << Tables();
            replaced = true;
        } else {
            out << line << "\n";
        }
    }
    if (!replaced) {
        std::fprintf(stderr, "hostdeck-dissector-tables: %s has no line %s\n", argv[1], kMarker);
        return 1;
    }
    std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
    file << out.str();
    if (!file.flush()) {
        std::fprintf(stderr, "hostdeck-dissector-tables: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
