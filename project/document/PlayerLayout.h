#pragma once
// The player layouts of a project: the layout tool owns the project's layouts ("default" first),
// a layout holds its viewers in order and its visible world range, and a viewer keeps its grid
// position, the source it shows (as the names of project, graph library, graph and node) and its
// frame offset. This is the least tool: it keeps what the project file, the loader's text and the
// scripts read and write; the viewers render nothing yet, and opening the tool shows nothing.
//
// Ownership: the tool is reference counted (the project holds one reference); it owns its layouts,
// and a layout owns its viewers. The project pointer is not counted: the tool lives inside its
// project.
//
// Threads: main thread only.
#include "orvel/base/Object.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class PaneView;
class PlayerLayout_Layout;
class PlayerLayout_Tool;
class Thumb_Item;

// The visible world range of a layout: left and right horizontally, and the two values of the
// vertical range. All 0 until set. Kept as four stored values until the player's layouts show
// through a pane's canvas (views/Viewport.h).
class LayoutViewport {
public:
    void GetWorldRangeX(float* left, float* right) const;
    void GetWorldRangeY(float* first, float* second) const;
    void SetWorldRange(float left, float top, float right, float bottom);
    // Any of the four values is not 0.
    bool HasRange() const;

private:
    float m_Left = 0, m_Right = 0, m_Top = 0, m_Bottom = 0;
};

class layoutViewer {
public:
    layoutViewer(PlayerLayout_Layout* owner, std::string viewerName);

    void GetPosition(int32_t* column, int32_t* row) const;
    void SetPosition(int32_t column, int32_t row);
    int32_t GetFrameOffset() const { return frameOffset; }
    void SetFrameOffset(int32_t offset) { frameOffset = offset; }
    // The media item of the project whose graph library the source names (null when it does not
    // resolve); isTrack (may be null) tells whether the source is a whole track (the library's
    // main graph holds one).
    Thumb_Item* GetSourceItem(bool* isTrack);
    // Points the viewer at the item's node (null: no source) from frame 0 and marks the project
    // changed.
    void SetSourceItem(Thumb_Item* item);
    // SetSourceItem with the project's item of that name (ASCII case ignored); false when the
    // project has none.
    bool SetSourceItemName(const char* itemName);

    PlayerLayout_Layout* layout;
    std::string name;
    int32_t column = 0;
    int32_t row = 0;
    // The source path; empty when the viewer has no source.
    std::string sourceProject;
    std::string sourceLibrary;
    std::string sourceGraph;
    std::string sourceNode;
    int32_t frameOffset = 0;
};

class PlayerLayout_Layout {
public:
    PlayerLayout_Layout(PlayerLayout_Tool* owner, std::string layoutName);

    // A new viewer named after name ("viewer" for null or empty) made unique in the layout, at the
    // end of the list.
    layoutViewer* ViewerCreate(const char* viewerName);
    // Removes and deletes the viewer only while the layout holds at least two viewers (and it is
    // one of them); marks the project changed in every case.
    void DeleteViewer(layoutViewer* viewer);
    // ASCII case ignored; null when none.
    layoutViewer* FindViewer(const char* viewerName) const;
    // The viewer at the index; past either end the first; null without viewers.
    layoutViewer* GetViewer(int32_t index) const;
    int32_t ViewerCount() const { return int32_t(viewers.size()); }
    // The layout's dimensions are worth writing: any visible-range value is not 0.
    bool HasDimensions() const { return viewport.HasRange(); }

    PlayerLayout_Tool* tool;
    std::string name;
    std::vector<std::unique_ptr<layoutViewer>> viewers;
    LayoutViewport viewport;
};

class PlayerLayout_Tool : public orvel::Object {
public:
    // The tool of the project with the layout "default", which is active.
    explicit PlayerLayout_Tool(PlxProject* owner);
    ~PlayerLayout_Tool() override;

    // A new layout at the end, named as RenameLayout names it; marks the project changed.
    PlayerLayout_Layout* LayoutCreate(const char* layoutName);
    // ASCII case ignored; null when none (or for null).
    PlayerLayout_Layout* LayoutGet(const char* layoutName) const;
    // Deletes a layout of the tool other than "default" (any letter case); when it was active the
    // first layout becomes active. Marks the project changed.
    void LayoutDelete(PlayerLayout_Layout* layout);
    // Activates the layout of the given layout's name; the active layout.
    PlayerLayout_Layout* LayoutActivate(PlayerLayout_Layout* layout);
    PlayerLayout_Layout* ActiveLayout() const { return active; }
    // The layout at the index; past either end the first.
    PlayerLayout_Layout* LayoutAt(int32_t index) const;
    int32_t LayoutCount() const { return int32_t(layouts.size()); }
    // Nothing for a null name; otherwise the name ("layout" when empty) made an identifier and,
    // when any layout (this one included) has it with ASCII case ignored, "%s%d" with the first
    // number from the layout count up that no layout has.
    void RenameLayout(PlayerLayout_Layout* layout, const char* layoutName);

    // Opens the tool over the view; it shows nothing yet and only remembers the view.
    void Open(PaneView* view) { openedOver = view; }
    // The viewers' renders: marked for a new render, their render set-up dropped, their render
    // instances and textures freed. The viewers hold none yet.
    void InvalidateViewers() {}
    void ResetViewers() {}
    void FreeRenders() {}

    // The project needs saving.
    void MarkProjectChanged();

    std::vector<std::unique_ptr<PlayerLayout_Layout>> layouts;
    PlayerLayout_Layout* active = nullptr;
    PaneView* openedOver = nullptr; // the view of the last Open; not owned
};
