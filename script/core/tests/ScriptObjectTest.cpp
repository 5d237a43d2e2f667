// The class registry: registration, linking, lookup, the info filter and attribute maps.
#include "script/testing/ScriptTestClasses.h"

#include "script/core/KsID.h"

#include <gtest/gtest.h>

#include <barrier>
#include <thread>
#include <vector>

namespace {

void Nop(void*, ScriptArgs&, ScriptSymbol*, bool) {}
// Returns text taken from the symbol it is called through, so several symbols can share this
// handler and still give different results.
void Answer(void*, ScriptArgs& args, ScriptSymbol* symbol, bool) {
    args.ReturnString(symbol->m_ShortHelp);
}

// A class with two symbols of one name and kind, and two special entries for one id.
class Twice : public TestObject {
public:
    // Building an object is what links the class. Until _SetScriptInfo has run, s_Info is unlinked
    // and lookups in it do not reach the root.
    Twice() { _SetScriptInfo(this, s_Info); }
    static ScriptInfoT<Twice> s_Info;
};
// Objects at namespace scope in one source file are initialised in the order written. The
// descriptor must therefore stand before the symbols that register with it, and the old entries
// before the new ones that LookupRules expects to win.
ScriptInfoT<Twice> Twice::s_Info(1, "Twice", "", "");
ScriptSymbol s_TwiceOld(1, "Dup", SSF_METHOD, &Answer, Twice::s_Info, "old");
ScriptSymbol s_TwiceNew(1, "Dup", SSF_METHOD, &Answer, Twice::s_Info, "new");
ScriptSymbol s_TwiceTextOld(1, nullptr, SST_ToString, &Answer, Twice::s_Info, "old text");
ScriptSymbol s_TwiceTextNew(1, nullptr, SST_ToString, &Answer, Twice::s_Info, "new text");

// A class with a constant that becomes visible through every class once an object exists.
class Consts : public TestObject {
public:
    Consts() { _SetScriptInfo(this, s_Info); }
    static ScriptInfoT<Consts> s_Info;
};
ScriptInfoT<Consts> Consts::s_Info(1, "Consts", "", "");
// The constant is registered between the other two, so moving it to the root has to take it out of
// the middle of the list and leave Attr joined to Method.
ScriptSymbol s_ConstsMethod(1, "Method", SSF_METHOD, &Nop, Consts::s_Info);
ScriptSymbol s_ConstsPi(1, "TestPi", SSF_CONSTANT, &Nop, Consts::s_Info);
ScriptSymbol s_ConstsAttr(1, "Attr", SSF_ATTRIBUTE, &Nop, Consts::s_Info);

// A class of which no object is ever built.
class Lonely : public TestObject {
public:
    static ScriptInfoT<Lonely> s_Info;
};
ScriptInfoT<Lonely> Lonely::s_Info(1, "Lonely", "", "");
ScriptSymbol s_LonelyOwn(1, "Own", SSF_METHOD, &Nop, Lonely::s_Info);

// Follows m_Next from the head, so the names come in list order. A special symbol can have a null
// name and is shown by a placeholder.
std::vector<const char*> SymbolNames(const ScriptInfo& info) {
    std::vector<const char*> names;
    for (ScriptSymbol* s = info.m_Symbols; s; s = s->m_Next)
        names.push_back(s->m_Name ? s->m_Name : "(null)");
    return names;
}

class ScriptObjectTest : public ::testing::Test {
protected:
    // The permission flag is a global that some tests turn on. Clearing it before each test keeps
    // one that stopped early from changing lookups in the next.
    void SetUp() override {
        InitTestScripting();
        g_TestAllowRestricted = false;
    }
};

TEST_F(ScriptObjectTest, DescriptorsAreListedAndTheRootIsBuiltLinked) {
    ASSERT_NE(g_RootScriptInfo, nullptr);
    EXPECT_EQ(g_RootScriptInfo->GetBase(), nullptr);
    EXPECT_STREQ(g_RootScriptInfo->m_Name, "");
    bool sawRoot = false, sawJob = false;
    for (ScriptInfo* c = g_ScriptInfoList; c; c = c->m_Next) {
        sawRoot |= c == g_RootScriptInfo;
        sawJob |= c == &Job::s_Info;
    }
    EXPECT_TRUE(sawRoot && sawJob);
    EXPECT_STREQ(GetSpecialSymbolName(SST_Create), "SST_Create");
    EXPECT_STREQ(GetSpecialSymbolName(SST_ToString), "SST_ToString");
    EXPECT_STREQ(GetSpecialSymbolName(SST_SetCustomData), "SST_SetCustomData");
    // An id without such a name gives null, so the result must be checked before it is used as
    // text.
    EXPECT_EQ(GetSpecialSymbolName(SSID_LocalObject), nullptr);

    // A descriptor built and destroyed at run time leaves the list again.
    auto* runtime = new ScriptInfoT<TestObject>(1, "Runtime", "", "");
    // A new descriptor goes to the head of the list at once. Being listed and being linked are
    // separate states.
    EXPECT_EQ(g_ScriptInfoList, runtime);
    EXPECT_FALSE(runtime->IsLinked());
    delete runtime;
    // Reading the list to its end also follows the links around the removed descriptor, which must
    // no longer lead to it.
    for (ScriptInfo* c = g_ScriptInfoList; c; c = c->m_Next)
        EXPECT_NE(c, runtime);
}

TEST_F(ScriptObjectTest, LookupRules) {
    // The objects are built for their side effect of linking the classes; an unlinked class would
    // find its own symbols but not the root's GetHelp.
    Twice twice;
    SubJob sub;
    ScriptInfo& t = Twice::s_Info;
    EXPECT_EQ(t.FindSymbol("Dup", SSF_METHOD), &s_TwiceNew) << "newest registration wins";
    EXPECT_EQ(t.FindSymbol(nullptr, SST_ToString), &s_TwiceTextNew) << "a later special entry replaces";
    EXPECT_EQ(t.FindSymbol("Dup", SSF_ATTRIBUTE), nullptr);
    // Kind 0 accepts a symbol of whatever kind, so this lookup fails on the spelling alone.
    EXPECT_EQ(t.FindSymbol("dup", 0), nullptr) << "names compare case-sensitively";
    EXPECT_EQ(t.FindSymbol("SST_ToString", 0), nullptr) << "special symbols are never found by name";
    EXPECT_EQ(t.FindSymbol("GetHelp", SSF_METHOD)->m_Owner, g_RootScriptInfo) << "the walk ends at the root";

    // A derived member hides a base member of the same name even with kind 0 and another kind.
    ScriptInfo& s = SubJob::s_Info;
    EXPECT_EQ(s.GetBase(), &Job::s_Info);
    EXPECT_EQ(s.FindSymbol("Go", 0)->Kind(), uint32_t(SSF_ATTRIBUTE));
    // Asking for a method passes over SubJob's attribute and goes on to the base, so a derived
    // member hides a base member only when its kind fits the request.
    EXPECT_EQ(s.FindSymbol("Go", SSF_METHOD)->m_Owner, &Job::s_Info);

    // Unnamed lookups ignore named symbols; a class with only named methods has none.
    NamedOnly named;
    EXPECT_STREQ(Job::s_Info.FindSymbol(nullptr, SSF_METHOD)->m_Name, nullptr);
    EXPECT_EQ(Job::s_Info.FindSymbol(nullptr, SSF_METHOD)->m_Owner, &Job::s_Info);
    EXPECT_EQ(NamedOnly::s_Info.FindSymbol(nullptr, SSF_METHOD), nullptr);
}

TEST_F(ScriptObjectTest, RestrictedSymbolsNeedPermission) {
    Job job;
    // Without permission a restricted symbol gives null, just like an unknown name. The flag takes
    // effect at lookup time, so turning it on needs no new linking.
    EXPECT_EQ(Job::s_Info.FindSymbol("Key", 0), nullptr);
    g_TestAllowRestricted = true;
    EXPECT_NE(Job::s_Info.FindSymbol("Key", 0), nullptr);
    g_TestAllowRestricted = false;

    // The search goes on past a restricted symbol to a base's symbol of the same name.
    class Guarded : public TestObject {
    public:
        Guarded() { _SetScriptInfo(this, Info()); }
        // A local class cannot have static data members, so the descriptor is a function-local
        // static, built on the first call.
        static ScriptInfoT<Guarded>& Info() {
            static ScriptInfoT<Guarded> info(1, "Guarded", "", "");
            return info;
        }
    };
    // Static like the descriptor it registers with. The descriptor is completed first, as an
    // argument, and is therefore destroyed after the symbol.
    static ScriptSymbol restrictedHelp(1, "GetHelp", SSF_METHOD | SSF_RESTRICTED, &Nop, Guarded::Info());
    Guarded guarded;
    EXPECT_EQ(Guarded::Info().FindSymbol("GetHelp", 0)->m_Owner, g_RootScriptInfo);
    g_TestAllowRestricted = true;
    EXPECT_EQ(Guarded::Info().FindSymbol("GetHelp", 0), &restrictedHelp);
    g_TestAllowRestricted = false;
}

TEST_F(ScriptObjectTest, LinkingMovesConstantsToTheRootAndUnlinkedClassesSeeOnlyThemselves) {
    Job job;
    // Checked first because the test compares lookups before and after linking, and an earlier
    // Consts object would already have linked the class.
    ASSERT_FALSE(Consts::s_Info.IsLinked());
    EXPECT_EQ(Job::s_Info.FindSymbol("TestPi", SSF_CONSTANT), nullptr);
    EXPECT_NE(Consts::s_Info.FindSymbol("TestPi", SSF_CONSTANT), nullptr);
    EXPECT_EQ(Consts::s_Info.FindSymbol("GetHelp", 0), nullptr) << "an unlinked class sees only its own";

    Consts consts;
    EXPECT_EQ(consts.GetScriptInfo(), &Consts::s_Info);
    EXPECT_EQ(Consts::s_Info.GetBase(), g_RootScriptInfo);
    // Job finds the constant although it is unrelated to Consts: its own chain also ends at the
    // root, where the constant now is.
    EXPECT_EQ(Job::s_Info.FindSymbol("TestPi", SSF_CONSTANT), &s_ConstsPi);
    // Moved constants go to the front of the root's list, so this check must come before another
    // class with constants is linked.
    EXPECT_EQ(g_RootScriptInfo->m_Symbols, &s_ConstsPi);
    EXPECT_EQ(SymbolNames(Consts::s_Info), (std::vector<const char*>{"Attr", "Method"}));

    EXPECT_FALSE(Lonely::s_Info.IsLinked());
    EXPECT_EQ(Lonely::s_Info.FindSymbol("Own", 0), &s_LonelyOwn);
    EXPECT_EQ(Lonely::s_Info.FindSymbol("GetHelp", 0), nullptr);
    EXPECT_FALSE(Lonely::s_Info.IsChainLinked());

    // _InitScriptInfo links without an object, to the root when no base is given.
    static ScriptInfoT<TestObject> lateInfo(1, "Late", "", "");
    _InitScriptInfo(lateInfo, nullptr);
    EXPECT_EQ(lateInfo.GetBase(), g_RootScriptInfo);
    _InitScriptInfo(lateInfo, &Job::s_Info);
    EXPECT_EQ(lateInfo.GetBase(), g_RootScriptInfo) << "a linked descriptor stays as it is";
}

// Many classes whose first objects are built on several threads at once: each is linked once,
// and each of its constants reaches the root exactly once.
template <int N> class Racer : public TestObject {
public:
    Racer() { _SetScriptInfo(this, Info()); }
    // Function-local statics: the descriptor is built before its symbols.
    static ScriptInfo& Info() {
        static ScriptInfoT<Racer> info(1, "Racer", "", "");
        // Both constants have the same name on purpose: the move must carry over each entry, not
        // one for each name.
        static ScriptSymbol const1(1, "RacerConst", SSF_CONSTANT, &Nop, info);
        static ScriptSymbol const2(1, "RacerConst", SSF_CONSTANT, &Nop, info);
        static ScriptSymbol method(1, "RacerMethod", SSF_METHOD, &Nop, info);
        return info;
    }
};

// The fold over the comma operator builds one temporary of each class in ascending order, so
// threads running it together meet at the same classes.
template <int... N> void BuildRacers(std::integer_sequence<int, N...>) {
    (Racer<N>(), ...);
}
template <int... N> std::vector<ScriptInfo*> RacerInfos(std::integer_sequence<int, N...>) {
    return {&Racer<N>::Info()...};
}

TEST_F(ScriptObjectTest, FirstObjectsBuiltOnTwoThreadsLinkTheClassOnce) {
    using Seq = std::make_integer_sequence<int, 24>;
    // Calling Info() here builds the descriptors and symbols on the main thread without linking
    // them, which leaves only the linking for the threads to compete over.
    std::vector<ScriptInfo*> infos = RacerInfos(Seq{});
    for (ScriptInfo* info : infos)
        ASSERT_FALSE(info->IsLinked());
    // The count must equal the number of threads started below; with fewer threads, those waiting
    // at the barrier would never be released.
    std::barrier start(8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            start.arrive_and_wait();
            BuildRacers(Seq{});
        });
    // The lists are read without a lock further down, so the threads must have finished by then.
    for (auto& t : threads)
        t.join();
    int constants = 0;
    // The null test must come first, since a std::string cannot be built from a null name.
    for (ScriptSymbol* s = g_RootScriptInfo->m_Symbols; s; s = s->m_Next)
        constants += s->m_Name && std::string(s->m_Name) == "RacerConst";
    // 24 classes with two constants each make 48. A lost update would give fewer, a class linked
    // twice could give more.
    EXPECT_EQ(constants, 2 * 24);
    for (ScriptInfo* info : infos) {
        EXPECT_EQ(info->GetBase(), g_RootScriptInfo);
        EXPECT_EQ(SymbolNames(*info), (std::vector<const char*>{"RacerMethod"}));
    }
}

