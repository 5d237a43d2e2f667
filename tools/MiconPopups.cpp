/*
 * Draws the small tool popups that cover a cell of the version grid, and turns clicks in them into
 * edits or new sub tracks. Open aims a popup at a clip and version; each Draw then runs Process in
 * mode 1 to paint, while mode 0 handles the pointer and keys. Both modes lay the box out afresh,
 * so what is drawn and what is hit use the same geometry. Closing takes steps: a request is set,
 * the next Draw hides the popup, and a later Close forgets the target. The list popups read their
 * rows from ThePlx->miconTables, which they touch under ThePlx->lock.
 */
#include "tools/MiconPopups.h"

#include "app/App_Plx.h"
#include "engine/DrawContext.h"
#include "engine/Engine2D.h"
#include "graph/RenderNode.h"
#include "graph/Tracks.h"
#include "media/items/ThumbItem.h"
#include "orvel/Skin.h"
#include "orvel/Tool.h"
#include "orvel/View.h"
#include "platform/LongestFitting.h"
#include "platform/StrBuf.h"
#include "platform/Window.h"
#include "project/EditScripts.h"
#include "project/ProjectOperations.h"
#include "project/ProjectServices.h"
#include "project/document/PlxProject.h"
#include "script/core/ScriptVal.h"
#include "script/util/DefaultMembers.h"
#include "tools/ReviewToolsInstall.h"
#include "views/KeyHelp.h"
#include "views/MiconTables.h"
#include "views/PaneViews.h"
#include "views/cut/CutView.h"
#include "views/cut/VersionValues.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

using Tool = ReviewToolServices::Tool;

