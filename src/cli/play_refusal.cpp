#include "cli/play_refusal.h"

#include "audio/stream_classifier.h"

namespace hostdeck::cli {
namespace {

// Spellings to offer, kept only when the classifier plays them, so the list cannot
// promise what the stream pages refuse.
constexpr const char* kCandidates[] = {".mp3", ".MP3", ".aac", ".AAC", ".aacplus", ".aacPlus", ".AACPLUS",
                                       ".mp4", ".MP4", ".adp", ".ADP", ".txt",     ".TXT"};

std::string PlayedExtensions() {
    std::string list;
    for (const char* ext : kCandidates) {
        if (ClassifyForPlay(std::string("x") + ext)) list += (list.empty() ? "" : " ") + std::string(ext);
    }
    return list;
}

}  // namespace

std::string PlayRefusal(const std::string& fileName) {
    const auto slash = fileName.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    if (ClassifyForPlay(name)) return {};
    const auto dot = name.rfind('.');
    if (dot == std::string::npos) return "no extension; the stream pages play " + PlayedExtensions();
    return "extension " + name.substr(dot) + " is not one of " + PlayedExtensions() +
           " (the spelling counts: letter case too)";
}

}  // namespace hostdeck::cli
