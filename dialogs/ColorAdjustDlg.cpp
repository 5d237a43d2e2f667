/*
 * Builds the two colour dialogs and carries an edit from a control to where it takes effect. The
 * numbers live in the protocol's current array, reached through Values(): an edit changes that
 * array, RefreshControls shows it, Apply sends it on and SetChanged(true) marks it as pending.
 * Apply, Revert, ResetDefaults and GetTargetName are virtual, so the same slider, button and hub
 * code serves clip versions in the base class and the project itself in the player's class. Close
 * reverts while the changed flag is set, so an accepted edit needs the flag cleared before Close
 * looks at it.
 */
#include "dialogs/ColorAdjustDlg.h"

#include "graph/NodeKinds.h"
#include "orvel/Button.h"
#include "orvel/Gap.h"
#include "orvel/GridView.h"
#include "orvel/GroupView.h"
#include "orvel/Label.h"
#include "orvel/ToolMain.h"
#include "orvel/VirtualSlider.h"
#include "orvel/base/ObjRef.h"
#include "orvel/dialogs/ListFiles.h"
#include "platform/dialogs/FileDialogs.h"
#include "project/EditScripts.h"
#include "project/document/PlxProject.h"
#include "script/util/NativePath.h"

#include <algorithm>
#include <string>