namespace {

// The popup kinds below keep the addresses of these skin objects, so they need static storage.
orvel::SkinColor s_MiconStatusBack("Tool.Micon.Status.BackColor", 1.0f, 1.0f, 1.0f, 1.0f);
orvel::SkinColor s_MiconStatusTitle("Tool.Micon.Status.TitleColor", 1.0f, 1.0f, 1.0f, 1.0f);
orvel::SkinColor s_MiconStatusSeparator("Tool.Micon.Status.SeparatorColor", 1.0f, 1.0f, 1.0f, 1.0f);
orvel::SkinColor s_MiconStatusSelect("Tool.Micon.Status.SelectColor", 1.0f, 1.0f, 1.0f, 1.0f);
orvel::SkinFont s_MiconStatusFont("Tool.Micon.Status.Font");
orvel::SkinFont s_MiconStatusSmallFont("Tool.Micon.Status.SmallFont");

orvel::SkinColor s_MiconAssignBack("Tool.Micon.Assign.BackColor", 1.0f, 1.0f, 1.0f, 1.0f);
orvel::SkinColor s_MiconAssignTitle("Tool.Micon.Assign.TitleColor", 1.0f, 1.0f, 1.0f, 1.0f);
orvel::SkinColor s_MiconAssignSeparator("Tool.Micon.Assign.SeparatorColor", 1.0f, 1.0f, 1.0f, 1.0f);
orvel::SkinColor s_MiconAssignSelect("Tool.Micon.Assign.SelectColor", 1.0f, 1.0f, 1.0f, 1.0f);
orvel::SkinFont s_MiconAssignFont("Tool.Micon.Assign.Font");
orvel::SkinFont s_MiconAssignSmallFont("Tool.Micon.Assign.SmallFont");

// The custom popup takes the assign popup's select colour; the notes popup has one font only.
orvel::SkinColor s_MiconCustomBack("Tool.Micon.Custom.BackColor", 1.0f, 1.0f, 1.0f, 1.0f);
orvel::SkinColor s_MiconCustomTitle("Tool.Micon.Custom.TitleColor", 1.0f, 1.0f, 1.0f, 1.0f);
orvel::SkinColor s_MiconCustomSeparator("Tool.Micon.Custom.SeparatorColor", 1.0f, 1.0f, 1.0f, 1.0f);
orvel::SkinFont s_MiconCustomFont("Tool.Micon.Custom.Font");
orvel::SkinFont s_MiconCustomSmallFont("Tool.Micon.Custom.SmallFont");

orvel::SkinColor s_MiconInfoBack("Tool.Micon.Info.BackColor", 1.0f, 1.0f, 1.0f, 1.0f);
orvel::SkinColor s_MiconInfoTitle("Tool.Micon.Info.TitleColor", 1.0f, 1.0f, 1.0f, 1.0f);
orvel::SkinColor s_MiconInfoSeparator("Tool.Micon.Info.SeparatorColor", 1.0f, 1.0f, 1.0f, 1.0f);
orvel::SkinColor s_MiconInfoText("Tool.Micon.Info.TextColor", 1.0f, 1.0f, 1.0f, 1.0f);
orvel::SkinFont s_MiconInfoFont("Tool.Micon.Info.Font");

// A kind holds pointers to skin entries, not colours: Process reads the colours again in each
// drawing pass.
const MiconPopupKind s_MiconStatusKind{Tool::Status,
                                       "Status",
                                       "--- Status tool ---",
                                       tool_pages::kStatusKeys,
                                       tool_pages::kStatusManual,
                                       &s_MiconStatusBack,
                                       &s_MiconStatusTitle,
                                       &s_MiconStatusSeparator,
                                       &s_MiconStatusSelect,
                                       &s_MiconStatusFont,
                                       &s_MiconStatusSmallFont};
const MiconPopupKind s_MiconAssignKind{Tool::Assign,
                                       "Assign",
                                       "--- Assign tool ---",
                                       tool_pages::kAssignKeys,
                                       tool_pages::kAssignManual,
                                       &s_MiconAssignBack,
                                       &s_MiconAssignTitle,
                                       &s_MiconAssignSeparator,
                                       &s_MiconAssignSelect,
                                       &s_MiconAssignFont,
                                       &s_MiconAssignSmallFont};
// The trailing 2 is the width factor that LayOut applies: a box 112 wide becomes 224, growing to
// the right.
const MiconPopupKind s_MiconCustomKind{Tool::Custom,
                                       "Custom",
                                       "--- Custom tool ---",
                                       tool_pages::kCustomKeys,
                                       tool_pages::kCustomManual,
                                       &s_MiconCustomBack,
                                       &s_MiconCustomTitle,
                                       &s_MiconCustomSeparator,
                                       &s_MiconAssignSelect,
                                       &s_MiconCustomFont,
                                       &s_MiconCustomSmallFont,
                                       2};
// There is no select colour here, so MiconSkinRGBA supplies white for it. Both font pointers name
// the same font, so the small-font choice in LayOut changes nothing for this kind. The two flags
// centre the title and let clicks through without asking AllowChanges(true).
const MiconPopupKind s_MiconInfoKind{Tool::Info,
                                     "Notes",
                                     "--- Info tool ---",
                                     tool_pages::kInfoKeys,
                                     tool_pages::kInfoManual,
                                     &s_MiconInfoBack,
                                     &s_MiconInfoTitle,
                                     &s_MiconInfoSeparator,
                                     nullptr,
                                     &s_MiconInfoFont,
                                     &s_MiconInfoFont,
                                     1,
                                     true,
                                     true,
                                     &s_MiconInfoText};

// The installed dialog hooks, by member.
std::array<const MiconDialogHook*, 4> s_MiconDialogHooks{};

// Gives the index into s_MiconDialogHooks, or -1 for a tool that is no member here; callers test
// for -1 before they index. MiconDialogHooksOnDefault names slots 0 to 2 by number, so the order
// must stay the same in both places.
int MiconHookSlot(Tool popup) {
    switch (popup) {
    case Tool::Status:
        return 0;
    case Tool::Assign:
        return 1;
    case Tool::Custom:
        return 2;
    case Tool::Info:
        return 3;
    default:
        return -1;
    }
}

// The members with a dialog show "[Edit]".
bool MiconHasDialog(Tool popup) {
    return popup != Tool::Info;
}

// Number of spaces that Open puts before the heading in the key help.
constexpr int32_t kMiconHelpIndent = 55;

// Compares addresses only and never reads through the pointer, so it can be asked about a project
// that has since been closed.
bool MiconProjectOpen(PlxProject* project) {
    if (!project) return false;
    const std::vector<PlxProject*> open = Projects().OpenProjects();
    return std::find(open.begin(), open.end(), project) != open.end();
}

// AssignParams deals with the parameters both nodes have; the loop then adds the ones still
// missing. It ends at the first null from ParamAt. If the source holds "status" and "assign" and
// the target only "status", one parameter is added.
void MiconCopyVersionValues(RenderNode* to, const RenderNode* from) {
    to->AssignParams(from);
    for (size_t i = 0; const ParamValue* param = from->ParamAt(i); ++i)
        if (!to->FindParam(param->name.c_str())) to->AddParam(param->name.c_str())->Assign(param);
}

} // namespace

