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

#include "orvel/base/ObjRef.h"

#include <cstdint>
#include <functional>
#include <string>

class DrawContext;
class Engine2D;
class MetaData;
class RenderNode;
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
    orvel::SkinColor* selectColor;         // null: white
    orvel::SkinFont* font;                 // card scale 0.8 and over
    orvel::SkinFont* smallFont;            // below 0.8
    int32_t widthFactor = 1;               // the box's width in card widths (the custom popup's is 2)
    bool centredTitle = false;             // the title centred over the box, else at its top left
    bool readOnlyClicks = false;           // left clicks are handled in projects that allow no edits
    orvel::SkinColor* textColor = nullptr; // the notes popup's lines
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
        int32_t lineHeight = 0; // the height of " " in the font
        int32_t rowHeight = 0;  // trunc(line height x 1.333)
        int32_t firstRow = 0;   // y of row 0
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
        bool editable;            // the project allows edits (asked without a message)
        bool doubleClick = false; // the pass's left press is a double click
    };
    // The member's part of Open, after the frame's.
    virtual void OpenContent() {}
    // The member's content: mode 1 draws inside the filled box; mode 0 handles the pass's left
    // click (only when the project allows edits) and answers whether the popup should close.
    virtual void DrawContent(const Pass& pass) {}
    virtual bool ClickContent(const Pass& pass) { return false; }
    // The end of every pass that got past the hit test: every draw, and every input step with the
    // pointer inside the cell.
    virtual void EndPass(const Pass& pass) {}
    // Whether the member's dialog may be made for the version (the custom editor needs the
    // version node).
    virtual bool MayOpenDialog(_TrackM* track, int32_t clip, int32_t version) const { return true; }

    // What one version of the grid's walk tells the sub being built.
    enum class Verdict { NoMatch, Match, Stop };
    // Collects, into a new sub of the name with one track "Track1", every version of the view's
    // grid that the test matches (clips and versions in grid order, a version's values copied
    // along), then loads that sub into the view. Direct project calls, no undo. Stop ends the
    // walk keeping what was built, without loading it. The test is given the column, the version
    // and its node; it may let messages run, so the clip and node are looked up again after it.
    void
    BuildMatchingSub(const char* name,
                     const std::function<Verdict(int32_t column, int32_t version, RenderNode* node)>& test);
    // The card the view's grid shows at the target now (the slots may have been built again since
    // the popup opened); the one given at open while the view has none; null when the view shows
    // another track.
    Thumb_Item* ShownCard();

    // The project when it is still open, else null.
    PlxProject* OpenProject() const;
    // "[Edit]" at its place beside the title: its rectangle in the pass's font.
    RectI EditLabelRect(Engine2D* engine) const;
    // "[S]" of the row at y: its rectangle, and its drawing in the select colour (1.2 times under
    // the pointer; 0.65 times while the project allows no edits).
    RectI SubLabelRect(DrawContext* context, int32_t y) const;
    void DrawSubLabel(const Pass& pass, DrawContext* context, int32_t y) const;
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

// The custom-field popup (MiconContentPopups.cpp): twice a card wide, the fields of the mini-icon
// table "Custom" with the values the version's media metadata holds under their key paths. The
// popup takes the card's metadata record once the card answers ready; "[S]" of a field collects
// every version of the grid with the same value (or with none, as this one) into a new sub.
//
// Locks: the "Custom" list is copied under the MIcon lock and the lock released before any record
// lock is taken, in drawing and input alike; a record's lock is held only while its tables are
// read. The build of a sub waits on the main thread for each version's media and metadata,
// dispatching the window's messages between 1 ms sleeps, at most kMediaWaitSeconds per version.
class Custom_Tool : public MiconPopup_Tool {
public:
    // A version whose media or metadata has not answered by then does not match.
    static constexpr double kMediaWaitSeconds = 10.0;

    Custom_Tool();

    // The metadata record the popup holds (null: none yet).
    MetaData* HeldRecord() const;
    // Collects the versions whose value under the entry's "Metadata" key path equals the held
    // record's (both absent counts as equal) into a new sub named after the entry's "Name"
    // ("CustomSub" without one). Nothing without a held record or a key path.
    void BuildFieldSub(const ScriptVal& entry);

protected:
    void OpenContent() override;
    void DrawContent(const Pass& pass) override;
    bool ClickContent(const Pass& pass) override;
    void EndPass(const Pass& pass) override;
    bool MayOpenDialog(_TrackM* track, int32_t clip, int32_t version) const override;

private:
    orvel::ObjRef record; // the card's metadata record, one reference
};

// The notes popup (MiconContentPopups.cpp): the chat of the version's media item, word-wrapped
// into the box, newest lines at the bottom, scrolled by the card's notes offset. A double click
// opens the whole chat (also in a project that allows no edits).
class bzInfo_Tool : public MiconPopup_Tool {
public:
    bzInfo_Tool();

protected:
    void DrawContent(const Pass& pass) override;
    bool ClickContent(const Pass& pass) override;
};

// The kinds of the custom and notes popups, for their constructors.
const MiconPopupKind& MiconCustomKind();
const MiconPopupKind& MiconInfoKind();

// How a row of a list popup shows a table entry: its "Name" ("?" when it holds no text) and its
// "Color" (red, green, blue, alpha; a missing or unusable component reads 1, a "Color" that is
// no table is white).
std::string MiconEntryLabel(const ScriptVal& entry);

// The rectangle of the text drawn at (x, y) in the context's current font (right and bottom
// exclusive).
RectI MiconMeasure(DrawContext* context, const char* text, size_t length, int32_t x, int32_t y);
// The text colour: red, green and blue times the factor, alpha as it is.
void MiconTextColour(DrawContext* context, const float rgba[4], float factor);
// A skin colour's components; a member without the item draws in white.
void MiconSkinRGBA(orvel::SkinColor* colour, float out[4]);

// The longest prefix of the text (ending on a whole UTF-8 character) whose measured width is
// below the limit, in the context's current font.
size_t MiconFittingPrefix(Engine2D* engine, const std::string& text, int32_t limit);
