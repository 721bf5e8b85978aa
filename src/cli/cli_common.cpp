#include "cli/cli_common.h"

#include <cctype>
#include <cstdio>

namespace hostdeck::cli {
namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string StripHexPrefix(const std::string& text) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) return text.substr(2);
    return text;
}

}  // namespace

std::optional<std::uint8_t> ParseHexByte(const std::string& text) {
    const std::string digits = StripHexPrefix(text);
    if (digits.empty() || digits.size() > 2) return std::nullopt;
    int value = 0;
    for (char c : digits) {
        const int d = HexDigit(c);
        if (d < 0) return std::nullopt;
        value = value * 16 + d;
    }
    return static_cast<std::uint8_t>(value);
}

std::optional<unsigned long> ParseNumber(const std::string& text, unsigned long max) {
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    if (digits.empty() || digits.size() > 12) return std::nullopt;
    unsigned long value = 0;
    for (char c : digits) {
        const int d = hex ? HexDigit(c) : (std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : -1);
        if (d < 0) return std::nullopt;
        value = value * (hex ? 16 : 10) + static_cast<unsigned long>(d);
        if (value > max) return std::nullopt;
    }
    return value;
}

std::optional<std::vector<std::uint8_t>> ParseHexBytes(const Args& args, std::size_t first) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = first; i < args.size(); ++i) {
        std::string digits;
        for (char c : StripHexPrefix(args[i])) {
            if (c != ' ' && c != ':' && c != ',') digits += c;
        }
        if (digits.empty() || digits.size() % 2 != 0) return std::nullopt;
        for (std::size_t k = 0; k < digits.size(); k += 2) {
            const auto byte = ParseHexByte(digits.substr(k, 2));
            if (!byte) return std::nullopt;
            bytes.push_back(*byte);
        }
    }
    return bytes;
}

int Fail(int code, const std::string& text) {
    std::fprintf(stderr, "hostdeck-cli: %s\n", text.c_str());
    return code;
}

}  // namespace hostdeck::cli
