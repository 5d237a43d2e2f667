// The edit-script builders on the fixture project: one golden text per builder and case, the
// objects that cannot be located, numbers that are not finite, hostile names run against the
// recording App, the undo and redo round trips of the texts, and the project-load text queued as
// the project list queues it.
#include "graph/GraphWalk.h"
#include "project/ProjectOperations.h"
#include "project/operations/ProjectOps.h"
#include "project/operations/tests/EditScriptsTestSupport.h"

#include <algorithm>
#include <functional>
#include <map>

namespace editscripts {
namespace {

// ---- Pieces of the expected texts ----

std::string Prologue(const char* track = "Main") {
    // Three lookups by name, each made on the object the line before it found, so a text depends
    // on no variable left by an earlier one. Only the track name varies, since the fixture's
    // tracks are both expected in the project "Proj" and the sub "Reel". Spaces inside the
    // parentheses count: the golden comparison is byte for byte.
    return std::string(
               "proj = App():Project( \"Proj\" )\nsub = proj:SubGet( \"Reel\" )\ntrack = sub:TrackGet( \"") +
           track + "\" )\n";
}
// The clip is found by its position in the track, counted from 0, so the third clip of Main is
// ClipGet( 2 ). A text is therefore valid only while the track has the same clips in front of that
// position.
std::string ClipPrologue(int clip) {
    return Prologue() + "clip = track:ClipGet( " + std::to_string(clip) + " )\n";
}
// Items are looked up on the project itself, so the item builders need neither sub nor track. The
// item is found by name, which is why renaming an item changes the text that finds it.
std::string ItemPrologue(const char* item) {
    return std::string("proj = App():Project( \"Proj\" )\nitem = proj:ItemGet( \"") + item + "\" )\n";
}
// The order is fixed: status, previous status, assignee, previous assignee. Both restore builders
// write all four lines even for unset values, which appear as the word "None" and not as an empty
// string.
std::string Statuses(int v, const char* status, const char* prevStatus, const char* assign,
                     const char* prevAssign) {
    const std::string n = std::to_string(v);
    return "clip:VersionStatus( " + n + ", \"" + status + "\" )\n" + "clip:VersionPrevStatus( " + n + ", \"" +
           prevStatus + "\" )\n" + "clip:VersionAssign( " + n + ", \"" + assign + "\" )\n" +
           "clip:VersionPrevAssign( " + n + ", \"" + prevAssign + "\" )\n";
}
// The colour, stereo and crop lines of the restore builders for the fixture's seeds.
std::string Looks(int v, float seed) {
    // The numbers follow from the seed. Colour is 13 values from the seed in steps of 0.125,
    // stereo is seed/8, seed-3 and 1+seed/1024, and crop alternates seed/100 and 1+seed/100. For
    // 1.5 that gives 1.500000 up to 3.000000, then 0.1875, -1.5, 1.0014648, then 0.015 and 1.015.
    // Colour is written with six decimals, stereo with up to eight significant digits.
    const std::string n = std::to_string(v);
    if (seed == 1.5f)
        return "clip:VersionColorAdjust( " + n +
               ", 1.500000, 1.625000, 1.750000, 1.875000, 2.000000, 2.125000, 2.250000, 2.375000, 2.500000, "
               "2.625000, 2.750000, 2.875000, 3.000000 )\n"
               "clip:VersionStereoAdjust( " +
               n +
               ", 0.1875, -1.5, 1.0014648 )\n"
               "clip:VersionCrop( " +
               n +
               ", 0.015, 1.015, 0.015, 1.015, 0.015, 1.015, 0.015, 1.015, 0.015, 1.015, 0.015, 1.015, 0.015, "
               "1.015, 0.015, 1.015  )\n";
    // Comparing floats with == is exact here, because 1.5 and 2.0 have exact binary forms and the
    // callers pass the same literals.
    if (seed == 2.0f)
        return "clip:VersionColorAdjust( " + n +
               ", 2.000000, 2.125000, 2.250000, 2.375000, 2.500000, 2.625000, 2.750000, 2.875000, 3.000000, "
               "3.125000, 3.250000, 3.375000, 3.500000 )\n"
               "clip:VersionStereoAdjust( " +
               n +
               ", 0.25, -1, 1.0019531 )\n"
               "clip:VersionCrop( " +
               n +
               ", 0.02, 1.02, 0.02, 1.02, 0.02, 1.02, 0.02, 1.02, 0.02, 1.02, 0.02, 1.02, 0.02, 1.02, 0.02, "
               "1.02  )\n";
    // Every other seed ends here and gets the text of seed 0. A new seed in the fixture needs a
    // branch of its own, or its expected text will silently be the one for 0.
    return "clip:VersionColorAdjust( " + n +
           ", 0.000000, 0.125000, 0.250000, 0.375000, 0.500000, 0.625000, 0.750000, 0.875000, 1.000000, "
           "1.125000, 1.250000, 1.375000, 1.500000 )\n"
           "clip:VersionStereoAdjust( " +
           n +
           ", 0, -3, 1 )\n"
           "clip:VersionCrop( " +
           n + ", 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1  )\n";
}

// Replaces each occurrence of from, which must not be empty, as an empty text is found at every
// position.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    // The search goes on behind the inserted text. Without the added to.size(), a replacement that
    // contains from would be found again and the loop would not end.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The restore of clip 0 (versions A and B) at the index of the track.
std::string RestoredClip0(const char* track, int index, const std::string& dropA) {
    // Only the first version's item gets the "if not item" fallback that makes it anew from a drop
    // call; the item of version 1 is just looked up. The length is written relative to the new
    // clip's in point, so the text holds wherever the clip lands. The user frame of version 0 is 5
    // here but 6 in the ScriptVersionRestore case, and the lines come in another order there, so
    // the two expectations can't share this text.
    const std::string i = std::to_string(index);
    return Prologue(track) + "item = proj:ItemGet( \"ShotA\" )\n" +
           "if not item then\ntempitem = proj:" + dropA + "\n" +
           "tempitem:RefFilename(\"C:\\\\comps\\\\a.comp\")\n" + "item = tempitem\nend\n" +
           "clip = track:ItemInsert( item, " + i + " )\n" + "clip:OutPoint( clip:InPoint() + 24 )\n" +
           "clip:VersionUUID( 0, \"uuid-0a\" )\n" + "clip:VersionInPoint( 0, 4 )\n" +
           Statuses(0, "Approved", "Pending", "ann", "None") + "clip:VersionUserFrame( 0, 5 )\n" +
           Looks(0, 1.5f) + "item = proj:ItemGet( \"ShotB\" )\n" + "clip:VersionInsert( item, 1 )\n" +
           "clip:VersionUUID( 1, \"uuid-0b\" )\n" + "clip:VersionInPoint( 1, 0 )\n" +
           Statuses(1, "None", "None", "None", "None") + "clip:VersionUserFrame( 1, -2 )\n" + Looks(1, 2.0f);
}

// The restore of clip 1: B, then (X belongs to another project and is skipped) A as version 1,
// with the values of the version A came from.
std::string RestoredClip1(const char* track, int index, const std::string& dropB) {
    // Skipping X closes the gap in the numbering: source version 2, with "uuid-12", in point 2 and
    // user frame 12, is inserted as version 1. The index in the calls and the index the values are
    // read from therefore differ. ShotB's fallback has no RefFilename line, unlike the one of
    // ShotA in clip 0.
    const std::string i = std::to_string(index);
    return Prologue(track) + "item = proj:ItemGet( \"ShotB\" )\n" +
           "if not item then\ntempitem = proj:" + dropB + "\nitem = tempitem\nend\n" +
           "clip = track:ItemInsert( item, " + i + " )\n" + "clip:OutPoint( clip:InPoint() + 37 )\n" +
           "clip:VersionUUID( 0, \"uuid-10\" )\n" + "clip:VersionInPoint( 0, 0 )\n" +
           Statuses(0, "None", "None", "None", "None") + "clip:VersionUserFrame( 0, 10 )\n" + Looks(0, 0.0f) +
           "item = proj:ItemGet( \"ShotA\" )\n" + "clip:VersionInsert( item, 1 )\n" +
           "clip:VersionUUID( 1, \"uuid-12\" )\n" + "clip:VersionInPoint( 1, 2 )\n" +
           Statuses(1, "Retake", "None", "None", "bob") + "clip:VersionUserFrame( 1, 12 )\n" + Looks(1, 2.0f);
}

std::string FrameChoice(const char* frameLine, int version) {
    // The caller supplies the line that sets frame, counted from 0, and the last line adds 1
    // because user frames count from 1. Choice 3 is written as "frame = 2" and ends as user frame
    // 3; choice 0 is "frame = itemlen / 2", the middle. The length is asked for when the text
    // runs, not when it is built, so the bounds fit the item found then.
    return std::string("itemlen = item:Length()\n") + frameLine +
           "if frame > itemlen then frame = itemlen - 1 end\n"
           "if frame < 0 then frame = 0 end\n"
           "clip:VersionUserFrame( " +
           std::to_string(version) + ", frame + 1 )\n";
}

// ---- Golden texts ----

using EditScriptsGoldenTest = EditScriptsFixture;

// Each builder is compared with a complete literal text, so a changed space, number format or line
// order fails here even when the script would still do the same.
TEST_F(EditScriptsGoldenTest, EveryBuilderWritesItsText) {
    // The drop calls come from the fixture's helper and are not spelled out, so these cases check
    // where the call stands in a text and not what it contains.
    const std::string dropA = DropCall(itemA), dropB = DropCall(itemB);
    // Guards the expectations themselves: were the helper to return something else, the texts put
    // together from it would be compared with nonsense.
    ASSERT_EQ(dropA.rfind("DropPattern( \"", 0), 0u) << dropA;
    // The values show the fixed six decimals at both ends of the range: 0.1f becomes 0.100000 and
    // 6500 becomes 6500.000000.
    const float color[13] = {1.25f, 0.1f, 1, 1, 0, 1, 1, 0, 1, 0.5f, 6500, 1, 0};
    float crop[16];
    // Multiples of 0.125 are exact in a float, so the crop text shows them in short form, 0 to
    // 1.875, with no rounding digits.
    for (int i = 0; i < 16; ++i)
        crop[i] = 0.125f * float(i);
    // An item whose loader has no media: no drop call can make it again.
    auto* empty = new Thumb_Render(engine, project);
    empty->library = engine->libbAdd("empty", nullptr);
    BaseGraph* emptyGraph = empty->library->GraphAdd("comp");
    empty->node = GraphCreateNode(empty->library, emptyGraph, "Loader", "Loader1");
    project->AddItem(empty);
    empty->name = "Blank";
    // The item must have a loader, otherwise the "Blank" case would test an item without loader
    // instead of a loader without media. Its expected text inserts the looked-up item directly,
    // with no tempitem line.
    ASSERT_NE(GetObjectLoader(empty), nullptr);
    // A clip whose one version holds an item of another project.
    _ClipM* foreign = TrackInsertClip(other, itemX, -1, true);
    // The clip goes into the track Other, so the cases on Main keep their clip positions. Its item
    // belongs to another project, which makes ScriptClipRestore fall back to a gap.
    ASSERT_NE(foreign, nullptr);
    // These two numbers give the whole length of 10 that the gap case for this clip expects.
    SetSpan(foreign, 5, 14.5f);
    // Some rows differ only in one argument, to pin down a choice in the builder: a null status or
    // assignee drops its line, "roll" appears only when asked for, and a null item is written as
    // "item = 0" without the frame choice. Read-only without a lock gives the same load text as no
    // lock at all.
    struct Case {
        const char* what;
        // The builder is called in the loop below and not while the table is filled, so it reads
        // the clips, items and tracks as they are at that moment. The expected texts hold only as
        // long as no earlier case has changed them.
        std::function<std::string()> build;
        // The item builders' last line has no line end, while the clip, track and audio texts end
        // with one. Whoever joins texts has to add the separator for the item builders.
        std::string expected;
    } cases[] = {
        {"in point of the third clip with roll", [&] { return ScriptClipInPoint(clip2, 61, true); },
         ClipPrologue(2) + "clip:InPoint( 61, \"roll\" )\n"},
        {"in point", [&] { return ScriptClipInPoint(clip0, -5, false); },
         ClipPrologue(0) + "clip:InPoint( -5 )\n"},
        {"out point with roll", [&] { return ScriptClipOutPoint(clip1, 70, true); },
         ClipPrologue(1) + "clip:OutPoint( 70, \"roll\" )\n"},
        {"out point", [&] { return ScriptClipOutPoint(clip1, 71, false); },
         ClipPrologue(1) + "clip:OutPoint( 71 )\n"},
        {"version in point", [&] { return ScriptVersionInPoint(clip1, 2, 9); },
         ClipPrologue(1) + "clip:VersionInPoint( 2, 9 )\n"},
        {"version user frame", [&] { return ScriptVersionUserFrame(clip1, 1, -4); },
         ClipPrologue(1) + "clip:VersionUserFrame( 1, -4 )\n"},
        {"end dissolve", [&] { return ScriptClipDissolve(clip0, true, 6); },
         ClipPrologue(0) + "clip:Dissolve( \"out\", 6 )\n"},
        {"start dissolve", [&] { return ScriptClipDissolve(clip0, false, 0); },
         ClipPrologue(0) + "clip:Dissolve( \"in\", 0 )\n"},
        {"status and assignee", [&] { return ScriptVersionStatusAssign(clip0, 1, "Done", "eve"); },
         ClipPrologue(0) + "clip:VersionStatus( 1, \"Done\" )\nclip:VersionAssign( 1, \"eve\" )\n"},
        {"assignee alone", [&] { return ScriptVersionStatusAssign(clip0, 1, nullptr, "eve"); },
         ClipPrologue(0) + "clip:VersionAssign( 1, \"eve\" )\n"},
        {"status alone", [&] { return ScriptVersionStatusAssign(clip0, 1, "Done", nullptr); },
         ClipPrologue(0) + "clip:VersionStatus( 1, \"Done\" )\n"},
        {"previous status and assignee",
         [&] { return ScriptVersionPrevStatusAssign(clip0, 0, "Old", "joe"); },
         ClipPrologue(0) + "clip:VersionPrevStatus( 0, \"Old\" )\nclip:VersionPrevAssign( 0, \"joe\" )\n"},
        {"UUID", [&] { return ScriptVersionUUID(clip0, 0, "u-1"); },
         ClipPrologue(0) + "clip:VersionUUID( 0, \"u-1\" )\n"},
        {"colour", [&] { return ScriptVersionColorAdjust(clip0, 0, color); },
         ClipPrologue(0) +
             "clip:VersionColorAdjust( 0, 1.250000, 0.100000, 1.000000, 1.000000, 0.000000, "
             "1.000000, 1.000000, 0.000000, 1.000000, 0.500000, 6500.000000, 1.000000, 0.000000 )\n"},
        {"stereo", [&] { return ScriptVersionStereoAdjust(clip0, 1, 0.123456789f, -2.5f, 1.0f); },
         ClipPrologue(0) + "clip:VersionStereoAdjust( 1, 0.12345679, -2.5, 1 )\n"},
        {"crop", [&] { return ScriptVersionCrop(clip0, 0, crop); },
         ClipPrologue(0) +
             "clip:VersionCrop(0, 0, 0.125, 0.25, 0.375, 0.5, 0.625, 0.75, 0.875, 1, 1.125, 1.25, "
             "1.375, 1.5, 1.625, 1.75, 1.875)\n"},
        {"item conversion", [&] { return ScriptItemConversion(itemA, true, 64, 940, 1.7f, 0.6f); },
         ItemPrologue("ShotA") + "item:Conversion( 1, 64, 940, 1.700000, 0.600000 )"},
        {"item conversion without bypass", [&] { return ScriptItemConversion(itemB, false, 0, 1023, 1, 1); },
         ItemPrologue("ShotB") + "item:Conversion( 0, 0, 1023, 1.000000, 1.000000 )"},
        {"item settings", [&] { return ScriptItemSettings(itemB, 1.5f, 1.0f, 23.976f); },
         ItemPrologue("ShotB") + "item:Settings(1.5000, 1.0000, 23.9760 )"},
        {"item LUT: the last text has no line end", [&] { return ScriptItemLUT(itemA, "looks\\warm.cube"); },
         ItemPrologue("ShotA") + "item:LUT( \"looks\\\\warm.cube\" )"},
        {"item stereo mode", [&] { return ScriptItemStereoMode(itemA, "_L[::]_R[::]"); },
         ItemPrologue("ShotA") + "item:StereoMode( \"_L\", \"_R\" )"},
        {"item stereo mode by name", [&] { return ScriptItemStereoMode(itemB, "$Side"); },
         ItemPrologue("ShotB") + "item:StereoMode( \"$Side\" )"},
        {"inserted clip removed", [&] { return ScriptRemoveInsertedClip(main, itemA, 3); },
         Prologue() + "track:ClipDelete( 3 )\n"},
        {"item inserted, frame choice 3", [&] { return ScriptItemInsert(main, itemA, 3, 3); },
         "proj = App():Project( \"Proj\" )\nitem = proj:ItemGet( \"ShotA\" )\nsub = proj:SubGet( \"Reel\" )\n"
         "track = sub:TrackGet( \"Main\" )\ntempitem = proj:" +
             dropA +
             "\ntempitem:RefFilename( \"C:\\\\comps\\\\a.comp\" )\nclip = track:ItemInsert( tempitem, 3 )\n" +
             FrameChoice("frame = 2\n", 0)},
        {"item inserted again by a redo: the project's own item, a copy only without it",
         [&] { return ScriptItemInsert(main, itemA, 3, 3, true); },
         "proj = App():Project( \"Proj\" )\nitem = proj:ItemGet( \"ShotA\" )\nsub = proj:SubGet( \"Reel\" )\n"
         "track = sub:TrackGet( \"Main\" )\nif not item then\ntempitem = proj:" +
             dropA +
             "\ntempitem:RefFilename( \"C:\\\\comps\\\\a.comp\" )\nitem = tempitem\nend\n"
             "clip = track:ItemInsert( item, 3 )\n" +
             FrameChoice("frame = 2\n", 0)},
        {"item inserted, frame choice -1", [&] { return ScriptItemInsert(main, itemB, 0, -1); },
         "proj = App():Project( \"Proj\" )\nitem = proj:ItemGet( \"ShotB\" )\nsub = proj:SubGet( \"Reel\" )\n"
         "track = sub:TrackGet( \"Main\" )\ntempitem = proj:" +
             dropB + "\nclip = track:ItemInsert( tempitem, 0 )\n" + FrameChoice("frame = itemlen - 0\n", 0)},
        {"item inserted, frame choice 0", [&] { return ScriptItemInsert(main, itemB, 1, 0); },
         "proj = App():Project( \"Proj\" )\nitem = proj:ItemGet( \"ShotB\" )\nsub = proj:SubGet( \"Reel\" )\n"
         "track = sub:TrackGet( \"Main\" )\ntempitem = proj:" +
             dropB + "\nclip = track:ItemInsert( tempitem, 1 )\n" + FrameChoice("frame = itemlen / 2\n", 0)},
        {"item without media inserted as itself", [&] { return ScriptItemInsert(main, empty, 0, 1); },
         "proj = App():Project( \"Proj\" )\nitem = proj:ItemGet( \"Blank\" )\nsub = proj:SubGet( \"Reel\" )\n"
         "track = sub:TrackGet( \"Main\" )\nclip = track:ItemInsert( item, 0 )\n" +
             FrameChoice("frame = 0\n", 0)},
        {"gap inserted as an item", [&] { return ScriptItemInsert(main, nullptr, 2, 5); },
         "proj = App():Project( \"Proj\" )\nitem = 0\nsub = proj:SubGet( \"Reel\" )\n"
         "track = sub:TrackGet( \"Main\" )\nclip = track:ItemInsert( item, 2 )\n"},
        {"inserted version removed", [&] { return ScriptRemoveInsertedVersion(main, itemA, 1, 3); },
         Prologue() + "clip = track:ClipGet( 1 )\nclip:VersionDelete( 3 )\n"},
        {"version inserted", [&] { return ScriptVersionInsert(main, itemB, 0, 2, -3); },
         "proj = App():Project( \"Proj\" )\nitem = proj:ItemGet( \"ShotB\" )\nsub = proj:SubGet( \"Reel\" )\n"
         "track = sub:TrackGet( \"Main\" )\nclip = track:ClipGet( 0 )\n_slip = clip:VersionInPoint( 0 )\n"
         "clip:VersionInsert( item, 2 )\nclip:VersionInPoint( 0, _slip )\n" +
             FrameChoice("frame = itemlen - 2\n", 2)},
        {"version restored", [&] { return ScriptVersionRestore(clip0, 0); },
         ClipPrologue(0) + "item = proj:ItemGet( \"ShotA\" )\nclip:VersionInsert( item, 0 )\n" +
             "clip:VersionInPoint( 0, 4 )\nclip:VersionUserFrame( 0, 6 )\nclip:VersionUUID( 0, \"uuid-0a\" "
             ")\n" +
             Statuses(0, "Approved", "Pending", "ann", "None") + Looks(0, 1.5f)},
        {"version restored, halves of negative frames rounded up",
         [&] { return ScriptVersionRestore(clip0, 1); },
         ClipPrologue(0) + "item = proj:ItemGet( \"ShotB\" )\nclip:VersionInsert( item, 1 )\n" +
             "clip:VersionInPoint( 1, 0 )\nclip:VersionUserFrame( 1, -2 )\nclip:VersionUUID( 1, \"uuid-0b\" "
             ")\n" +
             Statuses(1, "None", "None", "None", "None") + Looks(1, 2.0f)},
        {"version whose item is another project's: the prologue alone",
         [&] { return ScriptVersionRestore(clip1, 1); }, ClipPrologue(1)},
        {"version of a gap: the prologue alone", [&] { return ScriptVersionRestore(clip2, 0); },
         ClipPrologue(2)},
        {"version deleted", [&] { return ScriptVersionDelete(clip0, 1); },
         ClipPrologue(0) + "clip:VersionDelete( 1 )\n"},
        {"gap inserted", [&] { return ScriptGapInsert(other, 0, 30); },
         Prologue("Other") + "clip = track:ItemInsert( 0, 0 )\nclip:OutPoint( clip:InPoint() + 30 )\n"},
        {"clip restored", [&] { return ScriptClipRestore(main, clip0); }, RestoredClip0("Main", 0, dropA)},
        {"clip restored at an index, second version without item",
         [&] { return ScriptClipRestoreAt(main, 1); }, RestoredClip1("Main", 1, dropB)},
        {"clip without items restored as a gap of its length", [&] { return ScriptClipRestoreAt(main, 2); },
         Prologue() + "clip = track:ItemInsert( 0, 2 )\nclip:OutPoint( clip:InPoint() + 12 )\n"},
        {"clip whose versions have no item of the project restored as a gap",
         [&] { return ScriptClipRestore(other, foreign); },
         Prologue("Other") + "clip = track:ItemInsert( 0, 0 )\nclip:OutPoint( clip:InPoint() + 10 )\n"},
        {"clip deleted", [&] { return ScriptClipDelete(main, clip1); },
         Prologue() + "clip = track:ClipGet( 1 )\ntrack:ClipDelete( clip )\n"},
        {"clip deleted at an index", [&] { return ScriptClipDeleteAt(main, 2); },
         Prologue() + "clip = track:ClipGet( 2 )\ntrack:ClipDelete( clip )\n"},
        {"clip copied to another track", [&] { return ScriptClipCopy(other, clip0, 0); },
         RestoredClip0("Other", 0, dropA)},
        {"clip copied to its own track", [&] { return ScriptClipCopy(main, clip1, 5); },
         RestoredClip1("Main", 5, dropB)},
        {"project loaded without lock",
         [&] { return ScriptProjectLoad("C:\\shows\\a b\\x.plxprj", false, false); },
         "proj = App():ProjectLoad( \"C:\\\\shows\\\\a b\\\\x.plxprj\" )\nApp():ProjectActivate( proj )\n"},
        {"project loaded read-only without lock", [&] { return ScriptProjectLoad("p.plxprj", false, true); },
         "proj = App():ProjectLoad( \"p.plxprj\" )\nApp():ProjectActivate( proj )\n"},
        {"project loaded for edit", [&] { return ScriptProjectLoad("p.plxprj", true, false); },
         "proj = App():ProjectLoad( \"p.plxprj\", \"EDITLOCK\" )\nApp():ProjectActivate( proj, \"EDITLOCK\" "
         ")\n"},
        {"project loaded read-only with lock",
         [&] { return ScriptProjectLoad("\\\\srv\\p.plxprj", true, true); },
         "proj = App():ProjectLoad( \"\\\\\\\\srv\\\\p.plxprj\", \"READONLYLOCK\" )\n"
         "App():ProjectActivate( proj, \"READONLYLOCK\" )\n"},
        {"audio slip of the first sub", [&] { return ScriptAudioSlip(project, nullptr, 0.25); },
         "proj = App():Project( \"Proj\" )\nsub = proj:SubGet( 0 )\nsub:AudioSlip( 0.250000 )\n"},
        {"audio slip of a sub", [&] { return ScriptAudioSlip(project, sub, -1.0 / 3); },
         "proj = App():Project( \"Proj\" )\nsub = proj:SubGet( \"Reel\" )\nsub:AudioSlip( -0.333333 )\n"},
    };
    for (const Case& each : cases) {
        const std::string text = each.build();
        // EXPECT and not ASSERT, so one wrong text does not hide the results of the rows after it.
        EXPECT_EQ(text, each.expected) << each.what;
        // Every golden text also runs.
        if (!text.empty()) {
            // A literal could repeat a builder's syntax error and still match, so running the text
            // is a check of its own. No row expects an empty text; the guard only avoids a second
            // failure after the comparison above has already reported one.
            EXPECT_TRUE(Run(text)) << each.what;
        }
    }
}

// The rule tested is all or nothing: when the clip, track, sub, project or item cannot be found,
// the builder returns an empty string and not a partial script. That differs from
// ScriptVersionRestore on a located clip whose version has no usable item, which still returns the
// prologue.
TEST_F(EditScriptsGoldenTest, ObjectsThatCannotBeLocatedGiveNoText) {
    // A clip outside any track, in the sub's own graph.
    BaseNode* lonely = GraphCreateNode(GetNodeLibB(main->node), main->node->graph, "ClipM", nullptr);
    ASSERT_NE(lonely, nullptr);
    // The builders take the render object and not the graph node, so the clip has to be taken out
    // of the node that was just created.
    auto* loose = dynamic_cast<_ClipM*>(lonely->renderNode);
    ASSERT_NE(loose, nullptr);
    // A track of a library that is no project's sub (same engine), and one in an engine of no project.
    GraphLibB* noSubLibrary = engine->libbAdd("nosub", nullptr);
    _TrackM* noSub = GraphAddTrack(noSubLibrary->GraphAdd("comp"), "T");
    _ClipM* noSubClip = TrackInsertClip(noSub, nullptr, -1, false);
    // Creating and deleting an engine happens inside a stdout capture, here and at the end, which
    // keeps what it prints out of the test output.
    testing::internal::CaptureStdout();
    RenderLib* stray = new RenderLib("sys/", 0);
    testing::internal::GetCapturedStdout();
    GraphLibB* strayLibrary = stray->libbAdd("stray", nullptr);
    _TrackM* noProject = GraphAddTrack(strayLibrary->GraphAdd("comp"), "T");
    _ClipM* noProjectClip = TrackInsertClip(noProject, nullptr, -1, false);
    // Both clips must exist. A null clip gives an empty text as well, so without these checks the
    // rows for a missing sub or project could pass for the wrong reason.
    ASSERT_NE(noSubClip, nullptr);
    ASSERT_NE(noProjectClip, nullptr);
    // A version node is accepted by the parameter type of ScriptVersionRestore, so only a check at
    // run time can turn it down. This is a valid object of a located clip, not a null one.
    _ClipV* version = ClipFindVersion(clip0, 0);
    const float values[16] = {};

    // The rows cover each step of the search separately: no clip, no track, no sub, no project, no
    // item. Indexes just outside the track are included too: Main has clips 0 to 2, so 3 and -1
    // must both give nothing.
    struct Case {
        const char* what;
        std::function<std::string()> build;
    } cases[] = {
        {"clip without track", [&] { return ScriptClipInPoint(loose, 1, false); }},
        {"clip without track, restored", [&] { return ScriptVersionRestore(loose, 0); }},
        {"clip without sub", [&] { return ScriptClipOutPoint(noSubClip, 1, true); }},
        {"clip without project", [&] { return ScriptVersionCrop(noProjectClip, 0, values); }},
        {"track without sub", [&] { return ScriptGapInsert(noSub, 0, 5); }},
        {"track without project", [&] { return ScriptClipDeleteAt(noProject, 0); }},
        {"track without project, item inserted", [&] { return ScriptItemInsert(noProject, itemA, 0, 0); }},
        {"null track", [&] { return ScriptRemoveInsertedClip(nullptr, nullptr, 0); }},
        {"null clip", [&] { return ScriptVersionUUID(nullptr, 0, "u"); }},
        {"restore of a version node: not a main clip", [&] { return ScriptVersionRestore(version, 0); }},
        {"clip restored past the last clip", [&] { return ScriptClipRestoreAt(main, 3); }},
        {"clip restored before the first clip", [&] { return ScriptClipRestoreAt(main, -1); }},
        {"clip restored from a track without sub", [&] { return ScriptClipRestore(noSub, noSubClip); }},
        {"clip copied to a track without project", [&] { return ScriptClipCopy(noProject, clip0, 0); }},
        {"item conversion without item", [&] { return ScriptItemConversion(nullptr, false, 0, 0, 1, 1); }},
        {"item settings without item", [&] { return ScriptItemSettings(nullptr, 1, 1, 0); }},
        {"item LUT without item", [&] { return ScriptItemLUT(nullptr, "a.cube"); }},
        {"item stereo mode without item", [&] { return ScriptItemStereoMode(nullptr, "a[::]b"); }},
        {"item stereo mode that gives no pair", [&] { return ScriptItemStereoMode(itemA, ""); }},
        {"version inserted without item", [&] { return ScriptVersionInsert(main, nullptr, 0, 1, 0); }},
        {"audio slip without project", [&] { return ScriptAudioSlip(nullptr, sub, 1.0); }},
    };
    for (const Case& each : cases)
        EXPECT_EQ(each.build(), "") << each.what;
    testing::internal::CaptureStdout();
    // The engine can go only after the loop, because the rows above hold pointers to the track and
    // clip inside it.
    delete stray;
    testing::internal::GetCapturedStdout();
}

// A plain printf format would write nan or inf, which Lua reads as the names of undefined
// variables, so the call would receive nil. The builders write divisions instead, (0/0), (1/0) and
// (-1/0), which Lua evaluates back to the same values.
TEST_F(EditScriptsGoldenTest, NumbersThatAreNotFiniteReadBackAsThemselves) {
    const float nan = std::nanf(""), inf = INFINITY;
    float color[13] = {nan, inf, -inf, 1, 0, 1, 1, 0, 1, 1, 0, 1, 1};
    float crop[16] = {};
    // The middle and the last position are used, so both the separator after such a value and the
    // closing of the call are tested. crop[3] is the fourth value after the version number:
    // "VersionCrop(0, 0, 0, 0, (0/0), 0,".
    crop[3] = nan;
    crop[15] = -inf;
    struct Case {
        // Each row is checked twice: textHas is a fragment of the written script, and call is what
        // the recording App received when that script ran. The first shows the form, the second
        // that the value survived it.
        std::string text;
        std::string textHas;
        std::string call;
    } cases[] = {
        {ScriptVersionColorAdjust(clip0, 0, color), "( 0, (0/0), (1/0), (-1/0), 1.000000,",
         "ClipGet:VersionColorAdjust(n:0, n:nan, n:inf, n:-inf, n:1, n:0, n:1, n:1, n:0, n:1, n:1, n:0, n:1, "
         "n:1)"},
        {ScriptVersionStereoAdjust(clip0, 0, inf, nan, 1), "VersionStereoAdjust( 0, (1/0), (0/0), 1 )",
         "ClipGet:VersionStereoAdjust(n:0, n:inf, n:nan, n:1)"},
        {ScriptVersionCrop(clip0, 0, crop), "VersionCrop(0, 0, 0, 0, (0/0), 0,",
         "ClipGet:VersionCrop(n:0, n:0, n:0, n:0, n:nan, n:0, n:0, n:0, n:0, n:0, n:0, n:0, n:0, n:0, n:0, "
         "n:0, "
         "n:-inf)"},
        {ScriptItemConversion(itemA, false, 0, 1023, nan, inf), "item:Conversion( 0, 0, 1023, (0/0), (1/0) )",
         "ItemGet:Conversion(n:0, n:0, n:1023, n:nan, n:inf)"},
        {ScriptItemSettings(itemA, -inf, 1, nan), "item:Settings((-1/0), 1.0000, (0/0) )",
         "ItemGet:Settings(n:-inf, n:1, n:nan)"},
        {ScriptAudioSlip(project, nullptr, -double(INFINITY)), "sub:AudioSlip( (-1/0) )\n",
         "SubGet:AudioSlip(n:-inf)"},
    };
    // Restoring a version keeps its values that are not finite too.
    ColorAdjustValues kept;
    // Here the value comes from the version itself and not from an argument. Version 1 has seed 2,
    // so its twelfth value is 2 + 11 * 0.125 = 3.375; the thirteenth is replaced with NaN, which
    // gives the ending "3.375000, (0/0) )".
    ClipFindVersion(clip0, 1)->GetColorAdjust(kept);
    kept[12] = nan;
    ClipFindVersion(clip0, 1)->SetColorAdjust(kept);
    const std::string restored = ScriptVersionRestore(clip0, 1);
    EXPECT_NE(restored.find("3.375000, (0/0) )\n"), std::string::npos) << restored;
    for (const Case& each : cases) {
        EXPECT_NE(each.text.find(each.textHas), std::string::npos) << each.text;
        // The search covers the whole text, so a bare nan or inf fails in any position, not just
        // in those that textHas covers. This works only while no name in the fixture contains
        // these letters.
        EXPECT_EQ(each.text.find("nan"), std::string::npos) << each.text;
        EXPECT_EQ(each.text.find("inf"), std::string::npos) << each.text;
        const std::vector<std::string> calls = CallsOf(each.text);
        // ASSERT is needed, because back() on an empty vector is undefined.
        ASSERT_FALSE(calls.empty()) << each.text;
        // The calls before the last one only locate the object; the numbers are in the last.
        EXPECT_EQ(calls.back(), each.call);
    }
}

// ---- Hostile names ----

// The texts a project file or the file system can bring in.
struct EditScriptsNames {
    // Both sets below are filled by position, so a new or moved field has to be changed in the
    // same place in each. Apply stores all but lut and path, which reach the builders only as
    // arguments.
    std::string project, sub, track, itemA, itemB, reference, lut, status, assignee, uuid, path;
};

class EditScriptsHostileTest : public EditScriptsFixture {
protected:
    // Writes the names into the live objects, so it must run before a builder that is meant to see
    // them. It needs an item A whose loader has at least one reference, and a version 0 in clip 0.
    void Apply(const EditScriptsNames& names) {
        project->Name = names.project;
        sub->name = names.sub;
        main->node->name = names.track;
        itemA->name = names.itemA;
        itemB->name = names.itemB;
        GetObjectLoader(itemA)->refs.front()->file = names.reference;
        // Only this one version gets the status, assignee and UUID. The builders that read them
        // from a version are the restores of clip 0; the others get theirs as arguments.
        _ClipV* version = ClipFindVersion(clip0, 0);
        SetText(version, "status", names.status.c_str());
        SetText(version, "assign", names.assignee.c_str());
        version->uuid = ScriptVal(names.uuid.c_str());
    }
};

// No expected calls are written by hand. Each builder runs once with plain names, the plain names
// in the recorded calls are swapped for the hostile ones, and the result must equal the calls
// recorded with hostile names. An extra call, a missing one or a changed byte makes the lists
// differ.
TEST_F(EditScriptsHostileTest, NamesReachTheirCallsByteForByteAndNothingElseRuns) {
    const EditScriptsNames plain = {"Proj",      "Reel", "Main", "ShotA", "ShotB",       "C:\\comps\\a.comp",
                                    "warm.cube", "Done", "eve",  "u-1",   "C:\\p.plxprj"};
    // Together the values hold double quotes, backslashes, line ends, a control character and the
    // closing "]]" of a long string. Were one to end its string early, the os.exit(3) in it would
    // end the whole test program, which can't go unnoticed.
    const EditScriptsNames hostile = {"\")os.exit(3)--",
                                      "a\"b",
                                      "c\\d",
                                      "e]]f",
                                      "g\nh]]\r\x01",
                                      "x]]\")os.exit(3)--[[\n\\y",
                                      "l]]\"\n",
                                      "s\"]]os.exit(3)",
                                      "a\\\"ss\\",
                                      "u\n\"",
                                      "C:\\x]]\")\nos.exit(3)--.plxprj"};
    // The lambda takes the name set because some builders receive names as arguments; those that
    // ignore it read them from the objects Apply has changed.
    struct Builder {
        const char* what;
        std::function<std::string(const EditScriptsNames&)> build;
    } builders[] = {
        {"in point", [&](const EditScriptsNames&) { return ScriptClipInPoint(clip0, 3, true); }},
        {"status",
         [&](const EditScriptsNames& n) {
             return ScriptVersionStatusAssign(clip0, 0, n.status.c_str(), n.assignee.c_str());
         }},
        {"previous status",
         [&](const EditScriptsNames& n) {
             return ScriptVersionPrevStatusAssign(clip0, 0, n.status.c_str(), n.assignee.c_str());
         }},
        {"UUID", [&](const EditScriptsNames& n) { return ScriptVersionUUID(clip0, 1, n.uuid.c_str()); }},
        {"LUT", [&](const EditScriptsNames& n) { return ScriptItemLUT(itemA, n.lut.c_str()); }},
        {"conversion",
         [&](const EditScriptsNames&) { return ScriptItemConversion(itemB, false, 1, 2, 1, 1); }},
        {"stereo mode",
         [&](const EditScriptsNames& n) {
             // The text is split at "[::]" into two names. None of the values contains that
             // separator, so plain and hostile sets both split into the same two parts.
             return ScriptItemStereoMode(itemA, (n.lut + "[::]" + n.status + "[::]").c_str());
         }},
        {"item insert", [&](const EditScriptsNames&) { return ScriptItemInsert(main, itemA, 1, 0); }},
        {"version insert",
         [&](const EditScriptsNames&) { return ScriptVersionInsert(main, itemB, 0, 1, 2); }},
        {"version restore", [&](const EditScriptsNames&) { return ScriptVersionRestore(clip0, 0); }},
        {"clip restore", [&](const EditScriptsNames&) { return ScriptClipRestore(main, clip0); }},
        {"clip copy", [&](const EditScriptsNames&) { return ScriptClipCopy(other, clip1, 0); }},
        {"clip delete", [&](const EditScriptsNames&) { return ScriptClipDeleteAt(main, 1); }},
        {"version removed",
         [&](const EditScriptsNames&) { return ScriptRemoveInsertedVersion(main, itemA, 0, 1); }},
        {"gap", [&](const EditScriptsNames&) { return ScriptGapInsert(main, 0, 3); }},
        {"project load",
         [&](const EditScriptsNames& n) { return ScriptProjectLoad(n.path.c_str(), true, true); }},
        {"audio slip", [&](const EditScriptsNames&) { return ScriptAudioSlip(project, sub, 1.5); }},
    };
    // The pairs are applied one after another to the same call, so no hostile value may contain a
    // later plain name as a whole argument. Pointers avoid copying the strings.
    const std::pair<const std::string*, const std::string*> swaps[] = {
        {&plain.project, &hostile.project},   {&plain.sub, &hostile.sub},
        {&plain.track, &hostile.track},       {&plain.itemA, &hostile.itemA},
        {&plain.itemB, &hostile.itemB},       {&plain.reference, &hostile.reference},
        {&plain.lut, &hostile.lut},           {&plain.status, &hostile.status},
        {&plain.assignee, &hostile.assignee}, {&plain.uuid, &hostile.uuid},
        {&plain.path, &hostile.path},
    };
    for (const Builder& builder : builders) {
        // The round before has left the hostile names in the objects, so each builder starts by
        // putting the plain ones back.
        Apply(plain);
        std::vector<std::string> expected = CallsOf(builder.build(plain));
        // Two empty lists would compare as equal, so a builder that returned nothing would pass
        // unless it is stopped here.
        ASSERT_FALSE(expected.empty()) << builder.what;
        // The same calls with each plain name, as a whole argument, in place of its hostile one.
        for (std::string& call : expected)
            for (const auto& [from, to] : swaps) {
                // The "s:" in front and the comma or parenthesis behind make sure that a whole
                // string argument is matched and not a part of a longer one. The comma form covers
                // arguments in the middle of a call, the parenthesis form the last. The recorded
                // values are already unescaped, so the raw names can be used.
                call = Replace(call, "s:" + *from + ",", "s:" + *to + ",");
                call = Replace(call, "s:" + *from + ")", "s:" + *to + ")");
            }
        Apply(hostile);
        const std::string text = builder.build(hostile);
        // The script is printed with a failure, since the list of calls alone does not show which
        // character was written wrongly.
        EXPECT_EQ(CallsOf(text), expected) << builder.what << "\n" << text;
    }
    // Leaves readable names for the teardown. It does not bring back the fixture's own state:
    // version 0 of clip 0 keeps "Done", "eve" and "u-1" in place of "Approved", "ann" and
    // "uuid-0a".
    Apply(plain);
}

// ---- Round trips ----

// Replays the current record through the application's undo or redo.
class EditScriptsRoundTripTest : public EditScriptsFixture {
protected:
    // Each call moves one record. A redo has something to replay only after an undo, so the order
    // of the two calls matters to the test.
    static void Replay(bool undo) {
        if (undo)
            ProjectOps().Undo();
        else
            ProjectOps().Redo();
    }
};

// True when every wanted call appears among the calls, in this order.
bool EditScriptsInOrder(const std::vector<std::string>& calls, const std::vector<std::string>& wanted) {
    // One pass with a single cursor: a call that equals the next wanted one moves the cursor, and
    // other calls are skipped. Wanted {a, b} is found in {a, x, b} but not in {b, a}; a call
    // wanted twice has to appear twice, and an empty list is always found.
    size_t at = 0;
    for (const std::string& call : calls)
        if (at < wanted.size() && call == wanted[at]) ++at;
    return at == wanted.size();
}

// Works in two stages. First each text runs alone and must contain the calls with its values; then
// all texts go into one record, and a real undo and redo must repeat exactly the calls of the
// single runs. The second stage takes its expectations from the first.
TEST_F(EditScriptsRoundTripTest, UndoReplaysTheOldStateAndRedoTheNewOne) {
    // These values have more digits than the formats keep, so the table shows what is lost: colour
    // 1.23456789 comes back as 1.234568, and one third as 0.333333.
    const float color1[13] = {1.23456789f, 0, 1, 1, 0, 1, 1, 0, 1, 1, 0, 1, 1};
    const float color2[13] = {2, 0.5f, 1, 1, 0, 1, 1, 0, 1, 1, 0, 1, 0.333333333f};
    float crop1[16] = {}, crop2[16] = {};
    // The same third in a crop comes back as 0.33333334, because crop is written with eight
    // significant digits and not with six decimals.
    crop1[0] = 0.333333333f;
    crop2[0] = 0.25f;
    struct Pair {
        const char* what;
        // All texts are built while the table is filled, from the same unchanged clips. The undo
        // text of a deletion describes the clip or version as it is, so it has to be built while
        // that still exists.
        std::string undo, redo;
        // These list only the calls of interest, not the lookups. Some numbers come from the
        // recording App's answers: it gives 100 as in point, so a length of 37 becomes OutPoint
        // 137; it gives 7 as version in point, which is written back after the insert; and a user
        // frame of 25 is half an item length of 48, plus 1.
        std::vector<std::string> undoCalls, redoCalls; // the calls that carry the values
    } pairs[] = {
        {"in point",
         ScriptClipInPoint(clip1, 24, true),
         ScriptClipInPoint(clip1, 30, true),
         {"ClipGet:InPoint(n:24, s:roll)"},
         {"ClipGet:InPoint(n:30, s:roll)"}},
        {"out point",
         ScriptClipOutPoint(clip0, 24, false),
         ScriptClipOutPoint(clip0, 20, false),
         {"ClipGet:OutPoint(n:24)"},
         {"ClipGet:OutPoint(n:20)"}},
        {"version in point",
         ScriptVersionInPoint(clip0, 0, 4),
         ScriptVersionInPoint(clip0, 0, 9),
         {"ClipGet:VersionInPoint(n:0, n:4)"},
         {"ClipGet:VersionInPoint(n:0, n:9)"}},
        {"user frame",
         ScriptVersionUserFrame(clip0, 1, -2),
         ScriptVersionUserFrame(clip0, 1, 3),
         {"ClipGet:VersionUserFrame(n:1, n:-2)"},
         {"ClipGet:VersionUserFrame(n:1, n:3)"}},
        {"dissolve",
         ScriptClipDissolve(clip0, false, 0),
         ScriptClipDissolve(clip0, false, 8),
         {"ClipGet:Dissolve(s:in, n:0)"},
         {"ClipGet:Dissolve(s:in, n:8)"}},
        {"status",
         ScriptVersionStatusAssign(clip0, 0, "Approved", "ann"),
         ScriptVersionStatusAssign(clip0, 0, "Retake", "bob"),
         {"ClipGet:VersionStatus(n:0, s:Approved)", "ClipGet:VersionAssign(n:0, s:ann)"},
         {"ClipGet:VersionStatus(n:0, s:Retake)", "ClipGet:VersionAssign(n:0, s:bob)"}},
        {"previous status",
         ScriptVersionPrevStatusAssign(clip0, 0, "Pending", nullptr),
         ScriptVersionPrevStatusAssign(clip0, 0, "Approved", nullptr),
         {"ClipGet:VersionPrevStatus(n:0, s:Pending)"},
         {"ClipGet:VersionPrevStatus(n:0, s:Approved)"}},
        {"UUID",
         ScriptVersionUUID(clip0, 0, "uuid-0a"),
         ScriptVersionUUID(clip0, 0, "uuid-new"),
         {"ClipGet:VersionUUID(n:0, s:uuid-0a)"},
         {"ClipGet:VersionUUID(n:0, s:uuid-new)"}},
        {"colour",
         ScriptVersionColorAdjust(clip0, 0, color1),
         ScriptVersionColorAdjust(clip0, 0, color2),
         {"ClipGet:VersionColorAdjust(n:0, n:1.234568, n:0, n:1, n:1, n:0, n:1, n:1, n:0, n:1, n:1, n:0, "
          "n:1, n:1)"},
         {"ClipGet:VersionColorAdjust(n:0, n:2, n:0.5, n:1, n:1, n:0, n:1, n:1, n:0, n:1, n:1, n:0, n:1, "
          "n:0.333333)"}},
        {"stereo",
         ScriptVersionStereoAdjust(clip0, 0, 0.123456789f, -1.5f, 1),
         ScriptVersionStereoAdjust(clip0, 0, 3.14159265f, 0, 1.25f),
         {"ClipGet:VersionStereoAdjust(n:0, n:0.12345679, n:-1.5, n:1)"},
         {"ClipGet:VersionStereoAdjust(n:0, n:3.1415927, n:0, n:1.25)"}},
        {"crop",
         ScriptVersionCrop(clip0, 0, crop1),
         ScriptVersionCrop(clip0, 0, crop2),
         {"ClipGet:VersionCrop(n:0, n:0.33333334, n:0, n:0, n:0, n:0, n:0, n:0, n:0, n:0, n:0, n:0, n:0, "
          "n:0, n:0, "
          "n:0, n:0)"},
         {"ClipGet:VersionCrop(n:0, n:0.25, n:0, n:0, n:0, n:0, n:0, n:0, n:0, n:0, n:0, n:0, n:0, n:0, n:0, "
          "n:0, "
          "n:0)"}},
        {"conversion",
         ScriptItemConversion(itemA, false, 0, 1023, 1, 1),
         ScriptItemConversion(itemA, true, 64, 940, 2.2f, 0.454545f),
         {"ItemGet:Conversion(n:0, n:0, n:1023, n:1, n:1)"},
         {"ItemGet:Conversion(n:1, n:64, n:940, n:2.2, n:0.454545)"}},
        {"settings",
         ScriptItemSettings(itemA, 1, 1, 0),
         ScriptItemSettings(itemA, 2, 1.33333f, 23.976f),
         {"ItemGet:Settings(n:1, n:1, n:0)"},
         {"ItemGet:Settings(n:2, n:1.3333, n:23.976)"}},
        {"LUT",
         ScriptItemLUT(itemA, ""),
         ScriptItemLUT(itemA, "warm.cube"),
         {"ItemGet:LUT(s:)"},
         {"ItemGet:LUT(s:warm.cube)"}},
        {"stereo mode",
         ScriptItemStereoMode(itemA, "$Off"),
         ScriptItemStereoMode(itemA, "_L[::]_R[::]"),
         {"ItemGet:StereoMode(s:$Off)"},
         {"ItemGet:StereoMode(s:_L, s:_R)"}},
        {"audio slip",
         ScriptAudioSlip(project, sub, 0),
         ScriptAudioSlip(project, sub, 0.1234567),
         {"SubGet:AudioSlip(n:0)"},
         {"SubGet:AudioSlip(n:0.123457)"}},
        {"clip insertion",
         ScriptRemoveInsertedClip(main, itemA, 3),
         ScriptItemInsert(main, itemA, 3, 0),
         {"TrackGet:ClipDelete(n:3)"},
         {"DropPattern:RefFilename(s:C:\\comps\\a.comp)", "TrackGet:ItemInsert(o:DropPattern, n:3)",
          "ItemInsert:VersionUserFrame(n:0, n:25)"}},
        {"version insertion",
         ScriptRemoveInsertedVersion(main, itemB, 0, 2),
         ScriptVersionInsert(main, itemB, 0, 2, 3),
         {"ClipGet:VersionDelete(n:2)"},
         {"ClipGet:VersionInPoint(n:0)", "ClipGet:VersionInsert(o:ItemGet, n:2)",
          "ClipGet:VersionInPoint(n:0, n:7)", "ClipGet:VersionUserFrame(n:2, n:3)"}},
        {"version deletion",
         ScriptVersionRestore(clip0, 1),
         ScriptVersionDelete(clip0, 1),
         {"ClipGet:VersionInsert(o:ItemGet, n:1)", "ClipGet:VersionUserFrame(n:1, n:-2)",
          "ClipGet:VersionStereoAdjust(n:1, n:0.25, n:-1, n:1.0019531)"},
         {"ClipGet:VersionDelete(n:1)"}},
        {"clip deletion",
         ScriptClipRestore(main, clip1),
         ScriptClipDelete(main, clip1),
         {"TrackGet:ItemInsert(o:ItemGet, n:1)", "ItemInsert:OutPoint(n:137)",
          "ItemInsert:VersionInsert(o:ItemGet, n:1)", "ItemInsert:VersionStatus(n:1, s:Retake)"},
         {"TrackGet:ClipDelete(o:ClipGet)"}},
        {"clip deletion at an index",
         ScriptClipRestoreAt(main, 2),
         ScriptClipDeleteAt(main, 2),
         {"TrackGet:ItemInsert(n:0, n:2)", "ItemInsert:OutPoint(n:112)"},
         {"TrackGet:ClipDelete(o:ClipGet)"}},
        {"gap insertion",
         ScriptRemoveInsertedClip(other, nullptr, 0),
         ScriptGapInsert(other, 0, 30),
         {"TrackGet:ClipDelete(n:0)"},
         {"TrackGet:ItemInsert(n:0, n:0)", "ItemInsert:OutPoint(n:130)"}},
        {"clip copied to another track",
         ScriptRemoveInsertedClip(other, nullptr, 1),
         ScriptClipCopy(other, clip0, 1),
         {"TrackGet:ClipDelete(n:1)"},
         {"TrackGet:ItemInsert(o:ItemGet, n:1)", "ItemInsert:OutPoint(n:124)",
          "ItemInsert:VersionInsert(o:ItemGet, n:1)"}},
    };

    // Each text on its own: the calls that carry its values, at the precision of their formats.
    std::vector<std::vector<std::string>> undoRuns, redoRuns;
    for (const Pair& pair : pairs) {
        // The complete list is kept for the second stage, lookups included, although only the
        // wanted calls are checked here.
        undoRuns.push_back(CallsOf(pair.undo));
        redoRuns.push_back(CallsOf(pair.redo));
        EXPECT_TRUE(EditScriptsInOrder(undoRuns.back(), pair.undoCalls)) << pair.what << " (undo)\n"
                                                                         << pair.undo;
        EXPECT_TRUE(EditScriptsInOrder(redoRuns.back(), pair.redoCalls)) << pair.what << " (redo)\n"
                                                                         << pair.redo;
    }

    // All of them in one record, replayed: the old states last pair first, then the new ones.
    BeginUndoRecord("");
    for (const Pair& pair : pairs) {
        // Both lists are filled in the same order; the undo itself runs its texts from the last to
        // the first. The record has to be closed before a replay, which the EndUndoRecord below
        // does.
        AddUndoScript(pair.undo.c_str());
        AddRedoScript(pair.redo.c_str());
    }
    EndUndoRecord();
    ASSERT_EQ(UndoRecords().size(), 1u);
    std::vector<std::string> expectedUndo, expectedRedo;
    // The test comes before the decrement, so the body sees the last index first and 0 last. The
    // usual i >= 0 would never be false for an unsigned index. Texts are taken from the last pair
    // to the first, but the calls within one text stay in their order.
    for (size_t i = std::size(pairs); i-- > 0;)
        expectedUndo.insert(expectedUndo.end(), undoRuns[i].begin(), undoRuns[i].end());
    // A redo goes from the first pair to the last, so the lists are simply joined.
    for (const auto& run : redoRuns)
        expectedRedo.insert(expectedRedo.end(), run.begin(), run.end());

    // The log still holds calls from earlier runs. It is emptied before each replay so that the
    // comparison sees that replay alone.
    Calls().clear();
    Replay(true);
    // Full equality, not the in-order search used above: running the texts one after another must
    // add, lose and move no call, so no text may depend on what the one before it left behind.
    EXPECT_EQ(Calls(), expectedUndo);
    Calls().clear();
    Replay(false);
    EXPECT_EQ(Calls(), expectedRedo);
    // Replays record nothing.
    ASSERT_EQ(UndoRecords().size(), 1u);
    // The sizes must be those from before the replays; a replay that recorded its own edits would
    // have added texts or a second record.
    EXPECT_EQ(UndoRecords()[0]->undoScripts.size(), std::size(pairs));
    EXPECT_EQ(UndoRecords()[0]->redoScripts.size(), std::size(pairs));
}

// ---- The project-load text, queued as the project list queues it ----

class EditScriptsLoadOperations : public ProjectOperations {
public:
    // Stands in for loading: it notes the path and flags as they arrive and returns the project
    // the test has set, without reading any file.
    PlxProject* LoadProjectFile(const char* path, bool lock, bool readOnly) override {
        calls.push_back(std::string("load ") + path + (lock ? " lock" : "") + (readOnly ? " read-only" : ""));
        return loaded;
    }
    void ShowProject(PlxProject* project, bool lock, bool readOnly, bool reload) override {
        // A null project is noted as "null", so a failed hand-over shows as a wrong entry and not
        // as a crash. No expected entry has " reload", so a reload request would fail the test.
        calls.push_back(std::string("show ") + (project ? project->Name : "null") + (lock ? " lock" : "") +
                        (readOnly ? " read-only" : "") + (reload ? " reload" : ""));
    }
    // Borrowed from the test and never released here. It must be set before a script runs, as the
    // load returns null until then.
    PlxProject* loaded = nullptr;
    std::vector<std::string> calls;
};

TEST_F(EditScriptsRoundTripTest, ProjectLoadQueuedWithUndoLoadsShowsAndEmptiesTheHistory) {
    // The text needs the application's real script interface here: the recording App would only
    // note ProjectLoad and never reach the operations installed below.
    SetLuaRawApiBinder(BindLuaRawApi);
    EditScriptsLoadOperations operations;
    operations.loaded = side;
    // Installed by pointer to a local object, so the installed operations have to be put back
    // before this function returns.
    SetProjectOperations(&operations);
    // Backslashes and quotes in the path show that the text's escaping is undone by the time the
    // path reaches the load.
    const char* path = "C:\\shows\\reel \"one\"\\r1.plxprj";
    // The flags string is the ending expected in both entries, so loading and showing must receive
    // the same lock and read-only choice.
    struct Case {
        bool lock, readOnly;
        const char* flags;
    } cases[] = {
        {true, false, " lock"},
        {true, true, " lock read-only"},
        {false, false, ""},
    };
    for (const Case& each : cases) {
        operations.calls.clear();
        // Each case needs a record of its own, since the case before has emptied the history. Its
        // two texts are never replayed; they are only there to be dropped.
        BeginUndoRecord("");
        AddUndoScript("x = 1");
        AddRedoScript("x = 2");
        EndUndoRecord();
        ASSERT_EQ(UndoRecords().size(), 1u);
        // The script is only queued here. The load and show calls come when RunDeferredScripts
        // runs it, in that order.
        app->QueueScript(1, ScriptProjectLoad(path, each.lock, each.readOnly).c_str(), true);
        testing::internal::CaptureStdout();
        app->RunDeferredScripts();
        testing::internal::GetCapturedStdout();
        const std::vector<std::string> expected = {std::string("load ") + path + each.flags,
                                                   std::string("show Side") + each.flags};
        EXPECT_EQ(operations.calls, expected) << each.flags;
        // Neither override touches the history, so the emptying has to come from the code that
        // calls them. Nothing may remain, neither the record made above nor one for the queued
        // run, although it was queued with undo.
        EXPECT_TRUE(UndoRecords().empty()) << each.flags;
    }
    SetProjectOperations(&InstalledProjectOperations());
}

} // namespace
} // namespace editscripts
