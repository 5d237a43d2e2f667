#pragma once
// The mini-icon popups of the cut view's version cells: Status_Tool, Assign_Tool, Custom_Tool and
// bzInfo_Tool. A left click on one of a cell's icons opens the member's popup over the version's
// card; a right click opens the member's dialog. The four share one frame (MiconPopup_Tool):
// the target slot, the box placed by the card, the input rules (everything inside the cell is
// the popup's, a press outside asks it to close, Esc inside closes it), the two-stage close and
// the keyboard-help page. Status and Assign list the names of their mini-icon table and set the
// version's value by running the edit script; Custom and Info add their content to the frame.
//
// The popup keeps the project, the view and the track it was opened on by pointer: before it
// draws or acts it checks that the project is still open and the view still shows the track,
// else it closes itself.
//
// Threads: main thread only; the rows are read and hit-tested under the application's MIcon
// lock, and a chosen name is copied out before the edit script runs.
#include "tools/brelTool.h"
#include "views/ReviewToolServices.h"

#include <cstdint>
#include <string>

class Engine2D;
class PlxProject;
class ScriptVal;
class Thumb_Item;
class _TrackM;
struct FontKey;
namespace orvel {
class SkinColor;
class SkinFont;
class View;
} // namespace orvel

// The dialog a right click on a member's icon opens, as the dialogs' library installs it: made
// from an empty tag list, then aimed at the version. Without a hook nothing opens.
struct MiconDialogHook {
    orvel::View* (*make)() = nullptr;
    void (*setTarget)(orvel::View* dialog, _TrackM* track, int32_t clip, int32_t version) = nullptr;
};
// Installs the member's hook (null: none); the caller keeps the record alive while installed.
void SetMiconDialogHook(ReviewToolServices::Tool popup, const MiconDialogHook* hook);

// What tells the members apart.
struct MiconPopupKind {
    ReviewToolServices::Tool tool;
    const char* title;   // drawn at the box's top left
    const char* heading; // the keyboard-help page's heading
    int32_t keyHelpPage; // selected while the popup draws
    int32_t hintContext; // the manual page of the hint box while the popup takes input
    orvel::SkinColor* backColor;
    orvel::SkinColor* titleColor;
    orvel::SkinColor* separatorColor;
    orvel::SkinColor* selectColor; // null: white
    orvel::SkinFont* font;         // card scale 0.8 and over
    orvel::SkinFont* smallFont;    // below 0.8
};

class MiconPopup_Tool : public brelTool {
public:
    explicit MiconPopup_Tool(const MiconPopupKind& kind) : kind(kind) {}

    // Shows the popup on one version cell of the view: cell is the version's cell without the
    // icon strip, in pane pixels (right and bottom exclusive); the card places the box.
    void Open(PlxProject* project, brelView* view, void* item, _TrackM* track, int32_t clip, int32_t version,
              RectI cell, Thumb_Item* card);
    // The member's dialog for the version, added to the view's tool window as an open floating
    // view that keeps its own place and size; the popup is left alone.
    void OpenDialog(PlxProject* project, brelView* view, void* item, _TrackM* track, int32_t clip,
                    int32_t version);
    bool IsTarget(void* item, void* track, int32_t clip, int32_t version) const;
    // Two stages: an active popup is hidden (its target stays, a close request is left
    // pending); a hidden one with a close request pending forgets its target.
    void Close();
    // The key-help page, the pane bound, then Process in mode 1; a pending close request hides
    // the popup afterwards.
    void Draw(brelView* pane);
    // Mode 0 takes the pass's input (true when consumed), mode 1 draws; other modes do nothing.
    bool Process(brelView* pane, int32_t mode);

    bool IsActive() const { return active; }
    bool CloseRequested() const { return closeRequest; }

