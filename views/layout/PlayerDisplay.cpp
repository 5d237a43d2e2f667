// The player's display settings and the operations that change them.
#include "views/layout/PlayerDisplay.h"

#include "media/formats/ExrChannelGroups.h"
#include "media/movies/MovieFlags.h"
#include "platform/Log.h"
#include "project/ProjectServices.h"
#include "settings/base/SettingsRegistry.h"
#include "views/PlayerHost.h"
#include "views/layout/PlayerLayout.h"

namespace {

bool PlayerDisplaySlotValid(int32_t slot) {
    return slot >= 0 && slot < 5;
}

void PlayerDisplayFreeAndFlush(PlayerLayout_Tool* tool) {
    if (tool) tool->FreeRenders();
    // The caches are flushed even when there is no tool whose renders could be freed.
    ThePlayerHost().FlushCaches(false);
}

// Replaces the project's pair when it differs; with save the editable project is marked and all
// modified projects are saved.
void PlayerDisplayStorePair(PlxProject* project, int32_t effective, int32_t displayMode, bool save) {
    if (!project) return;
    int32_t storedEffective = 0, storedDisplay = 0;
    Projects().StereoPair(project, &storedEffective, &storedDisplay);
    // An unchanged pair ends here, so choosing the same mode again neither marks the project nor
    // writes anything to disk.
    if (storedEffective == effective && storedDisplay == displayMode) return;
    Projects().SetStereoPair(project, effective, displayMode);
    // The new pair stays set on a project that allows no changes; only the marking and the writing
    // are skipped.
    if (!save || !Projects().AllowChanges(project, false)) return;
    Projects().SetNeedsSaving(project);
    Projects().WriteRecentProjects();
}

} // namespace

PlayerDisplay& ThePlayerDisplay() {
    static PlayerDisplay display;
    return display;
}

void ReadPlayerDisplayConfig(PlayerDisplay& display) {
    // Starts as false, so the switch does not keep an earlier true when the setting supplies
    // nothing.
    bool quad = false;
    GetSettingBool("QUADSTEREO", quad);
    display.quadStereoEnabled = quad;
}

void SetStereoMode(PlayerDisplay& display, PlxProject* project, PlayerLayout_Tool* tool, int32_t mode) {
    int32_t effective = 0;
    if (mode == -1) {
        // The toggle leaves any view other than 0, single eyes included, for mono; from mono it
        // goes to stereo. The display mode is not touched, so with mode 4 remembered, switching
        // off gives an effective 0 and switching on gives 4 again.
        if (display.stereoView.load() != 0) {
            display.stereoView = 0;
        } else {
            display.stereoView = 3;
            effective = display.stereoDisplayMode;
        }
    } else if (mode == 0) {
        // Going mono makes sure a display mode is remembered, first from the effective mode and
        // then as 1. Without it, a later toggle would turn the stereo view on with an effective
        // mode of 0.
        if (display.stereoDisplayMode == 0) display.stereoDisplayMode = display.stereoMode.load();
        if (display.stereoDisplayMode == 0) display.stereoDisplayMode = 1;
        display.stereoView = 0;
    } else {
        // This only logs: the mode is still stored and used as any other.
        if (mode == 5 && !display.quadStereoEnabled)
            LogPrintf(2, "ERROR: Quad buffered stereo not enabled in config\n");
        display.stereoDisplayMode = mode;
        // Outside the stereo view the mode is just remembered; it takes effect once the view
        // becomes 3.
        effective = display.stereoView.load() == 3 ? mode : 0;
    }
    display.stereoMode = effective;
    PlayerDisplayStorePair(project, effective, display.stereoDisplayMode, true);
    PlayerDisplayFreeAndFlush(tool);
}

void SetStereoView(PlayerDisplay& display, PlxProject* project, PlayerLayout_Tool* tool, int32_t view,
                   bool save) {
    display.stereoView = view;
    // The single-eye views also give an effective mode of 0, while the display mode is stored
    // beside it for the return to view 3.
    const int32_t effective = view == 3 ? display.stereoDisplayMode : 0;
    display.stereoMode = effective;
    PlayerDisplayStorePair(project, effective, display.stereoDisplayMode, save);
    // Here the renders are marked for rebuilding and kept, where SetStereoMode frees them.
    if (tool) tool->InvalidateViewers();
    ThePlayerHost().FlushCaches(false);
}

void ToggleSwapEyes(PlayerDisplay& display, PlayerLayout_Tool* tool) {
    display.swapEyes = !display.swapEyes;
    PlayerDisplayFreeAndFlush(tool);
}

