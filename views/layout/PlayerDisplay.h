#pragma once
// The player's display settings, one record for the whole process: which eyes show and how a
// stereo pair is combined, the swap of the eyes, whether viewers draw their overlays, the
// configuration's quad-buffer switch and the proxy mode chosen from the keyboard. The decode
// quality is MovieQualityLevel (media/movies/MovieFlags.h) and the EXR layer the current EXR
// channel group (media/formats/ExrChannelGroups.h), each under its own lock.
//
// The operations take the active project and its layout tool; each ends by making the viewers
// show the change.
//
// Threads: written on the main thread. The viewers' prefetch threads read stereoView and
// stereoMode without a lock, hence atomics; a change takes effect on the next render.
#include <atomic>
#include <cstdint>

class PlxProject;
class PlayerLayout_Tool;

struct PlayerDisplay {
    std::atomic<int32_t> stereoView{0}; // 0 mono, 1 left, 2 right, 3 stereo
    int32_t stereoDisplayMode = 0;      // 1 Anaglyph .. 9 Difference
    std::atomic<int32_t> stereoMode{0}; // effective: the display mode while stereoView is 3, else 0
    bool swapEyes = false;
    bool viewerOverlaysOn = false;
    bool quadStereoEnabled = false; // "QUADSTEREO"
    int32_t proxyModeKey = 0;       // 0 none, 1 to 5
};

PlayerDisplay& ThePlayerDisplay();
// Reads "QUADSTEREO" into quadStereoEnabled.
void ReadPlayerDisplayConfig(PlayerDisplay& display);

// Mode -1 toggles stereo output, 0 goes mono, any other mode becomes the display mode.
void SetStereoMode(PlayerDisplay& display, PlxProject* project, PlayerLayout_Tool* tool, int32_t mode);
// With save off (the keyboard form) the project's pair is replaced without marking or saving.
void SetStereoView(PlayerDisplay& display, PlxProject* project, PlayerLayout_Tool* tool, int32_t view,
                   bool save);
void ToggleSwapEyes(PlayerDisplay& display, PlayerLayout_Tool* tool);
void SetDecodeQuality(PlayerDisplay& display, PlayerLayout_Tool* tool, int32_t level);
// index -1 takes the next layer; past the last layer (or with none) 0.
void SelectExrLayer(PlayerDisplay& display, PlayerLayout_Tool* tool, int32_t index);

// LUT slots 0 to 4: at most one is on.
void ActivateLutSlot(PlxProject* project, PlayerLayout_Tool* tool, int32_t slot);
void ClearLutSlot(PlxProject* project, PlayerLayout_Tool* tool, int32_t slot);
void ToggleLutSlot(PlxProject* project, PlayerLayout_Tool* tool, int32_t slot);
void ToggleProjectColorAdjust(PlxProject* project, PlayerLayout_Tool* tool);
// The first switched-on slot's LUT (or none) to every viewer of the active layout.
void ApplyLut(PlxProject* project, PlayerLayout_Tool* tool);

// Guide slots 0 to 4: any number may be on.
void ActivateGuideSlot(PlxProject* project, int32_t slot);
void ClearGuideSlot(PlxProject* project, int32_t slot);
void ToggleGuideSlot(PlxProject* project, int32_t slot);

// Without force, the mode already chosen turns proxies off; then the project takes the result.
void SelectProxyMode(PlayerDisplay& display, PlxProject* project, int32_t mode, bool force);
