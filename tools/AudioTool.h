#pragma once
// Audio_Tool: the panel that plays and manages a media item's spoken comment, a sound file whose
// name the item's loader node keeps. It shows the name and five text buttons ("Load audio",
// "Remove audio", "Play", "Stop", "Close") and is modal over the cut view while open. Loading and
// removing change the loader directly (no undo) and mark the active project as needing saving.
//
// Ownership: the clip is loaded into the pane's engine and released through it at Close.
// Threads: main thread only.
#include "tools/brelTool.h"

#include <cstdint>
#include <string>

class AudioClip;
class PlxProject;
class Engine2D;
class _Loader;

class Audio_Tool : public brelTool {
public:
    Audio_Tool() = default;
    ~Audio_Tool() override { Close(); }

    // Binds the pane and the loader and opens; the loader's sound, when it names one, is loaded
    // (a failed load leaves no clip).
    void Init(brelView* pane, _Loader* itemLoader);
    // Closed; a loaded clip is stopped and released.
    void Close();
    void Draw(brelView* pane);
    // Mode 1 draws, mode 0 takes one click: true when a button was clicked.
    bool Process(brelView* pane, int32_t mode);
    bool IsActive() const { return active; }

    AudioClip* Clip() const { return clip; }
    _Loader* Loader() const { return loader; }
    // The panel in pane pixels, as the last pass laid it out.
    RectI Panel() const { return {panelLeft, panelTop, panelRight, panelBottom}; }

private:
    void LoadAudio();
    void ReleaseClip();

    int32_t panelLeft = 0, panelTop = 0, panelRight = 0, panelBottom = 0;
    AudioClip* clip = nullptr;
    _Loader* loader = nullptr;
    Engine2D* engine = nullptr;
    brelView* view = nullptr;
    bool active = false;
};

// Where the panel's requester starts: nowhere without a project or media path; else the mapped
// media path, else the project's folder, else the program's own folder (the first that exists).
std::string AudioStartFolder(PlxProject* project);
