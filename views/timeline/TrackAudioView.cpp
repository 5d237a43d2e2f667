/*
 * Draws the sound of a timeline track as a bar waveform and turns mouse input into slip drags,
 * panning, zooming and menu commands. DrawSelf looks the sound up through the panel at each draw,
 * while EnsureWaveform builds the peak levels and picture only when they are lacking or the
 * sound's name has changed. Button press, move and release share dragMode, dragStartFrame and
 * dragStartSlip, and a slip edit is recorded only when they run in that order. Texture and picture
 * belong to the render system that made them, so FreeWaveform first asks whether an open project
 * still has that system.
 */
#include "views/timeline/TrackAudioView.h"

#include "engine/AudioClip.h"
#include "engine/DrawContext.h"
#include "engine/Engine2D.h"
#include "engine/RenderPicture.h"
#include "engine/RenderSystem.h"
#include "orvel/Menus/ContextMenu.h"
#include "orvel/Menus/Menu.h"
#include "orvel/Modifiers.h"
#include "orvel/Skin.h"
#include "orvel/Tool.h"
#include "platform/Log.h"
#include "project/EditScripts.h"
#include "project/ProjectServices.h"
#include "views/PaneViews.h"
#include "views/PlayerHost.h"
#include "views/timeline/PlayerControls.h"
#include "views/timeline/TrackView.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace orvel {

namespace {

SkinColor s_AudioWave("View.Track.Audio.AudioColor", 1, 1, 1, 1);
SkinColor s_AudioRect("View.Track.Audio.AudioRectColor", 1, 1, 1, 1);
SkinColor s_AudioHot("View.Track.Audio.TrackHotColor", 1, 1, 1, 1);
SkinColor s_AudioPlayHead("View.Track.Controls.TimeRectColor", 1, 1, 1, 1);
SkinFont s_AudioFont("View.Track.Audio.Font");

constexpr int64_t kLastLevelMost = 513; // levels are added while the last has more entries
// One row stands for 16 steps of a 0..255 peak, which is why WriteWaveform divides by 16 to get a
// bar's height.
constexpr uint32_t kWaveRows = 16;
constexpr float kLaneFrameTime = 0.01f; // one frame in panel time
constexpr int32_t kLua = 1;
constexpr uint64_t kTextureUsageWritten = 8, kPictureUsage = 2;

// Resolves the item at each use, so callers read its colour fields only through the reference
// returned here.
const SkinColor& LaneColor(SkinColor& item) {
    item.Resolve();
    return item;
}

// The sound's clock in signed sample frames: a slip left of the start is negative, which the
// clip's own unsigned conversions cannot hold.
int64_t SecondsToSampleFrames(const AudioClip& sound, double seconds) {
    // Rounds down, not toward zero, so that slips on both sides of the start fall on the same
    // grid: at 48000 Hz, -0.00001 s is -0.48 and becomes frame -1.
    return int64_t(std::floor(double(sound.GetRate()) * seconds));
}
double SampleFramesToSeconds(const AudioClip& sound, int64_t frames) {
    // A sound without a rate gives 0 seconds instead of a division by zero.
    const uint32_t rate = sound.GetRate();
    return rate ? double(frames) / double(rate) : 0.0;
}

// floor(v / 0.01 + 0.5): the frame of a panel time.
int32_t TimeFrame(float time) {
    // Rounds to the nearest frame: a panel time of 0.253 gives 25.3 + 0.5, so frame 25.
    return int32_t(std::floor(double(time) / double(kLaneFrameTime) + 0.5));
}

TrackAudioView* Lane(void* target) {
    return static_cast<TrackAudioView*>(target);
}

// The render system while one of the open projects still has it (a closed project's system
// destroyed the textures it made), else null.
RenderSystem* LiveSystem(RenderSystem* system) {
    if (!system) return nullptr;
    ProjectServices& projects = Projects();
    std::vector<PlxProject*> open = projects.OpenProjects();
    // The active project is added in case the open list lacks it; a duplicate or a null entry does
    // no harm in the loop below. Only pointers are compared, so a system that is already gone is
    // never dereferenced.
    open.push_back(projects.ActiveProject());
    for (PlxProject* project : open)
        if (project && projects.ProjectRenderSystem(project) == system) return system;
    return nullptr;
}

} // namespace

TrackAudioView::~TrackAudioView() {
    FreeWaveform();
}

