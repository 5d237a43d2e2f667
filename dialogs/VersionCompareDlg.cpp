/*
 * Sets the player up to show two versions of one clip together and undoes this on closing. The
 * constructor does the setup in a fixed order: layout, clip under the play head, viewer sources,
 * then controls whose selections match. Afterwards the controls' hooks arrive in Chosen, which
 * passes them to the handlers: version choices go to PointViewer, while mode, opacity and alpha
 * are stored and pushed out by ApplyMode. Layouts and viewers are raw pointers, so the handlers
 * reach them through Listed, ViewerA and ViewerB. While a clip is held, the player's frame counts
 * from its in point, which Close adds back.
 */
#include "dialogs/VersionCompareDlg.h"

#include "app/App_Plx.h"
#include "graph/NodeKinds.h"
#include "graph/Tracks.h"
#include "media/items/ThumbItem.h"
#include "orvel/Button.h"
#include "orvel/Gap.h"
#include "orvel/GroupView.h"
#include "orvel/Label.h"
#include "orvel/Modifiers.h"
#include "orvel/Skin.h"
#include "orvel/ToolMain.h"
#include "orvel/VirtualSlider.h"
#include "orvel/base/ClassDef.h"
#include "project/document/PlxProject.h"
#include "views/layout/PlayerLayout.h"
#include "views/player/View_Player.h"
#include "views/timeline/PlayerControls.h"
#include "views/timeline/TrackView.h"

#include <algorithm>
#include <cstdint>

