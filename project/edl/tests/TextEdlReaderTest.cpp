// The text reader: event lines, runs, the channel filter, the timecode columns, the reel and the
// comment rules, and lines that end before the fields the reader looks for.
#include "project/edl/tests/EdlTestSupport.h"

#include <string>
#include <vector>

namespace {

// Timecodes of one event line after the channel and transition columns.
const std::string kTextEdlTimes = "01:00:00:00 01:00:05:00 00:00:00:00 00:00:05:00";

// Builds an event line with a cut and the fixed times. Cases that need another transition, other
// times or a short line spell it out themselves.
std::string TextEdlLine(const std::string& number, const std::string& reel, const std::string& channel) {
    return number + "  " + reel + " " + channel + " C        " + kTextEdlTimes;
}

} // namespace

TEST(TextEdlReaderTest, ReadsEventsAndComments) {
    // Both texts are longer than what is kept: 49 characters of the reel, 1999 of the clip name
    // and of the path.
    const std::string longReel(60, 'R');
    const std::string longComment(3000, 'x');
    struct Case {
        const char* name;
        // Given without line ends. The file is written with CR LF, so a carriage return left in a
        // last field would show up in the expected text.
        std::vector<std::string> lines;
        // Four timecodes, then reel, clip name and media path parted by bars. An event without a
        // usable name comment shows its reel twice, as in "AX|AX|", because the clip name falls
        // back to the reel.
        std::vector<std::string> events; // EdlDescribeSource of each
    } cases[] = {
        {"event 001, reel AX, channel V",
         {"TITLE: test", "FCM: NON-DROP FRAME", TextEdlLine("001", "AX", "V")},
         {kTextEdlTimes + " AX|AX|"}},
        {"channels A and AA dropped, AA/V taken",
         {TextEdlLine("001", "R1", "A"), TextEdlLine("002", "R2", "AA"), TextEdlLine("003", "R3", "AA/V"),
          TextEdlLine("004", "R4", "a1"), TextEdlLine("005", "R5", "v")},
         {kTextEdlTimes + " R3|R3|", kTextEdlTimes + " R5|R5|"}},
        {"two lines numbered 003 read from the second",
         {TextEdlLine("003", "R1", "V"), "003  R2 V D 030 01:00:10:00 01:00:15:00 00:00:05:00 00:00:10:00"},
         {"01:00:10:00 01:00:15:00 00:00:05:00 00:00:10:00 R2|R2|"}},
        {"the same number after a comment passed over",
         {TextEdlLine("004", "R1", "V"), "* REMARK 1", TextEdlLine("004", "R2", "V"),
          TextEdlLine("4", "R3", "V")},
         {kTextEdlTimes + " R1|R1|"}},
        {"a bracketed take cut off",
         {TextEdlLine("005", "R1", "V"), "* FROM CLIP NAME:  shot_010 (take 3)"},
         {kTextEdlTimes + " R1|shot_010|"}},
        {"a later clip-name comment replaces the first",
         {TextEdlLine("005", "R1", "V"), "* FROM CLIP NAME:  shot_010 (take 3)",
          "* EFFECT NAME: CROSS DISSOLVE", "* TO CLIP NAME: shot \"020\""},
         {kTextEdlTimes + " R1|shot020|"}},
        {"IS CLIP without CLIP NAME",
         {TextEdlLine("005", "R1", "V"), "* THIS IS CLIP  take_2 (b)"},
         {kTextEdlTimes + " R1|take_2|"}},
        {"a last word DISSOLVE",
         {TextEdlLine("006", "R1", "V"), "* EFFECT NAME: CROSS DISSOLVE  "},
         {kTextEdlTimes + " R1|DISSOLVE|"}},
        {"a last word ending in a digit gives nothing",
         {TextEdlLine("007", "R1", "V"), "M2   R1       050.0                01:00:00:00"},
         {kTextEdlTimes + " R1|R1|"}},
        {"a source file with a blank",
         {TextEdlLine("008", "R1", "V"), "* SOURCE FILE: /media/first.mov",
          "* SOURCE FILE:  /media/my shot.mov  "},
         {kTextEdlTimes + " R1|shot.mov|/media/myshot.mov"}},
        {"a semicolon before the frames",
         {"009  R1 V C 01:00:00;12 01:00:05;00 00:00:00;00 00:00:05;00"},
         {"01:00:00:12 01:00:05:00 00:00:00:00 00:00:05:00 R1|R1|"}},
        {"a line without colon dropped, one with two colons kept",
         {"010  R1 V C 01.00.00.00 01.00.05.00", "011  R2 V C 01:02:03.04 05:06:07.08"},
         {"01:02:03:04 05:06:07:08 00:00:00:00 00:00:00:00 R2|R2|"}},
        {"a line ending right after CLIP NAME",
         {TextEdlLine("012", "R1", "V"), "* FROM CLIP NAME:", TextEdlLine("013", "R2", "V"),
          "*FROM CLIP NAME"},
         {kTextEdlTimes + " R1|R1|", kTextEdlTimes + " R2|NAME|"}},
        {"fields past the end of short lines",
         {"014  R1 V 1:", "015 ", "016 :", "17 12:3"},
         {"01:00:00:00 00:00:00:00 00:00:00:00 00:00:00:00 R1|R1|",
          "06:00:00:00 00:00:00:00 00:00:00:00 00:00:00:00 ||",
          "12:03:00:00 00:00:00:00 00:00:00:00 00:00:00:00 ||"}},
        {"a 60-character reel, a 3000-character comment",
         {TextEdlLine("018", longReel, "V"), "* FROM CLIP NAME:" + longComment,
          "* SOURCE FILE: " + longComment},
         {kTextEdlTimes + " " + longReel.substr(0, 49) + "|" + longComment.substr(0, 1999) + "|" +
          longComment.substr(0, 1999)}},
        {"12-digit and 22-digit event numbers compared whole",
         {TextEdlLine("000000000012", "R1", "V"), TextEdlLine("12", "R2", "V"),
          TextEdlLine("100000000012", "R3", "V"), TextEdlLine("1234567890123456789012", "R4", "V"),
          TextEdlLine("1234567890123456789013", "R5", "V")},
         {kTextEdlTimes + " R2|R2|", kTextEdlTimes + " R3|R3|", kTextEdlTimes + " R4|R4|",
          kTextEdlTimes + " R5|R5|"}},
    };
    TempFolder folder;
    // A line repeating the number of the line before it replaces that event, but after a comment
    // the repeat is dropped. Numbers compare by value, so "4" equals "004", and by all digits: the
    // two 22-digit numbers differ in the last digit alone, beyond what 64 bits hold. In the short
    // lines, "015 " has no colon and gives no event, while "016 :" takes the 6 before the blank as
    // hours.
    for (const Case& c : cases) {
        std::string text;
        for (const std::string& line : c.lines)
            text += line + "\r\n";
        EdlList list;
        // ReadTextEdl is called directly, so the events are checked as read, before anything
        // LoadList does to them afterwards. The list is new for each case because a read adds to
        // an existing track.
        list.ReadTextEdl(EdlWriteFile(folder, "list.edl", text).c_str());
        ASSERT_EQ(list.tracks.size(), 1u) << c.name;
        EXPECT_STREQ(list.tracks[0]->name.Text(), "EDL_Import") << c.name;
        EXPECT_EQ(EdlDescribeTrack(*list.tracks[0], EdlDescribeSource), c.events) << c.name;
        // Each event points back to the track that owns it.
        for (const auto& event : list.tracks[0]->events)
            EXPECT_EQ(event->track, list.tracks[0].get());
    }
}