// TextRectangle reports a corner and a size, while RectI wants two corners: a left of 100 and a
// width of 30 give a right of 130. The text is measured in the font the context has at that
// moment, so UseFont has to come first.
RectI MiconMeasure(DrawContext* context, const char* text, size_t length, int32_t x, int32_t y) {
    int left = x, top = y, width = 0, height = 0;
    context->TextRectangle(text, int(length), x, y, &left, &top, &width, &height, 0);
    return {left, top, left + width, top + height};
}

// The factor scales red, green and blue but leaves alpha as it is. Callers pass 1.2 under the
// pointer and 0.65 for a disabled label. Nothing is clamped here: 0.5 becomes 0.6, but 1.0 becomes
// 1.2.
void MiconTextColour(DrawContext* context, const float rgba[4], float factor) {
    context->SetTextColor(rgba[0] * factor, rgba[1] * factor, rgba[2] * factor, rgba[3]);
}

// A null colour gives opaque white. Process reads the select colour of whatever kind it draws, and
// the notes kind has none.
void MiconSkinRGBA(orvel::SkinColor* colour, float out[4]) {
    if (colour) {
        colour->GetRGBA(out);
        return;
    }
    for (int i = 0; i < 4; ++i)
        out[i] = 1.0f;
}

// The pointer is stored, not a copy, so the hook must outlive its use here. A null hook makes
// OpenDialog do nothing for that tool.
void SetMiconDialogHook(Tool popup, const MiconDialogHook* hook) {
    const int slot = MiconHookSlot(popup);
    if (slot >= 0) s_MiconDialogHooks[size_t(slot)] = hook;
}

// Anything but a table with a string under "Name" is shown as "?", even an entry that is itself a
// plain string. ClickContent refuses the same entries, so a "?" that stands for a missing name
// can't be chosen.
std::string MiconEntryLabel(const ScriptVal& entry) {
    if (entry.IsTable()) {
        const ScriptVal& name = entry.FindKeyConst("Name");
        if (name.IsString()) return name.ToString("");
    }
    return "?";
}

// Returns a count of bytes, not characters, whose drawn width is strictly below the limit. Without
// a context, or with a limit of zero or less, it is 0 and the caller draws an empty text.
size_t MiconFittingPrefix(Engine2D* engine, const std::string& text, int32_t limit) {
    DrawContext* context = engine ? engine->Context() : nullptr;
    if (!context || limit <= 0) return 0;
    auto width = [&](size_t length) {
        int measured = 0;
        context->TextRectangle(text.data(), int(length), 0, 0, nullptr, nullptr, &measured, nullptr, 0);
        return measured;
    };
    // The width grows with the prefix: the longest one below the limit.
    size_t lo = LongestFitting(text.size(), [&](size_t length) { return width(length) < limit; });
    // The whole text fits, so there is no cut to move.
    if (lo == text.size()) return lo;
    // A cut inside a character drops the character.
    while (lo > 0 && (uint8_t(text[lo]) & 0xC0) == 0x80)
        --lo;
    // For the bytes 6E C3 A9 ("n" and an accented "e") with room for two, text[2] is A9, a
    // continuation byte, so lo drops to 1. There text[1] is C3, which starts a character, and only
    // "n" is kept.
    return lo;
}

// ---- The shared frame ----

void MiconPopup_Tool::Open(PlxProject* openProject, brelView* openView, void* item, _TrackM* track,
                           int32_t clip, int32_t version, RectI cellRect, Thumb_Item* versionCard) {
    // The popup keeps plain pointers to all of these. The project may be closed while the popup is
    // up, so later code goes through OpenProject instead of using this member directly.
    project = openProject;
    view = openView;
    engine = PaneEngine(openView);
    targetItem = item;
    targetTrack = track;
    targetClip = clip;
    targetVersion = version;
    card = versionCard;
    cell = cellRect;
    active = true;
    // A request left over from the previous closing would make the next Draw hide the popup again.
    closeRequest = false;
    // Must follow the assignments above: the list popups look up the current value from
    // targetTrack, targetClip and targetVersion.
    OpenContent();
    KeyHelp* help = ThePlx ? ThePlx->keyHelp : nullptr;
    if (help && help->AddContext(kind.keyHelpPage, openView)) {
        const std::string heading = std::string(kMiconHelpIndent, ' ') + kind.heading;
        help->AddKey(kind.keyHelpPage, heading.c_str(), "");
        help->AddKey(kind.keyHelpPage, "Esc", "Close tool");
    }
}

