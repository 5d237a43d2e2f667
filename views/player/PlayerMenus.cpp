// The player pane's context menu, its clip dialogs (found again by view id in the host tool
// window's root) and its notes actions.
#include "graph/Tracks.h"
#include "media/formats/ExrChannelGroups.h"
#include "media/movies/MovieFlags.h"
#include "orvel/Menus/ContextMenu.h"
#include "orvel/Menus/Menu.h"
#include "orvel/Tool.h"
#include "orvel/View.h"
#include "platform/Window.h"
#include "project/ProjectOperations.h"
#include "project/ProjectServices.h"
#include "settings/base/CropMasks.h"
#include "views/PlayerHost.h"
#include "views/ReviewToolServices.h"
#include "views/layout/PlayerDisplay.h"
#include "views/layout/PlayerLayout.h"
#include "views/player/View_Player.h"
#include "views/timeline/PlayerControls.h"
#include "views/timeline/TrackView.h"

#include <string>
#include <vector>

namespace {

using namespace orvel;

// What a context-menu entry does; the hook's integer is the action times 1000 plus its value.
enum MenuAction : int32_t {
    // The numbering starts at 1 and runs on without gaps to 28 for kFlushCache. The numbers serve
    // only to pack and unpack the hook's integer, so a new action can be added at the end with its
    // case in OnChosen.
    kOverlayClipInfo = 1,
    kFullScreen,
    kHideControls,
    kZoomAll,
    kZoomFit,
    kZoomNative,
    kSlice,
    kQuality,
    kChannel,
    kFlip,
    kFlop,
    kCrop,
    kStereoView,
    kStereoMode,
    kSwapEyes,
    kExrLayer,
    kMediaNotes,
    kProjectNotes,
    kMetadata,
    kColorAdjust,
    kStereoAdjust,
    kStereoCrop,
    kPaint,
    kProxyTool,
    kVersionCompare,
    kScriptEditor,
    kScriptEntry,
    kFlushCache,
};

// Dialog view ids.
constexpr int32_t kPlayerColorAdjustId = 1, kVersionCompareId = 2, kColorAdjustId = 3, kMetadataId = 4,
                  kStereoCropId = 5, kStereoAdjustId = 6;

// Looks at the direct children only, not deeper, and returns the first match. A null root counts
// as having no children.
View* FindChildById(View* root, int32_t id) {
    if (!root) return nullptr;
    for (View* child : root->children)
        if (child->id == id) return child;
    return nullptr;
}

// A view made here and never added is freed.
void Discard(View* view) {
    if (!view) return;
    // Taking a reference and dropping it again sends the view through the normal release, which
    // frees it when nobody else holds one.
    view->IncRef();
    view->DecRef();
}

} // namespace

// ---- Helpers ----

orvel_Tool* View_Player::HostTool() const {
    // Gives null when the pane sits in no tool window or in one of another type, so each caller
    // has to test the result before using it.
    return dynamic_cast<orvel_Tool*>(toolWindow);
}

// Tells whether the dialog is among the root's children, not whether it is open. Without a native
// window the answer is false.
bool View_Player::IsDialogShown(int32_t id) {
    orvel_Tool* tool = HostTool();
    return GetNativeHandle() && tool && FindChildById(tool->GetRootView(), id);
}

// Finds the clip under the play head on the panel's track, and the version of it that the current
// viewer shows. The four outputs are optional and are written only on success, so callers preset
// them and pass null for what they don't need.
bool View_Player::ClipAtPlayHead(void** track, int32_t* clip, int32_t* version, void** item) {
    orvel::TrackView* panel = Panel();
    orvel::PlayerControls* controls = Controls();
    layoutViewer* viewer = CurrentViewer();
    _TrackM* shown = panel ? panel->GetTrack() : nullptr;
    if (!shown || !controls || !viewer) return false;
    int32_t index = -1;
    // A play head over a gap finds no clip, and the outputs keep the caller's values.
    _ClipM* found = TrackClipAtFrame(shown, controls->GetFrame(), &index);
    if (!found) return false;
    const int32_t shownVersion = viewer->GetClipVersion(found, index);
    if (track) *track = shown;
    if (clip) *clip = index;
    if (version) *version = shownVersion;
    if (item) *item = GetClipItem(found, shownVersion);
    return true;
}

