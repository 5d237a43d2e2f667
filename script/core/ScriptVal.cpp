/*
 * Implements a tagged value whose m_Type holds a type code in the low byte and flags above it,
 * with the payload in m_Data. Raw input enters through Build, SetText or SetCountedText, which
 * expect a nil value and take a reference or a copy of what they are given. Assignment builds a
 * temporary first, then lets CleanUp release the old payload and TakeOver move the new one in, and
 * it leaves read-only values untouched. Strings share counted buffers, remote objects are counted,
 * byte blocks are copied, and local objects are held as bare pointers. The last part makes random
 * UUID texts from a block of random bytes kept per thread.
 */
#include "script/core/ScriptVal.h"
#include "script/core/KsID.h"
#include "script/core/LoginCrypto.h"
#include "script/core/RemoteApp.h"
#include "script/core/RemoteObject.h"
#include "script/core/SharedText.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <cstring>
#include <mutex>

#include <pthread.h>

namespace {
constexpr uint32_t kTypeMask = 0xFF;

// Keeps the compiler from assuming that `this` is never null, for the accessors that answer
// with their fallback on a null value.
inline bool IsNullValue(const void* self) {
    // The empty instruction claims to rewrite self, so its value is unknown to the optimizer;
    // without it the null test below could be folded to false.
    asm("" : "+r"(self));
    return self == nullptr;
}

// The caller owns the result and releases it with free. Null means either a zero length or no
// memory, so callers look at the length to tell the two apart.
void* CopyBytes(const void* bytes, uint32_t length) {
    if (length == 0) return nullptr;
    // Zero-filled, so that a block made without source bytes never exposes old heap contents.
    void* copy = calloc(length, 1);
    if (!copy) {
        fprintf(stderr, "ERROR: Out of memory for a block of %u bytes.\n", length);
        return nullptr;
    }
    if (bytes) memcpy(copy, bytes, length);
    return copy;
}
} // namespace

// Constant initialization makes this usable from the constructors of other static objects,
// whatever order they run in. The read-only flag makes assignments to it do nothing; CopyFrom
// drops the flag, so a value assigned from nil stays writable.
constinit const ScriptVal nil(ScriptVal::ConstantNil{}, SVF_ReadOnly);

// ---- Construction -----------------------------------------------------------------------------

ScriptVal::ScriptVal(bool b) {
    InitNil();
    m_Type = SVT_Boolean;
    m_Data.boolean = b ? 1 : 0;
}

// All integers are stored as double, so 64-bit values beyond 2^53 may be rounded: 9007199254740993
// is kept as 9007199254740992.
#define SCRIPTVAL_NUMBER_CTOR(T)                                                                             \
    ScriptVal::ScriptVal(T n) {                                                                              \
        InitNil();                                                                                           \
        m_Type = SVT_Number;                                                                                 \
        m_Data.number = static_cast<double>(n);                                                              \
    }
SCRIPTVAL_NUMBER_CTOR(int)
SCRIPTVAL_NUMBER_CTOR(unsigned int)
SCRIPTVAL_NUMBER_CTOR(long)
SCRIPTVAL_NUMBER_CTOR(unsigned long)
SCRIPTVAL_NUMBER_CTOR(long long)
SCRIPTVAL_NUMBER_CTOR(unsigned long long)
SCRIPTVAL_NUMBER_CTOR(double)
#undef SCRIPTVAL_NUMBER_CTOR

ScriptVal::ScriptVal(float f) {
    InitNil();
    // The flag only records that the number came from a float. The stored double has the float's
    // precision: 0.1f reads back as about 0.100000001, not 0.1.
    m_Type = SVT_Number | SVF_Float;
    m_Data.number = static_cast<double>(f);
}

ScriptVal::ScriptVal(const char* text) {
    InitNil();
    SetText(text);
}

ScriptVal::ScriptVal(char* text) {
    InitNil();
    SetText(text);
}

ScriptVal::ScriptVal(const char* text, uint32_t length) {
    InitNil();
    // A null text leaves the value nil, whatever the length says.
    if (text) SetCountedText(SVT_String, text, length);
}