void TrackAudioView::FreeWaveform() {
    if (RenderSystem* system = LiveSystem(waveSystem)) {
        if (waveTexture) system->ReleaseTexture(waveTexture);
        if (wavePicture) system->ReleaseRenderPicture(wavePicture);
    }
    // Cleared even when the system is gone: its textures went with it, and a pointer left here
    // would make EnsureWaveform believe that the waveform still exists.
    waveTexture = nullptr;
    wavePicture = nullptr;
    waveSystem = nullptr;
}

// ---- Peak levels and the waveform ----

bool TrackAudioView::BuildPeakLevels(const int16_t* samples, uint64_t frames, uint32_t channels,
                                     std::vector<int64_t>& sizes,
                                     std::vector<std::unique_ptr<uint8_t[]>>& out) {
    sizes.clear();
    out.clear();
    if (!samples || channels == 0) return false;
    // Each entry covers two sample frames, so a single odd frame at the end gets no entry.
    const uint64_t entries = frames / 2;
    // Level 0 and every sample it reads must be addressable; a sound beyond that is refused.
    if (entries > uint64_t(INT64_MAX) / 2 || frames > UINT64_MAX / channels) return false;
    // A sound of fewer than two frames still gets a one-byte block, so level 0 exists with size 0.
    // That keeps levels non-empty, and WriteWaveform then stops at its test for zero entries.
    std::unique_ptr<uint8_t[]> first(new (std::nothrow) uint8_t[entries ? entries : 1]);
    if (!first) {
        LogPrintf(1, "audio waveform: %llu peak entries do not fit memory\n", (unsigned long long)entries);
        return false;
    }
    // Samples of one entry: two frames of all channels, so 4 values for stereo. The loudest of
    // them becomes the peak, whichever channel it comes from.
    const uint64_t span = uint64_t(channels) * 2;
    for (uint64_t j = 0; j < entries; ++j) {
        const int16_t* at = samples + j * span;
        int32_t peak = 0;
        for (uint64_t k = 0; k < span; ++k)
            peak = std::max(peak, std::abs(int32_t(at[k])));
        // The magnitude is taken in 32 bits because -32768 has no positive 16-bit counterpart.
        // Full scale 32768 gives 255, and 16384 gives 127.5 + 0.5, so 128.
        first[j] = uint8_t(std::floor(255.0 * double(peak) / 32768.0 + 0.5));
    }
    sizes.push_back(int64_t(entries));
    out.push_back(std::move(first));
    // Each new entry is the larger of two below it, so a short loud peak survives at every level.
    // Ten seconds at 48000 Hz start with 240000 entries and go 120000, 60000, 30000, 15000, 7500,
    // 3750, 1875, 937, 468, where the loop ends. An odd last entry, as in 1875, has no partner and
    // is left out.
    while (sizes.back() > kLastLevelMost) {
        const int64_t count = sizes.back() / 2;
        const uint8_t* below = out.back().get();
        std::unique_ptr<uint8_t[]> next(new (std::nothrow) uint8_t[size_t(count)]);
        // Running out of memory here only ends the chain; the levels made so far stay usable,
        // because WriteWaveform chooses among those present.
        if (!next) break;
        for (int64_t j = 0; j < count; ++j)
            next[size_t(j)] = std::max(below[2 * j], below[2 * j + 1]);
        sizes.push_back(count);
        out.push_back(std::move(next));
    }
    return true;
}

void TrackAudioView::EnsureWaveform(AudioClip* sound, RenderSystem* system) {
    if (!sound) return;
    const std::string name = sound->GetFileName();
    // The file name is the cache key. Levels and picture are dropped together, since a picture
    // kept from the old sound would make the test below return early.
    if (name != cachedSoundName) {
        LogPrintf(0, "clearing audio mipmaps %d\n", int(levels.size()));
        levels.clear();
        levelSizes.clear();
        FreeWaveform();
        cachedSoundName = name;
    } else if (waveTexture || wavePicture) {
        return;
    }
    // Levels outlive a call without a render system, so a later call that has one only needs to
    // write the picture.
    if (levels.empty())
        BuildPeakLevels(sound->GetSamples(), sound->GetLength(), sound->GetChannels(), levelSizes, levels);
    if (!levels.empty() && system) WriteWaveform(system);
}