// True means that the project has no file yet and the save dialog was shown, so the caller must
// drop its action. False lets the caller go on, and that includes the case of no project at all,
// which callers have to handle themselves.
bool View_Player::AskSaveFirst() {
    PlxProject* project = Project();
    if (!project || !Projects().FilePath(project).empty()) return false;
    ReviewTools().ShowDialogBox(3, this, project, nullptr);
    return true;
}

// The leading :: in the call is needed: inside the class the member's name hides the free function
// of the same name. ToggleSwapEyes below needs it for the same reason.
void View_Player::SetDecodeQuality(int32_t level) {
    ::SetDecodeQuality(ThePlayerDisplay(), Tool(), level);
}

void View_Player::ToggleSwapEyes() {
    ::ToggleSwapEyes(ThePlayerDisplay(), Tool());
}

// ---- Context menu ----

namespace {

// Makes the entries of the context menu, each with a hook that leads to OnChosen. Arguments to
// NewMenuItem are pairs of tag and value, and a 0 ends the list.
struct PlayerMenuBuilder {
    View_Player* player;
    Hook Action(int32_t action, int32_t value = 0) const {
        // Packs action and value into one integer that OnChosen splits again: stereo mode 9 is 14
        // * 1000 + 9 = 14009. The value must stay between 0 and 999, because 1000 would read as
        // the next action with value 0.
        return Hook{player, &PlayerMenuBuilder::OnChosen, action * 1000 + value, nullptr};
    }
    MenuItem* Plain(const char* title, int32_t action, int32_t value = 0) const {
        const Hook hook = Action(action, value);
        return NewMenuItem(ViewTag::Title, title, MenuTag::Hook, &hook, 0);
    }
    MenuItem* Check(const char* title, bool ticked, int32_t action, int32_t value = 0) const {
        const Hook hook = Action(action, value);
        return NewMenuItem(ViewTag::Title, title, MenuTag::Hook, &hook, MenuTag::CheckItem, 1,
                           MenuTag::Selected, ticked ? 1 : 0, 0);
    }
    // The group number keeps radio sets apart inside one menu: the stereo menu uses 1 for the
    // views and 2 for the display modes.
    MenuItem* Radio(const char* title, int32_t group, bool ticked, int32_t action, int32_t value) const {
        const Hook hook = Action(action, value);
        return NewMenuItem(ViewTag::Title, title, MenuTag::Hook, &hook, MenuTag::Group, group,
                           MenuTag::Selected, ticked ? 1 : 0, 0);
    }
    // Static because a submenu's own entry has no action and so needs neither hook nor pane.
    static MenuItem* Sub(const char* title, Menu* menu) {
        return NewMenuItem(ViewTag::Title, title, MenuTag::SubMenu, menu, 0);
    }
    static intptr_t OnChosen(void* target, Object*, uint32_t, int32_t id, void*, TagList*);
};

} // namespace