ScriptVal::ScriptVal(char* text, uint32_t length) {
    InitNil();
    if (text) SetCountedText(SVT_String, text, length);
}

ScriptVal::ScriptVal(const KsID& id) {
    InitNil();
    const char* handle = id.GetHandle();
    if (!handle) return;
    const char* marker;
    if (id.IsShared()) {
        // The id keeps its own reference. The value needs another, because CleanUp releases the
        // one in m_Data.string.owner.
        SharedText::AddRef(handle);
        marker = handle;
    } else {
        // A handle that is not shared belongs to the id alone, so its text is copied into a new
        // buffer; if that fails, the value stays nil.
        marker = SharedText::Create(handle, strlen(handle));
        if (!marker) return;
    }
    m_Type = SVT_String;
    m_Data.string.text = m_Data.string.owner = marker;
    m_Data.string.hash = 0; // hashed when needed (StringHash)
}

ScriptVal::ScriptVal(const MemBlock& block) {
    InitNil();
    Build(SVT_MemBlock, &block, false);
}

ScriptVal::ScriptVal(const void* bytes, uint32_t length, uint32_t args) {
    InitNil();
    // The cast only fits the pointer into CodeData; Build reads the bytes and keeps a copy, so the
    // caller's memory is neither changed nor kept.
    CodeData code{const_cast<void*>(bytes), length, args};
    Build(SVT_Code, &code, false);
}

// The object's reference count is not touched here, in Build or in CleanUp, so the value does not
// keep the object alive. A null object gives nil.
ScriptVal::ScriptVal(ScriptObject* object) {
    InitNil();
    if (object) {
        m_Type = SVT_LocalObject;
        m_Data.object = object;
    }
}

ScriptVal::ScriptVal(const ScriptVal& other) {
    // CopyFrom tests this value's own type and read-only flag, so they must be set before it runs.
    InitNil();
    CopyFrom(other);
}

// data points to the payload in the form m_Data has for the type, such as a double for SVT_Number
// or a RemoteObject* for SVT_RemoteObject.
ScriptVal::ScriptVal(ScriptValType type, const void* data) {
    InitNil();
    Build(type, data, false);
}

ScriptVal::~ScriptVal() {
    CleanUp();
}

// ---- Assignment -------------------------------------------------------------------------------

#define SCRIPTVAL_ASSIGN(T)                                                                                  \
    ScriptVal& ScriptVal::operator=(T v) {                                                                   \
        if (!(m_Type & SVF_ReadOnly)) {                                                                      \
            ScriptVal made(v);                                                                               \
            CleanUp();                                                                                       \
            TakeOver(made);                                                                                  \
        }                                                                                                    \
        return *this;                                                                                        \
    }
// In each of these operators the new value is complete before CleanUp runs, so the argument may
// point into the old payload, as in v = v.ToString().
SCRIPTVAL_ASSIGN(bool)
SCRIPTVAL_ASSIGN(int)
SCRIPTVAL_ASSIGN(unsigned int)
SCRIPTVAL_ASSIGN(long)
SCRIPTVAL_ASSIGN(unsigned long)
SCRIPTVAL_ASSIGN(long long)
SCRIPTVAL_ASSIGN(unsigned long long)
SCRIPTVAL_ASSIGN(float)
SCRIPTVAL_ASSIGN(double)
SCRIPTVAL_ASSIGN(const char*)
SCRIPTVAL_ASSIGN(const KsID&)
SCRIPTVAL_ASSIGN(const MemBlock&)
SCRIPTVAL_ASSIGN(ScriptObject*)
#undef SCRIPTVAL_ASSIGN

ScriptVal& ScriptVal::operator=(const ScriptVal& other) {
    CopyFrom(other);
    return *this;
}

ScriptVal& ScriptVal::operator=(ScriptValType type) {
    // A bare type gives its default: 0 for a number, false for a boolean, no entries for a table.
    // Remote and local objects have no default and give nil.
    return Set(type, nullptr);
}

// ---- Setters ----------------------------------------------------------------------------------