// Chooses a level, paints it as bars into a writable texture and copies that into the picture
// DrawSelf shows. Expects at least one level, which EnsureWaveform checks.
void TrackAudioView::WriteWaveform(RenderSystem* system) {
    const int64_t largest = system->device ? std::max(system->device->MaxTextureSize(), 1) : 4096;
    size_t chosen = 0;
    // Levels run from fine to coarse, so the first that fits keeps the most detail. With 240000
    // entries at level 0 and a limit of 4096, the search passes 7500 and stops at 3750.
    while (chosen + 1 < levels.size() && levelSizes[chosen] > largest)
        ++chosen;
    const int64_t entries = levelSizes[chosen];
    // The coarsest level may still be too wide when the chain ended early, and a very short sound
    // has no entries; neither gets a picture.
    if (entries <= 0 || entries > largest) return;
    TextureDesc desc;
    // Rounded up to a multiple of four: 3750 entries give a width of 3752. The column loop below
    // spreads the entries over the extra columns.
    desc.width = uint32_t((entries + 3) / 4 * 4);
    desc.height = kWaveRows;
    desc.channels = 1;
    desc.bitsPerChannel = 8;
    desc.usage = kTextureUsageWritten;
    waveTexture = system->CreateTexture(desc);
    TextureDesc pictureDesc = desc;
    pictureDesc.usage = kPictureUsage;
    wavePicture = system->CreateRenderPicture(pictureDesc);
    // Stored before the null test, so that FreeWaveform can give back whichever of the two was
    // made when the other failed.
    waveSystem = system;
    if (!waveTexture || !wavePicture) return;

    TextureLock lock;
    auto* base = static_cast<uint8_t*>(waveTexture->WriteStart(&lock, 0));
    if (!base) return;
    const uint32_t width = desc.width;
    // Rows, columns and pixel size follow the lock where it reports them and the request where it
    // does not, which keeps the writes inside the locked area.
    const uint32_t rows = std::min<uint32_t>(kWaveRows, lock.height > 0 ? uint32_t(lock.height) : kWaveRows);
    const uint32_t pixelBytes =
        lock.channels && lock.bitsPerChannel ? lock.channels * (lock.bitsPerChannel / 8) : 1;
    const uint32_t columns = lock.width > 0 ? std::min(width, uint32_t(lock.width)) : width;
    // Cleared row by row, because rowPitch may be larger than the bytes of one row.
    for (uint32_t row = 0; row < rows; ++row)
        std::memset(base + size_t(row) * lock.rowPitch, 0, size_t(columns) * pixelBytes);
    const uint8_t* level = levels[chosen].get();
    for (uint32_t c = 0; c < columns; ++c) {
        // Column c shows the entry nearest to its place along the level, in 64 bits.
        int64_t index = int64_t(std::floor(double(int64_t(c) * entries) / double(width) + 0.5));
        // Rounding can reach one past the end: with 1 entry and 4 columns, column 3 gives 0.75 +
        // 0.5, so index 1, which is brought back to 0.
        index = std::min(index, entries - 1);
        // A peak of 255 gives 15 rows and one below 16 gives none, so even the loudest bar leaves
        // the top one of 16 rows empty.
        const uint32_t bar = std::min<uint32_t>(level[index] / 16u, rows);
        // The bar stands on the bottom row.
        for (uint32_t row = rows - bar; row < rows; ++row)
            std::memset(base + size_t(row) * lock.rowPitch + size_t(c) * pixelBytes, 255, pixelBytes);
    }
    // Writing has to end before the copy, which takes the finished bars into the picture's own
    // texture.
    waveTexture->WriteEnd();
    waveTexture->CopyTo(wavePicture->texture);
    // This runs in the middle of DrawSelf, so the host pane is told to carry on rendering before
    // the lane draws the picture.
    brelView* host = window ? window->GetHostPane() : nullptr;
    if (auto* pane = dynamic_cast<PaneView*>(host)) pane->RenderContinue();
}

// ---- Drawing ----

PlxProject* TrackAudioView::SubProject() {
    return panel && panel->subLibrary ? Projects().FindProjectOfGraph(panel->subLibrary) : nullptr;
}

AudioClip* TrackAudioView::Sound(PlxProject* project) {
    _TrackM* track = panel ? panel->GetTrack() : nullptr;
    return project && track ? Projects().GetNodeSound(project, track->node) : nullptr;
}

