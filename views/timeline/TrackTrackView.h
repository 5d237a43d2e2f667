#pragma once
// orvel::TrackTrackView: the track lane of the timeline panel. It draws the shown track (the frame
// ruler, the track's extent, the clips with their cuts and dissolves, the media of the clip under
// the play head with its fine frame ticks, annotation and marker ticks, the play head with its
// frame label, the loop region and the edit-lock shade), and with the mouse moves the play head,
// trims clips at their cuts, slips the current clip's media, stretches dissolves, pans and zooms
// the panel's range and opens the lane's menus.
//
// A drag changes the track live through the timeline operations, without the edit history; its
// release puts the start value back and runs one Lua text built by the edit-script builders with
// an undo record, so that one drag is one undo step. Every conversion between frames and pixels
// goes through the panel; the panel's clip list, current clip and version index are the lane's
// model.
//
// Geometry, with the lane at (X, Y) of width W and height H: the ruler band is the top 18 pixels
// (for the mouse: the rectangle of a frame number measured at Y + 18, widened to the lane); the
// clip band runs from Y + 18 to Y + H - 3 (strict for the pointer, edges included for the menus).
//
// Threads: main thread only.
#include "orvel/View.h"

#include <cstdint>
#include <string>
#include <vector>

class _ClipM;

namespace orvel {

class TrackView;

class TrackTrackView : public View {
public:
    // Minimum and preferred height 50; drawing clipped to the lane.
    explicit TrackTrackView(TagList* creation = nullptr);

    // Frames between ruler numbers at that many frames per pixel.
    static int32_t TickSpacingFor(float framesPerPixel);

    // The hit test at a pointer: hot cut (-2 none, -1 the first clip's in point, i the out point
    // of clip i), handle clip and handle end (1 front, 2 end). Handles win over cuts, the current
    // clip's cuts over its neighbours', later clips over earlier ones. inclusiveBand: the clip
    // band with its edges (the menus).
    void HitTest(int32_t px, int32_t py, bool inclusiveBand = false);

    // A row of the lane's context menu: its title, the action and the value it acts with, and
    // whether the project's lock disables it.
    enum class MenuAction { LoopIn, LoopOut, RemoveLoop, Split, SetIn, Fit, Delete, Dissolve };
    struct MenuEntry {
        std::string title;
        MenuAction action;
        int32_t value;
        bool disabled;
    };
    // The rows the right button opens at the pointer with the modifiers (empty: no menu). A
    // Shift press in the ruler band sets the loop out point at once and opens nothing.
    std::vector<MenuEntry> MenuAt(int32_t px, int32_t py, uint32_t modifiers);
    // Runs a row's action.
    void RunMenuEntry(const MenuEntry& entry);

    // ---- View slots ----
    void DrawSelf() override;
    bool LeftButtonDown(uint32_t modifiers) override;
    bool LeftButtonUp(uint32_t modifiers) override;
    bool MiddleButtonDown(uint32_t modifiers) override;
    bool MiddleButtonUp(uint32_t modifiers) override;
    bool RightButtonDown(uint32_t modifiers) override;
    bool MouseMove(uint32_t modifiers) override;
    bool MouseWheel(int32_t notches, uint32_t modifiers) override;

    // Whether the pointer lies in the clip band (strict edges, or with them), in the ruler band,
    // on the play head's label.
    bool InClipBand(int32_t py, bool inclusive = false) const;
    bool InRulerBand(int32_t px, int32_t py);
    bool OnLabel(int32_t px, int32_t py);
    // The text box of a frame number in the lane's font at (x, Y + 18): top, height and width.
    void MeasureLabel(int32_t frameNumber, int32_t& top, int32_t& textHeight, int32_t& textWidth);

    TrackView* panel = nullptr;
    int32_t tickSpacing = 1;
    int32_t hotCut = -2;
    int32_t handleClip = -1;
    int32_t handleEnd = 0;
    int32_t dragMode = 0; // 0 none, 1 play head, 2 in point, 3 out point, 4 slip, 5/6 front/end dissolve
    _ClipM* dragNode = nullptr;
    int32_t dragStartX = 0, dragStartY = 0;
    int32_t dragStartValue = 0;
    bool roll = false;
    bool slipHover = false, rulerHover = false, labelHover = false;
    std::vector<MenuEntry> menuEntries; // the rows of the open menu

private:
    // The pointer from the window; false without one.
    bool Pointer(int32_t& px, int32_t& py);
    // Whole frames between the press and the pointer.
    int32_t DragFrames(int32_t px);
    // The drag node's value set live (modes 2 to 6).
    void ApplyLive(int32_t value, bool clampDissolve);
    // Whether the press or the pointer offers a slip of the current clip's media.
    bool SlipOffered(int32_t px, int32_t py);
    void EndDrag();

    void DrawFrameRuler(int32_t length);
    void DrawClipMarks(_ClipM* clip, bool current);
    void DrawCurrentClip();
    void DrawPlayhead();
    void DrawLoopRegion(int32_t length);
    void DrawCuts();
    void DrawViewerBars();
};

template <class... A> TrackTrackView* NewTrackTrackView(const A&... args) {
    return NewObject<TrackTrackView>(args...);
}

} // namespace orvel
