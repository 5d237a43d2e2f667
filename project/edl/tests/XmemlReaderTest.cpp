// The XML reader: clip items, transitions, the file table, the console lines, and files that must
// read nothing (malformed, foreign, too large) or expand and fetch nothing (entities).
#include "project/edl/tests/EdlTestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// A document with one sequence whose media holds the given video tracks' contents.
std::string XmemlDocument(const std::vector<std::string>& videoTracks, const std::string& prologue = "") {
    // The prologue goes between the XML declaration and the root, the place where a DOCTYPE has to
    // stand. The audio track behind the video holds a clip named "sound"; since no expected result
    // mentions it, each case also checks that audio is passed over.
    std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + prologue +
        "<xmeml version=\"4\">\n<sequence id=\"seq1\">\n<name>Cut 3</name>\n<duration>200</duration>\n"
        "<timecode><string>01:00:00:00</string><frame>86400</frame></timecode>\n<media>\n<video>\n";
    // Each text is the whole content of one track, so clips and transitions of the same track are
    // joined into one string by the caller.
    for (const std::string& track : videoTracks)
        text += "<track>\n" + track + "</track>\n";
    return text + "</video>\n<audio><track><clipitem><name>sound</name></clipitem></track></audio>\n"
                  "</media>\n</sequence>\n</xmeml>\n";
}

// A start or end of -1 means that the edge lies in a transition, and the neighbouring transition
// item supplies the number.
std::string XmemlClip(const std::string& name, int start, int end, int in, int out, const std::string& file) {
    return "<clipitem id=\"" + name + "\">\n<name>" + name + "</name>\n<duration>500</duration>\n<start>" +
           std::to_string(start) + "</start>\n<end>" + std::to_string(end) + "</end>\n<in>" +
           std::to_string(in) + "</in>\n<out>" + std::to_string(out) + "</out>\n" + file + "</clipitem>\n";
}

std::string XmemlTransition(int start, int end) {
    return "<transitionitem>\n<start>" + std::to_string(start) + "</start>\n<end>" + std::to_string(end) +
           "</end>\n</transitionitem>\n";
}

std::string XmemlFileOf(const std::string& id, const std::string& name) {
    // Without a name the element is a bare reference, which can get its name only from an earlier
    // file element with the same id.
    if (name.empty()) return "<file id=\"" + id + "\"/>\n";
    return "<file id=\"" + id + "\">\n<name>" + name + "</name>\n<duration>500</duration>\n</file>\n";
}

// The first track's events as frame counts at 24 ("[in, out) dN name"), and the source side.
std::vector<std::string> XmemlCuts(const EdlList& list) {
    // Keeps a list without a track apart from a track without events, which gives an empty vector.
    if (list.tracks.empty()) return {"<no track>"};
    return EdlDescribeTrack(*list.tracks[0], [](const EdlEvent& event) {
        return EdlDescribeCut(event, 24) + " src " + std::to_string(event.sourceIn.ToFrames(24)) + "-" +
               std::to_string(event.sourceOut.ToFrames(24));
    });
}

} // namespace

