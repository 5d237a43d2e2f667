/*
 * Keeps the class descriptors, their symbols and the record of which objects and symbols are
 * alive. A descriptor starts unlinked and gets its base when the first object of its class is
 * built, or earlier through _InitScriptInfo; lookups then climb from the derived class to the
 * root. Symbols hang themselves on their descriptor as they are constructed, while constants move
 * to the root when the descriptor is linked. One recursive lock covers linking and list changes,
 * and each live set has a mutex of its own. The attribute tags at the end are independent trees
 * that own their children.
 */
#include "script/core/ScriptObject.h"

#include "script/core/KsID.h"
#include "script/core/ScriptConfig.h"

#include <cstring>
#include <mutex>
#include <cstdint>
#include <vector>

// Constant-initialised, so descriptors built by static constructors elsewhere can already push
// themselves onto it.
ScriptInfo* g_ScriptInfoList = nullptr;

namespace {

// Registries of live objects and symbols. Made on first use (the first static symbol may be
// built before anything else of the library) and never destroyed, so that static symbols
// destroyed at unload still find them.
//
// An open-addressing set of addresses (linear probing, deletion by shifting back), so that
// making and destroying an object allocates nothing once the table has grown to the number of
// objects alive: the toolkit builds short-lived tag lists on the stack for every call with tags.
struct LiveSet {
    std::mutex mutex;
    std::vector<const void*> slots; // nullptr: empty; size a power of two
    size_t count = 0;

    // Addresses are aligned, so their low bits barely differ; the multiplication spreads them and
    // the upper half of the product is used. The mask replaces a modulo and works only with a
    // power-of-two size.
    size_t Home(const void* p) const {
        uint64_t h = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)) * 0x9E3779B97F4A7C15ull;
        return static_cast<size_t>(h >> 32) & (slots.size() - 1);
    }
    // The caller holds the mutex and has made sure that slots is not empty. The loop ends only
    // because Add leaves at least half of the slots free.
    size_t Find(const void* p) const { // index of p, or of the empty slot where it would go
        size_t mask = slots.size() - 1;
        size_t i = Home(p);
        while (slots[i] && slots[i] != p)
            i = (i + 1) & mask;
        return i;
    }
    void Grow() {
        // Home depends on the table size, so each member is placed anew instead of being copied to
        // its old index.
        std::vector<const void*> old(slots.empty() ? 64 : slots.size() * 2, nullptr);
        old.swap(slots);
        for (const void* p : old)
            if (p) slots[Find(p)] = p;
    }
    void Add(const void* p) {
        std::scoped_lock lock(mutex);
        // Keeps the table at most half full: the first Add makes 64 slots, and with 32 members the
        // next Add tests 33 * 2 = 66 > 64 and doubles to 128.
        if ((count + 1) * 2 > slots.size()) Grow();
        size_t i = Find(p);
        if (!slots[i]) {
            slots[i] = p;
            ++count;
        }
    }
    void Remove(const void* p) {
        std::scoped_lock lock(mutex);
        if (slots.empty()) return;
        size_t mask = slots.size() - 1;
        size_t i = Find(p);
        if (!slots[i]) return;
        --count;
        // Shift later members of the probe run back over the hole, so no lookup stops early.
        for (size_t j = (i + 1) & mask; slots[j]; j = (j + 1) & mask) {
            size_t home = Home(slots[j]);
            // An entry may move only if the hole lies on its way from home to j. With the hole at
            // 5 and j = 7, an entry with home 4 moves (3 >= 2) and leaves the new hole at 7, while
            // one with home 6 stays (1 < 2), since at 5 it would sit before its home. The mask
            // keeps the distances right across the end of the table.
            if (((j - home) & mask) >= ((j - i) & mask)) {
                slots[i] = slots[j];
                i = j;
            }
        }
        slots[i] = nullptr;
    }
    bool Contains(const void* p) {
        std::scoped_lock lock(mutex);
        return !slots.empty() && slots[Find(p)] == p;
    }
};