void MiconPopup_Tool::OpenDialog(PlxProject* dialogProject, brelView* dialogView, void* item, _TrackM* track,
                                 int32_t clip, int32_t version) {
    // The hook, the view, the target and the window are all checked before make is called, so no
    // dialog is created that has no window to go into.
    const int slot = MiconHookSlot(kind.tool);
    const MiconDialogHook* hook = slot >= 0 ? s_MiconDialogHooks[size_t(slot)] : nullptr;
    if (!hook || !hook->make || !dialogView || !MayOpenDialog(track, clip, version)) return;
    auto* window = dynamic_cast<orvel_Tool*>(dialogView->toolWindow);
    if (!window) return;
    orvel::View* dialog = hook->make();
    if (!dialog) return;
    // The window's reference keeps the dialog while it is aimed.
    orvel::ObjRef hold(dialog);
    // The dialog joins the window first and is aimed afterwards.
    window->AddView(dialog, true, -1, -1, -1, -1);
    if (hook->setTarget) hook->setTarget(dialog, track, clip, version);
}

// All four parts must agree. With no target held the answer is false even for a null item, which
// is how a popup whose second Close has run stops matching.
bool MiconPopup_Tool::IsTarget(void* item, void* track, int32_t clip, int32_t version) const {
    return targetItem && item == targetItem && track == targetTrack && clip == targetClip &&
           version == targetVersion;
}

void MiconPopup_Tool::Close() {
    if (active) {
        // Hidden with the request set, so that the next close forgets the target: a popup hidden
        // by the application (or by a second click on its icon) whose target stayed would have
        // the grid take every later click on that icon for a second click, and never open.
        active = false;
        closeRequest = true;
        return;
    }
    // Second step of closing. The clip and version numbers may stay, since IsTarget fails once
    // targetItem is null. A further call finds both flags false and does nothing.
    if (closeRequest) {
        closeRequest = false;
        targetItem = nullptr;
        targetTrack = nullptr;
        card = nullptr;
        project = nullptr;
    }
}

// Process runs before the request is looked at, so a popup asked to close is painted once more and
// hidden after that. closeRequest stays set, which sends the next Close straight to its forgetting
// step.
void MiconPopup_Tool::Draw(brelView* pane) {
    BeginToolDraw(kind.keyHelpPage);
    view = pane;
    engine = PaneEngine(pane);
    Process(pane, 1);
    if (closeRequest && active) active = false;
}

PlxProject* MiconPopup_Tool::OpenProject() const {
    return MiconProjectOpen(project) ? project : nullptr;
}

// Hides the popup at once and drops the project and card, so that nothing reaches them again. The
// request is set so that the next Close clears the rest of the target.
void MiconPopup_Tool::CloseStale() {
    active = false;
    closeRequest = true;
    project = nullptr;
    card = nullptr;
}

// Reads layout.smallFont, so LayOut has to set that before it calls this. Resolve comes before
// font->font is read. The result may be null, in which case the context keeps the font it had.
const FontKey* MiconPopup_Tool::UseFont(Engine2D* passEngine) const {
    orvel::SkinFont* font = layout.smallFont ? kind.smallFont : kind.font;
    font->Resolve();
    DrawContext* context = passEngine ? passEngine->Context() : nullptr;
    if (context && font->font) context->SetFont(font->font);
    return font->font;
}

// The grid may rebuild its items while the popup is open, so a cut view is asked for the live item
// each time. If that view shows another track the result is null, and LayOut falls back to the
// cell given to Open.
Thumb_Item* MiconPopup_Tool::ShownCard() {
    if (auto* cut = dynamic_cast<View_Cut*>(view)) {
        if (cut->LoadedTrack() != targetTrack) return nullptr;
        if (Thumb_Item* live = cut->GridItem(targetClip, targetVersion)) card = live;
    }
    return card;
}