    // The layout of the last Process call, in pane pixels.
    struct Layout {
        int32_t left = 0, top = 0, right = 0, bottom = 0;
        int32_t rowHeight = 0; // trunc(line height x 1.333)
        int32_t firstRow = 0;  // y of row 0
        bool smallFont = false;
    };
    const Layout& LastLayout() const { return layout; }

    // The target (item null: none).
    void* TargetItem() const { return targetItem; }
    _TrackM* TargetTrack() const { return targetTrack; }
    int32_t TargetClip() const { return targetClip; }
    int32_t TargetVersion() const { return targetVersion; }

protected:
    // What a pass gives the member's content.
    struct Pass {
        brelView* pane;
        Engine2D* engine;
        PointI pointer;
        bool editable; // the project allows edits (asked without a message)
    };
    // The member's part of Open, after the frame's.
    virtual void OpenContent() {}
    // The member's content: mode 1 draws inside the filled box; mode 0 handles the pass's left
    // click (only when the project allows edits) and answers whether the popup should close.
    virtual void DrawContent(const Pass& pass) {}
    virtual bool ClickContent(const Pass& pass) { return false; }

    // The project when it is still open, else null.
    PlxProject* OpenProject() const;
    // "[Edit]" at its place beside the title: its rectangle in the pass's font.
    RectI EditLabelRect(Engine2D* engine) const;
    // The font of the card's scale, selected in the engine's context.
    const FontKey* UseFont(Engine2D* engine) const;

    const MiconPopupKind& kind;
    bool active = false;
    bool closeRequest = false;
    void* targetItem = nullptr;
    _TrackM* targetTrack = nullptr;
    int32_t targetClip = -1, targetVersion = -1;
    Thumb_Item* card = nullptr;
    RectI cell{};
    PlxProject* project = nullptr;
    brelView* view = nullptr;
    Engine2D* engine = nullptr;
    Layout layout;

private:
    void LayOut(Engine2D* passEngine);
    // Hidden and its pointers dropped: the project was closed or the view shows another track.
    void CloseStale();
};

// The two list popups: the names of the member's mini-icon table, the version's value marked.
class MiconListPopup : public MiconPopup_Tool {
public:
    // list: the table's name in the application's mini-icon tables; param: the version's
    // parameter ("status", "assign").
    MiconListPopup(const MiconPopupKind& kind, const char* list, const char* param)
        : MiconPopup_Tool(kind), list(list), param(param) {}

    // 1-based index of the entry that carries the version's value; -1 when none.
    int32_t SelectedRow() const { return selectedRow; }

    // Collects, into a new sub named after the value, every version of the view's grid whose
    // value equals it, then loads that sub into the view. Direct project calls, no undo.
    void BuildValueSub(const std::string& value);
    // Runs the edit script that sets the version's value to the name, with undo; the row
    // becomes the selected one and the project is marked as changed.
    void ChooseName(const std::string& name, int32_t row);

protected:
    void OpenContent() override;
    void DrawContent(const Pass& pass) override;
    bool ClickContent(const Pass& pass) override;

private:
    const char* list;
    const char* param;
    int32_t selectedRow = -1;
};

class Status_Tool : public MiconListPopup {
public:
    Status_Tool();
};

class Assign_Tool : public MiconListPopup {
public:
    Assign_Tool();
};

// The custom-field and notes popups: the shared frame; their content comes with their own code.
class Custom_Tool : public MiconPopup_Tool {
public:
    Custom_Tool();
};

class bzInfo_Tool : public MiconPopup_Tool {
public:
    bzInfo_Tool();
};

// How a row of a list popup shows a table entry: its "Name" ("?" when it holds no text) and its
// "Color" (red, green, blue, alpha; a missing or unusable component reads 1, a "Color" that is
// no table is white).
std::string MiconEntryLabel(const ScriptVal& entry);

// The longest prefix of the text (ending on a whole UTF-8 character) whose measured width is
// below the limit, in the context's current font.
size_t MiconFittingPrefix(Engine2D* engine, const std::string& text, int32_t limit);