void View_Player::OpenContextMenu() {
    orvel_Tool* host = HostTool();
    if (!host) return;
    PlayerHost& app = ThePlayerHost();
    PlayerDisplay& display = ThePlayerDisplay();
    PlayerLayout_Layout* layout = ActiveLayout();
    int32_t part = 0;
    // Kept in a member because the choice arrives in OnChosen after this method has returned. If
    // the pointer is over no viewer, the layout's first one stands in. It may also be null, and
    // then no viewer entry is ticked.
    menuViewer = layout ? layout->ViewerAtPointer(&part) : nullptr;
    if (!menuViewer && layout && layout->ViewerCount() > 0) menuViewer = layout->GetViewer(0);
    layoutViewer* viewer = menuViewer;
    // The hooks hold the pane's pointer and not the builder's, so the builder may end with this
    // method while the menu lives on.
    const PlayerMenuBuilder b{this};

    ContextMenu* menu = NewContextMenu(0);
    // 1. Player.
    Menu* player = NewMenu(0);
    player->AddChild(b.Check("Overlay Clip Info", overlayClipInfo, kOverlayClipInfo));
    player->AddChild(b.Check("Full Screen", app.IsFullScreen(), kFullScreen));
    player->AddChild(b.Check("Hide Controls", app.ControlsHidden(), kHideControls));
    player->AddChild(b.Plain("Zoom All", kZoomAll));
    player->AddChild(b.Plain("Zoom Viewer Fit", kZoomFit));
    player->AddChild(b.Plain("Zoom Viewer 1:1", kZoomNative));
    // Slice is ticked from the layout of the current viewer, the one that OnChosen toggles, and
    // not from the viewer under the pointer.
    PlayerLayout_Layout* sliceLayout = CurrentViewer() ? CurrentViewer()->layout : layout;
    player->AddChild(b.Check("Slice", sliceLayout && sliceLayout->sliceActive, kSlice));
    player->AddChild(NewMenuSeparator(0));
    const int32_t quality = MovieQualityLevel.Get();
    // Levels count from 0 and titles from 1: level 2 shows as "Quality 3" and is sent as 8002.
    for (int32_t level = 0; level < 5; ++level) {
        const std::string title = "Quality " + std::to_string(level + 1);
        player->AddChild(b.Radio(title.c_str(), 1, quality == level, kQuality, level));
    }
    menu->AddChild(PlayerMenuBuilder::Sub("Player", player));
    // 2. Viewer.
    Menu* channels = NewMenu(0);
    // The index in this table is the channel number given to SetChannel, so the order of the
    // titles must not change on its own.
    static const char* const channelTitles[5] = {"Show Color", "Show Red", "Show Green", "Show Blue",
                                                 "Show Alpha"};
    for (int32_t channel = 0; channel < 5; ++channel)
        channels->AddChild(
            b.Radio(channelTitles[channel], 1, viewer && viewer->channel == channel, kChannel, channel));
    channels->AddChild(NewMenuSeparator(0));
    channels->AddChild(b.Check("Flip", viewer && viewer->flip, kFlip));
    channels->AddChild(b.Check("Flop", viewer && viewer->flop, kFlop));
    menu->AddChild(PlayerMenuBuilder::Sub("Viewer", channels));
    // 3. Crop.
    Menu* crop = NewMenu(0);
    // Sends value 0, which is free for "None" because the masks below count from 1. It is ticked
    // when the viewer's mask name is empty.
    crop->AddChild(b.Check("None", viewer && viewer->cropMask.empty(), kCrop));
    for (size_t index = 0; index < CropMaskTable.size(); ++index) {
        const char* name = CropMaskTable[index]->name.Text();
        // The mask's position counts from 1.
        crop->AddChild(b.Check(name, viewer && viewer->cropMask == name, kCrop, int32_t(index) + 1));
    }
    menu->AddChild(PlayerMenuBuilder::Sub("Crop", crop));
    // 4. Stereo.
    Menu* stereo = NewMenu(0);
    // Each row carries its own value because the order on the menu differs from the numbering:
    // Stereo is listed second but is 3, and Checkerboard is listed third but is 8.
    static const struct {
        const char* title;
        int32_t value;
    } views[] = {{"None", 0}, {"Stereo", 3}, {"Left", 1}, {"Right", 2}},
      modes[] = {{"Anaglyph", 1},        {"Interlaced", 2},        {"Checkerboard", 8},
                 {"Horizontal", 3},      {"Horizontal Scaled", 6}, {"Vertical", 4},
                 {"Vertical Scaled", 7}, {"Quad Buffer", 5},       {"Difference", 9}};
    for (const auto& each : views)
        stereo->AddChild(b.Radio(each.title, 1, display.stereoView == each.value, kStereoView, each.value));
    stereo->AddChild(NewMenuSeparator(0));
    for (const auto& each : modes) {
        MenuItem* item =
            b.Radio(each.title, 2, display.stereoDisplayMode == each.value, kStereoMode, each.value);
        // Only Quad Buffer depends on the display's quad-stereo flag. The lambda captures nothing
        // and reads the flag each time it is called, not when the menu is built.
        if (each.value == 5)
            item->enableTest = [](MenuItem*) { return ThePlayerDisplay().quadStereoEnabled; };
        stereo->AddChild(item);
    }
    stereo->AddChild(NewMenuSeparator(0));
    stereo->AddChild(b.Check("Swap Eyes", display.swapEyes, kSwapEyes));
    menu->AddChild(PlayerMenuBuilder::Sub("Stereo", stereo));
    // 5. EXR channel groups.
    Menu* exr = NewMenu(0);
    const int32_t layer = CurrentExrChannelGroup();
    for (size_t index = 0; index < ExrChannelGroups.size(); ++index)
        exr->AddChild(b.Radio(ExrChannelGroups[index]->name.Text(), 1, layer == int32_t(index), kExrLayer,
                              int32_t(index)));
    menu->AddChild(PlayerMenuBuilder::Sub("EXR Channels", exr));
    // 6-14.
    menu->AddChild(b.Plain("Media Notes...", kMediaNotes));
    menu->AddChild(b.Plain("Project Notes...", kProjectNotes));
    menu->AddChild(b.Plain("Metadata...", kMetadata));
    menu->AddChild(b.Plain("Color Adjust...", kColorAdjust));
    menu->AddChild(b.Plain("Stereo Adjust...", kStereoAdjust));
    menu->AddChild(b.Plain("Stereo Crop...", kStereoCrop));
    menu->AddChild(b.Plain("Paint...", kPaint));
    menu->AddChild(b.Plain("Proxy Tool...", kProxyTool));
    menu->AddChild(b.Plain("Version Compare...", kVersionCompare));
    // 15. Scripts.
    Menu* scripts = NewMenu(0);
    scripts->AddChild(b.Plain("Script Editor...", kScriptEditor));
    scripts->AddChild(NewMenuSeparator(0));
    // An entry sends only its index in this list, and OnChosen passes that number to
    // RunScriptMenuEntry. Both must therefore count the scripts in the same order, and the index
    // must stay below 1000 to fit the hook's integer.
    const std::vector<std::string> names = app.ScriptMenuNames();
    for (size_t index = 0; index < names.size(); ++index)
        scripts->AddChild(b.Plain(names[index].c_str(), kScriptEntry, int32_t(index)));
    menu->AddChild(PlayerMenuBuilder::Sub("Scripts", scripts));
    // 16.
    menu->AddChild(b.Plain("Flush Cache...", kFlushCache));
    host->AddViewAtMouse(menu);
}

