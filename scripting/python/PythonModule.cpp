// The application's module "VorizuDudazo" and the output modules "ks_stdout" and "ks_stderr".
// The module gives Python scripts the connection functions and the utility library that Lua
// scripts get, on the same implementations (script/util). Functions that wait (for a process, a
// lock, a peer or the clock) give the interpreter lock up meanwhile, so that other Python threads
// and states keep running.
#include "scripting/python/PythonModule.h"

#include "script/core/RemoteObject.h"
#include "script/core/ScriptArgs.h"
#include "script/core/ScriptConfig.h"
#include "script/core/ScriptConnect.h"
#include "script/core/ScriptLifecycle.h"
#include "script/core/ScriptObject.h"
#include "script/core/ScriptVal.h"
#include "script/lua/LuaOpen.h"
#include "script/util/Defrag.h"
#include "script/util/FolderSearch.h"
#include "script/util/GlobalLock.h"
#include "script/util/LuaUtil.h"
#include "script/util/NameUtil.h"
#include "script/util/PathUtil.h"
#include "script/util/UtilOps.h"
#include "scripting/python/PythonValues.h"

#include <climits>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// A text argument: absent (an optional one not given) or the bytes of a str or bytes object.
struct TextArg {
    // Stays false when an optional argument is left out, which is how a missing argument is told
    // from an empty string.
    bool given = false;
    std::string text;
    // Null for an argument left out, "" for an empty one. The pointer goes into text, so it lives
    // no longer than this TextArg.
    const char* Get() const { return given ? text.c_str() : nullptr; }
};

// Parses the positional arguments by a format of the runtime's argument parser, where "s" takes
// a str (UTF-8 with "surrogateescape") or a bytes object into a TextArg*, "d" a double*, "b" a
// bool* and "O" a PyObject** (borrowed); "|" starts the optional ones. False with the runtime's
// argument error raised.
bool ParseArgs(PyObject* args, const char* format, ...) {
    // Matches the six slots spelled out in the PyArg_ParseTuple call below; a longer format needs
    // both raised together.
    constexpr int kMax = 6;
    std::string runtimeFormat;
    char kinds[kMax];
    void* targets[kMax];
    // Starts null so that an optional object the caller left out can be recognised after parsing,
    // as the runtime does not write to its slot.
    PyObject* objects[kMax] = {};
    // The runtime's "b" stores one unsigned char, not a bool, so flags land here first and are
    // converted in the second loop.
    char flags[kMax] = {};
    void* slots[kMax] = {};
    int count = 0;
    va_list list;
    va_start(list, format);
    // The first loop only translates the format and collects addresses. Nothing is converted until
    // the runtime has accepted the whole tuple. For example "s|b" becomes "O|b", with slots[0] at
    // objects[0] and slots[1] at flags[1].
    for (const char* f = format; *f; ++f) {
        if (*f == '|') {
            runtimeFormat += '|';
            continue;
        }
        // Keeps the arrays from being overrun by a seventh letter.
        if (count == kMax) break;
        kinds[count] = *f;
        targets[count] = va_arg(list, void*);
        switch (*f) {
        case 's':
        case 'O':
            // Text is requested as a plain object too, because PyTextBytes below does the
            // conversion and takes both str and bytes.
            runtimeFormat += 'O';
            slots[count] = &objects[count];
            break;
        case 'b':
            runtimeFormat += 'b';
            slots[count] = &flags[count];
            break;
        default: // 'd'
            runtimeFormat += 'd';
            slots[count] = targets[count];
            break;
        }
        ++count;
    }
    va_end(list);
    // Passing all six slots is harmless for shorter formats: the runtime reads as many as the
    // format has letters, and the rest are null.
    if (!g_Py.PyArg_ParseTuple(args, runtimeFormat.c_str(), slots[0], slots[1], slots[2], slots[3], slots[4],
                               slots[5]))
        return false;
    for (int i = 0; i < count; ++i) {
        // An omitted "O" leaves the caller's variable as it was initialised, and so does an
        // omitted "d", which the runtime writes straight into the caller's double.
        if (kinds[i] == 'O' && objects[i]) *static_cast<PyObject**>(targets[i]) = objects[i];
        // Unlike "O" and "d", an omitted "b" is written as false, whatever value the caller gave
        // its variable beforehand.
        if (kinds[i] == 'b') *static_cast<bool*>(targets[i]) = flags[i] != 0;
        if (kinds[i] != 's' || !objects[i]) continue;
        auto* text = static_cast<TextArg*>(targets[i]);
        // PyTextBytes leaves no exception pending on failure, so one has to be raised here before
        // returning false; a null result without an exception is an error to the runtime.
        if (!PyTextBytes(objects[i], text->text)) {
            g_Py.PyErr_SetString(*g_Py.PyExc_TypeError, "argument must be str or bytes");
            return false;
        }
        // Get() hands the text on as a C string, which would end early at an embedded null, so
        // such text is refused rather than cut.
        if (text->text.find('\0') != std::string::npos) {
            g_Py.PyErr_SetString(*g_Py.PyExc_ValueError, "embedded null character");
            return false;
        }
        // Set last, so an argument counts as given only once its bytes have passed both checks.
        text->given = true;
    }
    return true;
}