// Computes the box, the font size and the row positions for this pass. The box follows the card's
// present rectangle and scale, so the popup moves and zooms with the grid.
void MiconPopup_Tool::LayOut(Engine2D* passEngine) {
    Thumb_Item* shown = ShownCard();
    RectI box = cell;
    float scale = 1.0f;
    if (shown) {
        box = shown->GetRect();
        scale = shown->scale;
    }
    // The margins grow with the card and are rounded to the nearest pixel: at scale 1 they are 6
    // and 12, at scale 0.5 they are 3 and 6. A card from x 100 to 200 at scale 1 gives a box from
    // 94 to 206, or to 318 with a width factor of 2.
    const int32_t r6 = int32_t(std::floor(6.0f * scale + 0.5f));
    const int32_t r12 = int32_t(std::floor(12.0f * scale + 0.5f));
    layout.left = box.left - r6;
    layout.top = box.top - r12;
    layout.right = box.right + r6;
    layout.bottom = box.bottom + r12;
    // A wider box keeps its left edge.
    if (kind.widthFactor > 1) layout.right = layout.left + kind.widthFactor * (layout.right - layout.left);
    // The font must be chosen and set before the line height is measured, because the rows are
    // spaced by it.
    layout.smallFont = scale < 0.8f;
    UseFont(passEngine);
    int lineHeight = 0;
    if (DrawContext* context = passEngine ? passEngine->Context() : nullptr)
        context->TextRectangle(" ", 1, 0, 0, nullptr, nullptr, nullptr, &lineHeight, 0);
    layout.lineHeight = lineHeight;
    // The product is truncated: a line height of 12 gives 15.996 and so rows of 15. The first row
    // then starts 33 below the top, which leaves room for the title and the separator.
    layout.rowHeight = int32_t(double(lineHeight) * 1.333);
    layout.firstRow = layout.top + 2 * layout.rowHeight + 3;
}

// Uses the same offset of 30 from the right edge as DrawSubLabel, so the clickable area lies on
// the drawn text. Change both together.
RectI MiconPopup_Tool::SubLabelRect(DrawContext* context, int32_t y) const {
    return MiconMeasure(context, "[S]", 3, layout.right - 30, y);
}

// The label is dimmed when the project can't be edited, and then does not react to the pointer.
void MiconPopup_Tool::DrawSubLabel(const Pass& pass, DrawContext* context, int32_t y) const {
    float select[4];
    MiconSkinRGBA(kind.selectColor, select);
    float factor = 0.65f;
    if (pass.editable) factor = PointInRect(pass.pointer, SubLabelRect(context, y)) ? 1.2f : 1.0f;
    MiconTextColour(context, select, factor);
    context->TextDraw("[S]", 3, float(layout.right - 30), float(y));
}

// The offsets of 40 and 13 repeat those used in Process to draw "[Edit]"; they must agree or
// clicks miss the label.
RectI MiconPopup_Tool::EditLabelRect(Engine2D* passEngine) const {
    DrawContext* context = passEngine ? passEngine->Context() : nullptr;
    if (!context) return {0, 0, 0, 0};
    return MiconMeasure(context, "[Edit]", 6, layout.right - 40, layout.top + 13);
}

