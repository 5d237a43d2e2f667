/*
 * Supplies the drop-down lists of the cut view's menu bar: recent projects, subs, playlists and
 * pending change notifications. The first three share a base that draws numbered rows, finds the
 * row under the pointer and opens a small action menu at the right edge; the derived lists supply
 * entries, texts and what a click or action does. Refresh takes pointers from the model, which can
 * change while a list or its action menu is open, so clicks and actions look them up again before
 * using them. Drawing sets the row height that hit testing relies on. Notifications go into a
 * four-column table instead.
 */
#include "views/cut/CutMenuLists.h"

#include "RenderDevices/LowLevel2/PathStrings.h"
#include "app/App_Plx.h"
#include "engine/DrawContext.h"
#include "engine/Engine2D.h"
#include "engine/EngineTexture.h"
#include "graph/BaseGraph.h"
#include "graph/Tracks.h"
#include "media/items/ThumbItem.h"
#include "orvel/ListView.h"
#include "orvel/Menus/ContextMenu.h"
#include "orvel/Skin.h"
#include "orvel/Tool.h"
#include "project/EditScripts.h"
#include "project/ProjectOperations.h"
#include "project/ProjectServices.h"
#include "project/document/PlxProject.h"
#include "project/document/ProjectNotifications.h"
#include "project/document/RecentProjects.h"
#include "render/TrackPlaylist.h"
#include "script/util/LuaQuote.h"
#include "views/MiconTables.h"
#include "views/cut/CutView.h"

#include <algorithm>

