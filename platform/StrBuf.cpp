/*
 * Keeps each string in one C heap block with its length and capacity. Nearly all changes to the
 * text end in AppendRaw, which handles growth, the closing zero and sources inside the block;
 * replacing operations first shorten the text to nothing with Reset or start a new block with
 * AllocFresh. Formatted text is printed to a temporary block before the string is touched. A
 * failed block allocation ends the process, so callers need not test for it, whereas a failed
 * format leaves the string unchanged.
 */
#include "platform/StrBuf.h"

#include "platform/StringUtil.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Growth and copying have no way to report a failed allocation: the program cannot go on
// without its strings, so it ends with a message.
void* CheckedCalloc(size_t size) {
    void* block = calloc(size, 1);
    if (!block) {
        fputs("FAILED: out of memory for a string\n", stderr);
        abort();
    }
    return block;
}

// Prints format and args into a new malloc'd block; null when formatting or allocation fails.
char* FormatToHeap(const char* format, va_list args, uint64_t* outLength) {
    va_list measure;
    // vsnprintf uses up the list it is given, so measuring works on a copy and args stays fresh
    // for the real print. The caller releases the result with free.
    va_copy(measure, args);
    int n = vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (n < 0) return nullptr;
    char* temp = static_cast<char*>(malloc(size_t(n) + 1));
    if (!temp) return nullptr;
    vsnprintf(temp, size_t(n) + 1, format, args);
    *outLength = uint64_t(n);
    return temp;
}

} // namespace

StrBuf::StrBuf() {
    AllocFresh();
}

StrBuf::StrBuf(const char* text) {
    AllocFresh();
    Add(text);
}

StrBuf::StrBuf(const StrBuf& other) {
    if (!other.m_Text) {
        AllocFresh();
        return;
    }
    m_Text = static_cast<char*>(CheckedCalloc(other.m_Capacity));
    memcpy(m_Text, other.m_Text, other.m_Capacity);
    m_Length = other.m_Length;
    m_Capacity = other.m_Capacity;
}

StrBuf::StrBuf(StrBuf&& other) noexcept
    : m_Text(other.m_Text), m_Length(other.m_Length), m_Capacity(other.m_Capacity) {
    // The source gets a block of its own again, so its text is not null and it can be used
    // further. An allocation failure here aborts instead of throwing, which fits noexcept.
    other.AllocFresh();
}

StrBuf& StrBuf::operator=(StrBuf&& other) noexcept {
    if (this != &other) {
        free(m_Text);
        m_Text = other.m_Text;
        m_Length = other.m_Length;
        m_Capacity = other.m_Capacity;
        other.AllocFresh();
    }
    return *this;
}

StrBuf::~StrBuf() {
    free(m_Text);
    m_Text = nullptr;
}

void StrBuf::AllocFresh() {
    m_Text = static_cast<char*>(CheckedCalloc(kInitialCapacity));
    m_Length = 0;
    m_Capacity = kInitialCapacity;
}

StrBuf StrBuf::InitReserve(int32_t n) {
    StrBuf s;
    if (n > int32_t(kInitialCapacity)) {
        // The added bytes are not zero-filled, unlike those of other blocks; the text is still
        // empty because realloc keeps the zero at its start.
        char* block = static_cast<char*>(realloc(s.m_Text, size_t(n)));
        if (!block) {
            fputs("FAILED: out of memory for a string\n", stderr);
            abort();
        }
        s.m_Text = block;
        s.m_Capacity = uint64_t(n);
    }
    return s;
}

void StrBuf::Reset() {
    m_Length = 0;
    m_Text[0] = 0;
}

void StrBuf::AppendRaw(const char* bytes, uint64_t n) {
    if (!bytes || n == 0) return;
    // A source inside our own block would be freed by the growth below (or overwritten by a
    // replacing operation): take a copy first.
    if (bytes >= m_Text && bytes < m_Text + m_Capacity) {
        // The copy lies outside the block, so the nested call passes this test and goes no deeper.
        std::string copy(bytes, n);
        AppendRaw(copy.data(), n);
        return;
    }
    // With length 20 and capacity 30, 8 more bytes fit (29 < 30), but 9 reach 30 and grow the
    // block to 20 + 9 + 30 + 6 = 65. Adding the old capacity makes the block at least double, so
    // repeated small appends seldom reallocate.
    if (m_Length + n + 1 >= m_Capacity) {
        uint64_t newCapacity = m_Length + n + m_Capacity + 6;
        char* block = static_cast<char*>(CheckedCalloc(newCapacity));
        memcpy(block, m_Text, m_Capacity);
        free(m_Text);
        m_Text = block;
        m_Capacity = newCapacity;
    }
    memcpy(m_Text + m_Length, bytes, n);
    m_Length += n;
    m_Text[m_Length] = 0;
}

StrBuf& StrBuf::Set(const char* text) {
    if (text && text >= m_Text && text < m_Text + m_Capacity) {
        // Reset writes a zero at the start of the block, which would empty a source that begins
        // there.
        std::string copy(text);
        Reset();
        AppendRaw(copy.data(), copy.size());
        return *this;
    }
    Reset();
    if (text) AppendRaw(text, strlen(text));
    return *this;
}