TEST_F(ScriptObjectTest, InfoFilter) {
    Job job;
    ScriptVal result(SVT_Table);
    KsID width("Width", false);
    struct {
        ScriptVal filter;
        bool expected;
    } cases[] = {
        {ScriptVal("*"), true},
        {ScriptVal("Width"), true},
        {ScriptVal("width"), false},
        {ScriptVal(5.0), false},
    };
    for (auto& c : cases)
        EXPECT_EQ(job.DoInfo(c.filter, result, width), c.expected) << c.filter.ToString("?");
    // In a table filter the value decides, not the mere presence of the key: Width is true and
    // passes, Height is false and fails, and Depth is absent and fails too.
    ScriptVal table(SVT_Table);
    table.FindKey("Width") = true;
    table.FindKey("Height") = false;
    EXPECT_TRUE(job.DoInfo(table, result, width));
    EXPECT_FALSE(job.DoInfo(table, result, KsID("Height", false)));
    EXPECT_FALSE(job.DoInfo(table, result, KsID("Depth", false)));
    EXPECT_TRUE(result.IsEmpty());

    // A nil filter asks for the list of names instead of a value: DoInfo records Width as true in
    // the result and returns false.
    EXPECT_FALSE(job.DoInfo(ScriptVal(), result, width));
    EXPECT_TRUE(result.FindKeyConst("Width").ToBoolean());
}

