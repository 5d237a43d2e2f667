// Proxies of script objects over a real connection: two RemoteApps joined by a socket pair in
// one process. The objects live on side a; the Lua state holds proxies through side b. Commands
// run on a's connection thread (these tests make no script window).
#include "script/core/RemoteApp.h"
#include "script/core/ScriptArgs.h"
#include "script/core/ScriptCommands.h"
#include "script/core/ScriptObject.h"
#include "script/testing/RemoteTestSupport.h"
#include "script/testing/ScriptTestClasses.h"
#include "script/lua/LuaConvert.h"
#include "script/lua/LuaOpen.h"
#include "script/lua/LuaScriptObject.h"
#include "script/lua/LuaType.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstdio>
#include <sys/socket.h>
#include <mutex>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

// One command as the object saw it: its id and its arguments in text form.
struct Seen {
    uint32_t id;
    std::string args;
};
std::mutex g_SeenLock;
std::vector<Seen> g_Seen;

std::string Show(const ScriptVal& v) {
    switch (v.Type()) {
    case SVT_Nil:
        return "nil";
    case SVT_Number: {
        char buf[32];
        snprintf(buf, sizeof buf, "%.15g", v.ToNumber());
        return buf;
    }
    case SVT_String:
        return std::string("'") + v.ToString("") + "'";
    case SVT_Boolean:
        return v.ToBoolean() ? "true" : "false";
    case SVT_Function:
        return "function";
    case SVT_RemoteObject:
        return "remote";
    case SVT_LocalObject:
        return "local";
    case SVT_Code:
        return "code";
    default:
        return "?";
    }
}

// Keys 0..4 that hold a value, as "k=v " pairs.
std::string ShowArgs(const ScriptArgs& args) {
    std::string text;
    for (double k = 0; k <= 4; ++k) {
        if (!args.Exists(ScriptVal(k))) continue;
        text += std::to_string(static_cast<int>(k)) + "=" + Show(args.FindKeyConst(k)) + " ";
    }
    return text;
}

std::vector<Seen> TakeSeen() {
    std::scoped_lock lock(g_SeenLock);
    std::vector<Seen> seen;
    seen.swap(g_Seen);
    return seen;
}

// "Recorder": records every special command and answers: GetTable and CallFunction through the
// root class (so p:Echo(...) reaches Echo), Call with results at -1 and -3, Unm with "neg",
// everything else with "ok".
class Recorder : public ScriptObject {
public:
    Recorder() { _SetScriptInfo(this, s_Info); }
    ~Recorder() override { RemoteApp::ClearObjectReferences(this); }
    void IncRef() override { ++m_Refs; }
    void DecRef() override { --m_Refs; }
    SCRIPT_CLASS_INFO;
    static ScriptInfoT<Recorder> s_Info;
    std::atomic<int> m_Refs{0};
};

void Record(void* object, ScriptArgs& args, ScriptSymbol* symbol, bool set) {
    uint32_t id = symbol->Kind();
    {
        std::scoped_lock lock(g_SeenLock);
        g_Seen.push_back({id, ShowArgs(args)});
    }
    switch (id) {
    case SST_GetTable:
    case SST_CallFunction:
        g_RootScriptInfo->m_Special[id - 128]->Call(
            static_cast<ScriptObject*>(static_cast<Recorder*>(object)), args, set);
        break;
    case SST_Call:
        args.ReturnNumber(1);
        args.ReturnNil();
        args.ReturnNumber(3);
        break;
    case SST_Unm:
        args.ReturnString("neg");
        break;
    default:
        args.ReturnString("ok");
        break;
    }
}

void RecorderEcho(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    std::string text;
    for (double k = 1; k <= args.NumArgs(); ++k)
        text += Show(args.FindKeyConst(k)) + ",";
    args.ReturnString(text.c_str());
}

