// Tables and args of ScriptVal: entry lists, lookups, dotted paths, iteration, copying, merge
// and removal.
#include "script/core/AsciiCase.h"
#include "script/core/KsID.h"
#include "script/core/ScriptVal.h"
#include "script/core/SharedText.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {
// Tables and args both keep their entries in a TableEntry list, so the lookup and iteration code
// accepts either type. Only a table also stores a pointer to its last entry.
bool IsListType(uint32_t type) {
    return type == SVT_Table || type == SVT_Args;
}

// A key text handed in as one of our buffers is read after its marker; anything else is plain
// text, whatever its first byte.
const char* KeyText(const char* text) {
    // Both tests are needed: ordinary text may happen to begin with the marker byte, and then the
    // first character must stay part of the key.
    return (SharedText::StartsWithMarker(text) && SharedText::IsBuffer(text)) ? text + 1 : text;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads a path part as a base-10 32-bit integer (leading blanks and a sign allowed, saturating).
// True when the reading stops at the end of the part; the empty part reads as 0.
bool ReadPartNumber(const char* part, size_t n, int32_t& out) {
    // Set before any parsing, so a failed reading leaves 0.
    out = 0;
    size_t i = 0;
    while (i < n && IsBlank(part[i]))
        ++i;
    bool negative = false;
    if (i < n && (part[i] == '+' || part[i] == '-')) negative = part[i++] == '-';
    const size_t digits = i;
    int64_t v = 0;
    // The guard stops the accumulation far above the 32-bit range but far below the 64-bit limit.
    // Later digits are still consumed, so a very long number reaches the end of the part and is
    // clamped below.
    for (; i < n && part[i] >= '0' && part[i] <= '9'; ++i)
        if (v <= INT64_C(0x7FFFFFFFFF)) v = v * 10 + (part[i] - '0');
    // A lone sign or a part made only of blanks is therefore a text key, while the empty part
    // counts as number 0: "a..b" looks up a, then key 0, then "b".
    if (i == digits) return n == 0; // no digits: the reading stops at the start of the part
    // Anything after the digits, even a blank, makes the part a text key: "3x" and "3 " are texts,
    // " 3" and "+3" are the number 3.
    if (i != n) return false;
    // The sign is applied before clamping, so -2147483648 is kept exactly and -3000000000 becomes
    // INT32_MIN.
    if (negative) v = -v;
    if (v > INT32_MAX) v = INT32_MAX;
    if (v < INT32_MIN) v = INT32_MIN;
    out = static_cast<int32_t>(v);
    return true;
}

// Used when creating a node gave null. The caller still gets a writable value to work with, but
// what is written there never reaches the table.
ScriptVal& NoNodeLeft(ScriptVal& scratch) {
    fprintf(stderr, "ERROR: The table node heap has no room for a new entry.\n");
    return scratch;
}
} // namespace

ScriptVal& ScriptVal::ScratchNil() {
    // One per thread: lookups on different threads must not share (and free) one scratch value.
    thread_local ScriptVal scratch;
    // Each call empties the same value again, so a reference from an earlier failed lookup on this
    // thread sees its content vanish at the next one. Do not keep such a reference across lookups.
    scratch.CleanUp();
    return scratch;
}

// Other types give null, so a loop over the entries simply runs zero times.
TableEntry* ScriptVal::FirstEntry() const {
    if (Type() == SVT_Table) return m_Data.table.first;
    if (Type() == SVT_Args) return m_Data.args.first;
    return nullptr;
}

// `at` is the first entry whose number key is greater than the new one (the node goes in front
// of it, after `before`); without one the node goes after `last`.
void ScriptVal::LinkNew(TableEntry* node, TableEntry* before, TableEntry* at, TableEntry* last) {
    // Args have no last pointer of their own, which is why the caller passes in the last entry it
    // found on its walk.
    TableEntry*& first = Type() == SVT_Table ? m_Data.table.first : m_Data.args.first;
    if (at) {
        // The table's last pointer needs no update here, because an existing entry still follows
        // the new node.
        node->m_Next = at;
        (before ? before->m_Next : first) = node;
        return;
    }
    node->m_Next = nullptr;
    (last ? last->m_Next : first) = node;
    if (Type() == SVT_Table) m_Data.table.last = node;
}