// Paints the outline first, then the waveform, the hot texts and the play head, so that later
// parts lie over earlier ones. The waveform is built here on demand.
void TrackAudioView::DrawSelf() {
    PlxProject* project = SubProject();
    AudioClip* sound = Sound(project);
    // Sound finds nothing without a panel, so past this line the panel can be used without another
    // test.
    if (!sound || !CurrentEngine || !CurrentEngine->Context()) return;
    DrawContext* dc = CurrentEngine->Context();
    ProjectServices& projects = Projects();
    PlayerControls& bar = panel->Controls();
    const double slip = projects.GetNodeAudioSlip(project, panel->track->node);
    const double fps = bar.targetFps;
    const uint32_t rate = sound->GetRate();
    // The start is snapped down to a whole sample frame, as in a slip drag; without a rate the
    // slip is taken as it is.
    const double start = rate ? double(SecondsToSampleFrames(*sound, slip)) / double(rate) : slip;
    const double seconds =
        SampleFramesToSeconds(*sound, int64_t(std::min<uint64_t>(sound->GetLength(), INT64_MAX)));
    // Seconds become picture frames and then panel time: a slip of -0.5 s at 24 frames per second
    // is -12 frames, or -0.12, which TimeToX turns into a column.
    const int32_t x0 = int32_t(std::floor(double(panel->TimeToX(float(start * fps * kLaneFrameTime))) + 0.5));
    const int32_t x1 =
        int32_t(std::floor(double(panel->TimeToX(float((slip + seconds) * fps * kLaneFrameTime))) + 0.5));

    // The sound's extent.
    const bool hot = IsHot();
    const SkinColor& outline = hot ? LaneColor(s_AudioHot) : LaneColor(s_AudioRect);
    dc->SetColor(outline.red, outline.green, outline.blue, outline.alpha);
    dc->Rect(float(x0), float(y + 1), float(x0 + 1), float(y + height - 1));
    dc->Line(float(x0), float(y), float(x1), float(y));
    dc->Rect(float(x1), float(y + 1), float(x1 + 1), float(y + height - 1));

    // The waveform, added onto what lies under it.
    EnsureWaveform(sound, projects.ProjectRenderSystem(project));
    if (wavePicture && waveTexture) {
        const SkinColor& tint = LaneColor(s_AudioWave);
        wavePicture->position[0] = float(x0), wavePicture->position[1] = float(y);
        // The picture is stretched over the sound's extent whatever level it came from: 500 pixels
        // for a texture 1000 wide give 0.5. The larger-of-1 guard keeps the divisor above zero.
        wavePicture->scale[0] =
            float(x1 - x0) / float(std::max<uint32_t>(wavePicture->texture->desc.width, 1));
        wavePicture->scale[1] = float(height) / float(kWaveRows);
        wavePicture->colour[0] = tint.red, wavePicture->colour[1] = tint.green;
        wavePicture->colour[2] = tint.blue, wavePicture->colour[3] = tint.alpha;
        if (wavePicture->material) wavePicture->material->blendCode = 4;
        wavePicture->Draw();
    }

    if (hot) {
        s_AudioFont.Resolve();
        if (s_AudioFont.font) dc->SetFont(s_AudioFont.font);
        char text[64];
        // Draws the line in black and then in white one pixel up and left, so it stays readable
        // over both waveform and background.
        auto shadowed = [&](const char* line, float tx, float ty, int alignment) {
            dc->SetTextColor(0, 0, 0, 1);
            dc->TextDrawAligned(line, -1, tx, ty, alignment);
            dc->SetTextColor(1, 1, 1, 1);
            dc->TextDrawAligned(line, -1, tx - 1, ty - 1, alignment);
        };
        std::snprintf(text, sizeof text, "%.4f s", slip);
        shadowed(text, float(x0), float(y + height / 4), 18);
        // The same slip in picture frames: 0.5 s at 24 frames per second reads 12.00 f.
        std::snprintf(text, sizeof text, "%.2f f", slip * fps);
        shadowed(text, float(x0), float(y + height / 2), 18);
        const std::string file = projects.GetAudioFileName(project, panel->GetSubItem());
        shadowed(file.c_str(), 70.0f, float(y + 3 * height / 4), 2);
    }

    // The play head.
    const int32_t p =
        int32_t(std::floor(double(panel->TimeToX(float(bar.GetFrame()) * kLaneFrameTime)) + 0.5));
    if (x < p && p < x + width) {
        const SkinColor& head = LaneColor(s_AudioPlayHead);
        dc->SetColor(head.red, head.green, head.blue, head.alpha);
        dc->Rect(float(p), float(y), float(p + 1), float(y + height));
    }
}

