// What the script classes record: builders that write their arguments into their texts stand in
// for the project operations' ones, so that each edit's undo text (the value before the change)
// and redo text (the value after it) can be read back from the history.
#include "graph/tests/ScriptClassTestSupport.h"

#include "project/EditScripts.h"

#include <cstdarg>
#include <cstdio>

namespace {

// Declared apart from its definition to carry the format attribute, which makes the compiler check
// each builder's arguments against its format string.
std::string ScriptRecordText(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string ScriptRecordText(const char* format, ...) {
    // vsnprintf cuts a longer text at 255 characters instead of overrunning. The texts built here
    // are far shorter.
    char buffer[256];
    va_list list;
    va_start(list, format);
    std::vsnprintf(buffer, sizeof buffer, format, list);
    va_end(list);
    return buffer;
}

// Searches the given track, or the one the clip itself belongs to when track is null. Texts
// therefore hold positions such as 1 for B rather than pointers, and can be compared with fixed
// strings.
int32_t ScriptRecordIndex(_TrackM* track, _Clip* clip) {
    return TrackClipIndex(track ? track : GetNodeTrack(clip), clip);
}

} // namespace

// ---- The builders of this test program ----

std::string ScriptClipInPoint(_Clip* clip, int32_t frame, bool roll) {
    // The bool is promoted to int, so ripple prints 0 and roll prints 1: "in 1 40 0" is clip B,
    // frame 40, ripple.
    return ScriptRecordText("in %d %d %d", ScriptRecordIndex(nullptr, clip), frame, roll);
}
std::string ScriptClipOutPoint(_Clip* clip, int32_t frame, bool roll) {
    return ScriptRecordText("out %d %d %d", ScriptRecordIndex(nullptr, clip), frame, roll);
}
// Says "mediain" where the clip's own in point says "in", so an edit that reached the wrong
// builder shows in the text.
std::string ScriptVersionInPoint(_Clip* clip, int32_t version, int32_t frame) {
    return ScriptRecordText("mediain %d %d %d", ScriptRecordIndex(nullptr, clip), version, frame);
}
// Prints the length it is handed, so a caller that passed the requested length instead of the one
// the track kept would be noticed: 99 frames asked on C must appear as 30.
std::string ScriptClipDissolve(_Clip* clip, bool end, int32_t length) {
    return ScriptRecordText("dissolve %d %s %d", ScriptRecordIndex(nullptr, clip), end ? "out" : "in",
                            length);
}
// A null prints as "-", which shows that an edit left that half alone. Setting the status gives
// "status 1 0 Final -", setting the assignee "status 1 0 - dee".
std::string ScriptVersionStatusAssign(_Clip* clip, int32_t version, const char* status,
                                      const char* assignee) {
    return ScriptRecordText("status %d %d %s %s", ScriptRecordIndex(nullptr, clip), version,
                            status ? status : "-", assignee ? assignee : "-");
}
// Takes the indices as given, without a lookup. They have to be the ones where the version landed,
// not the -1 the script may have passed.
std::string ScriptRemoveInsertedVersion(_TrackM*, void*, int32_t clipIndex, int32_t versionIndex) {
    return ScriptRecordText("remove version %d %d", clipIndex, versionIndex);
}
std::string ScriptVersionInsert(_TrackM*, void*, int32_t clipIndex, int32_t versionIndex,
                                int32_t frameChoice) {
    return ScriptRecordText("insert version %d %d %d", clipIndex, versionIndex, frameChoice);
}
// The clip's position is looked up at the moment the text is built, so the clip must still be on
// its track then.
std::string ScriptVersionRestore(_Clip* clip, int32_t version) {
    return ScriptRecordText("restore version %d %d", ScriptRecordIndex(nullptr, clip), version);
}
std::string ScriptVersionDelete(_Clip* clip, int32_t version) {
    return ScriptRecordText("delete version %d %d", ScriptRecordIndex(nullptr, clip), version);
}
std::string ScriptRemoveInsertedClip(_TrackM*, void*, int32_t index) {
    return ScriptRecordText("remove clip %d", index);
}
// The track, the item and the last flag are left out of the text; only the position and the frame
// choice can be compared.
std::string ScriptItemInsert(_TrackM*, void*, int32_t index, int32_t frameChoice, bool) {
    return ScriptRecordText("insert clip %d %d", index, frameChoice);
}
// The track is passed on here, so the index comes from that track and not from the clip's own
// lookup.
std::string ScriptClipRestore(_TrackM* track, _Clip* clip) {
    return ScriptRecordText("restore clip %d", ScriptRecordIndex(track, clip));
}
std::string ScriptClipDelete(_TrackM* track, _Clip* clip) {
    return ScriptRecordText("delete clip %d", ScriptRecordIndex(track, clip));
}
// The variants by index need no clip at all. Their wording has "at" in it, which tells a delete by
// number from a delete by object in the expected texts.
std::string ScriptClipRestoreAt(_TrackM*, int32_t index) {
    return ScriptRecordText("restore clip at %d", index);
}
std::string ScriptClipDeleteAt(_TrackM*, int32_t index) {
    return ScriptRecordText("delete clip at %d", index);
}
std::string ScriptAudioSlip(PlxProject*, void*, double seconds) {
    return ScriptRecordText("slip %g", seconds);
}

namespace {

// The texts of the one record, undo texts then redo texts, each list joined by " | ".
std::string ScriptRecordHistory() {
    const auto& records = UndoRecords();
    // An edit that opened a second record, or emptied the history, gives for example "records: 2"
    // and fails the comparison with a readable reason.
    if (records.size() != 1) return "records: " + std::to_string(records.size());
    std::string undo, redo;
    // Texts are taken in the order they were added, so the "undo()" from StartRecord comes first
    // and the edit's own text after it.
    for (const char* text : records[0]->undoScripts)
        undo += (undo.empty() ? "" : " | ") + std::string(text);
    for (const char* text : records[0]->redoScripts)
        redo += (redo.empty() ? "" : " | ") + std::string(text);
    return undo + " / " + redo;
}

// Edits are made through proxies, apart from the last case, which calls RenderNode::SetStatus
// directly. Each expected string begins with the pair that StartRecord put in, so "undo() /
// redo()" alone means that the edit added nothing.
TEST_F(ScriptClassTest, EditsRecordTheOldValueBeforeAndTheNewValueAfter) {
    struct Case {
        // One edit and the full history expected after it; what only labels a failure.
        const char* what;
        std::function<void(ScriptClassTest&)> edit;
        const char* history;
    };
    // Numbers from scripts lose their fraction before they are recorded: frame 40.6 becomes 40 and
    // clip index 2.9 becomes 2. The old values come from the fixture, so B's in point is 50, A's
    // out point 50 and the slip 0.5. The cases do not build on each other.
    const Case cases[] = {
        {"InPoint", [](ScriptClassTest& t) { t.Obj(t.b).SetKey("InPoint", ScriptVal(40.6)); },
         "undo() | in 1 50 0 / redo() | in 1 40 0"},
        {"SetOutPoint roll",
         [](ScriptClassTest& t) { t.Obj(t.a).CallMember("SetOutPoint", ScriptVal(70), ScriptVal("Roll")); },
         "undo() | out 0 50 1 / redo() | out 0 70 1"},
        {"a clamped dissolve records what the track kept",
         [](ScriptClassTest& t) { t.Obj(t.c).CallMember("Dissolve", ScriptVal("out"), ScriptVal(99)); },
         "undo() | dissolve 2 out 0 / redo() | dissolve 2 out 30"},
        {"a dissolve read records its undo text only",
         [](ScriptClassTest& t) { t.Obj(t.c).CallMember("Dissolve", ScriptVal("in")); },
         "undo() | dissolve 2 in 0 / redo()"},
        {"a version's InPoint",
         [](ScriptClassTest& t) { t.Obj(t.Version(t.b)).SetKey("InPoint", ScriptVal(8)); },
         "undo() | mediain 1 0 0 / redo() | mediain 1 0 8"},
        {"Status", [](ScriptClassTest& t) { t.Obj(t.Version(t.b)).SetKey("Status", ScriptVal("Final")); },
         "undo() | status 1 0 None - / redo() | status 1 0 Final -"},
        {"Assign", [](ScriptClassTest& t) { t.Obj(t.Version(t.b)).SetKey("Assign", ScriptVal("dee")); },
         "undo() | status 1 0 - None / redo() | status 1 0 - dee"},
        {"UserFrame records nothing",
         [](ScriptClassTest& t) { t.Obj(t.Version(t.b)).SetKey("UserFrame", ScriptVal(3)); },
         "undo() / redo()"},
        {"VersionDelete", [](ScriptClassTest& t) { t.Obj(t.b).CallMember("VersionDelete", ScriptVal(0)); },
         "undo() | restore version 1 0 / redo() | delete version 1 0"},
        {"VersionInsert",
         [](ScriptClassTest& t) {
             // B has the single version 0, so -1 appends the new one at 1. The item is named by
             // the loader of A's version, not by the version itself.
             t.Obj(t.b).CallMember("VersionInsert", t.Obj(GetNodeLoader(t.Version(t.a))), ScriptVal(-1));
         },
         // Both texts name where the appended version landed.
         "undo() | remove version 1 1 / redo() | insert version 1 1 0"},
        {"ClipInsert",
         [](ScriptClassTest& t) { t.Obj(t.track).CallMember("ClipInsert", t.Obj(t.Version(t.a))); },
         // Appended after the track's three clips: both texts name index 3.
         "undo() | remove clip 3 / redo() | insert clip 3 0"},
        {"a ClipInsert that makes no clip drops its pair",
         [](ScriptClassTest& t) {
             // With inserts refused the track code is never reached, and the pair for a clip that
             // does not exist must not stay in the record. SetUp does not reset this flag, so
             // later cases still run with it set; none of them inserts.
             t.scripts.refuseInserts = true;
             t.Obj(t.track).CallMember("ClipInsert", t.Obj(t.Version(t.a)), ScriptVal(1));
         },
         "undo() / redo()"},
        {"ClipDelete by object",
         [](ScriptClassTest& t) { t.Obj(t.track).CallMember("ClipDelete", t.Obj(t.b)); },
         "undo() | restore clip 1 / redo() | delete clip 1"},
        {"ClipDelete by index",
         [](ScriptClassTest& t) { t.Obj(t.track).CallMember("ClipDelete", ScriptVal(2.9)); },
         "undo() | restore clip at 2 / redo() | delete clip at 2"},
        {"AudioSlip", [](ScriptClassTest& t) { t.Obj(t.sub->lib).SetKey("AudioSlip", ScriptVal(1.25)); },
         "undo() | slip 0.5 / redo() | slip 1.25"},
        {"SetStatus without undo records nothing",
         [](ScriptClassTest& t) { RenderNode::SetStatus(t.b, 0, "Final", false); }, "undo() / redo()"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // The test framework has already run SetUp once, so that state is taken down before a new
        // one is built. The last SetUp is matched by the framework's own TearDown.
        TearDown();
        SetUp();
        k.edit(*this);
        EXPECT_EQ(ScriptRecordHistory(), k.history);
    }
}

} // namespace
