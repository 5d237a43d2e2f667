#pragma once
// KsID: the system's identifier, a one-pointer handle to a zero-terminated 8-bit text in one of
// three states: empty (null), literal (a caller's constant text, never freed) or shared (the
// marker of a shared text buffer, see SharedText.h, reference counted). Copies share the handle.
// Comparison with text is exact; the hash folds ASCII case.
// One identifier must not be written on one thread while another reads it; identifiers that
// merely share a buffer may live on different threads.
#include "script/ScriptApi.h"
#include "script/core/HashValue.h"

#include <cstdint>

class ORVEL_API KsID {
public:
    constexpr KsID() : m_Handle(nullptr) {}
    // copy = false keeps text as a literal (it must outlive the identifier); copy = true makes a
    // buffer. A buffer of ours is always shared, and a plain text starting with 0xFF is copied.
    KsID(const char* text, bool copy);
    // A new buffer holding a followed by b; with one side missing, a copy of the other.
    KsID(const char* a, const char* b);
    KsID(const KsID& other);
    ~KsID() { Cleanup(); }

    KsID& operator=(const KsID& other);
    void Set(const KsID& other) { *this = other; }
    void Set(const char* text, bool copy);
    void Set(const char* a, const char* b);

    // The text, or null when empty.
    operator const char*() const { return IsShared() ? m_Handle + 1 : m_Handle; }

    KsID operator+(const char* text) const;
    KsID operator+(const KsID& other) const;
    KsID& operator+=(const char* text);

    // Exact, byte for byte; a missing text equals the empty text.
    bool operator==(const char* text) const;
    bool operator!=(const char* text) const { return !(*this == text); }
    bool operator==(const KsID& other) const { return *this == static_cast<const char*>(other); }
    bool operator!=(const KsID& other) const { return !(*this == other); }

    bool IsInGroup() const;
    bool IsInGroup(const char* group) const;
    bool IsSameGroup(const char* other) const;
    bool IsValidSymbol() const;
    // False for an empty identifier, and also when called through a null pointer.
    bool IsValid() const;
    bool IsEmpty() const;
    int GetLength() const;
    int Find(char c, int start) const;
    KsID Mid(int pos, int count) const;
    KsID Left(int count) const;
    uint32_t GetHashValue() const;

    // The raw handle: a buffer's marker, a literal, or null. A handle whose first byte is 0xFF
    // is always one of our buffers.
    const char* GetHandle() const { return m_Handle; }
    bool IsShared() const { return m_Handle && static_cast<unsigned char>(*m_Handle) == 0xFF; }

protected:
    // Drops the handle (a buffer loses one reference).
    void Cleanup();

private:
    static const char* TakeText(const char* text, bool copy);

    const char* m_Handle;
};

ORVEL_API KsID operator+(const char* text, const KsID& id);

// The empty identifier.
ORVEL_API extern const KsID NOID;