intptr_t PlayerMenuBuilder::OnChosen(void* target, Object*, uint32_t, int32_t id, void*, TagList*) {
    auto* player = static_cast<View_Player*>(target); // the hook holds the pane itself
    // Undoes the packing of Action: 14009 gives action 14 and value 9. An entry made without a
    // value comes back with 0.
    const int32_t action = id / 1000, value = id % 1000;
    PlayerHost& app = ThePlayerHost();
    PlayerDisplay& display = ThePlayerDisplay();
    // The viewer the menu was opened on, while it is still one of the active layout's.
    PlayerLayout_Layout* layout = View_Player::ActiveLayout();
    layoutViewer* viewer = player->menuViewer;
    // The layout may have changed while the menu was open. The saved pointer is looked up among
    // the active layout's viewers before it is used, and if it is no longer there the channel,
    // flip and crop entries do nothing.
    if (!layout || !viewer || layout->IndexOfViewer(viewer) < 0) viewer = nullptr;
    switch (action) {
    case kOverlayClipInfo:
        player->overlayClipInfo = !player->overlayClipInfo;
        break;
    case kFullScreen:
        app.ToggleFullScreen();
        break;
    case kHideControls:
        app.ToggleControls();
        break;
    case kZoomAll:
        player->ZoomAll();
        break;
    case kZoomFit:
        player->ZoomViewerFit();
        break;
    case kZoomNative:
        player->ZoomNative();
        break;
    case kSlice:
        if (layoutViewer* current = player->CurrentViewer()) {
            // The new state is worked out first. Switching on sends command 0 to the controls
            // before the slice is set; switching off sends nothing.
            const bool on = !current->layout->sliceActive;
            if (on)
                if (orvel::PlayerControls* controls = View_Player::Controls()) controls->DoCommand(0);
            current->layout->SetSliceActive(current, on);
        }
        break;
    case kQuality:
        player->SetDecodeQuality(value);
        break;
    case kChannel:
        if (viewer) viewer->SetChannel(value, false);
        break;
    case kFlip:
        if (viewer) viewer->SetFlipFlop(!viewer->flip, viewer->flop != 0);
        break;
    case kFlop:
        if (viewer) viewer->SetFlipFlop(viewer->flip != 0, !viewer->flop);
        break;
    case kCrop:
        // 0 clears the mask and the table's first mask is 1, matching the numbers used when the
        // menu was built.
        if (viewer) viewer->SetCropMask(value);
        break;
    case kStereoView:
        player->SetStereoView(value, true);
        break;
    case kStereoMode:
        player->SetStereoMode(value);
        break;
    case kSwapEyes:
        player->ToggleSwapEyes();
        break;
    case kExrLayer:
        SelectExrLayer(display, View_Player::Tool(), value);
        break;
    case kMediaNotes:
        // The notes open only when no save dialog had to be shown. The Project Notes and Paint
        // entries below keep the same rule.
        if (!player->AskSaveFirst()) player->OpenMediaNotes();
        break;
    case kProjectNotes:
        if (!player->AskSaveFirst()) player->OpenProjectNotes();
        break;
    case kMetadata:
        player->OpenMetadata(false);
        break;
    case kColorAdjust:
        player->OpenColorAdjust(false);
        break;
    case kStereoAdjust:
        player->OpenStereoAdjust(false);
        break;
    case kStereoCrop:
        player->OpenStereoCrop(false);
        break;
    case kPaint:
        if (!player->AskSaveFirst()) app.OpenPaintTool();
        break;
    case kProxyTool:
        app.OpenProxyTool();
        break;
    case kVersionCompare:
        player->ToggleVersionCompare();
        break;
    case kScriptEditor:
        app.OpenScriptEditor();
        break;
    case kScriptEntry:
        ProjectOps().RunScriptMenuEntry(value);
        break;
    case kFlushCache:
        app.FlushCaches(true);
        break;
    default:
        break;
    }
    return 0;
}

