// The layout tool's panel over the player or the cut view: its geometry, the thumbnail map of the
// active layout, the column and row buttons with their Lua edits, the keys, the right-click menu
// and the drop of carried items.
#include "engine/DrawContext.h"
#include "engine/Engine2D.h"
#include "graph/Tracks.h"
#include "orvel/ListPopup.h"
#include "orvel/Skin.h"
#include "platform/VirtualKeys.h"
#include "platform/Window.h"
#include "project/ProjectServices.h"
#include "script/util/LuaQuote.h"
#include "views/KeyHelp.h"
#include "views/PaneViews.h"
#include "views/PlayerHost.h"
#include "views/ReviewToolServices.h"
#include "views/layout/PlayerLayout.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr int16_t kToolClaimLevel = 6;
// Handed to OpenMenu and compared with the kind of each menu choice, so that Process acts only on
// choices from this panel's own menu.
constexpr int32_t kToolMenuKind = 4;

struct LayoutToolSkin {
    orvel::SkinColor edge{"Tool.PlayerLayout.GUIEdgeColor", 1, 1, 1, 1};
    orvel::SkinColor title{"Tool.PlayerLayout.TitleColor", 1, 1, 1, 1};
    orvel::SkinColor text{"Tool.PlayerLayout.TextColor", 1, 1, 1, 1};
    orvel::SkinColor textCold{"Tool.PlayerLayout.TextColdColor", 1, 1, 1, 1};
    orvel::SkinColor textHot{"Tool.PlayerLayout.TextHotColor", 1, 1, 1, 1};
    orvel::SkinColor closeCold{"Tool.PlayerLayout.CloseColdColor", 1, 1, 1, 1};
    orvel::SkinColor closeHot{"Tool.PlayerLayout.CloseHotColor", 1, 1, 1, 1};
    orvel::SkinColor gridFill{"Tool.PlayerLayout.GridFillColor", 1, 1, 1, 1};
    orvel::SkinColor gridRect{"Tool.PlayerLayout.GridRectColor", 1, 1, 1, 1};
    orvel::SkinColor thumbFill{"Tool.PlayerLayout.ThumbFillColor", 1, 1, 1, 1};
    orvel::SkinColor thumbRect{"Tool.PlayerLayout.ThumbRectColor", 1, 1, 1, 1};
    orvel::SkinColor thumbHot{"Tool.PlayerLayout.ThumbRectHotColor", 1, 1, 1, 1};
    orvel::SkinFont font{"Tool.PlayerLayout.Font"};
    orvel::SkinFont largeFont{"Tool.PlayerLayout.LargeFont"};
    bool resolved = false;
    // The lookup runs once. The flag is set first, and later calls return at once with the values
    // found then.
    void Resolve() {
        if (resolved) return;
        resolved = true;
        // A colour added to the struct must be listed here too, or it keeps its white starting
        // value.
        for (orvel::SkinColor* color : {&edge, &title, &text, &textCold, &textHot, &closeCold, &closeHot,
                                        &gridFill, &gridRect, &thumbFill, &thumbRect, &thumbHot})
            color->Resolve();
        font.Resolve();
        largeFont.Resolve();
    }
};

// The one skin shared by the whole panel, built and resolved on first use rather than at program
// start.
LayoutToolSkin& TheLayoutToolSkin() {
    static LayoutToolSkin skin;
    skin.Resolve();
    return skin;
}

struct LayoutToolButton {
    const char* text;
    const char* hint;
};

// The order is shared with the positions in LayoutToolButtonAt and the switch in Button, so the
// three must change together. Close has position 5 there but no entry here, since Process handles
// it on its own.
const LayoutToolButton kLayoutToolButtons[5] = {
    {"Reset setup", "Click to reset to single view layout"},
    {"<--", "Remove a column"},
    {"-->", "Add a column"},
    {"A", "Add a row"},
    {"V", "Remove a row"},
};

void LayoutToolSetColor(DrawContext* context, const orvel::SkinColor& color) {
    context->SetColor(color.red, color.green, color.blue, color.alpha);
}

void LayoutToolSetTextColor(DrawContext* context, const orvel::SkinColor& color) {
    context->SetTextColor(color.red, color.green, color.blue, color.alpha);
}