ScriptVal& ScriptVal::Set(ScriptValType type, const void* data) {
    // The value already holds this remote object, so its count stays as it is. Flags passed in
    // type are not applied in this case.
    if (Type() == SVT_RemoteObject && (type & kTypeMask) == SVT_RemoteObject && data &&
        *static_cast<RemoteObject* const*>(data) == m_Data.remote)
        return *this;
    if (m_Type & SVF_ReadOnly) return *this;
    ScriptVal made;
    made.Build(type, data, false);
    CleanUp();
    TakeOver(made);
    return *this;
}

ScriptVal& ScriptVal::Set(ScriptValType type, const char* const* text, uint32_t length) {
    if (m_Type & SVF_ReadOnly) return *this;
    ScriptVal made;
    // Only the two text codes are accepted. With another type, or when *text is null, made stays
    // nil and the value ends up nil.
    const uint32_t code = type & kTypeMask;
    if (code == SVT_String || code == SVT_Text) {
        const char* source = text ? *text : "";
        if (source) made.SetCountedText(type, source, length);
    }
    CleanUp();
    TakeOver(made);
    return *this;
}

void ScriptVal::CopyFrom(const ScriptVal& other) {
    // Read-only belongs to one value, not to its content, so a copy does not inherit it; the other
    // flags travel along.
    const uint32_t type = other.m_Type & ~uint32_t(SVF_ReadOnly);
    if (Type() == SVT_RemoteObject && other.Type() == SVT_RemoteObject &&
        m_Data.remote == other.m_Data.remote)
        return;
    if (m_Type & SVF_ReadOnly) return;
    ScriptVal made;
    // other is a finished value, so its string pointers are known to be SharedText buffers and can
    // be shared. Because made holds its own references before CleanUp runs, assigning a value to
    // itself keeps the content.
    made.Build(type, &other.m_Data, true);
    CleanUp();
    TakeOver(made);
}

// Moves the payload without changing counts. This value must own nothing beforehand, or its old
// payload would leak, and from must become nil, or its destructor would release the same payload
// again.
void ScriptVal::TakeOver(ScriptVal& from) {
    m_Type = from.m_Type;
    m_Data = from.m_Data;
    m_ConstructorOwner = from.m_ConstructorOwner;
    from.InitNil();
}

namespace {
// A string's stored hash, 0 while it has not been needed (see StringHash); another thread may be
// filling it in.
uint32_t StoredHash(const ScriptVal::StringData& data) {
    // Relaxed order is enough: the hash is a single number computed from the text, and no other
    // data depends on seeing it.
    return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(data.hash)).load(std::memory_order_relaxed);
}
} // namespace

void ScriptVal::SetText(const char* text) {
    // Called on a nil value only. The hash waits until the text serves as a key (StringHash).
    char* marker = SharedText::Take(text);
    // Without a buffer the value simply stays nil.
    if (!marker) return;
    m_Type = SVT_String;
    m_Data.string.text = m_Data.string.owner = marker;
    m_Data.string.hash = 0;
}

// For string values only; the type is not checked. Two threads may both compute the hash, but they
// store the same number. A text that hashes to 0 is hashed again on each call.
uint32_t ScriptVal::StringHash() const {
    uint32_t hash = StoredHash(m_Data.string);
    if (hash == 0) {
        hash = GetHashValue(ToString());
        std::atomic_ref<uint32_t>(const_cast<uint32_t&>(m_Data.string.hash))
            .store(hash, std::memory_order_relaxed);
    }
    return hash;
}

// Unlike operator==, this computes and stores missing hashes, so repeated lookups with the same
// key compare two numbers and reach strcmp only when these agree.
bool ScriptVal::SameKey(const ScriptVal& a, const ScriptVal& b) {
    if (a.Type() != SVT_String || b.Type() != SVT_String) return a == b;
    return a.StringHash() == b.StringHash() && strcmp(a.ToString(), b.ToString()) == 0;
}