PyObject* Bool(bool value) {
    return g_Py.PyBool_FromLong(value);
}

PyObject* Text(const std::string& text) {
    return NewPyText(text.data(), text.size());
}

// A 32-bit signed reading of a count, as the listing gives sizes and times.
PyObject* Long32(int64_t value) {
    // The unsigned casts keep the low 32 bits, which are then read as signed: 3000000000 comes out
    // as -1294967296.
    return g_Py.PyLong_FromLong(static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value))));
}

// Takes over the caller's reference to value. The dictionary holds a reference of its own, so this
// one is dropped whether or not the insertion worked. A null value adds no key and leaves its
// exception pending for the caller to deal with.
void SetItem(PyObject* dict, const char* key, PyObject* value) {
    if (value) g_Py.PyDict_SetItemString(dict, key, value);
    g_Py.Release(value);
}

PyObject* orvel_scriptapp(PyObject*, PyObject* args) {
    TextArg name, host, uuid, key;
    double timeout = 0.0;
    // The script's order is name, host, timeout, uuid, key, which differs from the parameter order
    // of ScriptApp below.
    if (!ParseArgs(args, "|ssdss", &name, &host, &timeout, &uuid, &key)) return nullptr;
    ScriptVal app;
    {
        // No Python object may be touched inside this scope. The arguments are already copied into
        // the TextArgs, and the result is turned into a Python object only after the scope has
        // taken the lock back.
        PythonUnlocked unlocked;
        app = ScriptApp(name.Get(), key.Get(), uuid.given ? ScriptVal(uuid.Get()) : ScriptVal(),
                        host.given ? host.Get() : "127.0.0.1", timeout);
    }
    return ScriptValToPy(app, nullptr);
}

PyObject* orvel_scriptobject(PyObject*, PyObject* args) {
    PyObject* proxy = nullptr;
    double low = 0, high = 0;
    if (!ParseArgs(args, "Odd", &proxy, &low, &high)) return nullptr;
    RemoteObject* remote = ProxyReference(proxy);
    // Reduces a number to its low 32 bits: 2.9 gives 2 and -1 gives 0xFFFFFFFF. Infinities, NaN
    // and magnitudes from 9.2e18 up give 0, since converting a double outside the 64-bit range is
    // undefined.
    auto word = [](double d) -> uint64_t {
        return std::isfinite(d) && std::fabs(d) < 9.2e18 ? static_cast<uint32_t>(static_cast<int64_t>(d)) : 0;
    };
    // Answers None without contacting the peer when the proxy has no remote object or application,
    // or when both halves reduce to 0, as 0.5 and 0 do.
    if (!remote || !remote->GetApp() || (word(low) | (word(high) << 32)) == 0) return g_Py.NewNone();
    ScriptVal reply;
    {
        PythonUnlocked unlocked;
        ScriptArgs request;
        // The request carries the doubles as the script gave them; the reduced words serve only
        // the zero test above.
        request.FindKey(1.0) = low;
        request.FindKey(2.0) = high;
        reply = remote->DoCommand(SSID_LocalObject, request);
    }
    // The answer is read from the reply's entry under key -1, with the interpreter lock held
    // again.
    return ScriptValToPy(reply.FindKeyConst(-1.0), nullptr);
}