TEST_F(ScriptObjectTest, LiveObjectAndSymbolRegistries) {
    auto* job = new Job;
    EXPECT_TRUE(ScriptObject::IsLiveObject(job));
    // A copy has an address of its own, so the copy constructor has to register it separately from
    // the original.
    Job copy(*job);
    EXPECT_TRUE(ScriptObject::IsLiveObject(&copy));
    delete job;
    // The object is already gone, so the check has to work from the address alone.
    EXPECT_FALSE(ScriptObject::IsLiveObject(job));
    EXPECT_FALSE(ScriptObject::IsLiveObject(nullptr));

    EXPECT_TRUE(ScriptSymbol::IsLiveSymbol(&s_TwiceNew));
    auto* runtime = new ScriptSymbol(1, "Runtime", SSF_HELP, &Nop, Lonely::s_Info);
    EXPECT_TRUE(ScriptSymbol::IsLiveSymbol(runtime));
    int local = 0;
    EXPECT_FALSE(ScriptSymbol::IsLiveSymbol(&local));
}

TEST_F(ScriptObjectTest, MapTagsCopyTheirChildrenDeeply) {
    char name[] = "frame";
    MapTag parent(SVT_Table, name, 24);
    parent.m_Children = new MapTag[2]{MapNumber(name, 0), MapString(name, 8)};
    // A bare pointer carries no length, so the count must be set together with the array for the
    // copy to know how much to duplicate.
    parent.m_NumChildren = 2;
    MapTag copy(parent);
    ASSERT_NE(copy.m_Children, parent.m_Children);
    EXPECT_EQ(copy.m_NumChildren, 2);
    EXPECT_EQ(copy.m_Children[1].m_Type, SVT_String);
    EXPECT_EQ(copy.m_Children[1].m_Value, 8u);
    MapTag assigned;
    // Assignment is a separate path from the copy constructor used above, tried here on a tag that
    // has no children yet.
    assigned = copy;
    EXPECT_EQ(assigned.m_Children[0].m_Type, SVT_Number);
    EXPECT_EQ(MapBoolean(name, 1).m_Type, SVT_Boolean);
}

} // namespace
