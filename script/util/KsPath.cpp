/*
 * Builds and edits an ordered list of folder texts, resolving $(NAME) environment references as
 * texts are added. Added text goes through AddSegment to AddSegmentAt, which stores plain text
 * with Append and hands expanded text to ParseList; that splits it and calls AddSegmentAt again,
 * with one shared Expansion bounding the recursion. Copying, assignment and += snapshot the other
 * path's texts, then add them by the same route. Methods that hold the lock call others that take
 * it, so it must stay re-entrant.
 */
#include "script/util/KsPath.h"

#include "script/core/ScriptLog.h"
#include "script/util/NativePath.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace {

// A variable whose value refers to itself, directly or through others, would expand without end:
// nesting deeper than this, or more expansions than the budget within one added text, cut it.
constexpr int kMaxExpansionDepth = 16;
// The depth limit alone does not bound fan-out: a value that names itself twice doubles the work
// at each level, up to 2^16 expansions.
constexpr int kMaxExpansions = 4096;

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
// The stored form of a segment: trimmed, every '/' turned into '\'.
std::string StoredForm(const char* text) {
    const char* begin = text;
    const char* end = text + std::strlen(text);
    while (begin < end && IsSpace(*begin))
        ++begin;
    while (end > begin && IsSpace(end[-1]))
        --end;
    std::string stored(begin, end);
    for (char& c : stored)
        if (c == '/') c = '\\';
    return stored;
}

// The pieces of a list: trailing white space, then trailing semicolons go (each run once); empty
// pieces stay, and an empty text is one empty piece.
std::vector<std::string> SplitList(const char* list) {
    // Because each run goes once, "a;;b; ; " becomes "a;;b; " and yields "a", "", "b" and " "; the
    // last is stored as an empty segment.
    std::string copy(list);
    while (!copy.empty() && IsSpace(copy.back()))
        copy.pop_back();
    while (!copy.empty() && copy.back() == ';')
        copy.pop_back();
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
        size_t semicolon = copy.find(';', start);
        if (semicolon == std::string::npos) {
            pieces.push_back(copy.substr(start));
            return pieces;
        }
        pieces.push_back(copy.substr(start, semicolon - start));
        start = semicolon + 1;
    }
}

void WarnNestingOnce() {
    static std::atomic<bool> warned{false};
    if (!warned.exchange(true))
        ScriptLog(SCRIPTLOG_WARNING,
                  "WARNING: KsPath: environment references nest deeper than %d levels (a variable that "
                  "refers to itself?); expansion stopped\n",
                  kMaxExpansionDepth);
}

} // namespace

// Passed by reference through the whole recursion: depth rises and falls with nesting, expansions
// only grows, and cut stays set once raised.
struct KsPath::Expansion {
    int depth = 0;
    int expansions = 0;
    bool cut = false;
};

KsPath::KsPath(const char* list) {
    Init(list);
}

KsPath::KsPath(const KsPath& other) {
    AddSegments(other);
}

KsPath::~KsPath() {
    FreeAll();
}

KsPath& KsPath::operator=(const KsPath& other) {
    std::scoped_lock lock(m_Lock);
    ReplaceSegments(other);
    return *this;
}

bool KsPath::operator==(const KsPath& other) const {
    if (m_Count != other.m_Count) return false;
    for (int i = 0; i < m_Count; ++i)
        if (std::strcmp(m_Segments[i], other.m_Segments[i]) != 0) return false;
    return true;
}

KsPath& KsPath::operator+=(const KsPath& other) {
    AddSegments(other);
    return *this;
}

void KsPath::Init(const char* list) {
    std::scoped_lock lock(m_Lock);
    if (list) AddSegments(list);
}

bool KsPath::AddSegments(const KsPath& other) {
    std::scoped_lock lock(m_Lock);
    std::vector<std::string> copies;
    {
        // The snapshot makes path += path work: adding while reading the same array would chase a
        // growing count and an array that realloc may move.
        std::scoped_lock otherLock(other.m_Lock);
        copies.assign(other.m_Segments, other.m_Segments + other.m_Count);
    }
    for (const std::string& segment : copies)
        AddSegment(segment.c_str());
    return true;
}