PyObject* orvel_pinghosts(PyObject*, PyObject* args) {
    TextArg name;
    // Used when the script gives no timeout; ParseArgs leaves an omitted double alone.
    double timeout = 1.0;
    if (!ParseArgs(args, "|sd", &name, &timeout)) return nullptr;
    ScriptVal hosts;
    bool found;
    {
        PythonUnlocked unlocked;
        // Here an omitted name becomes an empty string, not null as in orvel_scriptapp.
        found = Ping(name.given ? name.Get() : "", timeout, hosts);
    }
    return found ? ScriptValToPy(hosts, nullptr) : g_Py.NewNone();
}

PyObject* orvel_wait(PyObject*, PyObject* args) {
    double seconds = 0;
    if (!ParseArgs(args, "d", &seconds)) return nullptr;
    // Zero, negative and NaN arguments all fail this test and return at once.
    if (seconds > 0) {
        // Caps the wait at the largest 32-bit count of milliseconds, about 49.7 days, which also
        // makes infinity convertible to an integer.
        double ms = std::fmin(seconds * 1000.0, 4294967295.0);
        uint64_t whole = static_cast<uint64_t>(ms);
        // Parts of a millisecond are dropped. 1.5 seconds gives 1500 ms, so 1 second and 500000000
        // nanoseconds.
        timespec t{static_cast<time_t>(whole / 1000), static_cast<long>(whole % 1000) * 1000000L};
        PythonUnlocked unlocked;
        // When a signal interrupts the sleep, nanosleep writes the remaining time back into t, so
        // the loop goes on with the rest instead of starting over.
        while (nanosleep(&t, &t) != 0 && errno == EINTR) {
        }
    }
    return g_Py.NewNone();
}

PyObject* orvel_stripname(PyObject*, PyObject* args) {
    TextArg text;
    if (!ParseArgs(args, "s", &text)) return nullptr;
    // Room for the input's length and a terminator, so StripName must not produce more than it was
    // given.
    std::string out(text.text.size() + 1, '\0');
    StripName(out.data(), text.Get());
    // Drops the unused tail of the buffer, which would otherwise reach Python as null characters.
    out.resize(std::strlen(out.c_str()));
    return Text(out);
}

PyObject* orvel_isvalidname(PyObject*, PyObject* args) {
    TextArg text;
    if (!ParseArgs(args, "s", &text)) return nullptr;
    return Bool(IsValidName(text.Get()));
}

