/*
 * Classifies host files by name, using exact, case-sensitive extension spellings, to decide the
 * listing icon and how the file is played. ListingImageFor checks the end of the whole name.
 * ClassifyForPlay takes the extension from the last dot, so "song.Mp3" matches neither.
 * PlaylistImageFor uses the listing icon, or ImageNone when the listing would leave the file out.
 */
#include "audio/stream_classifier.h"

#include <cstring>
#include <initializer_list>

namespace hostdeck {
namespace {

bool EndsWith(std::string_view name, std::string_view suffix) {
    // The length check comes first so the substr offset cannot wrap around below zero when the
    // suffix is longer than the name.
    return name.size() >= suffix.size() && name.substr(name.size() - suffix.size()) == suffix;
}

bool EndsWithAny(std::string_view name, std::initializer_list<std::string_view> suffixes) {
    for (auto s : suffixes)
        if (EndsWith(name, s)) return true;
    return false;
}

bool Is(std::string_view ext, std::initializer_list<std::string_view> spellings) {
    for (auto s : spellings)
        if (ext == s) return true;
    return false;
}

bool IsAacSpelling(std::string_view ext) { return Is(ext, {".aac", ".AAC", ".aacplus", ".aacPlus", ".AACPLUS"}); }

bool EndsWithAacSpelling(std::string_view name) {
    return EndsWithAny(name, {".aac", ".AAC", ".aacplus", ".aacPlus", ".AACPLUS"});
}

}  // namespace

const char* TrackTypeText(StreamType type) {
    switch (type) {
        case Mp3: return "MP3";
        case Aac: return "AAC";
        case TtsText: return "TTS";
        case AdpcmPcm: return "ADPCM";
        case Mpeg4: return "MPEG4";
    }
    // Reached only for a value outside the five enumerators, such as an integer cast to
    // StreamType.
    return "";
}

std::optional<int> ListingImageFor(std::string_view name) {
    if (EndsWithAny(name, {".txt", ".TXT"})) return ImageText;
    if (EndsWithAny(name, {".mp3", ".MP3"})) return ImageMp3;
    if (EndsWithAny(name, {".adp", ".ADP"})) return ImageAdpcm;
    if (EndsWithAacSpelling(name)) return ImageAac;
    if (EndsWithAny(name, {".mp4", ".MP4"})) return ImageMp4;
    return std::nullopt;
}

int PlaylistImageFor(std::string_view name) { return ListingImageFor(name).value_or(ImageNone); }

bool IsAdifHeader(const std::uint8_t* head, std::size_t headLength) {
    return head != nullptr && headLength >= 4 && std::memcmp(head, "ADIF", 4) == 0;
}

std::optional<PlayClass> ClassifyForPlay(std::string_view name, const std::uint8_t* head, std::size_t headLength) {
    // With "a.tar.mp3" the extension is ".mp3". A name without a dot is never playable.
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    const std::string_view ext = name.substr(dot);
    PlayClass c;
    std::size_t limit = 0;
    if (Is(ext, {".mp3", ".MP3"})) {
        c.type = Mp3, limit = 4096, c.seekable = true, c.byte_progress = true;
    } else if (IsAacSpelling(ext)) {
        // An AAC stream is unseekable only when its header reads "ADIF". A null head or fewer than
        // four bytes leaves it seekable.
        c.type = Aac, limit = 4096, c.seekable = !IsAdifHeader(head, headLength), c.byte_progress = true;
    } else if (Is(ext, {".mp4", ".MP4"})) {
        c.type = Mpeg4, limit = 4096, c.seekable = false, c.byte_progress = true;
    } else if (Is(ext, {".adp", ".ADP"})) {
        c.type = AdpcmPcm, limit = 2048, c.seekable = false, c.byte_progress = true;
    } else if (Is(ext, {".TXT", ".txt"})) {
        c.type = TtsText, limit = 1024, c.seekable = false, c.byte_progress = false;
    } else {
        return std::nullopt;
    }
    c.text = TrackTypeText(c.type);
    // Chunk sizes never exceed BaseChunkSize: an MP3 limit of 4096 gives 2048, and a TTS limit of
    // 1024 stays 1024.
    c.chunk_size = limit < BaseChunkSize ? limit : BaseChunkSize;
    return c;
}

}  // namespace hostdeck
