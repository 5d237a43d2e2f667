#pragma once
// ScriptVal: the one value type of the system (script calls, arguments and replies, messages
// between processes, preferences, persisted tables). A fixed-size record: a 32-bit type word
// (type code in the low byte, flags above it) and a data block read per type.
//
// Ownership: a value owns what it holds. Strings share reference-counted text buffers (see
// SharedText.h); tables and args own their entry lists (TableEntry nodes); code and memory blocks
// own a copy of their bytes; remote objects hold one counted reference; local objects and
// function handles are plain pointers. Copies are deep except for shared text.
//
// Threads: one value may be changed by one thread at a time, and nobody may read it meanwhile.
// Text buffers may be shared across threads. The scratch nil that lookups on non-tables return
// belongs to the calling thread.
#include "script/ScriptApi.h"
#include "script/core/HashValue.h"
#include "script/core/MemBlock.h"

#include <cstdint>
#include <initializer_list>
#include <type_traits>

class KsID;
struct Packet;
class RemoteApp;
class RemoteObject;
class ScriptObject;
class ScriptArgs;
class ScriptSymbol;
enum ScriptError : int;
class TableEntry;

// Type codes: the low byte of the type word. Flag bits may be or-ed into a ScriptValType that is
// handed to a setter.
enum ScriptValType : uint32_t {
    SVT_Nil = 0,
    SVT_Number = 1,
    SVT_String = 2,
    SVT_Boolean = 3,
    SVT_Table = 4,
    SVT_Function = 5,
    SVT_RemoteObject = 6,
    SVT_LocalObject = 7,
    SVT_Code = 8,
    SVT_MemBlock = 9,
    SVT_Args = 10,
    SVT_Text = 12, // accepted by the setters as a second code for string
};

// Flag bits of the type word. Every other bit above the low byte is a user flag that the value
// keeps and copies unchanged.
inline constexpr uint32_t SVF_OneLine = 0x100;     // table: written on one line
inline constexpr uint32_t SVF_ReadOnly = 0x200;    // any: setters leave the value unchanged; copies drop it
inline constexpr uint32_t SVF_Float = 0x100000;    // number: came from a float; table: explicit number keys
inline constexpr uint32_t SVF_Ordered = 0x200000;  // table: keeps insertion order in Lua
inline constexpr uint32_t SVF_Deferred = 0x200000; // args: the reply was taken over by DeferReply

class ORVEL_API ScriptVal {
public:
    // Layouts of the data block per type, for GetData and Set(type, data).
    struct StringData {
        const char* text;  // the buffer's marker
        uint32_t hash;     // GetHashValue of the text, as GetData shows it (held 0 until needed)
        const char* owner; // the buffer (equal to text)
    };
    struct TableData {
        TableEntry* first;
        TableEntry* last;
        const char* constructor; // the name buffer's marker, or null
    };
    struct CodeData {
        void* bytes;
        uint32_t length;
        uint32_t args;
    };
    struct ArgsData {
        TableEntry* first;
        RemoteApp* app;
        uint32_t serial;
        uint8_t returns;
    };
    union DataBlock {
        double number;
        StringData string;
        uint8_t boolean;
        TableData table;
        uint64_t function;
        RemoteObject* remote;
        ScriptObject* object;
        CodeData code;
        MemBlock memory;
        ArgsData args;
        uint64_t words[3];
    };

    // Construction: every constructor starts from nil.
    ScriptVal() { InitNil(); }
    ScriptVal(bool b);
    ScriptVal(int n);
    ScriptVal(unsigned int n);
    ScriptVal(long n);
    ScriptVal(unsigned long n);
    ScriptVal(long long n);
    ScriptVal(unsigned long long n);
    ScriptVal(float f); // number with the float flag
    ScriptVal(double d);
    // A null text gives nil; one of our text buffers is shared, any other text copied.
    ScriptVal(const char* text);
    ScriptVal(char* text);
    // Always a new buffer of `length` characters (see the counted-text setter).
    ScriptVal(const char* text, uint32_t length);
    ScriptVal(char* text, uint32_t length);
    ScriptVal(const KsID& id); // an empty identifier gives nil
    ScriptVal(const MemBlock& block);
    // Code: a copy of `length` bytes with an argument count.
    ScriptVal(const void* bytes, uint32_t length, uint32_t args);
    ScriptVal(ScriptObject* object); // null gives nil
    ScriptVal(const ScriptVal& other);
    explicit ScriptVal(ScriptValType type, const void* data = nullptr);
    virtual ~ScriptVal();