PyObject* orvel_readdir(PyObject*, PyObject* args) {
    TextArg pattern;
    if (!ParseArgs(args, "s", &pattern)) return nullptr;
    // The result mixes two kinds of keys: integers for the entries found, and the strings
    // "Pattern" and "Parent" for the searched path. A pattern that matches nothing still gives a
    // dictionary, without integer keys.
    PyObject* result = g_Py.PyDict_New();
    if (!result) return nullptr;
    FolderSearch search;
    FolderEntry entry;
    long n = 0;
    for (bool ok = search.First(pattern.Get(), entry); ok; ok = search.Next(entry)) {
        // Skipped before n is raised, so the integer keys run without gaps.
        if (entry.name == "." || entry.name == "..") continue;
        PyObject* item = g_Py.PyDict_New();
        if (!item) break;
        SetItem(item, "Name", Text(entry.name));
        SetItem(item, "Size", Long32(static_cast<int64_t>(entry.size)));
        SetItem(item, "IsArchive", Bool(entry.IsArchive()));
        SetItem(item, "IsHidden", Bool(entry.IsHidden()));
        SetItem(item, "IsReadOnly", Bool(entry.IsReadOnly()));
        SetItem(item, "IsSystem", Bool(entry.IsSystem()));
        SetItem(item, "IsDir", Bool(entry.IsDir()));
        // A time of -1 means the entry has none to give; the write time stands in for it, here and
        // for the access time.
        SetItem(item, "CreateTime", Long32(entry.createTime == -1 ? entry.writeTime : entry.createTime));
        SetItem(item, "AccessTime", Long32(entry.accessTime == -1 ? entry.writeTime : entry.accessTime));
        SetItem(item, "WriteTime", Long32(entry.writeTime));
        // Numbering starts at 1, as in a Lua array. PyDict_SetItem takes references of its own to
        // key and value, so both are released here.
        PyObject* index = g_Py.PyLong_FromLong(++n);
        if (index) g_Py.PyDict_SetItem(result, index, item);
        g_Py.Release(index);
        g_Py.Py_DecRef(item);
    }
    std::string full;
    if (FullPathName(pattern.Get(), full, PATH_MAX)) {
        size_t cut = full.rfind('\\');
        SetItem(result, "Pattern", Text(cut == std::string::npos ? full : full.substr(cut + 1)));
        SetItem(result, "Parent", Text(cut == std::string::npos ? std::string() : full.substr(0, cut + 1)));
    }
    // A failed insertion above may have left an exception pending, and returning a result with one
    // pending is an error to the runtime. The listing is returned with whatever was added.
    g_Py.PyErr_Clear();
    return result;
}

PyObject* orvel_createdir(PyObject*, PyObject* args) {
    TextArg path;
    if (!ParseArgs(args, "s", &path)) return nullptr;
    return Bool(CreateFolderPath(path.Get(), PATH_MAX));
}

PyObject* orvel_removedir(PyObject*, PyObject* args) {
    TextArg path;
    if (!ParseArgs(args, "s", &path)) return nullptr;
    return Bool(RemoveFolder(path.Get()));
}

PyObject* orvel_crash(PyObject*, PyObject*) {
    // A fault for the crash handler to report.
    volatile int* volatile zero = nullptr;
    *zero = 0;
    return g_Py.NewNone();
}

PyObject* orvel_suspend(PyObject*, PyObject*) {
    SuspendMachine();
    return g_Py.NewNone();
}

PyObject* orvel_noise(PyObject*, PyObject* args) {
    // With no arguments this samples the origin with one octave. The values are narrowed to float
    // for NoiseOctaves, so digits beyond float precision have no effect.
    double x = 0, y = 0, z = 0, octaves = 1;
    if (!ParseArgs(args, "|dddd", &x, &y, &z, &octaves)) return nullptr;
    return g_Py.PyFloat_FromDouble(NoiseOctaves(static_cast<float>(x), static_cast<float>(y),
                                                static_cast<float>(z), static_cast<float>(octaves)));
}

PyObject* orvel_fileexists(PyObject*, PyObject* args) {
    TextArg path;
    if (!ParseArgs(args, "s", &path)) return nullptr;
    return Bool(FileExists(path.Get()));
}

PyObject* orvel_direxists(PyObject*, PyObject* args) {
    TextArg path;
    if (!ParseArgs(args, "s", &path)) return nullptr;
    return Bool(FolderExists(path.Get()));
}

PyObject* orvel_executebg(PyObject*, PyObject* args) {
    TextArg line;
    bool wait = false;
    if (!ParseArgs(args, "s|b", &line, &wait)) return nullptr;
    int code = 0;
    bool started;
    {
        PythonUnlocked unlocked;
        started = StartCommandLine(line.Get(), wait, &code);
    }
    if (!started) return Bool(false);
    // A waiting call gives the integer code, any other successful start gives True, and a failed
    // start gives False. In Python 0 == False, so a waiting script has to tell code 0 from a
    // failed start by type.
    return wait ? g_Py.PyLong_FromLong(code) : Bool(true);
}

