// The listing of members still on their interface's own bodies, on a small interface of its own.
#include "script/util/DefaultMembers.h"

#include <gtest/gtest.h>

namespace {

// The interface under test: its own bodies are the defaults. Count has two overloads, so that one
// can be overridden while the other stays on its default.
class Greeter {
public:
    virtual ~Greeter() = default;
    virtual int Hello() { return 0; }
    virtual void Wave(int times) {}
    virtual int Count(int value) { return 0; }
    virtual int Count(const char* text) { return 0; }
    virtual void Bow() {}
};

// Overrides Hello and the text form of Count; a second level overrides Bow.
class LoudGreeter : public Greeter {
public:
    int Hello() override { return 1; }
    int Count(const char* text) override { return 2; }
};
// Two levels deep: Hello and the text form of Count come from LoudGreeter, Bow from here, which
// leaves Wave and Count(int) on the defaults.
class LouderGreeter : public LoudGreeter {
public:
    void Bow() override {}
};

// A hook counts as on its default while this pointer is null, so a test that sets it must clear it
// again.
void (*s_GreeterHook)() = nullptr;
void GreeterHook() {}

// Lists the members that the installed object leaves on the bodies of Greeter, in the order of the
// table. The plain Greeter passed along stands for those bodies. An overloaded member needs its
// signature to pick one form, and the quoted text is the name it is listed under.
std::vector<std::string> GreeterOnDefault(Greeter* installed) {
    static Greeter own;
    return MembersOnDefault("Greeter", installed, &own,
                            {
                                PLX_DEFAULT_MEMBER(Greeter, Hello),
                                PLX_DEFAULT_MEMBER(Greeter, Wave),
                                PLX_DEFAULT_OVERLOAD(Greeter, "Count(int)", Count, int(int)),
                                PLX_DEFAULT_OVERLOAD(Greeter, "Count(text)", Count, int(const char*)),
                                PLX_DEFAULT_MEMBER(Greeter, Bow),
                            });
}

using MemberNames = std::vector<std::string>;

} // namespace

TEST(DefaultMembers, ListsExactlyTheMembersTheInstalledObjectDoesNotOverride) {
    Greeter plain;
    LoudGreeter loud;
    LouderGreeter louder;
    const struct {
        Greeter* installed;
        MemberNames expected;
    } cases[] = {
        {&plain,
         {"Greeter::Hello", "Greeter::Wave", "Greeter::Count(int)", "Greeter::Count(text)", "Greeter::Bow"}},
        {&loud, {"Greeter::Wave", "Greeter::Count(int)", "Greeter::Bow"}},
        // An override of an intermediate class counts for the object that inherits it.
        {&louder, {"Greeter::Wave", "Greeter::Count(int)"}},
        // Nothing installed: every member.
        {nullptr,
         {"Greeter::Hello", "Greeter::Wave", "Greeter::Count(int)", "Greeter::Count(text)", "Greeter::Bow"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GreeterOnDefault(c.installed), c.expected);
}

TEST(DefaultMembers, AHookIsOnItsDefaultWhileNull) {
    // The table is built inside the lambda, so each call looks at the hook as it is at that
    // moment.
    auto listed = [] { return HooksOnDefault("Hooks", {PLX_DEFAULT_HOOK("some", s_GreeterHook)}); };
    s_GreeterHook = nullptr;
    EXPECT_EQ(listed(), MemberNames{"Hooks::some"});
    s_GreeterHook = &GreeterHook;
    EXPECT_EQ(listed(), MemberNames{});
    s_GreeterHook = nullptr;
}

// The test does not take its registration back, and it compares the whole registry: another table
// registered in the same program with members on their defaults would show up here too.
TEST(DefaultMembers, TheRegistryGathersEveryTableOnceAndSorts) {
    // Static, because the registered list uses it without a capture and stays registered after the
    // test body has ended.
    static LoudGreeter loud;
    const DefaultMembersList list = [] { return GreeterOnDefault(&loud); };
    RegisterDefaultMembers(list);
    // A second registration of the same list and a null one must add nothing: three names come
    // back, sorted, where the table order would be Wave, Count(int), Bow.
    RegisterDefaultMembers(list);
    RegisterDefaultMembers(nullptr);
    EXPECT_EQ(RegisteredMembersOnDefault(),
              (MemberNames{"Greeter::Bow", "Greeter::Count(int)", "Greeter::Wave"}));
}
