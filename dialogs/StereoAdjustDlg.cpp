/*
 * Edits the stereo shift and zoom of clips through six linked sliders, three pairs that show one
 * amount in pixels and in percent. The percents are authoritative: writing to targets, building
 * scripts and saving files use them divided by 100, while pixels are derived from the frame size.
 * A slider move or hub change updates the value array, redraws the sliders, writes the targets and
 * then marks the protocol as changed. That flag decides the ending: OK commits through the
 * protocol if it is set, and closing while it is still set reverts.
 */
#include "dialogs/StereoAdjustDlg.h"

#include "graph/NodeKinds.h"
#include "orvel/Gap.h"
#include "orvel/GridView.h"
#include "orvel/Label.h"
#include "orvel/VirtualSlider.h"
#include "orvel/base/ObjRef.h"
#include "orvel/dialogs/ListFiles.h"
#include "platform/dialogs/FileDialogs.h"
#include "project/EditScripts.h"
#include "script/util/NativePath.h"

#include <cmath>
#include <string>

namespace orvel {

namespace {

constexpr int32_t kStereoWidth = 350, kStereoHeight = 280;
constexpr uint16_t kStereoHubSlot = 6;
constexpr uint32_t kStereoHubMode = 0x7fff0004;
// Pixel and percent alternate for shift x, shift y and zoom, so even indexes are pixels and odd
// ones percents. Neutral zoom is 0 extra pixels, which is 100 percent.
constexpr float kStereoDefaults[StereoAdjustDlg::kValueCount] = {0, 0, 0, 0, 0, 100};

const char kSalTitle[] = "Choose SAL";
// Description and pattern pairs, each zero-terminated; the literal's own zero ends the list.
const char kSalFilter[] = "Stereo Adjust List (*.sal)\0*.sal\0All(*.*)\0*.*\0";
const char kSalFolder[] = "Projects:";

// Rounded half up to three decimals, in double precision.
float StereoRound(double value) {
    // Halves go towards positive infinity: 0.0625 becomes 0.063, but -0.0625 becomes -0.062.
    return float(std::floor(value * 1000.0 + 0.5) / 1000.0);
}

void StereoRead(RenderNode* target, float* values) {
    // A target that isn't a _Clip keeps these neutral fractions and so reads as no shift and 100
    // percent zoom.
    float adjust[kSalValueCount] = {0, 0, 1};
    if (auto* clip = dynamic_cast<_Clip*>(target)) clip->GetStereoAdjust(adjust);
    StereoAdjustToDisplay(adjust, values);
}

void StereoWrite(RenderNode* target, const float* values) {
    // Only the percents reach the clip, so a pixel edit has an effect only once SliderMoved has
    // converted it.
    const float adjust[kSalValueCount] = {values[1] / 100.0f, values[3] / 100.0f, values[5] / 100.0f};
    if (auto* clip = dynamic_cast<_Clip*>(target)) clip->SetStereoAdjust(adjust);
}

std::string StereoScript(_ClipM* clip, int32_t version, const float* values) {
    // Uses the same percent to fraction conversion as StereoWrite; the two must stay in step, or
    // the script would store something other than what the targets were given.
    return ScriptVersionStereoAdjust(clip, version, values[1] / 100.0f, values[3] / 100.0f,
                                     values[5] / 100.0f);
}

const ClipDialogKind kStereoKind{StereoAdjustDlg::kValueCount,
                                 kStereoDefaults,
                                 kStereoHubSlot,
                                 kStereoHubMode,
                                 "Stereo Adjust",
                                 &StereoRead,
                                 &StereoWrite,
                                 &StereoScript};

// The press hook's argument of each of the protocol's list and reset buttons.
int32_t StereoSalArgument(ClipDialogButton button) {
    // These numbers are the cases of OnSalButton; the -1 for other buttons falls into its default
    // and does nothing.
    switch (button) {
    case ClipDialogButton::Revert:
        return 0;
    case ClipDialogButton::Reset:
        return 1;
    case ClipDialogButton::Load:
        return 2;
    case ClipDialogButton::Save:
        return 3;
    default:
        return -1;
    }
}

} // namespace

StereoAdjustDlg::StereoAdjustDlg(TagList* creation) : Dialog(creation), protocol(this, kStereoKind) {
    SetTitle("Clip Stereo Adjust");
    removeOnClose = true;

    for (int32_t p = 0; p < kValueCount; ++p) {
        // The index p travels as the hook's argument and comes back as the position in SliderHook.
        Hook moved{this, &StereoAdjustDlg::SliderHook, p, nullptr};
        const bool pixels = (p & 1) == 0;
        sliders[size_t(p)] = NewVirtualSlider(
            SliderTag::Alignment, 2, SliderTag::Value, double(kStereoDefaults[p]), SliderTag::Step,
            pixels ? 1.0 : 0.001, SliderTag::FineStep, pixels ? 0.1 : 0.0001, SliderTag::Precision,
            pixels ? 3 : 5, SliderTag::ChangeHook, &moved, 0);
    }

    // The cells are added row by row and must total 4 x 5: a heading row, a spacer row and three
    // value rows, each with a label, a pixel slider, a percent slider and a gap.
    GridView* grid = NewGridView(GridTag::Columns, 4, GridTag::Rows, 5, GridTag::ColumnSpacing, 10, 0);
    grid->AddChild(NewGap(ViewTag::MinWidth, 75, ViewTag::Weight, 0.0, 0));
    grid->AddChild(NewLabel(ViewTag::Title, "Pixels", ViewTag::Weight, 0.0, 0));
    grid->AddChild(NewLabel(ViewTag::Title, "Percent", ViewTag::Weight, 0.0, 0));
    grid->AddChild(NewGap(0));
    for (int32_t column = 0; column < 4; ++column)
        grid->AddChild(NewGap(ViewTag::FixedHeight, 10, ViewTag::Weight, 1.0, 0));
    const char* rows[3] = {"Shift X", "Shift Y", "Zoom"};
    for (int32_t row = 0; row < 3; ++row) {
        grid->AddChild(NewLabel(ViewTag::Title, rows[row], ViewTag::Weight, 0.0, 0));
        grid->AddChild(sliders[size_t(2 * row)]);
        grid->AddChild(sliders[size_t(2 * row + 1)]);
        grid->AddChild(NewGap(0));
    }

    content = protocol.BuildLayout(grid, "Load SAL...", "Save SAL...", this, &StereoAdjustDlg::ButtonHook);
    AddChild(content);

    preferredWidth = kStereoWidth;
    preferredHeight = kStereoHeight;
    int32_t clientWidth = 0, clientHeight = 0, bottom = 0;
    ClipDialogClientArea(clientWidth, clientHeight, bottom);
    // Centred, then moved left by one full dialog width: a client width of 1920 gives 785 - 350 =
    // 435.
    x = (clientWidth - kStereoWidth) / 2 - kStereoWidth;
    y = clientHeight - bottom - kStereoHeight - 50;
}

// ---- The protocol's operations ----

void StereoAdjustDlg::Apply() {
    protocol.WriteTargets();
    protocol.Report();
}

std::string StereoAdjustDlg::GetTargetName() {
    return protocol.FirstTargetName();
}

void StereoAdjustDlg::Revert() {
    protocol.Revert();
}

void StereoAdjustDlg::ResetDefaults() {
    protocol.ResetDefaults();
}

void StereoAdjustDlg::Commit(int32_t how) {
    // Close may drop the last other reference, so the dialog holds itself until the call is over.
    ObjRef keep(this);
    // For any other value of how, an edit stays uncommitted and Close reverts it.
    if (how == 1 && protocol.changed) protocol.Commit();
    Close();
}

void StereoAdjustDlg::SetTargets(const std::vector<RenderNode*>& targets, PlxProject* project) {
    // The targets must be taken first, because both the name and the slider values come from the
    // protocol afterwards.
    protocol.TakeTargets(targets, project);
    if (!protocol.targets.empty()) protocol.SetTargetName(GetTargetName());
    RefreshControls();
    protocol.changed = false;
}

void StereoAdjustDlg::Open() {
    Dialog::Open();
    protocol.RegisterHub();
}

void StereoAdjustDlg::Close() {
    // Keeps the dialog alive past Dialog::Close, since the protocol member is still needed to
    // unregister from the hub.
    ObjRef keep(this);
    if (protocol.changed) Revert();
    Dialog::Close();
    protocol.UnregisterHub();
}

// ---- The controls ----

void StereoAdjustDlg::RefreshControls() {
    const float* values = Values();
    // All six are set, because editing one slider also changes its partner.
    for (int32_t p = 0; p < kValueCount; ++p)
        sliders[size_t(p)]->SetTags(SliderTag::Value, double(values[p]), 0);
}

void StereoAdjustDlg::SliderMoved(int32_t position, double value) {
    if (position < 0 || position >= kValueCount) return;
    float* v = Values();
    v[position] = float(value);
    int32_t width = 0, height = 0;
    // Asked for again on each move, so the conversion follows the current frame size.
    ClipDialogFrameSize(width, height);
    const float w = float(width), h = float(height);
    // Without a frame size no pixel reaches a percent; the pixels show 0.
    switch (position) {
    case 0:
        // At a width of 1920, 96 pixels become 5 percent, which StereoWrite passes on as 0.05.
        // With no width the percent, and so the clip's value, stays as it was.
        if (width > 0) v[1] = v[0] * 100.0f / w;
        break;
    case 1:
        v[0] = width > 0 ? v[1] * w / 100.0f : 0.0f;
        break;
    case 2:
        if (height > 0) v[3] = v[2] * 100.0f / h;
        break;
    case 3:
        v[2] = height > 0 ? v[3] * h / 100.0f : 0.0f;
        break;
    case 4:
        // Zoom pixels count the growth over the full width: 192 at a width of 1920 gives 2112 *
        // 100 / 1920 = 110 percent. Case 5 is the inverse.
        if (width > 0) v[5] = (v[4] + w) * 100.0f / w;
        break;
    default:
        v[4] = width > 0 ? v[5] * w / 100.0f - w : 0.0f;
        break;
    }
    RefreshControls();
    Apply();
    protocol.changed = true;
}

void StereoAdjustDlg::OnSalButton(int32_t button) {
    switch (button) {
    case 0:
        // Revert doesn't touch the sliders, so they are refreshed here, and the flag is cleared so
        // that a later Close doesn't revert again.
        Revert();
        RefreshControls();
        protocol.changed = false;
        break;
    case 1:
        ResetDefaults();
        RefreshControls();
        Apply();
        protocol.changed = true;
        break;
    case 2: {
        const char* chosen = OpenFileDialog(kSalTitle, kSalFilter, kSalFolder);
        if (!chosen) return;
        const std::string path = NativePath(chosen);
        float adjust[kSalValueCount];
        // A cancelled dialog or a failed read returns before the values are touched, leaving
        // sliders, targets and flag as they were.
        if (!ReadSalFile(path.c_str(), adjust)) return;
        StereoAdjustToDisplay(adjust, Values());
        RefreshControls();
        Apply();
        protocol.changed = true;
        break;
    }
    case 3: {
        const std::string name = GetTargetName();
        const std::string proposed = name + ".sal";
        const char* chosen = SaveFileDialog(kSalTitle, kSalFilter, kSalFolder, proposed.c_str());
        if (!chosen) return;
        const std::string path = NativePath(chosen);
        const float* v = Values();
        // Saves the values now shown, committed or not, and leaves the changed flag alone: saving
        // a list doesn't replace OK.
        const float adjust[kSalValueCount] = {v[1] / 100.0f, v[3] / 100.0f, v[5] / 100.0f};
        WriteSalFile(path.c_str(), name.c_str(), adjust);
        break;
    }
    default:
        break;
    }
}

intptr_t StereoAdjustDlg::SliderHook(void* target, Object*, uint32_t, int32_t position, void*,
                                     TagList* tags) {
    auto* dialog = static_cast<StereoAdjustDlg*>(target);
    // Without a value tag the value stays as it is.
    if (dialog && tags && position >= 0 && position < kValueCount)
        dialog->SliderMoved(position, tags->GetDouble(SliderTag::Value, double(dialog->Values()[position])));
    return 0;
}

intptr_t StereoAdjustDlg::ButtonHook(void* target, Object*, uint32_t, int32_t id, void*, TagList*) {
    auto* dialog = static_cast<StereoAdjustDlg*>(target);
    if (!dialog) return 0;
    // OK and Cancel close the dialog from within its own button's hook, so it must be held until
    // the hook returns.
    ObjRef keep(dialog);
    const ClipDialogButton button = ClipDialogButton(id);
    if (button == ClipDialogButton::Ok || button == ClipDialogButton::Cancel)
        dialog->Commit(button == ClipDialogButton::Ok ? 1 : 0);
    else
        dialog->OnSalButton(StereoSalArgument(button));
    return 0;
}

// ---- The hub's value hooks ----

bool StereoAdjustDlg::AdjustValue(uint32_t control, float delta) {
    // A control the protocol doesn't accept returns false before anything is redrawn, written or
    // marked.
    if (!protocol.HubChange(control, delta, false)) return false;
    RefreshControls();
    Apply();
    protocol.changed = true;
    return true;
}

bool StereoAdjustDlg::ResetValue(uint32_t control) {
    // Same path as AdjustValue, with the last argument asking for a reset instead of a delta.
    if (!protocol.HubChange(control, 0.0f, true)) return false;
    RefreshControls();
    Apply();
    protocol.changed = true;
    return true;
}

bool StereoAdjustDlg::GetValue(uint32_t control, float* value, bool* isDefault) {
    return protocol.GetValue(control, value, isDefault);
}

} // namespace orvel

void StereoAdjustToDisplay(const float adjust[3], float display[6]) {
    int32_t width = 0, height = 0;
    ClipDialogFrameSize(width, height);
    // Without a frame size the pixels show 0.
    const double w = width > 0 ? width : 0, h = height > 0 ? height : 0;
    // Fractions become percents first, as the pixels below are computed from them. At a width of
    // 1920 a zoom of 1.1 gives 110 percent, then 2112 - 1920 = 192 pixels.
    display[1] = adjust[0] * 100.0f;
    display[3] = adjust[1] * 100.0f;
    display[5] = adjust[2] * 100.0f;
    display[0] = orvel::StereoRound(double(display[1]) * w / 100.0);
    display[2] = orvel::StereoRound(double(display[3]) * h / 100.0);
    display[4] = orvel::StereoRound(double(display[5]) * w / 100.0 - w);
}