TEST(XmemlReaderTest, ReadsClipItemsTransitionsAndFiles) {
    // A's end and B's start are both -1. A takes the transition's end, 100, and B its start, 90,
    // so as read they overlap by 10 frames. Normalising ends A at 90 and gives B a dissolve of 10;
    // the source sides, 10-110 and 0-60, stay as they are.
    const std::string transition = XmemlClip("A", 0, -1, 10, 110, XmemlFileOf("f1", "a.mov")) +
                                   XmemlTransition(90, 100) +
                                   XmemlClip("B", -1, 150, 0, 60, XmemlFileOf("f2", "b.mov"));
    struct Case {
        const char* name;
        // The name element is what makes an event, so values met before it land in the event
        // before. In the case with clip C, the nameless clip moves A to [7, 99) and C's early in
        // point gives A a source in of 5, while C itself keeps 0.
        std::string document;
        std::vector<std::string> read;       // after ReadXmeml
        std::vector<std::string> normalised; // after LoadList
    } cases[] = {
        {"two clips with a 10-frame transition",
         XmemlDocument({transition}),
         {"[0, 100) a.mov src 10-110", "[90, 150) b.mov src 0-60"},
         {"[0, 90) a.mov src 10-110", "[90, 150) d10 b.mov src 0-60"}},
        {"start -1 without a transition stays -1",
         XmemlDocument({XmemlClip("A", -1, 40, 0, 41, XmemlFileOf("f1", "a.mov"))}),
         {"[-1, 40) a.mov src 0-41"},
         {"[-1, 40) a.mov src 0-41"}},
        {"two video tracks feed one track",
         XmemlDocument({XmemlClip("A", 0, 50, 0, 50, XmemlFileOf("f1", "a.mov")),
                        XmemlClip("B", 50, 80, 0, 30, XmemlFileOf("f2", "b.mov"))}),
         {"[0, 50) a.mov src 0-50", "[50, 80) b.mov src 0-30"},
         {"[0, 50) a.mov src 0-50", "[50, 80) b.mov src 0-30"}},
        {"a file id named once and used twice",
         XmemlDocument({XmemlClip("A", 0, 50, 0, 50, XmemlFileOf("f1", "shot.mov")) +
                        XmemlClip("B", 50, 80, 0, 30, XmemlFileOf("f1", ""))}),
         {"[0, 50) shot.mov src 0-50", "[50, 80) shot.mov src 0-30"},
         {"[0, 50) shot.mov src 0-50", "[50, 80) shot.mov src 0-30"}},
        {"values before the name go to the event before, a clip without name makes none",
         XmemlDocument({XmemlClip("A", 0, 50, 0, 50, "") +
                        "<clipitem><start>7</start><end>99</end></clipitem>\n"
                        "<clipitem><in>5</in><name>C</name><start>99</start><end>120</end></clipitem>\n"}),
         {"[7, 99) src 5-50", "[99, 120) src 0-0"},
         {"[7, 99) src 5-50", "[99, 120) src 0-0"}},
        {"numbers: blanks, signs, junk and overflow",
         XmemlDocument({"<clipitem><name>A</name><start> +12x</start><end>99999999999</end><in>-x</in>"
                        "<out>-99999999999</out></clipitem>\n"}),
         {"[12, 2147483647) src 0--2147483648"},
         {"[12, 2147483647) src 0--2147483648"}},
        {"a root that is not xmeml", "<xmemlx><sequence/></xmemlx>", {"<no track>"}, {"<no track>"}},
        {"no video track", XmemlDocument({}), {"<no track>"}, {"<no track>"}},
    };
    TempFolder folder;
    // In the number case " +12x" reads as 12 and "-x" as 0, and the eleven-digit values stop at
    // the two ends of the 32-bit range.
    for (const Case& c : cases) {
        std::string path = EdlWriteFile(folder, "cut.xml", c.document);
        EdlList read;
        EdlConsoleOf([&] { read.ReadXmeml(path.c_str()); });
        EXPECT_EQ(XmemlCuts(read), c.read) << c.name;
        EXPECT_LE(read.tracks.size(), 1u) << c.name;
        // A second list, so that the normalised result owes nothing to the events read above.
        EdlList loaded;
        bool done = false;
        EdlConsoleOf([&] { done = loaded.LoadList(path.c_str()); });
        // True even for the documents that give no track, so a caller has to look at the tracks.
        EXPECT_TRUE(done) << c.name;
        EXPECT_EQ(XmemlCuts(loaded), c.normalised) << c.name;
        // After a load the first track is the current one, or none when the list is empty.
        EXPECT_EQ(loaded.currentTrack, loaded.tracks.empty() ? nullptr : loaded.tracks[0].get()) << c.name;
    }
}

// Every console line of the walk.
TEST(XmemlReaderTest, WritesTheWalkToTheConsole) {
    TempFolder folder;
    std::string path = EdlWriteFile(
        folder, "cut.xml",
        XmemlDocument(
            {"<transitionitem id=\"t1\"><start>90</start><end>100</end></transitionitem>\n"
             "<clipitem id=\"c1\" empty=\"\"><name>A</name><duration>500</duration><start>-1</start>"
             "<end>150</end><in>0</in><out>60</out><pixelaspectratio>square</pixelaspectratio>"
             "<file id=\"f1\"><name>a.mov</name><duration>500</duration></file></clipitem>\n"}));
    EdlList list;
    std::string console = EdlConsoleOf([&] { list.ReadXmeml(path.c_str()); });
    // The lines follow the order of the document, with an element's attributes before its
    // children. The audio clip leaves no line.
    EXPECT_EQ(console, "'version' = '4'\n"
                       "'id' = 'seq1'\n"
                       "sequence name: 'Cut 3'\n"
                       "duration: '200'\n"
                       " timecode: '01:00:00:00'\n"
                       " frame: '86400'\n"
                       "'id' = 't1'\n"
                       " start: '90'\n"
                       " end: '100'\n"
                       "'id' = 'c1'\n"
                       "'empty' = ''\n"
                       "clip name: 'A'\n"
                       " duration: '500'\n"
                       " start: '-1'\n"
                       " end: '150'\n"
                       " in: '0'\n"
                       " out: '60'\n"
                       " aspect: 'square'\n"
                       "File ID\n"
                       "'id' = 'f1'\n"
                       "file name: 'a.mov'\n"
                       " duration: '500'\n");
    // The console shows the start as written, -1, while the event holds the 90 taken from the
    // transition before the clip.
    EXPECT_EQ(XmemlCuts(list), std::vector<std::string>{"[90, 150) a.mov src 0-60"});
}