namespace orvel {

namespace {

constexpr int32_t kColorAdjustWidth = 350, kColorAdjustHeight = 320;
constexpr uint16_t kColorHubSlot = 3;
constexpr uint32_t kColorHubMode = 0x7fff0003;
// Ctrl in orvel_Tool::GetModifiers.
constexpr uint32_t kColorCtrl = 2;
// Saturation and temperature move alone; the eye switches are check boxes.
constexpr int32_t kColorFirstSingle = 9, kColorFirstEye = 11;

const char kCdlTitle[] = "Choose CDL";
// Description and pattern pairs, each zero-terminated; the literal's own zero ends the list.
const char kCdlFilter[] = "Color Decision List (*.cdl)\0*.cdl\0All(*.*)\0*.*\0";
const char kCdlFolder[] = "Projects:";

// A target that is not a _Clip fails the cast and is skipped, which leaves the values array as the
// caller had it.
void ColorRead(RenderNode* target, float* values) {
    if (auto* clip = dynamic_cast<_Clip*>(target)) clip->GetColorAdjust(values);
}

void ColorWrite(RenderNode* target, const float* values) {
    if (auto* clip = dynamic_cast<_Clip*>(target)) clip->SetColorAdjust(values);
}

std::string ColorScript(_ClipM* clip, int32_t version, const float* values) {
    return ScriptVersionColorAdjust(clip, version, values);
}

// Adapts the shared protocol to colour. The entries are matched to ClipDialogKind's fields by
// position, so their order matters.
const ClipDialogKind kColorAdjustKind{ColorAdjustDlg::kValueCount,
                                      kColorAdjustDefaults,
                                      kColorHubSlot,
                                      kColorHubMode,
                                      "Color Adjust",
                                      &ColorRead,
                                      &ColorWrite,
                                      &ColorScript};

// The sliders with a lower limit of 0: the gammas and saturation.
bool ColorHasFloor(int32_t index) {
    return index == 2 || index == 5 || index == 8 || index == 9;
}

} // namespace

ColorAdjustDlg::ColorAdjustDlg(TagList* creation) : ColorAdjustDlg(creation, "Clip Color Adjust") {}

ColorAdjustDlg::ColorAdjustDlg(TagList* creation, const char* title)
    : Dialog(creation), protocol(this, kColorAdjustKind) {
    // Build asks the protocol for the layout, so it has to run after the member is constructed. A
    // derived constructor then finds finished controls and a set size that it can adjust.
    Build(title);
}

void ColorAdjustDlg::Build(const char* title) {
    SetTitle(title);
    removeOnClose = true;

    // The cells are filled row by row, four to a row: headings, gap, three channels, gap,
    // saturation, temperature. That makes 8 rows and 32 children, so a control added or dropped
    // shifts what follows it.
    GridView* grid = NewGridView(GridTag::Columns, 4, GridTag::Rows, 8, GridTag::ColumnSpacing, 10, 0);
    auto label = [](const char* text, bool rowLabel) {
        return rowLabel ? NewLabel(ViewTag::Title, text, ViewTag::Weight, 0.0, 0)
                        : NewLabel(ViewTag::Title, text, 0);
    };
    auto gapRow = [grid] {
        for (int column = 0; column < 4; ++column)
            grid->AddChild(NewGap(ViewTag::FixedHeight, 10, ViewTag::Weight, 1.0, 0));
    };
    for (int32_t i = 0; i < kColorFirstEye; ++i) {
        // The loop index travels in the hook and comes back as SliderHook's index, which ties a
        // slider to its place in Values().
        Hook moved{this, &ColorAdjustDlg::SliderHook, i, nullptr};
        sliders[size_t(i)] =
            ColorHasFloor(i)
                ? NewVirtualSlider(SliderTag::Alignment, 2, SliderTag::Value, double(kColorAdjustDefaults[i]),
                                   SliderTag::Step, 0.001, SliderTag::FineStep, 0.0001, SliderTag::Precision,
                                   5, SliderTag::Minimum, 0.0, SliderTag::ChangeHook, &moved, 0)
                : NewVirtualSlider(SliderTag::Alignment, 2, SliderTag::Value, double(kColorAdjustDefaults[i]),
                                   SliderTag::Step, 0.001, SliderTag::FineStep, 0.0001, SliderTag::Precision,
                                   5, SliderTag::ChangeHook, &moved, 0);
    }
    for (int32_t i = 0; i < 2; ++i) {
        // The eye switches follow the sliders in the value order: 11 is left and 12 is right.
        Hook toggled{this, &ColorAdjustDlg::CheckHook, kColorFirstEye + i, nullptr};
        eyeBoxes[size_t(i)] = NewCheckBox(ViewTag::Title, i == 0 ? "Left" : "Right", ButtonTag::Checked, 1,
                                          ButtonTag::Hook, &toggled, 0);
    }

    grid->AddChild(NewGap(ViewTag::Weight, 0.0, 0));
    grid->AddChild(label("Gain", false));
    grid->AddChild(label("Brightness", false));
    grid->AddChild(label("Gamma", false));
    gapRow();
    const char* channels[] = {"Red", "Green", "Blue"};
    for (int32_t channel = 0; channel < 3; ++channel) {
        grid->AddChild(label(channels[channel], true));
        // Values are stored channel by channel, three to a channel. Green is channel 1 and gamma
        // is column 2, so green gamma is slider 1 * 3 + 2 = 5.
        for (int32_t column = 0; column < 3; ++column)
            grid->AddChild(sliders[size_t(channel * 3 + column)]);
    }
    gapRow();
    grid->AddChild(label("Saturation", true));
    grid->AddChild(sliders[9]);
    grid->AddChild(NewGap(0));
    grid->AddChild(eyeBoxes[0]);
    grid->AddChild(label("Temperature", true));
    grid->AddChild(sliders[10]);
    grid->AddChild(NewGap(0));
    grid->AddChild(eyeBoxes[1]);

    content =
        protocol.BuildLayout(grid, "Load CDL...", "Save CDL...", this, &ClipDialogButtonHook<ColorAdjustDlg>);
    AddChild(content);

    preferredWidth = kColorAdjustWidth;
    preferredHeight = kColorAdjustHeight;
    int32_t clientWidth = 0, clientHeight = 0, bottom = 0;
    ClipDialogClientArea(clientWidth, clientHeight, bottom);
    // Centred across the client area, 50 above its usable bottom. With a 1920 by 1080 area and a
    // bottom of 30, x is (1920 - 350) / 2 = 785 and y is 1080 - 30 - 320 - 50 = 680.
    x = (clientWidth - kColorAdjustWidth) / 2;
    y = clientHeight - bottom - kColorAdjustHeight - 50;
}

// ---- The protocol's operations ----

void ColorAdjustDlg::Apply() {
    protocol.WriteTargets();
    protocol.Report();
}

std::string ColorAdjustDlg::GetTargetName() {
    return protocol.FirstTargetName();
}

void ColorAdjustDlg::Revert() {
    protocol.Revert();
}

void ColorAdjustDlg::ResetDefaults() {
    protocol.ResetDefaults();
}

void ColorAdjustDlg::Commit(int32_t how) {
    ObjRef keep(this);
    // Any other value of how leaves the changed flag alone, so Close takes the pending edit back.
    // The reference held above keeps the dialog alive until this method has returned from Close.
    if (how == 1 && protocol.changed) protocol.Commit();
    Close();
}

void ColorAdjustDlg::SetTargets(const std::vector<RenderNode*>& targets, PlxProject* project) {
    protocol.TakeTargets(targets, project);
    // The name can only be asked for once TakeTargets has run. The controls are then refreshed
    // from the new values, and the flag is cleared last so that a fresh selection does not count
    // as an edit.
    if (!protocol.targets.empty()) protocol.SetTargetName(GetTargetName());
    RefreshControls();
    SetChanged(false);
}

void ColorAdjustDlg::Open() {
    Dialog::Open();
    protocol.RegisterHub();
}

void ColorAdjustDlg::Close() {
    // Leaving the window may release the last reference.
    ObjRef keep(this);
    // The virtual Revert runs first, so the player's class puts the project back here as well. The
    // hub slot is given up after the window is left, which is why the object must still be alive
    // then.
    if (protocol.changed) Revert();
    Dialog::Close();
    protocol.UnregisterHub();
}

// ---- The controls ----

void ColorAdjustDlg::RefreshControls() {
    const float* values = Values();
    for (int32_t i = 0; i < kColorFirstEye; ++i)
        sliders[size_t(i)]->SetTags(SliderTag::Value, double(values[i]), 0);
    // A check box knows just two states, so a stored value above 0 shows as checked: 0.5 is on, 0
    // and -1 are off. The stored number itself stays as it is until the box is toggled.
    for (int32_t i = 0; i < 2; ++i)
        eyeBoxes[size_t(i)]->SetTags(ButtonTag::Checked, int32_t(values[kColorFirstEye + i] > 0.0f), 0);
}

void ColorAdjustDlg::SliderMoved(int32_t index, double value) {
    if (index < 0 || index >= kColorFirstEye) return;
    float* values = Values();
    // Before the dialog has a window of its own, the main tool window is asked for the modifier
    // keys. With neither, Ctrl counts as not held.
    orvel_Tool* tool = window ? window : MainToolWindow;
    const bool ctrl = tool && (tool->GetModifiers() & kColorCtrl) != 0;
    if (index >= kColorFirstSingle || ctrl) {
        values[index] = float(value);
    } else {
        // The column moves in all three channels by the same amount; a gamma stays at 0 or above,
        // as its slider shows it.
        const double delta = value - double(values[index]);
        // The remainder picks gain, brightness or gamma. The difference above is taken before the
        // loop, because the loop overwrites the old value it is measured from.
        const int32_t column = index % 3;
        for (int32_t channel = 0; channel < 3; ++channel) {
            const int32_t at = channel * 3 + column;
            // The moved slider takes its value directly, free of rounding from adding the
            // difference. If red gamma goes from 1.0 to 0.2 while green is 0.5, the difference is
            // -0.8 and green would reach -0.3, so the next line holds it at 0.
            double moved = at == index ? value : double(values[at]) + delta;
            if (ColorHasFloor(at)) moved = std::max(moved, 0.0);
            values[at] = float(moved);
        }
    }
    // The whole set is refreshed because the other two channels may have moved too, and a held
    // gamma must show the value that was really stored.
    RefreshControls();
    Apply();
    SetChanged(true);
}

void ColorAdjustDlg::CheckToggled(int32_t index, bool checked) {
    // Accepts 11 and 12, the two switches; slider indices are turned away.
    if (index < kColorFirstEye || index >= kValueCount) return;
    Values()[index] = checked ? 1.0f : 0.0f;
    RefreshControls();
    Apply();
    SetChanged(true);
}

void ColorAdjustDlg::LoadList() {
    const char* chosen = OpenFileDialog(kCdlTitle, kCdlFilter, kCdlFolder);
    if (!chosen) return;
    const std::string path = NativePath(chosen);
    float read[kValueCount];
    // Reading goes into a copy that starts with the current values. An entry the reader leaves
    // alone keeps its present number, and a failed read returns before the dialog's own values are
    // touched.
    std::copy(Values(), Values() + kValueCount, read);
    if (!ReadCdlFile(path.c_str(), read)) return;
    std::copy(read, read + kValueCount, Values());
    RefreshControls();
    Apply();
    SetChanged(true);
}

void ColorAdjustDlg::SaveList() {
    // The name serves twice, as the proposed file name and as the name handed to the writer. It
    // comes from the virtual method, so the player's dialog without a project proposes
    // "Player.cdl". Saving does not clear the changed flag.
    const std::string name = GetTargetName();
    const std::string proposed = name + ".cdl";
    const char* chosen = SaveFileDialog(kCdlTitle, kCdlFilter, kCdlFolder, proposed.c_str());
    if (!chosen) return;
    const std::string path = NativePath(chosen);
    WriteCdlFile(path.c_str(), name.c_str(), Values());
}

void ColorAdjustDlg::PressRevert() {
    // Apply is not called here, unlike in PressReset, so Revert itself has to send the old values
    // out. The player's version does so by ending in Apply.
    Revert();
    RefreshControls();
    SetChanged(false);
}

void ColorAdjustDlg::PressReset() {
    // A reset is an edit like any other: it is applied at once and marked as changed, so closing
    // without OK still takes it back.
    ResetDefaults();
    RefreshControls();
    Apply();
    SetChanged(true);
}

intptr_t ColorAdjustDlg::SliderHook(void* target, Object*, uint32_t, int32_t index, void*, TagList* tags) {
    auto* dialog = static_cast<ColorAdjustDlg*>(target);
    // The hook is static and gets the dialog as its target pointer. Without tags there is no new
    // value to read, so nothing is changed.
    if (dialog && tags) dialog->SliderMoved(index, tags->GetDouble(SliderTag::Value, 0.0));
    return 0;
}

intptr_t ColorAdjustDlg::CheckHook(void* target, Object*, uint32_t, int32_t index, void*, TagList* tags) {
    auto* dialog = static_cast<ColorAdjustDlg*>(target);
    if (dialog && tags) dialog->CheckToggled(index, tags->GetInt(ButtonTag::Checked, 0) != 0);
    return 0;
}

// ---- The hub's value hooks ----

bool ColorAdjustDlg::ChangeById(uint32_t id, float delta, bool reset) {
    float* values = Values();
    auto change = [&](int32_t index) {
        values[index] = reset ? kColorAdjustDefaults[index] : values[index] + delta;
    };
    // Single ids count from 1 and indices from 0, so id 6 is index 5, green gamma.
    if (id >= 1 && id <= uint32_t(kValueCount)) {
        change(int32_t(id) - 1);
    } else if (id >= kGainsId && id <= kGammasId) {
        // The three column ids are consecutive, so the offset from kGainsId is the column. Id 258
        // gives column 1 and changes indices 1, 4 and 7.
        const int32_t column = int32_t(id - kGainsId);
        for (int32_t channel = 0; channel < 3; ++channel)
            change(channel * 3 + column);
    } else {
        return false;
    }
    return true;
}

bool ColorAdjustDlg::AdjustValue(uint32_t control, float delta) {
    const uint32_t id = control & 0xFFFF;
    // Only the low 16 bits name the value. This test repeats ChangeById's ranges, because that
    // method's result is ignored below; a new id has to be added in both hub methods and in
    // ChangeById.
    const bool known = (id >= 1 && id <= uint32_t(kValueCount)) || (id >= kGainsId && id <= kGammasId);
    if (!known || !protocol.HubMayChange()) return false;
    ChangeById(id, delta, false);
    RefreshControls();
    Apply();
    SetChanged(true);
    return true;
}

bool ColorAdjustDlg::ResetValue(uint32_t control) {
    const uint32_t id = control & 0xFFFF;
    const bool known = (id >= 1 && id <= uint32_t(kValueCount)) || (id >= kGainsId && id <= kGammasId);
    if (!known || !protocol.HubMayChange()) return false;
    // With reset true the delta is ignored and the default is stored instead.
    ChangeById(id, 0.0f, true);
    RefreshControls();
    Apply();
    SetChanged(true);
    return true;
}

bool ColorAdjustDlg::GetValue(uint32_t control, float* value, bool* isDefault) {
    return protocol.GetValue(control, value, isDefault);
}

// ---- The player's colour ----

PlayerColorAdjustDlg::PlayerColorAdjustDlg(TagList* creation)
    : ColorAdjustDlg(creation, "Player Color Adjust") {
    // No targets to name: the header goes, and its height with it.
    SizeHints hints;
    protocol.header->GetSizeHints(hints);
    protocol.header->SetShown(false);
    // Build has set the size to 350 by 320, so the position worked out there no longer fits. It is
    // computed again below from the reduced height, this time 20 in from the right edge.
    preferredHeight -= hints.minHeight;
    int32_t clientWidth = 0, clientHeight = 0, bottom = 0;
    ClipDialogClientArea(clientWidth, clientHeight, bottom);
    x = clientWidth - preferredWidth - 20;
    y = clientHeight - bottom - (preferredHeight + 50);
}

void PlayerColorAdjustDlg::Apply() {
    if (protocol.project) protocol.project->SetColorAdjust(Values());
}

std::string PlayerColorAdjustDlg::GetTargetName() {
    return protocol.project ? protocol.project->Name : std::string("Player");
}

void PlayerColorAdjustDlg::Revert() {
    // The size test keeps the copy from reading past saved before a project has filled it. Apply
    // follows in either case, so the project again holds what the dialog has. The changed flag is
    // left for the caller to clear.
    if (protocol.changed && protocol.saved.size() >= size_t(kValueCount))
        std::copy(protocol.saved.begin(), protocol.saved.begin() + kValueCount, Values());
    Apply();
}

void PlayerColorAdjustDlg::ResetDefaults() {
    if (protocol.project) ResetColorAdjust(protocol.project, Values());
}

// Clearing the flag is the whole of accepting here, as it stops Close from reverting. For other
// values of how the flag stays set after an edit, and Close restores the saved colour.
void PlayerColorAdjustDlg::Commit(int32_t how) {
    ObjRef keep(this);
    // The project already holds the values.
    if (how == 1) SetChanged(false);
    Close();
}

void PlayerColorAdjustDlg::SetTargets(const std::vector<RenderNode*>& targets, PlxProject* project) {
    // The base call comes first because it hands the project to the protocol and loads the clip
    // values, which the project's colour then replaces. The same numbers are copied to saved, the
    // state Revert returns to.
    ColorAdjustDlg::SetTargets(targets, project);
    if (!project) return;
    project->GetColorAdjust(Values());
    protocol.saved.assign(Values(), Values() + kValueCount);
    project->ColorAdjustOn = 1;
    // The base refreshed the controls before the project's colour was read, so they have to be
    // refreshed again.
    RefreshControls();
    SetChanged(false);
}

void PlayerColorAdjustDlg::Open() {
    ColorAdjustDlg::Open();
}

} // namespace orvel