LiveSet& LiveObjects() {
    static LiveSet* set = new LiveSet;
    return *set;
}

LiveSet& LiveSymbols() {
    static LiveSet* set = new LiveSet;
    return *set;
}

// Guards linking (two threads building the first objects of one class) and the descriptor list.
std::recursive_mutex& RegistryLock() {
    static std::recursive_mutex* lock = new std::recursive_mutex;
    return *lock;
}

// Moves the constants of info's own list to the head of the list of the last descriptor of its
// chain (the root), keeping the order of the other symbols. Under RegistryLock.
void MoveConstantsToRoot(ScriptInfo& info) {
    // The walk also stops at a descriptor that is not linked yet; the constants then go to that
    // one, the furthest reachable.
    ScriptInfo* last = &info;
    for (ScriptInfo* b = info.GetBase(); b && b != ScriptInfo::Unlinked(); b = b->GetBase())
        last = b;
    if (last == &info) return;
    ScriptSymbol** link = &info.m_Symbols;
    while (ScriptSymbol* s = *link) {
        if (s->Kind() == SSF_CONSTANT) {
            *link = s->m_Next;
            // Each constant is put in front of the one moved before it, so A, B in the class's
            // list become B, A at the root.
            s->m_Next = last->m_Symbols;
            last->m_Symbols = s;
        } else {
            link = &s->m_Next;
        }
    }
}

void Link(ScriptInfo& info, ScriptInfo* base) {
    // A descriptor must not become its own base, or every walk up the chain would circle; such a
    // class hangs directly below the root instead.
    if (!base || base == &info) base = g_RootScriptInfo;
    info.m_Base.store(base, std::memory_order_release);
    MoveConstantsToRoot(info);
}

} // namespace

bool ScriptAllowRestricted() {
    ScriptConfig* config = g_ScriptConfig;
    return config && config->AllowRestricted && config->AllowRestricted(config->UserData);
}

const char* GetSpecialSymbolName(uint32_t id) {
    // Indexed by id - SST_Create, so the order must match the enumerators from SST_Create to
    // SST_SetCustomData without a gap.
    static const char* const names[] = {"SST_Create",
                                        "SST_Call",
                                        "SST_GetTable",
                                        "SST_SetTable",
                                        "SST_Add",
                                        "SST_Sub",
                                        "SST_Mul",
                                        "SST_Div",
                                        "SST_Pow",
                                        "SST_Unm",
                                        "SST_EQ",
                                        "SST_LE",
                                        "SST_LT",
                                        "SST_Concat",
                                        "SST_ToString",
                                        "SST_CallFunction",
                                        "SST_CallMemberFunction",
                                        "SST_GetSetAttrs",
                                        "SST_GetCustomData",
                                        "SST_SetCustomData"};
    if (id < SST_Create || id > SST_SetCustomData) return nullptr;
    return names[id - SST_Create];
}

// ---- ScriptObject

ScriptObject::ScriptObject() {
    LiveObjects().Add(this);
}

// Liveness goes by address, so a copy has to register itself; its source's entry says nothing
// about it.
ScriptObject::ScriptObject(const ScriptObject& other) : LuaClass(other) {
    LiveObjects().Add(this);
}

ScriptObject::~ScriptObject() {
    LiveObjects().Remove(this);
}

bool ScriptObject::_Do(unsigned long, ScriptVal&) {
    return false;
}

void ScriptObject::GetObjectInfo(const ScriptVal&, ScriptVal&) {}

// Decides whether the item called name is wanted by filter. A nil filter only collects names in
// result and answers false, so the listing does not count as a request. A string selects one item
// by exact name, or with "*" everything, even an item without a name. Type 4 is looked up by the
// item's name.
bool ScriptObject::DoInfo(const ScriptVal& filter, ScriptVal& result, const KsID& name) {
    const char* text = name;
    switch (filter.Type()) {
    case 0: // nil: list the available item names
        if (text) result[text] = true;
        return false;
    case 2: {
        const char* f = filter.ToString(nullptr);
        if (!f) return false;
        return std::strcmp(f, "*") == 0 || (text && std::strcmp(f, text) == 0);
    }
    case 4:
        if (!text) return false;
        return filter.FindKeyConst(text).ToBoolean(false);
    default:
        return false;
    }
}

