// The player pane's life, its per-frame process and its draw.
#include "views/player/View_Player.h"

#include "engine/AudioClip.h"
#include "engine/DrawContext.h"
#include "engine/Engine2D.h"
#include "graph/BaseGraph.h"
#include "graph/NodeKinds.h"
#include "graph/RenderLib.h"
#include "graph/Tracks.h"
#include "media/movies/MovieFlags.h"
#include "orvel/DragValue.h"
#include "orvel/MainWindowParts.h"
#include "orvel/Skin.h"
#include "orvel/Tool.h"
#include "platform/Cursor.h"
#include "platform/VirtualKeys.h"
#include "platform/Window.h"
#include "project/ProjectServices.h"
#include "script/util/LuaQuote.h"
#include "settings/base/SettingsRegistry.h"
#include "views/KeyHelp.h"
#include "views/PlayerHost.h"
#include "views/ReviewToolServices.h"
#include "views/layout/PlayerDisplay.h"
#include "views/layout/PlayerLayout.h"
#include "views/timeline/PlayerControls.h"
#include "views/timeline/TrackView.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

// Shape numbers for SetCursorShape. Update shows the busy shape while forward play waits for
// pictures; Process puts the arrow back once the layout is ready.
constexpr int kCursorBusy = 0;
constexpr int kCursorArrow = 1;
// The information line's baseline, below the top of the pane.
constexpr int32_t kInfoLineY = 16;
// Drag ids of the player: scrub the sequence, scrub a viewer's frame offset, move a viewer, and
// the viewer corner (which follows the pointer and moves nothing).
constexpr int32_t kDragScrub = 6, kDragOffset = 11, kDragMove = 30, kDragCorner = 31;

orvel::SkinColor s_PlayerBackColor("View.Player.BackColor", 1, 1, 1, 1);
orvel::SkinColor s_PlayerTextColor("View.Player.TextColdColor", 1, 1, 1, 1);
orvel::SkinFont s_PlayerFont("View.Player.Font");

// The track node's name ("" without a node).
std::string PlayerTrackName(_TrackM* track) {
    return track && track->node ? track->node->name : std::string();
}

} // namespace

// Works only from its arguments and has no side effects; ProcessSound gathers the values and
// carries out the action. It compares the sample that belongs to the frame with the one being
// played, and the step starts from its default action until a case below sets another.
PlayerSoundStep DecidePlayerSound(bool playingForward, bool ready, int32_t frame, double fps,
                                  double slipSeconds, uint32_t sampleRate, uint64_t length, bool soundPlaying,
                                  uint64_t playPosition) {
    PlayerSoundStep step;
    // Keeps the divisor at 1 or more, for a project rate of 0 or an offset that takes the rate
    // below zero.
    const double rate = std::max(1.0, fps);
    // At 48000 Hz and 25 fps, frame 50 belongs to sample 96000; a slip of 0.5 seconds takes off
    // 24000, which leaves 72000. A positive slip can make early frames negative, meaning that the
    // sound has not begun yet.
    step.expected = int64_t(std::floor(double(sampleRate) * double(frame) / rate)) -
                    int64_t(std::llround(slipSeconds * double(sampleRate)));
    // The sound also waits for the pictures: while they are not ready, a playing sound is stopped
    // and started again later by the case below.
    if (!playingForward || !ready) {
        step.action = soundPlaying ? PlayerSoundStep::Stop : PlayerSoundStep::None;
        return step;
    }
    // Outside the clip there is nothing to play. The comparison is made signed, so a negative
    // position is not taken for a huge one.
    if (step.expected < 0 || step.expected > int64_t(length)) {
        step.action = soundPlaying ? PlayerSoundStep::Stop : PlayerSoundStep::None;
        return step;
    }
    // A start needs a position strictly inside the clip, while a sound already playing may also
    // stand exactly on either end.
    const bool start = !soundPlaying && step.expected > 0 && step.expected < int64_t(length);
    if (!soundPlaying && !start) return step;
    // A quarter of a second from 4 fps upward, one frame's time below that: at 48000 Hz it is
    // 12000 samples at 25 fps and 24000 at 2 fps. Smaller drift is left alone, because a seek on
    // each small difference would break up the sound.
    const double tolerance = double(sampleRate) / std::min(4.0, rate);
    // The play position is made signed before the subtraction; unsigned, a sound that lags behind
    // would wrap to an enormous difference.
    const bool seek = std::fabs(double(int64_t(playPosition) - step.expected)) > tolerance;
    if (start)
        step.action = seek ? PlayerSoundStep::StartAndSeek : PlayerSoundStep::Start;
    else if (seek)
        step.action = PlayerSoundStep::Seek;
    return step;
}

View_Player::View_Player(bool mainWindowForm) : mainForm(mainWindowForm) {
    // Linked to the base class's descriptor, so that scripts of other processes, which look a
    // member up through the class chain, find the player's members and the root's.
    _SetScriptInfo(this, PlayerViewInfo());
    // The pane is owned by the application; the reference it holds on itself keeps scripts'
    // references from freeing it.
    IncRef();
}

View_Player::~View_Player() {
    // The audio entry belongs to a project that may be gone by now: forget it without a call.
    audioSource = nullptr;
    droppedFiles.clear();
    droppedSequences.clear();
    // Deactivate does this too. Here it covers a pane destroyed while still registered, which
    // would leave the hub with a dangling pointer.
    ThePlayerHost().UnregisterHubTarget(4, this);
    ReviewTools().DeleteTool(ReviewToolServices::Tool::Paint);
}

// ---- What the pane works with ----