// The measured rectangle of a text (x, y, width, height); a fixed-pitch estimate without a
// drawing context.
void LayoutToolMeasure(DrawContext* context, const char* text, int32_t x, int32_t y, int32_t box[4]) {
    const int length = int(std::strlen(text));
    // Eight pixels for each character and 14 in height, so "Close" measures 40 by 14 and can still
    // be hit when there is no context to measure with.
    int left = x, top = y, width = 8 * length, height = 14;
    if (context) context->TextRectangle(text, length, x, y, &left, &top, &width, &height, 0);
    box[0] = left;
    box[1] = top;
    box[2] = width;
    box[3] = height;
}

int LayoutToolLength(const char* text) {
    return int(std::strlen(text));
}

int LayoutToolLength(const std::string& text) {
    return int(text.size());
}

// What the pane draws with: its render target's engine, else its own.
Engine2D* LayoutToolEngine(PaneView* view) {
    if (!view) return nullptr;
    return view->Target() && view->Target()->engine ? view->Target()->engine : view->engine;
}

// Right and bottom edges are outside the box, as in the hit tests of the viewers.
bool LayoutToolInBox(int32_t x, int32_t y, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    return x >= x0 && x < x1 && y >= y0 && y < y1;
}

// The header of every grid edit: the project, its layout control and the layout.
std::string LayoutEditHeader(PlayerLayout_Layout& layout) {
    std::string text = "proj = App():Project( ";
    // Project and layout names are free text that ends up inside a script, so they go in through
    // the quoting helper. The lines that follow rely on the variable layout set by this header.
    AppendLuaQuoted(text, Projects().ProjectName(layout.Project()));
    text += " )\nplc = proj:PlayerLayoutControl()\nlayout = plc:LayoutGet( ";
    AppendLuaQuoted(text, layout.name);
    text += " )\n";
    return text;
}

void LayoutEditAppendCreate(std::string& text, int32_t x, int32_t y) {
    // The fixed text takes 53 characters and two numbers at most 11 each, so 75 and the terminator
    // fit. Longer text here needs a new count.
    char line[96];
    std::snprintf(line, sizeof line, "viewer = layout:ViewerCreate()\nviewer:Position( %d, %d )\n", x, y);
    text += line;
}

// Each edit is gathered into one text and run in a single call, so the variables set by its header
// are there for all its lines.
void LayoutEditRun(const std::string& text) {
    ThePlayerHost().RunScript(1, text.c_str(), true, true);
}

// No other viewer of the layout has the viewer's name (ASCII case ignored).
bool LayoutEditNameIsUnique(PlayerLayout_Layout& layout, const layoutViewer* viewer) {
    // The viewer itself is skipped, or it would always clash with its own name. Empty names are
    // for the caller to sort out.
    for (auto& other : layout.viewers)
        if (other.get() != viewer && LayoutNamesEqual(other->name, viewer->name.c_str())) return false;
    return true;
}

// Deletes the viewers of the last column (vertical false) or row, when there is more than one.
void LayoutEditRemove(PlayerLayout_Layout& layout, bool vertical) {
    int32_t columns = 1, rows = 1, width = 0, height = 0;
    // Aligning first puts the viewers on exact multiples of the first viewer's size, which the
    // comparison with the target below depends on, and gives the counts.
    layout.AlignToGrid(&columns, &rows);
    if (!layout.viewers.empty()) layout.viewers.front()->GetSize(&width, &height);
    const int32_t count = vertical ? rows : columns, size = vertical ? height : width;
    if (count > 1) {
        // With three columns 1920 wide, half is 960 and the target 2 * 1920 + 960 = 4800. A viewer
        // at 3840 gives 4800 and is taken; one at 1920 gives 2880, which is 1920 away, and stays.
        // The test for more than one column or row keeps the last one from being deleted.
        const int32_t half = size / 2, target = (count - 1) * size + half;
        std::string text = LayoutEditHeader(layout);
        bool any = false;
        // From the last viewer to the first, so that an index line still names the viewer it was
        // written for; a viewer whose name does not single it out (an unnamed viewer made by an
        // earlier edit) goes by its index.
        for (int32_t index = layout.ViewerCount() - 1; index >= 0; --index) {
            layoutViewer* viewer = layout.viewers[size_t(index)].get();
            const int32_t centre = int32_t(viewer->position[vertical ? 1 : 0]) + half;
            if (std::abs(centre - target) > half) continue;
            if (!viewer->name.empty() && LayoutEditNameIsUnique(layout, viewer)) {
                text += "layout:ViewerDelete( ";
                AppendLuaQuoted(text, viewer->name);
                text += " )\n";
            } else {
                text += "layout:ViewerDelete( " + std::to_string(index) + " )\n";
            }
            any = true;
        }
        // A script holding nothing but the header is not worth running.
        if (any) LayoutEditRun(text);
    }
    layout.AlignToGrid(nullptr, nullptr);
}

