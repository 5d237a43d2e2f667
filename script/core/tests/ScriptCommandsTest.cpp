// The root class's members, help texts, command resolution and owner-thread calls.
#include "script/testing/ScriptTestClasses.h"

#include "script/core/MessageLayer.h"
#include "script/core/ScriptCommands.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>

namespace {

// Several tests here read or change process-wide state (the permission switch, the script window,
// the connection handler), so SetUp puts back the first two and there is no TearDown.
class ScriptCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitTestScripting();
        // The help test switches this on. Starting from false keeps restricted members such as Key
        // out of reads and listings.
        g_TestAllowRestricted = false;
        ASSERT_TRUE(CreateScriptWindow(nullptr));
    }
};

// Pads to 16 upper-case digits, so 0x1234 becomes "0000000000001234". The ToString test compares
// the whole text, so both padding and letter case matter.
std::string Hex(const void* p) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%016llX",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)));
    return buffer;
}

// Runs the GetHelp symbol directly, with the topic under key 1 and the answer under key -1. The
// answer is returned as a value of its own because args ends with this function.
ScriptVal Help(ScriptObject& object, const ScriptVal& topic) {
    ScriptArgs args;
    args.FindKey(1.0) = topic;
    ScriptSymbol* help = object.GetScriptInfo()->FindSymbol("GetHelp", SSF_METHOD);
    help->Call(&object, args, false);
    return ScriptVal(args.FindKeyConst(-1.0));
}

TEST_F(ScriptCommandsTest, ToStringEqualsAndObjectAddresses) {
    Job job, other;
    ScriptArgs text = CallSpecial(&job, SST_ToString, {});
    EXPECT_EQ(std::string(text.FindKeyConst(-1.0).ToString("")), "Job (0x" + Hex(&job) + ")");

    // The leading nil fills the place where other special calls pass the member name, so the
    // operand comes second. Each fallback given to ToBoolean is the opposite of the expected
    // answer, so a missing result fails the check.
    EXPECT_TRUE(
        CallSpecial(&job, SST_EQ, {ScriptVal(), ScriptVal(&job)}).FindKeyConst(-1.0).ToBoolean(false));
    EXPECT_FALSE(
        CallSpecial(&job, SST_EQ, {ScriptVal(), ScriptVal(&other)}).FindKeyConst(-1.0).ToBoolean(true));
    EXPECT_FALSE(CallSpecial(&job, SST_EQ, {ScriptVal(), ScriptVal(1.0)}).FindKeyConst(-1.0).ToBoolean(true));

    // Special id 148 answers only addresses of live objects of this process.
    auto address = reinterpret_cast<uintptr_t>(&other);
    // Splits an address into its low and high 32 bits, because a double holds integers exactly
    // only up to 53 bits. For example, 0x7F1200345678 becomes 0x00345678 and 0x7F12.
    auto halves = [](uintptr_t a) {
        return std::pair(ScriptVal(static_cast<double>(a & 0xFFFFFFFFu)),
                         ScriptVal(static_cast<double>(a >> 32)));
    };
    auto [low, high] = halves(address);
    EXPECT_EQ(
        CallSpecial(&job, SSID_LocalObject, {ScriptVal(), low, high}).FindKeyConst(-1.0).ToLocalObject(),
        &other);
    // The address is taken while the object lives and used after its deletion. Together with the
    // address of a plain int and a low half without a high one, it must be answered with nil.
    auto* gone = new Job;
    auto [goneLow, goneHigh] = halves(reinterpret_cast<uintptr_t>(gone));
    delete gone;
    int notAnObject = 0;
    auto [fakeLow, fakeHigh] = halves(reinterpret_cast<uintptr_t>(&notAnObject));
    for (auto [l, h] : {std::pair(goneLow, goneHigh), std::pair(fakeLow, fakeHigh),
                        std::pair(ScriptVal(1.0), ScriptVal())}) {
        ScriptArgs answer = CallSpecial(&job, SSID_LocalObject, {ScriptVal(), l, h});
        EXPECT_TRUE(answer.FindKeyConst(-1.0).IsNil());
        // Tells a nil that was stored as the answer from a call that left no answer at all.
        EXPECT_TRUE(answer.Exists(ScriptVal(-1.0)));
    }
}

