/*
 * Checks how a list of file names is grouped into numbered sequences, and who owns the results.
 * Names go in through AddName, Build groups them, and First and Next walk the sequences;
 * BuildSingle instead makes one sequence straight from a list of paths. Describe flattens a
 * sequence into one line, so that a whole grouping can be compared as plain strings.
 */
#include "RenderDevices/LowLevel2/SequenceList.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {
// "prefix|suffix|folder|name:frame name:frame ..." for one sequence.
std::string Describe(FileSequence& sequence) {
    // A null prefix or suffix prints as "(none)", which keeps it apart from an empty one:
    // "shot001" and its neighbours have the suffix "". The folder is appended unchecked, so it
    // must not be null.
    std::string text = sequence.GetPrefix() ? sequence.GetPrefix() : "(none)";
    text += "|";
    text += sequence.GetSuffix() ? sequence.GetSuffix() : "(none)";
    text += "|";
    text += sequence.GetFolder();
    text += "|";
    // This moves the sequence's own cursor, and the frame has to be read before Next moves on.
    for (const char* name = sequence.Seek(0); name; name = sequence.Next()) {
        text += std::string(name) + ":" + std::to_string(sequence.GetCurrentFrame()) + " ";
    }
    return text;
}

std::vector<std::string> BuildAll(const std::vector<std::string>& names) {
    SequenceList list;
    for (const std::string& name : names)
        list.AddName(name.c_str());
    list.Build();
    std::vector<std::string> result;
    for (FileSequence* sequence = list.First(); sequence; sequence = list.Next())
        result.push_back(Describe(*sequence));
    return result;
}
} // namespace

TEST(SequenceList, GroupsNamesIntoSequences) {
    // Sequences are expected before single names, whatever the input order. In the "shot_v2" row
    // the last digit runs are equal, so the earlier run 2 and 3 becomes the frame number and
    // ".0001.exr" the suffix. Made-up names follow the lowest entry: a_8 has one digit, so a_9 is
    // not padded to match a_12.
    struct {
        const char* what;
        std::vector<std::string> names;
        std::vector<std::string> expected;
    } cases[] = {
        {"a gap is filled",
         {"s\\a.0004.exr", "s\\a.0001.exr", "s\\a.0002.exr"},
         {"a.|.exr|s\\|a.0001.exr:1 a.0002.exr:2 a.0003.exr:3 a.0004.exr:4 "}},
        {"digit counts may differ", {"img9.tif", "img10.tif"}, {"img|.tif||img9.tif:9 img10.tif:10 "}},
        {"made-up names take the lowest entry's width",
         {"a_8.exr", "a_12.exr"},
         {"a_|.exr||a_8.exr:8 a_9.exr:9 a_10.exr:10 a_11.exr:11 a_12.exr:12 "}},
        {"an earlier digit run pairs",
         {"shot_v2.0001.exr", "shot_v3.0001.exr"},
         {"shot_v|.0001.exr||shot_v2.0001.exr:2 shot_v3.0001.exr:3 "}},
        {"the prefix test counts case",
         {"A.0001.EXR", "a.0002.exr"},
         {"(none)|(none)||A.0001.EXR:0 ", "(none)|(none)||a.0002.exr:0 "}},
        {"one name alone", {"d\\notes.txt"}, {"(none)|(none)|d\\|notes.txt:0 "}},
        {"one sequence per folder",
         {"X\\a.0001.exr", "Y\\a.0002.exr"},
         {"a.|.exr|X\\|a.0001.exr:1 ", "a.|.exr|Y\\|a.0002.exr:2 "}},
        {"equal names in two folders never pair",
         {"X\\a.0001.exr", "Y\\a.0001.exr"},
         {"(none)|(none)|X\\|a.0001.exr:0 ", "(none)|(none)|Y\\|a.0001.exr:0 "}},
        {"digits ending the name",
         {"shot001", "shot002", "shot004"},
         {"shot|||shot001:1 shot002:2 shot003:3 shot004:4 "}},
        {"sequences and singles",
         {"b.2.dpx", "notes.txt", "b.1.dpx", "c.10.dpx", "c.11.dpx"},
         {"b.|.dpx||b.1.dpx:1 b.2.dpx:2 ", "c.|.dpx||c.10.dpx:10 c.11.dpx:11 ",
          "(none)|(none)||notes.txt:0 "}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::internal::CaptureStdout();
        EXPECT_EQ(BuildAll(c.names), c.expected);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), ""); // nothing is logged
    }
}