// Adds one viewer for each existing row (or column), so the new column or row is complete even
// where older ones have gaps. With two columns and one row of 1920 by 1080, a new row gets viewers
// at 0, 1080 and 1920, 1080. An empty layout has size 0 and gets a single viewer at 0, 0.
void LayoutEditAdd(PlayerLayout_Layout& layout, bool vertical) {
    int32_t columns = 1, rows = 1, width = 0, height = 0;
    layout.AlignToGrid(&columns, &rows);
    if (!layout.viewers.empty()) layout.viewers.front()->GetSize(&width, &height);
    const int32_t count = vertical ? rows : columns;
    // Allows an addition up to three, so these edits stop at four columns and four rows.
    if (count <= 3) {
        std::string text = LayoutEditHeader(layout);
        for (int32_t i = 0; i < (vertical ? columns : rows); ++i)
            if (vertical)
                LayoutEditAppendCreate(text, i * width, rows * height);
            else
                LayoutEditAppendCreate(text, columns * width, i * height);
        LayoutEditRun(text);
    }
    layout.AlignToGrid(nullptr, nullptr);
}

} // namespace

// ---- Grid edits ----

void PlayerLayout_Layout::AddColumn() {
    LayoutEditAdd(*this, false);
}

void PlayerLayout_Layout::AddRow() {
    LayoutEditAdd(*this, true);
}

void PlayerLayout_Layout::RemoveColumn() {
    LayoutEditRemove(*this, false);
}

void PlayerLayout_Layout::RemoveRow() {
    LayoutEditRemove(*this, true);
}

// ---- The thumbnail map ----

void PlayerLayout_Layout::GetThumbRect(const layoutViewer* viewer, const float area[4],
                                       int32_t rect[4]) const {
    // Scales the layout's bounds into the area, keeping their proportions and centring them.
    // Bounds of 3840 by 1080 in an area of 210 by 118 give a scale of about 18.3 units a pixel, so
    // the map is 210 by 59 pixels with some 29 free above and below.
    float bx0, by0, bx1, by1;
    GetBounds(&bx0, &by0, &bx1, &by1);
    const float areaWidth = area[2] - area[0], areaHeight = area[3] - area[1];
    const float boundsWidth = bx1 - bx0, boundsHeight = by1 - by0;
    float scale = boundsWidth / areaWidth;
    // Fitting by width is tried first. If the height would then overflow the area, or the width is
    // no use as a scale, the height decides.
    if (scale <= 0 || boundsHeight / scale > areaHeight) scale = boundsHeight / areaHeight;
    // Written as a negated comparison so that a NaN is caught along with zero and negative values,
    // before the divisions below.
    if (!(scale > 0)) scale = 1;
    const float ox = (areaWidth - boundsWidth / scale) / 2, oy = (areaHeight - boundsHeight / scale) / 2;
    float x0, y0, x1, y1;
    viewer->GetLayoutRect(&x0, &y0, &x1, &y1);
    rect[0] = int32_t(area[0] + (x0 - bx0) / scale + ox);
    rect[1] = int32_t(area[1] + (y0 - by0) / scale + oy);
    // One pixel less on the right and at the bottom leaves a gap between the thumbnails of
    // touching viewers.
    rect[2] = int32_t(area[0] + (x1 - bx0) / scale + ox) - 1;
    rect[3] = int32_t(area[1] + (y1 - by0) / scale + oy) - 1;
}

layoutViewer* PlayerLayout_Layout::ThumbAtPoint(const float area[4], int32_t x, int32_t y) const {
    // Goes from last to first, like the hit test in the pane, so overlapping thumbnails give the
    // later viewer.
    for (auto it = viewers.rbegin(); it != viewers.rend(); ++it) {
        int32_t rect[4];
        GetThumbRect(it->get(), area, rect);
        if (LayoutToolInBox(x, y, rect[0], rect[1], rect[2], rect[3])) return it->get();
    }
    return nullptr;
}

