// Loading and starting the Python runtime, and the interpreter states (see PythonRuntime.h).
#include "scripting/python/PythonRuntime.h"

#include "platform/Log.h"
#include "script/core/RemoteApp.h"
#include "script/core/RemoteObject.h"
#include "script/core/ScriptConfig.h"
#include "script/core/ScriptConnect.h"
#include "script/core/ScriptLifecycle.h"
#include "script/core/ScriptVal.h"
#include "script/util/NativePath.h"
#include "scripting/python/PythonApi.h"
#include "scripting/python/PythonModule.h"
#include "scripting/python/PythonValues.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

PythonApi g_Py;

namespace {

const char kLibraryName[] = "libpython3.11.so.1.0";

std::atomic<bool> s_Available{false};
bool s_Loaded = false;
PyThreadState* s_MainThread = nullptr; // the starting thread's state, released
std::atomic<int> s_States{0};
// The thread that asked for the end while states were left (0: none asked): the runtime ends
// when that thread deletes the last state.
std::atomic<uint32_t> s_EndAskedBy{0};

uint32_t ThisThreadId() {
    return static_cast<uint32_t>(gettid());
}

void EndRuntime();
std::atomic<PythonEchoFn> s_Echo{nullptr};
std::atomic<int64_t> s_BindLimitMs{kPythonBindAppLimit.count()};
std::atomic<uint64_t> s_BindAppCount{0};

bool IsFolder(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The home from the environment: the first of the two variables that is set; "" when neither
// is (the runtime then finds its own prefix). False when the home named is no runtime home.
bool FindHome(std::string& home) {
    const char* text = getenv("PALLEX_PYTHON27_HOME");
    if (!text || !*text) text = getenv("PYTHONHOME");
    home.clear();
    if (!text || !*text) return true;
    home = NativePath(text);
    if (home.size() > 1 && home.back() == '/') home.pop_back();
    return IsFolder(home) && IsFolder(home + "/lib/python3.11");
}

// Resolves every entry; one line on standard error for each missing name.
bool ResolveEntries(void* library) {
    bool all = true;
#define PLX_PYTHON_RESOLVE(name)                                                                             \
    g_Py.name = reinterpret_cast<decltype(g_Py.name)>(dlsym(library, #name));                                \
    if (!g_Py.name) {                                                                                        \
        std::fprintf(stderr, "Missing Python import: %s\n", #name);                                          \
        all = false;                                                                                         \
    }
    PLX_PYTHON_ENTRIES(PLX_PYTHON_RESOLVE)
#undef PLX_PYTHON_RESOLVE
    std::fflush(stderr);
    return all;
}

bool Failed(const PyStatus& status) {
    return status._type != 0;
}

// Starts the runtime; true with the interpreter lock held by this thread.
bool StartRuntime(const std::string& home) {
    PyPreConfig pre;
    g_Py.PyPreConfig_InitPythonConfig(&pre);
    // The runtime leaves the process locale alone (it would set LC_CTYPE from the user's
    // locale) and speaks UTF-8 whatever the locale says.
    pre.configure_locale = 0;
    pre.coerce_c_locale = 0;
    pre.coerce_c_locale_warn = 0;
    pre.utf8_mode = 1;
    if (Failed(g_Py.Py_PreInitialize(&pre))) return false;
    if (g_Py.PyImport_AppendInittab("VorizuDudazo", InitOrvelModule) != 0 ||
        g_Py.PyImport_AppendInittab("ks_stdout", InitStdoutModule) != 0 ||
        g_Py.PyImport_AppendInittab("ks_stderr", InitStderrModule) != 0)
        return false;
    PyConfig config;
    g_Py.PyConfig_InitPythonConfig(&config);
    config.install_signal_handlers = 0; // the crash handler keeps its signals
    config.parse_argv = 0;
    config.safe_path = 1;
    bool ok = home.empty() || !Failed(g_Py.PyConfig_SetBytesString(&config, &config.home, home.c_str()));
    // A failed start is read from the status: the runtime's own exit on it would end the program.
    ok = ok && !Failed(g_Py.Py_InitializeFromConfig(&config));
    g_Py.PyConfig_Clear(&config);
    return ok;
}

std::string ProgramPath() {
    std::vector<char> buf(4096);
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    return n > 0 ? std::string(buf.data(), static_cast<size_t>(n)) : std::string();
}

// The state's thread state holds the interpreter lock for the life of the object.
class StateLock {
public:
    explicit StateLock(void* threadState) {
        g_Py.PyEval_RestoreThread(static_cast<PyThreadState*>(threadState));
    }
    ~StateLock() { g_Py.PyEval_SaveThread(); }
    StateLock(const StateLock&) = delete;
    StateLock& operator=(const StateLock&) = delete;
};

// The thread identifier by which the runtime finds a state's thread state (the thread that made it).
unsigned long ThreadIdent(void* threadState) {
    return static_cast<PyThreadState*>(threadState)->thread_id;
}

PyObject* MainModule() {
    return g_Py.PyImport_AddModule("__main__");
}

// flush() of sys.stdout and sys.stderr, whatever they are now; errors are dropped.
void FlushStreams() {
    for (const char* name : {"stdout", "stderr"}) {
        PyObject* stream = g_Py.PySys_GetObject(name);
        if (!stream || stream == g_Py.None()) continue;
        PyObject* flush = g_Py.PyObject_GetAttrString(stream, "flush");
        PyObject* result = flush ? g_Py.PyObject_CallObject(flush, nullptr) : nullptr;
        g_Py.Release(result);
        g_Py.Release(flush);
        g_Py.PyErr_Clear();
    }
}

// A new reference to the object of a dotted name under __main__; null (no error pending) when
// a part is missing.
PyObject* FindDotted(const char* name) {
    if (!name || !*name) return nullptr;
    PyObject* object = MainModule();
    if (!object) return nullptr;
    g_Py.Py_IncRef(object);
    std::string text(name);
    size_t start = 0;
    while (object && start <= text.size()) {
        size_t dot = text.find('.', start);
        if (dot == std::string::npos) dot = text.size();
        std::string part = text.substr(start, dot - start);
        PyObject* next = g_Py.PyObject_GetAttrString(object, part.c_str());
        g_Py.Py_DecRef(object);
        object = next;
        start = dot + 1;
    }
    if (!object) g_Py.PyErr_Clear();
    return object;
}

} // namespace

void EchoPythonText(const char* text, size_t length) {
    if (PythonEchoFn echo = s_Echo.load()) {
        echo(text, length);
        return;
    }
    std::fwrite(text, 1, length, stdout);
    std::fflush(stdout);
}

void SetPythonEcho(PythonEchoFn echo) {
    s_Echo = echo;
}

void SetPythonBindAppLimit(std::chrono::milliseconds limit) {
    s_BindLimitMs = limit.count();
}

uint64_t PythonBindAppCount() {
    return s_BindAppCount.load();
}

void LoadPythonRuntime() {
    if (s_Loaded) return;
    s_Loaded = true;
    const char* name = getenv("PALLEX_PYTHON_LIBRARY");
    if (!name || !*name) name = kLibraryName;
    // Global: the runtime's own extension modules resolve its symbols through it.
    void* library = dlopen(name, RTLD_NOW | RTLD_GLOBAL);
    if (!library) return;
    std::string home;
    bool ok = FindHome(home);
    ok = ResolveEntries(library) && ok;
    if (!ok) return;
    // The bridge uses 3.11's own (non-stable) interface: any other version is no use.
    const char* version = g_Py.Py_GetVersion();
    if (!version || std::strncmp(version, "3.11.", 5) != 0) return;
    if (!StartRuntime(home)) return;
    if (!ReadyProxyTypes()) {
        g_Py.PyErr_Clear();
        s_MainThread = g_Py.PyEval_SaveThread();
        return;
    }
    s_MainThread = g_Py.PyEval_SaveThread();
    s_Available = true;
}

bool IsPythonAvailable() {
    return s_Available.load();
}

void ShutdownPythonRuntime() {
    if (!s_Available.load()) return;
    // States still alive (the event scripts' end after the application's languages at exit): the
    // end waits for the last of them, when this thread deletes it.
    s_EndAskedBy = ThisThreadId();
    if (s_States.load()) return;
    EndRuntime();
}

namespace {

void EndRuntime() {
    s_EndAskedBy = 0;
    g_Py.PyEval_RestoreThread(s_MainThread);
    g_Py.Py_FinalizeEx();
    s_MainThread = nullptr;
    s_Available = false;
}

} // namespace

PythonState* NewPythonState() {
    if (!s_Available.load()) return nullptr;
    g_Py.PyEval_RestoreThread(s_MainThread);
    PyThreadState* threadState = g_Py.Py_NewInterpreter();
    if (!threadState) {
        // The main thread state is current again.
        g_Py.PyErr_Clear();
        g_Py.PyEval_SaveThread();
        return nullptr;
    }
    static const char* const kPreamble[] = {
        "import ks_stdout\n",
        "import ks_stderr\n",
        "import sys\n",
        "import types\n",
        "from collections import OrderedDict\n",
        "sys.stdout = ks_stdout\n",
        "sys.stderr = ks_stderr\n",
        "sys.dont_write_bytecode = True\n",
        "import VorizuDudazo as orvel\n",
        "__builtins__.orvel = orvel\n",
    };
    for (const char* text : kPreamble)
        g_Py.PyRun_SimpleStringFlags(text, nullptr);
    // sys.argv = [the program], and the program's folder first on the module path.
    const std::string program = ProgramPath();
    PyObject* argv = g_Py.PyList_New(0);
    PyObject* path = NewPyText(program.data(), program.size());
    if (argv && path && g_Py.PyList_Append(argv, path) == 0) g_Py.PySys_SetObject("argv", argv);
    g_Py.Release(path);
    g_Py.Release(argv);
    const size_t slash = program.rfind('/');
    if (slash != std::string::npos) {
        PyObject* folder = NewPyText(program.data(), slash == 0 ? 1 : slash);
        PyObject* search = g_Py.PySys_GetObject("path");
        if (folder && search && PyList_Check(search)) g_Py.PyList_Insert(search, 0, folder);
        g_Py.Release(folder);
    }
    g_Py.PyErr_Clear();
    g_Py.PyEval_SaveThread();
    auto* state = new PythonState();
    state->m_ThreadState = threadState;
    ++s_States;
    return state;
}

void PythonState::RunString(const char* text) {
    if (!text || m_Stop.load()) return;
    StateLock lock(m_ThreadState);
    PyObject* globals = g_Py.PyModule_GetDict(MainModule());
    PyObject* result = g_Py.PyRun_StringFlags(text, Py_file_input, globals, globals, nullptr);
    if (result) {
        g_Py.Py_DecRef(result);
    } else if (g_Py.PyErr_Occurred()) {
        // A script may end itself quietly; the runtime's printer would end the whole process on
        // SystemExit, so it never sees one.
        if (g_Py.PyErr_ExceptionMatches(*g_Py.PyExc_SystemExit))
            g_Py.PyErr_Clear();
        else
            g_Py.PyErr_Print();
    }
    FlushStreams();
    // A stop that came after the code ended leaves nothing pending for the state's later calls.
    if (m_Stop.load()) g_Py.PyThreadState_SetAsyncExc(ThreadIdent(m_ThreadState), nullptr);
}

void PythonState::RequestStop() {
    m_Stop = true;
    if (!s_Available.load() || !m_ThreadState) return;
    // The exception is set from a thread state of the state's own interpreter (the runtime looks
    // the target up among that interpreter's threads), made for the moment on this thread.
    auto* target = static_cast<PyThreadState*>(m_ThreadState);
    PyThreadState* here = g_Py.PyThreadState_New(target->interp);
    if (!here) return;
    g_Py.PyEval_RestoreThread(here);
    g_Py.PyThreadState_SetAsyncExc(ThreadIdent(m_ThreadState), *g_Py.PyExc_SystemExit);
    g_Py.PyThreadState_Clear(here);
    g_Py.PyThreadState_DeleteCurrent();
}

void PythonState::SetGlobal(const char* name, const ScriptVal& value) {
    if (!name) return;
    StateLock lock(m_ThreadState);
    PyObject* object = ScriptValToPy(value, nullptr);
    if (!object || g_Py.PyObject_SetAttrString(MainModule(), name, object) != 0) g_Py.PyErr_Clear();
    g_Py.Release(object);
}

bool PythonState::GetGlobal(const char* name, ScriptVal& value) {
    StateLock lock(m_ThreadState);
    PyObject* object = FindDotted(name);
    bool ok = object && PyToScriptVal(object, value);
    g_Py.Release(object);
    g_Py.PyErr_Clear();
    return ok;
}

int PythonState::GlobalType(const char* name) {
    StateLock lock(m_ThreadState);
    PyObject* object = FindDotted(name);
    if (!object) return SVT_Nil;
    int type = SVT_Nil;
    if (Py_TYPE(object) == g_Py.PyBool_Type)
        type = SVT_Boolean;
    else if (PyLong_Check(object) || g_Py.IsSubtype(object, g_Py.PyFloat_Type))
        type = SVT_Number;
    else if (g_Py.IsSubtype(object, g_Py.PyByteArray_Type))
        type = SVT_MemBlock;
    else if (PyUnicode_Check(object) || PyBytes_Check(object))
        type = SVT_String;
    else if (Py_TYPE(object) == g_Py.PyFunction_Type)
        type = SVT_Function;
    else if (PyList_Check(object) || PyDict_Check(object))
        type = SVT_Table;
    else if (RemoteObject* remote = ProxyReference(object))
        type = remote->GetObject() ? SVT_LocalObject : SVT_RemoteObject;
    g_Py.Py_DecRef(object);
    return type;
}

void PythonState::BindApp(const char* name, const char* second) {
    // The application object of this very process, through the script server. The search runs
    // without the interpreter lock; it gives up after the limit, and tries only while scripting
    // is active (a connect by name would wait for that without limit).
    ScriptVal app;
    const auto start = std::chrono::steady_clock::now();
    const auto limit = std::chrono::milliseconds(s_BindLimitMs.load());
    ++s_BindAppCount;
    const char* appName = g_ScriptConfig ? g_ScriptConfig->Name : nullptr;
    for (;;) {
        const auto left = limit - (std::chrono::steady_clock::now() - start);
        if (left <= std::chrono::milliseconds(0) || m_Stop.load()) break;
        if (g_ScriptingActive.load()) {
            const double seconds = std::chrono::duration<double>(left).count();
            app = ScriptApp(appName, nullptr, GetAppUUID(), "127.0.0.1", seconds);
            if (RemoteObject* remote = app.ToRemoteObject()) {
                // Calls on the application object wait for their answers without a limit.
                if (RemoteApp* connection = remote->GetApp()) connection->SetTimeOut(0.0);
                break;
            }
        }
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            std::chrono::milliseconds(100), limit - (std::chrono::steady_clock::now() - start)));
    }
    if (!app.IsRemoteObject())
        LogPrintf(2, "ERROR: Python could not reach the application object; %s%s%s stay None\n",
                  name ? name : "", second ? " and " : "", second ? second : "");
    else
        m_BoundApp = std::make_unique<ScriptVal>(app);
    StateLock lock(m_ThreadState);
    PyObject* object = app.IsRemoteObject() ? ScriptValToPy(app, nullptr) : g_Py.NewNone();
    PyObject* builtins = g_Py.PyEval_GetBuiltins();
    if (object && builtins) {
        g_Py.PyDict_SetItemString(builtins, "_thisapp", object);
        if (name) g_Py.PyDict_SetItemString(builtins, name, object);
        if (second) g_Py.PyDict_SetItemString(builtins, second, object);
    }
    g_Py.Release(object);
    g_Py.PyErr_Clear();
}

bool PythonState::BoundApp(ScriptVal& app) const {
    if (!m_BoundApp) return false;
    app = *m_BoundApp;
    return true;
}

void PythonState::Delete() {
    g_Py.PyEval_RestoreThread(static_cast<PyThreadState*>(m_ThreadState));
    // A stop's exception still pending would end the clean-up below instead.
    g_Py.PyThreadState_SetAsyncExc(ThreadIdent(m_ThreadState), nullptr);
    // The end of an interpreter joins its threads through the threading module, which takes the
    // thread that first imported it for the interpreter's main thread and would wait for that one
    // for ever when another thread ends the state: the thread that ends it becomes the main one.
    static const char kAdoptMainThread[] = "import sys\n"
                                           "t = sys.modules.get('threading')\n"
                                           "if t is not None and t._main_thread.ident != t.get_ident():\n"
                                           "    t._main_thread._ident = t.get_ident()\n";
    if (PyObject* scratch = g_Py.PyDict_New()) {
        g_Py.Release(g_Py.PyRun_StringFlags(kAdoptMainThread, Py_file_input, scratch, scratch, nullptr));
        g_Py.Py_DecRef(scratch);
    }
    g_Py.PyErr_Clear();
    g_Py.Py_EndInterpreter(static_cast<PyThreadState*>(m_ThreadState));
    g_Py.PyThreadState_Swap(s_MainThread);
    g_Py.PyEval_SaveThread();
    const bool last = --s_States == 0;
    delete this;
    if (!last || s_EndAskedBy.load() == 0) return;
    if (s_EndAskedBy.load() == ThisThreadId())
        EndRuntime();
    else
        LogPrintf(
            1, "WARNING: Python stays running at exit: its last interpreter state ended on another thread\n");
}