// ---- Exact lookups ----------------------------------------------------------------------------

ScriptVal* ScriptVal::FindOrAdd(const ScriptVal& key) {
    // Looks for the key and notes on the same walk where a new number key would belong. With keys
    // 1, "a", 5, adding 3 links it between "a" and 5. Keys of other types go to the end.
    if (!IsListType(Type())) return nullptr;
    const bool isNumber = key.Type() == SVT_Number;
    const double k = key.m_Data.number;
    TableEntry *prev = nullptr, *before = nullptr, *at = nullptr;
    for (TableEntry* e = FirstEntry(); e; prev = e, e = e->m_Next) {
        // The walk goes on after an insertion point is found: an equal key may still follow, since
        // lists are not guaranteed to be sorted, and prev must end on the last entry.
        if (SameKey(e->m_Key, key)) return &e->m_Value;
        if (isNumber && !at && e->m_Key.Type() == SVT_Number && e->m_Key.m_Data.number > k) {
            at = e;
            before = prev;
        }
    }
    TableEntry* node = new TableEntry;
    if (!node) return nullptr;
    node->m_Key.CopyFrom(key);
    LinkNew(node, before, at, prev);
    return &node->m_Value;
}

ScriptVal& ScriptVal::FindKey(const ScriptVal& key) {
    if (!IsListType(Type())) return ScratchNil();
    ScriptVal* found = FindOrAdd(key);
    return found ? *found : NoNodeLeft(ScratchNil());
}

// Does the work of FindOrAdd for a plain double, without building a key value. A NaN key equals
// nothing and has no greater key, so each inserting call appends another entry.
ScriptVal* ScriptVal::FindNumber(double key, bool insert) {
    if (!IsListType(Type())) return nullptr;
    TableEntry *prev = nullptr, *before = nullptr, *at = nullptr;
    for (TableEntry* e = FirstEntry(); e; prev = e, e = e->m_Next) {
        // The loop step still moves prev over entries with other key types, so before is the
        // direct neighbour of the insertion point and linking does not drop entries in between.
        if (e->m_Key.Type() != SVT_Number) continue;
        if (e->m_Key.m_Data.number == key) return &e->m_Value;
        if (!at && e->m_Key.m_Data.number > key) {
            at = e;
            before = prev;
        }
    }
    if (!insert) return nullptr;
    TableEntry* node = new TableEntry;
    if (!node) return nullptr;
    node->m_Key.m_Type = SVT_Number;
    node->m_Key.m_Data.number = key;
    LinkNew(node, before, at, prev);
    return &node->m_Value;
}

// `text` is plain (already past any marker) and holds `length` characters.
ScriptVal* ScriptVal::FindText(const char* text, uint32_t length, bool noCase, bool insert) {
    if (!IsListType(Type())) return nullptr;
    // The hash test below is applied in both modes, so the case-insensitive mode depends on
    // GetHashValue giving the same result for texts that differ only in case.
    const uint32_t hash = GetHashValue(text, static_cast<int32_t>(length));
    TableEntry* prev = nullptr;
    for (TableEntry* e = FirstEntry(); e; prev = e, e = e->m_Next) {
        const ScriptVal& k = e->m_Key;
        if (k.Type() != SVT_String || k.StringHash() != hash) continue;
        // Both comparisons stop at the stored text's terminator, so a shorter key is never
        // read past its end; a longer key fails the terminator test.
        const char* stored = k.ToString();
        const bool same =
            noCase ? AsciiEqual({stored, length}, {text, length}) : strncmp(stored, text, length) == 0;
        // Looking for "abc" against a stored "abcd" passes the comparison of three characters, but
        // the stored character at index 3 is 'd', so it is no match.
        if (same && stored[length] == 0) return &e->m_Value;
    }
    if (!insert) return nullptr;
    TableEntry* node = new TableEntry;
    if (!node) return nullptr;
    node->m_Key.SetCountedText(SVT_String, text, length);
    node->m_Key.m_Data.string.hash = hash; // a key: hashed already
    // Text keys are not sorted. The node goes after prev, which is the list's last entry once the
    // walk has finished, and this works for args too.
    LinkNew(node, nullptr, nullptr, prev);
    return &node->m_Value;
}