int ScriptObject::lw_create(lua_State*) {
    return 0;
}

// The address is only compared, not dereferenced, so a pointer to an object already destroyed may
// be passed.
bool ScriptObject::IsLiveObject(const void* object) {
    return object && LiveObjects().Contains(object);
}

// ---- ScriptInfo

ScriptInfo::ScriptInfo(unsigned long id, const char* name, const char* description, const char* help)
    : m_ID(static_cast<uint32_t>(id)), m_Next(nullptr), m_Base(Unlinked()), m_Name(name),
      m_Description(description), m_Help(help), m_Symbols(nullptr), m_Special{} {
    std::scoped_lock lock(RegistryLock());
    m_Next = g_ScriptInfoList;
    g_ScriptInfoList = this;
}

// Walking the links rather than the nodes lets the head of the list be removed like any other
// entry.
ScriptInfo::~ScriptInfo() {
    std::scoped_lock lock(RegistryLock());
    for (ScriptInfo** link = &g_ScriptInfoList; *link; link = &(*link)->m_Next) {
        if (*link == this) {
            *link = m_Next;
            break;
        }
    }
}

// Unlinked() is a marker distinct from null: null ends a finished chain, the marker means that a
// base is still to be set.
bool ScriptInfo::IsChainLinked() const {
    for (const ScriptInfo* c = this; c; c = c->GetBase())
        if (c->GetBase() == Unlinked()) return false;
    return true;
}

// The most derived match wins. With a name, kind 0 accepts any kind; without one, only a nameless
// symbol of exactly that kind matches. A restricted symbol that is not allowed is passed over and
// the search goes on, so a base class may still supply the name.
ScriptSymbol* ScriptInfo::FindSymbol(const char* name, unsigned long kindArg) {
    const uint32_t kind = static_cast<uint32_t>(kindArg) & SSF_KIND_MASK;
    bool restrictedAsked = false, allowRestricted = false;
    auto allowed = [&](const ScriptSymbol* s) {
        if (!(s->m_Flags & SSF_RESTRICTED)) return true;
        // The host's callback is asked at most once per search, and not at all when no restricted
        // symbol matches.
        if (!restrictedAsked) {
            allowRestricted = ScriptAllowRestricted();
            restrictedAsked = true;
        }
        return allowRestricted;
    };
    for (ScriptInfo* c = this; c && c != Unlinked(); c = c->GetBase()) {
        // Special kinds have one slot per class, kind 130 for instance slot 2; neither the name
        // nor the restricted flag is looked at here.
        if (kind >= 128) {
            if (ScriptSymbol* s = c->m_Special[kind - 128]) return s;
            continue;
        }
        for (ScriptSymbol* s = c->m_Symbols; s; s = s->m_Next) {
            if (!name) {
                if (!s->m_Name && s->Kind() == kind && allowed(s)) return s;
            } else if (s->m_Name && std::strcmp(s->m_Name, name) == 0 && (kind == 0 || s->Kind() == kind) &&
                       allowed(s)) {
                return s;
            }
        }
    }
    return nullptr;
}

// ---- ScriptSymbol

ScriptSymbol::ScriptSymbol(unsigned long id, const char* name, unsigned long flags, ScriptHandler handler,
                           ScriptInfo& owner, const char* shortHelp, const char* longHelp)
    : m_ID(static_cast<uint32_t>(id)), m_Next(nullptr), m_Owner(&owner), m_Name(name),
      m_Flags(static_cast<uint32_t>(flags)), m_Handler(handler), m_ShortHelp(shortHelp),
      m_LongHelp(longHelp) {
    LiveSymbols().Add(this);
    std::scoped_lock lock(RegistryLock());
    // A special symbol replaces the one in its slot. Others go to the head of the list, so a newer
    // symbol is found before an older one of the same name.
    if (m_Flags & 0x80) {
        owner.m_Special[(m_Flags & SSF_KIND_MASK) - 128] = this;
    } else {
        m_Next = owner.m_Symbols;
        owner.m_Symbols = this;
    }
}