// ---- Input ----

void TrackAudioView::Pointer(int32_t& px, int32_t& py) {
    // Without a panel or a window the position stays 0, 0.
    px = py = 0;
    if (panel)
        panel->PointerPosition(px, py);
    else if (window)
        window->GetMousePos(px, py);
}

// Needs a panel; the button and move handlers test for one before they call this.
int32_t TrackAudioView::PointerFrame() {
    int32_t px, py;
    Pointer(px, py);
    return TimeFrame(panel->XToTime(float(px)));
}

// Alt pans and Alt+Ctrl zooms; other combinations start a slip drag. Navigation comes before the
// tests for changes and the audio lock, so a locked lane can still be panned and zoomed.
bool TrackAudioView::LeftButtonDown(uint32_t modifiers) {
    View::LeftButtonDown(modifiers);
    if (window) window->SetFocus(this);
    if (!panel) return true;
    const uint32_t m = modifiers & (orvel::kModShift | orvel::kModCtrl | orvel::kModAlt);
    int32_t px, py;
    Pointer(px, py);
    if (m == orvel::kModAlt) {
        panel->BeginPanDrag(px, py);
        return true;
    }
    if (m == (orvel::kModAlt | orvel::kModCtrl)) {
        panel->BeginZoomDrag(px, py);
        return true;
    }
    ProjectServices& projects = Projects();
    void* item = panel->GetSubItem();
    if (!item || !projects.AllowChanges(projects.ActiveProject(), true) || panel->IsAudioLocked())
        return true;
    dragMode = 1;
    // MouseMove measures from these two values, and LeftButtonUp needs the slip to restore the
    // state before the drag.
    dragStartFrame = PointerFrame();
    dragStartSlip = projects.GetAudioSlip(SubProject(), item);
    // Capture keeps the moves and the release coming to the lane when the pointer leaves it.
    if (window) window->SetCapture(this);
    return true;
}

bool TrackAudioView::MouseMove(uint32_t modifiers) {
    View::MouseMove(modifiers);
    if (dragMode != 1 || !panel) return true;
    PlxProject* project = SubProject();
    AudioClip* sound = Sound(project);
    if (!sound) return true;
    const double fps = panel->Controls().targetFps;
    if (fps <= 0.0) return true;
    // Whole picture frames, at the sound's sample clock.
    const int32_t moved = PointerFrame() - dragStartFrame;
    // The offset is rounded down to whole samples: one frame at 24 per second and 44100 Hz is
    // 1837.5 samples, so 1837. It is added to the slip at the press and not to the live one, so
    // rounding does not build up over many moves.
    const double slip =
        SampleFramesToSeconds(*sound, int64_t(std::floor(double(sound->GetRate()) * (double(moved) / fps)))) +
        dragStartSlip;
    Projects().SetAudioSlip(project, panel->GetSubItem(), slip);
    return true;
}

bool TrackAudioView::LeftButtonUp(uint32_t modifiers) {
    View::LeftButtonUp(modifiers);
    if (dragMode == 1 && panel) {
        ProjectServices& projects = Projects();
        PlxProject* project = SubProject();
        void* item = panel->GetSubItem();
        // Has to be read before the start value goes back on the next line, or the script would
        // carry the old slip.
        const double reached = projects.GetAudioSlip(project, item);
        projects.SetAudioSlip(project, item, dragStartSlip);
        const std::string text = item ? ScriptAudioSlip(project, item, reached) : std::string();
        // Runs while the start value is in place, so the script makes the whole change from start
        // to reached. An empty text runs nothing.
        if (!text.empty()) ThePlayerHost().RunScript(kLua, text.c_str(), true, true);
        projects.SetNeedsSaving(project);
    }
    dragMode = 0;
    if (window) window->ReleaseCapture(this);
    return true;
}

// The middle button pans without modifiers and zooms with Alt; the panel carries the drag on, and
// dragMode stays untouched.
bool TrackAudioView::MiddleButtonDown(uint32_t modifiers) {
    View::MiddleButtonDown(modifiers);
    if (!panel) return true;
    const uint32_t m = modifiers & (orvel::kModShift | orvel::kModCtrl | orvel::kModAlt);
    int32_t px, py;
    Pointer(px, py);
    if (m == 0)
        panel->BeginPanDrag(px, py);
    else if (m == orvel::kModAlt)
        panel->BeginZoomDrag(px, py);
    return true;
}

