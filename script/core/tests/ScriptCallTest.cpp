// Member calls and key access on values: local objects and tables.
#include "script/testing/ScriptTestClasses.h"

#include <gtest/gtest.h>

namespace {

class ScriptCallTest : public ::testing::Test {
protected:
    void SetUp() override { InitTestScripting(); }
};

TEST_F(ScriptCallTest, CallMemberOnLocalObjects) {
    Job job;
    ScriptVal object(&job);
    EXPECT_STREQ(object.CallMember("Go").ToString(), "went");
    EXPECT_EQ(object.CallMember("Two").ToNumber(), 1) << "only the first result reaches the caller";
    EXPECT_TRUE(object.CallMember("NoSuchMethod").IsNil());
    EXPECT_TRUE(object.CallMember("Name").IsNil()) << "attributes are not methods";
    EXPECT_EQ(job.m_GoCalls, 1);

    // Up to eight arguments, under the keys 1..8 in order; values of any type convert. Key 0
    // names the member, as a call from Lua or from another process does, so NumArgs counts alike.
    EXPECT_STREQ(object.CallMember("Echo", ScriptVal("a"), 2, "c").ToString(), "a,2,c,[0]=Echo");
    EXPECT_STREQ(object.CallMember("Echo", 1, 2, 3, 4, 5, 6, 7, 8).ToString(), "1,2,3,4,5,6,7,8,[0]=Echo");

    // A prepared list keeps key 0 for a local target, and is itself left unchanged.
    ScriptArgs list;
    list.FindKey(0.0) = "zero";
    list.FindKey(1.0) = "one";
    EXPECT_STREQ(object.CallMemberA("Echo", list).ToString(), "one,[0]=zero");
    EXPECT_FALSE(list.Exists(ScriptVal(-1.0)));
    EXPECT_EQ(list.NumKeys(), 2);
}

TEST_F(ScriptCallTest, CallMemberOnValuesWithoutObjects) {
    ScriptVal table(SVT_Table);
    table.FindKey("Go") = "x";
    for (const ScriptVal& v : {ScriptVal(), ScriptVal(1.0), ScriptVal("Go"), table})
        EXPECT_TRUE(ScriptVal(v).CallMember("Go").IsNil());
    // A remote object without a connection layer answers nil too.
    ScriptVal remote;
    EXPECT_TRUE(remote.GetKey("x").IsNil());
}

TEST_F(ScriptCallTest, KeyAccess) {
    ScriptVal table(SVT_Table);
    EXPECT_TRUE(table.GetKey("first").IsNil());
    EXPECT_TRUE(table.Exists(ScriptVal("first"))) << "a missing key is added with nil";
    table.SetKey("second", ScriptVal(2.0));
    table.SetKey("first", ScriptVal(1.0));
    table.SetKey(3.0, ScriptVal("three"));
    TableEntry* e = nullptr;
    ASSERT_TRUE(table.NextKey(e));
    EXPECT_STREQ(e->GetKey().ToString(), "first");
    EXPECT_EQ(table.GetKey("second").ToNumber(), 2);
    EXPECT_STREQ(table.GetKey(3.0).ToString(), "three");

    ScriptArgs args;
    args.SetKey(1.0, ScriptVal("a"));
    EXPECT_STREQ(args.GetKey(1.0).ToString(), "a");

    Job job;
    ScriptVal object(&job);
    EXPECT_TRUE(object.GetKey("Name").IsNil());
    object.SetKey("Name", ScriptVal("changed"));
    EXPECT_EQ(job.m_Name, "job1");
    ScriptVal number(4.0);
    number.SetKey("x", ScriptVal(1.0));
    EXPECT_EQ(number.ToNumber(), 4);
}

} // namespace