// ---- The panel ----

LayoutToolPanel ComputeLayoutToolPanel(int32_t width, int32_t height) {
    // A fixed panel of 350 by 240 pixels, centred across the pane and 45 above its bottom. A pane
    // of 1000 by 800 gives 325, 515 to 675, 755 and a map area of 395, 595 to 605, 713. Nothing is
    // clamped, so in a pane lower than 285 the top is negative.
    LayoutToolPanel panel;
    const int32_t cx = width / 2;
    panel.left = cx - 175;
    panel.top = height - 285;
    panel.right = cx + 175;
    panel.bottom = height - 45;
    panel.mid = int32_t(std::floor((panel.left + panel.right) / 2.0));
    panel.separatorY = height - 225;
    panel.area[0] = float(cx - 105);
    panel.area[1] = float(height - 205);
    panel.area[2] = float(cx + 105);
    panel.area[3] = float(height - 87);
    return panel;
}

// Gives the point where a button's text is placed, with 0 to 4 as in the button table and 5 for
// Close. The index isn't checked and must stay in that range.
void LayoutToolButtonAt(const LayoutToolPanel& panel, int32_t index, int32_t* x, int32_t* y) {
    const int32_t middle = int32_t(std::floor((panel.top + panel.bottom) / 2.0));
    const int32_t positions[6][2] = {
        {panel.left + 20, panel.top + 233}, {panel.mid - 20, panel.top + 213},
        {panel.mid + 10, panel.top + 213},  {panel.right - 65, middle + 2},
        {panel.right - 65, middle + 33},    {panel.left + 20, panel.top + 21},
    };
    *x = positions[index][0];
    *y = positions[index][1];
}

void PlayerLayout_Tool::Open(PaneView* view) {
    open = true;
    openedOver = view;
    // A null view leaves the earlier attachment in place, while openedOver takes the null.
    if (view) attachedView = view;
    KeyHelp* help = ThePlayerHost().KeyHelpRegistry();
    // The key lines are added only if AddContext returns true; otherwise the help is left as it
    // is.
    if (help && help->AddContext(kLayoutToolHelpContext, view)) {
        const std::string heading = std::string(55, ' ') + "--- Global keys ---";
        help->AddKey(kLayoutToolHelpContext, heading.c_str(), "");
        help->AddKey(kLayoutToolHelpContext, "Q or Esc", "Close tool");
        help->AddKey(kLayoutToolHelpContext, "H", "Close this help");
    }
}

// Has to run before panel or the pointer is used, since it works out the panel anew from the
// current pane size. A null view keeps the one attached before.
void PlayerLayout_Tool::BeginPass(PaneView* view, int32_t* x, int32_t* y) {
    if (view) attachedView = view;
    int32_t cx = 0, cy = 0, width = 0, height = 0;
    // With no view the size stays 0 by 0 and the panel ends at y = -45, so the default pointer 0,
    // 0 falls outside it.
    if (attachedView) attachedView->ComputeContentRect(cx, cy, width, height);
    panel = ComputeLayoutToolPanel(width, height);
    *x = *y = 0;
    if (attachedView && attachedView->Target()) {
        const PointI pane = attachedView->ToPaneCoords(attachedView->GetMousePos());
        *x = pane.x;
        *y = pane.y;
    }
}

bool PlayerLayout_Tool::IsPointerOverPanel() {
    if (!open || !attachedView) return false;
    int32_t x, y;
    BeginPass(nullptr, &x, &y);
    return LayoutToolInBox(x, y, panel.left, panel.top, panel.right, panel.bottom);
}

void PlayerLayout_Tool::Draw(PaneView* view) {
    if (KeyHelp* help = ThePlayerHost().KeyHelpRegistry()) help->SetHelpContext(kLayoutToolHelpContext);
    Process(view, 1);
    // The menu is drawn after the panel so that it lies on top. Process has by now set
    // attachedView to the view being drawn.
    if (ReviewTools().MenuOpenOn(attachedView)) ReviewTools().DrawMenu(attachedView);
}