void ScriptVal::SetCountedText(uint32_t type, const char* text, uint32_t length) {
    // Called on a nil value only. A leading marker is skipped only when the text really is one of
    // our buffers: a plain text that starts with 0xFF is copied whole.
    if (SharedText::StartsWithMarker(text) && SharedText::IsBuffer(text)) ++text;
    char* marker = SharedText::Create(text, length);
    if (!marker) return;
    // SVT_Text is only accepted as input. It is stored as SVT_String with its flags kept, so the
    // rest of the class has one string code to test.
    m_Type = ((type & kTypeMask) == SVT_Text) ? ((type & ~kTypeMask) | SVT_String) : type;
    m_Data.string.text = m_Data.string.owner = marker;
    m_Data.string.hash = 0; // hashed when needed (StringHash)
}

// Fills a nil value from data; null data means the type's default. Strings and objects set m_Type
// only once the payload is held, so a failure leaves nil. Tables, code, blocks and args set it
// first, so a failure leaves them empty. trusted is true only when data is another value's m_Data.
void ScriptVal::Build(uint32_t type, const void* data, bool trusted) {
    uint32_t code = type & kTypeMask;
    if (code == SVT_Text) {
        code = SVT_String;
        type = (type & ~kTypeMask) | SVT_String;
    }
    if (code > SVT_Args) return; // not a type: stays nil
    switch (code) {
    case SVT_Nil:
        m_Type = type;
        return;
    case SVT_Number:
        m_Data.number = data ? *static_cast<const double*>(data) : 0.0;
        m_Type = type;
        return;
    case SVT_String: {
        const char* text = data ? static_cast<const StringData*>(data)->text : "";
        if (!text) return;
        char* marker;
        uint32_t hash = 0;
        if (trusted) {
            // A value's text pointer always is one of our buffers, and the value holds its hash
            // (or 0 while it has none): a copy shares both and reads no text.
            SharedText::AddRef(text);
            marker = const_cast<char*>(text);
            hash = StoredHash(*static_cast<const StringData*>(data));
        } else {
            // This pointer may come from anywhere, so it cannot be counted as a buffer directly as
            // above. The hash stays 0 until StringHash needs it.
            marker = SharedText::Take(text);
            if (!marker) return;
        }
        m_Type = type;
        m_Data.string.text = m_Data.string.owner = marker;
        m_Data.string.hash = hash;
        return;
    }
    case SVT_Boolean:
        // Every nonzero byte becomes 1; operator== relies on this when it compares the stored
        // bytes.
        m_Data.boolean = data ? (*static_cast<const uint8_t*>(data) != 0) : 0;
        m_Type = type;
        return;
    case SVT_Table: {
        m_Type = type;
        if (!data) return;
        const TableData* table = static_cast<const TableData*>(data);
        if (table->constructor) {
            if (trusted) {
                SharedText::AddRef(table->constructor);
                m_Data.table.constructor = table->constructor;
            } else {
                m_Data.table.constructor = SharedText::Take(table->constructor);
            }
            // CleanUp releases the constructor text through this pointer, not through the one in
            // m_Data.
            m_ConstructorOwner = m_Data.table.constructor;
        }
        CopyEntries(table->first);
        return;
    }
    case SVT_Function:
        m_Data.function = data ? *static_cast<const uint64_t*>(data) : 0;
        m_Type = type;
        return;
    case SVT_RemoteObject: {
        RemoteObject* remote = data ? *static_cast<RemoteObject* const*>(data) : nullptr;
        if (!remote) return;
        // Balanced by the DecRef in CleanUp.
        remote->IncRef();
        m_Data.remote = remote;
        m_Type = type;
        return;
    }
    case SVT_LocalObject: {
        ScriptObject* object = data ? *static_cast<ScriptObject* const*>(data) : nullptr;
        if (!object) return;
        m_Data.object = object;
        m_Type = type;
        return;
    }
    case SVT_Code: {
        m_Type = type;
        if (!data) return;
        const CodeData* code = static_cast<const CodeData*>(data);
        m_Data.code.bytes = CopyBytes(code->bytes, code->length);
        if (code->length && !m_Data.code.bytes) return; // out of memory: empty code
        // The length is stored only after the copy succeeded, so a nonzero length means that the
        // bytes are there. The block case below keeps the same rule.
        m_Data.code.length = code->length;
        m_Data.code.args = code->args;
        return;
    }
    case SVT_MemBlock: {
        m_Type = type;
        if (!data) return;
        const MemBlock* block = static_cast<const MemBlock*>(data);
        m_Data.memory.data = CopyBytes(block->data, block->size);
        if (block->size && !m_Data.memory.data) return; // out of memory: empty block
        m_Data.memory.size = block->size;
        return;
    }
    case SVT_Args:
        m_Type = type;
        // Only the entries are copied. The app connection stays with the source; a copy gets one
        // through SetApp.
        if (data) CopyEntries(static_cast<const ArgsData*>(data)->first);
        return;
    default: // code 11
        return;
    }
}

