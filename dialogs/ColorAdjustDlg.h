#pragma once
// orvel::ColorAdjustDlg ("Clip Color Adjust") edits the primary colour correction of target
// versions: gain, brightness (offset) and gamma for red, green and blue, saturation, temperature
// and the left and right eye switches, the thirteen values in the clip node's parameter order.
// It follows the clip dialog protocol (ClipDialogProtocol): live preview on the version nodes,
// "Revert", "Reset", "OK" as one undo step "Color Adjust", and hub slot 3 (value ids 1 to 13, and
// 257 to 259 for a whole column of gains, brightnesses or gammas). "Load CDL..." and
// "Save CDL..." read and write colour decision lists.
//
// A slider moved without Ctrl moves its column in all three channels by the same amount (gammas
// held at 0 or above, as their sliders show them); with Ctrl, and for saturation and
// temperature, only its own value.
//
// orvel::PlayerColorAdjustDlg ("Player Color Adjust") edits, with the same controls, the colour
// correction the players apply for a project: no targets, no script, no undo; changes go straight
// into the project, and Cancel or closing while changed puts back what the project held when the
// dialog took it.
//
// Built with NewColorAdjustDlg / NewPlayerColorAdjustDlg (title 0x30020000 and the View tags),
// added open to a tool window, then given targets and project with SetTargets. Removed from the
// window when closed. Main thread only.
#include "dialogs/ClipDialogProtocol.h"
#include "orvel/Dialog.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class PlxProject;
class RenderNode;

namespace orvel {

class CheckBox;
class VirtualSlider;

class ColorAdjustDlg : public Dialog {
public:
    static constexpr int32_t kValueCount = 13;
    // Value ids 257, 258, 259: the three gains, brightnesses or gammas together.
    static constexpr uint32_t kGainsId = 257, kBrightnessesId = 258, kGammasId = 259;

    explicit ColorAdjustDlg(TagList* creation = nullptr);

    // The current values into every target, then all thirteen reported to the hub.
    virtual void Apply();
    virtual std::string GetTargetName();
    virtual void Revert();
    virtual void ResetDefaults();
    // how 1 (OK) records a change as one undo step; then the dialog closes in every case.
    virtual void Commit(int32_t how);
    virtual void SetTargets(const std::vector<RenderNode*>& targets, PlxProject* project);

    bool AdjustValue(uint32_t control, float delta) override;
    bool GetValue(uint32_t control, float* value, bool* isDefault) override;
    bool ResetValue(uint32_t control) override;
    // Registers as the hub's slot 3 target with the colour mode word.
    void Open() override;
    // Reverts when changed, closes (leaving the window), then gives the hub slot back.
    void Close() override;

    // The controls show the current values.
    void RefreshControls();
    // A slider moved to a value, a check box toggled, and the buttons.
    void SliderMoved(int32_t index, double value);
    void CheckToggled(int32_t index, bool checked);
    void LoadList();
    void SaveList();
    void PressRevert();
    void PressReset();

    float* Values() { return protocol.current.data(); }
    bool Changed() const { return protocol.changed; }

    ClipDialogProtocol protocol;
    std::array<VirtualSlider*, 11> sliders{};
    std::array<CheckBox*, 2> eyeBoxes{};

protected:
    ColorAdjustDlg(TagList* creation, const char* title);
    // Applies a hub adjust (reset: to defaults) to the value(s) of an id; false for another id.
    bool ChangeById(uint32_t id, float delta, bool reset);
    void SetChanged(bool on) { protocol.changed = on; }

private:
    void Build(const char* title);
    static intptr_t SliderHook(void* target, Object* sender, uint32_t message, int32_t index, void* data,
                               TagList* tags);
    static intptr_t CheckHook(void* target, Object* sender, uint32_t message, int32_t index, void* data,
                              TagList* tags);
};

class PlayerColorAdjustDlg : public ColorAdjustDlg {
public:
    explicit PlayerColorAdjustDlg(TagList* creation = nullptr);

    // Into the project, when there is one; no hub report.
    void Apply() override;
    // The project's name, or "Player".
    std::string GetTargetName() override;
    void Revert() override;
    void ResetDefaults() override;
    void Commit(int32_t how) override;
    // The base's, then (with a project) the project's player colour as current and saved values,
    // and the project's player colour adjust switched on.
    void SetTargets(const std::vector<RenderNode*>& targets, PlxProject* project) override;
    void Open() override;
};

template <class... A> ColorAdjustDlg* NewColorAdjustDlg(const A&... args) {
    return NewObject<ColorAdjustDlg>(args...);
}
template <class... A> PlayerColorAdjustDlg* NewPlayerColorAdjustDlg(const A&... args) {
    return NewObject<PlayerColorAdjustDlg>(args...);
}

} // namespace orvel
