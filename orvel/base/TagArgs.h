#pragma once
// The one argument packer of the toolkit: every operation that takes "tag, value, ..., 0" turns
// its arguments into a word array on the stack with TagArgWords. Each argument is first made a
// small tagged value (integer, floating, pointer or null, identifier); a run-time walk then
// takes after each tag the values its kind asks for and writes exactly one word per argument.
// No C varargs: on x86-64 a double travels in a vector register and an int 0 read as a pointer
// leaves the upper half undefined.
//
// After a tag: kind 1, TagIgnore and TagSkip take an integer (sign-extended from 32 bits);
// kind 2 a double (an integer is converted); kinds 3 to 6 a pointer (null, nullptr or 0);
// kind 7 a pointer and an integer size (zero-extended); kind 8 a KsID (its handle, borrowed);
// TagMore and TagIgnoreWide a pointer or a 64-bit integer; other kind-0 words and kinds 9 to
// 15 nothing. A tag 0 ends the list; arguments after it are ignored. An argument of the wrong
// category is a programming error: it asserts in debug builds, and in release packing stops
// before its tag with one log line.
#include "script/core/KsID.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace orvel {

constexpr size_t kMaxTagArgs = 200;

struct TagArg {
    enum Category : uint8_t { None, Int, Float, Pointer, Null, Id };
    Category category = None;
    union {
        int64_t i;
        double d;
        const void* p;
    };

    TagArg() : i(0) {}
    template <class T, std::enable_if_t<std::is_integral_v<T> || std::is_enum_v<T>, int> = 0>
    TagArg(T value) : category(Int), i(static_cast<int64_t>(value)) {}
    TagArg(double value) : category(Float), d(value) {}
    TagArg(float value) : category(Float), d(value) {}
    TagArg(std::nullptr_t) : category(Null), p(nullptr) {}
    template <class T> TagArg(T* pointer) : category(Pointer), p(pointer) {}
    TagArg(const KsID& id) : category(Id), p(id.GetHandle()) {}
};

// Packs count arguments into words (kMaxTagArgs + 1 words, so the closing 0 always fits) and
// returns the number of words before that 0. When the last tag of the arguments lacks its value
// and trailingTag is given, the tag is left out and reported there (0 when there was none);
// without trailingTag that is an error like any other.
size_t PackTagArgs(const TagArg* args, size_t count, uint64_t* words, uint32_t* trailingTag);

// The packed words of one argument list, on the caller's stack.
class TagArgWords {
public:
    template <class... A> explicit TagArgWords(const A&... args) {
        static_assert(sizeof...(A) <= kMaxTagArgs, "a tag argument list holds at most 200 arguments");
        const TagArg list[] = {TagArg(args)..., TagArg()};
        m_Count = PackTagArgs(list, sizeof...(A), m_Words, nullptr);
    }
    // As above, but a last tag without value is reported instead of being an error.
    struct AllowTrailingTag {};
    template <class... A> TagArgWords(AllowTrailingTag, const A&... args) {
        static_assert(sizeof...(A) <= kMaxTagArgs, "a tag argument list holds at most 200 arguments");
        const TagArg list[] = {TagArg(args)..., TagArg()};
        m_Count = PackTagArgs(list, sizeof...(A), m_Words, &m_TrailingTag);
    }
    TagArgWords(const TagArgWords&) = delete;
    TagArgWords& operator=(const TagArgWords&) = delete;

    uint64_t* Words() { return m_Words; }
    size_t Count() const { return m_Count; } // words before the closing 0
    uint32_t TrailingTag() const { return m_TrailingTag; }

private:
    uint64_t m_Words[kMaxTagArgs + 1];
    size_t m_Count = 0;
    uint32_t m_TrailingTag = 0;
};

} // namespace orvel