// Releases what the value owns and makes it nil, so a second call finds nothing to release. The
// read-only flag is not checked here; assignments test it before they call this.
void ScriptVal::CleanUp() {
    switch (Type()) {
    case SVT_String:
        if (m_Data.string.owner) SharedText::Release(m_Data.string.owner);
        break;
    case SVT_Table:
        if (m_ConstructorOwner) SharedText::Release(m_ConstructorOwner);
        FreeEntries();
        break;
    case SVT_RemoteObject:
        if (m_Data.remote) m_Data.remote->DecRef();
        break;
    case SVT_Code:
        free(m_Data.code.bytes);
        break;
    case SVT_MemBlock:
        free(m_Data.memory.data);
        break;
    case SVT_Args: {
        // The app is handed back last, after the entries are freed and the link is cleared, so
        // this value no longer refers to it when Recycle runs.
        RemoteApp* app = m_Data.args.app;
        FreeEntries();
        m_Data.args.app = nullptr;
        if (app) app->Recycle();
        break;
    }
    // Nil, numbers, booleans, functions and local objects own nothing.
    default:
        break;
    }
    InitNil();
}

// ---- Type tests and accessors -----------------------------------------------------------------

bool ScriptVal::IsLocalObject(bool strict) const {
    if (Type() == SVT_LocalObject) return true;
    // A remote object with m_Object set stands for an object that can be used directly, so it
    // counts as local unless strict asks for the type itself. ToLocalObject and Get resolve it the
    // same way.
    return !strict && Type() == SVT_RemoteObject && m_Data.remote && m_Data.remote->m_Object;
}

double ScriptVal::ToNumber(double fallback) const {
    if (IsNullValue(this) || Type() != SVT_Number) return fallback;
    return m_Data.number;
}

long ScriptVal::ToInteger(long fallback) const {
    if (IsNullValue(this) || Type() != SVT_Number) return fallback;
    const double d = m_Data.number;
    // The test is written negated so that NaN, for which both comparisons are false, also gives
    // INT32_MIN. The bounds are open because the cast truncates: 2147483647.9 still gives
    // 2147483647, while 2147483648.0 is out of range.
    if (!(d > -2147483649.0 && d < 2147483648.0)) return INT32_MIN;
    return static_cast<long>(static_cast<int32_t>(d));
}

const char* ScriptVal::ToString(const char* fallback) const {
    // Nothing is converted: a number gives the fallback, not its digits.
    if (IsNullValue(this) || Type() != SVT_String) return fallback;
    const char* text = m_Data.string.text;
    // Buffers begin with a marker byte, so the readable text starts one byte later. The pointer
    // belongs to the value's buffer and must not be used once that is released.
    if (m_Data.string.owner && SharedText::StartsWithMarker(text)) return text + 1;
    return text;
}

bool ScriptVal::ToBoolean(bool fallback) const {
    if (IsNullValue(this) || Type() != SVT_Boolean) return fallback;
    return m_Data.boolean != 0;
}

RemoteObject* ScriptVal::ToRemoteObject(RemoteObject* fallback) const {
    if (IsNullValue(this) || Type() != SVT_RemoteObject) return fallback;
    // The pointer is returned without an IncRef; a caller that keeps it beyond the life of this
    // value must take its own reference.
    return m_Data.remote;
}

uint64_t ScriptVal::ToFunction(uint64_t fallback) const {
    if (IsNullValue(this) || Type() != SVT_Function) return fallback;
    return m_Data.function;
}

