// Starting and stopping scripting, the hidden connection methods of the host application object,
// starting the script-server program, and the library's load and unload.
#include "script/core/ScriptLifecycle.h"
#include "script/crash/ExceptionHandler.h"

#include "script/core/Lock.h"
#include "script/core/MemBlock.h"
#include "script/core/RemoteApp.h"
#include "script/core/RemoteLogin.h"
#include "script/core/ScriptArgs.h"
#include "script/core/ScriptConfig.h"
#include "script/core/ScriptConnect.h"
#include "script/core/ScriptLog.h"
#include "script/core/ScriptObject.h"
#include "script/util/DataFolders.h"
#include "script/util/Spawn.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

std::atomic<bool> g_ScriptingActive{false};
ScriptVal g_HostInfo;
int32_t g_ScriptServerExitDelay = 300;
uint32_t g_AllThreads[kMaxScriptThreads];
Lock* g_pThreadLock = nullptr;
std::atomic<int32_t> g_ThreadCount{0};
void* g_KsScriptDLLInstance = nullptr;

namespace {

void* s_Instance = nullptr;
// Never destroyed: dropping the server's object at exit would send a packet after the packet
// code's own statics are gone.
ScriptVal& s_ServerConnection = *new ScriptVal; // the script server's application object
ScriptVal& s_Registration = *new ScriptVal;     // the answer of the last "AddHost"
// Why the last start did not register ("" when it did, or had nothing to register); written
// and read on the owner thread.
std::string& s_StartError = *new std::string;

// The dialog toolkit is the main program's own; these are the points where it would be closed.
void DialogToolkitControlsClose() {}
void DialogToolkitClose() {}

void EnterThread(bool count) {
    const uint32_t id = GetMsgThreadId();
    if (g_pThreadLock) {
        std::scoped_lock lock(*g_pThreadLock);
        for (uint32_t& slot : g_AllThreads) {
            if (slot == 0) {
                slot = id;
                break;
            }
        }
    }
    if (count) g_ThreadCount.fetch_add(1);
}

void LeaveThread(bool count) {
    if (count) g_ThreadCount.fetch_sub(1);
    const uint32_t id = GetMsgThreadId();
    if (!g_pThreadLock) return;
    std::scoped_lock lock(*g_pThreadLock);
    for (uint32_t& slot : g_AllThreads) {
        if (slot == id) {
            slot = 0;
            break;
        }
    }
}

__attribute__((constructor)) void LibraryLoad() {
    g_pThreadLock = new Lock;
    EnterThread(false);
    const char* delay = getenv("ORVELSCRIPT_EXIT_DELAY");
    if (delay && *delay) {
        char* end = nullptr;
        long value = strtol(delay, &end, 10);
        if (end && *end == 0 && value >= -1 && value < 1000000)
            g_ScriptServerExitDelay = static_cast<int32_t>(value);
    }
    GetConnectionLog(); // set up now, so that the log is there before any thread starts
}

__attribute__((destructor)) void LibraryUnload() {
    LeaveThread(false);
    // The lock stays: threads the process did not join may still leave the table.
}

// ---- Hidden methods of the host application object

bool IsServerConnection(RemoteApp* app) {
    RemoteObject* server = s_ServerConnection.ToRemoteObject();
    return app && server && server->GetApp() == app;
}

void AdoptSocket(int s, ScriptArgs& args) {
    const ScriptVal& name = args.FindKeyConst(2.0);
    auto* app = new ConnectApp();
    // The server says whether the peer logged in with it (argument 4); only the server's word
    // counts, which is why the hand-over must come over this process's registration.
    app->SetPeerVouched(args.FindKeyConst(4.0).ToBoolean(false));
    ScriptVal peer = app->Adopt(s, name.IsString() ? name.ToString() : "unknown", args.FindKeyConst(3.0));
    args.ReturnBoolean(!peer.IsNil());
}

// The old hand-over passed a Windows protocol-information record: no such record exists here.
void HiddenConnect(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    MemBlock block = args.FindKeyConst(1.0).ToMemBlock();
    if (args.FindKeyConst(1.0).IsMemBlock() && block.size == 372)
        GetConnectionLog().PrintF("__Connect: socket records of the old form are not supported\n");
    args.ReturnBoolean(false);
}

// The socket itself arrives with this very command, and only the script server may hand one
// over: on this process's own registration connection.
void HiddenNewConnect(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    int fd = TakeCommandDescriptor();
    const ScriptVal& block = args.FindKeyConst(1.0);
    struct stat info {};
    if (!block.IsMemBlock() || block.ToMemBlock().size != 16 || fd < 0 ||
        !IsServerConnection(args.GetApp()) || fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode)) {
        if (fd >= 0) close(fd);
        args.ReturnBoolean(false);
        return;
    }
    AdoptSocket(fd, args);
}