// Malformed, empty and oversized files read no event and say so at level 2.
TEST(XmemlReaderTest, UnreadableFilesReadNothing) {
    TempFolder folder;
    std::string valid = XmemlDocument({XmemlClip("A", 0, 50, 0, 50, XmemlFileOf("f1", "a.mov"))});
    std::string large = EdlWriteFile(folder, "large.xml", valid);
    // Past the cap by one byte; the zero bytes behind the document would otherwise go unseen.
    std::filesystem::resize_file(large, EdlList::kMaxXmlFileSize + 1);
    std::string atCap = EdlWriteFile(folder, "cap.xml", valid);
    // Grown with zero bytes to exactly the limit, this file still has to be read: the limit is
    // inclusive, and bytes behind the document do no harm.
    std::filesystem::resize_file(atCap, EdlList::kMaxXmlFileSize);
    struct Case {
        const char* name;
        std::string path;
        bool reads;
    } cases[] = {
        {"malformed", EdlWriteFile(folder, "bad.xml", valid.substr(0, valid.size() / 2)), false},
        {"empty", EdlWriteFile(folder, "empty.xml", ""), false},
        {"missing", folder / "missing.xml", false},
        {"over the size cap", large, false},
        {"at the size cap", atCap, true},
    };
    for (const Case& c : cases) {
        EdlList list;
        EdlQuietXml quiet;
        bool loaded = false;
        std::string console = EdlConsoleOf([&] { loaded = list.LoadList(c.path.c_str()); });
        // A failed read also returns true; the empty track list and the console line are what tell
        // it apart.
        EXPECT_TRUE(loaded) << c.name;
        if (c.reads) {
            EXPECT_EQ(XmemlCuts(list), std::vector<std::string>{"[0, 50) a.mov src 0-50"}) << c.name;
            continue;
        }
        EXPECT_TRUE(list.tracks.empty()) << c.name;
        EXPECT_EQ(list.currentTrack, nullptr) << c.name;
        // The console must hold this line and nothing else. The malformed file is the first half
        // of a valid document, so a walk over its readable start would print attribute and name
        // lines here.
        EXPECT_EQ(console, "Failed to parse " + c.path + "\n") << c.name;
    }
}