ScriptInfoT<Recorder> Recorder::s_Info(1, "Recorder", "", "");
ScriptSymbol s_RecorderEcho(1, "Echo", SSF_METHOD, &RecorderEcho, Recorder::s_Info);
#define PLX_RECORD(id) ScriptSymbol s_Record##id(1, nullptr, id, &Record, Recorder::s_Info);
PLX_RECORD(SST_Call)
PLX_RECORD(SST_GetTable)
PLX_RECORD(SST_SetTable)
PLX_RECORD(SST_Add)
PLX_RECORD(SST_Sub)
PLX_RECORD(SST_Mul)
PLX_RECORD(SST_Div)
PLX_RECORD(SST_Pow)
PLX_RECORD(SST_Unm)
PLX_RECORD(SST_EQ)
PLX_RECORD(SST_LE)
PLX_RECORD(SST_LT)
PLX_RECORD(SST_Concat)
PLX_RECORD(SST_CallFunction)
PLX_RECORD(SST_CallMemberFunction)
#undef PLX_RECORD

// A Recorder that takes its time to give back a reference.
class SlowRelease : public Recorder {
public:
    void DecRef() override {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        Recorder::DecRef();
    }
};

// A Job that takes itself out of every connection when it goes, like Recorder.
struct ClearedJob : Job {
    ~ClearedJob() override { RemoteApp::ClearObjectReferences(this); }
};

class LuaScriptObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        L = luaL_newstate();
        OpenAllLibs(L);
        TakeSeen();
    }
    void TearDown() override {
        lua_close(L);
        L = nullptr;
    }

    // Makes a global proxy for an object of side a, held through side b.
    void Bind(const char* name, ScriptObject* object) {
        RemoteObject* slot = pair.a->IncLocalRef(object);
        RemoteObject* proxy = pair.b->IncRemoteRef(slot->m_ID);
        // a's count stands for b's holding, as when the object is sent over the connection; the
        // proxy's count passes to Lua.
        _PushScriptObject(L, proxy, false);
        lua_setglobal(L, name);
    }

    // Runs code; returns its results joined by "|" (tostring of each) or "error: message".
    std::string Run(const char* code) {
        int top = lua_gettop(L);
        if (luaL_loadstring(L, code) != 0 || lua_pcall(L, 0, LUA_MULTRET, 0) != 0) {
            const char* m = lua_tostring(L, -1);
            std::string message = std::string("error: ") + (m ? m : "?");
            lua_settop(L, top);
            return message;
        }
        std::string result;
        for (int i = top + 1; i <= lua_gettop(L); ++i) {
            if (i > top + 1) result += "|";
            lua_getglobal(L, "tostring");
            lua_pushvalue(L, i);
            lua_call(L, 1, 1);
            const char* s = lua_tostring(L, -1);
            result += s ? s : "(no text)";
            lua_pop(L, 1);
        }
        lua_settop(L, top);
        return result;
    }

    // The objects outlive the connection: a notification, sent without waiting, may still be
    // running on the connection thread when a test ends.
    Recorder r, q;
    ClearedJob job;
    AppPair pair;
    lua_State* L = nullptr;
};