TEST_F(ScriptCommandsTest, MemberReadWriteAndCallFunction) {
    Job job;
    struct {
        ScriptVal key;
        const char* expected; // "fn:<name>" for a function value, "nil", "error 8", or the text
    } cases[] = {
        {ScriptVal("Name"), "job1"},           {ScriptVal("Go"), "fn:Go"},
        {ScriptVal("Maker"), "fn:SST_Create"}, {ScriptVal("GetHelp"), "fn:GetHelp"},
        {ScriptVal("NoSuchMember"), "nil"},    {ScriptVal("Key"), "nil"}, // restricted
        {ScriptVal(5.0), "error 8"},
    };
    for (auto& c : cases) {
        ScriptArgs args = CallSpecial(&job, SST_GetTable, {c.key});
        const ScriptVal& r = args.FindKeyConst(-1.0);
        std::string got;
        // The error is looked at before the result, so that a failed read cannot pass as a plain
        // "nil".
        if (args.Exists(ScriptVal("Error")))
            got = "error " + std::to_string(args.FindKeyConst("Error").ToInteger()) + " " +
                  args.FindKeyConst("ErrorString").ToString("");
        else if (r.IsFunction()) {
            // A function value carries the address of its ScriptSymbol as a number. A symbol
            // without a name is shown by the name of its kind, which is why Maker is expected as
            // "fn:SST_Create".
            auto* s = reinterpret_cast<ScriptSymbol*>(static_cast<uintptr_t>(r.ToFunction()));
            got = std::string("fn:") + (s->m_Name ? s->m_Name : GetSpecialSymbolName(s->Kind()));
        } else if (r.IsNil())
            got = "nil";
        else
            got = r.ToString("?");
        // The table holds only the short form, while the comparison covers the error text as well.
        if (std::string(c.expected) == "error 8")
            EXPECT_EQ(got, "error 8 Invalid index.");
        else
            EXPECT_EQ(got, c.expected) << c.key.ToString("(number)");
    }

    // Writing an attribute calls it with set; writing a method's name does nothing.
    ScriptArgs write = CallSpecial(&job, SST_SetTable, {ScriptVal("Name"), ScriptVal("renamed")});
    EXPECT_EQ(job.m_Name, "renamed");
    ScriptArgs writeMethod = CallSpecial(&job, SST_SetTable, {ScriptVal("Go"), ScriptVal("x")});
    // The list still holds just the name and the value passed in, so neither a result nor an error
    // was added.
    EXPECT_EQ(writeMethod.NumKeys(), 2);
    EXPECT_EQ(job.m_GoCalls, 0);

    // A function value read from the object calls the member; an unknown handle is refused.
    ScriptArgs read = CallSpecial(&job, SST_GetTable, {ScriptVal("Go")});
    ScriptArgs call = CallSpecial(&job, SST_CallFunction, {read.FindKeyConst(-1.0)});
    EXPECT_STREQ(call.FindKeyConst(-1.0).ToString(""), "went");
    EXPECT_EQ(job.m_GoCalls, 1);
    // One handle is an arbitrary number, the other the address of a real object that is not a
    // symbol. Both must be refused with error 9 without being called.
    for (uint64_t handle : {uint64_t(0x1234), reinterpret_cast<uint64_t>(&job)}) {
        ScriptVal bogus;
        bogus.Set(SVT_Function, &handle);
        ScriptArgs refused = CallSpecial(&job, SST_CallFunction, {bogus});
        EXPECT_EQ(refused.FindKeyConst("Error").ToInteger(), 9);
        EXPECT_STREQ(refused.FindKeyConst("ErrorString").ToString(""), "Unknown Symbol.");
    }
    // A value that is not a function at all is ignored rather than refused: the list keeps its
    // single key and gains no error.
    ScriptArgs notFunction = CallSpecial(&job, SST_CallFunction, {ScriptVal("Go")});
    EXPECT_EQ(notFunction.NumKeys(), 1);

    // Member call by name, as a peer runs it.
    ScriptArgs byName = CallSpecial(&job, SST_CallMemberFunction, {ScriptVal("Go")});
    EXPECT_STREQ(byName.FindKeyConst(-1.0).ToString(""), "went");
    ScriptArgs noName;
    EXPECT_FALSE(CallScriptFunc(&job, "Name", noName)) << "an attribute is no function";
    EXPECT_TRUE(CallScriptFunc(&job, "Go", noName));
    // The three calls are the one through the function value, the one by name and the one through
    // CallScriptFunc. The refused call to Name adds nothing.
    EXPECT_EQ(job.m_GoCalls, 3);
}

