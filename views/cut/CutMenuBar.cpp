/*
 * Builds the cut view's menu bar and keeps its titles, colours and submenus in step with the
 * active project. The constructor makes each entry and menu, then hooks the application and, when
 * there is one, the active project; from then on change callbacks retitle entries and refresh
 * lists. Menu rows call back with a code or table index, which either runs an operation on the
 * project or changes one of three selections (filter, status, assign) that together feed the menu
 * filter. The script tables behind those selections are read under the application's lock. Project
 * listeners must be moved whenever the project changes, because they hold a plain pointer to the
 * bar.
 */
#include "views/cut/CutMenuBar.h"

#include "app/App_Plx.h"
#include "app/LastScriptResult.h"
#include "graph/BaseGraph.h"
#include "graph/Tracks.h"
#include "media/items/ThumbItem.h"
#include "orvel/Gap.h"
#include "orvel/MainWindowParts.h"
#include "orvel/Skin.h"
#include "orvel/Tool.h"
#include "project/GraphServices.h"
#include "project/ProjectOperations.h"
#include "project/ProjectServices.h"
#include "project/document/PlxProject.h"
#include "render/TrackPlaylist.h"
#include "settings/base/SettingsRegistry.h"
#include "settings/pages/Preferences.h"
#include "views/cut/ClipFilter.h"
#include "views/cut/CutMenuLists.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <strings.h>