TEST_F(LuaScriptObjectTest, OperationsSendOneCommandEach) {
    Bind("p", &r);
    Bind("q", &q);
    struct {
        const char* code;
        const char* result;
        std::vector<Seen> seen; // commands to p's object (q's are not recorded separately)
    } cases[] = {
        {"return p:Echo('x', 2)",
         "'x',2,",
         {{SST_GetTable, "0='Echo' "}, {SST_CallFunction, "0=function 1='x' 2=2 "}}},
        {"return p.k", "nil", {{SST_GetTable, "0='k' "}}},
        {"return p[1]", "nil", {{SST_GetTable, "0=1 "}}},
        {"return p['a\\0b']", "nil", {{SST_GetTable, "0='a' "}}},
        {"p.k = nil", "", {{SST_SetTable, "0='k' 1=nil "}}},
        {"p.k = function() end", "", {{SST_SetTable, "0='k' 1=code "}}},
        {"return p + 5", "ok", {{SST_Add, "1=5 "}}},
        {"return p - 1, p * 2, p / 3, p ^ 4",
         "ok|ok|ok|ok",
         {{SST_Sub, "1=1 "}, {SST_Mul, "1=2 "}, {SST_Div, "1=3 "}, {SST_Pow, "1=4 "}}},
        {"return -p", "neg", {{SST_Unm, ""}}},
        {"return p .. 'x'", "ok", {{SST_Concat, "1='x' "}}},
        // q travels as a remote object and arrives in its own process as the object.
        {"return p == q", "true", {{SST_EQ, "1=local "}}},
        {"return p < q, p <= q", "true|true", {{SST_LT, "1=local "}, {SST_LE, "1=local "}}},
        // Lua hands the operations a proxy only as the left operand, and compares a proxy with
        // anything but a proxy itself.
        {"return 5 + p, 'x' .. p, p == 5, p == p", "nil|nil|false|true", {}},
        {"return select('#', p())", "3", {{SST_Call, ""}}},
        {"local a, b, c = p(7, 'y') return a, b, c", "1|nil|3", {{SST_Call, "1=7 2='y' "}}},
        // Refused keys and values raise before anything is sent.
        {"return p[true]", "error: Unsupported key type!", {}},
        {"p[{}] = 1", "error: Unsupported key type!", {}},
        {"p.k = coroutine.create(function() end)", "error: Unsupported type for custom data!", {}},
        {"p(1, io.stdout)", "error: Unsupported type for custom data!", {}},
        // The function of a method needs its proxy as first argument.
        {"local f = p.Echo return f(5)", "", {{SST_GetTable, "0='Echo' "}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.result, Run(c.code)) << c.code;
        std::vector<Seen> seen = TakeSeen();
        ASSERT_EQ(c.seen.size(), seen.size()) << c.code;
        for (size_t i = 0; i < seen.size(); ++i) {
            EXPECT_EQ(c.seen[i].id, seen[i].id) << c.code;
            EXPECT_EQ(c.seen[i].args, seen[i].args) << c.code;
        }
    }
    EXPECT_EQ(0, lua_gettop(L));
}

TEST_F(LuaScriptObjectTest, TheAnswerComesOnlyAfterTheCommandLetGoOfItsObject) {
    // Once a caller has its answer it may destroy the object: the command's own hold on it must
    // be given back by then.
    SlowRelease slow;
    Bind("p", &slow);
    ASSERT_TRUE(WaitFor([&] { return slow.m_Refs == 1; }));
    for (const char* code : {"return p + 1", "return p.k", "return p:Echo(1)"}) {
        Run(code);
        EXPECT_EQ(1, slow.m_Refs.load()) << code;
    }
    EXPECT_TRUE(WaitFor([&] { return slow.m_Refs == 1; }));
}

TEST_F(LuaScriptObjectTest, TextOfAProxyAndProxiesPassedBack) {
    Bind("p", &r);
    pair.b->SetName("Peer");
    pair.b->SetIPAddress(0x0100007F);
    std::string text = Run("return tostring(p)");
    EXPECT_EQ(0u, text.rfind("Recorder (0x", 0)) << text;
    EXPECT_NE(std::string::npos, text.find(" [App: 'Peer' on 127.0.0.1, UUID: ")) << text;
    // The same reference pushed again is the same userdata.
    ScriptVal held;
    lua_getglobal(L, "p");
    ASSERT_TRUE(FromLua(L, -1, held));
    EXPECT_TRUE(held.IsRemoteObject());
    ASSERT_TRUE(ToLua(pair.b, L, held));
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    lua_settop(L, 0);
    // Handed to p as an argument, a proxy of p's own process's object arrives as that object.
    EXPECT_EQ("'x',local,", Run("return p:Echo('x', p)"));
}

TEST_F(LuaScriptObjectTest, ApplicationMethods) {
    Bind("p", &r);
    ScriptVal app = pair.b->FindRemoteObject(1);
    ASSERT_TRUE(ToLua(pair.b, L, app));
    lua_setglobal(L, "app");
    pair.b->SetName("Peer");
    pair.b->SetHostName("host1");
    EXPECT_EQ("5", Run("return app:GetTimeout(7)"));
    EXPECT_EQ("7", Run("return app:SetTimeout()"));
    EXPECT_EQ("7", Run("return app:SetTimeout('x')"));
    EXPECT_EQ("7", Run("return app:SetTimeout('9')"));
    EXPECT_EQ("9", Run("return app:GetTimeout(5)"));
    EXPECT_EQ("true", Run("return app:IsAppConnected()"));
    EXPECT_EQ("Peer|host1|string", Run("local d = app:GetAppData() return d.Name, d.Address, type(d.ID)"));
    EXPECT_EQ("error: Can only get data on application object.", Run("return p:GetAppData()"));
    EXPECT_EQ("error: Can only set timeout on application object.", Run("return p:SetTimeout(1)"));
    EXPECT_EQ("error: Can only check connection on application object.", Run("return p:IsAppConnected()"));
    EXPECT_EQ("error: Member functions must be called with a ':', not a '.'",
              Run("return app.GetTimeout(5)"));
    EXPECT_TRUE(TakeSeen().empty());

    // class.ScriptObject asks the application object for a live object by its address halves:
    // only one that the connection was given is answered.
    auto address = reinterpret_cast<uintptr_t>(static_cast<ScriptObject*>(&job));
    char code[200];
    snprintf(code, sizeof code, "local o = class.ScriptObject(app, %u, %u) return o.Name, o == app",
             static_cast<unsigned>(address & 0xFFFFFFFFu), static_cast<unsigned>(address >> 32));
    EXPECT_NE("job1|false", Run(code)) << "never given to the peer";
    Bind("given", &job);
    EXPECT_EQ("job1|false", Run(code));
    snprintf(code, sizeof code, "return class.ScriptObject(app, %u, %u)",
             static_cast<unsigned>((address + 8) & 0xFFFFFFFFu), static_cast<unsigned>(address >> 32));
    EXPECT_EQ("", Run(code));
    EXPECT_EQ("", Run("return class.ScriptObject(app, 0, 0)"));
    EXPECT_EQ("", Run("return class.ScriptObject(5, 1, 0)"));
}

TEST_F(LuaScriptObjectTest, AClosedConnectionAnswersNothing) {
    Bind("p", &r);
    ScriptVal app = pair.b->FindRemoteObject(1);
    ASSERT_TRUE(ToLua(pair.b, L, app));
    lua_setglobal(L, "app");
    shutdown(pair.a->GetSocket(), SHUT_RDWR);
    ASSERT_TRUE(WaitFor([&] { return !pair.b->Connected(); }));
    EXPECT_EQ("nil|nil|0|false", Run("return p.k, tostring(p), select('#', p(1)), p == app"));
    EXPECT_EQ("false|5", Run("return app:IsAppConnected(), app:GetTimeout()"));
    EXPECT_TRUE(TakeSeen().empty());
}

TEST_F(LuaScriptObjectTest, LocalObjectsAndFunctionValues) {
    ScriptVal local(&job);
    // Without a connection a local object has no Lua form.
    ASSERT_TRUE(ToLua(nullptr, L, local));
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_settop(L, 0);
    // Through a connection it is the proxy of that connection's reference, which counts the
    // object while the proxy lives, and reads back as the object itself.
    int32_t held = pair.a->GetLocalRefCount();
    ASSERT_TRUE(ToLua(pair.a, L, local));
    lua_setglobal(L, "o");
    EXPECT_EQ(held + 1, pair.a->GetLocalRefCount());
    EXPECT_EQ("ScriptObject", Run("return getmetatable(o)._typename(o)"));
    ScriptVal back;
    lua_getglobal(L, "o");
    ASSERT_TRUE(FromLua(L, -1, back));
    EXPECT_EQ(&job, back.ToLocalObject());
    lua_settop(L, 0);
    lua_pushnil(L);
    lua_setglobal(L, "o");
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(held, pair.a->GetLocalRefCount());

    // A function value becomes a method of proxies: called on a proxy it runs the member there.
    Bind("p", &job);
    ScriptSymbol* go = Job::s_Info.FindSymbol("Go", SSF_METHOD);
    ScriptVal function;
    uint64_t handle = reinterpret_cast<uintptr_t>(go);
    function.Set(SVT_Function, &handle);
    ASSERT_TRUE(ToLua(pair.b, L, function));
    lua_setglobal(L, "go");
    int before = job.m_GoCalls;
    EXPECT_EQ("went", Run("return go(p)"));
    EXPECT_EQ(before + 1, job.m_GoCalls);
    EXPECT_EQ("", Run("return go(5)"));
    EXPECT_EQ(before + 1, job.m_GoCalls);
}

TEST_F(LuaScriptObjectTest, ProxiesCountTheirReference) {
    Bind("p", &r);
    EXPECT_TRUE(WaitFor([&] { return r.m_Refs == 1; }));
    EXPECT_EQ(1, pair.b->GetRemoteRefCount());
    lua_pushnil(L);
    lua_setglobal(L, "p");
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(0, pair.b->GetRemoteRefCount());
    EXPECT_TRUE(WaitFor([&] { return r.m_Refs == 0; }));
}

TEST_F(LuaScriptObjectTest, SendNotifyReachesEveryRemoteObjectOfATable) {
    Bind("p1", &r);
    Bind("p2", &q);
    ScriptVal local(&job);
    ASSERT_TRUE(ToLua(pair.a, L, local));
    lua_setglobal(L, "o"); // a local object's proxy: not a remote object, skipped
    EXPECT_EQ("", Run("orvel.sendnotify({p1, 'text', x = p2, o}, 'Ping', 5)"));
    ASSERT_TRUE(WaitFor([&] {
        std::scoped_lock lock(g_SeenLock);
        return g_Seen.size() >= 2;
    }));
    std::vector<Seen> seen = TakeSeen();
    ASSERT_EQ(2u, seen.size());
    for (const Seen& s : seen) {
        EXPECT_EQ(SST_CallMemberFunction, s.id);
        EXPECT_EQ("0='Ping' 1=5 ", s.args);
    }
    EXPECT_EQ("error: Unsupported type for custom data!", Run("sendnotify(p1, 'Ping', io.stdout)"));
    EXPECT_EQ("", Run("sendnotify(5, 'Ping')"));

    // From native code, with a sender, to one remote object.
    lua_getglobal(L, "p1");
    ScriptVal target;
    ASSERT_TRUE(FromLua(L, -1, target));
    lua_settop(L, 0);
    SendNotify(target, "Ping", &job, ScriptVal(1), ScriptVal("two"));
    ASSERT_TRUE(WaitFor([&] {
        std::scoped_lock lock(g_SeenLock);
        return g_Seen.size() >= 1;
    }));
    seen = TakeSeen();
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ("0='Ping' 1=remote 2=1 3='two' 4=nil ", seen[0].args); // every key is sent, nil ones too
}

TEST_F(LuaScriptObjectTest, ProxyOfALocalObjectRunsItsCommandsInThisProcess) {
    // ToLua of a local object gives the proxy of side a's owner slot, whose id names the object
    // in this process only: its commands run on the object here, none goes to the peer.
    ScriptVal local(static_cast<ScriptObject*>(&r));
    ASSERT_TRUE(ToLua(pair.a, L, local));
    lua_setglobal(L, "o");
    EXPECT_EQ("ok|neg|1|nil|3", Run("return o + 2, -o, o(5)"));
    std::vector<Seen> seen = TakeSeen();
    ASSERT_EQ(3u, seen.size());
    EXPECT_EQ(SST_Add, seen[0].id);
    EXPECT_EQ("1=2 ", seen[0].args);
    EXPECT_EQ(SST_Unm, seen[1].id);
    EXPECT_EQ(SST_Call, seen[2].id);
    EXPECT_EQ("1=5 ", seen[2].args);
    // A method: the key read and the function call, with the proxy itself as an argument.
    EXPECT_EQ("'x',local,", Run("return o:Echo('x', o)"));
    // The object's own text: no connection took part.
    EXPECT_EQ(ScriptObjectText(&r), Run("return tostring(o)"));
    lua_pushnil(L);
    lua_setglobal(L, "o");
    lua_gc(L, LUA_GCCOLLECT, 0);
}

} // namespace

