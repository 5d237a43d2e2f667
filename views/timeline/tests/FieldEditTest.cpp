// The transport bar's fields on the three-clip track: drags of the In, Length and Clip In fields
// that change the track live and commit one undoable script on release, the refusal while the
// project may not be edited, the Frame field that stores what was typed, the clip-field refresh
// and the frame-kind titles.
#include "orvel/Tool.h"
#include "orvel/VirtualSlider.h"
#include "project/EditScripts.h"
#include "views/timeline/ClipPoints.h"
#include "views/timeline/TrackControlFrame.h"
#include "views/timeline/tests/TimelineTestSupport.h"

#include <cstdio>
#include <map>

using orvel::PlayerControls;
namespace SliderTag = orvel::SliderTag;
using orvel::VirtualSlider;

namespace {

// The builders of this program write what they were asked, so that the host can run it on the
// track as the application would; an empty answer while s_NoText is set.
_TrackM* s_Track = nullptr;
bool s_NoText = false;

int32_t IndexOf(_Clip* clip) {
    return TrackClipIndex(s_Track, static_cast<RenderNode*>(clip));
}

} // namespace

std::string ScriptClipInPoint(_Clip* clip, int32_t frame, bool roll) {
    return s_NoText ? ""
                    : "in " + std::to_string(IndexOf(clip)) + " " + std::to_string(frame) + " " +
                          std::to_string(roll);
}
std::string ScriptClipOutPoint(_Clip* clip, int32_t frame, bool roll) {
    return s_NoText ? ""
                    : "out " + std::to_string(IndexOf(clip)) + " " + std::to_string(frame) + " " +
                          std::to_string(roll);
}
std::string ScriptVersionInPoint(_Clip* clip, int32_t version, int32_t frame) {
    return s_NoText ? ""
                    : "media " + std::to_string(IndexOf(clip)) + " " + std::to_string(version) + " " +
                          std::to_string(frame);
}

namespace {

class FieldEditTest : public TimelineTest {
public:
    void SetUp() override {
        TimelineTest::SetUp();
        s_Track = track;
        s_NoText = false;
        tool = new orvel_Tool();
        tool->IncRef();
        bar().SetWindow(tool);
        // The application's run of a builder's text, with its undo step: the state the text
        // found is what undo gives back.
        host.run = [this](const std::string& text) {
            char kind[8] = {};
            int clip = 0, a = 0, b = 0;
            ASSERT_EQ(std::sscanf(text.c_str(), "%7s %d %d %d", kind, &clip, &a, &b), 4) << text;
            _ClipM* node = Clip(clip);
            const std::string before = State();
            if (std::string(kind) == "in")
                TrackSetClipIn(track, node, a, b != 0);
            else if (std::string(kind) == "out")
                TrackSetClipOut(track, node, a, b != 0);
            else
                TrackSetVersionMediaIn(track, node, a, b);
            history.push_back(before);
        };
    }
    void TearDown() override {
        bar().SetWindow(nullptr);
        tool->DecRef();
        TimelineTest::TearDown();
    }

    // The bar's hook in the view registry (the panel has one of its own; null: none).
    const orvel::Hook* BarProjectHook() {
        const orvel::Hook* found = nullptr;
        for (const orvel::Hook& hook : host.projectHooks)
            if (hook.target == &bar()) {
                EXPECT_EQ(found, nullptr) << "the bar registered twice";
                found = &hook;
            }
        return found;
    }

    // The clips' spans and the media in of clip B's first version.
    std::string State() {
        return Spans() + " " + std::to_string(orvel::RoundedParam(ClipGetVersion(Clip(1), 0), "mediaIn"));
    }
    void Undo() {
        ASSERT_FALSE(history.empty());
        // Undo puts every point back as it was: replay the recorded spans through roll edits.
        const std::string wanted = history.back();
        history.pop_back();
        int in[3], out[3], media = 0;
        ASSERT_EQ(std::sscanf(wanted.c_str(), "[%d,%d)[%d,%d)[%d,%d) %d", &in[0], &out[0], &in[1], &out[1],
                              &in[2], &out[2], &media),
                  7);
        for (int i = 0; i < 3; ++i) {
            TrackSetClipIn(track, Clip(i), in[i], false);
            TrackSetClipLength(track, Clip(i), out[i] - in[i], false);
        }
        TrackSetVersionMediaIn(track, Clip(1), 0, media);
    }