    // Assignment: nothing happens on a read-only value; otherwise as the matching constructor.
    ScriptVal& operator=(bool b);
    ScriptVal& operator=(int n);
    ScriptVal& operator=(unsigned int n);
    ScriptVal& operator=(long n);
    ScriptVal& operator=(unsigned long n);
    ScriptVal& operator=(long long n);
    ScriptVal& operator=(unsigned long long n);
    ScriptVal& operator=(float f);
    ScriptVal& operator=(double d);
    ScriptVal& operator=(const char* text);
    ScriptVal& operator=(const KsID& id);
    ScriptVal& operator=(const MemBlock& block);
    ScriptVal& operator=(ScriptObject* object);
    ScriptVal& operator=(const ScriptVal& other);
    ScriptVal& operator=(ScriptValType type); // Set(type, no data)

    // The central setter: the data block is read as laid out for `type` (as GetData of another
    // value returns it, or a caller's record of the same layout). The new data is taken before
    // the old is released, so a value may be set from itself or one of its own entries.
    ScriptVal& Set(ScriptValType type, const void* data);
    // The counted-text setter (types 2 and 12; any other type gives nil). A null address uses the
    // empty text; an address holding a null text gives nil.
    ScriptVal& Set(ScriptValType type, const char* const* text, uint32_t length);

    // Releases what the value holds and makes it nil (flags included).
    void CleanUp();

    // Type tests.
    bool IsNil() const { return Type() == SVT_Nil; }
    bool IsNumber() const { return Type() == SVT_Number; }
    bool IsString() const { return Type() == SVT_String; }
    bool IsBoolean() const { return Type() == SVT_Boolean; }
    bool IsTable() const { return Type() == SVT_Table; }
    bool IsFunction() const { return Type() == SVT_Function; }
    bool IsRemoteObject() const { return Type() == SVT_RemoteObject; }
    bool IsCode() const { return Type() == SVT_Code; }
    bool IsMemBlock() const { return Type() == SVT_MemBlock; }
    bool IsArgs() const { return Type() == SVT_Args; }
    // strict = false also accepts a remote object that refers to an object of this process.
    bool IsLocalObject(bool strict = false) const;
    bool operator==(ScriptValType type) const { return Type() == (type & 0xFF); }

    // Accessors with a fallback for any other type.
    double ToNumber(double fallback = 0) const;
    // Truncated toward zero to 32 bits; NaN and numbers out of range give INT32_MIN.
    long ToInteger(long fallback = 0) const;
    const char* ToString(const char* fallback = nullptr) const;
    bool ToBoolean(bool fallback = false) const;
    RemoteObject* ToRemoteObject(RemoteObject* fallback = nullptr) const;
    uint64_t ToFunction(uint64_t fallback = 0) const;
    ScriptObject* ToLocalObject(ScriptObject* fallback = nullptr) const;
    // The value's own bytes (no copy); {null, 0} for any other type.
    MemBlock ToMemBlock() const;
    const void* ToCodePtr() const;
    uint32_t ToCodeLen() const;
    uint32_t ToCodeArgs() const;
    // Copies the data out when the value has the asked type (see the .cpp for the layouts).
    bool Get(ScriptValType type, void* out) const;

    // The data block; a string's hash is computed first when the value has not needed it yet.
    const void* GetData() const {
        if (Type() == SVT_String) StringHash();
        return &m_Data;
    }
    ScriptValType Type() const { return static_cast<ScriptValType>(m_Type & 0xFF); }
    uint32_t GetFlags(uint32_t mask) const { return m_Type & mask & ~0xFFu; }
    void SetFlags(uint32_t mask) { m_Type |= mask & ~0xFFu; }
    void ClearFlags(uint32_t mask) { m_Type &= ~(mask & ~0xFFu); }

    // Equality: same type code and equal data; tables, functions, code and args are never equal.
    bool operator==(const ScriptVal& other) const;
    bool operator==(double number) const;
    bool operator==(const char* text) const; // exact text, no hash test
    bool operator==(const KsID& id) const;
    bool operator!=(const ScriptVal& other) const { return !(*this == other); }
    bool operator!=(double number) const { return !(*this == number); }
    bool operator!=(const char* text) const { return !(*this == text); }
    bool operator!=(const KsID& id) const { return !(*this == id); }
    // Any other arithmetic type compares as a number; bool compares as a boolean.
    template <typename T>
    requires std::is_arithmetic_v<T> &&(!std::is_same_v<T, double>)bool operator==(T n) const {
        if constexpr (std::is_same_v<T, bool>)
            return *this == ScriptVal(n);
        else
            return *this == static_cast<double>(n);
    }
    template <typename T>
    requires std::is_arithmetic_v<T> &&(!std::is_same_v<T, double>)bool operator!=(T n) const {
        return !(*this == n);
    }