// Entities stay unexpanded and nothing outside the file is read: a local file named by an
// external entity, a DTD and an entity on a listening loopback port, and a chain of entities that
// would expand to gigabytes.
TEST(XmemlReaderTest, EntitiesAreNeitherExpandedNorFetched) {
    TempFolder folder;
    std::string secret = EdlWriteFile(folder, "secret.txt", "SECRET-CONTENT");

    // Nothing ever accepts on this socket. The system completes a connection into the listen queue
    // by itself, which is enough for the poll below to notice one.
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    // The zeroed port asks the system for any free one; getsockname then tells which, for use in
    // the URL.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/x";

    std::string laughs = "<!ENTITY l0 \"laugh laugh laugh laugh laugh laugh laugh laugh\">\n";
    // Each level refers ten times to the one below, so l10 would expand to ten to the tenth power
    // copies of the 47 bytes of l0.
    for (int i = 1; i <= 10; ++i) {
        laughs += "<!ENTITY l" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k)
            laughs += "&l" + std::to_string(i - 1) + ";";
        laughs += "\">\n";
    }
    struct Case {
        const char* name;
        std::string prologue;
        // The entity reference stands as the file's name because that text reaches both the
        // console and the event's clip name, the two places checked below.
        std::string fileName;
    } cases[] = {
        {"external entity of a local file",
         "<!DOCTYPE xmeml [\n<!ENTITY secret SYSTEM \"file://" + secret + "\">\n]>\n", "&secret;"},
        {"external entity and subset on the network",
         "<!DOCTYPE xmeml SYSTEM \"" + url + ".dtd\" [\n<!ENTITY remote SYSTEM \"" + url + "\">\n]>\n",
         "&remote;"},
        {"entity amplification", "<!DOCTYPE xmeml [\n" + laughs + "]>\n", "&l10;"},
    };
    for (const Case& c : cases) {
        std::string path = EdlWriteFile(
            folder, "entity.xml",
            XmemlDocument({"<clipitem><name>A</name><start>0</start><end>10</end><file id=\"f1\"><name>" +
                           c.fileName + "</name></file></clipitem>\n"},
                          c.prologue));
        EdlList list;
        EdlQuietXml quiet;
        std::string console = EdlConsoleOf([&] { list.LoadList(path.c_str()); });
        EXPECT_EQ(console.find("SECRET"), std::string::npos) << c.name;
        // The network and amplification cases contain no SECRET to search for, so a bound on the
        // size catches an expansion, even a partial one.
        EXPECT_LT(console.size(), 20000u) << c.name;
        // Read or refused, the clip's name never holds the expansion.
        if (!list.tracks.empty()) {
            for (const auto& event : list.tracks[0]->events) {
                EXPECT_EQ(std::string(event->clipName.Text()).find("SECRET"), std::string::npos) << c.name;
                EXPECT_LT(event->clipName.Length(), 1000u) << c.name;
            }
        }
        // A listening socket turns readable once a connection waits in its queue. With a timeout
        // of 0 poll only looks, so a result of 0 means that nobody has connected so far.
        pollfd waiting{listener, POLLIN, 0};
        EXPECT_EQ(poll(&waiting, 1, 0), 0) << c.name << ": something connected";
    }
    close(listener);
}

// Pending transition values and file names of one import never reach the next.
TEST(XmemlReaderTest, ImportsStartAfresh) {
    TempFolder folder;
    // A takes its end, 60, from the transition, and no clip follows that could use the
    // transition's start, 50. That value and the name of f1 are what could leak into the next
    // import.
    std::string first =
        EdlWriteFile(folder, "first.xml",
                     XmemlDocument({XmemlClip("A", 0, -1, 0, 60, XmemlFileOf("f1", "old.mov")) +
                                    XmemlTransition(50, 60)}));
    std::string second = EdlWriteFile(folder, "second.xml",
                                      XmemlDocument({XmemlClip("B", -1, 40, 0, 41, XmemlFileOf("f1", ""))}));
    // The same list takes both imports; with a new one for each, leftovers could not show.
    EdlList list;
    EdlConsoleOf([&] { list.LoadList(first.c_str()); });
    EXPECT_EQ(XmemlCuts(list), std::vector<std::string>{"[0, 60) old.mov src 0-60"});
    EdlConsoleOf([&] { list.LoadList(second.c_str()); });
    // With the leftovers B would start at 50 and be called old.mov. Its start has to stay -1 and
    // its name empty.
    EXPECT_EQ(XmemlCuts(list), std::vector<std::string>{"[-1, 40) src 0-41"});
}

// The counts become timecodes at the list's rate.
TEST(XmemlReaderTest, ConvertsCountsAtTheListRate) {
    TempFolder folder;
    std::string path =
        EdlWriteFile(folder, "cut.xml", XmemlDocument({XmemlClip("A", 86400, 86424, -1, 25, "")}));
    EdlList list;
    // Set before the read, because the counts are converted while reading and the events store
    // timecodes, not counts.
    list.frameRate = 24;
    EdlConsoleOf([&] { list.ReadXmeml(path.c_str()); });
    ASSERT_EQ(list.tracks.size(), 1u);
    ASSERT_EQ(list.tracks[0]->events.size(), 1u);
    const EdlEvent& event = *list.tracks[0]->events[0];
    EXPECT_EQ(EdlTimecodeText(event.recordIn), "01:00:00:00");
    EXPECT_EQ(EdlTimecodeText(event.recordOut), "01:00:01:00");
    // The count -1 splits toward zero, so the minus sign ends up on the frames alone.
    EXPECT_EQ(EdlTimecodeText(event.sourceIn), "00:00:00:-1");
    // 25 frames at 24 are one second and one frame.
    EXPECT_EQ(EdlTimecodeText(event.sourceOut), "00:00:01:01");
}