// Mode 1 paints and always returns false. Mode 0 handles input and returns true only when the
// pointer is inside the cell. Other modes, an inactive popup or a null pane do nothing.
bool MiconPopup_Tool::Process(brelView* pane, int32_t mode) {
    if ((mode != 0 && mode != 1) || !active || !pane) return false;
    PlxProject* open = OpenProject();
    auto* cut = dynamic_cast<View_Cut*>(view);
    if (!open || (cut && cut->LoadedTrack() != targetTrack)) {
        // The project was closed, or the view shows another track: nothing here is valid.
        CloseStale();
        return false;
    }
    BeginToolProcess(pane, kind.hintContext);
    Engine2D* passEngine = PaneEngine(pane);
    DrawContext* context = passEngine ? passEngine->Context() : nullptr;
    // Has to precede everything below: drawing and hit tests both read the layout, and the font it
    // sets is the one they measure with.
    LayOut(passEngine);
    contentLeft = cell.left;
    contentTop = cell.top;
    contentRight = cell.right;
    contentBottom = cell.bottom;
    // The editable flag is worked out once here, and the content code uses it to dim or highlight
    // its labels. doubleClick is filled in later by the click test.
    Pass pass{pane, passEngine, PanePointer(pane), open->AllowChanges(false)};

    if (mode == 1) {
        if (auto* paneView = dynamic_cast<PaneView*>(pane)) paneView->RenderContinue();
        if (!context) {
            EndPass(pass);
            return false;
        }
        float back[4], title[4], separator[4], select[4];
        MiconSkinRGBA(kind.backColor, back);
        MiconSkinRGBA(kind.titleColor, title);
        MiconSkinRGBA(kind.separatorColor, separator);
        MiconSkinRGBA(kind.selectColor, select);
        passEngine->SetFillColorF(back[0], back[1], back[2], back[3]);
        passEngine->FillRect(float(layout.left), float(layout.top), float(layout.right),
                             float(layout.bottom));
        UseFont(passEngine);
        MiconTextColour(context, title, 1.0f);
        const int titleLength = int(std::strlen(kind.title));
        if (kind.centredTitle)
            context->TextDrawCentred(kind.title, titleLength, float((layout.left + layout.right) / 2),
                                     float(layout.top + 13));
        else
            context->TextDraw(kind.title, titleLength, float(layout.left + 13), float(layout.top + 13));
        if (MiconHasDialog(kind.tool)) {
            const bool hot = PointInRect(pass.pointer, EditLabelRect(passEngine));
            MiconTextColour(context, select, hot ? 1.2f : 1.0f);
            context->TextDraw("[Edit]", 6, float(layout.right - 40), float(layout.top + 13));
        }
        context->SetColor(separator[0], separator[1], separator[2], separator[3]);
        context->Line(float(layout.left + 13), float(layout.top + 20), float(layout.right - 14),
                      float(layout.top + 20));
        DrawContent(pass);
        EndPass(pass);
        return false;
    }

    Window* window = PaneWindow(pane);
    if (!PointInBox(pass.pointer, {cell.left, cell.top}, {cell.right, cell.bottom})) {
        // A press outside stays visible to the grid (level 7): it may open another popup.
        if (window && (window->LeftClicked(7) || window->MiddleClicked(7) || window->RightClicked(7)))
            closeRequest = true;
        return false;
    }
    bool closeAfter = false;
    // The order of the tests matters: AllowChanges(true) is asked only after a real click, and not
    // at all for a kind that accepts clicks on read-only projects. LeftClicked also fills
    // pass.doubleClick for ClickContent.
    if (window && window->LeftClicked(6, &pass.doubleClick) &&
        (kind.readOnlyClicks || open->AllowChanges(true))) {
        if (MiconHasDialog(kind.tool) && context && PointInRect(pass.pointer, EditLabelRect(passEngine)))
            OpenDialog(open, pane, targetItem, targetTrack, targetClip, targetVersion);
        // The content gets the click even when it opened the dialog. It returns true to have the
        // popup closed.
        closeAfter = ClickContent(pass);
    }
    // 27 is the Esc key, which Open lists in the key help. The popup only sets the request here;
    // Draw does the hiding.
    if (window && window->KeyHit(27, 0))
        closeRequest = true;
    else if (closeAfter)
        closeRequest = true;
    EndPass(pass);
    return true;
}

// ---- The list popups ----

void MiconListPopup::OpenContent() {
    // -1 marks no row, and it stays so when the version has no value or the value is not in the
    // table. Rows count from 1, as in the script table.
    selectedRow = -1;
    StrBuf value;
    const bool found = std::strcmp(param, "status") == 0
                           ? GetVersionStatus(targetTrack, targetClip, targetVersion, value)
                           : GetVersionAssign(targetTrack, targetClip, targetVersion, value);
    if (!found || !ThePlx) return;
    // The whole value is compared: a name equal to only a part of it marks nothing.
    std::scoped_lock guard(ThePlx->lock);
    const ScriptVal& table = ThePlx->miconTables.FindKeyConst(list);
    int32_t row = -1;
    if (FindStatus(&table, value.Text(), &row)) selectedRow = row;
}

void MiconListPopup::DrawContent(const Pass& pass) {
    DrawContext* context = pass.engine ? pass.engine->Context() : nullptr;
    if (!context || !ThePlx) return;
    // The 50 is the name's indent of 20 plus the 30 kept for "[S]" on the right: a box 212 wide
    // leaves 162 for the name.
    const int32_t nameLimit = layout.right - layout.left - 50;
    std::scoped_lock guard(ThePlx->lock);
    const ScriptVal& table = ThePlx->miconTables.FindKeyConst(list);
    if (!table.IsTable()) return;
    int32_t y = layout.firstRow;
    // Rows are read from key 1 up until the first missing entry or the bottom of the box. Entries
    // beyond the bottom are not drawn, and ClickContent stops at the same place.
    for (int32_t i = 1; y < layout.bottom; ++i, y += layout.rowHeight) {
        const ScriptVal& entry = table.FindKeyConst(double(i));
        if (entry.IsNil()) break;
        float colour[4];
        MiconEntryColor(entry, colour);
        const std::string label = MiconEntryLabel(entry);
        // The full label is measured, not the shortened one drawn below. ClickContent does the
        // same, so the highlight and the click cover the same area.
        const RectI nameRect = MiconMeasure(context, label.data(), label.size(), layout.left + 20, y);
        const bool hot = pass.editable && PointInRect(pass.pointer, nameRect);
        MiconTextColour(context, colour, hot ? 1.2f : 1.0f);
        if (i == selectedRow) context->TextDraw("::", 2, float(layout.left + 10), float(y));
        const size_t shown = MiconFittingPrefix(pass.engine, label, nameLimit);
        context->TextDraw(label.data(), int(shown), float(layout.left + 20), float(y));
        DrawSubLabel(pass, context, y);
    }
}