// Every metamethod and every method of every class registered in a state, called with a userdata of
// another class, a file handle, a light userdata and nil: never read as one of its own.
TEST_F(LuaScriptObjectTest, ForeignUserdataAreRefusedByEveryClass) {
    Bind("p", &r);
    lua_pushlightuserdata(L, &r);
    lua_setglobal(L, "light");
    // The methods of every framework type, from the descriptors themselves.
    lua_newtable(L);
    for (LuaType* type = g_LuaTypeList; type; type = type->m_Next) {
        if (!type->m_Name) continue;
        lua_newtable(L);
        int n = 0;
        for (auto* f = type->m_Functions; f && f->name; ++f) {
            lua_pushstring(L, f->name);
            lua_rawseti(L, -2, ++n);
        }
        lua_setfield(L, -2, type->m_Name);
    }
    lua_setglobal(L, "methods");

    EXPECT_EQ("ok", Run(R"LUA(
        local objects = { ScriptObject = p, Vector2 = class.Vector2(), Vector3f = class.Vector3f(),
                          Vector4 = class.Vector4(), Matrix4 = class.Matrix4(), MemBlock = MemBlock(4),
                          MultiPath = class.MultiPath('a;b') }
        -- The registered classes: every framework type with a metatable in this state, and the memory
        -- block (Lua's and LPeg's own classes check their userdata themselves).
        local registry = debug.getregistry()
        local classes = { MemBlock = registry.MemBlock }
        for name in pairs(methods) do classes[name] = registry[name] end
        local function names(msg, name, got)
            return msg == name .. ' expected, got ' .. got or msg == 'LuaClass expected, got ' .. got
        end
        for name, mt in pairs(classes) do
            local other = name == 'MemBlock' and objects.Vector3f or objects.MemBlock
            local bad = { { other, name == 'MemBlock' and 'Vector3f' or 'userdata' },
                          { io.stdout, 'userdata' }, { light, 'light userdata' } }
            for event, f in pairs(mt) do
                if type(f) == 'function' then
                    for _, b in ipairs(bad) do
                        local ok, msg = pcall(f, b[1], 1, 2)
                        if ok or not names(msg, name, b[2]) then
                            error(name .. '.' .. event .. ' with ' .. b[2] .. ': ' .. tostring(msg))
                        end
                    end
                    -- nil: the event yields no value
                    local ok, msg = pcall(f, nil, 1, 2)
                    if not ok then
                        error(name .. '.' .. event .. ' with nil: ' .. tostring(msg))
                    end
                end
            end
            local object = objects[name]
            local same = name ~= 'ScriptObject' and class[name] and class[name]() or objects.Vector2
            for _, method in ipairs(methods[name] or {}) do
                local m = object[method]
                for _, b in ipairs({ bad[1], bad[2], bad[3], { nil }, { same } }) do
                    local ok, msg = pcall(m, b[1], 1, 2)
                    if ok or msg ~= "Member functions must be called with a ':', not a '.'" then
                        error(name .. ':' .. method .. ': ' .. tostring(msg))
                    end
                end
            end
        end
        for name in pairs(objects) do assert(classes[name], name) end
        assert(#methods.Vector3f > 0 and #methods.ScriptObject > 0 and #methods.MultiPath > 0)
        -- A framework object of another class where a field handler wants its own.
        for _, c in ipairs({ { 'Vector3f', 'Matrix4' }, { 'Vector4', 'Vector2' }, { 'Vector2', 'ScriptObject' } }) do
            for _, event in ipairs({ '__index', '__newindex' }) do
                local ok, msg = pcall(classes[c[1]][event], objects[c[2]], 'X', 1)
                assert(not ok and msg == c[1] .. ' expected, got ' .. c[2], msg)
            end
        end
        return 'ok'
    )LUA"));
    // The crash reports of the issue: both now a plain error.
    EXPECT_EQ("error: LuaClass expected, got userdata",
              Run("return getmetatable(class.Vector3f()).__tostring(io.stdout)"));
    EXPECT_EQ("error: MemBlock expected, got Vector4",
              Run("return getmetatable(MemBlock(1)).__newindex(class.Vector4(), 1, 7)"));
}
