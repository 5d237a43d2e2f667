// The script classes of the timeline ("ClipM", "ClipV", "TrackM", "Sub", "RenderNode") called as
// another process calls them: through a connection, with ScriptVal::CallMember, GetKey and SetKey
// on the objects; and the clip operations behind them. The edit-script builders give no text
// here, so every recorded edit empties the history.
#include "graph/tests/ScriptClassTestSupport.h"

namespace {

// Drives the timeline's script members through script values and checks the outcome on the C++
// objects behind them. The starting layout is one track with clips a [0,50), b [50,100) and c
// [100,130), and the expected spans are worked out from it. Obj turns a local object into the
// script value to call, and Local leads back from an answer to the object. The members reach their
// surroundings through scripts, scriptHost and ops, which the tests set and read. HistoryEmptied
// tells whether an edit was recorded, so StartRecord has to come before an edit that is judged on
// its own.
TEST_F(ScriptClassTest, ClassesAndTheirMembersAreRegisteredInTableOrder) {
    auto names = [](ScriptInfo& info) {
        std::string text;
        // Each name is put in front of the text so far, so the string reads against the direction
        // of the m_Next chain. That is the table order the expected strings are written in.
        for (ScriptSymbol* symbol = info.m_Symbols; symbol; symbol = symbol->m_Next)
            text = std::string(symbol->m_Name) + (text.empty() ? "" : " ") + text;
        return text;
    };
    EXPECT_EQ(names(_ClipM::s_Info), "Length Index InPoint SetInPoint OutPoint SetOutPoint VersionInsert "
                                     "VersionDelete VersionGet VersionCount GlobalFrame2ClipFrame Dissolve");
    EXPECT_EQ(names(_ClipV::s_Info),
              "Length Version Name GetSlotClip GetLoader InPoint UserFrame Status Assign "
              "PrevStatus PrevAssign Metadata ColorAdjust LoadCDL SaveCDL StereoAdjust Crop "
              "LoadSAL SaveSAL MarkerAddAt MarkerRemoveAt MarkerIsAt MarkerGetAll");
    EXPECT_EQ(names(_TrackM::s_Info),
              "Name Length Lock ClipInsert ClipCount ClipGet ClipDelete PlaylistCreate");
    EXPECT_EQ(names(GraphLibB::Info()), "AudioLoad AudioSlip Name Length TrackCreate TrackCount TrackGet "
                                        "TrackDelete UUID");
    EXPECT_EQ(names(RenderNode::s_Info), "UUID");
    EXPECT_EQ(_ClipM::s_Info.FindSymbol("InPoint", 0)->m_Flags & 0xFFFF, 770u);
    EXPECT_EQ(_ClipM::s_Info.FindSymbol("Length", 0)->m_Flags & 0xFFFF, 258u);
    EXPECT_EQ(_ClipM::s_Info.FindSymbol("SetInPoint", 0)->m_Flags & 0xFFFF, 1u);
    // Dissolve and Lock can be called like the others but are registered without the documented
    // flag.
    EXPECT_EQ(_ClipM::s_Info.FindSymbol("Dissolve", 0)->m_Flags & SSF_DOCUMENTED, 0u);
    EXPECT_EQ(_TrackM::s_Info.FindSymbol("Lock", 0)->m_Flags & SSF_DOCUMENTED, 0u);
    // The static_cast is unchecked: it relies on SetInPoint being registered as a symbol that
    // carries help text.
    auto* help = static_cast<orvel::DocScriptSymbol*>(_ClipM::s_Info.FindSymbol("SetInPoint", 0));
    EXPECT_NE(std::string(help->HelpText()).find("ClipM:SetInPoint(number frame [, string mode])"),
              std::string::npos)
        << help->HelpText();
}

// The edge cases of the clip classes, each on a fresh sub.
TEST_F(ScriptClassTest, ClipMembersEdgeCases) {
    // The check gets the fixture as an argument, so the lambdas capture nothing and always see the
    // state that the loop below has just set up.
    struct Case {
        const char* what;
        std::function<void(ScriptClassTest&)> check;
    };
    const Case cases[] = {
        {"Dissolve in 12 sets and returns dissFront",
         [](ScriptClassTest& t) {
             // Numbers come back from a script call as doubles, hence 12.0 for the 12 that went
             // in.
             EXPECT_EQ(t.Obj(t.a).CallMember("Dissolve", ScriptVal("in"), ScriptVal(12)), ScriptVal(12.0));
             EXPECT_EQ(t.Param(t.a, "dissFront"), 12.0f);
             EXPECT_TRUE(HistoryEmptied());
         }},
        {"Dissolve in is clamped by the track",
         [](ScriptClassTest& t) {
             // 500 comes back as 30, the length of c. The word is matched in any case, as "IN"
             // shows.
             EXPECT_EQ(t.Obj(t.c).CallMember("Dissolve", ScriptVal("IN"), ScriptVal(500)), ScriptVal(30.0));
         }},
        {"Dissolve out reads dissEnd and still records",
         [](ScriptClassTest& t) {
             // The 7 is written straight into the parameter, beneath the script layer. The call
             // passes no number, so it reads the value back, yet the history is emptied by it.
             ClipSetRaw(t.a, "dissEnd", 7);
             EXPECT_EQ(t.Obj(t.a).CallMember("Dissolve", ScriptVal("Out")), ScriptVal(7.0));
             EXPECT_TRUE(HistoryEmptied());
         }},
        {"another word reads dissFront",
         [](ScriptClassTest& t) {
             // The word has to match as a whole: "outward" is not taken for "out". It falls back
             // to dissFront and gives 3, as does a call with no arguments.
             ClipSetRaw(t.a, "dissFront", 3);
             ClipSetRaw(t.a, "dissEnd", 7);
             EXPECT_EQ(t.Obj(t.a).CallMember("Dissolve", ScriptVal("outward")), ScriptVal(3.0));
             EXPECT_EQ(t.Obj(t.a).CallMember("Dissolve"), ScriptVal(3.0));
         }},
        {"SetInPoint with ROLL is a roll edit",
         [](ScriptClassTest& t) {
             // A roll moves the shared cut: a ends at 40, b starts there and still ends at 100,
             // and c does not move.
             t.Obj(t.b).CallMember("SetInPoint", ScriptVal(40), ScriptVal("ROLL"));
             EXPECT_EQ(t.Spans(), "[0,40)[40,100)[100,130)");
             EXPECT_TRUE(HistoryEmptied());
         }},
        {"SetInPoint with another word ripples",
         [](ScriptClassTest& t) {
             // "rolling" is not "roll", so the edit ripples: a shrinks to 40, b keeps its length
             // of 50 as [40,90), and c follows as [90,120).
             t.Obj(t.b).CallMember("SetInPoint", ScriptVal(40), ScriptVal("rolling"));
             EXPECT_EQ(t.Spans(), "[0,40)[40,90)[90,120)");
         }},
        {"SetOutPoint roll, InPoint and OutPoint attributes",
         [](ScriptClassTest& t) {
             // 70.9 is cut to 70, not rounded. The roll takes 20 frames from b, whose length reads
             // 30 further down.
             t.Obj(t.a).CallMember("SetOutPoint", ScriptVal(70.9), ScriptVal("roll"));
             EXPECT_EQ(t.Spans(), "[0,70)[70,100)[100,130)");
             ScriptVal clip = t.Obj(t.c);
             clip.SetKey("OutPoint", ScriptVal(140));
             EXPECT_EQ(clip.GetKey("OutPoint"), ScriptVal(140.0));
             EXPECT_EQ(t.Obj(t.b).GetKey("InPoint"), ScriptVal(70.0));
             EXPECT_EQ(t.Obj(t.b).GetKey("Length"), ScriptVal(30.0));
             EXPECT_EQ(t.Obj(t.c).GetKey("Index"), ScriptVal(2.0));
         }},
        {"a version's InPoint is its mediaIn",
         [](ScriptClassTest& t) {
             // On a version, InPoint changes which media frame comes first and not the place on
             // the track, so the spans stay as they were.
             ScriptVal version = t.Obj(t.Version(t.b));
             version.SetKey("InPoint", ScriptVal(12));
             EXPECT_EQ(version.GetKey("InPoint"), ScriptVal(12.0));
             EXPECT_EQ(t.Param(t.Version(t.b), "mediaIn"), 12.0f);
             EXPECT_EQ(t.Spans(), "[0,50)[50,100)[100,130)");
             EXPECT_TRUE(HistoryEmptied());
         }},
        {"ColorAdjust from a short table",
         [](ScriptClassTest& t) {
             // A table may be short. Entries 1 to 3 are taken, the missing numbers become 0 rather
             // than the defaults, and the two switches at the end read true. Loose arguments
             // behave differently: too few of them are ignored.
             ScriptVal table(SVT_Table);
             table[1.0] = 2.0;
             table[2.0] = 0.0;
             table[3.0] = 1.0;
             t.Obj(t.Version(t.a)).CallMember("ColorAdjust", table);
             EXPECT_EQ(Numbers(t.Obj(t.Version(t.a)).CallMember("ColorAdjust"), 13),
                       "2,0,1,0,0,0,0,0,0,0,0,true,true");
             EXPECT_EQ(t.Param(t.Version(t.a), "cadjLeft"), 1.0f);
         }},
        {"ColorAdjust of a fresh version",
         [](ScriptClassTest& t) {
             EXPECT_EQ(Numbers(t.Obj(t.Version(t.a)).CallMember("ColorAdjust"), 13),
                       "1,0,1,1,0,1,1,0,1,1,0,true,true");
         }},
        {"ColorAdjust from twelve numbers and an eye switched off",
         [](ScriptClassTest& t) {
             // Eleven numbers and one switch go in as a list built by index. The thirteenth value
             // is not given and stays true.
             ScriptVal v = t.Obj(t.Version(t.a));
             ScriptArgs args;
             for (int i = 1; i <= 11; ++i)
                 args[double(i)] = double(i);
             args[12.0] = false;
             v.CallMemberA("ColorAdjust", args);
             EXPECT_EQ(Numbers(v.CallMember("ColorAdjust"), 13), "1,2,3,4,5,6,7,8,9,10,11,false,true");
         }},
        {"ColorAdjust, StereoAdjust and Crop with too few numbers change nothing",
         [](ScriptClassTest& t) {
             // Two loose numbers are fewer than either adjustment needs, and a text is no crop
             // value. The results must equal those of a fresh version.
             ScriptVal v = t.Obj(t.Version(t.a));
             v.CallMember("ColorAdjust", ScriptVal(5), ScriptVal(5));
             v.CallMember("StereoAdjust", ScriptVal(5), ScriptVal(5));
             v.CallMember("Crop", ScriptVal("x"));
             EXPECT_EQ(Numbers(v.CallMember("ColorAdjust"), 13), "1,0,1,1,0,1,1,0,1,1,0,true,true");
             EXPECT_EQ(Numbers(v.CallMember("StereoAdjust"), 3), "0,0,1");
         }},
        {"StereoAdjust stores three numbers",
         [](ScriptClassTest& t) {
             ScriptVal v = t.Obj(t.Version(t.a));
             v.CallMember("StereoAdjust", ScriptVal(0.1), ScriptVal(0), ScriptVal(1.2));
             EXPECT_EQ(Numbers(v.CallMember("StereoAdjust"), 3), "0.1,0,1.2");
         }},
        {"Crop of a fresh version is sixteen zeros; a table sets it",
         [](ScriptClassTest& t) {
             ScriptVal v = t.Obj(t.Version(t.a));
             EXPECT_EQ(Numbers(v.CallMember("Crop"), 16), "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0");
             // Entry 2 alone is set, and the entries around it read 0.
             ScriptVal table(SVT_Table);
             table[2.0] = 0.25;
             v.CallMember("Crop", table);
             EXPECT_EQ(Numbers(v.CallMember("Crop"), 3), "0,0.25,0");
         }},
        {"markers",
         [](ScriptClassTest& t) {
             ScriptVal v = t.Obj(t.Version(t.a));
             EXPECT_EQ(v.CallMember("MarkerIsAt", ScriptVal(15)), ScriptVal(false));
             EXPECT_EQ(v.CallMember("MarkerGetAll").NumKeys(), 0);
             // 30 is added before 15, yet the list comes back in ascending order.
             v.CallMember("MarkerAddAt", ScriptVal(30));
             // Stored as frame 15: the fraction is cut off. Below, the text "15" does not match,
             // since the member wants a number.
             v.CallMember("MarkerAddAt", ScriptVal(15.7));
             EXPECT_EQ(v.CallMember("MarkerIsAt", ScriptVal(15)), ScriptVal(true));
             EXPECT_EQ(v.CallMember("MarkerIsAt", ScriptVal("15")), ScriptVal(false));
             EXPECT_EQ(Numbers(v.CallMember("MarkerGetAll"), 2), "15,30");
             v.CallMember("MarkerRemoveAt", ScriptVal(30));
             // With 30 gone the second entry is missing, which the helper writes as nil.
             EXPECT_EQ(Numbers(v.CallMember("MarkerGetAll"), 2), "15,nil");
         }},
        {"VersionGet, VersionCount, GetSlotClip and Version",
         [](ScriptClassTest& t) {
             ScriptVal clip = t.Obj(t.b);
             EXPECT_TRUE(clip.CallMember("VersionGet", ScriptVal(-1)).IsNil());
             // 0.9 is cut to 0, so this is the first version, while -1 has no version and gives
             // nil.
             ScriptVal first = clip.CallMember("VersionGet", ScriptVal(0.9));
             EXPECT_EQ(t.Local(first), t.Version(t.b));
             EXPECT_EQ(t.Local(first.CallMember("GetSlotClip")), t.b);
             EXPECT_EQ(first.GetKey("Version"), ScriptVal(0.0));
             EXPECT_EQ(clip.CallMember("VersionCount"), ScriptVal(1.0));
             EXPECT_EQ(t.Local(first.CallMember("GetLoader")), GetNodeLoader(t.Version(t.b)));
             // A version reports the length of its clip, here the 50 frames of b.
             EXPECT_EQ(first.GetKey("Length"), ScriptVal(50.0));
         }},
        {"VersionDelete removes position 0",
         [](ScriptClassTest& t) {
             _ClipV* first = t.Version(t.b);
             // A second version has to exist first. Once position 0 is deleted, it moves up and
             // takes that place, so the object there is no longer the one noted above.
             TrackInsertVersion(t.track, t.MediaItem(20), 1, -1);
             t.Obj(t.b).CallMember("VersionDelete");
             EXPECT_EQ(ClipVersionCount(t.b), 1);
             EXPECT_NE(t.Version(t.b, 0), first);
             EXPECT_TRUE(HistoryEmptied());
         }},
        {"UserFrame, PrevStatus and Status",
         [](ScriptClassTest& t) {
             ScriptVal v = t.Obj(t.Version(t.a));
             // The counter is reset because the expected 2 covers just this case: setting Status
             // and setting Assign each reach the services once, while UserFrame and PrevStatus do
             // not.
             t.scripts.statusCalls = 0;
             // User frames are rounded, 9.6 to 10, whereas edit points and markers are cut down.
             v.SetKey("UserFrame", ScriptVal(9.6));
             EXPECT_EQ(v.GetKey("UserFrame"), ScriptVal(10.0));
             v.SetKey("PrevStatus", ScriptVal("WIP"));
             EXPECT_EQ(v.GetKey("PrevStatus"), ScriptVal("WIP"));
             EXPECT_EQ(v.GetKey("Status"), ScriptVal("None"));
             v.SetKey("Status", ScriptVal("Final"));
             EXPECT_EQ(v.GetKey("Status"), ScriptVal("Final"));
             v.SetKey("Assign", ScriptVal("ana"));
             EXPECT_EQ(v.GetKey("Assign"), ScriptVal("ana"));
             EXPECT_EQ(t.scripts.statusCalls, 2);
         }},
        {"a version's Name renames its media item uniquely and empties the history",
         [](ScriptClassTest& t) {
             ScriptVal v = t.Obj(t.Version(t.a));
             EXPECT_EQ(v.GetKey("Name"), ScriptVal(""));
             v.SetKey("Name", ScriptVal("hero"));
             // The stored name is the one the uniqueness step returned, not the plain "hero" that
             // was set.
             EXPECT_EQ(v.GetKey("Name"), ScriptVal("hero_unique"));
             EXPECT_TRUE(HistoryEmptied());
         }},
        {"a version's Name without a project warns",
         [](ScriptClassTest& t) {
             // Without a project the name cannot be set: a warning is printed and the history
             // stays as it was.
             t.scripts.hasProject = false;
             testing::internal::CaptureStdout();
             t.Obj(t.Version(t.a)).SetKey("Name", ScriptVal("hero"));
             EXPECT_EQ(testing::internal::GetCapturedStdout(), "WARNING: lua item:Name no project defined\n");
             EXPECT_FALSE(HistoryEmptied());
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Google Test has already run SetUp for this test and will run TearDown after it. Tearing
        // down first and then setting up again keeps the calls paired and gives each case
        // untouched clips.
        TearDown();
        SetUp();
        k.check(*this);
    }
}

// On a project that refuses changes, setters and editing members do nothing and return nothing;
// getters, "SaveCDL", "SaveSAL" and "MarkerIsAt" still answer.
TEST_F(ScriptClassTest, ARefusingProjectChangesNothing) {
    TempFolder folder;
    // Refusal is switched on before the script objects are fetched: reaching an object is not a
    // change and still works.
    scripts.allow = false;
    ScriptVal clip = Obj(b);
    ScriptVal version = Obj(Version(b));
    ScriptVal trackObj = Obj(track);
    ScriptVal loader = Obj(GetNodeLoader(Version(a)));
    ScriptVal table(SVT_Table);
    table[1.0] = 5.0;
    // Points at the script value to call, so the values above have to outlive the table.
    struct Call {
        ScriptVal* target;
        const char* member;
        std::vector<ScriptVal> arguments;
    };
    // The arguments are of the sort the members accept, so it is the project that stops the edits.
    // "Dissolve" with "out" and no number is in the list as well, because that call records
    // although it only reads.
    const std::vector<Call> calls = {
        {&clip, "SetInPoint", {ScriptVal(40)}},
        {&clip, "SetOutPoint", {ScriptVal(60), ScriptVal("roll")}},
        {&clip, "Dissolve", {ScriptVal("in"), ScriptVal(5)}},
        {&clip, "Dissolve", {ScriptVal("out")}},
        {&clip, "VersionInsert", {loader}},
        {&clip, "VersionDelete", {}},
        {&version, "ColorAdjust", {table}},
        {&version, "StereoAdjust", {table}},
        {&version, "Crop", {table}},
        {&version, "LoadCDL", {ScriptVal((folder.Path() + "/none.cdl").c_str())}},
        {&version, "LoadSAL", {ScriptVal((folder.Path() + "/none.sal").c_str())}},
        {&version, "MarkerAddAt", {ScriptVal(3)}},
        {&version, "Metadata", {ScriptVal(0), table}},
        {&trackObj, "Lock", {ScriptVal("edit")}},
        {&trackObj, "ClipInsert", {loader}},
        {&trackObj, "ClipDelete", {ScriptVal(0)}},
        {&trackObj, "PlaylistCreate", {}},
    };
    for (const Call& call : calls) {
        SCOPED_TRACE(call.member);
        ScriptArgs args;
        // Script argument lists count from 1, hence i + 1.
        for (size_t i = 0; i < call.arguments.size(); ++i)
            args[double(i + 1)] = call.arguments[i];
        // For a load, nil differs from the false that a missing file gives on an allowing project,
        // so the refusal comes before the file is tried. Members that return nothing anyway are
        // judged by the state checks further down.
        EXPECT_TRUE(call.target->CallMemberA(call.member, args).IsNil());
    }
    // Setting a key gives no answer, so the refusal can be seen only in the values compared below.
    clip.SetKey("InPoint", ScriptVal(10));
    clip.SetKey("OutPoint", ScriptVal(90));
    version.SetKey("InPoint", ScriptVal(10));
    version.SetKey("UserFrame", ScriptVal(10));
    version.SetKey("Status", ScriptVal("Final"));
    version.SetKey("PrevAssign", ScriptVal("bo"));
    version.SetKey("Name", ScriptVal("x"));
    trackObj.SetKey("Name", ScriptVal("renamed"));

    // From here on the starting values are expected, untouched by the calls above: the original
    // spans, one version on b, three clips, gain and zoom at 1.
    EXPECT_EQ(Spans(), "[0,50)[50,100)[100,130)");
    EXPECT_EQ(ClipVersionCount(b), 1);
    EXPECT_EQ(TrackClipCount(track), 3);
    EXPECT_EQ(Param(a, "dissFront"), 0.0f);
    EXPECT_EQ(Param(Version(b), "mediaIn"), 0.0f);
    EXPECT_EQ(Param(Version(b), "userframe"), 0.0f);
    EXPECT_EQ(Param(Version(b), "redGain"), 1.0f);
    EXPECT_EQ(Param(Version(b), "zoom"), 1.0f);
    EXPECT_STREQ(Version(b)->FindParam("status")->GetString(), "None");
    EXPECT_STREQ(Version(b)->FindParam("prevassign")->GetString(), "None");
    EXPECT_EQ(Param(track, "editLock"), 0.0f);
    EXPECT_TRUE(Version(b)->markers.empty());
    EXPECT_EQ(track->node->name, "TrackM1") << "unchanged";
    // Neither the playlist request nor the opening of a media item for metadata got as far as the
    // services.
    EXPECT_EQ(ops.asked, nullptr);
    EXPECT_FALSE(scripts.opened);
    EXPECT_FALSE(HistoryEmptied());

    // What reads still answers.
    EXPECT_EQ(clip.GetKey("InPoint"), ScriptVal(50.0));
    EXPECT_EQ(version.CallMember("MarkerIsAt", ScriptVal(3)), ScriptVal(false));
    EXPECT_EQ(Numbers(version.CallMember("StereoAdjust"), 3), "0,0,1");
    // Saving writes a file and leaves the project alone, so it is allowed. A path that is no text
    // gives false rather than nil.
    EXPECT_EQ(version.CallMember("SaveCDL", ScriptVal((folder.Path() + "/b.cdl").c_str())), ScriptVal(true));
    EXPECT_EQ(version.CallMember("SaveSAL", ScriptVal((folder.Path() + "/b.sal").c_str()), ScriptVal("desc")),
              ScriptVal(true));
    EXPECT_EQ(version.CallMember("SaveCDL", ScriptVal(3)), ScriptVal(false));
}

TEST_F(ScriptClassTest, ListFilesRoundTripThroughAVersion) {
    TempFolder folder;
    // No description is passed to the first save, so this name has to turn up in the file.
    scripts.names[aItem] = "shot_a";
    const std::string cdl = folder.Path() + "/a.cdl";
    const std::string sal = folder.Path() + "/a.sal";
    ScriptVal source = Obj(Version(a));
    // This call leaves version a at its defaults, so the first file carries the defaults too, and
    // loading it into c shows no change.
    source.CallMember("ColorAdjust", ScriptVal(2), ScriptVal(0.5), ScriptVal(2), ScriptVal(1), ScriptVal(0),
                      ScriptVal(1), ScriptVal(1), ScriptVal(0));
    source.CallMember("StereoAdjust", ScriptVal(0.1), ScriptVal(-0.2), ScriptVal(1.5));
    ASSERT_EQ(source.CallMember("SaveCDL", ScriptVal(cdl.c_str())), ScriptVal(true));
    ASSERT_EQ(source.CallMember("SaveSAL", ScriptVal(sal.c_str())), ScriptVal(true));
    std::string text;
    {
        FILE* file = std::fopen(cdl.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        char buffer[4096];
        // fread returns the number of bytes it got, and the text takes exactly those. Up to 4096
        // bytes are read, so the name has to stand within them.
        text.assign(buffer, std::fread(buffer, 1, sizeof buffer, file));
        std::fclose(file);
    }
    EXPECT_NE(text.find("shot_a"), std::string::npos) << "the media item names the description: " << text;

    ScriptVal target = Obj(Version(c));
    EXPECT_EQ(target.CallMember("LoadCDL", ScriptVal(cdl.c_str())), ScriptVal(true));
    EXPECT_EQ(target.CallMember("LoadSAL", ScriptVal(sal.c_str())), ScriptVal(true));
    EXPECT_EQ(Numbers(target.CallMember("ColorAdjust"), 13), "1,0,1,1,0,1,1,0,1,1,0,true,true")
        << "eight numbers are too few to store";
    ScriptArgs twelve;
    // Eleven numbers and the switch at 12 are enough to be stored. The last number, 3, and the
    // false differ from what c holds, so it would show if the file carried them over.
    const double numbers[11] = {2, 0.5, 2, 1, 0, 1, 1, 0, 1, 0.5, 3};
    for (int i = 0; i < 11; ++i)
        twelve[double(i + 1)] = numbers[i];
    twelve[12.0] = false;
    source.CallMemberA("ColorAdjust", twelve);
    // Overwrites the first file, this time with a description passed in.
    ASSERT_EQ(source.CallMember("SaveCDL", ScriptVal(cdl.c_str()), ScriptVal("desc")), ScriptVal(true));
    EXPECT_EQ(target.CallMember("LoadCDL", ScriptVal(cdl.c_str())), ScriptVal(true));
    EXPECT_EQ(Numbers(target.CallMember("ColorAdjust"), 13), "2,0.5,2,1,0,1,1,0,1,0.5,0,true,true")
        << "temperature is not in the file; the eye switches stay";
    // These values came from the first LoadSAL; loading the colour list afterwards must not
    // disturb them.
    EXPECT_EQ(Numbers(target.CallMember("StereoAdjust"), 3), "0.1,-0.2,1.5");
    // A failed load answers false and keeps what the last good load stored.
    EXPECT_EQ(target.CallMember("LoadCDL", ScriptVal((folder.Path() + "/missing.cdl").c_str())),
              ScriptVal(false));
    EXPECT_EQ(Numbers(target.CallMember("ColorAdjust"), 2), "2,0.5");
}

// "VersionInsert" and "ClipInsert" through services that insert with the track operations.
TEST_F(ScriptClassTest, InsertingVersionsAndClips) {
    ScriptVal clip = Obj(b);
    // A loader: its item becomes version 1 of B.
    _Loader* loaderA = GetNodeLoader(Version(a));
    // No position is given, so the new version goes behind the existing one. It shares the loader
    // of a and does not get a new one.
    ScriptVal made = clip.CallMember("VersionInsert", Obj(loaderA));
    ASSERT_NE(Local(made), nullptr);
    EXPECT_EQ(ClipVersionCount(b), 2);
    EXPECT_EQ(Local(made), Version(b, 1));
    EXPECT_EQ(GetNodeLoader(Version(b, 1)), loaderA);
    EXPECT_TRUE(HistoryEmptied());

    // A version: the new one reads the same media and takes the source's values, not its number.
    StartRecord();
    // 3 and 4 differ from the defaults and mark c's version, so copied values can be told from
    // fresh ones.
    ClipSetRaw(Version(c), "redGain", 3);
    ClipSetRaw(Version(c), "mediaIn", 4);
    // Position 0 puts the new version in front of the two that b already has.
    made = clip.CallMember("VersionInsert", Obj(Version(c)), ScriptVal(0));
    _ClipV* inserted = static_cast<_ClipV*>(Local(made));
    ASSERT_NE(inserted, nullptr);
    EXPECT_EQ(ClipVersionCount(b), 3);
    EXPECT_EQ(GetNodeLoader(inserted), GetNodeLoader(Version(c)));
    EXPECT_EQ(Param(inserted, "redGain"), 3.0f);
    EXPECT_EQ(Param(inserted, "mediaIn"), 4.0f);
    EXPECT_EQ(TrackVersionNumber(inserted), 0);
    EXPECT_EQ(Version(b, 0), inserted);

    // Anything else inserts nothing.
    EXPECT_TRUE(clip.CallMember("VersionInsert", ScriptVal(3)).IsNil());
    // A track is a valid script object but neither a loader nor a version, so it is turned down
    // like the plain number.
    EXPECT_TRUE(clip.CallMember("VersionInsert", Obj(track)).IsNil());
    EXPECT_EQ(ClipVersionCount(b), 3);

    // "ClipInsert" of a version: a new clip whose version 0 has the source's values.
    StartRecord();
    ScriptVal trackObj = Obj(track);
    // Index 1 places the new clip between a and b, which makes four clips.
    ScriptVal newClip = trackObj.CallMember("ClipInsert", Obj(Version(c)), ScriptVal(1));
    auto* clipMade = static_cast<_ClipM*>(Local(newClip));
    ASSERT_NE(clipMade, nullptr);
    EXPECT_EQ(TrackClipCount(track), 4);
    EXPECT_EQ(TrackClipIndex(track, clipMade), 1);
    EXPECT_EQ(Param(Version(clipMade), "redGain"), 3.0f);
    EXPECT_EQ(TrackVersionNumber(Version(clipMade)), 0);
    EXPECT_TRUE(HistoryEmptied());

    // An insert that makes no clip returns nothing (the undo pair it began is dropped again).
    scripts.refuseInserts = true;
    EXPECT_TRUE(trackObj.CallMember("ClipInsert", Obj(loaderA)).IsNil());
    EXPECT_EQ(TrackClipCount(track), 4);
}

TEST_F(ScriptClassTest, GlobalFrameToClipFrameWithAndWithoutSpeed) {
    // B shows frames 50 .. 99 of the sequence from its media-in 10.
    ClipSetRaw(Version(b), "mediaIn", 10);
    ScriptVal clip = Obj(b);
    // The expected number comes from the same conversion function, so this checks which arguments
    // the member hands on rather than the arithmetic. With just a frame given, it uses version 0
    // and no speed.
    EXPECT_EQ(clip.CallMember("GlobalFrame2ClipFrame", ScriptVal(55)),
              ScriptVal(double(GlobalFrameToMediaFrame(TrackProjects::Project(), track, b, 0, 55, false))));
    // The third script argument becomes the function's last one, which takes speed into account.
    EXPECT_EQ(clip.CallMember("GlobalFrame2ClipFrame", ScriptVal(55), ScriptVal(0), ScriptVal(true)),
              ScriptVal(double(GlobalFrameToMediaFrame(TrackProjects::Project(), track, b, 0, 55, true))));
    // Without a frame there is nothing to convert, and the answer is nil.
    EXPECT_TRUE(clip.CallMember("GlobalFrame2ClipFrame").IsNil());
}

TEST_F(ScriptClassTest, TrackMembers) {
    ScriptVal trackObj = Obj(track);
    // An index past the end gives the last clip, while a negative one gives nil.
    EXPECT_EQ(Local(trackObj.CallMember("ClipGet", ScriptVal(99))), c);
    EXPECT_TRUE(trackObj.CallMember("ClipGet", ScriptVal(-1)).IsNil());
    EXPECT_EQ(trackObj.CallMember("ClipCount"), ScriptVal(3.0));
    EXPECT_EQ(trackObj.GetKey("Length"), ScriptVal(130.0));

    // A call sets both locks: a word that is named turns its lock on, and one left out turns it
    // off. The rows run on the same track, so "EDIT" alone also has to clear the slip lock that
    // the row before it left on.
    const struct {
        std::vector<const char*> words;
        float edit, slip;
    } locks[] = {{{"slip"}, 0, 1}, {{"edit", "slip"}, 1, 1}, {{"EDIT"}, 1, 0}, {{"none"}, 0, 0}};
    for (const auto& lock : locks) {
        // The edit of the previous pass emptied the history, so it has to be filled again before
        // this pass can be judged.
        StartRecord();
        ScriptArgs args;
        for (size_t i = 0; i < lock.words.size(); ++i)
            args[double(i + 1)] = lock.words[i];
        trackObj.CallMemberA("Lock", args);
        EXPECT_EQ(Param(track, "editLock"), lock.edit) << lock.words[0];
        EXPECT_EQ(Param(track, "slipLock"), lock.slip) << lock.words[0];
        EXPECT_EQ(track->FindParam("slipLock")->kind, ParamValue::kInt);
        EXPECT_TRUE(HistoryEmptied());
    }

    StartRecord();
    GraphAddTrack(main, "taken");
    trackObj.SetKey("Name", ScriptVal("my track"));
    // The space is replaced by an underscore, since a track's name is the name of its node.
    EXPECT_EQ(trackObj.GetKey("Name"), ScriptVal("my_track"));
    EXPECT_TRUE(HistoryEmptied());

    // Deleting by object and by index; the rebuild mark each time.
    StartRecord();
    scriptHost.marks = 0;
    // After a is gone, b is at 0 and c at 1.
    trackObj.CallMember("ClipDelete", Obj(a));
    EXPECT_EQ(TrackClipCount(track), 2);
    EXPECT_EQ(scriptHost.marks, 1);
    EXPECT_TRUE(HistoryEmptied());
    // 1.7 is cut to 1 and removes c, so b is the clip that remains.
    trackObj.CallMember("ClipDelete", ScriptVal(1.7));
    EXPECT_EQ(TrackClipCount(track), 1);
    EXPECT_EQ(TrackClipAt(track, 0), b);
    EXPECT_EQ(scriptHost.marks, 2);

    EXPECT_EQ(Local(trackObj.CallMember("PlaylistCreate")), &ops.playlist);
    EXPECT_EQ(ops.asked, track);
}

TEST_F(ScriptClassTest, SubMembers) {
    ScriptVal subObj = Obj(sub->lib);
    EXPECT_EQ(subObj.GetKey("Length"), ScriptVal(130.0)) << "the track's length is the sub's range";
    // A library without tracks reports 200, the length used when no track gives one.
    GraphKindsLib fresh("fresh");
    EXPECT_EQ(Obj(fresh.lib).GetKey("Length"), ScriptVal(200.0));

    // A boolean is neither name nor index. Without an argument the loaded track is meant, and at
    // this point none is loaded, so both calls give nil.
    EXPECT_TRUE(subObj.CallMember("TrackGet", ScriptVal(true)).IsNil());
    EXPECT_TRUE(subObj.CallMember("TrackGet").IsNil());
    scriptHost.loaded = track;
    EXPECT_EQ(Local(subObj.CallMember("TrackGet")), track);
    EXPECT_EQ(Local(subObj.CallMember("TrackGet", ScriptVal(0))), track);
    EXPECT_TRUE(subObj.CallMember("TrackGet", ScriptVal(1)).IsNil());
    EXPECT_EQ(subObj.CallMember("TrackCount"), ScriptVal(1.0));

    testing::internal::CaptureStdout();
    // A number is not taken as a name: the warning is printed, but the track is still created, and
    // the services note it as having no name.
    ScriptVal second = subObj.CallMember("TrackCreate", ScriptVal(5));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "WATNING: TrackCreate parameter not string\n");
    EXPECT_TRUE(HistoryEmptied());
    ASSERT_NE(Local(second), nullptr);
    ScriptVal third = subObj.CallMember("TrackCreate", ScriptVal("fx"));
    EXPECT_EQ(scripts.createdNames, (std::vector<std::string>{"(none)", "fx"}));
    EXPECT_EQ(subObj.CallMember("TrackCount"), ScriptVal(3.0));
    // Tracks are looked up by name without regard to case.
    EXPECT_EQ(Local(subObj.CallMember("TrackGet", ScriptVal("FX"))), Local(third));

    StartRecord();
    // Fetched before the deletions, because afterwards the script values no longer lead to the
    // tracks. The comparison below uses just the addresses.
    _TrackM* secondTrack = static_cast<_TrackM*>(Local(second));
    _TrackM* thirdTrack = static_cast<_TrackM*>(Local(third));
    // Deletes by name, by object and by index. The unknown name and the boolean in between are
    // ignored, and index 0 then means the original track, the last one left.
    subObj.CallMember("TrackDelete", ScriptVal("fx"));
    EXPECT_TRUE(HistoryEmptied());
    subObj.CallMember("TrackDelete", second);
    subObj.CallMember("TrackDelete", ScriptVal("nothing"));
    subObj.CallMember("TrackDelete", ScriptVal(true));
    subObj.CallMember("TrackDelete", ScriptVal(0));
    EXPECT_EQ(scripts.deleted, (std::vector<_TrackM*>{thirdTrack, secondTrack, track}));
    EXPECT_EQ(subObj.CallMember("TrackCount"), ScriptVal(0.0));

    // The audio slip records and keeps the slip for a value that is no number.
    StartRecord();
    EXPECT_EQ(subObj.GetKey("AudioSlip"), ScriptVal(0.5));
    subObj.SetKey("AudioSlip", ScriptVal(1.25));
    EXPECT_EQ(scripts.slip, 1.25);
    EXPECT_TRUE(HistoryEmptied());
    // A text is no slip, so 1.25 is kept, but the setter still runs through to the services. That
    // is why two sets are counted for one change.
    subObj.SetKey("AudioSlip", ScriptVal("later"));
    EXPECT_EQ(scripts.slip, 1.25);
    EXPECT_EQ(scripts.slipSets, 2);
    subObj.CallMember("AudioLoad", ScriptVal("Media:sound.wav"));
    EXPECT_EQ(scripts.audioFiles, (std::vector<std::string>{"Media:sound.wav"}));

    EXPECT_EQ(subObj.GetKey("Name"), ScriptVal("reel"));
    StartRecord();
    subObj.SetKey("Name", ScriptVal("reel two"));
    // Unlike a track's name, a sub's name keeps its space; it only goes through the uniqueness
    // step.
    EXPECT_EQ(subObj.GetKey("Name"), ScriptVal("reel two_unique"));
    EXPECT_TRUE(HistoryEmptied());

    // UUID is written only when the project allows it; a node's too.
    const ScriptVal before = subObj.GetKey("UUID");
    EXPECT_TRUE(before.IsString());
    ScriptVal node = Obj(GetGraphLoader(aItem->library->mainGraph)); // the track and its clips are gone
    const ScriptVal nodeBefore = node.GetKey("UUID");
    EXPECT_TRUE(nodeBefore.IsString());
    // From here the project refuses: both UUIDs, the audio file list and the slip have to stay as
    // they are.
    scripts.allow = false;
    subObj.SetKey("UUID", ScriptVal("abc"));
    node.SetKey("UUID", ScriptVal("abc"));
    EXPECT_EQ(subObj.GetKey("UUID"), before);
    EXPECT_EQ(node.GetKey("UUID"), nodeBefore);
    subObj.CallMember("AudioLoad", ScriptVal("other.wav"));
    subObj.SetKey("AudioSlip", ScriptVal(3));
    EXPECT_EQ(scripts.audioFiles.size(), 1u);
    EXPECT_EQ(scripts.slip, 1.25);
    scripts.allow = true;
    // Once allowed, the text is stored as given, without a check that it has the form of a UUID.
    subObj.SetKey("UUID", ScriptVal("abc"));
    node.SetKey("UUID", ScriptVal("def"));
    EXPECT_EQ(subObj.GetKey("UUID"), ScriptVal("abc"));
    EXPECT_EQ(node.GetKey("UUID"), ScriptVal("def"));
}

TEST_F(ScriptClassTest, EditClipValueByName) {
    struct Case {
        const char* name;
        int32_t version, value;
        bool roll;
        const char* spans;
        float dissFront, dissEnd, mediaIn;
    };
    // Names are matched in any case and by what they contain, so "mediaIndissEnd" sets both values
    // to 4. Moving the out point to 90 pulls c along to [90,120), while a roll to 70 moves just
    // the cut. Rolling the in point from 50 back to 40 also moves mediaIn by the same 10 frames,
    // from 0 to -10, so the picture stays in place on the track.
    const Case cases[] = {
        {"outpoint", 0, 90, false, "[0,50)[50,90)[90,120)", 0, 0, 0},
        {"OUTPOINT", 0, 70, true, "[0,50)[50,70)[70,130)", 0, 0, 0},
        {"inPoint", 0, 40, true, "[0,40)[40,100)[100,130)", 0, 0, -10},
        {"dissEnd", 0, 9, false, "[0,50)[50,100)[100,130)", 0, 9, 0},
        {"dissFront", 0, 6, false, "[0,50)[50,100)[100,130)", 6, 0, 0},
        {"mediaIn", 0, 11, false, "[0,50)[50,100)[100,130)", 0, 0, 11},
        {"mediaIndissEnd", 0, 4, false, "[0,50)[50,100)[100,130)", 0, 4, 4},
        {"nothing", 0, 4, false, "[0,50)[50,100)[100,130)", 0, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Each row starts from the untouched clips; otherwise the spans of one row would carry
        // into the next.
        TearDown();
        SetUp();
        EditClipValue(b, k.name, k.version, k.value, k.roll);
        EXPECT_EQ(Spans(), k.spans);
        EXPECT_EQ(Param(b, "dissFront"), k.dissFront);
        EXPECT_EQ(Param(b, "dissEnd"), k.dissEnd);
        EXPECT_EQ(Param(Version(b), "mediaIn"), k.mediaIn);
    }

    // A clip off its track, null names and versions: nothing happens.
    TrackDeleteClip(track, 2);
    // c has left the track but still exists, so it can be passed and read: its out point stays
    // 130. The next call passes a version where a clip is wanted.
    EditClipValue(c, "outPoint", 0, 200, false);
    EditClipValue(Version(b), "outPoint", 0, 200, false);
    EditClipValue(b, nullptr, 0, 200, false);
    EXPECT_EQ(Out(c), 130);
    EXPECT_EQ(Spans(), "[0,50)[50,100)");

    scriptHost.marks = 0;
    // Index -1, a null track and a null clip delete nothing and must not ask for a rebuild either.
    DeleteClipAt(track, -1);
    DeleteClipAt(nullptr, 0);
    DeleteClip(track, nullptr);
    EXPECT_EQ(TrackClipCount(track), 2);
    EXPECT_EQ(scriptHost.marks, 0);
    // A deletion that takes place sets the rebuild mark once, by clip or by index.
    DeleteClip(track, a);
    EXPECT_EQ(TrackClipCount(track), 1);
    EXPECT_EQ(scriptHost.marks, 1);
    DeleteClipAt(track, 0);
    EXPECT_EQ(TrackClipCount(track), 0);
    EXPECT_EQ(scriptHost.marks, 2);

    EXPECT_EQ(GetSubTrackCount(subItem.get()), 1);
    EXPECT_EQ(GetSubTrack(subItem.get(), 0), track);
    // An index past the last track gives null. An item with nothing set up and a null item both
    // count as having no tracks.
    EXPECT_EQ(GetSubTrack(subItem.get(), 1), nullptr);
    TrackFakeItem bare;
    EXPECT_EQ(GetSubTrackCount(&bare), 0);
    EXPECT_EQ(GetSubTrack(&bare, 0), nullptr);
    EXPECT_EQ(GetSubTrackCount(nullptr), 0);
}

TEST_F(ScriptClassTest, SettingStatusAndAssignee) {
    orvel::ReadBoolPreference = &ScriptTestPreference;
    struct Case {
        bool undo, preference, loading;
        int statusCalls, mails;
        bool emptied;
    };
    // The three flags act separately. Undo alone decides whether the history is emptied, the
    // preference alone decides about mail, and loading silences both the status call and the mail.
    // Even while loading, the value itself is stored.
    const Case cases[] = {
        {true, false, false, 1, 0, true},
        {true, true, false, 1, 1, true},
        {false, true, false, 1, 1, false},
        {false, true, true, 0, 0, false},
    };
    for (const Case& k : cases) {
        // Status and assignee follow the same rules. Both count as a status call, but the mail has
        // to go to the matching counter and leave the other at 0.
        for (const bool status : {true, false}) {
            SCOPED_TRACE(std::string(status ? "status" : "assign") + (k.undo ? " undo" : "") +
                         (k.preference ? " mail" : "") + (k.loading ? " loading" : ""));
            StartRecord();
            g_ScriptTestPreference = k.preference;
            scripts.loading = k.loading;
            scripts.statusCalls = scripts.statusMails = scripts.assignMails = 0;
            if (status)
                RenderNode::SetStatus(b, 0, "Approved", k.undo);
            else
                RenderNode::SetAssign(b, 0, "dee", k.undo);
            EXPECT_STREQ(Version(b)->FindParam(status ? "status" : "assign")->GetString(),
                         status ? "Approved" : "dee");
            EXPECT_EQ(scripts.statusCalls, k.statusCalls);
            EXPECT_EQ(status ? scripts.statusMails : scripts.assignMails, k.mails);
            EXPECT_EQ(status ? scripts.assignMails : scripts.statusMails, 0);
            EXPECT_EQ(HistoryEmptied(), k.emptied);
        }
    }
    // No such version, or not a clip: nothing.
    scripts.loading = false;
    scripts.statusCalls = 0;
    // b has no version 5, a track is not a clip, and null is accepted; none of them may reach the
    // services.
    RenderNode::SetStatus(b, 5, "x", true);
    RenderNode::SetStatus(track, 0, "x", true);
    RenderNode::SetStatus(nullptr, 0, "x", true);
    EXPECT_EQ(scripts.statusCalls, 0);
}

// ---- "Metadata" over a connection ----

class MetadataTest : public ScriptClassTest {
public:
    void SetUp() override {
        ScriptClassTest::SetUp();
        // Counted after the base SetUp, so threads it has started belong to the baseline and are
        // not mistaken for leftover workers.
        baseThreads = Thread::LiveStates();
        source = new CountingSource;
        source->key = "Test";
        AddMetaSource(source);
        // The source's library holds the version's media.
        GetNodeLibB(GetNodeLoader(Version(a))->node)->SetStart(2);
    }
    void TearDown() override {
        // Workers may still be using the source and the media item, so they have to end before the
        // sources are cleared and the base fixture goes.
        EXPECT_TRUE(WaitFor([&] { return Thread::LiveStates() == baseThreads; })) << "a worker is left";
        EXPECT_EQ(scripts.liveItems.load(), 0);
        ClearMetaSources();
        ScriptClassTest::TearDown();
    }
    int baseThreads = 0;
    CountingSource* source = nullptr;
};

TEST_F(MetadataTest, AFetchAnswersDataAndSchemaOnceTheRecordCompletes) {
    // The item stays busy for 20 ms and the record completes after 50 ms. The call has to wait for
    // both, so an answer before 50 ms would mean that it did not wait for the record.
    scripts.busyMs = 20;
    scripts.completeMs = 50;
    const auto start = std::chrono::steady_clock::now();
    ScriptVal answer = Obj(Version(a)).CallMember("Metadata", ScriptVal(7));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
    ASSERT_TRUE(answer.IsTable());
    // Each indexing step is wrapped in a ScriptVal again so that the next level can be looked up.
    // Data and Schema have the same shape, one with values and one with type names.
    EXPECT_EQ(ScriptVal(answer["Data"])["File"]["Size"], ScriptVal(42.0));
    EXPECT_EQ(ScriptVal(answer["Schema"])["File"]["Size"], ScriptVal("number"));
    EXPECT_EQ(scripts.openedLibrary, GetNodeLibB(GetNodeLoader(Version(a))->node));
    EXPECT_EQ(scripts.openedNode, GetNodeLoader(Version(a))->node);
    // The range starts at the 2 that SetUp gave the source's library.
    EXPECT_EQ(scripts.openedRange[0], 2);
    EXPECT_EQ(scripts.openedRange[1], 50);
    // A fetch only reads; nothing is saved.
    EXPECT_EQ(source->saves.load(), 0);
}

TEST_F(MetadataTest, AStoreReplacesDataAndStoresTheRecord) {
    ScriptVal note(SVT_Table);
    note["Note"] = "redo the sky";
    ScriptVal data(SVT_Table);
    // The table is nested as Data, Clip, Note, the same form in which a fetch answers.
    data["Clip"] = note;
    ScriptVal table(SVT_Table);
    table["Data"] = data;
    Obj(Version(a)).CallMember("Metadata", ScriptVal(0), table);
    // The save is already done when the call returns, so no waiting is needed here. The local call
    // further down differs in this.
    EXPECT_EQ(source->saves.load(), 1);
    EXPECT_EQ(source->saved["Clip"]["Note"], ScriptVal("redo the sky"));
    EXPECT_TRUE(source->saved["File"].IsNil()) << "the table replaces the record's data";
}

TEST_F(MetadataTest, ARecordThatNeverCompletesAnswersNilAtTheLimit) {
    // The limit is in milliseconds. The record never completes with -1, so this limit is what ends
    // the call.
    SetMetadataWaitLimit(100);
    scripts.completeMs = -1;
    testing::internal::CaptureStdout();
    const auto start = std::chrono::steady_clock::now();
    ScriptVal answer = Obj(Version(a)).CallMember("Metadata", ScriptVal(0));
    // Measured before the output is read, so the time covers the call alone.
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_NE(
        testing::internal::GetCapturedStdout().find("ERROR: Metadata: the metadata record did not complete"),
        std::string::npos);
    EXPECT_TRUE(answer.IsNil());
    EXPECT_GE(took, std::chrono::milliseconds(100));

    // An item that stays busy ends the same way.
    scripts.busyMs = 1000000;
    // The wait for a busy item comes before the wait for the record, so the message is a different
    // one although the limit is the same.
    testing::internal::CaptureStdout();
    EXPECT_TRUE(Obj(Version(a)).CallMember("Metadata", ScriptVal(0)).IsNil());
    EXPECT_NE(testing::internal::GetCapturedStdout().find("ERROR: Metadata: the media item did not finish"),
              std::string::npos);
}

TEST_F(MetadataTest, ALocalCallStoresAndAFetchAnswersNothing) {
    // Built directly from the pointer instead of through Obj, so the call does not go over a
    // connection and no caller waits for a reply.
    ScriptVal local(static_cast<ScriptObject*>(Version(a)));
    EXPECT_TRUE(local.CallMember("Metadata", ScriptVal(0)).IsNil());
    EXPECT_FALSE(scripts.opened) << "a fetch nobody waits for starts nothing";

    ScriptVal note(SVT_Table);
    note["Note"] = "kept";
    ScriptVal data(SVT_Table);
    data["Clip"] = note;
    ScriptVal table(SVT_Table);
    table["Data"] = data;
    EXPECT_TRUE(local.CallMember("Metadata", ScriptVal(0), table).IsNil());
    // The local call returns before the store is done, so the test polls for the save before it
    // looks at the saved data.
    EXPECT_TRUE(WaitFor([&] { return source->saves.load() == 1; }));
    EXPECT_EQ(source->saved["Clip"]["Note"], ScriptVal("kept"));
}

TEST_F(MetadataTest, WithoutArgumentsOrMediaNothingWaits) {
    // With no arguments nothing is asked for, so the item is not opened.
    EXPECT_TRUE(Obj(Version(a)).CallMember("Metadata").IsNil());
    EXPECT_FALSE(scripts.opened);
    // A version whose stack position reads no graph: the reply comes at once, empty.
    GraphKindsLib loose("loose");
    // This version stands alone in a graph and belongs to no clip on a track, so no media can be
    // found for it.
    BaseNode* node = loose.lib->GraphAdd("g")->CreateNode("ClipV", "v");
    EXPECT_TRUE(Obj(node->renderNode).CallMember("Metadata", ScriptVal(0)).IsNil());
    EXPECT_FALSE(scripts.opened);
}

} // namespace