TEST_F(ScriptCommandsTest, CommandIdsResolveToUnnamedAndSpecialSymbols) {
    Job job;
    NamedOnly named;
    // Id 1 finds the symbol of Job that has no name. The same id gives null for NamedOnly, while a
    // special kind the class lacks, such as SST_ToString, is found in the root class.
    ScriptSymbol* first = ResolveCommandSymbol(&job, 1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->m_Name, nullptr);
    ScriptArgs args;
    first->Call(&job, args, false);
    EXPECT_STREQ(args.FindKeyConst(-1.0).ToString(""), "unnamed");
    EXPECT_EQ(ResolveCommandSymbol(&named, 1), nullptr) << "answered with error 9";
    EXPECT_EQ(ResolveCommandSymbol(&named, SST_ToString)->m_Owner, g_RootScriptInfo);
    EXPECT_EQ(ResolveCommandSymbol(&job, 0x100 | SST_GetSetAttrs)->m_Owner, &Job::s_Info)
        << "kind is the low byte";
    EXPECT_EQ(ResolveCommandSymbol(&named, SST_Add), nullptr);
}

TEST_F(ScriptCommandsTest, AttributeTablesAndTheApplication) {
    Job job;
    ScriptVal all = ScriptVal(&job).CallMember("GetAttrs");
    ASSERT_TRUE(all.IsTable());
    EXPECT_EQ(all.FindKeyConst("Width").ToNumber(), 640);
    EXPECT_EQ(all.FindKeyConst("Height").ToNumber(), 480);
    EXPECT_EQ(ScriptVal(&job).CallMember("GetAttrs", ScriptVal("Width")).ToNumber(), 640);

    // Only the keys present in the table are written: Height changes to 1080 and Width, which is
    // not listed, keeps 640.
    ScriptVal values(SVT_Table);
    values.FindKey("Height") = 1080;
    EXPECT_TRUE(ScriptVal(&job).CallMember("SetAttrs", values).IsNil());
    EXPECT_EQ(job.m_Height, 1080);
    EXPECT_EQ(job.m_Width, 640);

    // A class without an attribute table answers an empty table.
    NamedOnly named;
    ScriptVal none = ScriptVal(&named).CallMember("GetAttrs");
    EXPECT_TRUE(none.IsTable() && none.IsEmpty());

    EXPECT_EQ(ScriptVal(&named).CallMember("GetApp").ToLocalObject(), g_TestApp);
}