// A button of the table (0 to 4): hover hint and colour, drawn in the drawing pass, its action on
// a left click in either pass. True when it was clicked.
bool PlayerLayout_Tool::Button(int32_t index, bool drawing, int32_t x, int32_t y) {
    LayoutToolSkin& skin = TheLayoutToolSkin();
    Engine2D* engine = LayoutToolEngine(attachedView);
    DrawContext* context = engine ? engine->Context() : nullptr;
    int32_t bx, by, box[4];
    LayoutToolButtonAt(panel, index, &bx, &by);
    if (context) context->SetFont(skin.font.font);
    LayoutToolMeasure(context, kLayoutToolButtons[index].text, bx, by, box);
    // The box reaches 5 pixels beyond the text on three sides and 10 below it, which makes the
    // one-letter buttons easier to hit.
    const bool hot = LayoutToolInBox(x, y, box[0] - 5, box[1] - 5, box[0] + box[2] + 5, box[1] + box[3] + 10);
    if (hot) ReviewTools().AddHint(kLayoutToolButtons[index].hint);
    if (drawing && context) {
        LayoutToolSetTextColor(context, hot ? skin.textHot : index == 0 ? skin.textCold : skin.text);
        context->TextDraw(kLayoutToolButtons[index].text, LayoutToolLength(kLayoutToolButtons[index].text),
                          float(bx), float(by));
    }
    Window* window = attachedView ? attachedView->GetNativeHandle() : nullptr;
    // The click is asked for only when the pointer is on this button, so the other buttons leave
    // it alone.
    if (!hot || !window || !window->LeftClicked(kToolClaimLevel)) return false;
    // The cases below use the layout without a test, so callers must make sure there is an active
    // one, as Process does.
    PlayerLayout_Layout* layout = GetActiveLayout();
    switch (index) {
    case 0:
        Reset();
        break;
    case 1:
        layout->RemoveColumn();
        break;
    case 2:
        layout->AddColumn();
        break;
    case 3:
        layout->AddRow();
        break;
    case 4:
        layout->RemoveRow();
        break;
    }
    return true;
}

void PlayerLayout_Tool::OpenPanelMenu(int32_t x, int32_t y) {
    PlayerLayout_Layout* layout = GetActiveLayout();
    layoutViewer* under = layout->ThumbAtPoint(panel.area, x, y);
    // Off the thumbnails the menu falls back to the first viewer, but the entries that clear or
    // remove a viewer are then not offered.
    menuViewer = under ? under : layout->GetViewer(0);
    std::vector<std::vector<std::string>> submenus(2);
    // Two fixed entries come before the layout names, so MenuAction subtracts 2 to get back to the
    // layout. An entry added in front of the names changes that offset.
    submenus[0].push_back(LayoutNamesEqual(layout->name, "default") ? "Store Layout" : "Clone layout");
    submenus[0].push_back("Delete Layout");
    for (auto& each : layouts)
        submenus[0].push_back(each->name);
    submenus[1].push_back("Align to Grid");
    if (under) {
        submenus[1].push_back("Clear Viewer");
        submenus[1].push_back("Remove Viewer");
    }
    ReviewTools().OpenMenu(kToolMenuKind, 0, attachedView, {"Reset", "Layouts ->0", "Viewer ->1"}, submenus);
}

void PlayerLayout_Tool::MenuAction(int32_t level, int32_t item) {
    PlayerLayout_Layout* layout = GetActiveLayout();
    // The menu's viewer may have gone with an edit since the menu opened.
    layoutViewer* viewer = nullptr;
    // The stored pointer is only compared, not followed. If it matches no viewer of the active
    // layout, viewer stays null and the clear and remove entries do nothing.
    for (auto& each : layout->viewers)
        if (each.get() == menuViewer) viewer = menuViewer;
    // Level 0 is the main menu, level 1 the layouts submenu and level 2 the viewer submenu, with
    // items in the order OpenPanelMenu adds them. Item 3 on level 1, for example, is the layout at
    // index 1.
    if (level == 0 && item == 0)
        Reset();
    else if (level == 1 && item == 0)
        StoreLayout();
    else if (level == 1 && item == 1)
        LayoutDelete(layout);
    else if (level == 1 && item >= 2)
        ActivateLayoutAt(item - 2);
    else if (level == 2 && item == 0)
        layout->AlignToGrid(nullptr, nullptr);
    else if (level == 2 && item == 1 && viewer)
        viewer->Reset(true);
    else if (level == 2 && item == 2 && viewer)
        layout->ViewerDelete(viewer);
}

