#pragma once
// orvel::TagList: the toolkit's attribute carrier, an ordered list of 64-bit words. An item is a
// 32-bit tag (in the low half of its word) followed by the value words of its kind; the list
// ends with the word 0. A tag's bits 28-31 give its kind, bit 27 (TagRepeat) lets it occur more
// than once, bits 16-26 name its owner's class and bits 0-15 its number.
//
// Two states. Non-owning: the list reads its caller's word array (control words allowed), which
// the caller keeps alive and unchanged. Owning (after a copy, the tag constructor or the first
// Append): the list owns its array and copies of its strings, blocks, nested lists, identifiers
// and object references, and holds no control word but its final TagEnd; 8 spare words follow
// each growth. Changing a non-owning list first makes it owning.
//
// Locking: a recursive spin lock per list. Readers by tag and every writer take it; the walking
// members (FirstItem, NextItem, Find, FindNext) do not, and their item pointers stay valid until
// the list next changes. Append writes the new item's tag word last, so a walk without the lock
// sees the old end or the whole new item.
#include "orvel/base/Object.h"
#include "orvel/base/TagArgs.h"

#include <atomic>
#include <cstdint>

namespace orvel {

// Control words (kind 0; the whole word is the code).
enum : uint32_t {
    TagEnd = 0,
    TagIgnore = 1,     // stepped over with its value word
    TagSkip = 2,       // steps over itself and the next n items
    TagMore = 3,       // continues at the array in its value word; null ends the list
    TagIgnoreWide = 5, // as TagIgnore; its argument is 64 bits wide
};
constexpr uint32_t TagRepeat = 0x08000000;

enum TagKind : uint32_t {
    KindControl = 0,
    KindInt = 1,     // int32, sign-extended into the word
    KindDouble = 2,  // the word is a double
    KindString = 3,  // zero-terminated text; owned copy
    KindObject = 4,  // orvel::Object; owned reference
    KindList = 5,    // orvel::TagList; owned deep copy
    KindPointer = 6, // any pointer, never owned
    KindBlock = 7,   // pointer and 32-bit size in two words; owned copy
    KindId = 8,      // a KsID handle; owned by KsID assignment
    // 9 to 15: flags, the tag alone.
};

inline uint32_t TagKindOf(uint32_t tag) {
    return tag >> 28;
}
// Value words per kind: 1 for kinds 0 to 6 and 8, 2 for kind 7, 0 for 9 to 15.
extern const uint32_t TagWordsPerKind[16];
// The word array of every empty non-owning list: one TagEnd. Never written.
extern uint64_t g_EmptyTagWords[1];

class TagList : public Object {
public:
    TagList();
    // copy false: refers to the caller's 0-terminated array. copy true: an owning copy of it.
    TagList(uint64_t* words, bool copy);
    // An owning copy of another list's items.
    explicit TagList(const TagList& source);
    // An owning copy of (tag, value, ..., 0), as the array constructor makes it: every item in
    // order, a tag given twice kept twice.
    template <class... A> explicit TagList(uint32_t firstTag, const A&... rest) {
        TagArgWords packed(firstTag, rest...);
        BuildOwned(packed.Words(), false, 8);
    }
    TagList& operator=(const TagList&) = delete;
    ~TagList() override;

    // Walking (no lock). An item pointer addresses the item's tag word.
    uint64_t* FirstItem() const;
    uint64_t* NextItem(const uint64_t* item) const; // the first item for null
    uint64_t* Find(uint32_t tag) const;
    uint64_t* FindNext(uint32_t tag, const uint64_t* previous) const;
    static uint32_t WordsOf(uint32_t tag) { return TagWordsPerKind[TagKindOf(tag)]; }
    static int32_t ItemInt(const uint64_t* item) { return static_cast<int32_t>(item[1]); }
    static bool ItemBool(const uint64_t* item) { return item[1] != 0; }
    static void* ItemValue(const uint64_t* item) { return reinterpret_cast<void*>(item[1]); }

