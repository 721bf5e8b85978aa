/*
 * Converts between QString and Windows-1252 bytes one unit at a time through the core's mapping.
 * Lengths are kept: n bytes give n characters, and n UTF-16 units give n bytes.
 */
#include "ui_kit/windows1252.h"

#include "link/windows1252.h"

namespace hostdeck {

QString FromWindows1252(const std::string& bytes) {
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    // Iterating as unsigned char keeps bytes above 0x7F from turning negative before the lookup.
    for (unsigned char b : bytes) text.append(QChar(static_cast<char16_t>(Windows1252ToCodePoint(b))));
    return text;
}

std::string ToWindows1252(const QString& text) {
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(text.size()));
    for (QChar c : text) {
        const auto byte = CodePointToWindows1252(c.unicode());
        bytes.push_back(byte ? static_cast<char>(*byte) : '?');
    }
    return bytes;
}

}  // namespace hostdeck