void AddHiddenMethods() {
    ScriptConfig* config = g_ScriptConfig;
    ScriptObject* host = config->GetHostObject(config->UserData);
    ScriptInfo* info = host ? host->GetScriptInfo() : nullptr;
    if (!info) return;
    // Symbols are never taken out of a class: each start adds the three again, the newest first.
    constexpr unsigned long flags = SSF_METHOD | SSF_HIDDEN;
    new ScriptSymbol(0, "__Connect", flags, &HiddenConnect, *info, "", "");
    new ScriptSymbol(0, "__NewConnect", flags, &HiddenNewConnect, *info, "", "");
    new ScriptSymbol(0, "__Login", flags, &RemoteLoginMethod, *info, "", "");
}

// One attempt at reaching the script server and registering.
bool ConnectServer(double connectTimeout, bool setReplyTimeout) {
    // The connection of an earlier attempt is let go of, so that the server drops what was
    // registered over it: an "AddHost" whose answer came too late still added a record, and the
    // server would hand sockets over that connection, which this process no longer takes them on.
    if (RemoteObject* old = s_ServerConnection.ToRemoteObject())
        if (RemoteApp* app = old->GetApp()) app->Disconnect();
    // Nor does an answer of an earlier attempt, or of an earlier start, count for this one: a start
    // after a stop whose server has gone since would take it for its own and start no server.
    s_Registration = ScriptVal();
    s_ServerConnection = ScriptApp(nullptr, nullptr, ScriptVal(), "127.0.0.1", connectTimeout);
    RemoteObject* server = s_ServerConnection.ToRemoteObject();
    if (!server || !server->GetApp()) return false;
    // Registrations go only over this user's local socket (the connect never takes another).
    if (!IsSameUserUnixSocket(server->GetApp()->GetSocket())) return false;
    if (setReplyTimeout) server->GetApp()->SetTimeOut(1.0);
    s_Registration = s_ServerConnection.CallMember("AddHost", g_HostInfo);
    return true;
}

void BuildHostInfo(const ScriptVal& info) {
    if (info.IsTable())
        g_HostInfo = info;
    else
        g_HostInfo = SVT_Table;
    const char* name = g_ScriptConfig ? g_ScriptConfig->Name : nullptr;
    if (name)
        g_HostInfo.FindKey("Name") = name;
    else
        g_HostInfo.FindKey("Name") = ScriptVal();
    g_HostInfo.FindKey("ProcessID") = static_cast<double>(getpid());
    g_HostInfo.FindKey("UUID") = GetAppUUID();
    g_HostInfo.FindKey("SupportsNewConnect") = true;
}

void PostedStart(void*) {
    DoStartScripting();
}

} // namespace

void RegisterScriptThread() {
    EnterThread(true);
    // A registered thread's stack overflow reaches the crash handler on a stack of its own.
    KsExceptionHandler::PrepareThread();
}
void UnregisterScriptThread() {
    KsExceptionHandler::ReleaseThread();
    LeaveThread(true);
}

ScriptVal GetScriptServerConnection() {
    return s_ServerConnection;
}

bool StartScripting(void* instance, const ScriptVal& info) {
    if (g_ScriptingActive.load()) return true;
    s_Instance = instance;
    BuildHostInfo(info);
    return DoStartScripting();
}