PlxProject* View_Player::Project() {
    // Looked up on each call and not kept, so a change of project is seen at once. The lookups
    // below pass a missing project on as null, from tool to layout to viewer, and callers have to
    // test for it.
    return Projects().ActiveProject();
}

PlayerLayout_Tool* View_Player::Tool() {
    PlxProject* project = Project();
    return project ? Projects().LayoutTool(project) : nullptr;
}

PlayerLayout_Layout* View_Player::ActiveLayout() {
    PlayerLayout_Tool* tool = Tool();
    return tool ? tool->ActiveLayout() : nullptr;
}

orvel::TrackView* View_Player::Panel() {
    return ThePlayerHost().TrackPanel();
}

orvel::PlayerControls* View_Player::Controls() {
    orvel::TrackView* panel = Panel();
    return panel ? &panel->Controls() : nullptr;
}

layoutViewer* View_Player::CurrentViewer() {
    PlayerLayout_Layout* layout = ActiveLayout();
    return layout ? layout->GetCurrentViewer() : nullptr;
}

AudioClip* View_Player::Sound() const {
    // The clip is found through audioSource, so whoever wants to stop the sound must do it before
    // clearing that field.
    return audioSource ? Projects().AudioEntrySound(audioSource) : nullptr;
}

// ---- Life ----

void View_Player::Init(const char* viewName, Engine2D* drawEngine) {
    menuViewer = nullptr;
    skipAutoPlay = false;
    // The first Update does the layout and the centring, then clears this.
    recentrePending = true;
    currentFrame = lastNotifiedFrame = 0;
    inputClock.Restart();
    zoomMode = 0;
    audioSource = nullptr;
    audioOffset = 0.0;
    muted = false;
    droppedFiles.clear();
    droppedSequences.clear();
    overlayClipInfo = false;
    leftClicked = rightClicked = middleClicked = false;
    PaneView::Init(viewName, drawEngine);
    // The rows are added only if the context was accepted. Activate selects the same context by
    // the same number, 2.
    if (KeyHelp* help = ThePlayerHost().KeyHelpRegistry(); help && help->AddContext(2, this))
        for (const KeyHelpRow& row : KeyHelpRows())
            help->AddKey(2, row.key, row.description);
}

void View_Player::Shutdown() {
    PaneView::Shutdown();
    Unload();
    ReviewTools().DeleteTool(ReviewToolServices::Tool::Paint);
}

// Lets go of what the pane took from the project. Shutdown, Reload and Rebuild all call it, so it
// has to work when run again or with no project: each optional part is tested first.
void View_Player::Unload() {
    if (PlayerLayout_Tool* tool = Tool()) {
        tool->ReleaseAll();
        for (auto& layout : tool->layouts)
            layout->ResetViewers();
    }
    // Has to come before audioSource is cleared, or the clip could no longer be reached and would
    // play on.
    if (AudioClip* sound = Sound()) sound->Stop();
    audioSource = nullptr;
    // The pointer doubles as the sign that there may be a proxy tool to delete, so it is cleared
    // only after the test.
    if (projectRenderLib) ReviewTools().DeleteTool(ReviewToolServices::Tool::Proxy);
    projectRenderLib = nullptr;
    ThePlayerHost().CloseToolWindows();
    ShowCursorNow();
    SetCursorShape(kCursorArrow, true);
}

// Resets the display, the transport and the open tools, then unloads the pane. Only mode 1 reloads
// the base pane as well.
void View_Player::Reload(int32_t mode) {
    PlayerLayout_Tool* tool = Tool();
    if (PlayerLayout_Layout* layout = tool ? tool->ActiveLayout() : nullptr) {
        float left, right, low, high;
        mainViewport.GetWorldRangeX(left, right);
        mainViewport.GetWorldRangeY(low, high);
        // Keeps the present view with the layout, cut to whole units (-12.7 becomes -12); Activate
        // takes it back if the layout has view dimensions.
        layout->viewport.SetWorldRangeX(std::trunc(left), std::trunc(right));
        layout->viewport.SetWorldRangeY(std::trunc(low), std::trunc(high));
    }
    if (tool) {
        for (auto& layout : tool->layouts)
            layout->ResetPrefetch();
        tool->ReleaseAll();
        ThePlayerHost().ShowCutViewSub(tool);
    }
    inputClock.Restart();
    if (layoutViewer* viewer = CurrentViewer()) viewer->SetVersion(1);
    ThePlayerHost().FlushCaches(true);
    ThePlayerHost().FlushMediaCache();
    PlayerDisplay& display = ThePlayerDisplay();
    SelectExrLayer(display, nullptr, 0);
    ::SetDecodeQuality(display, nullptr, 8);
    display.stereoMode = 0;
    // With 0, Activate has no zoom to repeat.
    zoomMode = 0;
    ReviewTools().CloseTool(ReviewToolServices::Tool::Overview);
    ReviewTools().CloseTool(ReviewToolServices::Tool::Paint);
    CloseHostDialogs();
    ThePlayerHost().ShowHostMenuBar(this, true);
    menuBarShown = true;
    ReviewTools().CloseTool(ReviewToolServices::Tool::Proxy);
    if (orvel::PlayerControls* controls = Controls()) {
        controls->DoCommand(0);
        controls->ResetSpeed();
    }
    if (AudioClip* sound = Sound()) sound->Stop();
    audioSource = nullptr;
    Unload();
    if (mode == 1) PaneView::Reload(1);
}

// One world unit per pixel about the origin, over the content rectangle.
void View_Player::CentreOneToOne() {
    const ViewRect content = mainViewport.GetContentRect();
    // A content rectangle of 800 by 600 gives -400 to 400 across and -300 to 300 in height. An
    // axis without size keeps its range, since an empty range could not be mapped to pixels.
    if (content.width > 0) mainViewport.SetWorldRangeX(-float(content.width) / 2, float(content.width) / 2);
    if (content.height > 0)
        mainViewport.SetWorldRangeY(-float(content.height) / 2, float(content.height) / 2);
}

