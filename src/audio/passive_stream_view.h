// A stream view without widgets: one file is offered (`target`), the track
// position is remembered, everything else is ignored. Headless users (the CLI,
// benchmarks, tests) derive from it and override only what they show.
#pragma once

#include <cstdint>
#include <string>

#include "audio/stream_engine.h"

namespace hostdeck {

class PassiveStreamView : public StreamView {
public:
    PlayTarget target;

    bool SelectedTarget(PlayTarget& out) override {
        out = target;
        return true;
    }
    bool SelectFirstItem() override { return true; }
    void SelectNextItem() override {}
    void SelectTarget(const PlayTarget&) override {}
    void SetTrackRange(std::uint32_t, std::uint32_t) override {}
    void SetTrackPosition(std::uint32_t position) override { position_ = position; }
    std::uint32_t TrackPosition() const override { return position_; }
    void EnableTrackSlider(bool) override {}
    void SetVolumeRange(std::uint32_t, std::uint32_t) override {}
    void EnableVolumeSlider(bool) override {}
    void EnablePauseMemory(bool) override {}
    void EnableResume(bool) override {}
    void EnableLocationCombo(bool) override {}
    void ShowPlayingLook(bool) override {}
    void ShowTrackLines(const TrackInfo&) override {}
    void ShowAlbumArt(const std::string&) override {}
    void ClearAlbumArt() override {}
    void StartInfoTimer() override {}
    void StopInfoTimer() override {}
    void RefreshMessages() override {}

private:
    std::uint32_t position_ = 0;
};

}  // namespace hostdeck