// Search only. The case-insensitive form matches number and string keys only.
ScriptVal* ScriptVal::FindValueKey(const ScriptVal& key, bool noCase) const {
    if (!IsListType(Type())) return nullptr;
    if (noCase) {
        // The const_casts in this branch are sound because insert is false, so the calls leave the
        // entry list as it is.
        if (key.Type() == SVT_Number)
            return const_cast<ScriptVal*>(this)->FindNumber(key.m_Data.number, false);
        if (key.Type() != SVT_String) return nullptr;
        const char* text = key.ToString();
        return const_cast<ScriptVal*>(this)->FindText(text, static_cast<uint32_t>(strlen(text)), true, false);
    }
    // SameKey handles every key type, so boolean or object keys can be found here but not in the
    // case-insensitive form.
    for (TableEntry* e = FirstEntry(); e; e = e->m_Next)
        if (SameKey(e->m_Key, key)) return &e->m_Value;
    return nullptr;
}

ScriptVal& ScriptVal::FindKey(double key) {
    // The type is tested first, so a null from FindNumber below can only mean that no node could
    // be created. The other adding FindKey forms rely on the same order.
    if (!IsListType(Type())) return ScratchNil();
    ScriptVal* found = FindNumber(key, true);
    return found ? *found : NoNodeLeft(ScratchNil());
}

ScriptVal& ScriptVal::FindKey(const char* key) {
    // A null key adds nothing and ends in the scratch nil, as for a value that is not a list.
    if (!IsListType(Type()) || !key) return ScratchNil();
    key = KeyText(key);
    ScriptVal* found = FindText(key, static_cast<uint32_t>(strlen(key)), false, true);
    return found ? *found : NoNodeLeft(ScratchNil());
}

ScriptVal& ScriptVal::FindKey(const char* key, uint32_t length) {
    if (!IsListType(Type()) || !key) return ScratchNil();
    key = KeyText(key);
    // The length is an upper limit: the key ends at an earlier zero byte. For one of our buffers
    // it counts from the first character after the marker.
    ScriptVal* found = FindText(key, static_cast<uint32_t>(strnlen(key, length)), false, true);
    return found ? *found : NoNodeLeft(ScratchNil());
}

ScriptVal& ScriptVal::FindKey(const KsID& key) {
    return FindKey(static_cast<const char*>(key));
}

const ScriptVal& ScriptVal::FindKeyConst(const ScriptVal& key) const {
    // A value that is not a list gives the thread's scratch nil, while a missing key gives the
    // shared `nil`. Comparing the result's address with `nil` therefore does not detect every
    // failed lookup.
    if (!IsListType(Type())) return ScratchNil();
    const ScriptVal* found = FindValueKey(key, false);
    return found ? *found : nil;
}

const ScriptVal& ScriptVal::FindKeyConst(double key) const {
    if (!IsListType(Type())) return ScratchNil();
    const ScriptVal* found = const_cast<ScriptVal*>(this)->FindNumber(key, false);
    return found ? *found : nil;
}

const ScriptVal& ScriptVal::FindKeyConst(const char* key) const {
    if (!IsListType(Type())) return ScratchNil();
    if (!key) return nil;
    key = KeyText(key);
    const ScriptVal* found =
        const_cast<ScriptVal*>(this)->FindText(key, static_cast<uint32_t>(strlen(key)), false, false);
    return found ? *found : nil;
}

const ScriptVal& ScriptVal::FindKeyConst(const char* key, uint32_t length) const {
    if (!IsListType(Type())) return ScratchNil();
    if (!key) return nil;
    key = KeyText(key);
    const ScriptVal* found = const_cast<ScriptVal*>(this)->FindText(
        key, static_cast<uint32_t>(strnlen(key, length)), false, false);
    return found ? *found : nil;
}

