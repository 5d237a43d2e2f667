/*
 * Builds the stereo crop dialog and keeps the pixel and percent forms of a crop value together
 * while sliders move. Nodes and list files hold fractions, so reading goes through
 * CropFractionsToDisplay and writing through CropDisplayToFractions, which looks at the percent
 * entries alone. An edit changes the protocol's current array, refreshes the sliders, applies the
 * result to the targets and then sets the changed flag. Close reverts while that flag is set, and
 * so do the paths that leave the dialog without OK.
 */
#include "dialogs/CropDlg.h"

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

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace orvel {

namespace {

constexpr int32_t kCropWidth = 750, kCropHeight = 300;
constexpr int32_t kCropValues = 16;
// Zero is the same crop in pixels and in percent, so the defaults agree for any frame size.
constexpr float kCropDefaults[CropDlg::kValueCount] = {};

const char kSclTitle[] = "Choose Crop";
// Description and pattern pairs, each zero-terminated; the literal's own zero ends the list.
const char kSclFilter[] = "Stereo Crop List (*.SCL)\0*.SCL\0All(*.*)\0*.*\0";
const char kSclFolder[] = "Projects:";

// The frame size along crop value m's axis: the width for X (m even), the height for Y.
int32_t CropAxisSize(int32_t m) {
    int32_t width = 0, height = 0;
    ClipDialogFrameSize(width, height);
    return (m & 1) ? height : width;
}

// The percent entries / 100: what a node and a list file hold.
void CropDisplayToFractions(const float* display, float* fractions) {
    // The odd entries are the percents: a display[7] of 12.5 becomes fractions[3] = 0.125. The
    // pixel entries are not read, so their rounding does not reach a node.
    for (int32_t m = 0; m < kCropValues; ++m)
        fractions[m] = display[2 * m + 1] / 100.0f;
}

void CropRead(RenderNode* target, float* values) {
    // Starts at zero, so a target that is not a _Clip reads as no crop instead of leaving the
    // array unset.
    float fractions[kCropValues] = {};
    if (auto* clip = dynamic_cast<_Clip*>(target)) clip->GetCrop(fractions);
    CropFractionsToDisplay(fractions, values);
}

void CropWrite(RenderNode* target, const float* values) {
    float fractions[kCropValues];
    CropDisplayToFractions(values, fractions);
    if (auto* clip = dynamic_cast<_Clip*>(target)) clip->SetCrop(fractions);
}

// The clip's lines as the edit scripts find them (names quoted), then the dialog's setter line.
std::string CropScript(_ClipM* clip, int32_t version, const float* values) {
    float fractions[kCropValues];
    CropDisplayToFractions(values, fractions);
    std::string text = ScriptVersionCrop(clip, version, fractions);
    // The search runs from the end, so a clip whose quoted name happens to contain this text does
    // not cut the script short. If the setter is not found, an empty script is returned.
    const size_t setter = text.rfind("clip:VersionCrop(");
    if (setter == std::string::npos) return {};
    text.resize(setter);
    char number[64];
    // The setter line is written anew after the kept lines. For version 2 with a first fraction of
    // 0.125 it begins "clip:VersionCrop( 2, 0.125", followed by the other fifteen numbers.
    std::snprintf(number, sizeof number, "clip:VersionCrop( %d", version);
    text += number;
    for (float fraction : fractions) {
        std::snprintf(number, sizeof number, ", %0.8g", double(fraction));
        text += number;
    }
    text += "  )\n";
    return text;
}

const ClipDialogKind kCropKind{CropDlg::kValueCount, kCropDefaults, 0, 0, "Crop", &CropRead,
                               &CropWrite,           &CropScript};

} // namespace

CropDlg::CropDlg(TagList* creation) : Dialog(creation), protocol(this, kCropKind) {
    SetTitle("Clip Stereo Crop");
    removeOnClose = true;

    for (int32_t k = 0; k < kValueCount; ++k) {
        Hook moved{this, &CropDlg::SliderHook, k, nullptr};
        // Even entries are pixels with a step of 1, odd ones percents with a step of 0.001. The
        // doubled percent sign in the format prints a single one.
        const bool pixels = (k & 1) == 0;
        sliders[size_t(k)] = NewVirtualSlider(
            SliderTag::Alignment, 2, SliderTag::Value, 0.0, SliderTag::Step, pixels ? 1.0 : 0.001,
            SliderTag::FineStep, pixels ? 0.1 : 0.0001, SliderTag::Precision, pixels ? 3 : 5,
            SliderTag::Format, pixels ? "%.3fpx" : "%.5f%%", SliderTag::ChangeHook, &moved, 0);
    }

    // Thirteen columns are six for the left eye, one gap and six for the right. The seven rows are
    // a heading and two corner rows for X, a gap row, and the same three for Y.
    GridView* grid = NewGridView(GridTag::Columns, 13, GridTag::Rows, 7, GridTag::ColumnSpacing, 10, 0);
    auto eyeGap = [] { return NewGap(ViewTag::FixedWidth, 20, ViewTag::Weight, 1.0, 0); };
    // A heading row: "X Left" .. "Y Right" over the eye's six columns.
    auto heading = [&](const char* axis) {
        for (const char* eye : {"Left", "Right"}) {
            const std::string text = std::string(axis) + " " + eye;
            grid->AddChild(NewGap(ViewTag::FixedWidth, 30, 0));
            grid->AddChild(NewLabel(ViewTag::Title, text.c_str(), ViewTag::MinWidth, 50, 0));
            grid->AddChild(NewGap(ViewTag::MinWidth, 50, 0));
            grid->AddChild(NewGap(ViewTag::FixedWidth, 30, 0));
            grid->AddChild(NewGap(ViewTag::MinWidth, 50, 0));
            grid->AddChild(NewGap(ViewTag::MinWidth, 50, 0));
            // The gap stands between the eyes, so it follows the left one alone. With it a heading
            // row fills exactly 13 cells; one cell more or less would push the later rows out of
            // line.
            if (eye[0] == 'L') grid->AddChild(eyeGap());
        }
    };
    // A row of two corners of both eyes on one axis: label, pixel and percent slider each.
    auto corners = [&](const char* first, const char* second, int32_t firstM, int32_t secondM) {
        for (int32_t eye = 0; eye < 2; ++eye) {
            const char* labels[2] = {first, second};
            // The right eye's values start 8 after the left's. Its top right X is 2 + 8 = 10,
            // shown by slider 20 in pixels and slider 21 in percent.
            const int32_t ms[2] = {firstM + 8 * eye, secondM + 8 * eye};
            for (int32_t c = 0; c < 2; ++c) {
                grid->AddChild(NewLabel(ViewTag::Title, labels[c], LabelTag::Alignment, 0x22, 0));
                grid->AddChild(sliders[size_t(2 * ms[c])]);
                grid->AddChild(sliders[size_t(2 * ms[c] + 1)]);
            }
            if (eye == 0) grid->AddChild(eyeGap());
        }
    };
    heading("X");
    corners("TL:", "TR:", 0, 2);
    corners("BL:", "BR:", 4, 6);
    for (int32_t column = 0; column < 13; ++column)
        grid->AddChild(column == 6 ? eyeGap() : NewGap(ViewTag::FixedHeight, 10, ViewTag::Weight, 1.0, 0));
    heading("Y");
    // Y values take the odd places, directly after the X of the same corner: top left is 0 and 1,
    // top right 2 and 3.
    corners("TL:", "TR:", 1, 3);
    corners("BL:", "BR:", 5, 7);

    content = protocol.BuildLayout(grid, "Load SCL...", "Save SCL...", this, &ClipDialogButtonHook<CropDlg>);
    AddChild(content);
    // Enabled by the lock rule once a project is given.
    protocol.buttons.load->SetTags(ViewTag::Disabled, 1, 0);

    preferredWidth = kCropWidth;
    preferredHeight = kCropHeight;
    int32_t clientWidth = 0, clientHeight = 0, bottom = 0;
    ClipDialogClientArea(clientWidth, clientHeight, bottom);
    // Centred, then moved 10 to the right: a client width of 1920 gives (1920 - 750) / 2 + 10 =
    // 595.
    x = (clientWidth - kCropWidth) / 2 + 10;
    y = clientHeight - bottom - kCropHeight - 50;
}

// ---- The protocol's operations ----

void CropDlg::Apply() {
    protocol.WriteTargets();
}

void CropDlg::Revert() {
    protocol.Revert();
}

void CropDlg::ResetDefaults() {
    protocol.ResetDefaults();
}

void CropDlg::Commit(int32_t how) {
    ObjRef keep(this);
    // An edit is recorded only for OK. Otherwise the flag stays set and Close reverts the targets.
    if (how == 1 && protocol.changed) protocol.Commit();
    Close();
}

void CropDlg::SetTargets(const std::vector<RenderNode*>& targets, PlxProject* project) {
    protocol.TakeTargets(targets, project);
    // The name needs the targets just taken, and an empty selection keeps the header as it was.
    // Clearing the flag at the end makes the loaded crop the starting point.
    if (!protocol.targets.empty()) protocol.SetTargetName(protocol.FirstTargetName());
    RefreshControls();
    protocol.changed = false;
}

void CropDlg::Open() {
    Dialog::Open();
}

void CropDlg::Close() {
    ObjRef keep(this);
    // Reverting comes before the window is left, and the reference above keeps the dialog alive in
    // case leaving drops the last other one.
    if (protocol.changed) Revert();
    Dialog::Close();
}

// ---- The controls ----

void CropDlg::RefreshControls() {
    const float* values = Values();
    for (int32_t k = 0; k < kValueCount; ++k)
        sliders[size_t(k)]->SetTags(SliderTag::Value, double(values[k]), 0);
}

void CropDlg::SliderMoved(int32_t entry, double value) {
    if (entry < 0 || entry >= kValueCount) return;
    float* values = Values();
    values[entry] = float(value);
    // Bit 2 of the entry is the axis: a Y value.
    int32_t width = 0, height = 0;
    ClipDialogFrameSize(width, height);
    // Entries come in fours, an X pair and then a Y pair, so the bit worth 2 tells them apart:
    // entries 4 and 5 are X, 6 and 7 are Y.
    const int32_t size = (entry & 2) ? height : width;
    if (entry & 1) {
        // The partner is derived from the edited entry. At a width of 1920, 12.5 percent gives
        // 1920 * 12.5 / 100 = 240 pixels, and 240 pixels gives 12.5 percent back. The size test
        // avoids dividing by zero, and without a size the percent stays as it was.
        values[entry - 1] = size > 0 ? float(size) * values[entry] / 100.0f : 0.0f;
    } else if (size > 0) {
        values[entry + 1] = values[entry] * 100.0f / float(size);
    }
    RefreshControls();
    Apply();
    protocol.changed = true;
}

void CropDlg::LoadList() {
    const char* chosen = OpenFileDialog(kSclTitle, kSclFilter, kSclFolder);
    if (!chosen) return;
    const std::string path = NativePath(chosen);
    float fractions[kCropValues];
    // A cancelled dialog or a failed read returns before the current values are touched. After a
    // good read both forms are worked out again from the fractions.
    if (!ReadSclFile(path.c_str(), fractions)) return;
    CropFractionsToDisplay(fractions, Values());
    RefreshControls();
    Apply();
    protocol.changed = true;
}

void CropDlg::SaveList() {
    const std::string name = protocol.FirstTargetName();
    const std::string proposed = name + ".scl";
    const char* chosen = SaveFileDialog(kSclTitle, kSclFilter, kSclFolder, proposed.c_str());
    if (!chosen) return;
    const std::string path = NativePath(chosen);
    float fractions[kCropValues];
    // The file gets the fractions behind the percent sliders, the same numbers Apply gives the
    // nodes.
    CropDisplayToFractions(Values(), fractions);
    WriteSclFile(path.c_str(), name.c_str(), fractions);
}

void CropDlg::PressRevert() {
    // Apply is not called, so putting the old crop back on the targets is left to Revert.
    Revert();
    RefreshControls();
    protocol.changed = false;
}

void CropDlg::PressReset() {
    ResetDefaults();
    RefreshControls();
    Apply();
    protocol.changed = true;
}

intptr_t CropDlg::SliderHook(void* target, Object*, uint32_t, int32_t entry, void*, TagList* tags) {
    auto* dialog = static_cast<CropDlg*>(target);
    if (dialog && tags) dialog->SliderMoved(entry, tags->GetDouble(SliderTag::Value, 0.0));
    return 0;
}

// ---- The value hooks (no hub slot: only a caller of its own reaches them) ----

bool CropDlg::AdjustValue(uint32_t control, float delta) {
    // The protocol decides whether the id and the moment allow a change, and a refusal leaves
    // controls, targets and flag alone. As Apply reads percents only, an even id such as 2 (entry
    // 1) alters the crop, while an odd one alters the pixel figure shown.
    if (!protocol.HubChange(control, delta, false)) return false;
    RefreshControls();
    Apply();
    protocol.changed = true;
    return true;
}

bool CropDlg::ResetValue(uint32_t control) {
    if (!protocol.HubChange(control, 0.0f, true)) return false;
    RefreshControls();
    Apply();
    protocol.changed = true;
    return true;
}

bool CropDlg::GetValue(uint32_t control, float* value, bool* isDefault) {
    return protocol.GetValue(control, value, isDefault);
}

} // namespace orvel

void CropFractionsToDisplay(const float fractions[16], float display[32]) {
    for (int32_t m = 0; m < 16; ++m) {
        const int32_t size = orvel::CropAxisSize(m);
        const float percent = fractions[m] * 100.0f;
        // The product in single precision, the rounding to three decimals in double.
        const float pixels = size > 0 ? percent * float(size) / 100.0f : 0.0f;
        // Adding 0.5 before floor rounds to the nearest thousandth. A fraction of 0.123456 at
        // width 1920 is 237.03552 pixels, stored as 237.036. The percent below stays unrounded,
        // since it is what gets written back.
        display[2 * m] = float(std::floor(double(pixels) * 1000.0 + 0.5) / 1000.0);
        display[2 * m + 1] = percent;
    }
}
