#pragma once
// orvel::CropDlg ("Clip Stereo Crop") edits the stereo crop of target versions: for the left and
// the right eye the X and Y of the four image corners, sixteen fractions of the frame
// (cropL_TLX .. cropR_BRY). Each is shown twice, in pixels of the project frame ("PROJECTWIDTH"
// for X, "PROJECTHEIGHT" for Y, read at every conversion) and in percent; entry 2m of the 32
// values is crop value m in pixels and 2m + 1 in percent. The percent entries are the truth: they
// alone reach the nodes, the commit and the list files.
//
// It follows the clip dialog protocol (ClipDialogProtocol): live preview, "Revert", "Reset", "OK"
// as one undo step "Crop". It serves no hub slot. "Load SCL..." and "Save SCL..." read and write
// stereo crop lists. A frame size of 0 or below (a project layer written by hand) converts no
// pixels to percent: the percent, and so the node, keeps its value and pixels show 0.
//
// Built with NewCropDlg (title 0x30020000 and the View tags), added open to a tool window, then
// given targets and project with SetTargets. Removed from the window when closed. Main thread only.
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

class CropDlg : public Dialog {
public:
    static constexpr int32_t kValueCount = 32;

    explicit CropDlg(TagList* creation = nullptr);

    // The percent entries / 100 into every target.
    virtual void Apply();
    virtual void Revert();
    virtual void ResetDefaults();
    // how 1 (OK) records a change as one undo step; then the dialog closes in every case.
    virtual void Commit(int32_t how);
    virtual void SetTargets(const std::vector<RenderNode*>& targets, PlxProject* project);

    // Value ids 1 to 32 (entry id - 1), each on its own: the pixel and percent of a pair are not
    // brought back in step.
    bool AdjustValue(uint32_t control, float delta) override;
    bool GetValue(uint32_t control, float* value, bool* isDefault) override;
    bool ResetValue(uint32_t control) override;
    void Open() override;
    // Reverts when changed, then closes (leaving the window).
    void Close() override;

    void RefreshControls();
    // Entry k (0 to 31) set to a value; the other entry of its pair follows, unrounded.
    void SliderMoved(int32_t entry, double value);
    void LoadList();
    void SaveList();
    void PressRevert();
    void PressReset();

    float* Values() { return protocol.current.data(); }
    bool Changed() const { return protocol.changed; }

    ClipDialogProtocol protocol;
    std::array<VirtualSlider*, kValueCount> sliders{};

private:
    static intptr_t SliderHook(void* target, Object* sender, uint32_t message, int32_t entry, void* data,
                               TagList* tags);
};

template <class... A> CropDlg* NewCropDlg(const A&... args) {
    return NewObject<CropDlg>(args...);
}

} // namespace orvel

// Sixteen crop fractions into the dialog's 32 display values: percent = fraction x 100, pixels
// rounded half up to three decimals.
void CropFractionsToDisplay(const float fractions[16], float display[32]);