// Builds the view in steps that override each other: the centred view first, then the layout's
// stored view, then the last zoom. Changing their order changes which one wins.
void View_Player::Activate() {
    PaneView::Activate();
    // 1. The canvas; the program out follows the main player's.
    mainViewport.SetWorldRangeX(0, 128);
    mainViewport.SetWorldRangeY(0, 128);
    if (!mainForm) {
        View_Player* main = ThePlayerHost().MainPlayer();
        // The test against this keeps a viewport from being linked to itself; without another main
        // player the link is removed.
        mainViewport.SetLinked(main && main != this ? &main->mainViewport : nullptr);
        mainViewport.SetAspectLock(true);
    }
    // 2. Limits, key help, layout.
    minWorldWidth = 100.0f;
    maxWorldWidth = 20000.0f;
    if (KeyHelp* help = ThePlayerHost().KeyHelpRegistry()) help->SetHelpContext(2);
    UpdateLayout();
    CentreOneToOne();
    // 3. Decode quality, renders, caches.
    PlayerDisplay& display = ThePlayerDisplay();
    PlayerLayout_Tool* tool = Tool();
    ::SetDecodeQuality(display, nullptr, 3);
    if (tool) tool->FreeRenders();
    ThePlayerHost().FlushCaches(false);
    // 4. Transport.
    if (orvel::PlayerControls* controls = Controls()) {
        controls->DoCommand(0);
        controls->ResetSpeed();
        // Comes after ResetSpeed, so that the reset speed is used. The floor of 1 applies before
        // the speed: 25 fps at 50/100 gives 12.5, and a slow speed may still bring the result
        // below 1.
        controls->targetFps = std::max(1.0, Projects().FPS(Project()) + controls->rateOffset) *
                              controls->speedNumerator / controls->speedDenominator;
        // Holds for one activation only: it is cleared here, and the next activation follows the
        // setting again.
        if (skipAutoPlay)
            skipAutoPlay = false;
        else if (mainForm) {
            bool playNow = false;
            // The setting must both be found and be true; a missing one does not start playback.
            if (GetSettingBool("PLAYIMMEDIATELY", playNow) && playNow) controls->DoCommand(4);
        }
        if (layoutViewer* viewer = CurrentViewer())
            if (orvel::TrackView* panel = Panel()) panel->SetVersion(viewer->GetVersion());
    }
    // 5. The layout's own view.
    PlayerLayout_Layout* layout = ActiveLayout();
    // Replaces the centred view set in step 2. The limits are applied afterwards because a stored
    // view may lie outside them.
    if (layout && layout->HasViewDimensions()) {
        float left, right, low, high;
        layout->viewport.GetWorldRangeX(left, right);
        layout->viewport.GetWorldRangeY(low, high);
        mainViewport.SetWorldRangeX(left, right);
        mainViewport.SetWorldRangeY(low, high);
        ApplyViewLimits();
    }
    // 6. The last zoom again.
    if (zoomMode == 1)
        ZoomAll();
    else if (zoomMode == 2)
        ZoomViewerFit();
    else if (zoomMode == 3)
        ZoomNative();
    // 7. Hub.
    ThePlayerHost().SetHubMode(0x7fff0002u);
    // Deactivate and the destructor unregister with the same number and pointer; the three have to
    // stay in step.
    ThePlayerHost().RegisterHubTarget(4, this);
    // 8. Stereo from the project.
    int32_t effective = 0, stored = 0;
    if (PlxProject* project = Project()) Projects().StereoPair(project, &effective, &stored);
    display.stereoMode = effective;
    // The stored mode wins, then the effective one, then 1. With effective 0 and stored 3 stereo
    // is off but the display mode stays 3; without a project both are 0 and the result is 1.
    display.stereoDisplayMode = stored ? stored : (effective ? effective : 1);
}

void View_Player::Deactivate() {
    ThePlayerHost().UnregisterHubTarget(4, this);
    PaneView::Deactivate();
}

void View_Player::OnViewportChanged() {
    ApplyViewLimits();
}

// ---- Update ----

void View_Player::Update(float seconds) {
    PaneView::Update(seconds);
    PlxProject* project = Project();
    orvel::PlayerControls* controls = Controls();
    orvel::TrackView* panel = Panel();
    // 1. The chat panes follow the item under the play head, whose chat goes to the front of the
    // watch list.
    FollowChat();
    // If the project, the track or an item at the frame is missing, the watch list keeps its
    // order.
    if (project && controls && panel)
        if (_TrackM* track = panel->GetTrack())
            if (void* item = GetTrackItemAtFrame(track, controls->GetFrame(), 0))
                Projects().PromoteChat(project, Projects().ItemName(item).c_str());
    // 2.
    if (recentrePending) {
        // Cleared first, so one request leads to one centring and later pans and zooms are not
        // undone.
        recentrePending = false;
        UpdateLayout();
        CentreOneToOne();
    }
    // 3. View dimensions, read-ahead and the cursor.
    if (controls) {
        PlayerLayout_Tool* tool = Tool();
        PlayerLayout_Layout* layout = tool ? tool->ActiveLayout() : nullptr;
        // Only the main pane writes its view into the layout. If the program out did so too,
        // Activate could restore the wrong pane's view.
        if (mainForm && layout) layout->viewport.CopyFrom(mainViewport);
        if (controls->playState == orvel::kPlayForward) {
            // Asked again on each update, because the range to read ahead moves with the play
            // head. The answer also picks the cursor: hiding is armed when the frames are there,
            // the busy shape appears when they are not.
            const bool ready = layout && layout->RequestRange(currentFrame, layout->GetReadAhead());
            if (ready)
                ArmCursorHide(false);
            else
                SetCursorShape(kCursorBusy, false);
        } else {
            ShowCursorNow();
            SetCursorShape(kCursorArrow, false);
            if (tool)
                for (auto& each : tool->layouts)
                    each->ResetPrefetch();
            // ProcessSound stops the sound as well, but Process does not get that far without a
            // track panel.
            if (AudioClip* sound = Sound())
                if (sound->IsPlaying()) sound->Stop();
        }
    }
    // 4.
    if (AudioClip* sound = Sound()) sound->SetVolume(muted ? 0.0f : 1.0f);
    // 5. Dropped files.
    ImportDroppedFiles();
}