TEST(SequenceList, HugeRangesKeepTheirGaps) {
    testing::internal::CaptureStdout();
    // Filling frames 1 to 200001 would need 199998 made-up entries, so the three given names stay
    // alone and a warning is logged. The names are passed in text order, and the result shows that
    // they are sorted by frame number: 7 comes before 200001.
    auto sequences = BuildAll({"a.1.exr", "a.200001.exr", "a.7.exr"});
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(sequences, std::vector<std::string>{"a.|.exr||a.1.exr:1 a.7.exr:7 a.200001.exr:200001 "});
    EXPECT_NE(log.find("WARNING: "), std::string::npos) << log;
}

TEST(FileSequence, CursorPathsAndCopies) {
    SequenceList list;
    for (const char* name : {"p\\a.0003.exr", "p\\a.0001.exr"})
        list.AddName(name);
    // Empty and null names are skipped, so the list still builds exactly one sequence.
    list.AddName("");
    list.AddName(nullptr);
    list.Build();
    ASSERT_EQ(list.GetCount(), 1);
    FileSequence* sequence = list.First();
    ASSERT_EQ(sequence->GetCount(), 3);
    EXPECT_EQ(sequence->GetDigits(), 4);

    char* gap = sequence->GetFullPath(1); // a made-up entry has a path like any other
    EXPECT_STREQ(gap, "p\\a.0002.exr");
    free(gap);
    EXPECT_EQ(sequence->GetFullPath(3), nullptr);
    EXPECT_EQ(sequence->GetFullPath(-1), nullptr);
    // Indexes count from 0 and frames here from 1. An index past the end gives 0, the same value
    // that a single name has as its frame.
    EXPECT_EQ(sequence->GetFrame(2), 3);
    EXPECT_EQ(sequence->GetFrame(5), 0);

    // A negative index stops at the first entry, but one past the end gives null and leaves the
    // cursor there, so Next keeps returning null.
    EXPECT_STREQ(sequence->Seek(-4), "a.0001.exr");
    EXPECT_EQ(sequence->Seek(5), nullptr);
    EXPECT_EQ(sequence->Next(), nullptr);
    EXPECT_EQ(sequence->Next(), nullptr);

    // Only the file name counts, without folder or case, and the made-up entry 2 matches like a
    // given one.
    EXPECT_TRUE(sequence->HasFile("D:\\elsewhere\\A.0002.EXR"));
    EXPECT_FALSE(sequence->HasFile("p\\a.0004.exr"));
    EXPECT_FALSE(sequence->HasFile("p\\"));

    // The copy has its own texts, since it is still read after the original is deleted.
    FileSequence copy(*sequence);
    list.First();
    list.RemoveCurrent();
    delete sequence; // the list handed it over
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_STREQ(copy.GetPrefix(), "a.");
    EXPECT_STREQ(copy.GetFolder(), "p\\");
    EXPECT_STREQ(copy.Next(), "a.0002.exr"); // the copy's cursor starts on the first entry
}

TEST(SequenceList, RemoveCurrentTakesEverySequenceInOrder) {
    SequenceList list;
    for (const char* name : {"x.txt", "b.1.dpx", "b.2.dpx", "y.txt"})
        list.AddName(name);
    list.Build();
    std::vector<std::string> taken;
    // Each round starts again from First, because the current sequence has just left the list.
    // RemoveCurrent does not delete it, so it can still be read here and must then be deleted.
    for (FileSequence* sequence = list.First(); sequence; sequence = list.First()) {
        list.RemoveCurrent();
        taken.push_back(sequence->Seek(0));
        delete sequence;
    }
    EXPECT_EQ(taken, (std::vector<std::string>{"b.1.dpx", "x.txt", "y.txt"}));
    EXPECT_EQ(list.Next(), nullptr);
}

TEST(SequenceList, BuildSingleKeepsTheGivenOrder) {
    SequenceList list;
    // Unlike Build, this neither sorts nor fills gaps: the frames stay 3, 1, 2.
    list.BuildSingle({"p\\s.0003.dpx", "p\\s.0001.dpx", "p\\s.0002.dpx"});
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_EQ(Describe(*list.First()), "s.|.dpx|p\\|s.0003.dpx:3 s.0001.dpx:1 s.0002.dpx:2 ");

    // Further paths are not tested: one without the suffix gets frame 0 and an error line.
    testing::internal::CaptureStdout();
    list.BuildSingle({"p\\s.0001.dpx", "p\\s.0002.dpx", "p\\notes.txt"});
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(Describe(*list.First()), "s.|.dpx|p\\|s.0001.dpx:1 s.0002.dpx:2 notes.txt:0 ");
    EXPECT_EQ(log, "ERROR: _getFrame 'notes.txt'\n");

    list.BuildSingle({"p\\notes.txt", "p\\s.0001.dpx"}); // no digits in the first: no sequence
    // The count of 0 also shows that each call discards the sequence built by the one before.
    EXPECT_EQ(list.GetCount(), 0);
    list.BuildSingle({});
    EXPECT_EQ(list.GetCount(), 0);
}
