#pragma once
// orvel::TrackAudioView: the audio lane of the timeline panel. It shows where the shown sub's
// sound lies on the panel's time scale as a waveform of peak levels, slides the sound against the
// pictures (the sub's audio slip) by dragging, and offers a menu to mute the sound, remove it from
// the sub and lock it against changes. A drag changes the slip live without the edit history; the
// release puts the start value back and runs one script with undo for the slip reached.
//
// The waveform: level 0 holds one peak entry (0..255) per two sample frames, each further level
// halves the one before while it has more than 513 entries; the first level that fits the
// device's largest texture is written into an 8-bit texture of 16 rows.
//
// Threads: main thread only.
#include "orvel/View.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class AudioClip;
class PlxProject;
class RenderPicture;
class RenderSystem;
class RenderTexture;

namespace orvel {

class TrackView;

class TrackAudioView : public View {
public:
    // Drawing clipped to the lane.
    explicit TrackAudioView(TagList* creation = nullptr) : View(creation) { clip = true; }
    // Frees the levels and gives the texture and picture back to their render system while that
    // still lives.
    ~TrackAudioView() override;

    // Called after every edit of the track; the waveform needs nothing then.
    void Refresh() {}

    void DrawSelf() override;
    bool LeftButtonDown(uint32_t modifiers) override;
    bool LeftButtonUp(uint32_t modifiers) override;
    bool MiddleButtonDown(uint32_t modifiers) override;
    bool RightButtonDown(uint32_t modifiers) override;
    bool MouseMove(uint32_t modifiers) override;
    bool MouseWheel(int32_t notches, uint32_t modifiers) override;

    // The menu's hooks.
    static intptr_t OnMute(void* target, Object* sender, uint32_t message, int32_t, void*, TagList*);
    static intptr_t OnRemove(void* target, Object* sender, uint32_t message, int32_t, void*, TagList*);
    static intptr_t OnLocked(void* target, Object* sender, uint32_t message, int32_t, void*, TagList*);

    // The peak levels of interleaved 16-bit samples (frames sample frames of channels each):
    // sizes[i] entries in levels[i]. False, with nothing built, when there are no samples or
    // level 0 does not fit memory.
    static bool BuildPeakLevels(const int16_t* samples, uint64_t frames, uint32_t channels,
                                std::vector<int64_t>& sizes, std::vector<std::unique_ptr<uint8_t[]>>& levels);
    // Builds the levels and the waveform for the sound when its name is new or nothing is built
    // yet; the texture and picture come from the system (null: levels only).
    void EnsureWaveform(AudioClip* sound, RenderSystem* system);

    std::string cachedSoundName;
    std::vector<int64_t> levelSizes;
    std::vector<std::unique_ptr<uint8_t[]>> levels;
    RenderTexture* waveTexture = nullptr;
    RenderPicture* wavePicture = nullptr;
    RenderSystem* waveSystem = nullptr; // the system that made them
    int32_t dragMode = 0;               // 0 none, 1 slip drag
    int32_t dragStartFrame = 0;
    double dragStartSlip = 0.0;
    TrackView* panel = nullptr;

private:
    // The project that holds the panel's sub (null: none), and its sound of the shown track.
    PlxProject* SubProject();
    AudioClip* Sound(PlxProject* project);
    // The frame under the pointer on the panel's time scale, and the pointer's position.
    int32_t PointerFrame();
    void Pointer(int32_t& px, int32_t& py);
    void FreeWaveform();
    void WriteWaveform(RenderSystem* system);
};

template <class... A> TrackAudioView* NewTrackAudioView(const A&... args) {
    return NewObject<TrackAudioView>(args...);
}

} // namespace orvel