// ---- Dialogs ----

void View_Player::OpenClipDialog(int32_t id, bool toggle) {
    // Shared by the colour, metadata, stereo adjust and stereo crop dialogs. With toggle set, a
    // dialog found by id is closed and nothing new is made; without it the search is skipped.
    orvel_Tool* host = HostTool();
    if (!host) return;
    if (toggle) {
        if (View* shown = FindChildById(host->GetRootView(), id)) {
            shown->Close();
            // The parent is tested after Close, so the view is removed only if it is still the
            // root's child.
            if (shown->parent == host->GetRootView()) host->RemoveView(shown);
            return;
        }
    }
    PlayerHost& app = ThePlayerHost();
    View* dialog = app.NewPlayerDialog(id);
    if (!dialog) return;
    layoutViewer* viewer = CurrentViewer();
    bool isTrack = false;
    // The dialog needs something to work on, namely the current viewer's source item. isTrack is
    // filled by the same call and starts as false for the case of no viewer.
    Thumb_Item* source = viewer ? viewer->GetSourceItem(&isTrack) : nullptr;
    if (!source) {
        // The dialog was never handed to the host, so it has to be released here or it would leak.
        Discard(dialog);
        return;
    }
    host->AddView(dialog, true, -1, -1, -1, -1);
    void* track = nullptr;
    int32_t clip = -1, version = 0;
    // Targets are set only when the source is a track and the play head is on a clip. Otherwise
    // the dialog stays open without them.
    if (isTrack && ClipAtPlayHead(&track, &clip, &version, nullptr))
        app.SetDialogTargets(dialog, Project(), track, clip, version);
}

void View_Player::OpenColorAdjust(bool toggle) {
    OpenClipDialog(kColorAdjustId, toggle);
}

void View_Player::OpenMetadata(bool toggle) {
    OpenClipDialog(kMetadataId, toggle);
}

void View_Player::OpenStereoAdjust(bool toggle) {
    OpenClipDialog(kStereoAdjustId, toggle);
}

void View_Player::OpenStereoCrop(bool toggle) {
    OpenClipDialog(kStereoCropId, toggle);
}