ScriptSymbol::~ScriptSymbol() {
    LiveSymbols().Remove(this);
}

bool ScriptSymbol::IsLiveSymbol(const void* symbol) {
    return symbol && LiveSymbols().Contains(symbol);
}

// ---- linking

void _SetScriptInfo(void* object, ScriptInfo& info) {
    // The base is learned from the object itself: when B derives from A, A's constructor has left
    // A's descriptor there, so B is linked to A. Setting B's descriptor afterwards prepares the
    // same step for a class derived from B.
    ScriptObject* scriptObject = info.ToObj(object);
    if (!info.IsLinked()) {
        // The descriptor the base class's constructor left in the object is the base class's.
        ScriptInfo* current = scriptObject->GetScriptInfo();
        std::scoped_lock lock(RegistryLock());
        // Tested again under the lock, because another thread may have linked the class since the
        // first test; a second Link would overwrite the base.
        if (!info.IsLinked()) Link(info, current);
    }
    scriptObject->SetScriptInfo(&info);
}

// Links a class without needing an object of it. The first link stands: a later call with another
// base changes nothing.
void _InitScriptInfo(ScriptInfo& info, ScriptInfo* base) {
    if (info.IsLinked()) return;
    std::scoped_lock lock(RegistryLock());
    if (!info.IsLinked()) Link(info, base);
}

// ---- attribute maps

MapTag::MapTag()
    : m_Type(static_cast<ScriptValType>(0)), m_Value(0), m_Name(nullptr), m_NumChildren(0),
      m_Children(nullptr) {}

MapTag::MapTag(ScriptValType type, char* name, unsigned long long value)
    : m_Type(type), m_Value(value), m_Name(name), m_NumChildren(0), m_Children(nullptr) {}

// Copies the whole subtree, as the assignment below recurses through this constructor; the name is
// shared as a pointer and must outlive both tags.
MapTag::MapTag(const MapTag& other)
    : m_Type(other.m_Type), m_Value(other.m_Value), m_Name(other.m_Name), m_NumChildren(0),
      m_Children(nullptr) {
    if (other.m_Children && other.m_NumChildren > 0) {
        m_Children = new MapTag[other.m_NumChildren];
        for (int32_t i = 0; i < other.m_NumChildren; ++i)
            m_Children[i] = other.m_Children[i];
        m_NumChildren = other.m_NumChildren;
    }
}

MapTag& MapTag::operator=(const MapTag& other) {
    if (this == &other) return *this;
    // Copied before the old children are deleted, since other may be one of them or lie deeper in
    // this tree.
    MapTag copy(other);
    delete[] m_Children;
    m_Type = copy.m_Type;
    m_Value = copy.m_Value;
    m_Name = copy.m_Name;
    m_NumChildren = copy.m_NumChildren;
    m_Children = copy.m_Children;
    // The array now belongs to this tag; without the reset, the destructor of copy would free it.
    copy.m_Children = nullptr;
    copy.m_NumChildren = 0;
    return *this;
}

MapTag::~MapTag() {
    delete[] m_Children;
}

// The three subclasses add only a fixed type code, 1, 2 or 3; the value is passed on as raw 64
// bits.
MapNumber::MapNumber(char* name, unsigned long long value)
    : MapTag(static_cast<ScriptValType>(1), name, value) {}
MapString::MapString(char* name, unsigned long long value)
    : MapTag(static_cast<ScriptValType>(2), name, value) {}
MapBoolean::MapBoolean(char* name, unsigned long long value)
    : MapTag(static_cast<ScriptValType>(3), name, value) {}