void View_Player::ImportDroppedFiles() {
    ThePlayerHost().TakeDroppedFiles(droppedFiles, droppedSequences);
    if (droppedFiles.empty() && droppedSequences.empty()) return;
    std::vector<std::string> paths = droppedFiles;
    paths.insert(paths.end(), droppedSequences.begin(), droppedSequences.end());
    // Emptied before the import, since Update comes here each time and would otherwise import the
    // same paths again.
    droppedFiles.clear();
    droppedSequences.clear();
    std::vector<void*> items = Projects().ImportDrop(paths, true);
    if (items.empty()) return;
    PlayerLayout_Layout* layout = ActiveLayout();
    // With several viewers on a target pane the first item becomes one viewer's source; in the
    // other cases it goes to the track. DropItems repeats the test for callers that bring items
    // directly.
    if (Target() && layout && layout->ViewerCount() > 1)
        ShowInViewer(layout, items.front());
    else
        DropItems(items);
}

void View_Player::ShowInViewer(PlayerLayout_Layout* layout, void* item) {
    layoutViewer* viewer = nullptr;
    // The viewer "ViewerCreate" made last, while it is still one of the layout's.
    if (layout->lastCreatedViewer && layout->IndexOfViewer(layout->lastCreatedViewer) >= 0)
        viewer = layout->lastCreatedViewer;
    if (!viewer) viewer = layout->GetCurrentViewer();
    if (viewer) viewer->SetSourceItem(static_cast<Thumb_Item*>(item));
    // The renders still belong to the earlier source, so they are freed to be made anew.
    if (PlayerLayout_Tool* tool = Tool()) tool->FreeRenders();
    // The order counts: the cut view is opened first, so that the player is the view opened last.
    ThePlayerHost().QueueScript("App():OpenView(\"cut\")\n");
    ThePlayerHost().QueueScript("App():OpenView(\"player\")\n");
}

// Carries out the edit as a Lua script that finds the project, item, sub and track by name. Of
// several items only the first is inserted and marked as imported.
void View_Player::DropItems(const std::vector<void*>& items) {
    if (items.empty()) return;
    PlayerLayout_Layout* layout = ActiveLayout();
    if (Target() && layout && layout->ViewerCount() > 1) {
        ShowInViewer(layout, items.front());
        return;
    }
    orvel::TrackView* panel = Panel();
    orvel::PlayerControls* controls = Controls();
    void* sub = panel ? panel->GetSubItem() : nullptr;
    _TrackM* track = panel ? panel->GetTrack() : nullptr;
    if (sub && track && controls) {
        const int32_t frame = controls->GetFrame();
        std::string script = "project = App():Project()\nitem = project:ItemGet( ";
        // A name may hold quotes or backslashes, which would end or alter the string literal if it
        // were added as it is.
        AppendLuaQuoted(script, Projects().ItemName(items.front()));
        script += " )\nsub = project:SubGet( ";
        AppendLuaQuoted(script, Projects().ItemName(sub));
        script += " )\ntrack = sub:TrackGet( ";
        AppendLuaQuoted(script, PlayerTrackName(track));
        script += " )\n";
        int32_t clipIndex = -1;
        const int32_t clips = TrackClipCount(track);
        const bool covered = TrackClipAtFrame(track, frame, &clipIndex) != nullptr;
        char line[64];
        // A clip under the play head gets the item as a version at index 0 and stays where it is;
        // over a gap the item is inserted into the track instead.
        if (covered) {
            std::snprintf(line, sizeof line, "clip = track:ClipGet( %d )\n", clipIndex);
            script += line;
            script += "clip:VersionInsert( item, 0 )\n";
            // Only a lone clip takes on the new item's length: an item of 120 frames adds
            // "clip:OutPoint( 120 )". With more clips in the track the out point is not touched.
            if (clips == 1) {
                std::snprintf(line, sizeof line, "clip:OutPoint( %d )\n",
                              Projects().ItemLength(items.front()));
                script += line;
            }
        } else
            script += "track:ItemInsert( item, 0 )\n";
        ThePlayerHost().RunScript(1, script.c_str(), false, true);
        if (PlayerLayout_Tool* tool = Tool()) tool->FreeRenders();
        ThePlayerHost().QueueScript("App():OpenView(\"cut\")\n");
        ThePlayerHost().QueueScript("App():OpenView(\"player\")\n");
    }
    // Also reached when there was no sub or track to insert into.
    Projects().MarkImported(items.front());
}

// ---- The per-frame process ----

