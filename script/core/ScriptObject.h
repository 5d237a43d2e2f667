#pragma once
// Script objects and the class registry. Everything scripts can see is a ScriptObject; its class
// is described by one ScriptInfo (a static ScriptInfoT<T> per class, or one the Lua host library
// builds at run time) that lists the class's members as ScriptSymbol descriptors. A descriptor
// is linked to its base class's descriptor by the first object of the class; lookups walk from
// a class to its bases and end at the root class, whose members every object answers.
//
// Declaring a script class (define the descriptor before its symbols: within one translation
// unit static objects are built in order):
//
//     class Job : public ScriptObject {
//     public:
//         SCRIPT_CLASS_INFO;   // GetScriptInfo, SetScriptInfo and the member behind them
//         ...
//     };
//     ScriptInfoT<Job> Job::s_Info(1, "Job", "", "");
//     static ScriptSymbol s_JobGo(1, "Go", SSF_METHOD, &Job::Go, Job::s_Info, "runs it", "");
//     Job::Job() { _SetScriptInfo(this, s_Info); }   // after the base class's constructor
//
// Ownership: descriptors and symbols live as long as the process (or the library); the registry
// never frees them. Objects are reference counted by their concrete classes (IncRef/DecRef).
#include "script/ScriptApi.h"
#include "script/core/LuaClass.h"
#include "script/core/ScriptVal.h"

#include <atomic>
#include <cstdint>

class ScriptArgs;
class ScriptInfo;
class ScriptSymbol;
class KsID;

// Special symbol ids: members found by number instead of name (bit 0x80 set).
enum ScriptSpecialSymbol : uint32_t {
    SST_Create = 128,
    SST_Call = 129,
    SST_GetTable = 130,
    SST_SetTable = 131,
    SST_Add = 132,
    SST_Sub = 133,
    SST_Mul = 134,
    SST_Div = 135,
    SST_Pow = 136,
    SST_Unm = 137,
    SST_EQ = 138,
    SST_LE = 139,
    SST_LT = 140,
    SST_Concat = 141,
    SST_ToString = 142,
    SST_CallFunction = 143,
    SST_CallMemberFunction = 144,
    SST_GetSetAttrs = 145,
    SST_GetCustomData = 146,
    SST_SetCustomData = 147,
    // Unnamed ids with a fixed meaning.
    SSID_LocalObject = 148,     // the local object whose address is in args[1] (low) and args[2] (high)
    SSID_OnConnect = 149,       // connection established, args[1] the peer's application object
    SSID_OnConnectFailed = 150, // connection attempt failed
    SSID_OnDisconnect = 151,    // connection ended
    SSID_IsDebug = 152,         // permission question, answers a boolean
};

// The name of a special id 128..147 ("SST_Create" ...), null for any other id.
ORVEL_API const char* GetSpecialSymbolName(uint32_t id);

// Symbol flags: the low byte is the kind (or a special id), the bits above are flags.
enum ScriptSymbolFlags : uint32_t {
    SSF_KIND_MASK = 0xFF,
    SSF_METHOD = 1,
    SSF_ATTRIBUTE = 2,
    SSF_CONSTANT = 3, // visible through every object: moved to the root class when linked
    SSF_HELP = 4,     // help topic: listed by the help, never called
    SSF_READ = 0x100,
    SSF_WRITE = 0x200,
    SSF_OWNER_GET = 0x100000, // reading or calling runs on the owner thread
    SSF_OWNER_SET = 0x200000, // writing runs on the owner thread
    SSF_HIDDEN = 0x400000,    // listed by the help only when AllowRestricted agrees
    SSF_DOCUMENTED = 0x40000000,
    SSF_RESTRICTED = 0x80000000, // found and called only when AllowRestricted agrees
};

class ORVEL_API ScriptObject : public LuaClass {
public:
    // Every object is entered in the registry of live objects (so that addresses a peer sends
    // back can be checked) from construction to destruction.
    ScriptObject();
    ScriptObject(const ScriptObject&);
    ScriptObject& operator=(const ScriptObject&) { return *this; }
    ~ScriptObject() override;

    // Class-specific commands; the base answers false.
    virtual bool _Do(unsigned long command, ScriptVal& args);
    virtual void IncRef() = 0;
    virtual void DecRef() = 0;
    virtual ScriptInfo* GetScriptInfo() const = 0;
    virtual void SetScriptInfo(ScriptInfo* info) = 0;
    // Fills result with the class's information items, asking DoInfo for each; the base does
    // nothing.
    virtual void GetObjectInfo(const ScriptVal& filter, ScriptVal& result);
    // The info filter: nil adds name = true to result and answers false; a string answers
    // whether it is name or "*"; a table answers filter[name] as a boolean; else false.
    virtual bool DoInfo(const ScriptVal& filter, ScriptVal& result, const KsID& name);

    // The base type creates no object from Lua.
    static int lw_create(lua_State* L);

    // True while object is a constructed, not yet destroyed ScriptObject of this process.
    static bool IsLiveObject(const void* object);
};

// Declares, in the public part of a concrete script class, where its objects keep their class
// descriptor: the GetScriptInfo/SetScriptInfo pair that ScriptObject asks for and the private
// member m_Info behind them. The declarations after it are public.
// clang-format off
#define SCRIPT_CLASS_INFO                                                                            \
    ScriptInfo* GetScriptInfo() const override { return m_Info; }                                    \
    void SetScriptInfo(ScriptInfo* info) override { m_Info = info; }                                 \
                                                                                                     \