const ScriptVal& ScriptVal::FindKeyConst(const KsID& key) const {
    return FindKeyConst(static_cast<const char*>(key));
}

// Appends through the table's last pointer without a search, so the cost does not grow with the
// table. After adding "a" twice there are two entries, and exact lookups return the first.
ScriptVal& ScriptVal::AddKey(const ScriptVal& key) {
    if (Type() != SVT_Table || key.Type() != SVT_String) return FindKey(key);
    TableEntry* node = new TableEntry;
    if (!node) return NoNodeLeft(ScratchNil());
    node->m_Key.CopyFrom(key);
    LinkNew(node, nullptr, nullptr, m_Data.table.last);
    return node->m_Value;
}

// An entry whose value is nil counts as existing. A key just added by FindKey is thus reported
// here, although NextKey and NumKeys skip it.
bool ScriptVal::Exists(const ScriptVal& key) const {
    return FindValueKey(key, false) != nullptr;
}

// ---- Case-insensitive lookups -----------------------------------------------------------------

ScriptVal* ScriptVal::FindKeyNoCase(const ScriptVal& key) {
    return FindValueKey(key, true);
}

ScriptVal* ScriptVal::FindKeyNoCase(const char* key) {
    if (!key) return nullptr;
    key = KeyText(key);
    // A match in another case returns the existing entry and keeps its stored spelling. Only a
    // missing key is added, spelled as the caller wrote it.
    return FindText(key, static_cast<uint32_t>(strlen(key)), true, true);
}

ScriptVal* ScriptVal::FindKeyNoCase(const char* key, uint32_t length) {
    if (!key) return nullptr;
    key = KeyText(key);
    return FindText(key, static_cast<uint32_t>(strnlen(key, length)), true, true);
}

const ScriptVal* ScriptVal::FindKeyNoCaseConst(const ScriptVal& key) const {
    return FindValueKey(key, true);
}

const ScriptVal* ScriptVal::FindKeyNoCaseConst(const char* key) const {
    if (!key) return nullptr;
    key = KeyText(key);
    return const_cast<ScriptVal*>(this)->FindText(key, static_cast<uint32_t>(strlen(key)), true, false);
}

const ScriptVal* ScriptVal::FindKeyNoCaseConst(const char* key, uint32_t length) const {
    if (!key) return nullptr;
    key = KeyText(key);
    return const_cast<ScriptVal*>(this)->FindText(key, static_cast<uint32_t>(strnlen(key, length)), true,
                                                  false);
}

// ---- Dotted paths -----------------------------------------------------------------------------

ScriptVal* ScriptVal::FindNest(const char* path, bool create, bool noCase, bool constForm) {
    // Walks the path one part at a time without copying it: each part is a pointer and a length
    // inside the caller's text. In "a.b.3", "a" and "b" must lead to tables and 3 is looked up as
    // a number key in the second one.
    if (!path) return nullptr;
    path = KeyText(path);
    ScriptVal* current = this;
    const char* part = path;
    for (;;) {
        const char* dot = strchr(part, '.');
        // A trailing dot leaves an empty final part, which reads as number key 0.
        const uint32_t n = static_cast<uint32_t>(dot ? dot - part : strlen(part));
        int32_t number = 0;
        const bool isNumber = ReadPartNumber(part, n, number);
        if (!dot) {
            // The final part: the current value must be a table.
            if (!current->IsTable()) return nullptr;
            // The final key is added by the non-const forms whatever create says, as create
            // governs only the parts before it. The case-insensitive form adds a missing text key
            // but returns null for a missing number key.
            ScriptVal* found = isNumber ? current->FindNumber(number, !constForm && !noCase)
                                        : current->FindText(part, n, noCase, !constForm);
            // Only the exact const form gets `nil` here; the case-insensitive const form reports
            // null. Casting away const is harmless because the callers that set constForm hand the
            // result on as a const pointer.
            if (!found && constForm && !noCase) return const_cast<ScriptVal*>(&nil);
            return found;
        }
        ScriptVal* found;
        if (create && !constForm) {
            // This can happen only at the first part, since every later current value is a table.
            // The scratch is therefore not reset midway, but the returned pointer lasts only until
            // the thread's next use of the scratch nil.
            if (!IsListType(current->Type()))
                found = &ScratchNil(); // a path below a plain value is built in the scratch nil
            else if (isNumber)
                found = current->FindNumber(number, true);
            else
                found = current->FindText(part, n, noCase, true);
            if (!found) return nullptr;
            // An existing plain value is replaced: with a = 5, creating "a.b" turns a into a table
            // and the 5 is lost.
            if (!found->IsTable()) {
                *found = SVT_Table;
                if (!found->IsTable()) return nullptr; // read-only
            }
        } else {
            // Without create nothing is changed on the way, and a missing or non-table part ends
            // the walk.
            found = isNumber ? current->FindNumber(number, false) : current->FindText(part, n, noCase, false);
            if (!found || !found->IsTable()) return nullptr;
        }
        current = found;
        part = dot + 1;
    }
}