void PlayerLayout_Tool::DropCarried(int32_t x, int32_t y) {
    ReviewToolServices& tools = ReviewTools();
    Window* window = attachedView ? attachedView->GetNativeHandle() : nullptr;
    // Nothing happens while the left button is still held, so the drop takes place on the first
    // input pass after its release.
    if (tools.CarriedCount() <= 0 || (window && window->LeftDown())) return;
    PlayerLayout_Layout* layout = GetActiveLayout();
    // Only the first carried entry is used, however many there are.
    const ReviewToolServices::CarriedEntry entry = tools.Carried(0);
    if (layoutViewer* viewer = layout->ThumbAtPoint(panel.area, x, y); viewer && entry.item) {
        std::printf("make viewer\n");
        int32_t offset = 0;
        if (_ClipM* clip =
                entry.track ? TrackClipAt(static_cast<_TrackM*>(entry.track), entry.clip) : nullptr)
            if (_ClipV* version = ClipFindVersion(clip, entry.version))
                offset =
                    int32_t(std::floor(NodeGetValueAt(reinterpret_cast<RenderNode*>(version), 5) + 0.5f));
        if (Projects().ItemLoader(entry.item)) {
            std::string text = LayoutEditHeader(*layout);
            char line[64];
            // The viewer is named by its index, which also works for one without a name.
            std::snprintf(line, sizeof line, "viewer = layout:ViewerGet( %d )\n",
                          layout->IndexOfViewer(viewer));
            text += line;
            text += "viewer:SourceReferenceName( ";
            AppendLuaQuoted(text, Projects().ItemName(entry.item));
            text += " )\n";
            std::snprintf(line, sizeof line, "viewer:FrameOffset( %d )\n", offset);
            text += line;
            LayoutEditRun(text);
        }
    }
    // The carried items are dropped even when no thumbnail was hit or the item has no loader, so a
    // release inside the panel ends the carrying.
    tools.ClearMouseItems();
}

