// The stream engine against the virtual board over a real pseudo-terminal and the
// real serial link: a tagged MP3 with a picture plays to its end.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>

#include "audio/album_art.h"
#include "audio/passive_stream_view.h"
#include "audio/stream_engine.h"
#include "board/virtual_board.h"
#include "link/receive_owner.h"
#include "link/serial_link.h"
#include "support/recording_notifier.h"
#include "support/scratch_dir.h"
#include "support/test_media.h"
#include "support/waking_owner.h"

namespace hostdeck {
namespace {

// This view records what the engine shows. It keeps the last non-empty value of each track line
// and the album art path, so they can be checked after the stream has ended.
class PageStandIn : public PassiveStreamView {
public:
    bool selected = true;
    std::string last_type, last_name, last_composer, last_number, album_art;
    // Hands out the inherited target, and reports it as valid only while selected is true.
    bool SelectedTarget(PlayTarget& out) override {
        out = target;
        return selected;
    }
    bool SelectFirstItem() override { return selected = true; }
    void ShowTrackLines(const TrackInfo& info) override {
        // Keep what was shown while the stream played (the end clears the lines).
        if (!info.TrackType().empty()) last_type = info.TrackType();
        if (!info.TrackName().empty()) last_name = info.TrackName();
        if (!info.TrackComposer().empty()) last_composer = info.TrackComposer();
        if (!info.TrackNumber().empty()) last_number = info.TrackNumber();
    }
    void ShowAlbumArt(const std::string& path) override { album_art = path; }
};

// Plays a generated MP3 through the real serial link to the virtual board. The test then checks
// the format, the tag lines, the elapsed time and the extracted picture.
TEST(StreamEngineOnBoard, TaggedMp3PlaysToItsEnd) {
    const auto mp3 = test::TaggedMp3WithPicture();
    const auto jpeg = test::TestJpeg();
    // The test is skipped, not failed, when the media helpers cannot produce both files.
    if (!mp3 || !jpeg) GTEST_SKIP() << "ffmpeg could not make the tagged MP3";

    const test::ScratchDir scratch("engine-board");
    ASSERT_TRUE(scratch.Valid());
    const std::string dir = scratch.Path();

    board::VirtualBoard vboard;
    std::string error;
    ASSERT_TRUE(vboard.Start(&error)) << error;
    test::RecordingNotifier notifier;
    test::WakingOwner arrivals;
    // arrivals is woken as bytes come in, and the polling loop below waits on it.
    SerialLink link(&arrivals, vboard.PortPath(), 922000, notifier);

    PageStandIn page;
    page.target.item = StreamItem{"tagged.mp3", 0, 1, ""};
    page.target.path = *mp3;
    std::string trace;
    {
        StreamEngine engine(page, notifier);
        engine.options().work_dir = dir;
        engine.Activate(&link, &trace, nullptr);
        engine.Setup();
        engine.Play();
        // The 60-second deadline makes a stream that stalls fail the test instead of hanging it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (engine.playing() && std::chrono::steady_clock::now() < deadline) {
            // The wait returns after 200 ms at most, and OnMessage then handles whatever has
            // arrived, even if the wait timed out.
            arrivals.WaitForMore(std::chrono::milliseconds(200));
            engine.OnMessage();
        }
        EXPECT_FALSE(engine.playing()) << "the stream did not end in time";
        EXPECT_EQ(engine.last_result(), PlaybackFinished);
    }
    // Teardown runs in the reverse order of setup: sequencer I/O is unbound first, then the link
    // is stopped, then the board.
    BindSequencerIo(nullptr, nullptr, nullptr);
    link.Stop();
    vboard.Stop();

    EXPECT_NE(page.last_type.find("MP3"), std::string::npos) << page.last_type;
    EXPECT_NE(page.last_type.find("44.1 kHz"), std::string::npos) << page.last_type;
    EXPECT_NE(page.last_type.find("128 kbps"), std::string::npos) << page.last_type;
    EXPECT_NE(page.last_type.find("mono"), std::string::npos) << page.last_type;
    EXPECT_EQ(page.last_name, test::kMediaTitle);
    EXPECT_EQ(page.last_composer, test::kMediaArtist);
    // rfind with a start position of 0 only checks whether the line begins with this prefix.
    EXPECT_EQ(page.last_number.rfind("Track 3 of 12 ", 0), 0u) << page.last_number;
    EXPECT_NE(page.last_number.find(":"), std::string::npos) << page.last_number;  // elapsed time
    // The picture is written to the work directory under a fixed name, and its bytes must match
    // the source JPEG.
    EXPECT_EQ(page.album_art, dir + "/" + kAlbumArtFileName);
    EXPECT_EQ(test::ReadFileBytes(dir + "/" + kAlbumArtFileName), test::ReadFileBytes(*jpeg));
    EXPECT_TRUE(notifier.Notices().empty());
}

}  // namespace
}  // namespace hostdeck