namespace orvel {

namespace {

constexpr uint32_t kKeyV = 86;
// KeyDown tests the modifiers for equality with this mask, so Ctrl+Alt+Shift+V does not match.
constexpr uint32_t kCtrlAlt = kModCtrl | kModAlt;
constexpr int32_t kCompareWidth = 180;
// Hook ids: the constructor gives them to the controls and Chosen switches on them. The two radio
// ids also serve as the column number in OnVersionChosen, so they must stay 0 and 1.
enum CompareControl : int32_t {
    kRadioA = 0,
    kRadioB = 1,
    kMode = 2,
    kOpacity = 3,
    kUseAlpha = 4,
    kReset = 5,
    kClose = 6
};

SkinBorder s_CompareSeparator("View.Separator");

View* NewCompareSeparator() {
    // Must come before the next line, which reads the border.
    s_CompareSeparator.Resolve();
    return NewGap(ViewTag::MinHeight, 2, ViewTag::Weight, 0.0, ViewTag::BorderCold, s_CompareSeparator.border,
                  0);
}

// One column of radios without text, from the highest version at the top down to version 0;
// each item carries its version index.
RadioButtons* NewVersionColumn(int32_t count, int32_t selected, const Hook& hook) {
    TagList list;
    for (int32_t k = 0; k < count; ++k) {
        list.Append(ButtonTag::ItemTitle, "");
        // With count 3 the rows from the top carry 2, 1 and 0. The pointer is only a carrier for
        // the number; Chosen casts it back and nothing is ever read through it.
        list.AddPtr(ButtonTag::ItemPointer, reinterpret_cast<void*>(intptr_t(count - 1 - k)));
    }
    list.AddPtr(ButtonTag::Hook, const_cast<Hook*>(&hook));
    list.SetInt(GroupTag::Spacing, 4, true);
    RadioButtons* column = CreateFromList<RadioButtons>(&list);
    // The selection is a row, not a version: with count 3, row 2 stands for version 0.
    column->SetTags(ButtonTag::Index, selected, ViewTag::Weight, 0.0, 0);
    return column;
}

// The item of version b in a column of count radios.
int32_t VersionItem(int32_t count, int32_t b) {
    // Reverses the numbering of NewVersionColumn: with count 4, version 1 sits in row 4 - 1 - 1 =
    // 2. A version outside the column would give a negative row, so it falls back to row 0.
    return b < count ? count - b - 1 : 0;
}

// The second viewer's first version: 1 when the clip has two or more, else its last.
int32_t SecondVersion(int32_t count) {
    // A count of 3 gives 1 and a count of 1 gives 0; the clamp makes a count of 0 give 0 as well,
    // not -1.
    return count >= 2 ? 1 : std::max(count - 1, 0);
}

orvel::TrackView* TimelinePanel() {
    return ThePlx ? ThePlx->GetTrackView() : nullptr;
}

} // namespace

VersionCompareDlg::VersionCompareDlg(TagList* creation) : Dialog(creation) {
    removeOnClose = true;
    PlxProject* active = ThePlx ? ThePlx->activeProject : nullptr;
    // Must be set before anything else here, because LayoutTool, and through it ViewerA, ViewerB
    // and PointViewer, start from this reference.
    project.Reset(active);

    // These values stand when no clip is found: both columns then get a single radio for version
    // 0, and choosing it does nothing because the clip reference is empty.
    int32_t count = 1, second = 0;
    if (PlayerLayout_Tool* tool = LayoutTool()) {
        compareLayout = tool->LayoutGet("vcomp");
        // The layout is made only when the project has none of this name. Close does not delete
        // it, so a later dialog can find it again with its viewers.
        if (!compareLayout) {
            compareLayout = tool->LayoutCreate("vcomp");
            if (compareLayout) {
                compareLayout->ViewerCreate("A");
                compareLayout->ViewerCreate("B");
            }
        }
        if (compareLayout) {
            viewerA = compareLayout->FindViewer("A");
            viewerB = compareLayout->FindViewer("B");
            if (viewerA) viewerA->SetPosition(0, 0);
            if (viewerB) viewerB->SetPosition(0, 0);
        }
        // Read before the activation below, which would otherwise make "vcomp" the active layout
        // and lose the one to go back to.
        previousLayout = tool->GetActiveLayout();
        tool->LayoutActivate(compareLayout);

        layoutViewer* current = previousLayout ? previousLayout->GetCurrentViewer() : nullptr;
        orvel::TrackView* panel = TimelinePanel();
        PlayerControls* controls = panel ? panel->controls : nullptr;
        const int32_t frame = controls ? controls->GetFrame() : 0;
        bool isTrack = false;
        Thumb_Item* source = current ? current->GetSourceItem(&isTrack) : nullptr;
        // Only a source that comes from a track can lead to a clip; with another source the dialog
        // still opens, but without versions to choose.
        if (source && isTrack) {
            _TrackM* subTrack = GetItemTrack(source);
            track.Reset(subTrack);
            int32_t index = -1;
            _ClipM* found = subTrack ? TrackClipAtFrame(subTrack, frame, &index) : nullptr;
            // Stored before the PointViewer calls below, since PointViewer takes the clip from
            // this member.
            clip.Reset(found);
            if (found) {
                // The "vcomp" viewers count frames from the clip's in point.
                const int32_t inPoint = int32_t(ClipGetRaw(found, "inPoint"));
                // With the play head at frame 130 and an in point of 100, the player goes to frame
                // 30. Close does the reverse.
                if (controls) controls->SetFrame(frame - inPoint);
                // At least 1, so that the columns are never built empty.
                count = std::max(ClipVersionCount(found), 1);
                second = SecondVersion(ClipVersionCount(found));
                PointViewer(ViewerA(), 0);
                PointViewer(ViewerB(), second);
                // Asks the controls for the frame again, because it was changed just above.
                if (panel && controls) panel->CenterOnFrame(controls->GetFrame());
            }
        }
    }

    SetTitle("Compare");

    View* versions = NewHGroup(0);
    versions->AddChild(NewGap(ViewTag::Weight, 1.0, 0));
    // Viewer A starts on version 0, which is the bottom row, count - 1.
    radioA = NewVersionColumn(count, count - 1, Hook{this, &VersionCompareDlg::Chosen, kRadioA, nullptr});
    versions->AddChild(radioA);
    versions->AddChild(NewGap(ViewTag::Weight, 1.0, 0));
    radioB = NewVersionColumn(count, VersionItem(count, second),
                              Hook{this, &VersionCompareDlg::Chosen, kRadioB, nullptr});
    versions->AddChild(radioB);
    versions->AddChild(NewGap(ViewTag::Weight, 1.0, 0));

    Hook modeHook{this, &VersionCompareDlg::Chosen, kMode, nullptr};
    // The order of the items defines the mode numbers: row 0 is "Slice" and row 1 is "Overlay", as
    // ApplyMode tests them.
    modeChoice = NewRadioButtons(ButtonTag::ItemTitle, "Slice", ButtonTag::ItemTitle, "Overlay",
                                 ButtonTag::Hook, &modeHook, 0);
    modeChoice->SetTags(ButtonTag::Index, mode, 0);

    Hook opacityHook{this, &VersionCompareDlg::Chosen, kOpacity, nullptr};
    opacitySlider = NewVirtualSlider(SliderTag::Alignment, 0x02, SliderTag::Minimum, 0.0, SliderTag::Maximum,
                                     1.0, SliderTag::Step, 0.01, SliderTag::FineStep, 0.001,
                                     SliderTag::Precision, 3, SliderTag::ChangeHook, &opacityHook, 0);
    opacitySlider->SetTags(SliderTag::Value, double(opacity), 0);
    View* opacityRow = NewHGroup(0);
    opacityRow->AddChild(
        NewLabel(ViewTag::Title, "Opacity:", ViewTag::Weight, 0.0, LabelTag::AutoWidth, 1, 0));
    opacityRow->AddChild(opacitySlider);
    Hook alphaHook{this, &VersionCompareDlg::Chosen, kUseAlpha, nullptr};
    useAlphaBox = NewCheckBox(ViewTag::Title, "Use Alpha", ButtonTag::Checked, int32_t(useAlpha),
                              ButtonTag::Hook, &alphaHook, 0);
    View* opacityColumn = NewVGroup(GroupTag::Spacing, 5, 0);
    opacityColumn->AddChild(opacityRow);
    opacityColumn->AddChild(useAlphaBox);
    // The slider and the check box share this group so that ApplyMode can disable both with one
    // tag.
    opacityGroup = NewHGroup(0);
    opacityGroup->AddChild(NewGap(ViewTag::FixedWidth, 20, ViewTag::Weight, 1.0, 0));
    opacityGroup->AddChild(opacityColumn);

    Hook resetHook{this, &VersionCompareDlg::Chosen, kReset, nullptr};
    Hook closeHook{this, &VersionCompareDlg::Chosen, kClose, nullptr};
    View* buttons = NewHGroup(ViewTag::MinHeight, 20, GroupTag::Spacing, 10, 0);
    buttons->AddChild(NewButton(ViewTag::Title, "Reset", ButtonTag::Hook, &resetHook, 0));
    buttons->AddChild(NewButton(ViewTag::Title, "Close", ButtonTag::Hook, &closeHook, 0));

    View* root = NewVGroup(GroupTag::Spacing, 10, 0);
    root->AddChild(versions);
    root->AddChild(NewCompareSeparator());
    root->AddChild(modeChoice);
    root->AddChild(opacityGroup);
    root->AddChild(NewCompareSeparator());
    root->AddChild(buttons);
    content = root;
    AddChild(root);

    preferredWidth = kCompareWidth;
    SizeHints hints;
    // Asked only after the root is added, so that the height can follow from the controls.
    GetSizeHints(hints);
    preferredHeight = std::max(hints.minHeight, hints.preferredHeight);
    if (MainToolWindow) {
        int32_t clientWidth = 0, clientHeight = 0, left = 0, top = 0, right = 0, bottom = 0;
        MainToolWindow->GetClientSize(clientWidth, clientHeight);
        MainToolWindow->GetEdgeInsets(left, top, right, bottom);
        // Places the dialog near the lower right corner. Its width of 180 leaves 20 pixels at the
        // right: with a client width of 1920, x is 1720 and the right edge is at 1900. The bottom
        // edge stays 50 pixels above the window's lower inset.
        x = clientWidth - 200;
        y = clientHeight - bottom - preferredHeight - 50;
    }

    if (ThePlx) {
        ThePlx->RegisterView(Hook{this, &VersionCompareDlg::OnProjectChanged, 0, nullptr});
        // Remembers that the registry holds a hook to this object, so that the destructor takes it
        // out again; a hook left behind would point to a destroyed dialog.
        registered = true;
    }
    // Mode and applied mode both start at 1, so this first call leaves the slice mode alone and
    // only gives viewer A its alpha and opacity.
    ApplyMode();
}

VersionCompareDlg::~VersionCompareDlg() {
    if (registered && ThePlx) ThePlx->UnregisterView(this);
}

PlayerLayout_Tool* VersionCompareDlg::LayoutTool() const {
    auto* owner = static_cast<PlxProject*>(project.Get());
    return owner ? owner->Layouts : nullptr;
}

bool VersionCompareDlg::Listed(const PlayerLayout_Layout* layout) const {
    PlayerLayout_Tool* tool = LayoutTool();
    if (!tool || !layout) return false;
    // Compares addresses only and never reads through the given pointer, so it may be one whose
    // layout is already gone.
    return std::any_of(
        tool->layouts.begin(), tool->layouts.end(),
        [layout](const std::unique_ptr<PlayerLayout_Layout>& each) { return each.get() == layout; });
}

layoutViewer* VersionCompareDlg::ViewerA() const {
    // The order of the tests matters: the layout is asked for the viewer only once the tool is
    // known to list that layout. A viewer removed from it gives null.
    return viewerA && Listed(compareLayout) && compareLayout->IndexOfViewer(viewerA) >= 0 ? viewerA : nullptr;
}

layoutViewer* VersionCompareDlg::ViewerB() const {
    return viewerB && Listed(compareLayout) && compareLayout->IndexOfViewer(viewerB) >= 0 ? viewerB : nullptr;
}

int32_t VersionCompareDlg::VersionCount() const {
    return clip ? ClipVersionCount(static_cast<_ClipM*>(static_cast<RenderNode*>(clip.Get()))) : 0;
}

void VersionCompareDlg::PointViewer(layoutViewer* viewer, int32_t version) {
    auto* held = static_cast<_ClipM*>(static_cast<RenderNode*>(clip.Get()));
    if (!viewer || !held) return;
    // A clip that left its track (or a track that was unloaded) has no item: the viewer keeps its source.
    if (auto* item = static_cast<Thumb_Item*>(GetClipItem(held, version))) viewer->SetSourceItem(item);
}

void VersionCompareDlg::ApplyMode() {
    // The slice switch and the disabled state are touched only when the mode changes; slider and
    // check box events skip this part and go straight to viewer A.
    if (mode != appliedMode) {
        View_Player* player = ThePlx ? ThePlx->playerView : nullptr;
        // The player is switched only while it sits in the same window as this dialog.
        if (player && window && player->HostTool() == window) player->SliceActivate(mode == 0);
        if (opacityGroup) opacityGroup->SetTags(ViewTag::Disabled, int32_t(mode != 1), 0);
        appliedMode = mode;
    }
    if (layoutViewer* a = ViewerA()) {
        // "Slice" shows A fully opaque without its alpha, but the members keep the user's choice:
        // an opacity of 0.4 comes back on return to "Overlay".
        a->keepAlpha = uint8_t(mode == 1 && useAlpha);
        a->opacity = mode == 1 ? opacity : 1.0f;
    }
}

void VersionCompareDlg::OnVersionChosen(int32_t column, int32_t version) {
    // Without a clip there are no versions to point at, as when none was found or after Close.
    if (!clip || (column != 0 && column != 1)) return;
    PointViewer(column == 0 ? ViewerA() : ViewerB(), version);
}

void VersionCompareDlg::OnModeChosen(int32_t chosen) {
    mode = chosen;
    ApplyMode();
}

void VersionCompareDlg::OnOpacity(TagList* tags) {
    // A message without a value leaves the opacity as it was.
    if (tags && tags->Has(SliderTag::Value)) opacity = float(tags->GetDouble(SliderTag::Value, opacity));
    ApplyMode();
}

void VersionCompareDlg::OnUseAlpha(TagList* tags) {
    if (tags && tags->Has(ButtonTag::Checked)) useAlpha = tags->GetInt(ButtonTag::Checked, 0) != 0;
    ApplyMode();
}

void VersionCompareDlg::OnReset() {
    opacity = 1.0f;
    mode = 1;
    useAlpha = true;
    // Counted anew, since the clip's versions may have changed since the columns were built. With
    // 4 versions A gets row 3 (version 0) and B row 2 (version 1); without a clip both get row 0.
    const int32_t count = VersionCount();
    modeChoice->SetTags(ButtonTag::Index, mode, 0);
    useAlphaBox->SetChecked(useAlpha);
    opacitySlider->SetTags(SliderTag::Value, double(opacity), 0);
    radioA->SetTags(ButtonTag::Index, std::max(count - 1, 0), 0);
    const int32_t second = SecondVersion(count);
    radioB->SetTags(ButtonTag::Index, VersionItem(count, second), 0);
    if (clip) {
        PointViewer(ViewerA(), 0);
        PointViewer(ViewerB(), second);
    }
    ApplyMode();
}

void VersionCompareDlg::Close() {
    ObjRef keep(this); // leaving the window may release the last reference
    // When OnProjectChanged closes the dialog, this is already the new project's tool. A layout of
    // the former project is not listed there and is left alone.
    if (PlayerLayout_Tool* tool = LayoutTool())
        if (Listed(previousLayout)) tool->LayoutActivate(previousLayout);
    orvel::TrackView* panel = TimelinePanel();
    if (panel && panel->controls && clip) {
        // Turns the clip frame back into a sequence frame: in point 100 and player frame 35 give
        // 135, so steps made while comparing are kept.
        const int32_t inPoint = int32_t(ClipGetRaw(static_cast<RenderNode*>(clip.Get()), "inPoint"));
        const int32_t frame = inPoint + panel->controls->GetFrame();
        panel->controls->SetFrame(frame);
        panel->CenterOnFrame(frame);
    }
    previousLayout = nullptr;
    // Dropping the clip also keeps a second Close from adding the in point to the frame again.
    clip.Reset();
    Dialog::Close();
}

bool VersionCompareDlg::KeyDown(uint32_t key, uint32_t modifiers) {
    if (key == kKeyV && modifiers == kCtrlAlt) {
        Close();
        return true;
    }
    return false;
}

intptr_t VersionCompareDlg::OnProjectChanged(void* target, Object*, uint32_t, int32_t, void*, TagList* tags) {
    auto* dialog = static_cast<VersionCompareDlg*>(target);
    if (!dialog) return 0;
    // Replaced even when the dialog is closed, and before Close below, which looks up the layout
    // tool through it. Without tags the reference becomes empty.
    dialog->project.Reset(tags ? static_cast<Object*>(tags->GetPtr(0x60020001, nullptr)) : nullptr);
    if (dialog->IsOpen()) dialog->Close();
    return 0;
}

intptr_t VersionCompareDlg::Chosen(void* target, Object*, uint32_t, int32_t id, void* data, TagList* tags) {
    auto* dialog = static_cast<VersionCompareDlg*>(target);
    switch (id) {
    case kRadioA:
    case kRadioB:
        // The item pointer is the version number stored by NewVersionColumn; when it is missing,
        // null reads as version 0.
        dialog->OnVersionChosen(id, int32_t(reinterpret_cast<intptr_t>(
                                        tags ? tags->GetPtr(ButtonTag::ItemPointer, nullptr) : nullptr)));
        break;
    case kMode:
        // A message without an index keeps the current mode.
        dialog->OnModeChosen(tags ? tags->GetInt(ButtonTag::Index, dialog->mode) : dialog->mode);
        break;
    case kOpacity:
        dialog->OnOpacity(tags);
        break;
    case kUseAlpha:
        dialog->OnUseAlpha(tags);
        break;
    case kReset:
        dialog->OnReset();
        break;
    case kClose:
        dialog->CloseFromButton();
        break;
    default:
        break;
    }
    return 0;
}

} // namespace orvel