void SetDecodeQuality(PlayerDisplay&, PlayerLayout_Tool* tool, int32_t level) {
    MovieQualityLevel.Set(level);
    PlayerDisplayFreeAndFlush(tool);
}

void SelectExrLayer(PlayerDisplay&, PlayerLayout_Tool* tool, int32_t index) {
    const int64_t count = int64_t(ExrChannelGroups.size());
    // Any negative index means the layer after the current one. With 3 layers and layer 2 current
    // this gives 3, which wraps to 0 below. The 64-bit type keeps the addition from overflowing.
    int64_t chosen = index >= 0 ? int64_t(index) : int64_t(CurrentExrChannelGroup()) + 1;
    if (chosen >= count) chosen = 0;
    SetCurrentExrChannelGroup(int32_t(chosen));
    PlayerDisplayFreeAndFlush(tool);
}

void ActivateLutSlot(PlxProject* project, PlayerLayout_Tool* tool, int32_t slot) {
    if (!PlayerDisplaySlotValid(slot)) return;
    for (int32_t each = 0; each < 5; ++each)
        Projects().SetLutSlotOn(project, each, each == slot);
    // Reloaded before ApplyLut, which asks the project for the slot entries again.
    Projects().ReloadLuts(project);
    ApplyLut(project, tool);
}

void ClearLutSlot(PlxProject* project, PlayerLayout_Tool* tool, int32_t slot) {
    if (!PlayerDisplaySlotValid(slot)) return;
    Projects().SetLutSlotOn(project, slot, false);
    ApplyLut(project, tool);
}

void ToggleLutSlot(PlxProject* project, PlayerLayout_Tool* tool, int32_t slot) {
    if (!PlayerDisplaySlotValid(slot)) return;
    bool on = false;
    Projects().LutSlot(project, slot, &on);
    Projects().SetLutSlotOn(project, slot, !on);
    // Switching a slot on clears the other four, which keeps at most one on. Switching it off
    // touches no other slot.
    if (!on)
        for (int32_t each = 0; each < 5; ++each)
            if (each != slot) Projects().SetLutSlotOn(project, each, false);
    ApplyLut(project, tool);
}

void ToggleProjectColorAdjust(PlxProject* project, PlayerLayout_Tool* tool) {
    Projects().ToggleColorAdjust(project);
    ApplyLut(project, tool);
}

void ApplyLut(PlxProject* project, PlayerLayout_Tool* tool) {
    LutEntry* shown = nullptr;
    // The lowest slot that is on and has an entry wins; one that is on without an entry is passed
    // over. If none qualifies, shown stays null and the viewers are given no LUT.
    for (int32_t slot = 0; slot < 5 && !shown; ++slot) {
        bool on = false;
        LutEntry* entry = Projects().LutSlot(project, slot, &on);
        if (on && entry) shown = entry;
    }
    PlayerLayout_Layout* layout = tool ? tool->ActiveLayout() : nullptr;
    if (!layout) return;
    for (auto& viewer : layout->viewers) {
        viewer->SetLut(shown);
        viewer->ReleaseShader(0);
        viewer->ReleaseShader(1);
    }
}

void ActivateGuideSlot(PlxProject* project, int32_t slot) {
    if (!PlayerDisplaySlotValid(slot)) return;
    // Unlike ActivateLutSlot, this leaves the other slots as they are, since several guides may
    // show together.
    Projects().SetGuideSlotOn(project, slot, true);
    Projects().ReloadGuides(project);
}

void ClearGuideSlot(PlxProject* project, int32_t slot) {
    if (PlayerDisplaySlotValid(slot)) Projects().SetGuideSlotOn(project, slot, false);
}

void ToggleGuideSlot(PlxProject* project, int32_t slot) {
    if (!PlayerDisplaySlotValid(slot)) return;
    bool on = false;
    Projects().GuideSlot(project, slot, &on);
    Projects().SetGuideSlotOn(project, slot, !on);
}

void SelectProxyMode(PlayerDisplay& display, PlxProject* project, int32_t mode, bool force) {
    int32_t chosen = mode;
    if (!force) {
        // Pressing the key of the current mode again gives 0: with mode 2 chosen, another 2
        // switches proxies off and a third switches them on again. A forced mode leaves the
        // remembered key alone, so the next key press is still compared with the last keyboard
        // choice.
        if (mode == display.proxyModeKey) chosen = 0;
        display.proxyModeKey = chosen;
    }
    Projects().SetProxyMode(project, chosen);
}
