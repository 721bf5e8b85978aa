/*
 * Lists the current directory's files by wildcard in a total, case-blind name order, and builds
 * the texts shown when a file cannot be opened. ListMatchingFiles filters regular files with
 * WildcardMatch and sorts them with LessIgnoringCase.
 */
#include "platform/host_files.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/system_error_text.h"

namespace hostdeck {
namespace {

char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }
char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

}  // namespace

bool WildcardMatch(const std::string& pattern, const std::string& name) {
    // Greedy match with one backtrack point: linear in practice, never exponential.
    std::size_t p = 0, n = 0, star = std::string::npos, resume = 0;
    while (n < name.size()) {
        // A '*' in the pattern never matches literally, even when the name holds '*'.
        if (p < pattern.size() && (pattern[p] == '?' || Lower(pattern[p]) == Lower(name[n])) && pattern[p] != '*') {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            // Remembers the latest star and where in the name it began, as the only backtrack
            // point.
            star = p++;
            resume = n;
        } else if (star != std::string::npos) {
            // Lets the star absorb one more character. For "a*c" against "abc", 'c' fails on 'b',
            // the star takes 'b', and then 'c' matches.
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool LessIgnoringCase(const std::string& a, const std::string& b) {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        // Letters compare as capitals, so "aB" sorts before "a_" ('B' 0x42 is below '_' 0x5F).
        const auto x = static_cast<unsigned char>(Upper(a[i]));
        const auto y = static_cast<unsigned char>(Upper(b[i]));
        if (x != y) return x < y;
    }
    // A name that is a prefix of the other sorts first.
    if (a.size() != b.size()) return a.size() < b.size();
    // Names equal apart from case fall back to byte order, so "ABC" sorts before "abc".
    return a < b;
}

std::vector<std::string> ListMatchingFiles(const std::string& directory, const std::string& pattern) {
    namespace fs = std::filesystem;
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(directory.empty() ? fs::path(".") : fs::path(directory), ec);
    // A read error stops the walk and keeps the names found so far.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code typeError;
        // An entry whose type cannot be read is skipped, not reported.
        if (!it->is_regular_file(typeError)) continue;
        std::string name = it->path().filename().string();
        if (WildcardMatch(pattern, name)) names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end(), LessIgnoringCase);
    return names;
}

std::string OpenFailureText(const std::string& name, const std::string& reason) {
    return "Can't open file " + name + ". " + reason;
}

namespace {
std::string SystemReason(int errorNumber) {
    std::string reason = RuntimeErrorText(errorNumber);
    // Caps the reason at 100 bytes.
    if (reason.size() > 100) reason.resize(100);
    return reason;
}
}  // namespace

std::string OpenFailureText(const std::string& name, int errorNumber) {
    return OpenFailureText(name, SystemReason(errorNumber));
}

std::string InitFileOpenFailureText(const std::string& name, int errorNumber) {
    return "Can't open file " + name + " " + SystemReason(errorNumber);
}

}  // namespace hostdeck
