// The recording half of the edit history: records opened and nested, pairs landing in the
// current record, and the pairs that empty the whole history.
#include "project/EditHistory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class EditHistoryTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset() {
        while (UndoDepth() > 0)
            EndUndoRecord();
        TruncateUndoHistory(0);
    }
    static std::vector<std::string> Texts(const std::vector<char*>& list) {
        return {list.begin(), list.end()};
    }
    static void Pair(const char* undo, const char* redo) {
        AddUndoScript(undo);
        AddRedoScript(redo);
    }
};

TEST_F(EditHistoryTest, NamedRecordHoldsTheNestedRunsPairs) {
    BeginUndoRecord("Crop");
    BeginUndoRecord(""); // the run inside only nests
    EXPECT_EQ(UndoDepth(), 2);
    Pair("u1", "r1");
    Pair("u2", "r2");
    EndUndoRecord();
    EndUndoRecord();
    ASSERT_EQ(UndoRecords().size(), 1u);
    EXPECT_STREQ(UndoRecords()[0]->name.Text(), "Crop");
    EXPECT_EQ(Texts(UndoRecords()[0]->undoScripts), (std::vector<std::string>{"u1", "u2"}));
    EXPECT_EQ(Texts(UndoRecords()[0]->redoScripts), (std::vector<std::string>{"r1", "r2"}));
    EXPECT_EQ(UndoPosition(), 1);
    EXPECT_EQ(UndoDepth(), 0);
}

TEST_F(EditHistoryTest, EndAtDepthZeroKeepsZeroAndAPairAfterClosingStillLands) {
    EndUndoRecord();
    EXPECT_EQ(UndoDepth(), 0);
    BeginUndoRecord("");
    EndUndoRecord();
    EndUndoRecord();
    EXPECT_EQ(UndoDepth(), 0);
    Pair("u", "r");
    EXPECT_EQ(UndoRecords()[0]->undoScripts.size(), 1u);
}

TEST_F(EditHistoryTest, OpeningDropsTheRecordsAfterThePosition) {
    for (const char* name : {"a", "b"}) {
        BeginUndoRecord(name);
        EndUndoRecord();
    }
    TruncateUndoHistory(1); // as if "b" were undone and dropped; the same cut as an opening makes
    BeginUndoRecord("c");
    EndUndoRecord();
    ASSERT_EQ(UndoRecords().size(), 2u);
    EXPECT_STREQ(UndoRecords()[1]->name.Text(), "c");
    EXPECT_EQ(UndoPosition(), 2);
}

// A block opened inside a run's unnamed record (a posted block's opening runs as a script of its
// own) names that record; a record that has a name keeps it, and the first name given wins.
TEST_F(EditHistoryTest, ANamedBlockInsideAnUnnamedRecordNamesIt) {
    const struct {
        std::vector<const char*> openings; // each nests in the ones before it
        const char* name;
    } cases[] = {
        {{"", "Delete"}, "Delete"},
        {{"", "", "Delete"}, "Delete"},
        {{"", "Delete", "Move"}, "Delete"},
        {{"Crop", "Move"}, "Crop"},
        {{"", ""}, ""},
    };
    for (const auto& c : cases) {
        Reset();
        for (const char* name : c.openings)
            BeginUndoRecord(name);
        Pair("u", "r");
        for (size_t i = 0; i < c.openings.size(); ++i)
            EndUndoRecord();
        ASSERT_EQ(UndoRecords().size(), 1u) << c.name;
        EXPECT_STREQ(UndoRecords()[0]->name.Text(), c.name);
        EXPECT_EQ(UndoRecords()[0]->undoScripts.size(), 1u) << c.name;
    }
    // A closed record is not renamed by a block opened after it; a block inside a record that was
    // emptied away names nothing.
    Reset();
    BeginUndoRecord("");
    EndUndoRecord();
    BeginUndoRecord("Move");
    EndUndoRecord();
    ASSERT_EQ(UndoRecords().size(), 2u);
    EXPECT_STREQ(UndoRecords()[0]->name.Text(), "");
    EXPECT_STREQ(UndoRecords()[1]->name.Text(), "Move");
    BeginUndoRecord("");
    EmptyEditHistory();
    BeginUndoRecord("Delete");
    EndUndoRecord();
    EndUndoRecord();
    EXPECT_TRUE(UndoRecords().empty());
}

