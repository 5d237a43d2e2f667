// The transport bar as a widget: its three groups of fields, read-outs and buttons, their layout,
// the read-outs' text hooks, the frame-kind menu and the edits of clip points through the fields.
#include "orvel/Button.h"
#include "orvel/Gap.h"
#include "orvel/Label.h"
#include "orvel/Menus/ContextMenu.h"
#include "orvel/Menus/Menu.h"
#include "orvel/Skin.h"
#include "orvel/Tool.h"
#include "orvel/VirtualSlider.h"
#include "platform/StrBuf.h"
#include "project/EditScripts.h"
#include "project/ProjectServices.h"
#include "views/PlayerHost.h"
#include "views/timeline/ClipPoints.h"
#include "views/timeline/PlayerControls.h"
#include "views/timeline/TrackControlFrame.h"
#include "views/timeline/TrackView.h"

#include <algorithm>
#include <string>

namespace orvel {

namespace {

// Lays out the bar and keeps it in step with the panel's current clip and the active project.
// SetFrame stores the frame and asks the panel which clip is current; when that changes,
// RefreshClipFields loads the clip's points into the fields. In the other direction the slider
// hooks reach EditClipField, which changes the track and has the panel refresh. Static hook
// functions turn their target back into the bar and pass on to its methods. A project hook and a
// lock listener, dropped again in the destructor, decide whether the clip fields can be used.
SkinNumber s_BarTopMargin("Controls.Player.TopMargin", 0);
SkinNumber s_BarHeight("Controls.Player.Height", 0);
SkinNumber s_BarButtonWidth("Controls.Player.Width", 0);
SkinNumber s_BarPlayWidth("Controls.Player.PlayWidth", 0);
SkinPicture s_BarPrevAll("Controls.Player.PrevAllImage", 0, 0);
SkinPicture s_BarPrevClip("Controls.Player.PrevClipImage", 0, 0);
SkinPicture s_BarPrevFrame("Controls.Player.PrevFrameImage", 0, 0);
SkinPicture s_BarPlay("Controls.Player.PlayButtonImage", 0, 0);
SkinPicture s_BarStop("Controls.Player.StopButtonImage", 0, 0);
SkinPicture s_BarNextFrame("Controls.Player.NextFrameImage", 0, 0);
SkinPicture s_BarNextClip("Controls.Player.NextClipImage", 0, 0);
SkinPicture s_BarNextAll("Controls.Player.NextAllImage", 0, 0);
SkinBorder s_BarBorderCold("Controls.Player.Border.Cold");
SkinBorder s_BarBorderHot("Controls.Player.Border.Hot");
SkinFont s_BarLargeFont("Controls.Player.LargeFont");

// Messages of the application's view registry and their tags: the project that stops being
// active, and the one that becomes active (null when none does).
constexpr uint32_t kProjectLeaves = 0x60020000;
constexpr uint32_t kProjectBecomes = 0x60020001;

// The language argument of RunScript; TrackView::RunEdit passes the same number for its Lua text.
constexpr int32_t kLuaLanguage = 1;

// Resolves the item before reading it, as the file-level items are built with only a name and a
// default. The cast drops a fraction, so 24.8 gives 24.
int32_t SkinInt(SkinNumber& item) {
    item.Resolve();
    return int32_t(item.value);
}

PlxPicture* SkinPic(SkinPicture& item) {
    item.Resolve();
    return item.picture;
}

// Gives 0.0 both for a call without tags and for tags that lack a value.
double SliderValue(TagList* tags) {
    return tags ? tags->GetDouble(SliderTag::Value, 0.0) : 0.0;
}

// The cast is unchecked: it holds because the hooks naming functions of this class are made with
// the bar itself as target.
PlayerControls* Bar(void* target) {
    return static_cast<PlayerControls*>(target);
}

// A text hook answers through the buffer in its tags, not through its return value; without tags
// or buffer nothing is written.
void WriteHookText(TagList* tags, const std::string& text) {
    if (auto* buffer = tags ? static_cast<StrBuf*>(tags->GetPtr(LabelTag::HookBuffer, nullptr)) : nullptr)
        buffer->Set(text.c_str());
}

} // namespace

PlayerControls::PlayerControls(TagList* creation) : GroupView(creation) {
    // The children are built before UpdateEditable, which sets the disabled flag on their fields.
    // The host is kept in a member so that the destructor takes the hook off the object it was
    // added to. The last two calls give the bar its starting state without waiting for a project
    // message.
    orientation = 0;
    BuildChildren();
    projectHookHost = &ThePlayerHost();
    projectHookHost->AddProjectHook(Hook{this, &PlayerControls::OnProjectChanged, 0, nullptr});
    ListenToProject(Projects().ActiveProject());
    UpdateEditable(Projects().ActiveProject());
}

PlayerControls::~PlayerControls() {
    // A bar that goes while open must not stay the hub's target.
    if (open) ThePlayerHost().UnregisterHubTarget(2, this);
    // Null drops the lock listener without adding another, so no project keeps a hook to the
    // destroyed bar.
    ListenToProject(nullptr);
    projectHookHost->RemoveProjectHook(this);
}

void PlayerControls::BuildChildren() {
    s_BarLargeFont.Resolve();
    const FontKey* large = s_BarLargeFont.font;
    // The fields share one whole-number setup, stepping by 1 between -1000000 and 1000000, and
    // differ only in their hooks.
    auto field = [&](Hook* press, Hook* change, Hook* release) {
        return NewVirtualSlider(ViewTag::Font, large, ViewTag::MinWidth, 40, SliderTag::IntegerMode, 1,
                                SliderTag::Step, 1.0, SliderTag::FineStep, 1.0, SliderTag::PixelScale, 0.1,
                                SliderTag::Minimum, -1000000.0, SliderTag::Maximum, 1000000.0,
                                SliderTag::PressHook, press, SliderTag::ChangeHook, change,
                                SliderTag::ReleaseHook, release, 0);
    };
    // One function serves press, change and release; EditClipField tells them apart by the
    // message.
    auto editHooks = [&](HookFunc func) {
        Hook hook{this, func, 0, nullptr};
        return field(&hook, &hook, &hook);
    };
    Hook frameHook{this, &PlayerControls::OnFrameEdit, 0, nullptr};
    // Moving the frame does not edit the track, so this field needs no start value from a press
    // and no script on release.
    Hook none;
    frameField = field(&none, &frameHook, &none);
    inField = editHooks(&PlayerControls::OnInEdit);
    lengthField = editHooks(&PlayerControls::OnLengthEdit);
    mediaInField = editHooks(&PlayerControls::OnMediaInEdit);

    // The read-outs: the label's size comes from its font first, then the bar's sizes apply.
    auto label = [&](HookFunc func) {
        Hook hook{this, func, 0, nullptr};
        return NewLabel(ViewTag::Font, large, LabelTag::Alignment, 0x12, LabelTag::TextHook, &hook, 0);
    };
    Label* clipOut = label(&PlayerControls::OnClipOutText);
    clipOut->SetTags(ViewTag::MinWidth, 40, 0);
    Label* mediaFrame = label(&PlayerControls::OnMediaFrameText);
    mediaFrame->SetTags(ViewTag::MinWidth, 40, 0);
    Hook menuHook{this, &PlayerControls::OnFrameKindMenu, 0, nullptr};
    mediaFrame->SetTags(ViewTag::RightClickHook, &menuHook, 0);
    Label* timeCode = label(&PlayerControls::OnTimeCodeText);
    timeCode->SetTags(ViewTag::MinHeight, 10, ViewTag::FixedWidth, 140, 0);

    auto frame = [](const char* title, View* child, bool fixedWeight) {
        TrackControlFrame* made = NewTrackControlFrame(ViewTag::Title, title, ViewTag::Child, child, 0);
        if (fixedWeight) made->SetTags(ViewTag::Weight, 0.0, 0);
        return made;
    };
    auto gap = []() { return NewGap(0); };

    View* clipRow =
        NewHGroup(ViewTag::MinHeight, 40, ViewTag::Weight, 0.0, GroupTag::Spacing, 15, ViewTag::Child, gap(),
                  ViewTag::Child, frame("Clip In", mediaInField, true), ViewTag::Child,
                  frame("Clip Out", clipOut, true), ViewTag::Child, frame("In", inField, true),
                  ViewTag::Child, frame("Length", lengthField, true), 0);
    leftGroup = NewVGroup(ViewTag::Child, clipRow, ViewTag::Child, gap(), 0);

    struct ButtonSpec {
        SkinPicture* picture;
        bool play;
    };
    // The order of this table is the command numbering: play stands at index 3 and sends command
    // 4, the next row sends 5. Moving a row changes the command its button gives to DoCommand.
    const ButtonSpec specs[7] = {{&s_BarPrevAll, false}, {&s_BarPrevClip, false},  {&s_BarPrevFrame, false},
                                 {&s_BarPlay, true},     {&s_BarNextFrame, false}, {&s_BarNextClip, false},
                                 {&s_BarNextAll, false}};
    const int32_t buttonWidth = SkinInt(s_BarButtonWidth), playWidth = SkinInt(s_BarPlayWidth);
    View* buttonRow =
        NewHGroup(ViewTag::MinHeight, SkinInt(s_BarHeight), ViewTag::Weight, 0.0, GroupTag::Spacing, 2, 0);
    buttonRow->AddChild(NewObject<HGap>(ViewTag::MinWidth, 20, ViewTag::Weight, 1.0, 0));
    for (int i = 0; i < 7; ++i) {
        // The press hook carries the command number: buttons 1 to 7 send commands 1 to 7.
        Hook press{this, &PlayerControls::OnButton, i + 1, nullptr};
        Button* button =
            NewButton(ButtonTag::Hook, &press, ButtonTag::ColdPicture, SkinPic(*specs[i].picture),
                      ViewTag::MinWidth, specs[i].play ? playWidth : buttonWidth, ViewTag::Weight, 0.0, 0);
        if (specs[i].play) {
            // A right click plays backward.
            Hook backward{this, &PlayerControls::OnButton, 8, nullptr};
            button->SetTags(ViewTag::RightClickHook, &backward, 0);
            // Kept apart from the row so that ShowPlayPicture can swap its picture.
            playButton = button;
        }
        buttons[i] = button;
        buttonRow->AddChild(button);
    }
    s_BarBorderCold.Resolve();
    s_BarBorderHot.Resolve();
    buttons[0]->borderCold = s_BarBorderCold.border;
    buttons[0]->borderHot = s_BarBorderHot.border;
    buttonRow->AddChild(NewObject<HGap>(ViewTag::MinWidth, 20, ViewTag::Weight, 1.0, 0));
    centreGroup =
        NewVGroup(ViewTag::Child,
                  NewObject<VGap>(ViewTag::FixedHeight, SkinInt(s_BarTopMargin), ViewTag::Weight, 1.0, 0),
                  ViewTag::Child, buttonRow, ViewTag::Child, gap(), 0);

    // Held in a member because SetFrameKind changes its title later.
    mediaFrameFrame = frame("MFrame", mediaFrame, true);
    View* frameRow =
        NewHGroup(ViewTag::FixedHeight, 40, GroupTag::Spacing, 15, ViewTag::Child,
                  frame("Time", timeCode, false), ViewTag::Child, frame("Frame", frameField, true),
                  ViewTag::Child, mediaFrameFrame, ViewTag::Child, gap(), 0);
    rightGroup = NewVGroup(ViewTag::Child, frameRow, ViewTag::Child, gap(), 0);

    AddChild(leftGroup);
    AddChild(centreGroup);
    AddChild(rightGroup);
}

// ---- Layout ----

void PlayerControls::SetBounds(int32_t newX, int32_t newY, int32_t w, int32_t h) {
    // Comes first because x, y, width and height below are the bar's new rectangle.
    View::SetBounds(newX, newY, w, h);
    const BorderInsets borders = GetBorderInsets(this);
    const int32_t left = ContainerInset(this, borders, 0), top = ContainerInset(this, borders, 1);
    const int32_t innerWidth = width - left - ContainerInset(this, borders, 2);
    const int32_t innerHeight = height - top - ContainerInset(this, borders, 3);
    SizeHints centre;
    centreGroup->GetSizeHints(centre);
    // Both sides get one width, so the centre group stays in the middle whatever they hold. With
    // innerWidth 1000, a centre of 300 and spacing 10, side is (1000 - 300 - 20) / 2 = 340; from
    // the inner edge, left starts at 0, centre at 350 and right at 660. An odd pixel stays unused
    // at the right end.
    const int32_t side = (innerWidth - centre.minWidth - 2 * spacing) / 2;
    int32_t at = x + left;
    leftGroup->SetBounds(at, y + top, side, innerHeight);
    at += side + spacing;
    centreGroup->SetBounds(at, y + top, centre.minWidth, innerHeight);
    at += centre.minWidth + spacing;
    rightGroup->SetBounds(at, y + top, side, innerHeight);
}

void PlayerControls::GetSizeHints(SizeHints& hints) {
    SizeHints l, c, r;
    leftGroup->GetSizeHints(l);
    centreGroup->GetSizeHints(c);
    rightGroup->GetSizeHints(r);
    // Twice the wider side, because SetBounds gives both sides the same width. Side minimums of
    // 200 and 260 with a centre of 300 make 820, and two gaps of 10 added below bring it to 840,
    // apart from what FinishContainerHints changes.
    hints.minWidth = 2 * std::max(l.minWidth, r.minWidth) + c.minWidth;
    // The smaller maximum sets the limit, since the sides grow together and neither may pass its
    // own.
    hints.maxWidth = 2 * std::min(l.maxWidth, r.maxWidth) + c.maxWidth;
    hints.preferredWidth = 2 * std::max(l.preferredWidth, r.preferredWidth) + c.preferredWidth;
    hints.minHeight = std::max({l.minHeight, c.minHeight, r.minHeight});
    hints.maxHeight = std::min({l.maxHeight, c.maxHeight, r.maxHeight});
    hints.preferredHeight = (l.preferredHeight + c.preferredHeight + r.preferredHeight) / 3;
    FinishContainerHints(this, hints);
    hints.minWidth += 2 * spacing;
    hints.maxWidth += 2 * spacing;
    hints.preferredWidth += 2 * spacing;
}

// ---- Showing the frame and the clip ----

int32_t PlayerControls::SetFrame(int32_t f) {
    frame = f;
    if (frameField) frameField->SetTags(SliderTag::Value, double(f), 0);
    if (panel) {
        // The panel must look up its clip for the new frame before the comparison, or the fields
        // would stay on the previous clip.
        panel->UpdateCurrentClip();
        if (panel->CurrentClip() != currentClip) {
            currentClip = panel->CurrentClip();
            // Only a change of clip reloads the fields, and then even one being dragged. With no
            // clip at the frame they keep their last numbers.
            if (currentClip) RefreshClipFields(false);
        }
    }
    return frame;
}

void PlayerControls::RefreshClipFields(bool skipDragged) {
    // The remembered clip serves only while no panel is set. skipDragged spares the field under
    // the mouse, so that a refresh does not overwrite the value being dragged.
    _ClipM* clip = panel ? panel->CurrentClip() : currentClip;
    if (!clip) return;
    auto show = [skipDragged](VirtualSlider* field, int32_t value) {
        if (field && !(skipDragged && field->dragging)) field->SetTags(SliderTag::Value, double(value), 0);
    };
    const int32_t in = RoundedParam(clip, "inPoint"), out = RoundedParam(clip, "outPoint");
    show(inField, in);
    // Length is derived from the two points: in 10 and out 50 show 40. EditClipField turns it back
    // into an out point on release.
    show(lengthField, out - in);
    // Without the version the Clip In field keeps its value.
    if (_ClipV* version = ClipGetVersion(clip, panel ? panel->VersionIndex() : 0))
        show(mediaInField, RoundedParam(version, "mediaIn"));
}

void PlayerControls::Notify(uint32_t counter) {
    GroupView::Notify(counter);
    RefreshClipFields(true);
}

void PlayerControls::Open() {
    GroupView::Open();
    ThePlayerHost().RegisterHubTarget(2, this);
}

void PlayerControls::Close() {
    // The reverse order of Open: the bar leaves the hub before the base class closes it.
    ThePlayerHost().UnregisterHubTarget(2, this);
    GroupView::Close();
}

// Changes the picture alone; the button keeps sending command 4 in both states.
void PlayerControls::ShowPlayPicture(bool playing) {
    if (playButton) playButton->SetTags(ButtonTag::ColdPicture, SkinPic(playing ? s_BarStop : s_BarPlay), 0);
}

void PlayerControls::SetFrameKind(int32_t kind) {
    // Kinds 1 to 3 select titles[0] to titles[2]. Another number is stored as well but leaves the
    // title as it was.
    frameKind = kind;
    static const char* const titles[3] = {"CFrame", "MFrame", "SFrame"};
    if (mediaFrameFrame && kind >= 1 && kind <= 3) mediaFrameFrame->SetTitle(titles[kind - 1]);
}

// ---- Editable state ----

void PlayerControls::UpdateEditable(PlxProject* project) {
    // No project counts as not editable. The frame field is missing from the list below, so the
    // frame can still be moved in a project that allows no changes.
    const bool editable = project && Projects().AllowChanges(project, false);
    for (VirtualSlider* field : {inField, lengthField, mediaInField})
        if (field) field->disabled = !editable;
}

// At most one project holds this bar's listener: the old one is removed before the new one is
// added, and a repeated call with the same project does nothing, which prevents a double entry.
void PlayerControls::ListenToProject(PlxProject* project) {
    if (project == lockProject) return;
    if (lockProject) Projects().RemoveLockListener(lockProject, this);
    lockProject = project;
    if (project) Projects().AddLockListener(project, Hook{this, &PlayerControls::OnLockChanged, 0, nullptr});
}

intptr_t PlayerControls::OnProjectChanged(void* target, Object*, uint32_t message, int32_t, void*,
                                          TagList* tags) {
    // Both messages are handled alike, by reading the next project from the same tag. If it is
    // missing, next is null, the listener goes and the clip fields are disabled.
    if (message != kProjectLeaves && message != kProjectBecomes) return 0;
    PlayerControls* bar = Bar(target);
    // The project that stops being active is still the application's active one while it says so.
    auto* next = tags ? static_cast<PlxProject*>(tags->GetPtr(kProjectBecomes, nullptr)) : nullptr;
    bar->ListenToProject(next);
    bar->UpdateEditable(next);
    return 0;
}

intptr_t PlayerControls::OnLockChanged(void* target, Object*, uint32_t, int32_t, void*, TagList*) {
    // Asks for the state anew instead of taking it from the message, so the fields follow the
    // project as it stands now.
    Bar(target)->UpdateEditable(Projects().ActiveProject());
    return 0;
}

// ---- Hooks of the children ----

intptr_t PlayerControls::OnButton(void* target, Object*, uint32_t, int32_t id, void*, TagList*) {
    // The hook's number is the command: 1 to 7 from the row, 8 from a right click on play.
    Bar(target)->DoCommand(id);
    return 0;
}

intptr_t PlayerControls::OnTimeCodeText(void* target, Object*, uint32_t, int32_t, void*, TagList* tags) {
    // The text is worked out when the label asks for it, which is why SetFrame does not set the
    // read-outs itself.
    WriteHookText(tags, Bar(target)->TimeCodeText());
    return 0;
}

intptr_t PlayerControls::OnClipOutText(void* target, Object*, uint32_t, int32_t, void*, TagList* tags) {
    WriteHookText(tags, Bar(target)->ClipOutText());
    return 0;
}

intptr_t PlayerControls::OnMediaFrameText(void* target, Object*, uint32_t, int32_t, void*, TagList* tags) {
    WriteHookText(tags, Bar(target)->MediaFrameText());
    return 0;
}

intptr_t PlayerControls::OnFrameKindMenu(void* target, Object*, uint32_t, int32_t, void*, TagList*) {
    PlayerControls* bar = Bar(target);
    // The menu is shown through the window, so a bar without one opens none.
    if (!bar->window) return 0;
    static const char* const titles[3] = {"Clip Frame", "Media Frame", "Sequence Frame"};
    ContextMenu* menu = NewContextMenu(0);
    for (int32_t kind = 1; kind <= 3; ++kind) {
        // Each item carries its kind as the hook number, which OnFrameKindChosen hands to
        // SetFrameKind.
        Hook chosen{bar, &PlayerControls::OnFrameKindChosen, kind, nullptr};
        menu->AddChild(NewMenuItem(ViewTag::Title, titles[kind - 1], MenuTag::Hook, &chosen, MenuTag::Group,
                                   1, MenuTag::Selected, bar->frameKind == kind ? 1 : 0, 0));
    }
    bar->window->AddViewAtMouse(menu);
    return 0;
}

intptr_t PlayerControls::OnFrameKindChosen(void* target, Object*, uint32_t, int32_t id, void*, TagList*) {
    Bar(target)->SetFrameKind(id);
    return 0;
}

intptr_t PlayerControls::OnFrameEdit(void* target, Object*, uint32_t message, int32_t, void*, TagList* tags) {
    // Stored as typed, not clamped: readers clamp through GetFrame.
    if (message == SliderTag::ChangeHook) Bar(target)->SetFrame(int32_t(SliderValue(tags)));
    return 0;
}

intptr_t PlayerControls::OnInEdit(void* target, Object*, uint32_t message, int32_t, void*, TagList* tags) {
    Bar(target)->EditClipField(ClipField::In, message, SliderValue(tags));
    return 0;
}

intptr_t PlayerControls::OnLengthEdit(void* target, Object*, uint32_t message, int32_t, void*,
                                      TagList* tags) {
    Bar(target)->EditClipField(ClipField::Length, message, SliderValue(tags));
    return 0;
}

intptr_t PlayerControls::OnMediaInEdit(void* target, Object*, uint32_t message, int32_t, void*,
                                       TagList* tags) {
    Bar(target)->EditClipField(ClipField::MediaIn, message, SliderValue(tags));
    return 0;
}

// ---- Clip edits through the fields ----

// A drag changes the track live without the edit history; its release puts the start value back
// and runs one script with undo for the final value, so that one drag is one undo step.
void PlayerControls::EditClipField(ClipField field, uint32_t message, double value) {
    PlxProject* project = Projects().ActiveProject();
    // Without an active project there is nothing to edit and no one to say why.
    if (!project || !Projects().AllowChanges(project, true)) return;
    // The fraction is dropped once here, so the live change and the final script use the same
    // whole number.
    const auto v = int32_t(value);
    _TrackM* track = Track();
    _ClipM* clip = panel ? panel->CurrentClip() : nullptr;
    if (!clip || !track) return;
    // The clip can only have come from the panel, so panel is not null from here on.
    const int32_t versionIndex = panel->VersionIndex();
    // Acts on the track directly, for the live change and for putting the start value back. The
    // roll choice plays a part for in and length only.
    auto apply = [&](int32_t to) {
        switch (field) {
        case ClipField::In:
            TrackSetClipIn(track, clip, to, rollEdit);
            break;
        case ClipField::Length:
            TrackSetClipLength(track, clip, to, rollEdit);
            break;
        case ClipField::MediaIn:
            TrackSetVersionMediaIn(track, clip, versionIndex, to);
            break;
        }
    };
    // A press leaves the clip as it is and records what the later messages need. rollEdit is fixed
    // here, so letting go of Shift in mid-drag does not alter the edit.
    if (message == SliderTag::PressHook) {
        // Roll only for Shift alone: Shift with Ctrl is an ordinary (ripple) edit.
        if (field != ClipField::MediaIn) rollEdit = (window ? window->GetModifiers() : 0) == 1;
        const int32_t in = RoundedParam(clip, "inPoint");
        _ClipV* version = ClipGetVersion(clip, versionIndex);
        // The start value is in the field's own terms: for Length with in 10 and out 50 it is 40.
        // Without a version there is none to read, so the pressed value is used.
        dragStart = field == ClipField::In       ? in
                    : field == ClipField::Length ? RoundedParam(clip, "outPoint") - in
                    : version                    ? RoundedParam(version, "mediaIn")
                                                 : v;
    } else if (message == SliderTag::ChangeHook)
        apply(v);
    else if (message == SliderTag::ReleaseHook) {
        // The start value must be back before the script runs, or the undo step would begin from
        // the dragged state.
        apply(dragStart);
        auto* node = static_cast<_Clip*>(clip);
        // The length script takes an out point, so the in point is added. A clip with in 10
        // dragged from length 40 to 55 is first set back to 40, then the script gets 55 + 10 = 65.
        const std::string text = field == ClipField::In ? ScriptClipInPoint(node, v, rollEdit)
                                 : field == ClipField::Length
                                     ? ScriptClipOutPoint(node, v + RoundedParam(clip, "inPoint"), rollEdit)
                                     : ScriptVersionInPoint(node, versionIndex, v);
        if (!text.empty()) ThePlayerHost().RunScript(kLuaLanguage, text.c_str(), true, true);
        Projects().SetNeedsSaving(project);
    }
    // Read after the edit, so the frame is held inside the clip's new range, whose last frame is
    // out - 1. With in 10 and out 50, frame 60 becomes 49 and frame 3 becomes 10. The check
    // against 0 comes last and wins over the clip's range.
    const int32_t in = TruncatedClipIn(clip), out = TruncatedClipOut(clip);
    if (frame < in) SetFrame(in);
    if (frame >= out) SetFrame(out - 1);
    if (frame < 0) SetFrame(0);
    // Runs after press, change and release alike, once the frame has been corrected.
    panel->RefreshAfterEdit();
}

} // namespace orvel
