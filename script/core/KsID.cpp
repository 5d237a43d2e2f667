/*
 * Implements an identifier that is one pointer to null, to a caller's literal, or to the 0xFF
 * marker byte in front of a reference-counted text. Incoming text passes through TakeText or is
 * built into a new buffer, and Cleanup gives back the reference when the handle is replaced or
 * destroyed. The queries first convert the handle to plain text, which skips the marker, and allow
 * for null.
 */
#include "script/core/KsID.h"
#include "script/core/SharedText.h"

#include <cstring>

// Constant initialisation makes this usable from static constructors in other source files,
// whatever order they run in.
constinit const KsID NOID;

namespace {
bool IsAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}
} // namespace

// The sharing test comes first, so a handle that is already one of our buffers is shared even when
// copy is true.
const char* KsID::TakeText(const char* text, bool copy) {
    if (!text) return nullptr;
    if (SharedText::TryShare(text)) return text;
    // A literal must never begin with the marker byte, or it would later be taken for a buffer.
    if (copy || SharedText::StartsWithMarker(text)) return SharedText::Create(text, strlen(text));
    return text;
}

KsID::KsID(const char* text, bool copy) : m_Handle(TakeText(text, copy)) {}

KsID::KsID(const char* a, const char* b) : m_Handle(nullptr) {
    if (a && b)
        m_Handle = SharedText::Concat(a, b);
    else if (a || b)
        m_Handle = TakeText(a ? a : b, true);
}

KsID::KsID(const KsID& other) : m_Handle(other.m_Handle) {
    if (IsShared()) SharedText::AddRef(m_Handle);
}

KsID& KsID::operator=(const KsID& other) {
    if (this == &other || m_Handle == other.m_Handle) return *this;
    // The new reference is taken before the old one is dropped; equal handles returned above,
    // since their counts would not change.
    if (other.IsShared()) SharedText::AddRef(other.m_Handle);
    Cleanup();
    m_Handle = other.m_Handle;
    return *this;
}

void KsID::Set(const char* text, bool copy) {
    // Taken before Cleanup, because text to be copied may lie in the buffer this identifier is
    // about to release.
    const char* taken = TakeText(text, copy);
    Cleanup();
    m_Handle = taken;
}

void KsID::Set(const char* a, const char* b) {
    KsID made(a, b);
    Cleanup();
    m_Handle = made.m_Handle;
    // The reference has moved to this identifier; without the null, the destructor of made would
    // release it too.
    made.m_Handle = nullptr;
}

void KsID::Cleanup() {
    if (IsShared()) SharedText::Release(m_Handle);
    m_Handle = nullptr;
}

KsID KsID::operator+(const char* text) const {
    return KsID(static_cast<const char*>(*this), text);
}

KsID KsID::operator+(const KsID& other) const {
    return KsID(static_cast<const char*>(*this), static_cast<const char*>(other));
}

KsID operator+(const char* text, const KsID& id) {
    return KsID(text, static_cast<const char*>(id));
}

KsID& KsID::operator+=(const char* text) {
    KsID joined(static_cast<const char*>(*this), text);
    *this = joined;
    return *this;
}

bool KsID::operator==(const char* text) const {
    const char* mine = *this;
    if (mine == text) return true;
    // Both being null was settled by the identity test, so text can be read here.
    if (!mine) return *text == 0;
    if (!text) return *mine == 0;
    return strcmp(mine, text) == 0;
}

bool KsID::IsInGroup() const {
    const char* text = *this;
    return text && strchr(text, '.') != nullptr;
}

// The match must end at a name boundary: "a.b" is in "a" and in "a.", but "ab" is not in "a".
bool KsID::IsInGroup(const char* group) const {
    const char* text = *this;
    if (!text || !group) return false;
    const size_t n = strlen(group);
    if (strncmp(text, group, n) != 0) return false;
    return text[n] == 0 || text[n] == '.' || (n > 0 && group[n - 1] == '.');
}

// Compares what precedes the last dot: "a.b.x" and "a.b.y" agree on "a.b". Two names without dots
// count as the same group.
bool KsID::IsSameGroup(const char* other) const {
    const char* text = *this;
    if (!text) text = "";
    if (!other) other = "";
    const char* dotMine = strrchr(text, '.');
    const char* dotOther = strrchr(other, '.');
    if (!dotMine && !dotOther) return true;
    if (!dotMine || !dotOther) return false;
    const size_t n = static_cast<size_t>(dotMine - text);
    return n == static_cast<size_t>(dotOther - other) && memcmp(text, other, n) == 0;
}

bool KsID::IsValidSymbol() const {
    const char* text = *this;
    if (!text || !*text) return false;
    if (!IsAsciiLetter(text[0]) && text[0] != '_') return false;
    for (const char* p = text + 1; *p; ++p) {
        if (IsAsciiLetter(*p) || IsAsciiDigit(*p) || *p == '_') continue;
        // A dot must start a new name, so "a.", "a..b" and "a.1" fail; p[1] is at worst the
        // terminating zero.
        if (*p == '.' && (IsAsciiLetter(p[1]) || p[1] == '_')) continue;
        return false;
    }
    return true;
}

bool KsID::IsValid() const {
    const void* self = this;
    asm("" : "+r"(self)); // keeps the compiler from assuming that `this` is never null
    return self && m_Handle != nullptr;
}

bool KsID::IsEmpty() const {
    const char* text = *this;
    return !text || !*text;
}

int KsID::GetLength() const {
    const char* text = *this;
    return text ? static_cast<int>(strlen(text)) : 0;
}

int KsID::Find(char c, int start) const {
    const char* text = *this;
    const unsigned length = static_cast<unsigned>(GetLength());
    // A negative start becomes a huge unsigned value and is rejected here as well.
    if (!text || static_cast<unsigned>(start) >= length) return -1;
    const void* found = memchr(text + start, c, length - static_cast<unsigned>(start));
    return found ? static_cast<int>(static_cast<const char*>(found) - text) : -1;
}

KsID KsID::Mid(int pos, int count) const {
    KsID result;
    const char* text = *this;
    const unsigned length = static_cast<unsigned>(GetLength());
    if (!text || length == 0 || static_cast<unsigned>(pos) >= length) return result;
    // Comparing count with the rest avoids an overflowing pos + count. For "abcdef", pos 4 and
    // count 5 leave a rest of 2, giving "ef"; a negative count takes the whole rest.
    const unsigned rest = length - static_cast<unsigned>(pos);
    const unsigned n =
        (count >= 0 && static_cast<unsigned>(count) < rest) ? static_cast<unsigned>(count) : rest;
    result.m_Handle = SharedText::Create(text + pos, n);
    return result;
}

KsID KsID::Left(int count) const {
    KsID result;
    const char* text = *this;
    const unsigned length = static_cast<unsigned>(GetLength());
    if (!text || length == 0) return result;
    const unsigned n =
        (count >= 0 && static_cast<unsigned>(count) < length) ? static_cast<unsigned>(count) : length;
    result.m_Handle = SharedText::Create(text, n);
    return result;
}

uint32_t KsID::GetHashValue() const {
    return ::GetHashValue(static_cast<const char*>(*this));
}