namespace orvel {

namespace {

SkinColor s_BarTitleColor("Menu.Bar.TitleColor", 1, 1, 1, 1);
SkinColor s_ItemTitleColor("Menu.Item.TitleColor", 1, 1, 1, 1);
SkinColor s_BarBackColor("Menu.Bar.BackColor", 0, 0, 0, 0);
SkinColor s_RedBarColor("ListPopup.Project.RedBarColor", 1, 1, 1, 1);
SkinPicture s_ArrowImage("Menu.Item.ArrowImage", 0, 0);

// Indexed by a proxy level's image type, so the order matters and the length must agree with the
// bound of 9 tested in FormatProxyLabel.
const char* const kProxyFormatNames[9] = {"???", "JPEG", "TIFF", "DPX", "TGA", "PNG", "EXR", "SGI", "RAW"};
// The order is shared: a position here is also the row within radio group 2 of the proxy menu, and
// OnProxyChanged checks that row by the same number.
const char* const kProxyGroups[3] = {"global", "local", "network"};

// Codes for rows that run a command. Each travels as the id of a Hook and comes back as the id
// argument of MenuAction.
enum Action : int32_t {
    kSendAll = 1,
    kProxyTool,
    kView,
    kLock,
    kEdit,
    kSaveAs,
    kLoadProject,
    kCreateProject,
    kSubCreate,
    kCreateFromFilter,
    kPlaylistCreate,
    kPlaylistDeactivate,
    kFilterPreferences,
};

// One code per project listener list, so that a single callback, ListenerHook, can serve all five.
enum Listener : int32_t {
    kProxyListener,
    kLockListener,
    kStatusListener,
    kSelectionListener,
    kContentListener
};

// Picks one of the three selections. It travels in a row hook's data pointer, because the hook's
// id already carries the row's table index.
enum Which : int32_t { kAssign, kStatus, kFilter };

// Read afresh on every call, so callbacks and enable tests follow whichever project is active at
// that moment. Null when there is no application or no project.
PlxProject* BarProject() {
    return ThePlx ? ThePlx->activeProject : nullptr;
}

// Serves as the enable test of menu rows. MenuAction asks the project again for most of the same
// commands before it acts, since the answer may have changed since the menu was shown.
bool BarProjectMayChange() {
    PlxProject* project = BarProject();
    return project && project->AllowChanges(false);
}

// The project holds its lock file or was never saved.
bool OwnsProject(PlxProject* project) {
    // A project without a file path counts as owned even when it holds no lock, so a new unsaved
    // project shows as "Editing" unless it is read-only.
    return project->HoldsLock() || Projects().FilePath(project).empty();
}

void Copy4(float* out, float r, float g, float b, float a) {
    out[0] = r, out[1] = g, out[2] = b, out[3] = a;
}

// Every bar entry: no icon column, no background of its own.
template <class... A> MenuItem* NewBarEntry(const char* title, const A&... args) {
    // The caller's tags go in before the closing 0 that ends the tag list, so callers pass tag and
    // value pairs without a terminator of their own.
    return NewMenuItem(ViewTag::Title, title, MenuTag::MarginStrip, 0, ViewTag::Fill, 0, args..., 0);
}

MenuItem* NewBarSeparator() {
    return NewMenuSeparator(ViewTag::Fill, 0, MenuTag::MarginStrip, 0, 0);
}

} // namespace

// One selection's table key, title format and widgets, with pointers to the bar's own index and
// name members. Writing through index or name changes the bar itself, even when the Selection is
// const, so a Selection must not outlive its bar.
struct ViewCutMenuBar::Selection {
    const char* table;
    const char* format;
    Menu* menu;
    MenuItem* item;
    int32_t* index;
    StrBuf* name;
};

// Indexed by proxy mode, 0 to 5, and shared by all bars. The first two texts are fixed; the
// constructor writes the other four.
char ViewCutMenuBar::ProxyLabels[6][80] = {"Base", "Mirror", "", "", "", ""};

// Shown numbers are one below the level id, as ids 0 and 1 are "Base" and "Mirror". A negative
// width means a percentage of the size, and the height is then left out. With id 3, JPEG and
// quality 80, a width of 1920 and height of 1080 give "Proxy 2 (1920x1080 JPEG@80)", while a width
// of -50 gives "Proxy 2 (50% JPEG@80)".
void ViewCutMenuBar::FormatProxyLabel(char* out, size_t size, int32_t levelId) {
    const int32_t n = levelId - 1;
    const ProxyFormat* level = ThePlx ? ThePlx->FindProxyLevel(levelId) : nullptr;
    if (!level) {
        std::snprintf(out, size, "Proxy %d (?]", n);
        return;
    }
    const char* format =
        level->imageType >= 0 && level->imageType < 9 ? kProxyFormatNames[level->imageType] : "???";
    if (level->width >= 0)
        std::snprintf(out, size, "Proxy %d (%dx%d %s@%d)", n, level->width, level->height, format,
                      level->quality);
    else
        std::snprintf(out, size, "Proxy %d (%d%% %s@%d)", n, -level->width, format, level->quality);
}

// Children are added from left to right, and the position numbers in the notes below count from 1
// with separators included. The list items and menus are kept in members because later events
// refresh, clear or refill them.
ViewCutMenuBar::ViewCutMenuBar(TagList* creation) : MenuBar(creation) {
    x = 0;
    y = 0;
    fill = true;
    preferredHeight = 23;
    // RebuildMenu looks for these names in the script tables, so they are set before the first
    // rebuilds at the end of the constructor.
    statusName.Set("All");
    assignName.Set("All");
    filterName.Set("All");
    // Must run before the proxy menu is built, since its rows take their titles from these labels.
    for (int32_t id = 2; id <= 5; ++id)
        FormatProxyLabel(ProxyLabels[id], sizeof ProxyLabels[id], id);

    // Makes a hook that leads to MenuAction with the given code, with this bar as its target.
    auto action = [this](int32_t code) { return Hook{this, &ViewCutMenuBar::MenuAction, code, nullptr}; };
    auto canEdit = MenuEnableTest([](MenuItem*) { return BarProjectMayChange(); });
    // Stricter than canEdit: the project must also have a filter to create the sub from.
    auto canFilter = MenuEnableTest([](MenuItem*) {
        PlxProject* project = BarProject();
        return project && project->Filter && project->AllowChanges(false);
    });

    // 1, 2: the notifications.
    AddChild(NewBarSeparator());
    notifyList = NewNotifyListItem();
    Hook sendAll = action(kSendAll);
    Menu* notifyMenu = NewMenu(ViewTag::Child, notifyList, ViewTag::Child, NewMenuSeparator(), ViewTag::Child,
                               NewMenuItem(ViewTag::Title, "Send All Notifications", MenuTag::Hook, &sendAll,
                                           MenuTag::EnableTest, &canEdit, 0),
                               0);
    // The picture pointer is read just below for both icons, so the image has to be resolved
    // first.
    s_ArrowImage.Resolve();
    notifyItem =
        NewMenuItem(ViewTag::Title, "(0)", ViewTag::Fill, 0, ViewTag::Weight, 0.0, ViewTag::MinWidth, 60,
                    MenuTag::ColdIcon, static_cast<Object*>(s_ArrowImage.picture), MenuTag::HotIcon,
                    static_cast<Object*>(s_ArrowImage.picture), MenuTag::SubMenu, notifyMenu, 0);
    AddChild(notifyItem);
    AddChild(NewBarSeparator());

    // 4: the proxy mode and group.
    proxyMenu = NewMenu();
    // The row's mode is the hook's id. A click changes only the project; the title and the checked
    // row are set in OnProxyChanged, which the project's proxy listener calls.
    for (int32_t mode = 0; mode < 6; ++mode) {
        Hook hook{this,
                  [](void*, Object*, uint32_t, int32_t id, void*, TagList*) -> intptr_t {
                      if (PlxProject* project = BarProject()) project->SetProxyMode(id);
                      return 0;
                  },
                  mode, nullptr};
        proxyMenu->AddChild(NewMenuItem(ViewTag::Title, ProxyLabels[mode], MenuTag::Group, 1, MenuTag::Hook,
                                        &hook, MenuTag::Selected, mode == 0 ? 1 : 0, 0));
    }
    proxyMenu->AddChild(NewMenuSeparator());
    for (const char* group : {"Global", "Local", "Network"}) {
        // The first letter picks the lower-case name in kProxyGroups: "Local" gives 1 and so
        // "local". The hook's data points at that string literal, which lives as long as the
        // program, so the callback can read it at any later time.
        const size_t g = group[0] == 'G' ? 0 : group[0] == 'L' ? 1 : 2;
        Hook hook{this,
                  [](void*, Object*, uint32_t, int32_t, void* data, TagList*) -> intptr_t {
                      if (PlxProject* project = BarProject())
                          project->SetActiveProxyGroup(static_cast<const char*>(data));
                      return 0;
                  },
                  0, const_cast<char*>(kProxyGroups[g])};
        proxyMenu->AddChild(NewMenuItem(ViewTag::Title, group, MenuTag::Group, 2, MenuTag::Hook, &hook, 0));
    }
    proxyMenu->AddChild(NewMenuSeparator());
    Hook proxyTool = action(kProxyTool);
    proxyMenu->AddChild(NewMenuItem(ViewTag::Title, "Proxy Tool", MenuTag::Hook, &proxyTool, 0));
    proxyItem = NewBarEntry("Proxy: Base", ViewTag::Clip, 1, ViewTag::MinWidth, 200, ViewTag::Weight, 1.5,
                            MenuTag::SubMenu, proxyMenu);
    AddChild(proxyItem);
    AddChild(NewBarSeparator());

    // 6 to 8: the filter, status and assign selections (filled by the rebuilds).
    filterMenu = NewMenu();
    filterItem =
        NewBarEntry("Filter: All", ViewTag::Clip, 1, ViewTag::MinWidth, 150, MenuTag::SubMenu, filterMenu);
    AddChild(filterItem);
    statusMenu = NewMenu();
    statusItem =
        NewBarEntry("Status: All", ViewTag::Clip, 1, ViewTag::MinWidth, 150, MenuTag::SubMenu, statusMenu);
    AddChild(statusItem);
    assignMenu = NewMenu();
    assignItem =
        NewBarEntry("Assign: All", ViewTag::Clip, 1, ViewTag::MinWidth, 150, MenuTag::SubMenu, assignMenu);
    AddChild(assignItem);
    AddChild(NewBarSeparator());

    // 10: the edit state.
    Hook view = action(kView), lock = action(kLock), edit = action(kEdit);
    // The order of these rows fixes the numbers UpdateEditState checks: 0 for View, 1 for Lock and
    // 2 for Edit.
    editStateMenu = NewMenu(
        ViewTag::Child, NewMenuItem(ViewTag::Title, "View", MenuTag::Group, 1, MenuTag::Hook, &view, 0),
        ViewTag::Child, NewMenuItem(ViewTag::Title, "Lock", MenuTag::Group, 1, MenuTag::Hook, &lock, 0),
        ViewTag::Child, NewMenuItem(ViewTag::Title, "Edit", MenuTag::Group, 1, MenuTag::Hook, &edit, 0), 0);
    editStateItem =
        NewBarEntry("blah", ViewTag::Clip, 1, ViewTag::MinWidth, 150, MenuTag::SubMenu, editStateMenu);
    // Its ground is the bar's (transparent by default) until a blink inverts it.
    editStateItem->SetTags(ViewTag::Fill, 1, 0);
    AddChild(editStateItem);
    AddChild(NewBarSeparator());

    // 12: what follows sits at the right edge.
    AddChild(NewObject<HGap>(ViewTag::MinWidth, 0, ViewTag::Weight, 1.0, 0));

    // 13 to 15: project, sub and playlist.
    projectList = NewProjectListItem();
    Hook saveAs = action(kSaveAs), loadProject = action(kLoadProject), createProject = action(kCreateProject);
    Menu* projectMenu = NewMenu(
        ViewTag::Child, NewContainerItem(MenuTag::HostedView, projectList, 0), ViewTag::Child,
        NewMenuSeparator(), ViewTag::Child,
        NewMenuItem(ViewTag::Title, "Save As...", MenuTag::Hook, &saveAs, 0), ViewTag::Child,
        NewMenuItem(ViewTag::Title, "Load Project...", MenuTag::Hook, &loadProject, 0), ViewTag::Child,
        NewMenuItem(ViewTag::Title, "Create Project", MenuTag::Hook, &createProject, 0), 0);
    projectItem =
        NewBarEntry("Project: ", ViewTag::Clip, 1, ViewTag::MinWidth, 150, MenuTag::SubMenu, projectMenu);
    AddChild(projectItem);

    subList = NewSubListItem();
    Hook subCreate = action(kSubCreate), fromFilter = action(kCreateFromFilter);
    Menu* subMenu = NewMenu(
        ViewTag::Child, NewContainerItem(MenuTag::HostedView, subList, 0), ViewTag::Child, NewMenuSeparator(),
        ViewTag::Child,
        NewMenuItem(ViewTag::Title, "Create", MenuTag::Hook, &subCreate, MenuTag::EnableTest, &canEdit, 0),
        ViewTag::Child,
        NewMenuItem(ViewTag::Title, "Create from Filter", MenuTag::Hook, &fromFilter, MenuTag::EnableTest,
                    &canFilter, 0),
        0);
    subItem = NewBarEntry("Sub: ", ViewTag::Clip, 1, ViewTag::MinWidth, 150, MenuTag::SubMenu, subMenu);
    AddChild(subItem);

    playlistList = NewPlaylistListItem();
    Hook playlistCreate = action(kPlaylistCreate), deactivate = action(kPlaylistDeactivate);
    Menu* playlistMenu =
        NewMenu(ViewTag::Child, NewContainerItem(MenuTag::HostedView, playlistList, 0), ViewTag::Child,
                NewMenuSeparator(), ViewTag::Child,
                NewMenuItem(ViewTag::Title, "Create", MenuTag::Hook, &playlistCreate, MenuTag::EnableTest,
                            &canEdit, 0),
                ViewTag::Child, NewMenuItem(ViewTag::Title, "Deactivate", MenuTag::Hook, &deactivate, 0), 0);
    playlistItem =
        NewBarEntry("Playlist: ", ViewTag::Clip, 1, ViewTag::MinWidth, 150, MenuTag::SubMenu, playlistMenu);
    AddChild(playlistItem);

    // These hooks carry a plain pointer to the bar, so the destructor has to take both back.
    if (ThePlx) {
        ThePlx->RegisterView(Hook{this, &ViewCutMenuBar::ProjectHook, 0, nullptr});
        ThePlx->AddMiconHook(Hook{this,
                                  [](void* target, Object*, uint32_t, int32_t, void*, TagList*) -> intptr_t {
                                      static_cast<ViewCutMenuBar*>(target)->OnMiconChanged();
                                      return 0;
                                  },
                                  0, nullptr});
        // A bar can be made while a project is already active; without this it would miss that
        // project's changes until the next project event.
        if (ThePlx->activeProject) AddListeners(ThePlx->activeProject);
    }
    // Needs the three menus and their bar items in place, because a rebuild fills the menu and
    // retitles the item.
    RebuildFilterMenu();
    RebuildStatusMenu();
    RebuildAssignMenu();
}

ViewCutMenuBar::~ViewCutMenuBar() {
    if (ThePlx) {
        // Only a project that is still open can hold the listeners.
        const auto& open = ThePlx->projects;
        // The pointer is only compared here, not followed, until it is found among the
        // application's projects. A project that has already gone is therefore left untouched.
        if (listenedProject && (listenedProject == ThePlx->activeProject ||
                                std::find(open.begin(), open.end(), listenedProject) != open.end()))
            RemoveListeners(listenedProject);
        ThePlx->UnregisterView(this);
        ThePlx->RemoveMiconHook(this);
    }
}

// ---- Listeners ----

void ViewCutMenuBar::AddListeners(PlxProject* project) {
    auto hook = [this](int32_t which) { return Hook{this, &ViewCutMenuBar::ListenerHook, which, nullptr}; };
    project->AddProxyListener(hook(kProxyListener));
    project->AddLockListener(hook(kLockListener));
    project->AddStatusListener(hook(kStatusListener));
    project->AddSelectionListener(hook(kSelectionListener));
    project->AddContentListener(hook(kContentListener));
    listenedProject = project;
}

// Each list finds the bar's hook by its target, so passing this is enough. The record is cleared
// only when it names this very project; removing from another one leaves it standing.
void ViewCutMenuBar::RemoveListeners(PlxProject* project) {
    project->RemoveProxyListener(this);
    project->RemoveLockListener(this);
    project->RemoveSelectionListener(this);
    project->RemoveContentListener(this);
    project->RemoveStatusListener(this);
    if (listenedProject == project) listenedProject = nullptr;
}

// The listener names do not tell what is updated: the status listener recounts the notifications,
// the selection listener retitles the Sub entry and the content listener retitles the Playlist
// entry.
intptr_t ViewCutMenuBar::ListenerHook(void* target, Object*, uint32_t, int32_t id, void*, TagList*) {
    auto* bar = static_cast<ViewCutMenuBar*>(target);
    switch (id) {
    case kProxyListener:
        bar->OnProxyChanged();
        break;
    case kLockListener:
        bar->UpdateEditState();
        break;
    case kStatusListener:
        bar->OnNotificationsChanged();
        break;
    case kSelectionListener:
        bar->OnSelectionChanged();
        break;
    case kContentListener:
        bar->OnContentChanged();
        break;
    }
    return 0;
}

void ViewCutMenuBar::OnProxyChanged() {
    PlxProject* project = BarProject();
    if (!project) return;
    // The mode indexes ProxyLabels, so a value outside 0 to 5 is pulled to the nearest end: 7
    // shows the label of mode 5.
    const int32_t mode = std::clamp(project->ProxyMode, 0, 5);
    proxyMenu->CheckRadioItem(1, mode);
    const std::string title = std::string("Proxy: ") + ProxyLabels[mode];
    proxyItem->SetTitle(title.c_str());
    // The group's name as the project chose it (a name no group has checks none).
    const char* group = project->ActiveProxyGroupName.Text() ? project->ActiveProxyGroupName.Text() : "";
    // Case is ignored, so a project that stores "Local" still matches "local" and checks row 1 of
    // group 2.
    for (int32_t g = 0; g < 3; ++g)
        if (strcasecmp(group, kProxyGroups[g]) == 0) proxyMenu->CheckRadioItem(2, g);
}

void ViewCutMenuBar::OnSelectionChanged() {
    Thumb_Item* sub = LoadedCutSub();
    const std::string title = std::string("Sub: ") + (sub && sub->Name() ? sub->Name() : "");
    subItem->SetTitle(title.c_str());
    subList->Refresh();
}

void ViewCutMenuBar::OnContentChanged() {
    _trackPlaylist* playlist = CurrentCutPlaylist();
    const std::string title = std::string("Playlist: ") + (playlist ? playlist->name : std::string());
    playlistItem->SetTitle(title.c_str());
    playlistList->Refresh();
}

// The title is the number of pending changes in brackets, grey at zero and orange above it. Having
// no project counts as zero.
void ViewCutMenuBar::OnNotificationsChanged() {
    PlxProject* project = BarProject();
    const int32_t n = project ? int32_t(project->Changes.size()) : 0;
    char title[32];
    std::snprintf(title, sizeof title, "(%d)", n);
    float colour[4];
    if (n <= 0)
        Copy4(colour, 0.5f, 0.5f, 0.5f, 1.0f);
    else
        Copy4(colour, 1.0f, 0.5f, 0.0f, 1.0f);
    notifyItem->SetTags(ViewTag::Title, title, ViewTag::TitleColors, colour, ViewTag::TitleHotColor, colour,
                        0);
    notifyList->Refresh();
}

// ---- Project events ----

intptr_t ViewCutMenuBar::ProjectHook(void* target, Object*, uint32_t message, int32_t, void*, TagList* tags) {
    static_cast<ViewCutMenuBar*>(target)->OnProjectEvent(message, tags);
    return 0;
}

void ViewCutMenuBar::OnProjectEvent(uint32_t message, TagList* tags) {
    switch (message) {
    case 0x60020000u: {
        auto* old = static_cast<PlxProject*>(tags ? tags->GetPtr(0x60020000u, nullptr) : nullptr);
        // Removing from the project named in the message also clears listenedProject when they are
        // the same, so the next line acts only if the bar was listening to a different one.
        if (old) RemoveListeners(old);
        if (listenedProject) RemoveListeners(listenedProject);
        // All three indexes go to 0, meaning "All", before the loop, so that every call to
        // BuildMenuFilter inside it already sees the full reset.
        assignIndex = statusIndex = filterIndex = 0;
        for (int32_t which : {kAssign, kStatus, kFilter}) {
            ShowSelection(which);
            BuildMenuFilter(ThePlx, filterIndex, statusIndex, assignIndex);
        }
        // The lists keep nothing of the project that goes.
        projectList->Refresh();
        subList->Clear();
        playlistList->Clear();
        notifyList->Clear();
        break;
    }
    case 0x60020001u: {
        auto* project = static_cast<PlxProject*>(tags ? tags->GetPtr(0x60020001u, nullptr) : nullptr);
        if (!project) break;
        // Old listeners go before new ones are added. This also covers a message for the project
        // already listened to, which would otherwise be hooked twice.
        if (listenedProject) RemoveListeners(listenedProject);
        AddListeners(project);
        OnProxyChanged();
        UpdateEditState();
        OnNotificationsChanged();
        projectItem->SetTitle(("Project: " + project->Name).c_str());
        projectList->Refresh();
        Thumb_Item* sub = LoadedCutSub();
        subItem->SetTitle((std::string("Sub: ") + (sub && sub->Name() ? sub->Name() : "")).c_str());
        subList->Refresh();
        playlistList->Refresh();
        break;
    }
    case 0x30020000u: {
        const char* name = tags ? tags->GetString(0x30020000u, "") : "";
        projectItem->SetTitle((std::string("Project: ") + (name ? name : "")).c_str());
        projectList->Refresh();
        break;
    }
    }
}

// Each rebuild passes all three indexes to BuildMenuFilter, but only the last one does so after
// every index has been matched to the changed tables.
void ViewCutMenuBar::OnMiconChanged() {
    RebuildAssignMenu();
    RebuildStatusMenu();
    RebuildFilterMenu();
}

// ---- The Filter, Status and Assign menus ----

ViewCutMenuBar::Selection ViewCutMenuBar::SelectionOf(int32_t which) {
    switch (which) {
    case kAssign:
        return {"Assign", "Assign: %s", assignMenu, assignItem, &assignIndex, &assignName};
    case kStatus:
        return {"Status", "Status: %s", statusMenu, statusItem, &statusIndex, &statusName};
    default:
        return {"Filter", "Filter: %s", filterMenu, filterItem, &filterIndex, &filterName};
    }
}

namespace {

// An entry's "Name" as text; empty when it has none.
const char* EntryNameText(const ScriptVal& entry) {
    // The text belongs to the script value, so callers use or copy it while they still hold the
    // application's lock.
    const ScriptVal& name = entry.FindKeyConst("Name");
    const char* text = name.IsString() ? name.ToString("") : nullptr;
    return text ? text : "";
}

} // namespace

// Refills the menu from the script table and finds the selection again by name, since table
// positions may have changed. If "Done" was entry 2 and is now entry 1, the index becomes 1. If
// the name is gone, the index becomes 0 and ShowSelection stores "All", so the old choice does not
// return when its entry does.
void ViewCutMenuBar::RebuildMenu(int32_t which) {
    const Selection s = SelectionOf(which);
    while (!s.menu->children.empty())
        s.menu->RemoveChild(s.menu->children.back());
    Hook select{this, &ViewCutMenuBar::SelectRow, 0, reinterpret_cast<void*>(intptr_t(which))};
    s.menu->AddChild(NewMenuItem(ViewTag::Title, "All", MenuTag::Group, 1, MenuTag::Hook, &select, 0));
    int32_t found = 0;
    if (ThePlx) {
        ThePlx->lock.ObtainLock();
        const ScriptVal& table = ThePlx->miconTables.FindKeyConst(s.table);
        const int32_t count = table.IsTable() ? table.NumKeys() : 0;
        // Script tables count from 1, which leaves 0 free for the "All" row added above.
        for (int32_t i = 1; i <= count; ++i) {
            const ScriptVal& entry = table.FindKeyConst(double(i));
            if (!entry.IsTable()) continue; // not an entry
            float colour[4];
            s_ItemTitleColor.GetRGBA(colour);
            const ScriptVal& c = entry.FindKeyConst("Color");
            // A missing colour component counts as 1, so a table with only 1 and 0.5 gives red 1,
            // green 0.5 and blue 1. Alpha is fixed at 1.
            if (!c.IsNil())
                Copy4(colour, float(c.FindKeyConst(1.0).ToNumber(1.0)),
                      float(c.FindKeyConst(2.0).ToNumber(1.0)), float(c.FindKeyConst(3.0).ToNumber(1.0)),
                      1.0f);
            const char* name = EntryNameText(entry);
            select.id = i;
            s.menu->AddChild(NewMenuItem(ViewTag::Title, name, ViewTag::TitleColors, colour,
                                         ViewTag::TitleHotColor, colour, MenuTag::Group, 1, MenuTag::Hook,
                                         &select, 0));
            if (s.name->Text() && std::strcmp(name, s.name->Text()) == 0) found = i; // the last one wins
        }
        if (which == kFilter) {
            s.menu->AddChild(NewMenuSeparator());
            Hook prefs{this, &ViewCutMenuBar::MenuAction, kFilterPreferences, nullptr};
            s.menu->AddChild(NewMenuItem(ViewTag::Title, "Filter Preferences...", MenuTag::Hook, &prefs, 0));
        }
        // Released before ShowSelection, which takes the same lock itself.
        ThePlx->lock.ReleaseLock();
    }
    *s.index = found;
    ShowSelection(which);
    BuildMenuFilter(ThePlx, filterIndex, statusIndex, assignIndex);
}

// Index 0, or an index whose entry is not a table, shows "All" in the bar's title colour. The name
// shown is also stored, and the next RebuildMenu searches for it.
void ViewCutMenuBar::ShowSelection(int32_t which) {
    const Selection s = SelectionOf(which);
    float colour[4];
    s_BarTitleColor.GetRGBA(colour);
    std::string name = "All";
    if (ThePlx) {
        ThePlx->lock.ObtainLock();
        const ScriptVal& entry = ThePlx->miconTables.FindKeyConst(s.table).FindKeyConst(double(*s.index));
        if (*s.index > 0 && entry.IsTable()) {
            // Copied into a string of its own, because it is used after the lock is released.
            name = EntryNameText(entry);
            const ScriptVal& c = entry.FindKeyConst("Color");
            if (c.IsTable())
                Copy4(colour, float(c.FindKeyConst(1.0).ToNumber(1.0)),
                      float(c.FindKeyConst(2.0).ToNumber(1.0)), float(c.FindKeyConst(3.0).ToNumber(1.0)),
                      1.0f);
        }
        ThePlx->lock.ReleaseLock();
    }
    s.name->Set(name.c_str());
    char label[512];
    // The format comes from the fixed texts in SelectionOf and the name is only an argument, so a
    // percent sign in a name stays text. A label longer than the buffer is cut.
    std::snprintf(label, sizeof label, s.format, name.c_str());
    s.item->SetTags(ViewTag::Title, label, ViewTag::TitleColors, colour, ViewTag::TitleHotColor, colour, 0);
    s.menu->CheckRadioItem(1, *s.index);
}

void ViewCutMenuBar::RebuildAssignMenu() {
    RebuildMenu(kAssign);
}
void ViewCutMenuBar::RebuildStatusMenu() {
    RebuildMenu(kStatus);
}
void ViewCutMenuBar::RebuildFilterMenu() {
    RebuildMenu(kFilter);
}

// The index is stored first: ShowSelection reads it through SelectionOf, and BuildMenuFilter then
// combines it with the other two selections. The status and filter versions below follow the same
// order.
void ViewCutMenuBar::SelectAssign(int32_t index) {
    assignIndex = index;
    ShowSelection(kAssign);
    BuildMenuFilter(ThePlx, filterIndex, statusIndex, assignIndex);
}
void ViewCutMenuBar::SelectStatus(int32_t index) {
    statusIndex = index;
    ShowSelection(kStatus);
    BuildMenuFilter(ThePlx, filterIndex, statusIndex, assignIndex);
}
void ViewCutMenuBar::SelectFilter(int32_t index) {
    filterIndex = index;
    ShowSelection(kFilter);
    BuildMenuFilter(ThePlx, filterIndex, statusIndex, assignIndex);
}

// The id is the table index, 0 for "All", and data tells which of the three selections the row
// belongs to.
intptr_t ViewCutMenuBar::SelectRow(void* target, Object*, uint32_t, int32_t id, void* data, TagList*) {
    auto* bar = static_cast<ViewCutMenuBar*>(target);
    switch (int32_t(reinterpret_cast<intptr_t>(data))) {
    case kAssign:
        bar->SelectAssign(id);
        break;
    case kStatus:
        bar->SelectStatus(id);
        break;
    default:
        bar->SelectFilter(id);
        break;
    }
    return 0;
}

// ---- Edit state, blink and background ----

void ViewCutMenuBar::UpdateEditState() {
    PlxProject* project = BarProject();
    std::string text;
    float colour[4];
    int32_t row = 0;
    if (!project) {
        text = "???";
        s_BarTitleColor.GetRGBA(colour);
    } else if (!project->LockHolder.IsEmpty()) {
        text = std::string("Viewing (") + project->LockHolder.Text() + ")";
        Copy4(colour, 1, 1, 0, 1);
        row = 1;
    } else if (OwnsProject(project) && project->ReadOnly) {
        text = "Locked";
        Copy4(colour, 1, 1, 0, 1);
        row = 1;
    } else if (!OwnsProject(project)) {
        text = "Viewing";
        Copy4(colour, 0.25f, 0.5f, 1.0f, 1.0f);
    } else {
        text = "Editing";
        Copy4(colour, 0, 1, 0, 1);
        row = 2;
    }
    editStateMenu->CheckRadioItem(1, row);
    float title[4], back[4];
    // Bit 1 of the countdown swaps title and background for two steps, then restores them for two.
    // Starting from 8, Notify draws counts 7 and 6 inverted, 5 and 4 normal, 3 and 2 inverted, 1
    // and 0 normal, so a blink ends in the normal look.
    if (blinkCount & 2) {
        Copy4(back, colour[0], colour[1], colour[2], colour[3]);
        Copy4(title, 0, 0, 0, 1);
    } else {
        s_BarBackColor.GetRGBA(back);
        Copy4(title, colour[0], colour[1], colour[2], colour[3]);
    }
    editStateItem->SetTags(ViewTag::Title, text.c_str(), ViewTag::TitleColors, title, ViewTag::TitleHotColor,
                           title, ViewTag::BackColors, back, 0);
}

void ViewCutMenuBar::Notify(uint32_t counter) {
    MenuBar::Notify(counter);
    if (blinkCount > 0) {
        // Lowered before the redraw, so the last update is made with count 0. Once there, the edit
        // state is no longer refreshed from here.
        --blinkCount;
        UpdateEditState();
    }
}

// The background is chosen again on each draw, before the base class paints, so a changed setting
// or lock shows at the next draw. The red bar needs both the setting and a project that is not
// owned or is read-only.
void ViewCutMenuBar::DrawSelf() {
    if (PlxProject* project = BarProject()) {
        bool red = false;
        GetSettingBool("SHOWREDBAR", red);
        float back[4];
        if (red && (!OwnsProject(project) || project->ReadOnly))
            s_RedBarColor.GetRGBA(back);
        else
            s_BarBackColor.GetRGBA(back);
        SetTags(ViewTag::BackColors, back, 0);
    }
    MenuBar::DrawSelf();
}

// ---- Menu actions ----

intptr_t ViewCutMenuBar::MenuAction(void* target, Object*, uint32_t, int32_t id, void*, TagList*) {
    auto* bar = static_cast<ViewCutMenuBar*>(target);
    App_Plx* app = ThePlx;
    if (!app) return 0;
    PlxProject* project = app->activeProject;
    switch (id) {
    case kSendAll:
        if (project && project->AllowChanges(false)) project->SendNotifications();
        break;
    case kProxyTool:
        app->OpenProxyTool();
        break;
    case kView:
        if (!project) break;
        Projects().WriteRecentProjects();
        project->ReleaseLock();
        // Makes sure the next Notify refreshes the edit state, while a longer blink already
        // running keeps its count.
        bar->blinkCount = std::max(bar->blinkCount, 1);
        break;
    case kLock:
    case kEdit:
        if (!project) break;
        // Lock and Edit take the same path; only the last argument tells them apart.
        ProjectOps().ActivateProject(project, true, id == kLock);
        bar->blinkCount = std::max(bar->blinkCount, 1);
        break;
    case kSaveAs:
        if (project) Projects().SaveProjectAs(project, true);
        break;
    case kLoadProject:
        app->LoadProjectFromDialog();
        break;
    case kCreateProject:
        Projects().NewProjectWithEmptySub();
        break;
    case kSubCreate:
        if (project && project->AllowChanges(false)) ProjectOps().NewSub(project);
        break;
    case kCreateFromFilter: {
        Thumb_Item* sub = LoadedCutSub();
        CreateSubFromFilter(app, sub ? sub->Name() : nullptr);
        break;
    }
    case kPlaylistCreate: {
        if (!project || !project->AllowChanges(false)) break;
        Thumb_Item* sub = LoadedCutSub();
        _TrackM* track = sub ? GetItemTrack(sub) : nullptr;
        TrackRecord record;
        // The script needs the names of both the loaded sub and its track, so nothing is run when
        // either is missing or the track cannot be read.
        if (!sub || !track || !Graph().ReadTrack(track, record)) break;
        const std::string text = CreatePlaylistScript(sub->Name(), record.name.c_str());
        // Cleared first, so that a script which sets no result cannot leave an earlier one to be
        // taken for the new playlist.
        LastScriptResult = 0;
        app->RunScript(1, text.c_str(), false, true);
        // Only a playlist of the project counts as the script's result.
        auto* made = reinterpret_cast<_trackPlaylist*>(uintptr_t(LastScriptResult));
        if (made &&
            std::find(project->Playlists.begin(), project->Playlists.end(), made) != project->Playlists.end())
            ProjectOps().SelectPlaylist(made);
        break;
    }
    case kPlaylistDeactivate:
        ProjectOps().ClearPlaylist();
        break;
    case kFilterPreferences:
        if (bar->window)
            bar->window->AddView(NewPreferences(PreferencesTag::StartPage, "Filter", 0), true, -1, -1, -1,
                                 -1);
        break;
    }
    return 0;
}

// ---- The main tool window's maker ----

namespace {

// Handed to the main tool window below as a plain function, which lets that window create this bar
// without naming its class.
MenuBar* MakeCutMenuBar() {
    return NewViewCutMenuBar();
}

void BlinkCutMenuBar(MenuBar* bar) {
    // The cast gives null for a null bar or one of another class, and the blink request is then
    // ignored.
    if (auto* cutBar = dynamic_cast<ViewCutMenuBar*>(bar)) cutBar->StartBlink();
}

// Linking the cut view gives the main tool window this bar.
const bool s_MenuBarInstalled = (SetMainMenuBarMaker(&MakeCutMenuBar, &BlinkCutMenuBar), true);

} // namespace

} // namespace orvel