bool KsPath::AddSegments(const char* list) {
    if (!list) return false;
    std::scoped_lock lock(m_Lock);
    try {
        // Each piece of this list gets a fresh Expansion from AddSegment, whereas pieces that come
        // out of a reference share their parent's. A piece that fails does not stop the later
        // ones.
        for (const std::string& piece : SplitList(list))
            AddSegment(piece.c_str());
    } catch (const std::bad_alloc&) {
        // What was added stays; the list was passed on.
    }
    return true;
}

void KsPath::ParseList(const char* list, Expansion& expansion) {
    for (const std::string& piece : SplitList(list))
        AddSegmentAt(piece.c_str(), expansion);
}

bool KsPath::AddSegment(const char* text) {
    if (!text) return false;
    std::scoped_lock lock(m_Lock);
    Expansion expansion;
    try {
        // A cut expansion leaves what it added so far, but does not count as a success.
        return AddSegmentAt(text, expansion) && !expansion.cut;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// With LIB set to "C:/a;D:/b", "$(LIB)/x" expands to "C:/a;D:/b/x" and is stored as "C:\a" and
// "D:\b\x": text around a reference joins only the nearest piece.
bool KsPath::AddSegmentAt(const char* text, Expansion& expansion) {
    // After a cut, the pieces still waiting in every enclosing list are dropped too.
    if (expansion.cut) return false;
    if (!std::strchr(text, '$')) {
        Append(text);
        return true;
    }
    std::string expanded;
    expanded.reserve(1040);
    bool found = false;
    const char* rest = text;
    while (const char* dollar = std::strchr(rest, '$')) {
        expanded.append(rest, dollar);
        // The name runs to the first ')', so references do not nest inside a name. A '$' that
        // opens no closed reference is kept as plain text.
        const char* close = dollar[1] == '(' ? std::strchr(dollar + 2, ')') : nullptr;
        if (close) {
            std::string name(dollar + 2, close);
            if (const char* value = std::getenv(name.c_str())) expanded += value;
            rest = close + 1;
            // Set for an unset variable as well, which contributes nothing to the text.
            found = true;
        } else {
            expanded += '$';
            rest = dollar + 1;
        }
    }
    // Without this exit, a text with a lone '$' would be parsed again until the depth limit cut
    // it. Semicolons are not split here, so "a$;b" stays one segment.
    if (!found) {
        Append(text);
        return true;
    }
    // Exactly one separator at the joint between the last value and the text after it.
    if (IsPathSeparator(rest[0]) && !expanded.empty() && IsPathSeparator(expanded.back()))
        expanded.pop_back();
    expanded += rest;
    if (expanded.empty()) return false;

    // With A set to "$(A)", the texts at depths 0 to 15 are expanded and the one at depth 16 is
    // cut, so nothing is stored.
    if (expansion.depth >= kMaxExpansionDepth || ++expansion.expansions > kMaxExpansions) {
        expansion.cut = true;
        WarnNestingOnce();
        return false;
    }
    ++expansion.depth;
    ParseList(expanded.c_str(), expansion);
    --expansion.depth;
    // True even if a nested piece was cut; AddSegment checks the flag for that.
    return true;
}

// The caller holds the lock. The count rises only after the copy exists, so a failed allocation
// leaves the segments as they were.
void KsPath::Append(const char* text) {
    std::string stored = StoredForm(text);
    if (m_Count == m_Capacity) {
        int capacity = m_Capacity ? m_Capacity * 2 : 4;
        auto grown = static_cast<char**>(std::realloc(m_Segments, sizeof(char*) * size_t(capacity)));
        if (!grown) throw std::bad_alloc();
        m_Segments = grown;
        m_Capacity = capacity;
    }
    char* copy = static_cast<char*>(std::malloc(stored.size() + 1));
    if (!copy) throw std::bad_alloc();
    std::memcpy(copy, stored.c_str(), stored.size() + 1);
    m_Segments[m_Count++] = copy;
}

bool KsPath::SetSegment(int index, const char* text) {
    std::scoped_lock lock(m_Lock);
    if (index < 1 || index > m_Count || !text) return false;
    std::string stored = StoredForm(text);
    char* copy = static_cast<char*>(std::malloc(stored.size() + 1));
    if (!copy) return false;
    std::memcpy(copy, stored.c_str(), stored.size() + 1);
    // Freed only now, so that text may point at the very segment being replaced, and a failed
    // malloc keeps the old one.
    std::free(m_Segments[index - 1]);
    m_Segments[index - 1] = copy;
    return true;
}

bool KsPath::RemoveSegment(int index) {
    std::scoped_lock lock(m_Lock);
    if (index < 1 || index > m_Count) return false;
    std::free(m_Segments[index - 1]);
    // Removing segment 2 of 4 moves two pointers down; later segments are then addressed one
    // lower, which matters to a caller removing in a loop.
    std::memmove(m_Segments + index - 1, m_Segments + index, sizeof(char*) * size_t(m_Count - index));
    --m_Count;
    return true;
}

void KsPath::Clear() {
    std::scoped_lock lock(m_Lock);
    for (int i = 0; i < m_Count; ++i)
        std::free(m_Segments[i]);
    // The array and its capacity are kept for reuse; FreeAll releases them.
    m_Count = 0;
}

void KsPath::FreeAll() {
    Clear();
    std::free(m_Segments);
    m_Segments = nullptr;
    m_Capacity = 0;
}

void KsPath::ReplaceSegments(const KsPath& other) {
    std::scoped_lock lock(m_Lock);
    std::vector<std::string> copies;
    {
        std::scoped_lock otherLock(other.m_Lock);
        copies.assign(other.m_Segments, other.m_Segments + other.m_Count);
    }
    std::vector<const char*> texts;
    for (const std::string& copy : copies)
        texts.push_back(copy.c_str());
    ReplaceSegments(texts.data(), int(texts.size()));
}

// The texts must not point into this path, since Clear frees its segments before they are read.
// Going through AddSegment expands any reference that SetSegment stored verbatim.
void KsPath::ReplaceSegments(const char* const* texts, int count) {
    std::scoped_lock lock(m_Lock);
    Clear();
    for (int i = 0; i < count; ++i)
        AddSegment(texts[i]);
}

const char* KsPath::GetSegment(int index) const {
    if (index < 1 || index > m_Count) return nullptr;
    return m_Segments[index - 1];
}

bool KsPath::GetAllSegments(char* buffer, int size) const {
    if (!buffer || size <= 0) return false;
    std::scoped_lock lock(m_Lock);
    size_t written = 0;
    buffer[0] = 0;
    for (int i = 0; i < m_Count; ++i) {
        size_t length = std::strlen(m_Segments[i]);
        // The 2 covers a semicolon and the terminator, even for the last segment: "ab" and "cd"
        // need size 7, though "ab;cd" fills 6 bytes. With size 6 the call fails and leaves "ab;"
        // in the buffer.
        if (length + written + 2 > size_t(size)) return false;
        std::memcpy(buffer + written, m_Segments[i], length);
        written += length;
        buffer[written++] = ';';
        buffer[written] = 0;
    }
    if (written > 0) buffer[written - 1] = 0; // no semicolon after the last one
    return true;
}

bool KsPath::Contains(const KsPath& other) const {
    std::scoped_lock lock(m_Lock);
    std::scoped_lock otherLock(other.m_Lock);
    // Order and repetition do not matter, but case does.
    for (int j = 0; j < other.m_Count; ++j) {
        bool found = false;
        for (int i = 0; i < m_Count && !found; ++i)
            found = std::strcmp(m_Segments[i], other.m_Segments[j]) == 0;
        if (!found) return false;
    }
    return true;
}
