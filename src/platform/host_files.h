// Files of the current directory as every page meets them: wildcard listings in
// name order, and the box shown when a file cannot be opened.
//
// Listings are sorted by name ignoring letter case, the order NTFS enumeration
// gives on the platform the pages were made for; readdir order is arbitrary.
#pragma once

#include <string>
#include <vector>

namespace hostdeck {

// True when name matches pattern: '*' matches any run of characters, '?' any one
// character, letters compare without regard to case.
bool WildcardMatch(const std::string& pattern, const std::string& name);

// Name order of the listings: letters compared as capitals (as NTFS does), then
// byte order between names that differ only in case, so the order is total.
bool LessIgnoringCase(const std::string& a, const std::string& b);

// Names of the regular files in directory ("" for the current one) that match
// pattern, sorted with LessIgnoringCase. Empty when the directory cannot be read.
std::vector<std::string> ListMatchingFiles(const std::string& directory, const std::string& pattern);

// "Can't open file <name>. <reason>", shown titled kOpenFailureCaption.
std::string OpenFailureText(const std::string& name, const std::string& reason);
// The same with the system's reason for errorNumber, cut to 100 characters.
std::string OpenFailureText(const std::string& name, int errorNumber);
// The init file's form of the text: name and reason joined by a blank only.
std::string InitFileOpenFailureText(const std::string& name, int errorNumber);
inline constexpr const char* kOpenFailureCaption = "Error Message";

}  // namespace hostdeck