private:                                                                                             \
    ScriptInfo* m_Info = nullptr;                                                                    \
                                                                                                     \
public:                                                                                              \
    static_assert(true)
// clang-format on

using ScriptHandler = void (*)(void* object, ScriptArgs& args, ScriptSymbol* symbol, bool set);

class ORVEL_API ScriptInfo {
public:
    ScriptInfo(unsigned long id, const char* name, const char* description, const char* help);
    ScriptInfo(const ScriptInfo&) = delete;
    ScriptInfo& operator=(const ScriptInfo&) = delete;
    virtual ~ScriptInfo();

    // The object, as a pointer of the descriptor's class, that the script object is; and back.
    virtual void* FromObj(ScriptObject* object) = 0;
    virtual ScriptObject* ToObj(void* object) = 0;

    // Lookup along the class chain: kind >= 128 finds the special entry; a null name finds the
    // first unnamed symbol of the kind; a name finds the first symbol of that name (kind 0: any
    // kind, special symbols excepted). Restricted symbols only when AllowRestricted agrees.
    ScriptSymbol* FindSymbol(const char* name, unsigned long kind);

    // Base link: null for the root, Unlinked() until the first object of the class is built.
    ScriptInfo* GetBase() const { return m_Base.load(std::memory_order_acquire); }
    bool IsLinked() const { return GetBase() != Unlinked(); }
    // True when no base up to the root is unlinked.
    bool IsChainLinked() const;
    static ScriptInfo* Unlinked() { return reinterpret_cast<ScriptInfo*>(~uintptr_t(0)); }

    uint32_t m_ID;
    ScriptInfo* m_Next;              // g_ScriptInfoList, newest first
    std::atomic<ScriptInfo*> m_Base; // see GetBase
    const char* m_Name;              // not copied
    const char* m_Description;       // one line in the help's class list
    const char* m_Help;              // stored, not read
    ScriptSymbol* m_Symbols;         // named and unnamed symbols, newest first
    ScriptSymbol* m_Special[128];    // special symbols by id - 128
    ScriptVal m_Data;                // owned, nil when built, not read by the library
};

template <class T> class ScriptInfoT : public ScriptInfo {
public:
    using ScriptInfo::ScriptInfo;
    void* FromObj(ScriptObject* object) override { return static_cast<T*>(object); }
    ScriptObject* ToObj(void* object) override { return static_cast<ScriptObject*>(static_cast<T*>(object)); }
};

class ORVEL_API ScriptSymbol {
public:
    // Registers the symbol in owner: a special id (flags & 0x80) replaces owner's special entry,
    // anything else goes to the head of owner's list. Symbols are never taken out of a class.
    ScriptSymbol(unsigned long id, const char* name, unsigned long flags, ScriptHandler handler,
                 ScriptInfo& owner, const char* shortHelp = "", const char* longHelp = "");
    ScriptSymbol(const ScriptSymbol&) = delete;
    ScriptSymbol& operator=(const ScriptSymbol&) = delete;
    ~ScriptSymbol();

    // Runs the handler with owner->FromObj(object). When the flags ask for the owner thread
    // (0x200000 when set, else 0x100000) and the caller is another thread, the call is sent to
    // the script window and the caller waits; without a script window it does not run (logged).
    void Call(ScriptObject* object, ScriptArgs& args, bool set);

    uint32_t Kind() const { return m_Flags & SSF_KIND_MASK; }

    // True for a symbol of this process that exists (static or built at run time): the check
    // for function values that come from outside.
    static bool IsLiveSymbol(const void* symbol);

    uint32_t m_ID;
    ScriptSymbol* m_Next;
    ScriptInfo* m_Owner;
    const char* m_Name;
    uint32_t m_Flags;
    ScriptHandler m_Handler;
    const char* m_ShortHelp;
    const char* m_LongHelp;
};

// Links info on first use (to the descriptor the base class's constructor left in the object,
// or the root), then stores it in the object. object is a pointer of info's class.
ORVEL_API void _SetScriptInfo(void* object, ScriptInfo& info);
// Links info to base (the root when null) when not linked yet; no object involved.
ORVEL_API void _InitScriptInfo(ScriptInfo& info, ScriptInfo* base);

ORVEL_API extern ScriptInfo* g_ScriptInfoList;
ORVEL_API extern ScriptInfo* g_RootScriptInfo;

// Whether restricted and hidden symbols may be seen: the AllowRestricted hook of the scripting
// configuration; false while there is none.
ORVEL_API bool ScriptAllowRestricted();

// Attribute maps: one field of a native record for attribute access. Nothing in the system
// builds them; they are part of the library's interface.
class ORVEL_API MapTag {
public:
    MapTag();
    MapTag(ScriptValType type, char* name, unsigned long long value);
    MapTag(const MapTag& other);
    MapTag& operator=(const MapTag& other);
    ~MapTag();

    ScriptValType m_Type;
    unsigned long long m_Value; // offset or size of the field
    char* m_Name;
    int32_t m_NumChildren;
    MapTag* m_Children; // owned, null when none
};

class ORVEL_API MapNumber : public MapTag {
public:
    MapNumber(char* name, unsigned long long value);
};
class ORVEL_API MapString : public MapTag {
public:
    MapString(char* name, unsigned long long value);
};
class ORVEL_API MapBoolean : public MapTag {
public:
    MapBoolean(char* name, unsigned long long value);
};