void View_Player::ProcessSound(orvel::PlayerControls& controls, PlayerLayout_Layout* layout) {
    AudioClip* sound = Sound();
    if (!sound) return;
    // With pre-buffering off, the sound does not wait for pictures. With it on and no layout,
    // ready is false and a playing sound is stopped.
    const bool ready = !PlayerPreBufferingOn() || (layout && layout->IsReady());
    const PlayerSoundStep step =
        DecidePlayerSound(controls.playState == orvel::kPlayForward, ready, controls.GetFrame(),
                          Projects().FPS(Project()) + controls.rateOffset, audioOffset, sound->GetRate(),
                          sound->GetLength(), sound->IsPlaying(), sound->GetPlayFrame());
    switch (step.action) {
    case PlayerSoundStep::None:
        break;
    case PlayerSoundStep::Stop:
        sound->Stop();
        break;
    case PlayerSoundStep::Start:
    case PlayerSoundStep::StartAndSeek:
        // Set before Play, so that a muted pane is not heard even for a moment.
        sound->SetVolume(muted ? 0.0f : 1.0f);
        sound->Play();
        if (step.action == PlayerSoundStep::StartAndSeek) sound->Seek(uint64_t(step.expected));
        break;
    case PlayerSoundStep::Seek:
        // The cast cannot wrap: DecidePlayerSound asks for a seek only when the position lies
        // between 0 and the clip's length.
        sound->Seek(uint64_t(step.expected));
        break;
    }
}

// One pass over keys, sound, transport and viewers. Draw runs it with mode 1; pointer drags are
// followed in mode 0 only, so a drawing pass does not apply the same pointer movement a second
// time. The result is true while one of the player's own drags holds the pointer.
bool View_Player::Process(int32_t mode) {
    PlayerDisplay& display = ThePlayerDisplay();
    PlayerLayout_Tool* tool = Tool();
    // 1. Decode quality and EXR layer.
    if (Window* window = GetNativeHandle()) {
        // Keys 1 to 5 choose levels 0 to 4.
        for (int32_t level = 0; level < 5; ++level)
            if (window->KeyHit(uint32_t('1' + level), 0)) ::SetDecodeQuality(display, tool, level);
        if (window->KeyHit(uint32_t('E'), 0)) SelectExrLayer(display, tool, -1);
    }
    // 2.
    orvel::PlayerControls* controls = Controls();
    // Without the track panel there is no transport, so neither the sound nor the viewers are
    // processed.
    if (!Panel() || !controls) return false;
    // 3.
    if (tool) tool->AttachView(this);
    PlayerLayout_Layout* layout = tool ? tool->ActiveLayout() : nullptr;
    // 4.
    ProcessSound(*controls, layout);
    // 5.
    if (tool && layout) {
        layout->infoOverlay = overlayClipInfo;
        // The length is brought up to date before Tick moves the play head, and the frame is read
        // after it, so the viewers below draw the frame just reached.
        controls->UpdateLength();
        controls->Tick();
        currentFrame = controls->GetFrame();
        const bool forward = controls->playState == orvel::kPlayForward;
        // Runs from the last viewer to the first, so viewer 0 is drawn after the others.
        for (int32_t index = layout->ViewerCount() - 1; index >= 0; --index) {
            layoutViewer* viewer = layout->viewers[size_t(index)].get();
            if (forward) layout->RequestRange(currentFrame, layout->GetReadAhead());
            WatcherPaused.Set(forward);
            if (viewer->IsOnScreen())
                viewer->Draw(mode);
            else {
                // A viewer out of sight is not drawn and gives up the shaders of both slots and
                // its renders.
                viewer->ReleaseShader(0);
                viewer->ReleaseShader(1);
                viewer->FreeRenders();
                if (viewer->renders) viewer->renders->fresh[0] = viewer->renders->fresh[1] = 1;
            }
        }
        // Takes back the busy cursor that Update set while the layout was waiting.
        if (layout->IsReady()) {
            controls->frameReady = true;
            SetCursorShape(kCursorArrow, false);
        }
    }
    // 6.
    return mode == 0 ? ProcessDrags(*controls, layout) : false;
}

// A click starts a drag and returns; the following calls track it until the button is up.
// Returning true tells the caller that the pointer is taken.
bool View_Player::ProcessDrags(orvel::PlayerControls& controls, PlayerLayout_Layout* layout) {
    using orvel::DragValue;
    Window* window = GetNativeHandle();
    if (!window) return false;
    const PointI pointer = ToPaneCoords(window->GetMousePos());
    // The active drag is shared by all views, so this branch also runs for a drag started
    // elsewhere. That is why the id is tested again further down.
    if (DragValue::ActiveId() != 0) {
        controls.DoCommand(0);
    } else if (leftClicked) {
        int32_t part = 0;
        layoutViewer* viewer = layout ? layout->ViewerAtPointer(&part) : nullptr;
        // The viewer's parts go before the Ctrl key: Ctrl held over part 1 still moves the viewer.
        // Without a viewer under the pointer the drag scrubs.
        int32_t id = kDragScrub;
        if (viewer && part == 1)
            id = kDragMove;
        else if (viewer && part == 2)
            id = kDragCorner;
        else if (viewer && window->CtrlOnly())
            id = kDragOffset;
        // Remembered for the whole drag, since the pointer may leave the viewer or cross another
        // one on the way.
        menuViewer = viewer;
        DragValue::Begin(id, id == kDragScrub || id == kDragOffset ? 0 : 2, 0, static_cast<brelView*>(this));
        DragValue::SetStart(0.0f, pointer.x, pointer.y);
        if (id == kDragMove && viewer) {
            int32_t x = 0, y = 0;
            viewer->GetPosition(&x, &y);
            DragValue::State().userData = viewer;
            // The position is worked out each time from this origin and the whole distance, so
            // rounding errors do not add up.
            dragOrigin[0] = float(x);
            dragOrigin[1] = float(y);
        }
        return true;
    }
    // Only the player's own drags are followed here; the pane's pan and zoom are the navigation's.
    const int32_t id = DragValue::ActiveId();
    if (id != kDragScrub && id != kDragOffset && id != kDragMove && id != kDragCorner) return false;
    if (!window->LeftDown()) {
        DragValue::End();
        return false;
    }
    DragValue::Track(float(pointer.x), float(pointer.y), 0);
    if (id == kDragScrub || id == kDragOffset) {
        // Two units of drag make one step: a value of 7 gives 3 steps. A value of 0 or 1 gives
        // none, and the start is kept so that slow movement can add up.
        const int32_t steps = DragValue::GetIntValue() >> 1;
        if (steps != 0) {
            // The steps are about to be used, so measuring begins again at the pointer. Otherwise
            // the next pass would add the same steps once more.
            DragValue::SetStart(0.0f, pointer.x, pointer.y);
            if (id == kDragScrub) {
                // One step back from frame 0 gives -1 and is dropped here; other results out of
                // range are clamped by SeekFrame.
                const int32_t result = controls.GetFrame() + steps;
                if (result != -1) SeekFrame(result, true);
            } else if (menuViewer) {
                const int32_t result = menuViewer->GetFrameOffset() + steps;
                if (result != -1) menuViewer->SetFrameOffset(result);
            }
        }
    } else if (id == kDragMove && menuViewer && layout) {
        float dx = 0, dy = 0;
        DragValue::GetDelta(dx, dy);
        // Pixels are turned into world units before they are added: 30 pixels at half a unit per
        // pixel move a viewer from 100 to 115.
        menuViewer->SetPosition(int32_t(std::lround(dragOrigin[0] + ScreenToWorldDX(std::round(dx)))),
                                int32_t(std::lround(dragOrigin[1] + ScreenToWorldDY(std::round(dy)))));
        // Snapping changes only the position just set. The next pass starts again from the origin,
        // so a viewer comes free once the pointer has gone far enough.
        layout->SnapViewer(menuViewer);
    }
    return true;
}