// A second read adds to the existing track; an unreadable file still makes the empty track.
TEST(TextEdlReaderTest, TrackIsMadeOnceAndEvenForAnUnreadableFile) {
    TempFolder folder;
    EdlList list;
    list.ReadTextEdl((folder / "missing.edl").c_str());
    ASSERT_EQ(list.tracks.size(), 1u);
    EXPECT_STREQ(list.tracks[0]->name.Text(), "EDL_Import");
    EXPECT_TRUE(list.tracks[0]->events.empty());
    list.ReadTextEdl(EdlWriteFile(folder, "a.edl", TextEdlLine("001", "AX", "V")).c_str());
    ASSERT_EQ(list.tracks.size(), 1u);
    EXPECT_EQ(list.tracks[0]->events.size(), 1u);

    // Unlike ReadTextEdl, LoadList starts over: the event read above is gone. It returns true for
    // a missing file as well, so its result does not tell whether anything was read.
    EXPECT_TRUE(list.LoadList((folder / "missing.edl").c_str()));
    ASSERT_EQ(list.tracks.size(), 1u);
    EXPECT_EQ(list.currentTrack, list.tracks[0].get());
    EXPECT_TRUE(list.tracks[0]->events.empty());
    // The same line that gave an event from an .edl file gives not even a track from a .txt file:
    // the extension decides whether the text is read.
    EXPECT_TRUE(list.LoadList(EdlWriteFile(folder, "list.txt", TextEdlLine("001", "AX", "V")).c_str()));
    EXPECT_TRUE(list.tracks.empty());
    // The current track points into the tracks just cleared, so it has to be reset with them or it
    // would dangle.
    EXPECT_EQ(list.currentTrack, nullptr);
}