namespace orvel {

namespace {

SkinFont s_RowFont("ListPopup.Project.Font");
SkinColor s_RowTextColor("ListPopup.Project.TextColor", 1, 1, 1, 1);
SkinColor s_RowTextHotColor("ListPopup.Project.TextHotColor", 1, 1, 1, 1);
SkinColor s_RowBackHotColor("Menu.Item.BackHotColor", 1, 1, 1, 1);
SkinPicture s_RowActionImage("Menu.Item.SubImage", 0, 0);

// kActionZone is the width in pixels of the strip at the right edge that opens the action menu.
// kRowGap is added to the text height to give the row pitch.
constexpr int32_t kActionZone = 20;
constexpr int32_t kRowGap = 12;

// Truncates rather than rounds, so 0.5 gives 127. Nothing is clamped here; the input is expected
// to lie in 0 to 1.
int RowByte(float c) {
    return int(c * 255.0f);
}

// MeasureText uses whatever font the context holds, so each Refresh calls this before measuring.
// Without a context it sets nothing, and the widths then stay at their minimums.
void SelectRowFont() {
    s_RowFont.Resolve();
    if (DrawContext* dc = CurrentContext()) dc->SetFont(s_RowFont.font);
}

PlxProject* ActiveProjectOfApp() {
    return ThePlx ? ThePlx->activeProject : nullptr;
}

// False without an active project, so callers that pass this test may use ActiveProjectOfApp()
// without a null check.
bool ProjectMayChange() {
    PlxProject* project = ActiveProjectOfApp();
    return project && project->AllowChanges(false);
}

CutView* AppCutView() {
    return ThePlx ? dynamic_cast<CutView*>(ThePlx->cutView) : nullptr;
}

// Compares addresses only and never reads through the pointer, so a row may ask about a project
// that has been closed since the last Refresh.
bool IsOpenProject(PlxProject* project) {
    return project && ThePlx &&
           std::find(ThePlx->projects.begin(), ThePlx->projects.end(), project) != ThePlx->projects.end();
}

// The sub is still one of the active project's.
bool IsActiveSub(Thumb_Item* sub) {
    // As with IsOpenProject, only addresses are compared, so this must come before any read of the
    // row's sub.
    PlxProject* project = ActiveProjectOfApp();
    if (!project || !sub) return false;
    for (int32_t i = 0; i < project->SubCount(); ++i)
        if (project->SubGet(i) == sub) return true;
    return false;
}

bool IsActivePlaylist(_trackPlaylist* playlist) {
    PlxProject* project = ActiveProjectOfApp();
    return project && playlist &&
           std::find(project->Playlists.begin(), project->Playlists.end(), playlist) !=
               project->Playlists.end();
}

// What the playlist rename box carries: a counted reference to the playlist.
struct RenamePlaylistRequest {
    // Taken in PlaylistListItem::RunAction and dropped in RenamePlaylistDone, so the playlist
    // outlives the open box even if it is deleted from the project meanwhile.
    _trackPlaylist* playlist;
};

// The playlist may have left the active project, or the project may have become locked, while the
// box was open, so both are tested again. A cancel or an empty text keeps the old name. The
// reference and the request are released on every path, so this must run once per request.
void RenamePlaylistDone(void* data, int32_t ok, const char* text) {
    auto* request = static_cast<RenamePlaylistRequest*>(data);
    if (ok && text && *text && IsActivePlaylist(request->playlist) && ProjectMayChange())
        ActiveProjectOfApp()->RenamePlaylist(request->playlist, text);
    request->playlist->DecRef();
    delete request;
}

} // namespace

// ---- Scripts ----

std::string LoadSubClickScript(const char* subName) {
    // The generated script finds the sub again by name in the active project, so no pointer
    // crosses into Lua. A null name becomes an empty one.
    std::string text = "proj = App():Project()\nsub = proj:SubGet( ";
    AppendLuaQuoted(text, subName ? subName : "");
    text += " )\nApp():LoadSub( sub )\n";
    return text;
}

// Each script line depends on the variable set by the one before: project, sub by name, track by
// name within that sub, then the new playlist on that track.
std::string CreatePlaylistScript(const char* subName, const char* trackName) {
    std::string text = "proj = App():Project()\nsub = proj:SubGet( ";
    AppendLuaQuoted(text, subName ? subName : "");
    text += " )\ntrack = sub:TrackGet( ";
    AppendLuaQuoted(text, trackName ? trackName : "");
    text += " )\npl = track:PlaylistCreate()\n";
    return text;
}

_trackPlaylist* CurrentCutPlaylist() {
    CutView* cut = AppCutView();
    PlxProject* project = ActiveProjectOfApp();
    // The play path is three names; an empty third one means that no playlist is shown. The names
    // are resolved in the active project at each call, so no pointer is kept.
    if (!cut || !project || cut->playPath[2].IsEmpty()) return nullptr;
    return project->FindPlaylist(cut->playPath[0].Text(), cut->playPath[1].Text(), cut->playPath[2].Text());
}

Thumb_Item* LoadedCutSub() {
    CutView* cut = AppCutView();
    return cut ? static_cast<Thumb_Item*>(cut->GetSubItem()) : nullptr;
}

// ---- The shared rows ----

MenuRowList::MenuRowList(TagList* creation) : View(creation) {
    // Starting size only: Refresh in the derived lists replaces the width once the texts are
    // measured.
    minWidth = 100;
    minHeight = 500;
}

int32_t MenuRowList::RowTextY(int32_t row) const {
    // With y 100 and textHeight 16 the pitch is 28, so row 0 has its text at 121 and row 2 at 177.
    return y + 5 + textHeight + row * (textHeight + kRowGap);
}

int32_t MenuRowList::RowAt(int32_t py) const {
    // The same pitch as in RowTextY; the two must change together. With y 100 and textHeight 16,
    // pixels 105 to 132 are row 0 and 133 starts row 1. The gap keeps the divisor above zero
    // before the first draw has measured a height.
    const int32_t row = (py - y - 5) / (textHeight + kRowGap); // truncates toward zero
    return row < 0 || row >= RowCount() ? -1 : row;
}

bool MenuRowList::InActionZone(int32_t px) const {
    // The comparison is strict: in a list 200 wide at x 0, the zone starts at pixel 181.
    return px > x + width - kActionZone;
}

int32_t MenuRowList::MeasureText(const char* text) {
    DrawContext* dc = CurrentContext();
    if (!dc || !text || !*text) return 0;
    int left = 0, top = 0, w = 0, h = 0;
    dc->TextRectangle(text, -1, 0, 0, &left, &top, &w, &h, 0);
    return w;
}

bool MenuRowList::PointerPos(int32_t& px, int32_t& py) {
    // On failure the arguments are left as they were, so callers set them to 0 first.
    if (!window) return false;
    window->GetMousePos(px, py);
    return true;
}

void MenuRowList::DrawSelf() {
    View::DrawSelf();
    DrawContext* dc = CurrentContext();
    if (!dc) return;
    SelectRowFont();
    float ink[4], hotInk[4], hotBack[4];
    s_RowTextColor.GetRGBA(ink);
    s_RowTextHotColor.GetRGBA(hotInk);
    s_RowBackHotColor.GetRGBA(hotBack);
    dc->SetTextColor(ink[0], ink[1], ink[2], ink[3]);
    int left = 0, top = 0, w = 0, h = 0;
    // Every row takes the height of a space in the row font, so the layout doesn't depend on the
    // texts. RowTextY, RowAt and the action menu's position all use this value, which makes it
    // necessary to set it before the row loop.
    dc->TextRectangle(" ", 1, 0, 0, &left, &top, &w, &h, 0);
    textHeight = std::max(1, h);
    // Resolve has to run before the picture is read, hence the comma expression. Without a loaded
    // texture the mark is null and rows are drawn without it, while the action zone still reacts.
    Sprite* mark =
        (s_RowActionImage.Resolve(), s_RowActionImage.picture && s_RowActionImage.picture->sprite &&
                                             s_RowActionImage.picture->sprite->texture
                                         ? s_RowActionImage.picture->sprite
                                         : nullptr);
    for (int32_t row = 0; row < RowCount(); ++row) {
        const int32_t ty = RowTextY(row);
        const float top0 = float(ty - textHeight + 2), bottom = float(ty + 8);
        // Painted before the hot fill and the text, so that both stay visible on top of it.
        if (IsCurrentRow(row)) {
            CurrentEngine->SetFillColor(109, 120, 153, 127);
            CurrentEngine->FillRect(float(x), top0, float(x + width), bottom);
        }
        const bool hot = row == hotRow;
        if (hot) {
            // The text part of the hot row gets half the skin's alpha; the action zone gets the
            // full alpha, and only while the pointer is over it, to show which of the two a press
            // would hit.
            CurrentEngine->SetFillColor(RowByte(hotBack[0]), RowByte(hotBack[1]), RowByte(hotBack[2]),
                                        RowByte(hotBack[3] * 0.5f));
            CurrentEngine->FillRect(float(x), top0, float(x + width - kActionZone), bottom);
            if (overAction) {
                CurrentEngine->SetFillColor(RowByte(hotBack[0]), RowByte(hotBack[1]), RowByte(hotBack[2]),
                                            RowByte(hotBack[3]));
                CurrentEngine->FillRect(float(x + width - kActionZone), top0, float(x + width), bottom);
            }
        }
        const float* rowInk = hot ? hotInk : ink;
        dc->SetTextColor(rowInk[0], rowInk[1], rowInk[2], rowInk[3]);
        char number[16];
        std::snprintf(number, sizeof number, "%d", row + 1);
        dc->TextDraw(number, -1, float(x + 5), float(ty));
        const std::string text = RowText(row);
        dc->TextDraw(text.c_str(), -1, float(x + 25), float(ty));
        const std::string path = RowPath(row);
        // The text column starts at 25, so this leaves 20 pixels between the widest name and the
        // path.
        if (!path.empty()) dc->TextDraw(path.c_str(), -1, float(x + 45 + nameWidth), float(ty));
        if (mark) {
            const int32_t pw = int32_t(mark->texture->width), ph = int32_t(mark->texture->height);
            // The sprite belongs to the skin picture, not to this list, so its scale is put back
            // after drawing and its colour returned to opaque white.
            const float scaleX = mark->scaleX, scaleY = mark->scaleY;
            mark->SetColor(255, 255, 255, hot && overAction ? 255 : 127);
            // Centred in the zone and in the painted band, which is textHeight + 6 high. With
            // textHeight 16, a 12 by 12 image sits 4 pixels into the zone and 5 below the top of
            // the band.
            mark->DrawStretched(x + width - kActionZone + (kActionZone - pw) / 2,
                                ty - textHeight + 2 + (textHeight + 6 - ph) / 2, pw, ph);
            mark->scaleX = scaleX, mark->scaleY = scaleY;
            mark->SetColor(255, 255, 255, 255);
        }
    }
}

bool MenuRowList::MouseMove(uint32_t modifiers) {
    View::MouseMove(modifiers);
    int32_t px = 0, py = 0;
    if (!PointerPos(px, py)) return true;
    // DrawSelf reads both fields. hotRow is set first because the action zone counts only beside
    // an existing row.
    hotRow = RowAt(py);
    overAction = hotRow >= 0 && InActionZone(px);
    return true;
}

bool MenuRowList::LeftButtonDown(uint32_t modifiers) {
    int32_t px = 0, py = 0;
    if (!PointerPos(px, py)) return true;
    const int32_t row = RowAt(py);
    if (row < 0) return true;
    if (InActionZone(px)) {
        // Remembered for ActionChosen, which runs later, when the user picks an entry, and must
        // know which row and which filling of the list the menu was opened on.
        menuRow = row;
        menuGeneration = generation;
        const bool disabled = ActionsDisabled();
        ContextMenu* menu = NewContextMenu();
        const std::vector<const char*> labels = ActionLabels();
        for (size_t i = 0; i < labels.size(); ++i) {
            // The hook id is the label's index, so the order in ActionLabels must match the case
            // numbers in RunAction. For playlists, id 2 is "Conform".
            Hook hook{this, &MenuRowList::ActionChosen, int32_t(i), nullptr};
            menu->AddChild(NewMenuItem(ViewTag::Title, labels[i], MenuTag::Hook, &hook, ViewTag::Disabled,
                                       disabled ? 1 : 0, 0));
        }
        // Opens at the list's right edge, level with the top of the row: y 100, pitch 28 and row 2
        // give 161.
        menuX = x + width;
        menuY = y + row * (textHeight + kRowGap) + 5;
        window->AddViewAtPos(menu, menuX, menuY);
        return true;
    }
    // The click may close the menu that holds this list.
    IncRef();
    ClickRow(row);
    // Read after the click, so it depends on the reference taken above. A list whose parent isn't
    // a menu item under a menu bar closes nothing.
    if (parent)
        if (auto* item = dynamic_cast<MenuItem*>(parent))
            if (auto* bar = dynamic_cast<MenuBar*>(item->GetRootMenu())) bar->CloseAll();
    DecRef();
    return true;
}

intptr_t MenuRowList::ActionChosen(void* target, Object*, uint32_t, int32_t id, void*, TagList*) {
    auto* list = static_cast<MenuRowList*>(target);
    // Entries rebuilt since the menu opened are not the ones it was opened on.
    if (list->menuGeneration != list->generation || list->menuRow < 0 || list->menuRow >= list->RowCount())
        return 0;
    // The derived RunAction still checks the entry itself, since the model can change without this
    // list being refilled.
    list->RunAction(list->menuRow, id);
    return 0;
}

// ---- Projects ----

ProjectListItem::ProjectListItem(TagList* creation) : MenuRowList(creation) {}

PlxProject* ProjectListItem::OpenProject(const Entry& entry) const {
    // A project closed since the last Refresh counts as not loaded, so its row falls back to
    // "Load" and to loading from the path.
    return IsOpenProject(entry.project) ? entry.project : nullptr;
}

std::string ProjectListItem::RowText(int32_t row) const {
    const Entry& entry = entries[size_t(row)];
    PlxProject* project = OpenProject(entry);
    return project ? project->Name : "Load";
}

std::string ProjectListItem::RowPath(int32_t row) const {
    return entries[size_t(row)].displayPath.Text() ? entries[size_t(row)].displayPath.Text() : "";
}

bool ProjectListItem::IsCurrentRow(int32_t row) const {
    PlxProject* project = entries[size_t(row)].project;
    // The null test matters: without an active project, every row that isn't loaded would
    // otherwise match null and be marked as current.
    return project && project == ActiveProjectOfApp();
}

void ProjectListItem::Refresh() {
    entries.clear();
    Rebuilt();
    SelectRowFont();
    // Minimum column widths. Rows that show "Load" aren't measured and rely on this one.
    nameWidth = pathWidth = 70;
    for (RecentProject* record : RecentEntries()) {
        Entry entry;
        entry.recent = record;
        entry.project = record->project;
        // Only a fallback: a path stored in the record replaces it below. The displayed path comes
        // from the record alone, so a row without a stored path shows none.
        if (entry.project) entry.path.Set(Projects().FilePath(entry.project).c_str());
        if (record->path) {
            // The entry's copy of the stored path in the internal form (backslashes).
            std::string internal = *record->path;
            std::replace(internal.begin(), internal.end(), '/', '\\');
            entry.path.Set(internal.c_str());
            char shortPath[256];
            AbbreviatePath(internal.c_str(), shortPath, sizeof shortPath);
            entry.displayPath.Set(shortPath);
        }
        if (entry.project) nameWidth = std::max(nameWidth, MeasureText(entry.project->Name.c_str()));
        if (record->path) pathWidth = std::max(pathWidth, MeasureText(entry.displayPath.Text()));
        entries.push_back(std::move(entry));
    }
    // With nameWidth 70 and pathWidth 200 this gives 340: the path runs from 115 to 315 and the
    // action zone takes the last 20 pixels, from 320.
    minWidth = pathWidth + nameWidth + 70;
}

void ProjectListItem::Open() {
    // Unlike the sub and playlist lists, this one isn't refilled on opening, so it shows what the
    // last Refresh found.
    View::Open();
    if (window) window->SetFocus(this);
}

bool ProjectListItem::LeftButtonDown(uint32_t modifiers) {
    // MenuRowList's handler doesn't call View's, so it is called here first.
    View::LeftButtonDown(modifiers);
    return MenuRowList::LeftButtonDown(modifiers);
}

void ProjectListItem::QueueLoad(const Entry& entry, bool lock, bool readOnly) {
    // A row without any path has nothing to load, and the click does nothing.
    if (!ThePlx || entry.path.IsEmpty()) return;
    const std::string text = ScriptProjectLoad(entry.path.Text(), lock, readOnly);
    ThePlx->QueueScript(1, text.c_str(), true);
}

void ProjectListItem::ClickRow(int32_t row) {
    const Entry& entry = entries[size_t(row)];
    PlxProject* project = OpenProject(entry);
    if (!project) {
        QueueLoad(entry, false, false);
        return;
    }
    Projects().WriteRecentProjects();
    // The lock is kept if the project holds it or has no file path yet; read-only is passed on
    // only together with the lock. An unlocked project with a file reloads with both false, one
    // locked read-only with both true.
    const bool keepLock = project->HoldsLock() || Projects().FilePath(project).empty();
    ProjectOps().ReloadProject(project, keepLock, keepLock && project->ReadOnly);
}

std::vector<const char*> ProjectListItem::ActionLabels() const {
    return {"Open for Edit", "Lock Read Only", "Release Lock"};
}

void ProjectListItem::RunAction(int32_t row, int32_t action) {
    const Entry& entry = entries[size_t(row)];
    PlxProject* project = OpenProject(entry);
    switch (action) {
    case 0:
    case 1:
        // Both actions ask for the lock and differ only in the read-only flag. An open project is
        // activated; a closed one is loaded from its path.
        if (project)
            ProjectOps().ActivateProject(project, true, action == 1);
        else
            QueueLoad(entry, true, action == 1);
        break;
    case 2:
        // There is no lock to release on a project that isn't open.
        if (!project) break;
        Projects().WriteRecentProjects();
        project->ReleaseLock();
        break;
    }
}

// ---- Subs ----

SubListItem::SubListItem(TagList* creation) : MenuRowList(creation) {}

void SubListItem::Refresh() {
    entries.clear();
    Rebuilt();
    SelectRowFont();
    nameWidth = 70;
    if (PlxProject* project = ActiveProjectOfApp())
        for (int32_t i = 0; i < project->SubCount(); ++i)
            if (Thumb_Item* sub = project->SubGet(i)) entries.push_back(sub);
    for (Thumb_Item* sub : entries)
        nameWidth = std::max(nameWidth, MeasureText(sub->Name()));
    // A nameWidth of 70 gives 130: the name ends at 95, 15 pixels before the action zone.
    minWidth = nameWidth + 60;
}

void SubListItem::Clear() {
    entries.clear();
    Rebuilt();
}

void SubListItem::Open() {
    // Refilled before opening, so that the width is right and the rows match the project as it is
    // now.
    Refresh();
    View::Open();
}

std::string SubListItem::RowText(int32_t row) const {
    const char* name = entries[size_t(row)]->Name();
    return name ? name : "";
}

bool SubListItem::IsCurrentRow(int32_t row) const {
    return AppCutView() && entries[size_t(row)] == LoadedCutSub();
}

void SubListItem::ClickRow(int32_t row) {
    // Must come first, as the next line reads the name through the stored pointer.
    if (!ThePlx || !IsActiveSub(entries[size_t(row)])) return;
    const std::string text = LoadSubClickScript(entries[size_t(row)]->Name());
    ThePlx->RunScript(1, text.c_str(), false, true);
}

std::vector<const char*> SubListItem::ActionLabels() const {
    return {"Clone", "Rename", "Delete"};
}

bool SubListItem::ActionsDisabled() const {
    return !ProjectMayChange();
}

void SubListItem::RunAction(int32_t row, int32_t action) {
    Thumb_Item* sub = entries[size_t(row)];
    // The action menu's entries were enabled or disabled when it opened; the project may have been
    // locked or switched since.
    if (!ProjectMayChange() || !IsActiveSub(sub)) return;
    PlxProject* project = ActiveProjectOfApp();
    switch (action) {
    case 0:
        ProjectOps().CloneSub(project, sub);
        break;
    case 1:
        ProjectOps().AskRenameSub(this, sub);
        break;
    case 2:
        ProjectOps().DeleteSub(project, sub);
        // Drops the deleted sub's pointer at once, since drawing reads the name of each entry
        // without checking it.
        Refresh();
        break;
    }
}

// ---- Playlists ----

PlaylistListItem::PlaylistListItem(TagList* creation) : MenuRowList(creation) {}

void PlaylistListItem::Refresh() {
    entries.clear();
    Rebuilt();
    SelectRowFont();
    nameWidth = 70;
    // A copy of the project's list: later changes there don't reach these rows until the next
    // Refresh.
    if (PlxProject* project = ActiveProjectOfApp()) entries = project->Playlists;
    for (_trackPlaylist* playlist : entries)
        nameWidth = std::max(nameWidth, MeasureText(playlist->name.c_str()));
    minWidth = nameWidth + 60;
}

void PlaylistListItem::Clear() {
    entries.clear();
    Rebuilt();
}

void PlaylistListItem::Open() {
    Refresh();
    View::Open();
}

std::string PlaylistListItem::RowText(int32_t row) const {
    return entries[size_t(row)]->name;
}

bool PlaylistListItem::IsCurrentRow(int32_t row) const {
    return AppCutView() && entries[size_t(row)] == CurrentCutPlaylist();
}

void PlaylistListItem::ClickRow(int32_t row) {
    if (IsActivePlaylist(entries[size_t(row)])) ProjectOps().SelectPlaylist(entries[size_t(row)]);
}

std::vector<const char*> PlaylistListItem::ActionLabels() const {
    return {"Clone", "Rename", "Conform", "Delete"};
}

bool PlaylistListItem::ActionsDisabled() const {
    return !ProjectMayChange();
}

void PlaylistListItem::RunAction(int32_t row, int32_t action) {
    _trackPlaylist* playlist = entries[size_t(row)];
    if (!ProjectMayChange() || !IsActivePlaylist(playlist)) return;
    PlxProject* project = ActiveProjectOfApp();
    switch (action) {
    case 0:
        // The copy becomes the selected playlist; if none was made, the selection stays.
        if (_trackPlaylist* copy = project->CopyPlaylist(playlist)) ProjectOps().SelectPlaylist(copy);
        break;
    case 1: {
        if (!ThePlx) break;
        // Handed over with the request and dropped in RenamePlaylistDone. The test for the
        // application comes earlier, so no reference is taken when there is no one to ask.
        playlist->IncRef();
        auto* request = new RenamePlaylistRequest{playlist};
        int32_t px = 0, py = 0;
        PointerPos(px, py);
        // Starts 50 pixels left of and 40 above the pointer, and is 300 wide and 40 high: a
        // pointer at 400, 300 puts it at 350, 260.
        const int32_t box[4] = {px - 50, py - 40, 300, 40};
        ThePlx->AskString("Rename Playlist", playlist->name.c_str(), &RenamePlaylistDone, request, box);
        break;
    }
    case 2:
        if (ThePlx && ThePlx->cutView) ThePlx->cutView->ConformPlayPath(playlist);
        break;
    case 3:
        project->DeletePlaylist(playlist);
        Refresh();
        break;
    }
}

// ---- Notifications ----

namespace {

ListView* NewNotifyTable() {
    // The column order is the order in which NotifyListItem::Refresh adds its cells.
    const char* titles[4] = {"Clip", "Changed", "Old", "New"};
    const double weights[4] = {2.0, 1.0, 1.0, 1.0};
    ListColumn* columns[4];
    for (int i = 0; i < 4; ++i)
        columns[i] = NewListColumn(ViewTag::Title, titles[i], ListTag::Kind, int32_t(ListKindText),
                                   ViewTag::Weight, weights[i], 0);
    return NewListView(ViewTag::Child, columns[0], ViewTag::Child, columns[1], ViewTag::Child, columns[2],
                       ViewTag::Child, columns[3], ViewTag::MinWidth, 400, ViewTag::MinHeight, 500, 0);
}

// The entry's "Color" elements 1 to 4 (1.0 when missing) when it is a table.
void EntryColour(const ScriptVal* entry, float out[4]) {
    // An early return leaves the caller's colour as it was, so callers set a default first.
    if (!entry || !entry->IsTable()) return;
    const ScriptVal& colour = entry->FindKeyConst("Color");
    if (!colour.IsTable()) return;
    for (int i = 0; i < 4; ++i) {
        // The keys count from 1, as in Lua arrays, while out counts from 0.
        const ScriptVal& part = colour.FindKeyConst(double(i + 1));
        out[i] = float(part.IsNumber() ? part.ToNumber(1.0) : 1.0);
    }
}

} // namespace

NotifyListItem::NotifyListItem(TagList* creation) : ContainerItem(creation) {
    list = NewNotifyTable();
    AddChild(list);
    hosted = list;
    minWidth = 400;
    minHeight = 500;
}

void NotifyListItem::Clear() {
    // Also stops when a row can't be removed, which would otherwise loop forever.
    while (list->rowCount > 0 && list->RemoveRow(0)) {
    }
}

void NotifyListItem::Refresh() {
    Clear();
    PlxProject* project = ActiveProjectOfApp();
    if (!project) return;
    for (ProjectChange* change : project->Changes) {
        if (!change) continue;
        float oldColour[4] = {1, 1, 1, 1}, newColour[4] = {1, 1, 1, 1};
        // Held from the table lookup until the row is added, because table and the entries found
        // in it point into the application's shared tables. An active project implies that ThePlx
        // is set.
        ThePlx->lock.ObtainLock();
        // Stays null for other kinds of change, whose cells keep the white defaults.
        const ScriptVal* table = nullptr;
        if (change->changed == "Assign" || change->changed == "Status")
            table = &ThePlx->miconTables.FindKeyConst(change->changed.c_str());
        if (change->changed == "Assign") {
            EntryColour(FindAssignee(table, change->oldValue.c_str()), oldColour);
            EntryColour(FindAssignee(table, change->newValue.c_str()), newColour);
        } else if (change->changed == "Status") {
            EntryColour(FindStatus(table, change->oldValue.c_str()), oldColour);
            EntryColour(FindStatus(table, change->newValue.c_str()), newColour);
        }
        // Cells follow the columns Clip, Changed, Old, New; each colour comes right after the text
        // cell it belongs to.
        list->AddRow(ListTag::TextCell, change->clipName.c_str(), ListTag::TextCell, change->changed.c_str(),
                     ListTag::TextCell, change->oldValue.c_str(), ListTag::CellColdColor, oldColour,
                     ListTag::TextCell, change->newValue.c_str(), ListTag::CellColdColor, newColour, 0);
        ThePlx->lock.ReleaseLock();
    }
}

} // namespace orvel
