#pragma once
// StrBuf: the main program's growable, heap-allocated, zero-terminated 8-bit string. Its text is
// handed straight to C string functions, so it is never null while the string is alive. Blocks
// come from the C heap (calloc/free); a new string owns a zero-filled 30-byte block.
//
// Growth: appending n bytes when length + n + 1 >= capacity reallocates to
// length + n + capacity + 6 bytes. Replacing operations (Set, Assign, AssignN, Format) keep the
// block. Arguments may point into the string's own text. A StrBuf belongs to one thread at a time.
#include <cstddef>
#include <cstdint>
#include <string>

class StrBuf {
public:
    static constexpr uint64_t kInitialCapacity = 30;

    StrBuf();                        // empty string with its 30-byte block
    StrBuf(const char* text);        // empty, then the text appended (null: stays empty)
    StrBuf(const StrBuf& other);     // copy of the other's whole block, same capacity
    StrBuf(StrBuf&& other) noexcept; // takes the block; the source becomes a fresh empty string
    ~StrBuf();
    StrBuf& operator=(const StrBuf& other) { return Copy(other); }
    StrBuf& operator=(StrBuf&& other) noexcept;

    // Empty string whose block holds n bytes when n exceeds 30.
    static StrBuf InitReserve(int32_t n);

    const char* Text() const { return m_Text; }
    char* Data() { return m_Text; } // for in-place edits that keep the length (or call Sync after)
    uint64_t Length() const { return m_Length; }
    uint64_t Capacity() const { return m_Capacity; }
    bool IsEmpty() const { return m_Length == 0; }

    // Replacing operations: the block and its capacity are kept.
    StrBuf& Set(const char* text);
    void Assign(const char* text) { Set(text); }
    void AssignN(const char* text, uint64_t n); // the first min(n, strlen) characters
    void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Frees the own block and takes a copy of the other's block, length and capacity.
    StrBuf& Copy(const StrBuf& other);

    // Appending operations (null or empty text: no change).
    StrBuf& Add(const char* text);
    void Append(const char* text) { Add(text); }
    StrBuf& AddBuf(const StrBuf& other) { return Add(other.m_Text); }
    void AppendBytes(const void* bytes, int64_t n);
    void AppendFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // New strings: a copy of this one (same capacity when no growth is needed) plus the text.
    StrBuf Plus(const char* text) const;
    StrBuf PlusBuf(const StrBuf& other) const { return Plus(other.m_Text); }

    // Byte-for-byte equality (case counts).
    bool Equals(const char* text) const;

    // Replaces the first case-insensitive occurrence of search (folded with FoldChar) by
    // replacement (null: removed). False, with no change, on an empty string or no occurrence.
    // The index where the occurrence started goes to outPosition when given.
    bool ReplaceFirst(const char* search, const char* replacement, int* outPosition = nullptr);

    // Replaces every case-insensitive occurrence from index start on; a replacement is never
    // searched again. Returns the index of the last replacement, -1 when none was made or when
    // start is negative or beyond the length.
    int32_t ReplaceAll(int32_t start, const char* search, const char* replacement);

    // Frees the block and starts again with a fresh 30-byte block. Returns the new text.
    char* Clear();

    // Appends "\\" unless the text ends in '/' or '\\' (or is empty: an empty folder text must
    // not turn into the root folder).
    void AddTrailingSeparator();

    // After in-place edits through Data(): recounts the length up to the first zero byte.
    void Sync();

private:
    void AppendRaw(const char* bytes, uint64_t n);
    void Reset(); // length 0, first byte zero, block kept
    void AllocFresh();

    char* m_Text = nullptr;
    uint64_t m_Length = 0;
    uint64_t m_Capacity = 0;
};

// printf into a std::string (empty when the format fails).
std::string FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