// Walks the rows just as DrawContent does, so a change to the spacing or the stopping rule must be
// made in both. Returns true after building a sub, which closes the popup; choosing a name returns
// false and leaves it open with the mark moved.
bool MiconListPopup::ClickContent(const Pass& pass) {
    DrawContext* context = pass.engine ? pass.engine->Context() : nullptr;
    if (!context || !ThePlx) return false;
    // Held through the calls below, and BuildValueSub takes the same lock again on this thread, so
    // it has to be a lock that one thread can take twice.
    std::scoped_lock guard(ThePlx->lock);
    const ScriptVal& table = ThePlx->miconTables.FindKeyConst(list);
    if (!table.IsTable()) return false;
    int32_t y = layout.firstRow;
    for (int32_t i = 1; y < layout.bottom; ++i, y += layout.rowHeight) {
        const ScriptVal& entry = table.FindKeyConst(double(i));
        if (entry.IsNil()) break;
        const ScriptVal& name = entry.IsTable() ? entry.FindKeyConst("Name") : entry;
        const std::string label = MiconEntryLabel(entry);
        // "[S]" is tested first because a long name, measured in full, can reach under it; the
        // click then counts for the label alone.
        const bool onSub = PointInRect(pass.pointer, SubLabelRect(context, y));
        const bool onName =
            !onSub &&
            PointInRect(pass.pointer, MiconMeasure(context, label.data(), label.size(), layout.left + 20, y));
        if (!onSub && !onName) continue;
        // An entry without a name text offers no value.
        if (!entry.IsTable() || !name.IsString()) return false;
        // The name is copied out: the edit below may replace the tables.
        const std::string value = label;
        if (onSub) {
            BuildValueSub(value);
            return true;
        }
        // table, entry and name may refer to replaced data once this returns, so the function
        // leaves without touching them.
        ChooseName(value, i);
        return false;
    }
    return false;
}

// Builds a script text for the change and runs it, instead of writing to the version directly. The
// clip index is checked against the track first, as clips may have gone since the popup was
// opened.
void MiconListPopup::ChooseName(const std::string& name, int32_t row) {
    PlxProject* open = OpenProject();
    if (!open || !ThePlx || !targetTrack || targetClip < 0 || targetClip >= TrackClipCount(targetTrack))
        return;
    _ClipM* clip = TrackClipAt(targetTrack, targetClip);
    const bool status = std::strcmp(param, "status") == 0;
    // The value goes in the status or the assign position, and the other one is null. An empty
    // text means there is nothing to run, and then the mark and the project stay as they were.
    const std::string text = status ? ScriptVersionStatusAssign(clip, targetVersion, name.c_str(), nullptr)
                                    : ScriptVersionStatusAssign(clip, targetVersion, nullptr, name.c_str());
    if (text.empty()) return;
    ThePlx->RunScript(1, text.c_str(), true, false);
    selectedRow = row;
    // The project is looked up again because the script has run in between and the earlier pointer
    // may no longer be valid.
    if (PlxProject* still = OpenProject()) still->SetNeedsSaving(true);
}

void MiconListPopup::BuildValueSub(const std::string& value) {
    if (!ThePlx) return;
    // The lists are held for the whole build: nothing in it waits.
    std::scoped_lock guard(ThePlx->lock);
    // Matches on the exact text of the parameter. A version without the parameter, or with one
    // that gives no string, is passed over.
    BuildMatchingSub(value.c_str(), [&](int32_t, int32_t, RenderNode* node) {
        const ParamValue* held = node->FindParam(param);
        const char* text = held ? held->GetString() : nullptr;
        return text && value == text ? Verdict::Match : Verdict::NoMatch;
    });
}

