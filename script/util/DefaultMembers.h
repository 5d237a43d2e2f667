#pragma once
// Which members of an installed service object are still answered by the interface's own
// do-nothing bodies. Each interface keeps a table beside it of (member name, test); the test of a
// virtual member compares the function that the installed object calls for it with the function
// that an object of the interface's own class calls (GCC's extraction of the function from a
// bound pointer to member). A hook entry tests its function pointer for null instead.
//
// The program prints the listing on request (app/ServiceListing.h); libraries that stand above
// the application register their tables here at static initialisation.
//
// Threads: the registry is filled before main and read on the main thread.
#include "script/ScriptApi.h"

#include <initializer_list>
#include <string>
#include <vector>

struct DefaultMember {
    const char* name;
    // True when the member is on its default. installed is the installed object, own an object of
    // the interface's own class (hook entries read neither).
    bool (*onDefault)(void* installed, void* own);
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpmf-conversions"
// Both objects call the same function for the member (a pointer to a virtual member function).
template <class Interface, class Member> bool SameMemberBody(void* installed, void* own, Member member) {
    using Raw = void (*)(Interface*);
    auto* mine = static_cast<Interface*>(installed);
    auto* base = static_cast<Interface*>(own);
    const Raw called = (Raw)(mine->*member);
    const Raw interfaceBody = (Raw)(base->*member);
    return called == interfaceBody;
}
#pragma GCC diagnostic pop

// clang-format off
// A virtual member of the interface, by its name.
#define PLX_DEFAULT_MEMBER(Interface, member)                                                              \
    DefaultMember{#member, [](void* installed, void* own) {                                                \
        return SameMemberBody<Interface>(installed, own, &Interface::member);                              \
    }}
// An overloaded virtual member, told apart by its function type (the last argument) and shown
// under the label.
#define PLX_DEFAULT_OVERLOAD(Interface, label, member, ...)                                                \
    DefaultMember{label, [](void* installed, void* own) {                                                  \
        using MemberType = __VA_ARGS__;                                                                    \
        return SameMemberBody<Interface>(installed, own,                                                   \
                                         static_cast<MemberType Interface::*>(&Interface::member));        \
    }}
// A hook that is on its default while the function pointer (an expression) is null.
#define PLX_DEFAULT_HOOK(label, pointer)                                                                   \
    DefaultMember{label, [](void*, void*) { return (pointer) == nullptr; }}
// clang-format on

// The members of the table that are on their default, each as "Interface::member". installed
// null (nothing installed) counts every member; own is an object of the interface's own class.
inline std::vector<std::string> MembersOnDefault(const char* interfaceName, void* installed, void* own,
                                                 std::initializer_list<DefaultMember> table) {
    std::vector<std::string> names;
    for (const DefaultMember& member : table)
        if (!installed || member.onDefault(installed, own))
            names.push_back(std::string(interfaceName) + "::" + member.name);
    return names;
}

// The hooks of the table (PLX_DEFAULT_HOOK entries) that are null, each as "group::hook".
inline std::vector<std::string> HooksOnDefault(const char* groupName,
                                               std::initializer_list<DefaultMember> table) {
    std::vector<std::string> names;
    for (const DefaultMember& hook : table)
        if (hook.onDefault(nullptr, nullptr)) names.push_back(std::string(groupName) + "::" + hook.name);
    return names;
}

// A table as a function that lists its members on their default.
using DefaultMembersList = std::vector<std::string> (*)();
// Adds a table to the registry (a library above the application does so when linked).
ORVEL_API void RegisterDefaultMembers(DefaultMembersList list);
// The members on their default of every registered table, sorted.
ORVEL_API std::vector<std::string> RegisteredMembersOnDefault();