void DeferStartScripting(void* instance, const ScriptVal& info) {
    if (g_ScriptingActive.load()) return;
    s_Instance = instance;
    BuildHostInfo(info);
    if (!GetScriptWnd()) CreateScriptWindow(instance);
    PostMsg(GetScriptWnd(), MSG_USER, reinterpret_cast<MsgWParam>(&PostedStart), 0);
}

bool DoStartScripting() {
    if (g_ScriptingActive.load()) return true;
    s_StartError.clear();
    ScriptConfig* config = g_ScriptConfig;
    if (config && (config->Flags & SCRIPTCONFIG_NETWORK)) {
        // The connects below take the connect lock, which comes before g_AppLock: taken here
        // first, a client connect of another thread cannot hold it while it waits for g_AppLock.
        std::scoped_lock connects(ConnectLock());
        std::scoped_lock lock(g_AppLock);
        if (!GetScriptWnd()) {
            GetConnectionLog().PrintF("CreateScriptWindow %s\n", "orvelScriptWnd");
            CreateScriptWindow(s_Instance);
        }
        AddHiddenMethods();
        // Each connect lets go of the connection before it, and with it what was registered
        // there: only an answer of this start means that the process is registered.
        bool registered = ConnectServer(0.01, true) && !s_Registration.IsNil();
        // A server cannot serve in a socket folder that is not this user's own: none is started.
        std::string problem;
        if (!registered && config->Name && GetScriptSocketFolder(&problem).empty()) {
            s_StartError =
                "cannot register \"" + std::string(config->Name) + "\": script server socket " + problem;
        } else {
            for (int start = 0; start < 10 && s_Registration.IsNil(); ++start) {
                if (!config->Name) break;
                StartServer();
                for (int attempt = 0; attempt < 10 && s_Registration.IsNil(); ++attempt) {
                    if (!ConnectServer(1.0, false)) {
                        GetConnectionLog().PrintF("Failed to connect to script server: Err %d, retrying %d\n",
                                                  errno, attempt);
                        // A server just started needs a moment to open its socket.
                        std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    } else if (s_Registration.IsNil()) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    } else {
                        registered = true;
                    }
                }
            }
            if (!registered && config->Name)
                s_StartError =
                    "cannot register \"" + std::string(config->Name) + "\": no script server answered";
        }
        if (!s_StartError.empty()) ScriptLog(SCRIPTLOG_ERROR, "ERROR: %s\n", s_StartError.c_str());
    }
    // Active either way: the process still serves its own scripts.
    g_ScriptingActive = true;
    return s_StartError.empty();
}

const std::string& GetStartScriptingError() {
    return s_StartError;
}

void StopScripting() {
    if (!g_ScriptingActive.load()) return;
    g_ScriptingActive = false;
    ScriptConfig* config = g_ScriptConfig;
    if (config && (config->Flags & SCRIPTCONFIG_NETWORK) && config->Name)
        s_ServerConnection.CallMember("RemoveHost", ScriptVal(static_cast<double>(getpid())));
    DestroyScriptWindow(); // runs the commands still queued for the window, which queue answers
    // The answers still queued go out before the process may end and close its sockets: the
    // one to a "Quit" that stopped this process is queued just before the stop.
    RemoteApp::FlushConnections(2.0);
}

void CleanupScripting() {
    if (g_ScriptingActive.load()) StopScripting();
    DialogToolkitControlsClose();
    DialogToolkitClose();
}

bool StartServer() {
    std::string folder = ProgramFolderPath();
    GetConnectionLog().PrintF("StartServer orvelScript -s in %s\n", folder.c_str());
    std::string program = ProgramPath("orvelScript");
    SpawnOptions options;
    options.detached = true;
    options.inheritStdio = false;
    options.workingFolder = folder;
    int pid = program.empty() ? -1 : SpawnProcess({program, "-s"}, options);
    if (pid > 0) {
        GetConnectionLog().PrintF("started server [%d]\n", pid);
        ReleaseProcess(pid);
    } else {
        GetConnectionLog().PrintF("Failed to StartServer: Err %d\n", errno);
    }
    return true;
}

void _RemoveScriptObject(void*) {}
