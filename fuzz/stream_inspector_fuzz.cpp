// The virtual board's stream inspector: container and codec detection (MPEG audio,
// ADTS, ADIF, MP4, raw access units), frame counting and the ID3v2 walk.
//
// Input: one byte choosing the decoder configuration (hint, and for raw MP4 data the
// channels and rate), then the stream. The stream is inspected twice, once in one
// piece and once in pieces of random sizes (seeded from the input), as the host's
// blocks arrive. Checks: the picture the tag walk finds lies inside the tag; every
// information field holds a value its field on the chip allows; both feedings agree on
// what the stream is, on its metadata and on the output samples it carries.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "board/media/id3_tags.h"
#include "board/media/stream_inspector.h"
#include "fuzz_check.h"

namespace {

using namespace hostdeck::board;

struct Config {
    StreamHint hint;
    std::uint8_t channels;
    std::uint32_t rate;
    std::uint8_t object_type;
};

Config ConfigFrom(std::uint8_t byte) {
    static constexpr std::uint32_t kRates[4] = {8000, 22050, 44100, 48000};
    const StreamHint hints[3] = {StreamHint::Mpeg, StreamHint::Aac, StreamHint::RawMp4};
    return {hints[(byte & 0x03) % 3], static_cast<std::uint8_t>(1 + ((byte >> 2) & 0x01)), kRates[(byte >> 3) & 0x03],
            static_cast<std::uint8_t>((byte >> 5) & 0x03)};
}

// True when the stream starts with a whole ID3v2 tag.
bool CheckPictureInsideTag(const std::uint8_t* data, std::size_t size) {
    const std::size_t tag_size = Id3TagSize(data, size);
    FUZZ_CHECK(tag_size == 0 || tag_size >= 10);
    const Id3Tag tag = ParseId3Tag(data, size);
    FUZZ_CHECK(!tag.valid || tag_size <= size);
    const bool leading_tag = tag_size > 0 && tag_size <= size;
    if (!tag.picture.found) return leading_tag;
    FUZZ_CHECK(tag.valid);
    FUZZ_CHECK(tag.picture.offset >= 10);
    FUZZ_CHECK(std::size_t{tag.picture.offset} + tag.picture.size <= tag_size);
    const Id3PictureLocation located = LocateId3Picture(data, size);
    FUZZ_CHECK(located.found && located.offset == tag.picture.offset && located.size == tag.picture.size);
    return leading_tag;
}

void CheckFields(const StreamInfo& info, std::size_t stream_size) {
    FUZZ_CHECK(info.sample_rate_index <= 9);
    FUZZ_CHECK(info.codec_type <= 2);
    FUZZ_CHECK(info.file_type == 0 || info.file_type == 3 || info.file_type == 4 || info.file_type == 5 ||
               info.file_type == 7);
    if (info.file_info_valid) FUZZ_CHECK(info.codec_type != 0);
    if (info.codec_type == 1) FUZZ_CHECK(info.channels >= 1 && info.channels <= 2 && info.object_type <= 3);
    if (info.file_type == 4) FUZZ_CHECK(info.channels <= 7 && info.object_type >= 1 && info.object_type <= 4);
    if (info.file_type == 3) FUZZ_CHECK(info.object_type >= 1 && info.object_type <= 4);
    FUZZ_CHECK(info.metadata_type == 0 || info.metadata_type == 2);
    FUZZ_CHECK(info.metadata_pointer == 0);
    if (info.metadata_type == 2 && info.image_size > 0) {
        // The picture is fetched from the host's file at this place: inside the tag,
        // so inside the stream.
        FUZZ_CHECK(info.image_pointer >= 10);
        FUZZ_CHECK(std::size_t{info.image_pointer} + info.image_size <= stream_size);
        FUZZ_CHECK(info.image_codec <= 2 && info.image_coding <= 1);
    }
}

struct Outcome {
    StreamInfo info;
    bool metadata_complete = false;
    std::uint64_t samples = 0;
};

Outcome InspectWhole(const Config& c, const std::uint8_t* data, std::size_t size) {
    StreamInspector inspector(c.hint, c.channels, c.rate, c.object_type);
    Outcome out;
    out.samples = inspector.Feed(data, size);
    FUZZ_CHECK(inspector.BytesFed() == size);
    out.info = inspector.Info();
    out.metadata_complete = inspector.MetadataComplete();
    return out;
}

Outcome InspectInPieces(const Config& c, const std::uint8_t* data, std::size_t size, std::size_t& pieces) {
    unsigned long long seed = 1469598103934665603ull;
    for (std::size_t i = 0; i < size; ++i) seed = (seed ^ data[i]) * 1099511628211ull;
    hostdeck::fuzz::SplitMix random(seed);
    StreamInspector inspector(c.hint, c.channels, c.rate, c.object_type);
    Outcome out;
    pieces = 0;
    for (std::size_t at = 0; at < size; ++pieces) {
        // Mostly small pieces, where the boundaries fall inside headers and tags.
        const std::size_t most = random.Below(4) == 0 ? 1024 : 16;
        const std::size_t length = std::min<std::size_t>(size - at, 1 + random.Below(most));
        out.samples += inspector.Feed(data + at, length);
        at += length;
        FUZZ_CHECK(inspector.BytesFed() == at);
        CheckFields(inspector.Info(), size);
    }
    inspector.Feed(data + size, 0);  // an empty block changes nothing
    out.info = inspector.Info();
    out.metadata_complete = inspector.MetadataComplete();
    return out;
}

void CheckSameStream(const Outcome& whole, const Outcome& pieces, std::size_t piece_count, bool leading_tag) {
    const StreamInfo& a = whole.info;
    const StreamInfo& b = pieces.info;
    FUZZ_CHECK(a.image_pointer == b.image_pointer && a.image_size == b.image_size);
    FUZZ_CHECK(a.image_type == b.image_type && a.image_codec == b.image_codec && a.image_coding == b.image_coding);
    FUZZ_CHECK(whole.metadata_complete == pieces.metadata_complete);
    // A leading tag is walked by the inspector itself as soon as it is all there (raw
    // access units carry none).
    if (leading_tag) FUZZ_CHECK(a.metadata_type == 2 && b.metadata_type == 2);
    if (a.codec_type == 1 || b.codec_type == 1) {
        // MPEG frames, and the texts of tags met between them, are read by libmpg123,
        // whose resynchronisation over damaged data depends on how much it has been
        // given at once: frame parameters, texts and sample counts may differ. The
        // container is the inspector's own choice, made on the same leading bytes:
        // neither feeding took the stream for AAC.
        FUZZ_CHECK(a.codec_type != 2 && b.codec_type != 2 && a.file_type == 0 && b.file_type == 0);
        return;
    }
    FUZZ_CHECK(a.file_info_valid == b.file_info_valid);
    FUZZ_CHECK(a.codec_type == b.codec_type && a.file_type == b.file_type);
    FUZZ_CHECK(a.channels == b.channels && a.object_type == b.object_type);
    FUZZ_CHECK(a.sample_rate_hz == b.sample_rate_hz && a.sample_rate_index == b.sample_rate_index);
    FUZZ_CHECK(a.metadata_type == b.metadata_type);
    FUZZ_CHECK(a.title == b.title && a.artist == b.artist && a.album == b.album && a.composer == b.composer);
    FUZZ_CHECK(a.track == b.track && a.track_count == b.track_count);
    if (a.file_type == 4) {
        // Whole frames are counted, wherever the pieces end.
        FUZZ_CHECK(whole.samples == pieces.samples);
    } else if (a.codec_type == 2) {
        // Estimated from the byte count: the carried fraction may round differently.
        const std::uint64_t diff =
            whole.samples > pieces.samples ? whole.samples - pieces.samples : pieces.samples - whole.samples;
        FUZZ_CHECK(diff <= piece_count);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const Config config = ConfigFrom(data[0]);
    const std::uint8_t* stream = data + 1;
    const std::size_t stream_size = size - 1;

    const bool leading_tag = CheckPictureInsideTag(stream, stream_size) && config.hint != StreamHint::RawMp4;
    const Outcome whole = InspectWhole(config, stream, stream_size);
    CheckFields(whole.info, stream_size);
    std::size_t piece_count = 0;
    const Outcome pieces = InspectInPieces(config, stream, stream_size, piece_count);
    CheckSameStream(whole, pieces, piece_count, leading_tag);
    return 0;
}