TEST_F(EditHistoryTest, PairsThatEmptyTheHistory) {
    struct Case {
        const char* what;
        const char* undo;
        const char* redo;
    } cases[] = {
        {"undo text missing", nullptr, "r"},
        {"redo text missing", "u", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reset();
        BeginUndoRecord("first");
        Pair("u0", "r0");
        EndUndoRecord();
        BeginUndoRecord("");
        Pair(c.undo, c.redo);
        EXPECT_TRUE(UndoRecords().empty());
        EXPECT_EQ(UndoPosition(), 0);
        // Every later pair of the same run finds no current record and records nothing.
        Pair("u", "r");
        EXPECT_TRUE(UndoRecords().empty());
        EXPECT_EQ(UndoPosition(), 0);
        EndUndoRecord();
    }
}

TEST_F(EditHistoryTest, DropLastPairRestoresTheRecord) {
    BeginUndoRecord("");
    Pair("u1", "r1");
    Pair("u2", "r2");
    DropLastUndoPair();
    EndUndoRecord();
    EXPECT_EQ(Texts(UndoRecords()[0]->undoScripts), (std::vector<std::string>{"u1"}));
    EXPECT_EQ(Texts(UndoRecords()[0]->redoScripts), (std::vector<std::string>{"r1"}));
    // Without a current record nothing happens.
    TruncateUndoHistory(0);
    DropLastUndoPair();
    EXPECT_TRUE(UndoRecords().empty());
}

TEST_F(EditHistoryTest, TruncateKeepsThePositionWithinTheRecords) {
    BeginUndoRecord("");
    EndUndoRecord();
    TruncateUndoHistory(5);
    EXPECT_EQ(UndoPosition(), 1);
    TruncateUndoHistory(-1);
    EXPECT_EQ(UndoPosition(), 0);
    EXPECT_EQ(UndoRecords().size(), 1u);
}

// A routed call (the hook names a record) records into that record, whatever the current one;
// a routed record that is gone empties the history, for a pair and for a drop alike.
uint64_t s_Routed = 0;
uint64_t RoutedForTest() {
    return s_Routed;
}

TEST_F(EditHistoryTest, RoutedPairsGoToTheirRecordOrEmptyTheHistory) {
    SetUndoRouteHook(RoutedForTest);
    for (const char* name : {"a", "b"}) {
        BeginUndoRecord(name);
        EndUndoRecord();
    }
    EXPECT_EQ(CurrentUndoSerial(), UndoRecords()[1]->serial);
    s_Routed = UndoRecords()[0]->serial;
    Pair("u1", "r1");
    Pair("u2", "r2");
    DropLastUndoPair();
    EXPECT_EQ(Texts(UndoRecords()[0]->undoScripts), (std::vector<std::string>{"u1"}));
    EXPECT_TRUE(UndoRecords()[1]->undoScripts.empty());

    for (bool drop : {false, true}) {
        SCOPED_TRACE(drop ? "drop" : "pair");
        Reset();
        BeginUndoRecord("gone");
        EndUndoRecord();
        s_Routed = UndoRecords()[0]->serial;
        TruncateUndoHistory(0);
        BeginUndoRecord("new");
        EndUndoRecord();
        drop ? DropLastUndoPair() : Pair("u", "r");
        EXPECT_TRUE(UndoRecords().empty());
        EXPECT_EQ(UndoPosition(), 0);
    }
    SetUndoRouteHook(nullptr);
    s_Routed = 0;
}

// During a replay texts are dropped and counted and drops do nothing; no text still empties.
TEST_F(EditHistoryTest, AReplayRecordsNothingButMayEmptyTheHistory) {
    BeginUndoRecord("");
    Pair("u1", "r1");
    EndUndoRecord();
    const uint64_t serial = UndoRecords()[0]->serial;
    const uint64_t dropped = UndoReplayDroppedTexts();
    BeginUndoReplay();
    BeginUndoReplay(); // replays nest
    Pair("u2", "r2");
    DropLastUndoPair();
    EndUndoReplay();
    EXPECT_TRUE(UndoReplayRunning());
    EndUndoReplay();
    EXPECT_FALSE(UndoReplayRunning());
    EXPECT_EQ(UndoReplayDroppedTexts() - dropped, 2u);
    EXPECT_EQ(Texts(UndoRecords()[0]->undoScripts), (std::vector<std::string>{"u1"}));

    EXPECT_TRUE(SettleUndoPosition(serial, true));
    EXPECT_EQ(UndoPosition(), 0);
    EXPECT_TRUE(SettleUndoPosition(serial, false));
    EXPECT_EQ(UndoPosition(), 1);

    BeginUndoReplay();
    EmptyEditHistory();
    EndUndoReplay();
    EXPECT_TRUE(UndoRecords().empty());
    EXPECT_FALSE(SettleUndoPosition(serial, true));
    EXPECT_EQ(UndoPosition(), 0);
}

} // namespace