void StrBuf::AssignN(const char* text, uint64_t n) {
    // Stops at a zero byte or after n bytes, so the text needs no closing zero when n bytes are
    // readable. It must not be null.
    uint64_t count = strnlen(text, n);
    std::string copy(text, count); // the text may be our own
    Reset();
    AppendRaw(copy.data(), count);
}

void StrBuf::Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    uint64_t n = 0;
    char* temp = FormatToHeap(format, args, &n);
    va_end(args);
    if (!temp) return;
    // Only now is the old text dropped: the arguments may have pointed into it, and a failed
    // format has already returned.
    Reset();
    AppendRaw(temp, n);
    free(temp);
}

void StrBuf::AppendFormat(const char* format, ...) {
    va_list args;
    va_start(args, format);
    uint64_t n = 0;
    char* temp = FormatToHeap(format, args, &n);
    va_end(args);
    if (!temp) return;
    AppendRaw(temp, n);
    free(temp);
}

StrBuf& StrBuf::Copy(const StrBuf& other) {
    // The block is freed before the other one is read, so copying a string to itself would read
    // freed memory.
    if (this == &other) return *this;
    free(m_Text);
    if (!other.m_Text) {
        AllocFresh();
        return *this;
    }
    m_Text = static_cast<char*>(CheckedCalloc(other.m_Capacity));
    memcpy(m_Text, other.m_Text, other.m_Capacity);
    m_Length = other.m_Length;
    m_Capacity = other.m_Capacity;
    return *this;
}

StrBuf& StrBuf::Add(const char* text) {
    if (text) AppendRaw(text, strlen(text));
    return *this;
}

void StrBuf::AppendBytes(const void* bytes, int64_t n) {
    if (!bytes || n <= 0) return;
    // Zero bytes inside the data are stored and counted in the length, though Text() read as a C
    // string ends at the first of them.
    AppendRaw(static_cast<const char*>(bytes), uint64_t(n));
}

StrBuf StrBuf::Plus(const char* text) const {
    StrBuf result(*this);
    result.Add(text);
    return result;
}

bool StrBuf::Equals(const char* text) const {
    return strcmp(m_Text, text) == 0;
}

bool StrBuf::ReplaceFirst(const char* search, const char* replacement, int* outPosition) {
    if (m_Length == 0) return false;
    const char* hit = FindNoCase(m_Text, search);
    if (!hit) return false;
    // An index, because hit points into the block freed below. Head, tail and replacement are
    // copied out for the same reason before the text is rebuilt in a fresh block, so the capacity
    // may end up smaller than before.
    uint64_t headLength = uint64_t(hit - m_Text);
    std::string head(m_Text, headLength);
    std::string tail(hit + strlen(search), static_cast<const char*>(m_Text + m_Length));
    std::string with = replacement ? replacement : ""; // may point into our own text
    free(m_Text);
    AllocFresh();
    AppendRaw(head.data(), head.size());
    AppendRaw(with.data(), with.size());
    AppendRaw(tail.data(), tail.size());
    if (outPosition) *outPosition = int(headLength);
    return true;
}

int32_t StrBuf::ReplaceAll(int32_t start, const char* search, const char* replacement) {
    if (start < 0 || uint64_t(start) > m_Length) return -1;
    std::string with = replacement ? replacement : "";
    uint64_t searchLength = strlen(search);
    int32_t result = -1;
    uint64_t from = uint64_t(start);
    while (from <= m_Length) {
        const char* hit = FindNoCase(m_Text + from, search);
        if (!hit) break;
        uint64_t headLength = uint64_t(hit - m_Text);
        std::string head(m_Text, headLength);
        std::string tail(hit + searchLength, static_cast<const char*>(m_Text + m_Length));
        free(m_Text);
        AllocFresh();
        AppendRaw(head.data(), head.size());
        AppendRaw(with.data(), with.size());
        AppendRaw(tail.data(), tail.size());
        result = int32_t(headLength);
        // Continues behind the inserted text. Replacing "x" by "xx" in "axbx" from 0 hits at 1,
        // giving "axxbx" and from 3, then hits at 4, giving "axxbxx" and from 6. The search of the
        // empty rest finds nothing, and 4 is returned.
        from = headLength + with.size();
    }
    return result;
}

char* StrBuf::Clear() {
    // Unlike Reset, this gives up a grown block; pointers obtained earlier from Text() or Data()
    // become invalid.
    free(m_Text);
    AllocFresh();
    return m_Text;
}

void StrBuf::AddTrailingSeparator() {
    if (m_Length == 0 || m_Text[m_Length - 1] == '\\' || m_Text[m_Length - 1] == '/') return;
    AppendRaw("\\", 1);
}

void StrBuf::Sync() {
    // Leaves room for the closing zero: with capacity 30 the length is at most 29, even if the
    // edits overwrote every zero in the block.
    m_Length = strnlen(m_Text, m_Capacity - 1);
    m_Text[m_Length] = 0;
}

std::string FormatString(const char* format, ...) {
    va_list args;
    va_start(args, format);
    uint64_t length = 0;
    char* text = FormatToHeap(format, args, &length);
    va_end(args);
    if (!text) return {};
    std::string result(text, size_t(length));
    free(text);
    return result;
}
