/*
 * Stores attributes as tagged items in one word array, either borrowed from a caller or owned by
 * the list. Reads walk the array through Settle, which hides the control words, so the rest of the
 * code sees plain items. Writes end in Append or ReplaceValue, and both first turn a borrowed
 * array into an owning copy through Grow and BuildOwned. StoreValue and ReleaseValue hold the
 * ownership rules of each kind. Public members lock and then call each other, which works because
 * the lock is recursive.
 */
#include "orvel/base/TagList.h"

#include "script/core/MessageLayer.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

namespace orvel {

const uint32_t TagWordsPerKind[16] = {1, 1, 1, 1, 1, 1, 1, 2, 1, 0, 0, 0, 0, 0, 0, 0};
uint64_t g_EmptyTagWords[1] = {TagEnd};

namespace {

uint32_t KindOfWord(uint64_t word) {
    return TagKindOf(static_cast<uint32_t>(word));
}

// Words of the item or control word at w, tag word included.
size_t ItemSpan(const uint64_t* w) {
    // The width table gives control words one value word too; the fixed 2 here makes a step over
    // any control word independent of the table.
    uint32_t kind = KindOfWord(*w);
    return kind == KindControl ? 2 : 1 + TagWordsPerKind[kind];
}

// The item at or after w, control words obeyed; null at the end of the list.
uint64_t* Settle(const uint64_t* w) {
    while (w) {
        uint64_t word = *w;
        if (KindOfWord(word) != KindControl) return const_cast<uint64_t*>(w);
        // The whole 64-bit word is compared, so stray bits in the upper half make a kind-0 word
        // unknown and end the walk.
        switch (word) {
        case TagIgnore:
        case TagIgnoreWide:
            w += 2;
            break;
        case TagSkip: {
            // Control words within the skipped range count as items and are not obeyed. With a
            // count of 2 before an int item and a flag, w moves by 2, then 2, then 1. A count of 0
            // or less skips nothing, and the end word stops the skip early.
            int32_t count = static_cast<int32_t>(w[1]);
            w += 2;
            for (int32_t i = 0; i < count && *w != TagEnd; ++i)
                w += ItemSpan(w);
            break;
        }
        case TagMore:
            w = reinterpret_cast<const uint64_t*>(w[1]);
            break;
        default: // TagEnd, and words that are no control word, end the walk
            return nullptr;
        }
    }
    return nullptr;
}

// Pointers 0 and 1 are markers that are never copied or freed.
bool IsMarker(uint64_t word) {
    return word <= 1;
}

// An identifier slot holds a KsID object that StoreValue constructed in place, so it must be
// assigned and destroyed as an object, not overwritten as a number.
KsID* IdAt(uint64_t* word) {
    return std::launder(reinterpret_cast<KsID*>(word));
}

void SleepTick() {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

} // namespace

// ---- Construction ------------------------------------------------------------------------------

TagList::TagList() {}

// A borrowed array gets end set to its start, not to its real end. That is enough because spare
// stays 0, so Append has to go through Grow, which computes a true end, before it uses the field.
TagList::TagList(uint64_t* source, bool copy) {
    if (!source) return;
    if (copy)
        BuildOwned(source, false, 8);
    else
        words = end = source;
}

// Only the source needs locking, as nobody else can know the new list yet. Control words are
// resolved on the way, so the copy is one flat array.
TagList::TagList(const TagList& source) : Object() {
    TagListLock lock(&source);
    BuildOwned(source.words, false, 8);
}

TagList::~TagList() {
    // Clear takes this lock a second time. The guard unlocks at the end of the body, while the
    // lock members still exist.
    TagListLock lock(this);
    if (owned) {
        Clear();
        delete[] words;
        words = end = g_EmptyTagWords;
        owned = false;
    }
}

// ---- Lock ----------------------------------------------------------------------------------------

void TagList::Lock() const {
    int32_t self = static_cast<int32_t>(GetMsgThreadId());
    for (;;) {
        // Swapping in -1 claims the lock's fields for a moment and tells who held it. Whoever gets
        // a value other than -1 may touch lockDepth, and must store an owner back. This needs
        // thread ids other than 0 and -1.
        int32_t old = lockOwner.exchange(-1);
        while (old == -1) {
            SleepTick();
            old = lockOwner.exchange(-1);
        }
        if (old == 0 || old == self) {
            ++lockDepth;
            lockOwner.exchange(self);
            return;
        }
        // Another thread holds the list: its id goes back unchanged before the wait, or its Unlock
        // would spin on -1 forever.
        lockOwner.exchange(old);
        SleepTick();
    }
}

void TagList::Unlock() const {
    // Call this only on the thread that holds the lock, once per Lock, since the owner is not
    // compared. After two Locks the first Unlock stores the id again and the second stores 0.
    int32_t self = static_cast<int32_t>(GetMsgThreadId());
    while (lockOwner.exchange(-1) == -1)
        SleepTick();
    --lockDepth;
    lockOwner.exchange(lockDepth == 0 ? 0 : self);
}

// ---- Walking -------------------------------------------------------------------------------------

uint64_t* TagList::FirstItem() const {
    return Settle(words);
}

// item must point at a tag word of this list, because the step is computed from the kind found
// there.
uint64_t* TagList::NextItem(const uint64_t* item) const {
    if (!item) return FirstItem();
    return Settle(item + ItemSpan(item));
}

uint64_t* TagList::Find(uint32_t tag) const {
    return FindNext(tag, nullptr);
}

uint64_t* TagList::FindNext(uint32_t tag, const uint64_t* previous) const {
    // The search starts after previous, whatever tag that item has, so passing each result back in
    // visits all items of a repeated tag.
    for (uint64_t* item = NextItem(previous); item; item = NextItem(item))
        if (*item == tag) return item;
    return nullptr;
}

// ---- Reading -------------------------------------------------------------------------------------

bool TagList::Has(uint32_t tag) const {
    TagListLock lock(this);
    return Find(tag) != nullptr;
}

bool TagList::Lookup(uint32_t tag, void* out) const {
    TagListLock lock(this);
    uint64_t* item = Find(tag);
    if (!item) return false;
    uint32_t kind = TagKindOf(tag);
    // The identifier is assigned, so out must already be a constructed KsID. An int is written as
    // 4 bytes, because copying the full word would run past the caller's int32_t.
    if (kind == KindId)
        *static_cast<KsID*>(out) = *IdAt(item + 1);
    else if (kind == KindInt)
        *static_cast<int32_t*>(out) = static_cast<int32_t>(item[1]);
    else
        std::memcpy(out, item + 1, TagWordsPerKind[kind] * sizeof(uint64_t));
    return true;
}

int32_t TagList::GetInt(uint32_t tag, int32_t defaultValue) const {
    TagListLock lock(this);
    uint64_t* item = Find(tag);
    // A flag has no value word, and item[1] would be the tag of the next item, so a flag that is
    // present still yields the default.
    return item && WordsOf(tag) ? static_cast<int32_t>(item[1]) : defaultValue;
}

bool TagList::GetBool(uint32_t tag, bool defaultValue) const {
    TagListLock lock(this);
    uint64_t* item = Find(tag);
    return item && WordsOf(tag) ? item[1] != 0 : defaultValue;
}

double TagList::GetDouble(uint32_t tag, double defaultValue) const {
    TagListLock lock(this);
    uint64_t* item = Find(tag);
    if (!item || !WordsOf(tag)) return defaultValue;
    double value;
    std::memcpy(&value, item + 1, sizeof value);
    return value;
}

const char* TagList::GetString(uint32_t tag, const char* defaultValue) const {
    return static_cast<const char*>(GetPtr(tag, const_cast<char*>(defaultValue)));
}

// The lock ends on return, while the pointer is still the list's own: it is good only until that
// value is replaced or released.
void* TagList::GetPtr(uint32_t tag, void* defaultValue) const {
    TagListLock lock(this);
    uint64_t* item = Find(tag);
    return item && WordsOf(tag) ? reinterpret_cast<void*>(item[1]) : defaultValue;
}

// ---- Values by kind ------------------------------------------------------------------------------

void TagList::StoreValue(uint32_t kind, uint64_t* at, const void* value) {
    // The slot is treated as raw storage: what it held is overwritten without being released, so
    // ReplaceValue saves the old words first.
    uint64_t word = reinterpret_cast<uint64_t>(value);
    switch (kind) {
    case KindString:
        at[0] = IsMarker(word) ? word : reinterpret_cast<uint64_t>(strdup(static_cast<const char*>(value)));
        break;
    case KindObject:
        if (!IsMarker(word)) static_cast<Object*>(const_cast<void*>(value))->IncRef();
        at[0] = word;
        break;
    case KindList:
        if (IsMarker(word)) {
            at[0] = word;
        } else {
            // Merge goes through Set, so a tag without TagRepeat that occurs twice in the nested
            // list ends up once, with its last value. BuildOwned, in contrast, keeps both at the
            // top level.
            TagList* copy = new TagList();
            copy->Merge(static_cast<const TagList*>(value), true);
            at[0] = reinterpret_cast<uint64_t>(copy);
        }
        break;
    case KindBlock: {
        const uint64_t* pair = static_cast<const uint64_t*>(value);
        at[0] = at[1] = 0;
        // A null data pointer drops the size as well, whereas marker 1 keeps it.
        if (!pair || !pair[0]) break;
        uint32_t size = static_cast<uint32_t>(pair[1]);
        if (IsMarker(pair[0])) {
            at[0] = pair[0];
        } else {
            // At least one byte is requested, since malloc(0) may return null and an empty block
            // would then look like the null marker.
            char* copy = static_cast<char*>(std::malloc(size ? size : 1));
            std::memcpy(copy, reinterpret_cast<const void*>(pair[0]), size);
            at[0] = reinterpret_cast<uint64_t>(copy);
        }
        at[1] = size;
        break;
    }
    case KindId:
        new (at) KsID(static_cast<const char*>(value), false);
        break;
    default: {
        uint32_t n = TagWordsPerKind[kind];
        if (n) std::memcpy(at, value, n * sizeof(uint64_t));
        break;
    }
    }
}

void TagList::ReleaseValue(uint32_t kind, uint64_t* at) {
    switch (kind) {
    case KindString:
    case KindBlock:
        if (!IsMarker(at[0])) std::free(reinterpret_cast<void*>(at[0]));
        break;
    case KindObject:
        if (!IsMarker(at[0])) reinterpret_cast<Object*>(at[0])->DecRef();
        break;
    case KindList:
        if (!IsMarker(at[0])) delete reinterpret_cast<TagList*>(at[0]);
        break;
    case KindId:
        IdAt(at)->~KsID();
        break;
    default:
        break;
    }
    at[0] = 0;
    if (kind == KindBlock) at[1] = 0;
}

// ---- Owning copy ---------------------------------------------------------------------------------

void TagList::BuildOwned(const uint64_t* source, bool moveValues, uint32_t extra) {
    // Two passes over the same walk: the first counts the words, the second copies. With
    // moveValues the value words change arrays as they are and their ownership goes along, which
    // is only right when the source is this list's own array.
    size_t count = 0;
    for (uint64_t* item = Settle(source); item; item = Settle(item + ItemSpan(item)))
        count += ItemSpan(item);
    uint64_t* fresh = new uint64_t[count + extra + 1];
    uint64_t* out = fresh;
    for (uint64_t* item = Settle(source); item; item = Settle(item + ItemSpan(item))) {
        uint32_t kind = KindOfWord(*item);
        size_t span = ItemSpan(item);
        out[0] = *item;
        if (moveValues || kind == KindControl)
            std::memcpy(out + 1, item + 1, (span - 1) * sizeof(uint64_t));
        else if (kind == KindString || kind == KindObject || kind == KindList || kind == KindId)
            StoreValue(kind, out + 1, reinterpret_cast<const void*>(item[1]));
        else
            StoreValue(kind, out + 1, item + 1);
        out += span;
    }
    *out = TagEnd;
    // Only the old array goes, after the copy has read it; its values now live in the new one. A
    // borrowed array is left to its caller.
    if (owned) delete[] words;
    words = fresh;
    end = out;
    spare = extra;
    owned = true;
}

// An owning list moves its values and a borrowed one copies them. spare becomes exactly extra, not
// the old spare plus extra, and every earlier item pointer is invalid afterwards.
void TagList::Grow(uint32_t extra) {
    TagListLock lock(this);
    BuildOwned(words, owned, extra);
}

void TagList::Clear() {
    TagListLock lock(this);
    if (!owned) {
        words = end = g_EmptyTagWords;
        spare = 0;
        return;
    }
    for (uint64_t* item = FirstItem(); item; item = NextItem(item))
        ReleaseValue(KindOfWord(*item), item + 1);
    // For an owning list the array length stays (end - words) + spare + 1, so the words of the
    // dropped items return to spare: 6 used and 2 spare become 8.
    spare += static_cast<uint32_t>(end - words);
    words[0] = TagEnd;
    end = words;
}

// ---- Writing -------------------------------------------------------------------------------------

void TagList::Append(uint32_t tag, const void* value) {
    TagListLock lock(this);
    uint32_t n = WordsOf(tag);
    // The longest item, a block, takes 3 words, so 8 are enough. A borrowed list has spare 0 and
    // always becomes owning here, which keeps the caller's array and the shared empty one
    // unwritten.
    if (spare < n + 1) Grow(8);
    spare -= n + 1;
    uint64_t* item = end;
    StoreValue(TagKindOf(tag), item + 1, value);
    item[n + 1] = TagEnd;
    end = item + n + 1;
    // The tag word last, over the old terminator: a walk without the lock sees the old end or
    // the whole item.
    __atomic_store_n(item, static_cast<uint64_t>(tag), __ATOMIC_RELEASE);
}

void TagList::Set(uint32_t tag, const void* value, bool add) {
    TagListLock lock(this);
    // A tag with TagRepeat is never looked up: with add it gains another item, without add nothing
    // happens.
    uint64_t* item = (tag & TagRepeat) ? nullptr : Find(tag);
    if (item)
        ReplaceValue(item, value);
    else if (add)
        Append(tag, value);
}

void TagList::ReplaceValue(uint64_t* item, const void* value) {
    TagListLock lock(this);
    if (!owned) {
        // The words belong to the caller: change an owning copy instead, never their values.
        size_t index = 0;
        // The item is remembered by its position among the items, not by word offset, because Grow
        // drops control words: after (TagIgnore, x) the first item moves from offset 2 to offset 0
        // but keeps index 0.
        for (uint64_t* at = FirstItem(); at && at != item; at = NextItem(at))
            ++index;
        Grow(8);
        item = FirstItem();
        for (size_t i = 0; item && i < index; ++i)
            item = NextItem(item);
        if (!item) return;
    }
    uint32_t kind = KindOfWord(*item);
    // item[2] is read for blocks only; for the other kinds it already belongs to what follows the
    // item.
    uint64_t old[2] = {item[1], kind == KindBlock ? item[2] : 0};
    switch (kind) {
    case KindControl:
    case KindInt:
    case KindDouble:
    case KindPointer:
        std::memcpy(item + 1, value, sizeof(uint64_t));
        break;
    case KindString:
    case KindBlock:
    case KindObject:
    case KindList:
        // The new value first, then the old one released: replacing an object by itself keeps
        // it alive.
        StoreValue(kind, item + 1, value);
        ReleaseValue(kind, old);
        break;
    // Assignment over the live KsID deals with the old identifier, so no separate release follows.
    case KindId:
        *IdAt(item + 1) = KsID(static_cast<const char*>(value), false);
        break;
    // Flags have no value, so setting one that is present changes nothing.
    default:
        break;
    }
}

// With add false only tags already present are updated. The target is locked by each Set, not for
// the whole merge.
void TagList::Merge(const TagList* source, bool add) {
    if (!source) return;
    TagListLock sourceLock(source);
    for (uint64_t* item = source->FirstItem(); item; item = source->NextItem(item)) {
        uint32_t tag = static_cast<uint32_t>(*item);
        uint32_t kind = TagKindOf(tag);
        if (kind == KindString || kind == KindObject || kind == KindList || kind == KindId)
            Set(tag, reinterpret_cast<const void*>(item[1]), add);
        else
            Set(tag, item + 1, add);
    }
}

bool TagList::Apply(TagList* source) {
    Merge(source, true);
    return true;
}

// ---- Typed writers -------------------------------------------------------------------------------

namespace {
bool TakesValueItself(uint32_t tag) {
    uint32_t kind = TagKindOf(tag);
    return kind == KindString || kind == KindObject || kind == KindList || kind == KindId;
}
} // namespace

void TagList::SetNumber(uint32_t tag, uint64_t word, bool add, bool append) {
    // Two words, so that a block tag reads (pointer, size 0) and never past the value.
    uint64_t value[2] = {word, 0};
    // StoreValue takes an identifier's argument as the handle itself, so the address of the number
    // must not get there; null gives the empty identifier.
    const void* arg = TagKindOf(tag) == KindId ? nullptr : static_cast<const void*>(value);
    if (append)
        Append(tag, arg);
    else
        Set(tag, arg, add);
}

void TagList::Add(uint32_t tag, void* value) {
    if (TakesValueItself(tag))
        Append(tag, value);
    else
        SetNumber(tag, reinterpret_cast<uint64_t>(value), true, true);
}

void TagList::AddPtr(uint32_t tag, void* value) {
    // An identifier is passed as its handle here too, as Add does.
    Add(tag, value);
}

// The bits are stored unconverted: 1.5 becomes the word 0x3FF8000000000000, which only GetDouble
// or Lookup on a double tag reads back as 1.5.
void TagList::AddDouble(uint32_t tag, double value) {
    uint64_t word;
    std::memcpy(&word, &value, sizeof word);
    SetNumber(tag, word, true, true);
}

void TagList::AddBool(uint32_t tag, bool value) {
    SetNumber(tag, value ? 1 : 0, true, true);
}

void TagList::SetPtr(uint32_t tag, void* value, bool add) {
    if (TakesValueItself(tag))
        Set(tag, value, add);
    else
        SetNumber(tag, reinterpret_cast<uint64_t>(value), add, false);
}

void TagList::SetInt(uint32_t tag, int32_t value, bool add) {
    uint32_t kind = TagKindOf(tag);
    // The number becomes the pointer itself: 0 and 1 are stored as markers, and anything else is
    // followed as an address. Identifier tags take the other branch and become empty.
    if (kind == KindString || kind == KindObject || kind == KindList)
        Set(tag, reinterpret_cast<void*>(static_cast<intptr_t>(value)), add);
    else
        SetLong(tag, value, add);
}

void TagList::SetLong(uint32_t tag, int32_t value, bool add) {
    // Sign extension gives the same word as PackTagArgs, so -1 has all 64 bits set in both.
    SetNumber(tag, static_cast<uint64_t>(static_cast<int64_t>(value)), add, false);
}

void TagList::SetDouble(uint32_t tag, double value, bool add) {
    uint64_t word;
    std::memcpy(&word, &value, sizeof word);
    SetNumber(tag, word, add, false);
}

} // namespace orvel
