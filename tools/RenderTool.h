#pragma once
// Render_Tool: the render panel ("Render out") drawn over the cut view. It lists the render queues
// of the project, one row per queue with the settings of the queue's first output, and edits those
// settings; it adds, removes and renders queues, asks where an output is written, and follows a
// render. The project's render control advances only while the panel is open and drawn: its draw
// pass steps the render up to ten frames, so closing the panel without cancelling pauses it.
//
// Ownership: one instance, made on first use by the review-tools services and kept until shutdown.
// The list owns its row entries; the project, its queues and the source node are borrowed.
// Threads: main thread only.
#include "tools/brelTool.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class ListPopup;
class PlxProject;
class QueueControls;
class _Queue3;
class _Queue3Out;

// One row: the render control, the queue, its first output and the panel.
struct RenderEntry {
    QueueControls* controls = nullptr;
    _Queue3* queue = nullptr;
    _Queue3Out* output = nullptr;
    class Render_Tool* panel = nullptr;
};

// The output file name rule of Save as: a sequence gets "#" and the extension where its name has
// no frame mark; a movie gets the extension when its own is of another movie type. A sequence path
// without '.' gets "#" and the extension appended (no null answer: the export needs a file name).
std::string FixOutputExtension(const std::string& path, const char* extension, bool sequence);

class Render_Tool : public brelTool {
public:
    Render_Tool();
    ~Render_Tool() override;

    // Opens over the cut view for the project; every listed queue renders the source node.
    void Init(brelView* owner, PlxProject* project, void* source);
    // Inactive; a running render is not cancelled (it pauses).
    void Close() { active = false; }
    void Draw(brelView* pane);
    // Mode 1 draws, mode 0 handles input; true when the pass used the input or changed a setting.
    bool Process(brelView* pane, int32_t mode);
    void Rebuild();
    bool IsActive() const { return active; }

    // Starts rendering the queue (the render and menu commands).
    void StartRender(_Queue3* queue);
    // Asks for the output's file name and stores it with its extension fixed.
    void SaveAs(_Queue3Out* output);

    // The panel's rectangle of the last pass (pane pixels), the list and the row under the pointer.
    RectI Panel() const { return {panelLeft, panelTop, panelRight, panelBottom}; }
    ListPopup* List() const { return list.get(); }
    RenderEntry* HoveredEntry() const { return hoveredEntry; }
    int32_t HoveredRow() const { return hoveredRow; }
    PlxProject* Project() const { return project; }
    QueueControls* Controls() const;

    // The row callback of the list (RowFunc).
    static bool DoSlot(brelView* view, int32_t index, bool hot, const RectI& row, void* item, int32_t pass);

private:
    void Layout(brelView* pane);
    bool Row(brelView* view, int32_t index, bool hot, const RectI& row, RenderEntry* entry, int32_t pass);
    void BeginDrag(brelView* pane, int32_t id, _Queue3Out* output, float value, bool typed);
    void ApplyDrag();
    void RunMenu(int32_t kind, int32_t row, int32_t item);
    void RevealOutput(_Queue3Out* output);

    bool active = false;
    bool cancelRequested = false, closeRequested = false;
    bool changed = false;
    PlxProject* project = nullptr;
    void* source = nullptr;
    brelView* ownerView = nullptr;
    int32_t panelLeft = 0, panelTop = 0, panelRight = 0, panelBottom = 0;
    int32_t headingY = 0, fileNameY = 0;
    std::unique_ptr<ListPopup> list;
    RenderEntry* hoveredEntry = nullptr;
    int32_t hoveredRow = 0;
    // A queue to delete once the list has run (its entry must outlive the row callback).
    std::optional<int32_t> pendingDelete;
    bool menuOpen = false;
    _Queue3Out* codecOutput = nullptr;
};
