// Call arguments: the Return family, errors, replies and detaching.
#include "script/core/ScriptArgs.h"

#include "script/core/RemoteApp.h"
#include "script/core/ScriptObject.h"

#include <gtest/gtest.h>

namespace {

// Starting from a null entry, NextKey advances e until it returns false. Keys of other types are
// skipped, and the number keys come out in table order, which the tests expect to be ascending and
// not the order of insertion.
std::vector<double> NumberKeys(const ScriptVal& v) {
    std::vector<double> keys;
    for (TableEntry* e = nullptr; v.NextKey(e);)
        if (e->GetKey().IsNumber()) keys.push_back(e->GetKey().ToNumber());
    return keys;
}

TEST(ScriptArgs, ReturnsGoUnderNegativeKeysInOrder) {
    ScriptArgs args;
    args.FindKey(0.0) = "Method";
    args.FindKey(1.0) = 10;
    args.FindKey(2.0) = 20;
    // Key 0 holds the method name and is not counted, so keys 0, 1 and 2 give two arguments.
    EXPECT_EQ(args.NumArgs(), 2);
    args.ReturnNumber(1);
    args.ReturnString("two");
    args.ReturnBoolean(true);
    EXPECT_EQ(args.GetReturnCount(), 3u);
    // The n-th result is stored under key -n, so the last result added comes first in the walk.
    EXPECT_EQ(NumberKeys(args), (std::vector<double>{-3, -2, -1, 0, 1, 2}));
    EXPECT_EQ(args.FindKeyConst(-1.0).ToNumber(), 1);
    EXPECT_STREQ(args.FindKeyConst(-2.0).ToString(), "two");
    EXPECT_TRUE(args.FindKeyConst(-3.0).ToBoolean());

    // Each member of the family adds the value it names; nulls give nil.
    ScriptArgs kinds;
    const char bytes[] = "abc";
    kinds.ReturnNil();
    kinds.ReturnString(nullptr);
    kinds.ReturnObject(nullptr);
    // The size of 3 leaves out the terminating zero. The pointer check below shows that the block
    // is copied, so the caller's buffer need not outlive the call.
    kinds.ReturnMemBlock(MemBlock{const_cast<char*>(bytes), 3});
    kinds.ReturnCode(bytes, 2, 5);
    EXPECT_EQ(kinds.GetReturnCount(), 5u);
    // A nil result still uses up a key and counts as a result: the block added fourth is found
    // under -4, not -1.
    EXPECT_TRUE(kinds.FindKeyConst(-1.0).IsNil() && kinds.FindKeyConst(-2.0).IsNil() &&
                kinds.FindKeyConst(-3.0).IsNil());
    EXPECT_EQ(kinds.FindKeyConst(-4.0).ToMemBlock().size, 3u);
    EXPECT_NE(kinds.FindKeyConst(-4.0).ToMemBlock().data, bytes);
    EXPECT_EQ(kinds.FindKeyConst(-5.0).ToCodeLen(), 2u);
    EXPECT_EQ(kinds.FindKeyConst(-5.0).ToCodeArgs(), 5u);

    // Returned copies drop the read-only flag.
    ScriptArgs fromNil;
    fromNil.Return(nil);
    EXPECT_EQ(fromNil.FindKeyConst(-1.0).GetFlags(SVF_ReadOnly), 0u);
}

TEST(ScriptArgs, ReturnsOnOtherValues) {
    ScriptVal number(5.0), text("x");
    number.ReturnNumber(1);
    text.ReturnNumber(1);
    number.SetError(SE_Unknown, nullptr);
    // Values that are not tables have nowhere to put results or errors, so the calls above leave
    // them unchanged.
    EXPECT_EQ(number.ToNumber(), 5);
    EXPECT_STREQ(text.ToString(), "x");

    // A table has no counter: results go under its first free negative key.
    ScriptVal table(SVT_Table);
    table.ReturnNumber(1);
    table.ReturnNumber(2);
    EXPECT_EQ(table.FindKeyConst(-2.0).ToNumber(), 2);
}

TEST(ScriptArgs, TheReturnCounterSaturatesInsteadOfWrappingOntoKeyZero) {
    ScriptArgs args;
    args.FindKey(0.0) = "Name";
    // The first 255 calls fill keys -1 to -255 and the other 45 are dropped. Key -255 still holds
    // 255, so late results do not overwrite the last slot, and with key 0 the table has 256
    // entries.
    for (int i = 1; i <= 300; ++i)
        args.ReturnNumber(i);
    EXPECT_EQ(args.GetReturnCount(), 255u);
    EXPECT_STREQ(args.FindKeyConst(0.0).ToString(), "Name");
    EXPECT_EQ(args.FindKeyConst(-255.0).ToNumber(), 255);
    EXPECT_EQ(args.NumKeys(), 256);
}

TEST(ScriptArgs, SetErrorWritesNumberAndText) {
    // Given text wins over the built-in message, even for number 0. Without text, 0 adds no
    // message at all, and a number that has no message of its own is written into a generic one.
    struct {
        int number;
        const char* text;
        const char* expected; // null: no "ErrorString"
    } cases[] = {
        {7, nullptr, "Scripting not initialized."},
        {0, nullptr, nullptr},
        {12, nullptr, "Unknown error number 12."},
        {-1, nullptr, "Unknown error number -1."},
        {1, nullptr, "Unknown Error"},
        {10, nullptr, "Invalid RemoteObject."},
        {2, "custom", "custom"},
        {0, "zero with text", "zero with text"},
    };
    for (auto& c : cases) {
        ScriptArgs args;
        args.SetError(static_cast<ScriptError>(c.number), c.text);
        // The fallback -99 matches no row, so a missing number cannot pass for an expected 0.
        EXPECT_EQ(args.FindKeyConst("Error").ToNumber(-99), c.number);
        if (c.expected)
            EXPECT_STREQ(args.FindKeyConst("ErrorString").ToString(), c.expected);
        else
            EXPECT_FALSE(args.Exists(ScriptVal("ErrorString")));
    }
    // An existing "Error" entry is overwritten in place.
    ScriptVal table(SVT_Table);
    table.FindKey("Error") = 1;
    table.FindKey("After") = 2;
    table.SetError(SE_UnknownSymbol, nullptr);
    // The three keys are "Error", "After" and the added "ErrorString". "Error" still comes first
    // because overwriting keeps its position.
    EXPECT_EQ(table.NumKeys(), 3);
    TableEntry* first = nullptr;
    ASSERT_TRUE(table.NextKey(first));
    EXPECT_STREQ(first->GetKey().ToString(), "Error");
    EXPECT_EQ(table.FindKeyConst("Error").ToNumber(), 9);
}

// A connection that only counts its uses.
class CountingApp : public RemoteApp {
public:
    ~CountingApp() override = default;
};

struct SentReply {
    RemoteApp* app = nullptr;
    uint32_t serial = 0;
    ScriptVal returns;
};
SentReply g_Sent;
// The sender is a plain function without a context argument, so it leaves what it received in a
// global that the test reads once SendReply has returned. Each reply overwrites the one before.
bool RecordReply(RemoteApp* app, uint32_t serial, const ScriptVal& returns) {
    g_Sent.app = app;
    g_Sent.serial = serial;
    g_Sent.returns = returns;
    return true;
}

TEST(ScriptArgs, DeferReplyAndSendReply) {
    // Without a connection, or with serial 0, nothing is detached.
    ScriptArgs local;
    local.FindKey(1.0) = "arg";
    EXPECT_EQ(local.DeferReply(), nullptr);
    EXPECT_FALSE(local.IsDeferred());
    EXPECT_EQ(local.NumKeys(), 1);
    EXPECT_FALSE(local.SendReply());

    auto* app = new CountingApp;
    {
        ScriptArgs noSerial(app, 0);
        EXPECT_EQ(noSerial.DeferReply(), nullptr);
    }
    ScriptArgs call(app, 42);
    // One use belongs to the test and one to call; noSerial gave its own back when its scope
    // ended.
    EXPECT_EQ(app->GetUseCount(), 2u);
    call.FindKey(0.0) = "Method";
    call.FindKey(1.0) = "arg";
    call.ReturnNumber(1);
    // Entries, result count and serial go to a new object that the test must delete, while call
    // stays behind empty and marked as deferred. The detached object holds its own use of the
    // connection, which raises the count to 3.
    ScriptArgs* detached = call.DeferReply();
    ASSERT_NE(detached, nullptr);
    EXPECT_TRUE(call.IsDeferred());
    EXPECT_TRUE(call.IsEmpty());
    EXPECT_EQ(detached->GetApp(), app);
    EXPECT_EQ(detached->GetSerial(), 42u);
    EXPECT_EQ(detached->GetReturnCount(), 1u);
    EXPECT_STREQ(detached->FindKeyConst(1.0).ToString(), "arg");
    EXPECT_EQ(app->GetUseCount(), 3u);

    // A call without results answers an empty table.
    SetScriptReplySender(&RecordReply);
    {
        ScriptArgs quiet(app, 7);
        quiet.FindKey(1.0) = "arg";
        EXPECT_TRUE(quiet.SendReply());
        EXPECT_EQ(g_Sent.serial, 7u);
        // The argument under key 1 is not sent back; only results belong in a reply.
        EXPECT_TRUE(g_Sent.returns.IsTable() && g_Sent.returns.IsEmpty());
    }

    // The late answer: the results -1 .. -n, missing ones as nil, with the request's serial.
    detached->ReturnString("late");
    EXPECT_TRUE(detached->SendReply());
    // The sender is shared state, so it is reset before the test ends.
    SetScriptReplySender(nullptr);
    EXPECT_EQ(g_Sent.app, app);
    EXPECT_EQ(g_Sent.serial, 42u);
    // The result count moved along with the entries, so "late" continues at -2 after the earlier
    // result at -1. Keys 0 and 1 stay out of the reply.
    EXPECT_EQ(NumberKeys(g_Sent.returns), (std::vector<double>{-2, -1}));
    EXPECT_STREQ(g_Sent.returns.FindKeyConst(-2.0).ToString(), "late");
    delete detached;
    EXPECT_EQ(app->GetUseCount(), 2u);

    // Copies carry the entries only.
    ScriptArgs copy(call);
    EXPECT_EQ(copy.GetApp(), nullptr);
    EXPECT_EQ(copy.GetSerial(), 0u);
    // This comes last because app is a raw pointer; call keeps its own use until the function
    // returns.
    app->Recycle();
}

} // namespace
