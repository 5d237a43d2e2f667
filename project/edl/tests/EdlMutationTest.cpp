// Damaged list files: every mutant is written to a file and goes through LoadList (reader,
// conversion, clean-up) and BuildSubScript. The result must be a clean cut list (each event
// ends where the next one starts, none ends before it starts) and a script that compiles and has
// exactly the lines its events call for, whatever the file held.
#include "project/edl/tests/EdlTestSupport.h"
#include "script/testing/MutationLoop.h"

#include <lua.hpp>

#include <algorithm>
#include <string>
#include <vector>

namespace {

MutationBytes EdlMutationBytes(const std::string& text) {
    return MutationBytes(text.begin(), text.end());
}

// The checks every mutant's list and script must pass; each script is compiled in L, whose stack
// is left empty.
void EdlMutationCheck(EdlList& list, const std::string& path, lua_State* L) {
    bool loaded = false;
    {
        QuietStdout quiet; // the console lines
        loaded = list.LoadList(path.c_str());
    }
    ASSERT_TRUE(loaded);
    ASSERT_LE(list.tracks.size(), 1u);
    if (!list.currentTrack) return;
    const auto& events = list.currentTrack->events;
    size_t expectedLines = 6;
    for (size_t i = 0; i < events.size(); ++i) {
        const EdlEvent& event = *events[i];
        ASSERT_LE(event.recordIn.ToFrames(list.frameRate), event.recordOut.ToFrames(list.frameRate));
        if (i + 1 < events.size()) {
            ASSERT_EQ(event.recordOut.ToFrames(list.frameRate),
                      events[i + 1]->recordIn.ToFrames(list.frameRate));
        }
        ASSERT_GE(event.dissolveFrames, 0);
        expectedLines += (event.isGap ? 3 : 5) + (event.dissolveFrames > 0 ? 1 : 0);
    }
    for (EdlStartMode mode : {EdlStartMode::FromZero, EdlStartMode::AsIs}) {
        list.startMode = mode;
        std::string script = list.BuildSubScript();
        if (events.empty()) {
            ASSERT_EQ(script, "");
            continue;
        }
        ASSERT_EQ(static_cast<size_t>(std::count(script.begin(), script.end(), '\n')), expectedLines);
        int status = luaL_loadbuffer(L, script.data(), script.size(), "=sub script");
        std::string error = status ? lua_tostring(L, -1) : "";
        lua_settop(L, 0);
        ASSERT_EQ(status, 0) << error << "\n" << script;
    }
}

void EdlMutationRun(const char* name, const char* extension, const std::vector<std::string>& texts,
                    uint32_t count) {
    std::vector<MutationBytes> fixtures;
    for (const std::string& text : texts)
        fixtures.push_back(EdlMutationBytes(text));
    EdlQuietXml quiet;
    TempFolder folder;
    const std::string path = folder / (std::string("mutant") + extension);
    MutationLoopOptions options;
    options.name = name;
    options.count = count;
    // Compiling a script changes nothing in the state but its stack: one state serves every mutant.
    lua_State* L = luaL_newstate();
    RunMutationLoop(options, fixtures, [&](const MutationBytes& mutant) {
        ASSERT_TRUE(WriteMutantFile(path, mutant));
        EdlList list;
        EdlMutationCheck(list, path, L);
    });
    lua_close(L);
}

} // namespace

TEST(EdlMutationTest, DamagedTextLists) {
    const std::string times = "01:00:00:00 01:00:05:00 00:00:00:00 00:00:05:00";
    const std::vector<std::string> texts = {
        "TITLE: reel one\r\nFCM: NON-DROP FRAME\r\n\r\n"
        "001  AX       V     C        01:00:00:00 01:00:05:00 01:00:00:00 01:00:05:00\r\n"
        "* FROM CLIP NAME:  shot_010 (take 3)\r\n"
        "* SOURCE FILE: /media/shot 010.mov\r\n"
        "002  R2       AA    C        01:00:10:00 01:00:12:00 01:00:05:00 01:00:07:00\r\n"
        "003  R3       V     C        01:00:20:00 01:00:20:00 01:00:04:12 01:00:04:12\r\n"
        "003  R4       AA/V  D    012 01:00:30:00 01:00:35:00 01:00:04:12 01:00:09:12\r\n"
        "* EFFECT NAME: CROSS DISSOLVE\r\n"
        "* TO CLIP NAME: shot_020\r\n"
        "004  R5       V     C        02:00:00;12 02:00:01;00 01:00:12:00 01:00:11:00\r\n"
        "M2   R5       050.0                02:00:00:12\r\n"
        "005  R6 V C 01:00:20:00 01:00:30:00 01:00:20:00 01:00:30:00\r\n"
        "* THIS IS CLIP\r\n",
        // Long runs of digits, colons and blanks.
        "001  R1 V C " + std::string(300, '9') + ":" + std::string(200, ':') + " 01:00:00:00\n" +
            std::string(40, '7') + "  " + std::string(500, ' ') + "V " + times + "\n" + std::string(25, '1') +
            " R2 V C " + std::string(64, ':') + std::string(64, ' ') + times + "\n",
        // Lines of only ':' and ';', a line break inside a timecode, a lone event number.
        std::string(80, ':') + "\n" + std::string(80, ';') +
            "\n::::;;;;::;;\n"
            "006  R1 V C 01:00:\n00:00 01:00:05:00 00:00:00:00 00:00:05:00\n"
            "007  R2 V C 01:00:05:00 01:00:\r\n10:00 00:00:05:00 00:00:10:00\n"
            "008 \n9\n",
    };
    EdlMutationRun("text edit list", ".edl", texts, 10000);
}

TEST(EdlMutationTest, DamagedXmlLists) {
    const std::string clips =
        "<clipitem id=\"a\"><name>A</name><start>0</start><end>-1</end><in>10</in><out>110</out>"
        "<file id=\"f1\"><name>a.mov</name><duration>500</duration></file></clipitem>"
        "<transitionitem><start>90</start><end>100</end></transitionitem>"
        "<clipitem id=\"b\"><name>B</name><start>-1</start><end>150</end><in>0</in><out>60</out>"
        "<file id=\"f1\"/></clipitem>"
        "<clipitem><name>C</name><start>170</start><end>160</end><file id=\"f2\"><name>c.mov</name></file>"
        "</clipitem>";
    const std::string head = "<?xml version=\"1.0\"?>\n<xmeml version=\"4\"><sequence id=\"s\"><name>S</name>"
                             "<duration>200</duration><timecode><string>01:00:00:00</string>"
                             "<frame>86400</frame></timecode><media><video>";
    const std::string tail = "</video></media></sequence></xmeml>\n";
    const std::vector<std::string> texts = {
        head + "<track>" + clips + "</track>" + tail,
        head + "<track>" + clips +
            "</track><track><clipitem><name>D</name><start>2147483647</start>"
            "<end>-2147483648</end></clipitem></track>" +
            tail,
        "<?xml version=\"1.0\"?>\n<!DOCTYPE xmeml [<!ENTITY n \"name\"><!ENTITY n2 \"&n;&n;&n;\">]>\n" +
            head.substr(head.find('\n') + 1) +
            "<track><clipitem><name>&n2;</name><start>5</start>"
            "<end>9</end><file id=\"&n;\"><name>&n2;</name></file>"
            "</clipitem></track>" +
            tail,
    };
    EdlMutationRun("XML edit list", ".xml", texts, 12000);
}