PyObject* orvel_getcurrentdir(PyObject*, PyObject*) {
    std::string folder = CurrentFolder();
    // Scripts can append a file name directly: the result ends in a backslash, without doubling
    // one already there.
    if (folder.empty() || folder.back() != '\\') folder += '\\';
    return Text(folder);
}

PyObject* orvel_setcurrentdir(PyObject*, PyObject* args) {
    TextArg path;
    if (!ParseArgs(args, "s", &path)) return nullptr;
    return Bool(SetCurrentFolder(path.Get()));
}

PyObject* orvel_getpid(PyObject*, PyObject*) {
    return g_Py.PyLong_FromLong(getpid());
}

PyObject* orvel_fullpath(PyObject*, PyObject* args) {
    TextArg path;
    if (!ParseArgs(args, "s", &path)) return nullptr;
    std::string full;
    return FullPathName(path.Get(), full, PATH_MAX) ? Text(full) : g_Py.NewNone();
}

PyObject* orvel_startserver(PyObject*, PyObject*) {
    StartServer();
    return g_Py.NewNone();
}

PyObject* orvel_getappname(PyObject*, PyObject*) {
    if (!g_ScriptConfig || !g_ScriptConfig->Name) return g_Py.NewNone();
    return NewPyText(g_ScriptConfig->Name);
}

PyObject* orvel_getappuuid(PyObject*, PyObject*) {
    const char* text = GetAppUUID().ToString(nullptr);
    return text ? NewPyText(text) : g_Py.NewNone();
}

PyObject* orvel_createuuid(PyObject*, PyObject*) {
    // Kept in a named variable so that the value outlives the text pointer taken from it until
    // NewPyText has run.
    ScriptVal uuid = CreateUUID();
    const char* text = uuid.ToString(nullptr);
    return text ? NewPyText(text) : g_Py.NewNone();
}

PyObject* orvel_getclipboard(PyObject*, PyObject*) {
    std::string text;
    return GetClipboardText(text) ? Text(text) : g_Py.NewNone();
}

PyObject* orvel_setclipboard(PyObject*, PyObject* args) {
    TextArg text;
    if (!ParseArgs(args, "|s", &text)) return nullptr;
    // Called without an argument, this passes null on, which is distinct from passing an empty
    // string.
    SetClipboardText(text.Get());
    return g_Py.NewNone();
}

PyObject* orvel_tounc(PyObject*, PyObject* args) {
    TextArg path;
    if (!ParseArgs(args, "s", &path)) return nullptr;
    std::string out(PATH_MAX, '\0');
    if (!ConvertToUNCPath(path.Get(), out.data(), PATH_MAX)) return g_Py.NewNone();
    // The buffer has PATH_MAX bytes; only the part before the terminator belongs to the result.
    out.resize(std::strlen(out.c_str()));
    return Text(out);
}

PyObject* orvel_obtaingloballock(PyObject*, PyObject* args) {
    TextArg name;
    double timeout = 0;
    if (!ParseArgs(args, "s|d", &name, &timeout)) return nullptr;
    // Milliseconds, truncated to the 32-bit count of a system wait, whose largest value means no
    // limit; 0 tries once.
    const uint32_t count = std::isfinite(timeout) && timeout > -4294967296.0 && timeout < 4294967296.0
                               ? static_cast<uint32_t>(static_cast<int64_t>(timeout))
                               : 0xFFFFFFFFu;
    // 250.7 waits 250 ms. -1 wraps to 0xFFFFFFFF and so becomes -1, no limit; NaN, infinities and
    // values outside the 32-bit range end there too. An omitted timeout is 0. Note the unit:
    // orvel_wait takes seconds.
    const int64_t ms = count == 0xFFFFFFFFu ? -1 : static_cast<int64_t>(count);
    GlobalLockResult result;
    {
        PythonUnlocked unlocked; // the lock belongs to this thread all the same
        result = ObtainGlobalLock(name.Get(), ms);
    }
    // An abandoned lock is the caller's now, but reported as not obtained.
    return Bool(result == GlobalLockResult::Acquired);
}