    // A drag as the slider reports it: the press with the modifiers held, a change per value, the
    // release with the last value.
    void Drag(VirtualSlider* field, uint32_t modifiers, const std::vector<int32_t>& values) {
        tool->modifiers = modifiers;
        field->dragging = true;
        orvel::CallHookTags(field, SliderTag::PressHook, &field->pressHook, SliderTag::Value, field->value,
                            0);
        tool->modifiers = 0; // only the modifiers at the press count
        for (int32_t v : values) {
            field->value = v;
            orvel::CallHookTags(field, SliderTag::ChangeHook, &field->changeHook, SliderTag::Value, double(v),
                                0);
            changesSeen.push_back(State());
        }
        field->dragging = false;
        orvel::CallHookTags(field, SliderTag::ReleaseHook, &field->releaseHook, SliderTag::Value,
                            double(values.back()), 0);
    }

    orvel_Tool* tool = nullptr;
    std::vector<std::string> history;
    std::vector<std::string> changesSeen;
};

} // namespace

TEST_F(FieldEditTest, DragsChangeLiveAndCommitOneUndoableScript) {
    struct Case {
        const char* name;
        VirtualSlider* PlayerControls::*field;
        uint32_t modifiers;
        int32_t startFrame;
        std::vector<int32_t> values;
        const char* script;   // the one script run, with undo and echo
        const char* liveLast; // the track after the last change, before the release
        int32_t frameAfter;   // kept inside the edited clip
    };
    const Case cases[] = {
        {"In with Shift alone rolls the cut",
         &PlayerControls::inField,
         1,
         10,
         {11, 12},
         "in 1 12 1",
         "[5,12)[12,15)[20,30) 2",
         12},
        {"In with Shift and Ctrl does not roll",
         &PlayerControls::inField,
         3,
         14,
         {11, 12},
         "in 1 12 0",
         nullptr,
         14},
        {"In without modifiers does not roll",
         &PlayerControls::inField,
         0,
         14,
         {12},
         "in 1 12 0",
         nullptr,
         14},
        {"Length to 3 frames ends the clip at its in point plus 3",
         &PlayerControls::lengthField,
         3,
         14,
         {4, 3},
         "out 1 13 0",
         "[5,10)[10,13)[18,28) 0",
         12},
        {"Clip In sets the version's media in",
         &PlayerControls::mediaInField,
         1,
         12,
         {1, 2},
         "media 1 0 2",
         "[5,10)[10,15)[20,30) 2",
         12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.runs.clear();
        history.clear();
        changesSeen.clear();
        timeline.needsSaving = 0;
        const std::string before = State();
        bar().SetFrame(c.startFrame);
        ASSERT_EQ(panel->CurrentClip(), Clip(1));
        Drag(bar().*c.field, c.modifiers, c.values);

        // The track followed the drag live, without a script.
        ASSERT_EQ(changesSeen.size(), c.values.size());
        if (c.liveLast) {
            EXPECT_EQ(changesSeen.back(), c.liveLast);
        }
        EXPECT_NE(changesSeen.back(), before);
        // One script for the whole drag, recorded for undo and echoed, run on the start state.
        ASSERT_EQ(host.runs.size(), 1u);
        EXPECT_EQ(host.runs[0].text, c.script);
        EXPECT_TRUE(host.runs[0].undo);
        EXPECT_TRUE(host.runs[0].echo);
        ASSERT_EQ(history, std::vector<std::string>{before});
        EXPECT_EQ(State(), changesSeen.back()) << "the script applies the final value";
        EXPECT_EQ(timeline.needsSaving, 1);
        EXPECT_EQ(bar().frame, c.frameAfter);
        EXPECT_EQ(bar().GetFrame(), c.frameAfter);

        Undo();
        EXPECT_EQ(State(), before);
    }
}

TEST_F(FieldEditTest, AnEditWithoutScriptTextLeavesTheStartValue) {
    s_NoText = true;
    bar().SetFrame(12);
    const std::string before = State();
    Drag(bar().inField, 0, {11, 13});
    EXPECT_TRUE(host.runs.empty());
    EXPECT_EQ(State(), before);
    EXPECT_EQ(timeline.needsSaving, 1) << "the project is still marked";
}

TEST_F(FieldEditTest, ReadOnlyOrMissingProjectRefusesEdits) {
    bar().SetFrame(12);
    const std::string before = State();
    EXPECT_FALSE(bar().inField->disabled);
    ASSERT_EQ(timeline.lockListeners.size(), 1u);

    // The lock is lost: the listener disables the three clip fields, not the Frame field.
    timeline.editable = false;
    orvel::CallHook(nullptr, 0, &timeline.lockListeners[0]);
    for (VirtualSlider* field : {bar().inField, bar().lengthField, bar().mediaInField})
        EXPECT_TRUE(field->disabled);
    EXPECT_FALSE(bar().frameField->disabled);
    Drag(bar().inField, 0, {11, 13});
    EXPECT_EQ(State(), before);
    EXPECT_TRUE(host.runs.empty());
    EXPECT_EQ(timeline.readOnlyMessages, 4) << "press, two changes and the release each say why";

    // No active project: refused without a message, and the fields stay disabled.
    timeline.editable = true;
    timeline.noProject = true;
    timeline.readOnlyMessages = 0;
    const orvel::Hook* barHook = BarProjectHook();
    ASSERT_NE(barHook, nullptr);
    orvel::TagList leaves(0x60020000u, TrackProjects::Project(), 0x60020001u, static_cast<void*>(nullptr), 0);
    orvel::CallHookWithList(nullptr, 0x60020000u, barHook, &leaves);
    EXPECT_TRUE(timeline.lockListeners.empty()) << "the listener left the project";
    EXPECT_TRUE(bar().lengthField->disabled);
    Drag(bar().lengthField, 0, {2});
    EXPECT_EQ(State(), before);
    EXPECT_TRUE(host.runs.empty());
    EXPECT_EQ(timeline.readOnlyMessages, 0);

    // The project becomes active again: listened to and editable.
    timeline.noProject = false;
    orvel::TagList becomes(0x60020000u, static_cast<void*>(nullptr), 0x60020001u, TrackProjects::Project(),
                           0);
    orvel::CallHookWithList(nullptr, 0x60020001u, barHook, &becomes);
    EXPECT_EQ(timeline.lockListeners.size(), 1u);
    EXPECT_FALSE(bar().lengthField->disabled);
}

TEST_F(FieldEditTest, FrameFieldStoresWhatWasTyped) {
    VirtualSlider* field = bar().frameField;
    for (int32_t typed : {5000, -40, 12}) {
        orvel::CallHookTags(field, SliderTag::ChangeHook, &field->changeHook, SliderTag::Value, double(typed),
                            0);
        EXPECT_EQ(bar().frame, typed);
        EXPECT_EQ(bar().GetFrame(), std::clamp(typed, 0, 29));
    }
    // The current clip followed the frame, and the clip fields show it.
    EXPECT_EQ(panel->CurrentClip(), Clip(1));
    EXPECT_EQ(bar().inField->value, 10);
    EXPECT_EQ(bar().lengthField->value, 5);
    EXPECT_EQ(bar().frameField->value, 12);
}

TEST_F(FieldEditTest, NotifyRefreshesTheClipFieldsButTheDraggedOne) {
    bar().SetFrame(22);
    ASSERT_EQ(bar().inField->value, 20);
    // The track changed behind the bar's back (a script, an undo).
    TrackSetClipIn(track, Clip(2), 18, true);
    bar().lengthField->dragging = true;
    bar().lengthField->value = 99;
    bar().Notify(1);
    EXPECT_EQ(bar().inField->value, 18);
    EXPECT_EQ(bar().lengthField->value, 99) << "the field under the pointer keeps its value";
    bar().lengthField->dragging = false;
    bar().Notify(2);
    EXPECT_EQ(bar().lengthField->value, 30 - 18);
}

TEST_F(FieldEditTest, FrameKindChoiceRetitlesItsFrame) {
    EXPECT_EQ(bar().frameKind, 1);
    EXPECT_STREQ(bar().mediaFrameFrame->GetTitle(), "MFrame") << "the first title stays as it always was";
    const std::map<int32_t, const char*> titles = {{1, "CFrame"}, {2, "MFrame"}, {3, "SFrame"}};
    for (const auto& [kind, title] : titles) {
        orvel::Hook chosen{&bar(), &PlayerControls::OnFrameKindChosen, kind, nullptr};
        orvel::CallHook(nullptr, 0x60040000u, &chosen);
        EXPECT_EQ(bar().frameKind, kind);
        EXPECT_STREQ(bar().mediaFrameFrame->GetTitle(), title);
    }
}

TEST_F(FieldEditTest, BarLeavesItsListenersWhenItGoes) {
    EXPECT_NE(BarProjectHook(), nullptr);
    EXPECT_EQ(timeline.lockListeners.size(), 1u);
    bar().SetWindow(nullptr);
    panel->DecRef();
    EXPECT_TRUE(host.projectHooks.empty());
    EXPECT_TRUE(timeline.lockListeners.empty());
    panel = orvel::NewTrackView();
    panel->IncRef();
    bar().SetWindow(tool);
}
