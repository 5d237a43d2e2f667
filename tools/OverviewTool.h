#pragma once
// Overview_Tool: a small map of one track at the top of the cut view and, for a few seconds after
// navigation, of the player view: one column per clip and one 4-pixel row per version, coloured
// by the project's clip filter, with the playlist's chosen versions, the clips visible in the cut
// view, the current row and the clip under the play head marked. Dragging across the strip moves
// the player's play head to the in point of the clip under the pointer ("Jump to time").
//
// The cell image is rendered into a sprite of its own, again only when the track's structure
// changed, a filter verdict was busy ten draws ago, or the playlist or row changed.
//
// One global instance. Threads: main thread only, inside the panes' passes.
#include "tools/brelTool.h"

#include <cstdint>

class Engine2D;
class Sprite;
class _TrackM;

class Overview_Tool : public brelTool {
public:
    Overview_Tool() = default;
    ~Overview_Tool() override;

    // Shows the strip on the pane for the track (the sub item is kept for the caller); the
    // playlist is cleared.
    void Open(brelView* pane, void* item, _TrackM* shownTrack);
    void Close();
    // Highlights the playlist's versions (null: none); the current row goes.
    void SetPlaylist(void* shownPlaylist);
    // The highlighted row, clamped to the rows there are; a playlist goes.
    void SetRow(int32_t row);
    // The cell image is rendered again at the next draw (the clip filter changed).
    void MarkDirty() { dirty = true; }

    void Draw(brelView* pane);
    // The input pass: true when the pointer is over the strip or a drag runs.
    bool Process(brelView* pane, int32_t mode);
    bool IsActive() const { return open; }

    // The strip in pane pixels for the current clip and row counts ((0, 0, 0, 0) without clips or
    // rows).
    void Layout();

    // What the strip reads of the cut view and the player (the application's by default).
    // The version object the cut view lists for slot (clip, version); null: none.
    virtual void* VersionItem(int32_t clip, int32_t version);
    // The cut view's first and last visible clip columns; false while it has no window.
    virtual bool CutVisibleClips(int32_t* first, int32_t* last);
    // The player controls exist.
    virtual bool PlayerControlsExist();

    int32_t hotClip = -1, hotVersion = -1;
    int32_t clipCount = 0, rowCount = 0;
    int32_t panelLeft = 0, panelTop = 0, panelRight = 0, panelBottom = 0;
    int32_t currentRow = -1;
    brelView* view = nullptr;
    Engine2D* engine = nullptr;
    void* item = nullptr;
    _TrackM* track = nullptr;
    void* playlist = nullptr;
    int64_t checksum = 1;
    bool dirty = true;
    int32_t countdown = 0;
    Sprite* sprite = nullptr;
    bool dragging = false;
    bool open = false;
    // Cell images rendered so far.
    int32_t renders = 0;

private:
    void ReleaseSprite();
    void Render();
    // The clip and row counts; with structureSum, also the sum over the clips j of (version count
    // of clip j + 1) * j, which changes when versions come or go.
    void TakeCounts(int64_t* structureSum = nullptr);
    Engine2D* spriteEngine = nullptr;
    // The track the counts were last taken of and the graph change count they hold for: they follow
    // from the links alone, and the strip takes them twice in every pass.
    _TrackM* countedTrack = nullptr;
    uint64_t countedAt = 0;
    int64_t countedSum = 0;
};