    // ---- Tables and args ----------------------------------------------------------------------
    // Exact lookups. FindKey adds a missing key (nil value) and returns its value; on a value that
    // is neither table nor args it returns the calling thread's scratch nil, reset to nil.
    ScriptVal& FindKey(const ScriptVal& key);
    ScriptVal& FindKey(double key);
    ScriptVal& FindKey(const char* key);
    ScriptVal& FindKey(const char* key, uint32_t length);
    ScriptVal& FindKey(const KsID& key);
    template <typename T>
    requires std::is_arithmetic_v<T> &&(!std::is_same_v<T, double>)ScriptVal& FindKey(T key) {
        if constexpr (std::is_same_v<T, bool>)
            return FindKey(ScriptVal(key));
        else
            return FindKey(static_cast<double>(key));
    }
    // FindKeyConst never adds: a missing key gives the read-only `nil`.
    const ScriptVal& FindKeyConst(const ScriptVal& key) const;
    const ScriptVal& FindKeyConst(double key) const;
    const ScriptVal& FindKeyConst(const char* key) const;
    const ScriptVal& FindKeyConst(const char* key, uint32_t length) const;
    const ScriptVal& FindKeyConst(const KsID& key) const;
    template <typename T>
    requires std::is_arithmetic_v<T> &&
        (!std::is_same_v<T, double>) const ScriptVal& FindKeyConst(T key) const {
        if constexpr (std::is_same_v<T, bool>)
            return FindKeyConst(ScriptVal(key));
        else
            return FindKeyConst(static_cast<double>(key));
    }
    template <typename K> ScriptVal& operator[](const K& key) { return FindKey(key); }
    template <typename K> const ScriptVal& operator[](const K& key) const { return FindKeyConst(key); }
    ScriptVal& operator[](const char* key) { return FindKey(key); }
    const ScriptVal& operator[](const char* key) const { return FindKeyConst(key); }
    // On a table, a string key always appends a new entry (duplicates allowed); otherwise FindKey.
    ScriptVal& AddKey(const ScriptVal& key);
    bool Exists(const ScriptVal& key) const;

    // Case-insensitive lookups (ASCII). The ScriptVal form only searches (number and string keys);
    // the text forms append a missing key. The Const forms never add. Null when not found or
    // when this value is neither table nor args.
    ScriptVal* FindKeyNoCase(const ScriptVal& key);
    ScriptVal* FindKeyNoCase(const char* key);
    ScriptVal* FindKeyNoCase(const char* key, uint32_t length);
    const ScriptVal* FindKeyNoCaseConst(const ScriptVal& key) const;
    const ScriptVal* FindKeyNoCaseConst(const char* key) const;
    const ScriptVal* FindKeyNoCaseConst(const char* key, uint32_t length) const;

    // Dotted paths ("a.b.3"): parts that read as integers are number keys. create makes missing
    // or non-table intermediate values empty tables; the final key is added when missing.
    // Const: `nil` when only the final key is missing, null when the path cannot be followed.
    ScriptVal* FindKeyNest(const char* path, bool create);
    ScriptVal* FindKeyNest(const ScriptVal& path, bool create);
    ScriptVal* FindKeyNest(const KsID& path, bool create);
    const ScriptVal* FindKeyNestConst(const char* path) const;
    const ScriptVal* FindKeyNestConst(const ScriptVal& path) const;
    const ScriptVal* FindKeyNestConst(const KsID& path) const;
    ScriptVal* FindKeyNoCaseNest(const char* path, bool create);
    ScriptVal* FindKeyNoCaseNest(const ScriptVal& path, bool create);
    ScriptVal* FindKeyNoCaseNest(const KsID& path, bool create);
    const ScriptVal* FindKeyNoCaseNestConst(const char* path) const;
    const ScriptVal* FindKeyNoCaseNestConst(const ScriptVal& path) const;
    const ScriptVal* FindKeyNoCaseNestConst(const KsID& path) const;

    // Iteration: a null cursor starts; moves to the next entry whose key and value are not nil.
    bool NextKey(TableEntry*& cursor) const;
    int NumKeys() const;
    bool IsEmpty() const;

