// The walk through an ID3v2 tag: its size, its texts and where its picture lies in
// the stored bytes (unsynchronisation undone on the way, offsets mapped back).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace hostdeck::board {

// Where the picture of an ID3v2 tag lies in the raw tag bytes.
struct Id3PictureLocation {
    bool found = false;
    std::uint32_t offset = 0;  // from the first byte of the tag
    std::uint32_t size = 0;    // raw (stored) bytes
    bool unsynchronised = false;
    std::uint8_t picture_type = 0;
    std::string mime;
};

// What an ID3v2 tag says, texts in Latin-1.
struct Id3Tag {
    bool valid = false;
    std::string title, artist, album, composer, track;
    Id3PictureLocation picture;
};

// Walks a complete ID3v2 tag (header included). Never reads past size.
Id3Tag ParseId3Tag(const std::uint8_t* tag, std::size_t size);
Id3PictureLocation LocateId3Picture(const std::uint8_t* tag, std::size_t size);
// Total size of the ID3v2 tag that starts at bytes (header, body, footer), or 0.
std::size_t Id3TagSize(const std::uint8_t* bytes, std::size_t size);

// UTF-8 (what libmpg123 hands out) to Latin-1, the chip's text encoding 0.
std::string Utf8ToLatin1(const char* text, std::size_t size);

}  // namespace hostdeck::board