ScriptVal* ScriptVal::FindKeyNest(const char* path, bool create) {
    return FindNest(path, create, false, false);
}
ScriptVal* ScriptVal::FindKeyNest(const ScriptVal& path, bool create) {
    return path.IsString() ? FindNest(path.ToString(), create, false, false) : nullptr;
}
ScriptVal* ScriptVal::FindKeyNest(const KsID& path, bool create) {
    return FindNest(static_cast<const char*>(path), create, false, false);
}

const ScriptVal* ScriptVal::FindKeyNestConst(const char* path) const {
    // Dropping const is acceptable because create is false and constForm is true, which together
    // rule out every insertion in FindNest.
    return const_cast<ScriptVal*>(this)->FindNest(path, false, false, true);
}
const ScriptVal* ScriptVal::FindKeyNestConst(const ScriptVal& path) const {
    return path.IsString() ? FindKeyNestConst(path.ToString()) : nullptr;
}
const ScriptVal* ScriptVal::FindKeyNestConst(const KsID& path) const {
    return FindKeyNestConst(static_cast<const char*>(path));
}

ScriptVal* ScriptVal::FindKeyNoCaseNest(const char* path, bool create) {
    return FindNest(path, create, true, false);
}
ScriptVal* ScriptVal::FindKeyNoCaseNest(const ScriptVal& path, bool create) {
    return path.IsString() ? FindNest(path.ToString(), create, true, false) : nullptr;
}
ScriptVal* ScriptVal::FindKeyNoCaseNest(const KsID& path, bool create) {
    return FindNest(static_cast<const char*>(path), create, true, false);
}

const ScriptVal* ScriptVal::FindKeyNoCaseNestConst(const char* path) const {
    return const_cast<ScriptVal*>(this)->FindNest(path, false, true, true);
}
const ScriptVal* ScriptVal::FindKeyNoCaseNestConst(const ScriptVal& path) const {
    return path.IsString() ? FindKeyNoCaseNestConst(path.ToString()) : nullptr;
}
const ScriptVal* ScriptVal::FindKeyNoCaseNestConst(const KsID& path) const {
    return FindKeyNoCaseNestConst(static_cast<const char*>(path));
}

// ---- Iteration and structure ------------------------------------------------------------------

bool ScriptVal::NextKey(TableEntry*& cursor) const {
    if (!IsListType(Type())) return false;
    TableEntry* e = cursor ? cursor->m_Next : FirstEntry();
    // Entries with a nil value stay linked but are passed over, so setting a value to nil during
    // an iteration removes it from view without invalidating the cursor.
    while (e && (e->m_Key.IsNil() || e->m_Value.IsNil()))
        e = e->m_Next;
    // At the end the cursor is null again, so one more call would start over from the first entry.
    // Loops must stop on the false result.
    cursor = e;
    return e != nullptr;
}

// Counts by walking the whole list, so the cost grows with the table; IsEmpty stops at the first
// entry that counts. Other types give 0.
int ScriptVal::NumKeys() const {
    int count = 0;
    for (TableEntry* e = nullptr; NextKey(e);)
        ++count;
    return count;
}

