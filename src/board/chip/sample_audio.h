// Audio files of the sample material: short chimes that cmake/sample_audio.cmake
// makes at build time from sound computed by ffmpeg, compiled in here so that the
// board writes them with its scripts and texts. A tagged MP3 with a cover picture
// (ID3v2.3), an AAC in ADTS and an M4A, so that a first Play shows the track
// information, the album art and the progress.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace hostdeck::board {

struct SampleAudioFile {
    const char* name;  // written under this name beside the scripts
    const std::uint8_t* bytes;
    std::size_t size;
};

// What the chimes' tags say.
struct SampleAudioTags {
    const char* mp3_title;
    const char* aac_title;
    const char* mp4_title;
    const char* artist;
    const char* album;
};

// Empty when the build had no ffmpeg.
std::span<const SampleAudioFile> SampleAudioFiles();
const SampleAudioTags& SampleChimeTags();

}  // namespace hostdeck::board