PyObject* orvel_releasegloballock(PyObject*, PyObject* args) {
    TextArg name;
    if (!ParseArgs(args, "s", &name)) return nullptr;
    return Bool(ReleaseGlobalLock(name.Get()));
}

PyObject* orvel_defragfile(PyObject*, PyObject* args) {
    TextArg path;
    if (!ParseArgs(args, "s", &path)) return nullptr;
    int code;
    {
        PythonUnlocked unlocked;
        code = Defrag(path.Get());
    }
    // Defrag reports success as 0, so the code is inverted into True for the script.
    return Bool(code == 0);
}

PyObject* orvel_defragsequence(PyObject*, PyObject* args) {
    TextArg path;
    if (!ParseArgs(args, "s", &path)) return nullptr;
    {
        PythonUnlocked unlocked;
        // The code is dropped here: the script gets True whatever Defrag returned, unlike with
        // orvel_defragfile.
        Defrag(path.Get());
    }
    return Bool(true);
}

PyObject* orvel_readfile(PyObject*, PyObject* args) {
    TextArg path;
    if (!ParseArgs(args, "s", &path)) return nullptr;
    std::string text;
    ScriptVal value;
    // A file that cannot be read and text that cannot be parsed both give None, so a script cannot
    // tell the two apart.
    if (!ReadDataText(path.Get(), text, nullptr) ||
        !value.FromText(text.c_str(), GetSerializePrologue(), nullptr, 0))
        return g_Py.NewNone();
    return ScriptValToPy(value, nullptr);
}

PyObject* orvel_writefile(PyObject*, PyObject* args) {
    TextArg path;
    PyObject* object = nullptr;
    if (!ParseArgs(args, "sO", &path, &object)) return nullptr;
    ScriptVal value;
    // A Python object with no script equivalent is answered with False before the file is touched.
    if (!PyToScriptVal(object, value)) return Bool(false);
    std::string text;
    // Receives the reason for a refusal, which is not passed on; the script sees only False. The
    // text is complete before WriteDataText runs, so a refused value leaves an existing file as it
    // was.
    char why[256];
    // A value whose text would not read back (a NaN key, say) is not written at all.
    return Bool(DataTextOf(value, text, why, sizeof why) && WriteDataText(path.Get(), text));
}