bool ScriptVal::IsEmpty() const {
    TableEntry* e = nullptr;
    return !NextKey(e);
}

// The table takes over the nodes and later deletes them. The previous list is not released here,
// which is why the table must hold no nodes.
void ScriptVal::SetTable(TableEntry* first) {
    if (Type() != SVT_Table) return;
    m_Data.table.first = first;
    TableEntry* last = first;
    while (last && last->m_Next)
        last = last->m_Next;
    // AddKey and CopyEntries append through this pointer, so it must name the real end of the
    // installed list.
    m_Data.table.last = last;
}

const char* ScriptVal::GetConstructor() const {
    if (Type() != SVT_Table || !m_Data.table.constructor) return nullptr;
    // The stored pointer addresses the buffer's marker; the readable name starts one character
    // later.
    return m_Data.table.constructor + 1;
}

void ScriptVal::SetConstructor(const char* name) {
    if (Type() != SVT_Table) return;
    // The new name is taken before the old one is released, because both may be the same buffer.
    char* taken = SharedText::Take(name);
    if (m_ConstructorOwner) SharedText::Release(m_ConstructorOwner);
    m_Data.table.constructor = m_ConstructorOwner = taken;
}

void ScriptVal::SetConstructor(const KsID& name) {
    if (Type() != SVT_Table) return;
    const char* handle = name.GetHandle();
    const char* taken = nullptr;
    // A shared handle gains one reference that this value later releases; any other text is copied
    // into a new buffer. Without a handle the name is cleared.
    if (name.IsShared()) {
        SharedText::AddRef(handle);
        taken = handle;
    } else if (handle) {
        taken = SharedText::Create(handle, strlen(handle));
    }
    if (m_ConstructorOwner) SharedText::Release(m_ConstructorOwner);
    m_Data.table.constructor = m_ConstructorOwner = taken;
}

void ScriptVal::FreeEntries() {
    // The list is detached before any node is deleted, so the value does not point at freed
    // entries while their contents are being destroyed.
    TableEntry* e = FirstEntry();
    if (Type() == SVT_Table) {
        m_Data.table.first = m_Data.table.last = nullptr;
    } else if (Type() == SVT_Args) {
        m_Data.args.first = nullptr;
    }
    while (e) {
        // The successor must be read before the delete, as it is stored in the node itself.
        TableEntry* next = e->m_Next;
        delete e;
        e = next;
    }
}

// ---- Copying entry lists ----------------------------------------------------------------------