void View_Player::OpenPlayerColorAdjust() {
    // Runs before the host test, so the channel is reset even if the dialog can't be shown.
    if (layoutViewer* viewer = CurrentViewer()) viewer->ResetChannel();
    orvel_Tool* host = HostTool();
    if (!host) return;
    PlayerHost& app = ThePlayerHost();
    // One dialog is kept and used again: it is made and added only when none is found in the root,
    // and then opened in both cases.
    View* dialog = FindChildById(host->GetRootView(), kPlayerColorAdjustId);
    if (!dialog) {
        dialog = app.NewPlayerDialog(kPlayerColorAdjustId);
        if (!dialog) return;
        host->AddView(dialog, true, -1, -1, -1, -1);
    }
    dialog->Open();
    // Null, -1 and 0 mean that no track, clip or version is targeted. The targets are set on each
    // call, so a reused dialog gets the current project.
    app.SetDialogTargets(dialog, Project(), nullptr, -1, 0);
}

void View_Player::CloseHostDialogs() {
    orvel_Tool* host = HostTool();
    if (!host) return;
    // Covers the two dialogs that are reused by id. They are closed but not removed from the root
    // here, in contrast to the toggle in OpenClipDialog.
    for (int32_t id : {kPlayerColorAdjustId, kVersionCompareId})
        if (View* dialog = FindChildById(host->GetRootView(), id); dialog && dialog->IsOpen())
            dialog->Close();
}

void View_Player::ToggleVersionCompare() {
    orvel_Tool* host = HostTool();
    if (!host) return;
    View* dialog = FindChildById(host->GetRootView(), kVersionCompareId);
    if (!dialog) {
        dialog = ThePlayerHost().NewPlayerDialog(kVersionCompareId);
        if (!dialog) return;
        // A dialog just added goes on to the same IsOpen test as an existing one. It must not
        // count as open on being added, or the first call would close it again.
        host->AddView(dialog, false, -1, -1, -1, -1);
    }
    if (dialog->IsOpen())
        dialog->Close();
    else
        dialog->Open();
}

// ---- Notes ----

namespace {

// The pointer on the screen: its position in the window plus the window's screen origin.
void PointerOnScreen(View_Player& player, int32_t* x, int32_t* y) {
    // With the pointer at x = 300 in a window whose origin is at 1920, the result is 2220. Without
    // a window the origin counts as 0.
    Window* window = player.GetNativeHandle();
    const PointI pointer = player.GetMousePos();
    *x = pointer.x + (window ? window->GetScreenX() : 0);
    *y = pointer.y + (window ? window->GetScreenY() : 0);
}

} // namespace

void View_Player::OpenMediaNotes() {
    PlayerHost& app = ThePlayerHost();
    // The mode is set before the clip is looked up, so it stays on media notes even when there is
    // no clip and no chat opens.
    app.SetProjectChatMode(false);
    void* item = nullptr;
    if (!ClipAtPlayHead(nullptr, nullptr, nullptr, &item) || !item) return;
    int32_t x = 0, y = 0;
    PointerOnScreen(*this, &x, &y);
    app.OpenChat(Project(), item, x, y);
}

void View_Player::OpenProjectNotes() {
    PlayerHost& app = ThePlayerHost();
    app.SetProjectChatMode(true);
    PlxProject* project = Project();
    if (!project) return;
    int32_t x = 0, y = 0;
    PointerOnScreen(*this, &x, &y);
    // The null item marks the chat as belonging to the project as a whole; media notes pass the
    // item of the clip's shown version.
    app.OpenChat(project, nullptr, x, y);
}

void View_Player::FollowChat() {
    PlayerHost& app = ThePlayerHost();
    // With no chat panes shown the project counts as null. That clears followedChat, so panes
    // shown again later are seen as a change and get refreshed.
    PlxProject* project = app.ChatPanesShown() ? Project() : nullptr;
    void* item = nullptr;
    const bool projectMode = project && app.ProjectChatMode();
    // The clip matters only for media notes. In project mode item stays null, so moving the play
    // head causes no refresh.
    if (project && !projectMode) ClipAtPlayHead(nullptr, nullptr, nullptr, &item);
    // The panes load a chat again only when what they follow changed.
    const bool same = project == followedChat.project && item == followedChat.item &&
                      projectMode == followedChat.projectMode;
    // Stored before the early return so that a gap is remembered too. Going from a clip into a gap
    // and back to the same clip refreshes the panes on the return.
    followedChat = {project, item, projectMode};
    if (same || !project || (!projectMode && !item)) return;
    app.RefreshChatPanes(project, item);
}