    // Installs a ready list of nodes (from TableEntry::operator new) on an empty table.
    void SetTable(TableEntry* first);
    const char* GetConstructor() const;
    void SetConstructor(const char* name);
    void SetConstructor(const KsID& name);

    // ---- Text form (script/lua/ScriptValText.cpp) ---------------------------------------------
    // ToText writes the value as a Lua expression that gives it back into buf (ToTextLen(depth)
    // + 1 bytes) and returns the address of the closing zero byte; depth is the indentation level.
    unsigned long ToTextLen(int depth) const;
    char* ToText(char* buf, int depth) const;
    // Sets the value to what prefix (null: "return ") + text evaluates to in a private Lua state.
    // errbuf (may be null; errlen >= 1) receives the message, or the result's text; a non-empty
    // errbuf names the chunk. With freeText the function frees text (a malloc block).
    bool FromText(const char* text, const char* prefix, char* errbuf, int errlen);
    bool FromText(const char* text, const char* prefix, char* errbuf, int errlen, bool freeText);
    // As FromText without a prefix, for text from outside (a file's metadata): the expression
    // sees no globals but the memory-block constructor, and runs within fixed instruction and
    // memory bounds. False, the value nil, for anything else.
    bool FromDataText(const char* text, char* errbuf, int errlen);
    // Runs text as statements in which undefined globals act as constructor names, then sets the
    // value to the global name (at most 248 characters).
    bool FromTextByName(const char* text, const char* name, char* errbuf, int errlen, bool freeText);
    // Prints the value to standard output, for debugging.
    void Dump(int depth, bool newline) const;

    ScriptVal& operator+=(const ScriptVal& other); // merge
    ScriptVal& operator-=(const ScriptVal& other); // removal

    // ---- Args ---------------------------------------------------------------------------------
    // The connection of an args value (or of a remote object's reference); null otherwise.
    RemoteApp* GetApp() const;
    // Args only: a different connection gives the old one back (Recycle) and takes a use.
    void SetApp(RemoteApp* app);

    // ---- Call results and member calls (ScriptArgs.cpp, ScriptCall.cpp) ----------------------
    // The Return family adds a result to an args value under -1, -2, ... (at most 255; further
    // ones are dropped with a warning) or to a table under its first free key -1, -2, ...; any
    // other value drops it. The stored copy never carries the read-only flag.
    void Return(const ScriptVal& value);
    void ReturnNil();
    void ReturnNumber(double number);
    void ReturnString(const char* text); // null gives nil
    void ReturnMemBlock(const MemBlock& block);
    void ReturnCode(const void* code, unsigned long length, unsigned long args);
    void ReturnBoolean(bool b);
    void ReturnFunction(ScriptSymbol* symbol);
    void ReturnObject(ScriptObject* object); // null gives nil
    // Writes "Error" = number and "ErrorString" = text (null: the number's default text; none
    // for 0 without a text) into a table or args value; other values are left unchanged.
    void SetError(ScriptError number, const char* text);

    // Calls the method `name` of the object this value holds with up to eight arguments and
    // returns its first result; nil for values that hold no object, unknown methods and failed
    // remote calls.
    ScriptVal CallMember(const char* name);
    template <typename... A>
    requires(sizeof...(A) >= 1 && sizeof...(A) <= 8) ScriptVal
        CallMember(const char* name, const A&... arguments) {
        return CallMemberRefs(name, {&static_cast<const ScriptVal&>(arguments)...});
    }
    // With a prepared argument list: a remote target gets the name under key 0 of args; a local
    // one gets a copy of args (name not added) bound to args' connection.
    ScriptVal CallMemberA(const char* name, ScriptArgs& args);
    ScriptVal CallMemberRefs(const char* name, std::initializer_list<const ScriptVal*> arguments);
    // Key access: plain lookups on tables and args (a missing key is added as nil), commands on
    // remote objects, nil / nothing on every other value (local objects included).
    ScriptVal GetKey(const char* key);
    ScriptVal GetKey(double key);
    void SetKey(const char* key, const ScriptVal& value);
    void SetKey(double key, const ScriptVal& value);

