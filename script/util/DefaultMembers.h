#pragma once
// Which members of an installed service object are still answered by the interface's own
// do-nothing bodies. Each interface keeps a table beside it of (member name, test); the test of a
// virtual member compares the function that the installed object calls for it with the function
// that an object of the interface's own class calls (read from the object's virtual table). A hook entry
// tests its function pointer for null instead.
//
// The program prints the listing on request (app/ServiceListing.h); libraries that stand above
// the application register their tables here at static initialisation.
//
// Threads: the registry is filled before main and read on the main thread.
#include "script/ScriptApi.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

struct DefaultMember {
    const char* name;
    // True when the member is on its default. installed is the installed object, own an object of
    // the interface's own class (hook entries read neither).
    bool (*onDefault)(void* installed, void* own);
};

// The function that object calls for member, read from the Itanium C++ ABI's form of a pointer to
// member function (both GCC and clang use it on this platform): a function address, or for a
// virtual member one plus the entry's offset in the object's virtual table, with the adjustment of
// this beside it. ARM keeps the virtual flag in the adjustment's lowest bit, which it doubles.
template <class Interface, class Member> const void* MemberBodyOf(Interface* object, Member member) {
    struct ItaniumMemberPointer {
        uintptr_t pointer;
        ptrdiff_t adjustment;
    };
    static_assert(sizeof(Member) == sizeof(ItaniumMemberPointer),
                  "an Itanium ABI pointer to member function");
    ItaniumMemberPointer raw;
    std::memcpy(&raw, &member, sizeof raw);
#if defined(__arm__) || defined(__aarch64__)
    const bool isVirtual = (raw.adjustment & 1) != 0;
    const ptrdiff_t adjustment = raw.adjustment >> 1;
    const uintptr_t tableOffset = raw.pointer;
#else
    const bool isVirtual = (raw.pointer & 1) != 0;
    const ptrdiff_t adjustment = raw.adjustment;
    const uintptr_t tableOffset = raw.pointer - 1;
#endif
    if (!isVirtual) return reinterpret_cast<const void*>(raw.pointer);
    const char* self = reinterpret_cast<const char*>(object) + adjustment;
    const char* table = *reinterpret_cast<const char* const*>(self);
    return *reinterpret_cast<const void* const*>(table + tableOffset);
}

// Both objects call the same function for the member (a pointer to a virtual member function).
template <class Interface, class Member> bool SameMemberBody(void* installed, void* own, Member member) {
    return MemberBodyOf(static_cast<Interface*>(installed), member) ==
           MemberBodyOf(static_cast<Interface*>(own), member);
}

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
