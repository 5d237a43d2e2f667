#pragma once
// orvel::VersionCompareDlg: compares two versions of the clip under the player's play head. It
// draws no pictures itself: it sets up the player layout "vcomp" with two viewers "A" and "B" at
// one place, points them at the chosen versions and switches the player between "Overlay" (A over
// B with A's opacity and use-alpha setting) and "Slice" (the player's slice mode). Closing returns
// the player to the layout active before and to the same frame of the sequence. Nothing it does
// is written as script or recorded for undo.
//
// The track and the clip are held by counted references, the project too; the previous layout and
// the viewers are used only while the project's layout tool still lists them (compared by
// identity), so a layout deleted meanwhile is never touched.
//
// Built with NewVersionCompareDlg (ViewTag::Title, default "Compare"; the player passes ViewTag::Id
// 2), added closed to the player's tool window and opened by the player's toggle. Main thread only.
#include "orvel/Dialog.h"
#include "orvel/base/ObjRef.h"

#include <cstdint>

class PlayerLayout_Layout;
class PlayerLayout_Tool;
class PlxProject;
class layoutViewer;

namespace orvel {

class CheckBox;
class RadioButtons;
class VirtualSlider;

class VersionCompareDlg : public Dialog {
public:
    explicit VersionCompareDlg(TagList* creation = nullptr);
    // Leaves the application's view registry.
    ~VersionCompareDlg() override;

    // The control surface gets no values from this dialog.
    bool AdjustValue(uint32_t control, float delta) override { return false; }
    bool GetValue(uint32_t control, float* value, bool* isDefault) override { return false; }
    bool ResetValue(uint32_t control) override { return false; }
    void Open() override { Dialog::Open(); }
    // The previous layout back (when the tool still lists it), the sequence frame back, then the
    // dialog closes.
    void Close() override;
    // Ctrl+Alt+V closes the dialog and is used; every other key goes on.
    bool KeyDown(uint32_t key, uint32_t modifiers) override;
    // The "Close" button's way out.
    virtual void CloseFromButton() { Close(); }

    void OnVersionChosen(int32_t column, int32_t version);
    void OnModeChosen(int32_t chosen);
    void OnOpacity(TagList* tags);
    void OnUseAlpha(TagList* tags);
    void OnReset();
    // The view registry's hook: the project that becomes active is the dialog's; an open dialog closes.
    static intptr_t OnProjectChanged(void* target, Object* sender, uint32_t message, int32_t id, void* data,
                                     TagList* tags);

    // The layout tool of the dialog's project, and the layout and viewers while it lists them.
    PlayerLayout_Tool* LayoutTool() const;
    bool Listed(const PlayerLayout_Layout* layout) const;
    layoutViewer* ViewerA() const;
    layoutViewer* ViewerB() const;

    RadioButtons* radioA = nullptr;
    RadioButtons* radioB = nullptr;
    View* opacityGroup = nullptr;
    RadioButtons* modeChoice = nullptr;
    CheckBox* useAlphaBox = nullptr;
    VirtualSlider* opacitySlider = nullptr;
    ObjRef project;                                // a PlxProject
    PlayerLayout_Layout* previousLayout = nullptr; // validated before use
    PlayerLayout_Layout* compareLayout = nullptr;  // "vcomp"; validated before use
    ObjRef track;                                  // the sub's main track node
    ObjRef clip;                                   // the clip under the play head, or none
    layoutViewer* viewerA = nullptr;
    layoutViewer* viewerB = nullptr;
    int32_t mode = 1; // 0 Slice, 1 Overlay
    int32_t appliedMode = 1;
    float opacity = 1.0f;
    bool useAlpha = true;
    bool registered = false;

private:
    void ApplyMode();
    void PointViewer(layoutViewer* viewer, int32_t version);
    int32_t VersionCount() const;
    static intptr_t Chosen(void* target, Object* sender, uint32_t message, int32_t id, void* data,
                           TagList* tags);
};

template <class... A> VersionCompareDlg* NewVersionCompareDlg(const A&... args) {
    return NewObject<VersionCompareDlg>(args...);
}

} // namespace orvel