    // ---- Wire form (WireFormat.cpp) -----------------------------------------------------------
    // The bytes that ToPkt writes, type word included. No side effects.
    uint32_t CalcPktSize() const;
    // Writes the value at cursor for the connection app (may be null) and advances the cursor;
    // the buffer must hold CalcPktSize() bytes. Writing a local object hands app one more
    // reference to it. Always true.
    bool ToPkt(RemoteApp* app, uint8_t*& cursor) const;
    // Reads one value at cursor for the connection app, never past end, and advances. Received
    // objects are resolved through app's reference tables; code values are kept only when app
    // accepts them. False, and the value nil, when the bytes are not a well-formed value.
    bool FromPkt(RemoteApp* app, const uint8_t*& cursor, const uint8_t* end, int depth = 0);
    // A PKT_Command for the target's connection and id (or an explicit connection and id).
    static Packet* ToPacket(RemoteObject* target, int command, const ScriptVal* value1,
                            const ScriptVal* value2);
    static Packet* ToPacket(RemoteApp* app, uint32_t object, int command, const ScriptVal* value1,
                            const ScriptVal* value2);
    // A PKT_Reply whose value 2 is a table of the args' return values under -1 .. -n (null args:
    // an empty table).
    static Packet* ToReply(RemoteApp* app, uint32_t serial, const ScriptVal* value1, ScriptVal* args);
    static Packet* ToReply(RemoteObject* target, const Packet* request, const ScriptVal* value1,
                           ScriptVal* args);
    // Reads the two body values into value1 and value2 (null: read and dropped); each target is
    // cleaned up first, and an args target keeps its reply serial. False, both nil, on a
    // malformed body.
    static bool FromPacket(RemoteApp* app, const Packet* packet, ScriptVal* value1, ScriptVal* value2);
    static bool FromPacket(RemoteObject* target, const Packet* packet, ScriptVal* value1, ScriptVal* value2);

    // A nil with the given flags, built at compile time: static nils made this way (the shared
    // `nil` among them) are ready before any static initialiser runs.
    struct ConstantNil {};
    constexpr ScriptVal(ConstantNil, uint32_t flags)
        : m_Type(flags & ~0xFFu), m_Data{.words = {0, 0, 0}}, m_ConstructorOwner(nullptr) {}

protected:
    void InitNil() {
        m_Type = 0;
        m_Data.words[0] = m_Data.words[1] = m_Data.words[2] = 0;
        m_ConstructorOwner = nullptr;
    }
    // Builds this (nil) value from a data block; `trusted` says the block comes from a value, so
    // its text pointers are known buffers.
    void Build(uint32_t type, const void* data, bool trusted);
    // Copy semantics: as Set with the other value's type word (without read-only) and data.
    void CopyFrom(const ScriptVal& other);
    // Moves the content of `from` (which becomes nil) into this value, which must be nil.
    void TakeOver(ScriptVal& from);
    void SetText(const char* text);
    void SetCountedText(uint32_t type, const char* text, uint32_t length);
    // A string's hash. A string is hashed when it first serves as a table key or in a lookup, not
    // when it is made: most strings (the text of every call's arguments and replies) never do,
    // and a long one would be read byte by byte for nothing. Until then the stored hash is 0,
    // which a text that really hashes to 0 keeps (it is hashed again each time: as rare as
    // cheap). Values read by several threads may fill it at once: all store the same word.
    uint32_t StringHash() const;
    // Key equality for lookups: as operator==, with strings compared by hash first.
    static bool SameKey(const ScriptVal& a, const ScriptVal& b);
    void CopyEntries(const TableEntry* source);
    void FreeEntries();
    TableEntry* FirstEntry() const;
    ScriptVal* FindOrAdd(const ScriptVal& key);
    ScriptVal* FindText(const char* text, uint32_t length, bool noCase, bool insert);
    ScriptVal* FindNumber(double key, bool insert);
    ScriptVal* FindValueKey(const ScriptVal& key, bool noCase) const;
    ScriptVal* FindNest(const char* path, bool create, bool noCase, bool constForm);
    void LinkNew(TableEntry* node, TableEntry* before, TableEntry* at, TableEntry* last);
    static ScriptVal& ScratchNil();

    uint32_t m_Type;
    DataBlock m_Data;
    // The owner of a table's constructor name (the name's buffer).
    const char* m_ConstructorOwner;
};

// The read-only nil that lookups return for missing keys.
ORVEL_API extern const ScriptVal nil;

// Makes a new random (version 4) UUID and stores its 36-character lower-case text in value
// (nothing changes on a read-only value).
ORVEL_API void CreateUUID(ScriptVal& value);
ORVEL_API ScriptVal CreateUUID();

#include "script/core/TableEntry.h"