void View_Player::SeekFrame(int32_t frame, bool notify) {
    orvel::TrackView* panel = Panel();
    orvel::PlayerControls* controls = Controls();
    if (!panel || !controls) return;
    PlayerLayout_Layout* layout = ActiveLayout();
    // The frame is limited by what is being shown: the track panel's length with the cut view, the
    // layout's without it. No layout counts as length 0.
    const int32_t length =
        ThePlayerHost().CutViewShown() ? panel->GetLength() : (layout ? layout->GetLength() : 0);
    const int32_t start = 0;
    // The lower bound must come last. For length 0 this line gives -1, which the next raises to 0;
    // the other way round -1 would be left.
    frame = std::min(frame, start + length - 1);
    frame = std::max(frame, start);
    if (frame == controls->GetFrame()) return;
    controls->SetFrame(frame);
    controls->frameReady = true;
    // Only the centring of the track panel depends on notify; the play head has been moved in
    // either case.
    if (notify) panel->CenterOnFrame(frame);
}

// Connects the pane to the active project again. Unload comes first because it deletes the proxy
// tool by the old render engine pointer and clears that pointer, which is then fetched anew.
void View_Player::Rebuild() {
    Unload();
    PlxProject* project = Project();
    projectRenderLib = project ? Projects().RenderEngine(project) : nullptr;
    orvel::TrackView* panel = Panel();
    if (panel) ThePlayerHost().ShowCutViewFirstTrack();
    PlayerLayout_Tool* tool = Tool();
    if (tool)
        for (auto& layout : tool->layouts)
            layout->ResetPrefetch();
    UpdateLayout();
    CentreOneToOne();
    inputClock.Restart();
    if (project && panel) Projects().WatchSubChats(project, panel->GetTrack());
    ApplyLut(project, tool);
    orvel::PlayerControls* controls = Controls();
    // With a loop-out point set, the play head begins at the loop-in point. A pending skipAutoPlay
    // leaves the frame where it is.
    if (!skipAutoPlay && controls && controls->loopOut) controls->SetFrame(controls->loopIn);
}

// True when the frame has changed since the last notice or a viewer of the active layout has
// unfinished renders. The viewers are looked at only if the frame is unchanged, which avoids
// taking engine locks for nothing.
bool View_Player::NeedsRedraw() {
    bool busy = currentFrame != lastNotifiedFrame;
    PlayerLayout_Layout* layout = busy ? nullptr : ActiveLayout();
    for (int32_t index = 0; layout && !busy && index < layout->ViewerCount(); ++index) {
        layoutViewer* viewer = layout->viewers[size_t(index)].get();
        if (!viewer->renders) continue;
        // The prefetch thread's renders touch the same instances: read them under the engine lock.
        RenderLib* engine = viewer->Engine();
        std::unique_lock<CritSec> guard;
        // Held until the end of this turn of the loop, so never two engines' locks at once. A
        // viewer without an engine is read without a lock.
        if (engine) guard = std::unique_lock<CritSec>(engine->lock);
        busy = viewer->renders->Unfinished();
    }
    if (!busy) return false;
    // Remembered only when a redraw is reported, so one change of frame is reported once.
    lastNotifiedFrame = currentFrame;
    ThePlayerHost().Wake();
    return true;
}

void View_Player::SetAudioSource(void* entry, double slip) {
    // The old sound is stopped while audioSource still leads to it. For the same entry with
    // another slip it plays on, and ProcessSound seeks if the new position is beyond the
    // tolerance.
    if (entry != audioSource)
        if (AudioClip* sound = Sound()) sound->Stop();
    audioSource = entry;
    audioOffset = slip;
}

// ---- Versions, loop, references ----

void View_Player::PrevVersion() {
    inputClock.Restart();
    if (layoutViewer* viewer = CurrentViewer()) viewer->NextVersion();
}