// Fills this fresh table or args (its type word and constructor name already set) with copies of
// a source list.
void ScriptVal::CopyEntries(const TableEntry* source) {
    if (!source) return;
    const bool table = Type() == SVT_Table;

    if (table) {
        // Long arrays of numbers keyed 1..n are copied in one pass without searching.
        size_t n = 0;
        // Stays true only while the keys run 1, 2, 3 in list order and each value is a number. A
        // gap, another key type or a nested table sends the whole list to the general loop below.
        bool array = true;
        for (const TableEntry* e = source; e; e = e->m_Next) {
            ++n;
            if (e->m_Key.Type() != SVT_Number || e->m_Value.Type() != SVT_Number ||
                e->m_Key.m_Data.number != static_cast<double>(n)) {
                array = false;
                break;
            }
        }
        if (array && n > 64) {
            // One type word, made from the first entry, serves the whole array; of the flags, only
            // the float flag is carried over.
            const uint32_t valueType = SVT_Number | (source->m_Value.m_Type & SVF_Float);
            double index = 1;
            for (const TableEntry* e = source; e; e = e->m_Next, index += 1) {
                TableEntry* node = new TableEntry;
                if (!node) {
                    NoNodeLeft(ScratchNil());
                    break;
                }
                node->m_Key.m_Type = SVT_Number;
                node->m_Key.m_Data.number = index;
                node->m_Value.m_Type = valueType;
                node->m_Value.m_Data.number = e->m_Value.m_Data.number;
                LinkNew(node, nullptr, nullptr, m_Data.table.last);
            }
            // The copy is marked for writing on one line whether or not the source was.
            m_Type |= SVF_OneLine;
            return;
        }
    }

    // A number key greater than every number key copied so far can match nothing and has no
    // greater key to go in front of, so it is appended without a search.
    bool anyNumber = false;
    double maxNumber = 0;
    for (const TableEntry* e = source; e; e = e->m_Next) {
        const ScriptVal& key = e->m_Key;
        ScriptVal* slot = nullptr;
        const bool isNumber = key.Type() == SVT_Number;
        const double k = key.m_Data.number;
        // Text keys are appended unsearched, so duplicates made by AddKey survive in the copy. For
        // keys 1, 5, 3 the first two are appended, and 3, not above the maximum 5, goes through
        // FindOrAdd and lands before 5. Args take the searching way throughout.
        const bool append = table && (key.Type() == SVT_String ||
                                      (isNumber && (!anyNumber || std::isnan(k) || k > maxNumber)));
        if (append) {
            TableEntry* node = new TableEntry;
            if (node) {
                node->m_Key.CopyFrom(key);
                LinkNew(node, nullptr, nullptr, m_Data.table.last);
                slot = &node->m_Value;
            }
        } else {
            slot = FindOrAdd(key);
        }
        // Only this entry is left out; the copy goes on with the next one.
        if (!slot) {
            NoNodeLeft(ScratchNil());
            continue;
        }
        // NaN must not become the maximum: every later comparison with it would be false and force
        // a search.
        if (isNumber && !std::isnan(k) && (!anyNumber || k > maxNumber)) {
            anyNumber = true;
            maxNumber = k;
        }
        slot->CopyFrom(e->m_Value);
    }
}

// ---- Merge and removal ------------------------------------------------------------------------

ScriptVal& ScriptVal::operator+=(const ScriptVal& other) {
    // Nil takes a copy of the other value, differing types leave this one unchanged, and equal
    // types other than table are replaced. Tables merge key by key: {a=1, b={x=1}} += {a=2,
    // b={y=3}, c=4} gives {a=2, b={x=1, y=3}, c=4}.
    if (IsNil()) return *this = other;
    if (Type() != other.Type()) return *this;
    if (!IsTable()) return *this = other;
    // Merging from a separate copy keeps the walk off the list that is being changed.
    if (this == &other) {
        const ScriptVal copy(other);
        return *this += copy;
    }
    for (const TableEntry* e = other.m_Data.table.first; e; e = e->m_Next) {
        ScriptVal* mine = FindValueKey(e->m_Key, false);
        if (mine)
            *mine += e->m_Value;
        else if (ScriptVal* added = FindOrAdd(e->m_Key))
            *added = e->m_Value;
    }
    return *this;
}

// Takes away what equals the other value: {a=1, b=2} -= {a=1, b=3} keeps b = 2 and sets a to nil,
// leaving its entry linked. Nested tables are handled the same way by recursion.
ScriptVal& ScriptVal::operator-=(const ScriptVal& other) {
    if (!IsTable()) {
        if (*this == other) *this = SVT_Nil;
        return *this;
    }
    if (this == &other) {
        const ScriptVal copy(other);
        return *this -= copy;
    }
    // Starts true, so a table without entries becomes nil whatever is subtracted. An entry whose
    // key the other value lacks keeps the table alive, even when that entry's value is already
    // nil.
    bool allRemoved = true;
    for (TableEntry* e = m_Data.table.first; e; e = e->m_Next) {
        const ScriptVal* theirs = other.FindValueKey(e->m_Key, false);
        if (!theirs) {
            allRemoved = false;
            continue;
        }
        e->m_Value -= *theirs;
        if (!e->m_Value.IsNil()) allRemoved = false;
    }
    // A table emptied completely turns into nil itself, so in the recursion the enclosing table
    // can vanish too: {t={x=1}} -= {t={x=1}} ends as nil.
    if (allRemoved) *this = SVT_Nil;
    return *this;
}