TEST_F(ScriptCommandsTest, HelpListingOfAClassAndItsBases) {
    Job job;
    // Members of the class come first, then those of the root, which have no class name before the
    // colon. The longest described entry, "  Job.Name [RW]", has 15 characters, so both dashes
    // stand at offset 17.
    const std::string listing = "Job Members:\n"
                                "  Job.Name [RW]  - the name\n"
                                "  Job:Go()       - runs it\n"
                                "  :GetApp()\n"
                                "  :SetAttrs()\n"
                                "  :GetAttrs()\n"
                                "  :GetHelp()\n";
    EXPECT_EQ(std::string(Help(job, ScriptVal("Job")).ToString("(nil)")), listing);
    // A topic with a colon names a method and one with a dot an attribute. The answer is the short
    // line, a blank line and then the long help, which Job.Name does not have.
    EXPECT_STREQ(Help(job, ScriptVal("Job:Go")).ToString("(nil)"), "Job:Go() - runs it\n\nGo long help");
    EXPECT_STREQ(Help(job, ScriptVal("Job.Name")).ToString("(nil)"), "Job.Name [RW] - the name\n\n");
    EXPECT_TRUE(Help(job, ScriptVal("Job.Nothing")).IsNil());
    EXPECT_TRUE(Help(job, ScriptVal("Job:Two")).IsNil()) << "hidden members are not listed";
    EXPECT_TRUE(Help(job, ScriptVal("NoClass")).IsNil());
    EXPECT_TRUE(Help(job, ScriptVal(3.0)).IsNil());

    // With permission, hidden and restricted members appear as well.
    g_TestAllowRestricted = true;
    std::string all = Help(job, ScriptVal("Job")).ToString("");
    EXPECT_NE(all.find("  Job.Key [R]\n"), std::string::npos) << all;
    EXPECT_NE(all.find("  Job:Two()\n"), std::string::npos) << all;
    g_TestAllowRestricted = false;

    // Inherited members carry the name of the class that declares them.
    SubJob sub;
    std::string subHelp = Help(sub, ScriptVal("SubJob")).ToString("");
    // Searching backwards from position 0 can match only at the start, so this checks the
    // beginning of the listing and leaves the rest open.
    EXPECT_EQ(subHelp.rfind("SubJob Members:\n  SubJob.Go [R]\n  Job.Name [RW]", 0), 0u) << subHelp;

    // The class list: named classes with symbols of their own, root and empty classes left out.
    std::string classes = Help(job, ScriptVal()).ToString("");
    EXPECT_EQ(classes.rfind("\nClasses:\n", 0), 0u);
    EXPECT_NE(classes.find("  Job\n"), std::string::npos);
    size_t named = classes.find("\n  NamedOnly ");
    ASSERT_NE(named, std::string::npos) << classes;
    EXPECT_EQ(classes.find("- only named\n", named), classes.find('-', named)) << "description aligned";
    // No line may end in two blanks, which rules out both an entry without a name and padding
    // after a class that has no description.
    EXPECT_EQ(classes.find("  \n"), std::string::npos);
    EXPECT_EQ(Help(job, ScriptVal("")).ToString("?"), classes);
}

TEST_F(ScriptCommandsTest, HelpAlignment) {
    // Dashes move to one past the largest of two measures: the offset of a line's first " - "
    // dash, or the full length of a line without one. In "a - x - y" and "bb - z" the dashes are
    // at 2 and 3, so both move to 4; the second dash of the first line is just text. "longer line"
    // has 11 characters, which gives 12. Text after the last newline is dropped.
    struct {
        const char* in;
        std::string out;
    } cases[] = {
        {"Job Members:\n  Job.Name [RW] - the name\n  Job:Go() - runs it\n",
         "Job Members:\n  Job.Name [RW]  - the name\n  Job:Go()       - runs it\n"},
        {"a - x\nlonger line\n", "a" + std::string(11, ' ') + "- x\nlonger line\n"},
        {"a - x - y\nbb - z\n", "a   - x - y\nbb  - z\n"},
        {"no newline at the end", ""},
        {"kept\ndropped", "kept\n"},
        {"", ""},
    };
    for (auto& c : cases)
        EXPECT_EQ(AlignHelpText(c.in), c.out) << c.in;
}