void View_Player::NextVersion() {
    inputClock.Restart();
    if (layoutViewer* viewer = CurrentViewer()) viewer->PrevVersion();
}

void View_Player::SelectVersion(int32_t n) {
    // The restart counts as user input: Draw shows the overview grid for four seconds after it.
    inputClock.Restart();
    if (layoutViewer* viewer = CurrentViewer()) viewer->SetVersion(n);
}

void View_Player::SetLoopInHere() {
    // Takes the frame that Process last read from the transport, which is the one the viewers were
    // given.
    if (orvel::PlayerControls* controls = Controls()) controls->SetLoopIn(currentFrame);
}

void View_Player::SetLoopOutHere() {
    if (orvel::PlayerControls* controls = Controls()) controls->SetLoopOut(currentFrame);
}

void View_Player::ClearReferences() {
    PlayerLayout_Tool* tool = Tool();
    if (!tool) return;
    // Covers the layouts that are not active as well, so that no old reference turns up when one
    // of them is chosen later.
    for (auto& layout : tool->layouts)
        for (auto& viewer : layout->viewers)
            viewer->ClearReference();
    tool->ClearPlayerReference();
}

void View_Player::ShowReference(void* playlist) {
    // The old references go even if there is no viewer to take the new one, which is given to
    // viewer 0 only.
    ClearReferences();
    PlayerLayout_Layout* layout = ActiveLayout();
    if (layout && layout->ViewerCount() > 0) layout->GetViewer(0)->ShowReference(playlist);
}

// Within the class the plain name finds this member and hides the free function of the same name,
// hence the leading :: here and in the two stereo setters.
void View_Player::SelectProxyMode(int32_t mode, bool force) {
    ::SelectProxyMode(ThePlayerDisplay(), Project(), mode, force);
}

void View_Player::SetStereoMode(int32_t mode) {
    ::SetStereoMode(ThePlayerDisplay(), Project(), Tool(), mode);
}

void View_Player::SetStereoView(int32_t view, bool save) {
    ::SetStereoView(ThePlayerDisplay(), Project(), Tool(), view, save);
}

bool View_Player::IsSliceActive() {
    PlayerLayout_Layout* layout = ActiveLayout();
    return layout && layout->sliceActive;
}

void View_Player::SliceActivate(bool on) {
    PlayerLayout_Layout* layout = ActiveLayout();
    if (!layout) return;
    // Only switching on acts on the transport; switching off leaves it as it is.
    if (on)
        if (orvel::PlayerControls* controls = Controls()) controls->DoCommand(0);
    layout->SetSliceActive(layout->GetCurrentViewer(), on);
}

// ---- Draw ----

void View_Player::DrawInformationLine(PlayerLayout_Layout* layout, orvel::PlayerControls& controls) {
    Engine2D* drawEngine = DrawEngine();
    DrawContext* dc = drawEngine ? drawEngine->Context() : nullptr;
    if (!dc) return;
    DrawContext& context = *dc;
    s_PlayerTextColor.Resolve();
    s_PlayerFont.Resolve();
    const orvel::SkinColor& colour = s_PlayerTextColor;
    context.SetTextColor(colour.red, colour.green, colour.blue, colour.alpha);
    context.SetFont(s_PlayerFont.font);
    // The right edges below are counted from this width: in 1000 pixels they lie at 760, 910 and
    // 960.
    const int32_t width = mainViewport.GetContentRect().width;
    // The texts, each with the x its right edge goes to.
    std::vector<std::pair<std::string, int32_t>> texts;
    char text[128];
    layoutViewer* first = layout && layout->ViewerCount() > 0 ? layout->GetViewer(0) : nullptr;
    if (first && first->renders) {
        std::snprintf(text, sizeof text, "%d x %d", first->renders->currentSize[0][0],
                      first->renders->currentSize[0][1]);
        texts.emplace_back(text, width - 240);
    }
    std::string fps;
    std::snprintf(text, sizeof text, "FPS: %.3f", controls.targetFps);
    fps = text;
    // The speed is added only if it is not 100/100. The percentage is cut to a whole number:
    // 100/300 shows 33%.
    if (controls.speedNumerator != 100 || controls.speedDenominator != 100) {
        std::snprintf(text, sizeof text, " (%d%%)",
                      controls.speedNumerator * 100 / controls.speedDenominator);
        fps += text;
    }
    std::snprintf(text, sizeof text, " / %.3f", controls.MeasureFps());
    fps += text;
    texts.emplace_back(fps, width - 90);
    texts.emplace_back(controls.skipFrames ? "Skip" : "All", width - 40);
    // The line shares the top band with the host window's menu bar, right of the bar's entries.
    // Where the window is too narrow for both, the bar reaches under the line and their texts
    // would be drawn over each other: the line then goes just below the bar.
    int32_t lineLeft = width;
    for (const auto& [shown, right] : texts) {
        int32_t measuredWidth = 0;
        // Measured with the font set above, which must therefore already be selected. A text 80
        // pixels wide with its right edge at 760 reaches left to 680.
        context.TextRectangle(shown.c_str(), -1, 0, 0, nullptr, nullptr, &measuredWidth, nullptr, 0);
        lineLeft = std::min(lineLeft, right - measuredWidth);
    }
    float lineY = float(kInfoLineY);
    const orvel_Tool* host = HostTool();
    // A missing or hidden menu bar leaves the line at its usual height.
    if (orvel::View* bar = host ? host->menuBar : nullptr; bar && bar->IsVisible()) {
        const ViewRect pane = mainViewport.GetWindowRect();
        const int32_t barTop = bar->y - pane.y, barBottom = barTop + bar->height;
        // All three must hold: the bar reaches past the leftmost text, begins above the baseline
        // and ends below the top of the pane. The bar's place is first made relative to the pane.
        // A bar from 0 to 22 puts the line at 38.
        if (bar->x - pane.x + bar->width > lineLeft && barTop < kInfoLineY && barBottom > 0)
            lineY = float(barBottom + kInfoLineY);
    }
    for (const auto& [shown, right] : texts)
        context.TextDrawRight(shown.c_str(), -1, float(right), lineY);
}