    // Reading by tag (locked). Lookup writes the first item's value to out: kind 8 by KsID
    // assignment, kind 1 as int32, kind 7 as two words, flags nothing, else the value word;
    // strings, lists, objects and blocks are borrowed. Without the tag out stays untouched.
    bool Has(uint32_t tag) const;
    bool Lookup(uint32_t tag, void* out) const;
    bool GetAttr(uint32_t tag, void* out) override { return Lookup(tag, out); }
    // The first item's value or the default; no kind conversion (use the getter of the kind).
    int32_t GetInt(uint32_t tag, int32_t defaultValue) const;
    bool GetBool(uint32_t tag, bool defaultValue) const;
    double GetDouble(uint32_t tag, double defaultValue) const;
    const char* GetString(uint32_t tag, const char* defaultValue) const;
    void* GetPtr(uint32_t tag, void* defaultValue) const;

    // Writing (locked). value: the string, object, source list or KsID handle itself for kinds
    // 3, 4, 5 and 8; for kind 7 the address of (pointer, size) words; else the address of the
    // value word. Pointers 0 and 1 of kinds 3, 4, 5 and 7 are markers: stored as they are, never
    // copied, referenced or freed.
    void Append(uint32_t tag, const void* value);
    // Replaces the first item of a tag without TagRepeat, else appends when add is set.
    void Set(uint32_t tag, const void* value, bool add);
    void ReplaceValue(uint64_t* item, const void* value);
    // Set for every item of source in order (the source is locked for the walk).
    void Merge(const TagList* source, bool add);
    virtual bool Apply(TagList* source);
    template <class... A> bool SetTags(const A&... args) {
        TagArgWords packed(args...);
        TagList view(packed.Words(), false);
        return Apply(&view);
    }
    // Makes the list owning with at least extra spare words.
    void Grow(uint32_t extra);
    // Releases every owned value and empties the list (an owning list keeps its array).
    void Clear();

    // Typed writers. A number given for an identifier tag stores the empty identifier.
    void Add(uint32_t tag, void* value);
    void AddPtr(uint32_t tag, void* value);
    void AddDouble(uint32_t tag, double value);
    void AddBool(uint32_t tag, bool value);
    void SetPtr(uint32_t tag, void* value, bool add);
    void SetInt(uint32_t tag, int32_t value, bool add); // kinds 3-5: the number as the pointer
    void SetLong(uint32_t tag, int32_t value, bool add);
    void SetDouble(uint32_t tag, double value, bool add);

    // The lock, for callers that walk without it while others change the list.
    void Lock() const;
    void Unlock() const;

    mutable int32_t lockDepth = 0;
    mutable std::atomic<int32_t> lockOwner{0}; // 0 free, -1 being changed, else the holder's id
    bool owned = false;
    uint64_t* words = g_EmptyTagWords;
    uint64_t* end = g_EmptyTagWords;
    uint32_t spare = 0;

private:
    void BuildOwned(const uint64_t* source, bool moveValues, uint32_t extra);
    void StoreValue(uint32_t kind, uint64_t* at, const void* value);
    void ReleaseValue(uint32_t kind, uint64_t* at);
    void SetNumber(uint32_t tag, uint64_t word, bool add, bool append);
};

// Holds a list's lock for a scope.
class TagListLock {
public:
    explicit TagListLock(const TagList* list) : m_List(list) {
        if (m_List) m_List->Lock();
    }
    ~TagListLock() {
        if (m_List) m_List->Unlock();
    }
    TagListLock(const TagListLock&) = delete;
    TagListLock& operator=(const TagListLock&) = delete;

private:
    const TagList* m_List;
};

template <class... A> bool Object::SetTags(const A&... args) {
    TagArgWords packed(args...);
    TagList view(packed.Words(), false);
    return SetAttrs(&view);
}

template <class... A>
int32_t CallHookTags(Object* sender, uint32_t message, const Hook* hook, const A&... args) {
    TagArgWords packed(args...);
    TagList view(packed.Words(), false);
    return static_cast<int32_t>(CallHookWithList(sender, message, hook, &view));
}

template <class... A>
intptr_t CallHookListTags(Object* sender, uint32_t message, HookList* hooks, const A&... args) {
    TagArgWords packed(args...);
    TagList view(packed.Words(), false);
    return CallHookListWithList(sender, message, hooks, &view);
}

} // namespace orvel