// Creates a sub with one track and fills it with the versions for which test answers Match. Each
// grid column with matches becomes one clip: its first match is inserted as an item, later ones as
// further versions of it. The sub exists before any test is made, so no match gives an empty
// track.
void MiconPopup_Tool::BuildMatchingSub(const char* name,
                                       const std::function<Verdict(int32_t, int32_t, RenderNode*)>& test) {
    PlxProject* open = OpenProject();
    auto* cut = dynamic_cast<CutView*>(view);
    if (!open) return;
    Thumb_Item* sub = open->SubCreate(name);
    if (!sub) return;
    _TrackM* made = open->TrackCreate(sub, "Track1");
    if (!made) return;
    _TrackM* shown = cut ? static_cast<_TrackM*>(cut->LoadedTrack()) : nullptr;
    // The grid's shape as it is now: every insert below has the view build its slots again.
    std::vector<size_t> columns;
    if (cut)
        for (const auto& column : cut->slots)
            columns.push_back(column.size());
    // The clip of a column and its version node, looked up afresh each time.
    auto versionAt = [&](size_t k, size_t l, _ClipM** clip) -> _ClipV* {
        *clip = shown && int32_t(k) < TrackClipCount(shown) ? TrackClipAt(shown, int32_t(k)) : nullptr;
        return *clip ? ClipFindVersion(*clip, int32_t(l)) : nullptr;
    };
    int32_t n = 0, count = 0;
    for (size_t k = 0; k < columns.size(); ++k) {
        // Moves on only if the previous column produced something, so empty columns leave no gap.
        // With two matches in column 0, none in column 1 and one in column 2, the new track gets
        // clip 0 with two versions and clip 1 with one.
        if (count != 0) {
            n += 1;
            count = 0;
        }
        for (size_t l = 0; l < columns[k]; ++l) {
            _ClipM* clip = nullptr;
            _ClipV* node = versionAt(k, l, &clip);
            if (!node) continue;
            const Verdict verdict = test(int32_t(k), int32_t(l), node);
            // Stop abandons the walk at once, so the new track is not loaded.
            if (verdict == Verdict::Stop) return;
            if (verdict != Verdict::Match) continue;
            // test is the caller's code and may have changed the track, so the node and its clip
            // are fetched again before they are used.
            if (!(node = versionAt(k, l, &clip))) continue;
            auto* item = static_cast<Thumb_Item*>(ClipGetVersionItem(clip, int32_t(l)));
            Thumb_Item* original = item ? open->FindOriginalItem(item) : nullptr;
            if (!original) continue;
            RenderNode* copy = nullptr;
            if (count == 0) {
                // Opens a new clip at position n; its version 0 is the copy that receives the
                // values.
                _ClipM* inserted = open->ItemInsert(made, original, n, true);
                copy = inserted ? ClipFindVersion(inserted, 0) : nullptr;
            } else {
                copy = open->VersionInsert(made, original, n, count);
            }
            // A failed insert leaves count alone, so the next match in the column tries the same
            // position. If the first one failed, the next still starts the clip.
            if (!copy) continue;
            // The new version takes the values of the matching one: its own parameters of the
            // same names, and copies of those it lacks. (Appending copies behind its own would
            // leave the new version's defaults first, where every reader finds them.)
            MiconCopyVersionValues(copy, node);
            count += 1;
        }
    }
    // Loaded once, after all the inserts.
    ProjectOps().LoadSubTrack(made);
}

// The second argument is the key of the list in miconTables, the third the parameter compared on
// the version nodes. The list code tests that third text against "status" and treats any other as
// assign, so a new list popup needs more than another constructor.
Status_Tool::Status_Tool() : MiconListPopup(s_MiconStatusKind, "Status", "status") {}

Assign_Tool::Assign_Tool() : MiconListPopup(s_MiconAssignKind, "Assign", "assign") {}

// The custom and notes popups' own code is in MiconContentPopups.cpp.
const MiconPopupKind& MiconCustomKind() {
    return s_MiconCustomKind;
}
const MiconPopupKind& MiconInfoKind() {
    // Refers to a static object, so callers may keep the reference.
    return s_MiconInfoKind;
}

namespace {
// The members' dialog hooks that the dialogs' library has not installed (the program lists them on
// request); the info member has no dialog.
std::vector<std::string> MiconDialogHooksOnDefault() {
    // The names are paired with slots by number and must follow MiconHookSlot.
    return HooksOnDefault("MiconPopups", {
                                             PLX_DEFAULT_HOOK("StatusDialogHook", s_MiconDialogHooks[0]),
                                             PLX_DEFAULT_HOOK("AssignDialogHook", s_MiconDialogHooks[1]),
                                             PLX_DEFAULT_HOOK("CustomDialogHook", s_MiconDialogHooks[2]),
                                         });
}
// The comma expression calls the registration during static initialisation and yields true just to
// have a value to store. A function is registered, not a finished list, so hooks installed later
// are still taken into account.
const bool s_MiconHooksListed = (RegisterDefaultMembers(&MiconDialogHooksOnDefault), true);
} // namespace
