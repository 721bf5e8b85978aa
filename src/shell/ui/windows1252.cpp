/*
 * Converts byte by byte between Windows-1252 and QString. Bytes outside 0x80-0x9F map to the code
 * point of equal value, and the 32 bytes in that range go through the table, which the reverse
 * direction searches linearly.
 */
#include "shell/ui/windows1252.h"

#include <array>

namespace hostdeck {
namespace {

// Code points of bytes 0x80..0x9F; unassigned bytes map to their C1 control.
constexpr std::array<char16_t, 32> kHighTable = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

}  // namespace

QString FromWindows1252(const std::string& bytes) {
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    for (unsigned char b : bytes) {
        if (b >= 0x80 && b <= 0x9F) {
            text.append(QChar(kHighTable[b - 0x80]));
        } else {
            text.append(QChar(static_cast<char16_t>(b)));
        }
    }
    return text;
}

std::string ToWindows1252(const QString& text) {
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(text.size()));
    for (QChar c : text) {
        const char16_t u = c.unicode();
        // ASCII and 0xA0-0xFF are their own byte, so U+00E9 gives 0xE9. C1 values and everything
        // above 0xFF go to the table search.
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            bytes.push_back(static_cast<char>(u));
            continue;
        }
        char out = '?';
        // A character outside the Basic Multilingual Plane arrives as two surrogate QChars,
        // neither of which is in the table, so it becomes two '?' bytes.
        for (std::size_t i = 0; i < kHighTable.size(); ++i) {
            if (kHighTable[i] == u) {
                // A table position is the byte's offset from 0x80, so index i gives byte 0x80 + i.
                out = static_cast<char>(0x80 + i);
                break;
            }
        }
        bytes.push_back(out);
    }
    return bytes;
}

}  // namespace hostdeck