// The order of the steps is the order of painting: pictures, the views of the base pane, tools,
// information line, then menus on top. Changes are handed to the viewers before the pictures are
// drawn, so they show in the same pass.
void View_Player::Draw() {
    PlayerHost& host = ThePlayerHost();
    PlayerDisplay& display = ThePlayerDisplay();
    const bool controlsHidden = host.ControlsHidden();
    // 1. Whether the menu bar and the information line show.
    const PointI pointer = ToPaneCoords(GetMousePos());
    // Hidden controls alone do not hide the menu: it also shows during typed entry, on a pane that
    // is not the target, and with the pointer in the top 24 pixels.
    bool showMenu = !controlsHidden || host.IsTypedEntryActive() || !Target() || pointer.y < 24;
    if (mainForm)
        display.viewerOverlaysOn = true;
    else {
        bool overlays = false;
        // The reader is tested before it is called; without it, overlays stay off in the program
        // out.
        if (orvel::ReadBoolPreference) orvel::ReadBoolPreference("ProgramOut.ShowOverlays", &overlays);
        display.viewerOverlaysOn = overlays;
        // In the program out the menu needs the overlay preference as well as the conditions
        // above.
        showMenu = showMenu && overlays;
    }
    // 2. Clear.
    if (controlsHidden)
        SetClearColor(0, 0, 0);
    else {
        s_PlayerBackColor.Resolve();
        SetClearColor(s_PlayerBackColor);
    }
    // 3. Timeline and transport changes make the viewers render again.
    PlayerLayout_Tool* tool = Tool();
    orvel::TrackView* panel = Panel();
    orvel::PlayerControls* controls = Controls();
    // The change is taken before the tool is tested, so the call is made even when there is no
    // layout to invalidate.
    if (panel && panel->TakeTimelineChanged() && tool) tool->InvalidateViewers();
    if (!ReviewTools().ToolExists(ReviewToolServices::Tool::Paint))
        ReviewTools().CreateTool(ReviewToolServices::Tool::Paint);
    if (controls && controls->TakeRefresh() && tool) tool->InvalidateViewers();
    // 4. The pictures, then the host tool window's views (its menus, the controls) over them.
    Process(1);
    PaneView::Draw();
    PlayerLayout_Layout* layout = tool ? tool->ActiveLayout() : nullptr;
    // 5. The overview grid follows the one viewer's clip.
    void* sub = panel ? panel->GetSubItem() : nullptr;
    _TrackM* track = panel ? panel->GetTrack() : nullptr;
    // With several viewers there is no single clip to follow, so the overview keeps its last
    // binding.
    if (layout && layout->ViewerCount() == 1 && sub && track && controls) {
        layoutViewer* viewer = layout->GetViewer(0);
        int32_t clipIndex = -1;
        _ClipM* clip = TrackClipAtFrame(track, controls->GetFrame(), &clipIndex);
        // An index of -1 with version 0 stands for no clip under the play head.
        ReviewTools().BindOverview(this, sub, track, clip ? clipIndex : -1,
                                   clip ? viewer->GetClipVersion(clip, clipIndex) : 0);
    }
    // 6. Tools.
    const bool paintActive = ReviewTools().ToolActive(ReviewToolServices::Tool::Paint);
    const bool toolOpen = host.IsAnyToolOpen();
    // The layout tool draws itself over the view it was opened on; the overview only while the
    // user acted in the last four seconds.
    if (!paintActive && !toolOpen && tool && tool->IsOpen())
        tool->Draw(this);
    else if (!paintActive && !toolOpen && ReviewTools().ToolActive(ReviewToolServices::Tool::Overview) &&
             inputClock.Elapsed() < 4.0)
        ReviewTools().ProcessTool(ReviewToolServices::Tool::Overview, this, 1);
    // 7.
    if (showMenu != menuBarShown) host.ShowHostMenuBar(this, showMenu);
    // Kept so that the host is told only when the state changes. Reload, which shows the bar
    // itself, sets this field too.
    menuBarShown = showMenu;
    // 8.
    if (showMenu && controls) DrawInformationLine(layout, *controls);
    // 9.
    if (layout) layout->SliceGizmo(this, leftClicked, 1);
    // 10.
    if (toolOpen) {
        // At most one of the two is drawn here, and the proxy tool goes before paint.
        if (ReviewTools().ToolActive(ReviewToolServices::Tool::Proxy))
            ReviewTools().ProcessTool(ReviewToolServices::Tool::Proxy, this, 1);
        else if (paintActive)
            ReviewTools().ProcessTool(ReviewToolServices::Tool::Paint, this, 1);
    }
    // 11.
    if (!controlsHidden && ReviewTools().ToolBoundTo(ReviewToolServices::Tool::MenuBar, this))
        ReviewTools().ProcessTool(ReviewToolServices::Tool::MenuBar, this, 1);
    // Drawn after the tools above, so an open menu lies over them, and not tied to the controls
    // being shown as the menu bar is.
    if (ReviewTools().ToolBoundTo(ReviewToolServices::Tool::Menu, this))
        ReviewTools().ProcessTool(ReviewToolServices::Tool::Menu, this, 1);
    DrawToolOverlays();
}