// PLX_METHOD(wait) gives the row "wait", orvel_wait. With METH_VARARGS every function receives the
// argument tuple, and those that never parse it, such as getpid, accept and ignore extra
// arguments.
#define PLX_METHOD(name)                                                                                     \
    { #name, orvel_##name, METH_VARARGS, "" }

// The runtime keeps pointers into this table, so it must stay in place while modules exist. The
// null row marks its end and has to remain last.
PyMethodDef s_OrvelMethods[] = {
    PLX_METHOD(scriptapp),
    PLX_METHOD(scriptobject),
    PLX_METHOD(pinghosts),
    PLX_METHOD(wait),
    PLX_METHOD(stripname),
    PLX_METHOD(isvalidname),
    PLX_METHOD(readdir),
    PLX_METHOD(createdir),
    PLX_METHOD(removedir),
    PLX_METHOD(crash),
    PLX_METHOD(suspend),
    PLX_METHOD(noise),
    PLX_METHOD(fileexists),
    PLX_METHOD(direxists),
    PLX_METHOD(executebg),
    PLX_METHOD(getcurrentdir),
    PLX_METHOD(setcurrentdir),
    PLX_METHOD(getpid),
    PLX_METHOD(fullpath),
    PLX_METHOD(startserver),
    PLX_METHOD(getappname),
    PLX_METHOD(getappuuid),
    PLX_METHOD(createuuid),
    PLX_METHOD(getclipboard),
    PLX_METHOD(setclipboard),
    PLX_METHOD(tounc),
    PLX_METHOD(obtaingloballock),
    PLX_METHOD(releasegloballock),
    PLX_METHOD(defragfile),
    PLX_METHOD(defragsequence),
    PLX_METHOD(readfile),
    PLX_METHOD(writefile),
    {nullptr, nullptr, 0, nullptr},
};

#undef PLX_METHOD

// A module definition. Each interpreter state gets a module of its own (m_size 0: the runtime
// calls the initialiser again for every sub-interpreter instead of sharing one module's objects
// between them).
PyModuleDef MakeModuleDef(const char* name, const char* doc, PyMethodDef* methods) {
    PyModuleDef def{};
    // The definition is static storage and must never be freed by reference counting, so it starts
    // with one reference that nobody gives up.
    def.m_base.ob_base.ob_refcnt = 1;
    def.m_name = name;
    def.m_doc = doc;
    def.m_size = 0;
    def.m_methods = methods;
    return def;
}

// Filled in during static initialisation, before the runtime is loaded. That works because
// MakeModuleDef only sets fields and uses no g_Py entry.
PyModuleDef s_OrvelModule = MakeModuleDef("VorizuDudazo", "blah", s_OrvelMethods);

// ---- output modules

PyObject* output_write(PyObject*, PyObject* args) {
    TextArg text;
    if (!ParseArgs(args, "s", &text)) return nullptr;
    {
        // The text was copied out of the Python object by ParseArgs, so echoing it needs no
        // interpreter lock.
        PythonUnlocked unlocked;
        EchoPythonText(text.text.data(), text.text.size());
    }
    // The result is 1 for text of any length, not the number of characters written.
    return g_Py.PyLong_FromLong(1);
}

// print() and the traceback printer call it; the console needs no flushing.
PyObject* output_flush(PyObject*, PyObject*) {
    return g_Py.NewNone();
}

PyMethodDef s_OutputMethods[] = {
    {"write", output_write, METH_VARARGS, "Write."},
    {"flush", output_flush, METH_VARARGS, ""},
    {nullptr, nullptr, 0, nullptr},
};

// Both output modules share one method table, so text written to either goes through the same
// EchoPythonText call and is not marked by its source.
PyModuleDef s_StdoutModule = MakeModuleDef("ks_stdout", "", s_OutputMethods);
PyModuleDef s_StderrModule = MakeModuleDef("ks_stderr", "", s_OutputMethods);

} // namespace

// Returns a new reference, or null with the exception pending. Because it can run once per
// interpreter state, each state gets its own module and its own "error" type.
PyObject* InitOrvelModule() {
    PyObject* module = g_Py.PyModule_Create2(&s_OrvelModule, PYTHON_API_VERSION);
    if (!module) return nullptr;
    // The runtime requires the dotted form and takes the part before the last dot as the
    // exception's module.
    PyObject* error = g_Py.PyErr_NewException("VorizuDudazo.error", nullptr, nullptr);
    if (!error || g_Py.PyObject_SetAttrString(module, "error", error) != 0) {
        // error may be null here, hence Release, while module is known to exist. Dropping both
        // leaves nothing half built behind.
        g_Py.Release(error);
        g_Py.Py_DecRef(module);
        return nullptr;
    }
    // The module holds its own reference to the type after PyObject_SetAttrString, so the creating
    // one is given up.
    g_Py.Py_DecRef(error);
    return module;
}

PyObject* InitStdoutModule() {
    return g_Py.PyModule_Create2(&s_StdoutModule, PYTHON_API_VERSION);
}

PyObject* InitStderrModule() {
    return g_Py.PyModule_Create2(&s_StderrModule, PYTHON_API_VERSION);
}