bool TrackAudioView::MouseWheel(int32_t notches, uint32_t modifiers) {
    View::MouseWheel(notches, modifiers);
    if (!panel) return true;
    const float span = panel->visibleEnd / kLaneFrameTime - panel->visibleStart / kLaneFrameTime;
    // Visible frames per pixel, rounded down, less the notches: 1000 frames over 400 pixels give
    // 2, and one positive notch makes it 1.
    const float framesPerPixel = std::floor(span / float(std::max(width, 1))) - float(notches);
    int32_t px, py;
    Pointer(px, py);
    // Passes the time under the pointer along with the new scale.
    panel->Zoom(panel->XToTime(float(px)), framesPerPixel);
    return true;
}

// Opens the menu only for a press without modifiers. Item states are worked out now, from the
// project, the lock and the player.
bool TrackAudioView::RightButtonDown(uint32_t modifiers) {
    View::RightButtonDown(modifiers);
    if (window) window->SetFocus(this);
    if (!panel || (modifiers & (orvel::kModShift | orvel::kModCtrl | orvel::kModAlt)) != 0 || !window)
        return true;
    ProjectServices& projects = Projects();
    const bool editable = projects.AllowChanges(projects.ActiveProject(), false);
    const bool locked = panel->IsAudioLocked();
    const Hook mute{this, &TrackAudioView::OnMute, 0, nullptr};
    const Hook remove{this, &TrackAudioView::OnRemove, 0, nullptr};
    const Hook lock{this, &TrackAudioView::OnLocked, 0, nullptr};
    ContextMenu* menu = NewContextMenu(0);
    menu->AddChild(NewMenuItem(ViewTag::Title, "Mute", MenuTag::Hook, &mute, MenuTag::CheckItem, 1,
                               MenuTag::Selected, ThePlayerHost().IsMuted() ? 1 : 0, ViewTag::Disabled,
                               editable ? 0 : 1, 0));
    // Remove is the one item the lock disables; Locked itself stays available, since it is the way
    // to unlock.
    menu->AddChild(NewMenuItem(ViewTag::Title, "Remove", MenuTag::Hook, &remove, ViewTag::Disabled,
                               editable && !locked ? 0 : 1, 0));
    menu->AddChild(NewMenuItem(ViewTag::Title, "Locked", MenuTag::Hook, &lock, MenuTag::CheckItem, 1,
                               MenuTag::Selected, locked ? 1 : 0, ViewTag::Disabled, editable ? 0 : 1, 0));
    window->AddViewAtMouse(menu);
    return true;
}

// Muting belongs to the player host and not to a lane, so the target goes unused.
intptr_t TrackAudioView::OnMute(void*, Object*, uint32_t, int32_t, void*, TagList*) {
    ThePlayerHost().ToggleMute();
    return 0;
}

intptr_t TrackAudioView::OnRemove(void* target, Object*, uint32_t, int32_t, void*, TagList*) {
    TrackAudioView* lane = Lane(target);
    ProjectServices& projects = Projects();
    // The tests of the menu are made again, because the project or the lock may have changed while
    // it was open.
    if (!lane->panel || !projects.AllowChanges(projects.ActiveProject(), false) ||
        lane->panel->IsAudioLocked())
        return 0;
    void* item = lane->panel->GetSubItem();
    if (!item) return 0;
    projects.RemoveAudio(lane->SubProject(), item);
    // The player host gets a null source as well, so that it does not keep the sound that was just
    // taken from the sub.
    ThePlayerHost().SetAudioSource(nullptr, 0.0);
    return 0;
}

intptr_t TrackAudioView::OnLocked(void* target, Object*, uint32_t, int32_t, void*, TagList*) {
    TrackAudioView* lane = Lane(target);
    ProjectServices& projects = Projects();
    if (!lane->panel || !projects.AllowChanges(projects.ActiveProject(), false)) return 0;
    // Flips the lock as it is at this moment, not as it was when the menu opened.
    projects.SetAudioLocked(lane->SubProject(), !lane->panel->IsAudioLocked());
    return 0;
}

} // namespace orvel
