#pragma once
// orvel::StereoAdjustDlg ("Clip Stereo Adjust") edits the stereo adjustment of target versions:
// the shifts "shiftX", "shiftY" and the "zoom", fractions of the frame on the node. Each is shown
// twice, in pixels of the project frame ("PROJECTWIDTH", "PROJECTHEIGHT", read at every
// conversion) and in percent: the six values shift X pixels, shift X percent, shift Y pixels,
// shift Y percent, zoom pixels (how much wider the zoomed frame is), zoom percent (value ids 1
// to 6). Only the percent values reach the nodes.
//
// It follows the clip dialog protocol (ClipDialogProtocol): live preview, "Revert", "Reset", "OK"
// as one undo step "Stereo Adjust", hub slot 6 with the mode word 0x7fff0004. "Load SAL..." and
// "Save SAL..." read and write stereo adjust lists. A frame size of 0 or below (a project layer
// written by hand) converts no pixels to percent: the percent keeps its value and pixels show 0.
//
// Built with NewStereoAdjustDlg (title 0x30020000 and the View tags; the player passes its view id
// 6), added open to a tool window, then given targets and project with SetTargets. Removed from
// the window when closed. Main thread only.
#include "dialogs/ClipDialogProtocol.h"
#include "orvel/Dialog.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class PlxProject;
class RenderNode;

namespace orvel {

class VirtualSlider;

class StereoAdjustDlg : public Dialog {
public:
    static constexpr int32_t kValueCount = 6;

    explicit StereoAdjustDlg(TagList* creation = nullptr);

    // Values 2, 4 and 6 / 100 into every target, then all six reported to the hub.
    virtual void Apply();
    virtual std::string GetTargetName();
    virtual void Revert();
    virtual void ResetDefaults();
    // how 1 (OK) records a change as one undo step; then the dialog closes in every case.
    virtual void Commit(int32_t how);
    virtual void SetTargets(const std::vector<RenderNode*>& targets, PlxProject* project);

    // Each value on its own: the other of its pair is not recomputed.
    bool AdjustValue(uint32_t control, float delta) override;
    bool GetValue(uint32_t control, float* value, bool* isDefault) override;
    bool ResetValue(uint32_t control) override;
    // Registers as the hub's slot 6 target with the stereo mode word.
    void Open() override;
    // Reverts when changed, closes (leaving the window), then gives the hub slot back.
    void Close() override;

    void RefreshControls();
    // Value at position 0 to 5 set; the other of its pair follows, unrounded.
    void SliderMoved(int32_t position, double value);
    // 0 "Revert", 1 "Reset", 2 "Load SAL...", 3 "Save SAL...".
    void OnSalButton(int32_t button);

    float* Values() { return protocol.current.data(); }
    bool Changed() const { return protocol.changed; }

    ClipDialogProtocol protocol;
    std::array<VirtualSlider*, kValueCount> sliders{};

private:
    static intptr_t SliderHook(void* target, Object* sender, uint32_t message, int32_t position, void* data,
                               TagList* tags);
    static intptr_t ButtonHook(void* target, Object* sender, uint32_t message, int32_t id, void* data,
                               TagList* tags);
};

template <class... A> StereoAdjustDlg* NewStereoAdjustDlg(const A&... args) {
    return NewObject<StereoAdjustDlg>(args...);
}

} // namespace orvel

// A node's shift x, shift y and zoom into the dialog's six display values: percent = value x 100,
// pixels rounded half up to three decimals.
void StereoAdjustToDisplay(const float adjust[3], float display[6]);