ScriptObject* ScriptVal::ToLocalObject(ScriptObject* fallback) const {
    if (IsNullValue(this)) return fallback;
    if (Type() == SVT_LocalObject) return m_Data.object;
    if (Type() == SVT_RemoteObject && m_Data.remote && m_Data.remote->m_Object)
        return m_Data.remote->m_Object;
    return fallback;
}

MemBlock ScriptVal::ToMemBlock() const {
    if (IsNullValue(this) || Type() != SVT_MemBlock) return MemBlock{};
    // The result shares the value's bytes instead of copying them, so it is valid only until the
    // value is changed or destroyed.
    return m_Data.memory;
}

const void* ScriptVal::ToCodePtr() const {
    return (!IsNullValue(this) && Type() == SVT_Code) ? m_Data.code.bytes : nullptr;
}

uint32_t ScriptVal::ToCodeLen() const {
    return (!IsNullValue(this) && Type() == SVT_Code) ? m_Data.code.length : 0;
}

uint32_t ScriptVal::ToCodeArgs() const {
    return (!IsNullValue(this) && Type() == SVT_Code) ? m_Data.code.args : 0;
}

// Number, function, remote object and local object write one 64-bit word; string the text
// pointer; boolean one byte; memory block a MemBlock. Nil, table, code and args give false.
bool ScriptVal::Get(ScriptValType type, void* out) const {
    if (IsNullValue(this) || !out) return false;
    const uint32_t want = type & kTypeMask;
    // The one conversion made here; otherwise the requested type must be the value's own.
    if (want == SVT_LocalObject && Type() == SVT_RemoteObject && m_Data.remote && m_Data.remote->m_Object) {
        *static_cast<ScriptObject**>(out) = m_Data.remote->m_Object;
        return true;
    }
    if (want != Type()) return false;
    switch (want) {
    case SVT_Number:
    case SVT_Function:
    case SVT_RemoteObject:
    case SVT_LocalObject:
        // These four payloads fill the first 64-bit word, so one copy serves them all. An object
        // pointer is handed out without counting a reference.
        memcpy(out, &m_Data.words[0], sizeof(uint64_t));
        return true;
    case SVT_String:
        *static_cast<const char**>(out) = ToString();
        return true;
    case SVT_Boolean:
        *static_cast<uint8_t*>(out) = m_Data.boolean;
        return true;
    case SVT_MemBlock:
        *static_cast<MemBlock*>(out) = m_Data.memory;
        return true;
    default:
        return false;
    }
}

// ---- Equality ---------------------------------------------------------------------------------

bool ScriptVal::operator==(const ScriptVal& other) const {
    // Flags take no part: a number made from a float equals the same number made from a double.
    if (Type() != other.Type()) return false;
    switch (Type()) {
    case SVT_Nil:
        return true;
    case SVT_Number:
        return m_Data.number == other.m_Data.number;
    case SVT_String: {
        // Hashes known on both sides settle most differences; equal texts have equal hashes, so a
        // hash not yet computed is not needed here.
        const uint32_t a = StoredHash(m_Data.string), b = StoredHash(other.m_Data.string);
        if (a != 0 && b != 0 && a != b) return false;
        return strcmp(ToString(), other.ToString()) == 0;
    }
    case SVT_Boolean:
        return m_Data.boolean == other.m_Data.boolean;
    case SVT_RemoteObject: {
        const RemoteObject* a = m_Data.remote;
        const RemoteObject* b = other.m_Data.remote;
        if (!a || !b) return a == b;
        // Two separate RemoteObject instances are equal when they name the same object of the same
        // app.
        return a->m_App == b->m_App && a->m_ID == b->m_ID && a->m_Object == b->m_Object;
    }
    case SVT_LocalObject:
        return m_Data.object == other.m_Data.object;
    case SVT_MemBlock:
        // The size is tested first because an empty block has a null data pointer, which must not
        // reach memcmp.
        return m_Data.memory.size == other.m_Data.memory.size &&
               (m_Data.memory.size == 0 ||
                memcmp(m_Data.memory.data, other.m_Data.memory.data, m_Data.memory.size) == 0);
    // Tables, functions, code and args are unequal even to themselves, so SameKey does not match
    // them either.
    default:
        return false;
    }
}