TEST_F(ScriptCommandsTest, OwnerThreadMembersRunOnTheOwnerThread) {
    Worker worker;
    ScriptVal object(&worker);

    // On the owner thread the call runs at once, without a message.
    EXPECT_EQ(object.CallMember("Run").ToNumber(), 1);
    EXPECT_EQ(worker.m_RanOn, GetMsgThreadId());

    // From another thread it is sent to the script window and the caller waits for it.
    worker.m_RanOn = 0;
    // Tells the loop below when to stop. The plain result needs no lock, because it is read only
    // after the join.
    std::atomic<bool> done{false};
    double result = 0;
    std::thread caller([&] {
        result = ScriptVal(&worker).CallMember("Run").ToNumber();
        ScriptArgs write;
        write.FindKey(0.0) = "Value";
        write.FindKey(1.0) = 41;
        // Writes the attribute through the symbol itself, with the name under key 0 and the value
        // under key 1, so the hand-over to the owner thread is tested without CallMember too.
        Worker::s_Info.FindSymbol(nullptr, SST_SetTable)->Call(&worker, write, false);
        done = true;
    });
    // This thread has to dispatch messages while the caller waits for it. Joining first would
    // leave each thread waiting for the other.
    while (!done)
        WaitMsgs(nullptr, nullptr, 50);
    caller.join();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(worker.m_RanOn, GetMsgThreadId());
    EXPECT_EQ(worker.m_Value, 41);

    // Without a script window such a call does not run.
    DestroyScriptWindow();
    worker.m_RanOn = 0;
    // Joining at once works here because the call comes back with nil instead of waiting. The zero
    // checked next shows that it did not run on the calling thread either.
    std::thread([&] { EXPECT_TRUE(ScriptVal(&worker).CallMember("Run").IsNil()); }).join();
    EXPECT_EQ(worker.m_RanOn, 0u);
    ASSERT_TRUE(CreateScriptWindow(nullptr));
}

TEST_F(ScriptCommandsTest, ScriptWindowRunsFunctionsAndHandsConnectionMessagesOn) {
    MsgHandle wnd = GetScriptWnd();
    ASSERT_NE(wnd, 0u);
    EXPECT_EQ(GetMsgHandleThread(wnd), GetScriptOwnerThread());
    int value = 0;
    std::thread([&] {
        // MSG_USER carries a function in its first parameter and that function's argument in the
        // second. The unary plus turns the lambda into a plain function pointer, which the cast
        // needs.
        PostMsg(wnd, MSG_USER, reinterpret_cast<MsgWParam>(+[](void* p) { *static_cast<int*>(p) = 7; }),
                reinterpret_cast<MsgLParam>(&value));
    }).join();
    // The posting thread has already ended, so the function can only have run in this pump, as the
    // single message dispatched.
    EXPECT_EQ(PumpMsgs(), 1);
    EXPECT_EQ(value, 7);

    // Static, so that the handler can reach it without capturing anything.
    static std::vector<uint32_t> seen;
    SetScriptWndConnectionHandler([](MsgHandle, uint32_t message, MsgWParam, MsgLParam, void*) -> MsgResult {
        seen.push_back(message);
        return 0;
    });
    for (uint32_t m = MSG_SCRIPT_PACKET; m <= MSG_SCRIPT_CONNECT_FAILED; ++m)
        PostMsg(wnd, m, 0, 0);
    PumpMsgs();
    // The handler is process-wide and is taken off again so that notices of later tests do not end
    // up in this list.
    SetScriptWndConnectionHandler(nullptr);
    EXPECT_EQ(seen, (std::vector<uint32_t>{1025, 1026, 1027, 1028}));

    // The first parameter of MSG_CLOSE becomes the return value of the message loop, here 3.
    PostMsg(wnd, MSG_CLOSE, 3, 0);
    EXPECT_EQ(RunMsgLoop(), 3);
}

TEST_F(ScriptCommandsTest, InitScriptingKeepsTheFirstRecord) {
    ScriptConfig* first = g_ScriptConfig;
    // Kept as a string of its own to compare with the identifier read after the second
    // InitScripting. The usual UUID text has 32 hex digits and 4 hyphens, hence 36 characters.
    std::string uuid = GetAppUUID().ToString("");
    EXPECT_EQ(uuid.size(), 36u);
    std::thread([] {
        // Static because g_ScriptConfig is a pointer: had the second call replaced the record, the
        // pointer would still be valid after the thread ends and the comparison below would fail
        // cleanly.
        static ScriptConfig other{1,       3,       "Other", nullptr, nullptr, nullptr,
                                  nullptr, nullptr, nullptr, nullptr, nullptr};
        InitScripting(other);
        EXPECT_FALSE(IsScriptOwnerThread());
    }).join();
    EXPECT_EQ(g_ScriptConfig, first);
    EXPECT_EQ(GetAppUUID().ToString(""), uuid);
    EXPECT_TRUE(IsScriptOwnerThread());
}

} // namespace