// Mode 1 draws the panel and returns whether a table button was clicked. Any other mode handles
// input and returns whether the panel used it. Both begin with BeginPass, so they work from the
// same geometry for a given pane size.
bool PlayerLayout_Tool::Process(PaneView* view, int32_t mode) {
    int32_t x = 0, y = 0;
    BeginPass(view, &x, &y);
    ReviewToolServices& tools = ReviewTools();
    Window* window = attachedView ? attachedView->GetNativeHandle() : nullptr;
    Engine2D* engine = LayoutToolEngine(attachedView);
    DrawContext* context = engine ? engine->Context() : nullptr;
    LayoutToolSkin& skin = TheLayoutToolSkin();
    const bool inPanel = open && LayoutToolInBox(x, y, panel.left, panel.top, panel.right, panel.bottom);

    if (mode == 1) {
        if (!open || !context) return false;
        ListPopup::DrawFrame(engine, {panel.left, panel.top}, {panel.right, panel.bottom});
        context->SetFont(skin.largeFont.font);
        LayoutToolSetTextColor(context, skin.title);
        context->TextDrawCentred("Player layout", LayoutToolLength("Player layout"), float(panel.mid),
                                 float(panel.top + 25));
        LayoutToolSetColor(context, skin.edge);
        context->Line(float(panel.left + 13), float(panel.separatorY), float(panel.right - 14),
                      float(panel.separatorY));
        bool clicked = false;
        if (PlayerLayout_Layout* layout = GetActiveLayout()) {
            const std::string line = "Active layout: '" + layout->name + "'";
            context->SetFont(skin.font.font);
            context->TextDrawCentred(line.c_str(), LayoutToolLength(line), float(panel.mid),
                                     float(panel.top + 73));
            const float* area = panel.area;
            engine->SetFillColor(int(skin.gridFill.red * 255), int(skin.gridFill.green * 255),
                                 int(skin.gridFill.blue * 255), int(skin.gridFill.alpha * 255));
            engine->FillRect(area[0], area[1], area[2], area[3]);
            LayoutToolSetColor(context, skin.gridRect);
            context->Rect(area[0] - 1, area[1] - 1, area[2], area[3]);
            // Looked up once before the loop, so that with overlapping thumbnails only the one a
            // click would hit is highlighted.
            layoutViewer* hot = layout->ThumbAtPoint(area, x, y);
            for (auto& viewer : layout->viewers) {
                int32_t rect[4];
                layout->GetThumbRect(viewer.get(), area, rect);
                // A viewer counts as filled if it has a source node or just the name of one; an
                // empty viewer gets the outline only.
                if (viewer->source.node || !viewer->source.nodeName.empty()) {
                    // The skin holds fractions and SetFillColor takes whole numbers, so 0.5
                    // becomes 127.
                    engine->SetFillColor(int(skin.thumbFill.red * 255), int(skin.thumbFill.green * 255),
                                         int(skin.thumbFill.blue * 255), int(skin.thumbFill.alpha * 255));
                    engine->FillRect(float(rect[0]), float(rect[1]), float(rect[2]), float(rect[3]));
                }
                LayoutToolSetColor(context, viewer.get() == hot ? skin.thumbHot : skin.thumbRect);
                context->Rect(float(rect[0]), float(rect[1]), float(rect[2]), float(rect[3]));
            }
            // The loop over the viewers is over by now, so a button may change the list. It stops
            // at the first click, because the layout may no longer be the one it started with.
            for (int32_t index = 0; index < 5 && !clicked; ++index)
                clicked = Button(index, true, x, y);
        }
        int32_t cx, cy, box[4];
        LayoutToolButtonAt(panel, 5, &cx, &cy);
        context->SetFont(skin.font.font);
        LayoutToolMeasure(context, "Close", cx, cy, box);
        // Drawing only colours the Close text. The click on it is handled in the input pass.
        const bool closeHot = LayoutToolInBox(x, y, box[0], box[1], box[0] + box[2], box[1] + box[3]);
        LayoutToolSetTextColor(context, closeHot ? skin.closeHot : skin.closeCold);
        context->TextDraw("Close", LayoutToolLength("Close"), float(cx), float(cy));
        return clicked;
    }

    bool consumed = false;
    if (tools.MenuOpenOn(attachedView)) {
        const ReviewToolServices::MenuChoice choice = tools.MenuInput(attachedView);
        if (choice.kind == kToolMenuKind) {
            // A choice from this menu uses up the input even when no item was picked, and even
            // with the pointer outside the panel.
            consumed = true;
            if (choice.item >= 0) MenuAction(choice.level, choice.item);
        }
    }
    consumed = consumed || inPanel;
    // From here on the pointer is in the panel or its menu was just used, so the keys below do
    // nothing while the user works elsewhere in the pane.
    if (!consumed) return false;
    bool closing = false;
    if (PlayerLayout_Layout* layout = GetActiveLayout()) {
        layout->EnsureViewer();
        // Only inside the panel, so items released elsewhere stay carried.
        if (inPanel) DropCarried(x, y);
        // A clicked button ends the pass, so keys and Close are not looked at after the layout has
        // changed.
        for (int32_t index = 0; index < 5; ++index)
            if (Button(index, false, x, y)) return true;
        if (window) {
            if (window->KeyHit(VK_RIGHT, 0)) layout->AddColumn();
            if (window->KeyHit(VK_LEFT, 0)) layout->RemoveColumn();
            if (window->KeyHit(VK_UP, 0)) layout->AddRow();
            if (window->KeyHit(VK_DOWN, 0)) layout->RemoveRow();
            if (window->KeyHit(uint32_t('V'), 0)) {
                open = false;
                return true;
            }
        }
    }
    // Measuring depends on the font in force, so it must be the one Close is drawn with, or the
    // box would not match the text.
    if (context) context->SetFont(skin.font.font);
    int32_t cx, cy, box[4];
    LayoutToolButtonAt(panel, 5, &cx, &cy);
    LayoutToolMeasure(context, "Close", cx, cy, box);
    if (window && LayoutToolInBox(x, y, box[0], box[1], box[0] + box[2], box[1] + box[3]) &&
        window->LeftClicked(kToolClaimLevel))
        closing = true;
    if (window && window->KeyHit(uint32_t('P'), 0)) ThePlayerHost().RequestViewSwitch(nullptr, 2);
    if (window && (window->KeyHit(uint32_t('Q'), 0) || window->KeyHit(VK_ESCAPE, 0))) closing = true;
    // The menu stays shut while something is carried or text is being typed.
    if (window && inPanel && tools.CarriedCount() == 0 && !ThePlayerHost().IsTypedEntryActive() &&
        window->RightClicked(kToolClaimLevel))
        OpenPanelMenu(x, y);
    if (closing) {
        // Closing only clears the flag; the attached view and the layouts are kept for the next
        // opening.
        open = false;
        return true;
    }
    return consumed;
}