bool ScriptVal::operator==(double number) const {
    return Type() == SVT_Number && m_Data.number == number;
}

bool ScriptVal::operator==(const char* text) const {
    // A null text equals no value, not even nil.
    return Type() == SVT_String && text && strcmp(ToString(), text) == 0;
}

bool ScriptVal::operator==(const KsID& id) const {
    return *this == static_cast<const char*>(id);
}

// ---- Args connection --------------------------------------------------------------------------

RemoteApp* ScriptVal::GetApp() const {
    if (Type() == SVT_Args) return m_Data.args.app;
    if (Type() == SVT_RemoteObject && m_Data.remote) return m_Data.remote->m_App;
    return nullptr;
}

void ScriptVal::SetApp(RemoteApp* app) {
    if (Type() != SVT_Args || app == m_Data.args.app) return;
    // The new app is taken before the old one is handed back. CleanUp makes the matching Recycle
    // call for the app held last; passing null just detaches.
    if (app) app->Use();
    RemoteApp* old = m_Data.args.app;
    m_Data.args.app = app;
    if (old) old->Recycle();
}

// ---- UUIDs ------------------------------------------------------------------------------------

namespace {

// Random bytes for UUIDs, taken from the kernel a block at a time: loading a project makes one for
// every node, and a system call for each cost more than the rest of a node's set-up. Each thread
// has its own block; a forked child forgets its copy, so that it never repeats its parent's UUIDs.
struct UuidBytes {
    unsigned char block[1024];
    // used counts the bytes already given out. Starting at the full size marks the block as empty,
    // so the first request fills it; one fill serves 1024 / 16 = 64 UUIDs.
    size_t used = sizeof block;
};
thread_local UuidBytes t_UuidBytes;

// Runs in the child after a fork, on its only thread, so it reaches that thread's copy of the
// block and forces a refill.
void ForgetUuidBytes() {
    t_UuidBytes.used = sizeof t_UuidBytes.block;
}

bool TakeUuidBytes(unsigned char* out, size_t n) {
    static std::once_flag atFork;
    // Registered once per process and before any block is filled, so no fork can copy a block
    // without the handler in place.
    std::call_once(atFork, [] { pthread_atfork(nullptr, nullptr, ForgetUuidBytes); });
    UuidBytes& bytes = t_UuidBytes;
    // n must not exceed the block size. With used at 1008, 16 bytes are left and a request for 16
    // still fits; at 1024 the block is refilled. If the refill fails, used is unchanged and the
    // next call tries again.
    if (sizeof bytes.block - bytes.used < n) {
        if (!RandomBytes(bytes.block, sizeof bytes.block)) return false;
        bytes.used = 0;
    }
    memcpy(out, bytes.block + bytes.used, n);
    bytes.used += n;
    return true;
}

} // namespace

void CreateUUID(ScriptVal& value) {
    // Checked first, so that no random bytes are spent on a value that cannot take the result.
    if (value.GetFlags(SVF_ReadOnly)) return;
    unsigned char b[16];
    if (!TakeUuidBytes(b, sizeof b)) {
        fprintf(stderr, "ERROR: No random bytes for a new UUID.\n");
        value = SVT_Nil;
        return;
    }
    // Keeps the low four random bits and sets the high ones: 0xAB becomes 0x4B, so the third group
    // of the text starts with 4.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40); // version 4
    // The top two bits become 10: 0xFF turns into 0xBF, so the fourth group starts with 8, 9, a or
    // b.
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80); // RFC 4122 variant
    static const char kHex[] = "0123456789abcdef";
    // 32 hex digits, 4 dashes and the terminating zero.
    char text[37];
    char* at = text;
    for (int i = 0; i < 16; ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10) *at++ = '-';
        *at++ = kHex[b[i] >> 4];
        *at++ = kHex[b[i] & 0x0F];
    }
    *at = 0;
    value = text;
}

// The result is nil when no random bytes could be had.
ScriptVal CreateUUID() {
    ScriptVal value;
    CreateUUID(value);
    return value;
}
