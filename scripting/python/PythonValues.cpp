// Conversions between Python objects and ScriptVal, and the proxy types (see PythonValues.h).
#include "scripting/python/PythonValues.h"

#include "script/core/RemoteObject.h"
#include "script/core/ScriptArgs.h"
#include "script/core/ScriptObject.h"
#include "script/core/ScriptVal.h"
#include "script/core/TableEntry.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

// ---- text

PyObject* NewPyText(const char* text, size_t length) {
    // A null text gives an empty str whatever the length says. Bytes that are not valid UTF-8
    // become lone surrogates (E9 becomes U+DCE9), so PyTextBytes can turn the same str back into
    // the same bytes.
    return g_Py.PyUnicode_DecodeUTF8(text ? text : "", text ? static_cast<Py_ssize_t>(length) : 0,
                                     "surrogateescape");
}

// The length is measured up to the first zero byte; text that may hold one has to go through the
// form with a length.
PyObject* NewPyText(const char* text) {
    return NewPyText(text, text ? std::strlen(text) : 0);
}

// Copies the bytes of a bytes object, or the UTF-8 form of a str, into out. For null, any other
// type or a failed encoding it returns false with out as it was, and the Python error is cleared.
bool PyTextBytes(PyObject* object, std::string& out) {
    if (!object) return false;
    char* data = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_Check(object)) {
        if (g_Py.PyBytes_AsStringAndSize(object, &data, &size) != 0) {
            g_Py.PyErr_Clear();
            return false;
        }
        out.assign(data, static_cast<size_t>(size));
        return true;
    }
    if (!PyUnicode_Check(object)) return false;
    // Undoes the decoding in NewPyText. A lone surrogate outside U+DC80 to U+DCFF, such as U+D800,
    // still cannot be encoded and ends in false.
    PyObject* bytes = g_Py.PyUnicode_AsEncodedString(object, "utf-8", "surrogateescape");
    bool ok = bytes && g_Py.PyBytes_AsStringAndSize(bytes, &data, &size) == 0;
    // data points into the temporary bytes object, so the copy has to come before that object is
    // released.
    if (ok) out.assign(data, static_cast<size_t>(size));
    g_Py.Release(bytes);
    if (!ok) g_Py.PyErr_Clear();
    return ok;
}

// ---- proxy types

namespace {

// Holds one count on remote, taken in NewRemoteProxy and given back in remote_dealloc.
struct PyRemoteObjectRec {
    PyObject_HEAD RemoteObject* remote;
};
// What is needed to call a script function later: its handle, its flags and the object that runs
// the call. owner is counted like remote above, but may be null; function_call then sends nothing.
struct PyFunctionCallRec {
    PyObject_HEAD uint64_t handle;
    uint32_t flags;
    RemoteObject* owner;
};
// With the 16-byte object head: 16 + 8 = 24, and 16 + 8 + 4 + 4 of padding + 8 = 40.
static_assert(sizeof(PyRemoteObjectRec) == 24 && sizeof(PyFunctionCallRec) == 40);

// Static types, made ready once (ReadyProxyTypes); their type and base come from PyType_Ready.
PyTypeObject s_RemoteType{};
PyTypeObject s_FunctionType{};
// The type keeps a pointer to this table, so it has to live as long as the type does.
PyMappingMethods s_RemoteMapping = {};

// Gives a new Python reference, and None for a null remote. The proxy takes a count of its own;
// the caller's stays with the caller.
PyObject* NewRemoteProxy(RemoteObject* remote) {
    if (!remote) return g_Py.NewNone();
    auto* rec = reinterpret_cast<PyRemoteObjectRec*>(g_Py._PyObject_New(&s_RemoteType));
    if (!rec) return nullptr;
    // _PyObject_New fills in the object head only, so the field has to be set before the proxy is
    // handed out.
    rec->remote = remote;
    remote->IncRef();
    return reinterpret_cast<PyObject*>(rec);
}

// The flags are kept beside the handle because function_call has to rebuild the whole function
// value from the two.
PyObject* NewFunctionProxy(uint64_t handle, uint32_t flags, RemoteObject* owner) {
    auto* rec = reinterpret_cast<PyFunctionCallRec*>(g_Py._PyObject_New(&s_FunctionType));
    if (!rec) return nullptr;
    rec->handle = handle;
    rec->flags = flags;
    rec->owner = owner;
    if (owner) owner->IncRef();
    return reinterpret_cast<PyObject*>(rec);
}

// Sends the command with the interpreter lock given up meanwhile (the object's owner thread may
// need Python itself), and converts the reply's first value.
PyObject* Exchange(RemoteObject* target, int command, ScriptArgs& args, RemoteObject* owner) {
    // Declared outside the inner block: the reply must outlive the unlocked part, while its
    // conversion creates Python objects and so has to wait until the lock is back. For the same
    // reason callers fill args before they come here.
    ScriptVal reply;
    {
        PythonUnlocked unlocked;
        reply = target->DoCommand(command, args);
    }
    return ScriptValToPy(reply.FindKeyConst(-1.0), owner);
}

// Arguments [1], [2], ... from the positional arguments; one that cannot be converted stays nil.
void FillCallArgs(ScriptArgs& args, PyObject* tuple) {
    // A null tuple counts as no arguments. For f(10, 20) the loop sets [1] = 10 and [2] = 20;
    // PyTuple_GetItem lends its reference, so nothing is released.
    Py_ssize_t count = tuple ? g_Py.PyTuple_Size(tuple) : 0;
    for (Py_ssize_t i = 0; i < count; ++i)
        PyToScriptVal(g_Py.PyTuple_GetItem(tuple, i), args.FindKey(static_cast<double>(i + 1)));
}

// The cast is unchecked: self must be a PyRemoteObject. That holds for the slots of s_RemoteType,
// and ProxyReference tests the type first.
RemoteObject* RemoteOf(PyObject* self) {
    return reinterpret_cast<PyRemoteObjectRec*>(self)->remote;
}

void remote_dealloc(PyObject* self) {
    RemoteObject* remote = RemoteOf(self);
    // Emptied before the count is given back, so the record does not keep a pointer it no longer
    // has a count for.
    reinterpret_cast<PyRemoteObjectRec*>(self)->remote = nullptr;
    if (remote) remote->DecRef();
    g_Py.PyObject_Free(self);
}

PyObject* remote_str(PyObject* self) {
    ScriptArgs args;
    return Exchange(RemoteOf(self), SST_ToString, args, RemoteOf(self));
}

// Replaces Python's own attribute lookup, so even names such as __class__ are sent to the object.
// A nil reply comes back as None, not as an AttributeError. A function value in the reply gets
// this object as its owner, which is what makes proxy.name(1) work in two steps: fetch, then
// function_call.
PyObject* remote_getattro(PyObject* self, PyObject* name) {
    ScriptArgs args;
    std::string text;
    if (PyTextBytes(name, text))
        args.FindKey(0.0) = ScriptVal(text.data(), static_cast<uint32_t>(text.size()));
    return Exchange(RemoteOf(self), SST_GetTable, args, RemoteOf(self));
}

// Nothing can delete a member of a script object: `del proxy.name` and `del proxy[key]` raise.
int RefuseDelete() {
    g_Py.PyErr_SetString(*g_Py.PyExc_TypeError, "members of a script object cannot be deleted");
    return -1;
}

int remote_setattro(PyObject* self, PyObject* name, PyObject* value) {
    // Python uses this same slot for `del`, with a null value.
    if (!value) return RefuseDelete();
    ScriptArgs args;
    std::string text;
    if (PyTextBytes(name, text))
        args.FindKey(0.0) = ScriptVal(text.data(), static_cast<uint32_t>(text.size()));
    PyToScriptVal(value, args.FindKey(1.0));
    // The reply of an assignment is not used, so a function value in it needs no owner.
    PyObject* result = Exchange(RemoteOf(self), SST_SetTable, args, nullptr);
    g_Py.Release(result);
    return 0;
}

// The key is converted as a value, not read as a name: proxy[1] asks for the number 1, while
// proxy['x'] asks for the same key as proxy.x.
PyObject* remote_subscript(PyObject* self, PyObject* key) {
    ScriptArgs args;
    PyToScriptVal(key, args.FindKey(0.0));
    return Exchange(RemoteOf(self), SST_GetTable, args, RemoteOf(self));
}

int remote_ass_subscript(PyObject* self, PyObject* key, PyObject* value) {
    if (!value) return RefuseDelete();
    ScriptArgs args;
    PyToScriptVal(key, args.FindKey(0.0));
    PyToScriptVal(value, args.FindKey(1.0));
    PyObject* result = Exchange(RemoteOf(self), SST_SetTable, args, nullptr);
    g_Py.Release(result);
    return 0;
}

PyObject* remote_call(PyObject* self, PyObject* positional, PyObject*) {
    ScriptArgs args;
    // The arguments start at [1] and [0] stays unset, unlike in function_call. Keyword arguments
    // are not read. A function value that the call returns gets no owner, so calling it in turn
    // gives None.
    FillCallArgs(args, positional);
    return Exchange(RemoteOf(self), SST_Call, args, nullptr);
}

void function_dealloc(PyObject* self) {
    auto* rec = reinterpret_cast<PyFunctionCallRec*>(self);
    RemoteObject* owner = rec->owner;
    rec->owner = nullptr;
    if (owner) owner->DecRef();
    g_Py.PyObject_Free(self);
}

PyObject* function_str(PyObject* self) {
    auto* rec = reinterpret_cast<PyFunctionCallRec*>(self);
    char text[64];
    // Each 32-bit half is printed as eight digits, which keeps leading zeros: 0x0123456789ABCDEF
    // gives 0123456789abcdef. The text takes 33 characters and the final zero, well inside the
    // buffer.
    std::snprintf(text, sizeof text, "Remote Function %08lx%08lx\n",
                  static_cast<unsigned long>(rec->handle >> 32),
                  static_cast<unsigned long>(rec->handle & 0xFFFFFFFFu));
    return NewPyText(text);
}

PyObject* function_call(PyObject* self, PyObject* positional, PyObject*) {
    auto* rec = reinterpret_cast<PyFunctionCallRec*>(self);
    // Without an owner there is no object to send the command to, so the call ends here as None.
    if (!rec->owner || !rec->handle) return g_Py.NewNone();
    ScriptArgs args;
    // [0] carries the function value, rebuilt from the stored flags and handle; the caller's
    // arguments follow from [1].
    args.FindKey(0.0).Set(static_cast<ScriptValType>(SVT_Function | rec->flags), &rec->handle);
    FillCallArgs(args, positional);
    return Exchange(rec->owner, SST_CallFunction, args, nullptr);
}

} // namespace

// All slots have to be filled before PyType_Ready, which derives the Python-visible methods from
// them (__call__ from tp_call, for instance). If the first type fails, the second is not tried.
bool ReadyProxyTypes() {
    // A static type belongs to nobody who could free it; the starting count of 1 stands for the
    // program's own reference.
    s_RemoteType.ob_base.ob_base.ob_refcnt = 1;
    s_RemoteType.tp_name = "PyRemoteObject";
    s_RemoteType.tp_basicsize = sizeof(PyRemoteObjectRec);
    // Without Py_TPFLAGS_BASETYPE Python code cannot derive a class from the proxy, so its objects
    // keep the layout of the record.
    s_RemoteType.tp_flags = Py_TPFLAGS_DEFAULT;
    s_RemoteType.tp_doc = "";
    s_RemoteType.tp_dealloc = remote_dealloc;
    s_RemoteType.tp_str = remote_str;
    s_RemoteType.tp_getattro = remote_getattro;
    s_RemoteType.tp_setattro = remote_setattro;
    s_RemoteMapping.mp_subscript = remote_subscript;
    s_RemoteMapping.mp_ass_subscript = remote_ass_subscript;
    s_RemoteType.tp_as_mapping = &s_RemoteMapping;
    s_RemoteType.tp_call = remote_call;

    s_FunctionType.ob_base.ob_base.ob_refcnt = 1;
    s_FunctionType.tp_name = "PyFunctionCall";
    s_FunctionType.tp_basicsize = sizeof(PyFunctionCallRec);
    s_FunctionType.tp_flags = Py_TPFLAGS_DEFAULT;
    s_FunctionType.tp_doc = "";
    s_FunctionType.tp_dealloc = function_dealloc;
    s_FunctionType.tp_str = function_str;
    s_FunctionType.tp_call = function_call;
    return g_Py.PyType_Ready(&s_RemoteType) == 0 && g_Py.PyType_Ready(&s_FunctionType) == 0;
}

RemoteObject* ProxyReference(PyObject* object) {
    // The result is lent: the count stays with the proxy, so whoever keeps the pointer longer than
    // the proxy lives has to take one.
    return object && g_Py.IsSubtype(object, &s_RemoteType) ? RemoteOf(object) : nullptr;
}

// ---- Python to ScriptVal

namespace {

bool HasZeroByte(const std::string& bytes) {
    return bytes.find('\0') != std::string::npos;
}

// A string, or a memory block when the bytes hold a zero byte.
void SetBytes(ScriptVal& target, const std::string& bytes) {
    if (HasZeroByte(bytes))
        target = MemBlock{const_cast<char*>(bytes.data()), static_cast<uint32_t>(bytes.size())};
    else
        target = ScriptVal(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// Exactly the name OrderedDict (collections.OrderedDict, or a class of that name).
bool IsOrderedDictType(PyObject* object) {
    // A built-in type's name includes its module ("collections.OrderedDict") while a class made in
    // Python has the bare name, so only the part after the last dot is compared. A subclass with
    // another name counts as a plain dict.
    const char* name = Py_TYPE(object)->tp_name;
    const char* dot = name ? std::strrchr(name, '.') : nullptr;
    return name && std::strcmp(dot ? dot + 1 : name, "OrderedDict") == 0;
}

bool IsText(PyObject* object, const char* text) {
    std::string bytes;
    // Only a str matches; a bytes key such as b'__ctor' stays an ordinary entry.
    return PyUnicode_Check(object) && PyTextBytes(object, bytes) && bytes == text;
}

// Gathers the pairs in two lists and writes them afterwards, number keys ascending and then the
// others in the dict's own order: {'b': 1, 3: 'c', 1: 'a', 'a': 2} gives 1, 3, b, a. target
// becomes a table at the start, so after a false result it holds what was gathered so far.
bool DictToScriptVal(PyObject* dict, ScriptVal& target) {
    target = SVT_Table;
    if (IsOrderedDictType(dict)) target.SetFlags(SVF_Ordered);
    std::vector<std::pair<double, ScriptVal>> numbered;
    std::vector<std::pair<ScriptVal, ScriptVal>> named;
    bool ok = true, haveFlags = false;
    uint32_t flags = 0;
    PyObject* iterator = g_Py.PyObject_GetIter(dict);
    if (!iterator) {
        g_Py.PyErr_Clear();
        return false;
    }
    // Null means the end or an error, such as a dict that changed size during the loop; the check
    // after the loop tells the two apart.
    while (PyObject* key = g_Py.PyIter_Next(iterator)) {
        // Unlike PyDict_GetItem this returns a new reference, which is why value is released along
        // with key.
        PyObject* value = g_Py.PyObject_GetItem(dict, key);
        if (!value) {
            g_Py.PyErr_Clear();
            g_Py.Py_DecRef(key);
            ok = false;
            break;
        }
        // "__ctor" and "__flags" describe the table and do not become entries, even when their
        // value has the wrong type and is ignored.
        if (IsText(key, "__ctor")) {
            std::string name;
            if (PyUnicode_Check(value) && PyTextBytes(value, name)) target.SetConstructor(name.c_str());
        } else if (IsText(key, "__flags")) {
            int overflow = 0;
            // bool is a subclass of int, so without this test True would be taken as the flag word
            // 1.
            long long word = PyLong_Check(value) && Py_TYPE(value) != g_Py.PyBool_Type
                                 ? g_Py.PyLong_AsLongLongAndOverflow(value, &overflow)
                                 : 0;
            if (PyLong_Check(value) && Py_TYPE(value) != g_Py.PyBool_Type && !overflow &&
                !g_Py.PyErr_Occurred()) {
                haveFlags = true;
                flags = static_cast<uint32_t>(word);
            }
            g_Py.PyErr_Clear();
        } else {
            ScriptVal k, v;
            // One pair that cannot be converted ends the whole dict with false, whereas a list
            // just leaves such an item out.
            ok = PyToScriptVal(key, k) && PyToScriptVal(value, v);
            if (ok && k.IsNumber())
                numbered.emplace_back(k.ToNumber(), std::move(v));
            else if (ok)
                named.emplace_back(std::move(k), std::move(v));
        }
        g_Py.Py_DecRef(value);
        g_Py.Py_DecRef(key);
        if (!ok) break;
    }
    g_Py.Py_DecRef(iterator);
    if (g_Py.PyErr_Occurred()) {
        g_Py.PyErr_Clear();
        ok = false;
    }
    // Different ints can become the same double: 2**53 and 2**53 + 1 both give 9007199254740992.
    // The stable sort keeps such pairs in dict order, so the later one overwrites the earlier.
    std::stable_sort(numbered.begin(), numbered.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [key, value] : numbered)
        target.FindKey(key) = value;
    for (auto& [key, value] : named)
        target.FindKey(key) = value;
    // Last, as the flags may make the table read-only: the type byte and the ordered flag stay.
    if (haveFlags) {
        // Clears all but the low byte and bit 0x00200000, then adds the given word without its low
        // byte: 0x40FF adds only 0x4000.
        target.ClearFlags(~0x002000FFu);
        target.SetFlags(flags & 0xFFFFFF00u);
    }
    return ok;
}

} // namespace

bool PyToScriptVal(PyObject* object, ScriptVal& target) {
    if (!object) return false;
    if (object == g_Py.None()) {
        target = ScriptVal();
        return true;
    }
    PyTypeObject* type = Py_TYPE(object);
    // Has to come before the int test, which a bool would pass too and then arrive as a number.
    if (type == g_Py.PyBool_Type) {
        target = object == g_Py.True();
        return true;
    }
    if (PyLong_Check(object)) {
        int overflow = 0;
        long long whole = g_Py.PyLong_AsLongLongAndOverflow(object, &overflow);
        double number = static_cast<double>(whole);
        // Beyond 64 bits the first call only reports the overflow, so the value is read again as a
        // double. That works up to about 1.8e308; 10**400 raises an error and gives false.
        if (overflow) number = g_Py.PyLong_AsDouble(object);
        if (g_Py.PyErr_Occurred()) {
            g_Py.PyErr_Clear(); // too large even for a double
            return false;
        }
        target = number;
        return true;
    }
    if (g_Py.IsSubtype(object, g_Py.PyFloat_Type)) {
        double number = g_Py.PyFloat_AsDouble(object);
        g_Py.PyErr_Clear();
        target = number;
        return true;
    }
    // A bytearray becomes a memory block whatever it holds, while bytes do so only when a zero
    // byte is among them.
    if (g_Py.IsSubtype(object, g_Py.PyByteArray_Type)) {
        target =
            MemBlock{g_Py.PyByteArray_AsString(object), static_cast<uint32_t>(g_Py.PyByteArray_Size(object))};
        return true;
    }
    if (PyBytes_Check(object) || PyUnicode_Check(object)) {
        std::string bytes;
        if (!PyTextBytes(object, bytes)) return false;
        SetBytes(target, bytes);
        return true;
    }
    if (RemoteObject* remote = ProxyReference(object)) {
        if (remote->GetObject())
            target = remote->GetObject();
        else
            target.Set(SVT_RemoteObject, &remote);
        return true;
    }
    if (PyList_Check(object)) {
        // Built apart and assigned at the end. Items keep their position as key, so [1, (2,), 3]
        // gives keys 1 and 3 with a gap at 2.
        ScriptVal table(SVT_Table);
        Py_ssize_t count = g_Py.PyList_Size(object);
        for (Py_ssize_t i = 0; i < count; ++i) {
            ScriptVal item;
            if (PyToScriptVal(g_Py.PyList_GetItem(object, i), item))
                table.FindKey(static_cast<double>(i + 1)) = item;
        }
        target = table;
        return true;
    }
    if (PyDict_Check(object)) return DictToScriptVal(object, target);
    return false;
}

// ---- ScriptVal to Python

namespace {

// Sets dict[key] = value and drops both references; an unhashable key leaves the item out.
void PutItem(PyObject* dict, PyObject* key, PyObject* value) {
    // Takes over both references even when one of them is null, so callers can pass freshly made
    // objects without checking them.
    if (key && value && g_Py.PyObject_SetItem(dict, key, value) != 0) g_Py.PyErr_Clear();
    g_Py.Release(key);
    g_Py.Release(value);
}

PyObject* NewOrderedDict() {
    // The module and its dict are both lent references and are not released; only the evaluated
    // OrderedDict() is new.
    PyObject* main = g_Py.PyImport_AddModule("__main__");
    PyObject* globals = main ? g_Py.PyModule_GetDict(main) : nullptr;
    PyObject* dict =
        globals ? g_Py.PyRun_StringFlags("OrderedDict()", Py_eval_input, globals, globals, nullptr) : nullptr;
    if (dict) return dict;
    g_Py.PyErr_Clear(); // OrderedDict removed from __main__: a plain dict keeps the entries
    return g_Py.PyDict_New();
}

// With args set, the result is a plain dict of the entries alone: no "__ctor", no "__flags", no
// order kept by type.
PyObject* TableToPy(const ScriptVal& table, bool args) {
    const uint32_t flags = table.GetFlags(0xFFFFFFFFu);
    PyObject* dict = !args && (flags & SVF_Ordered) ? NewOrderedDict() : g_Py.PyDict_New();
    if (!dict) return nullptr;
    if (!args) {
        if (const char* name = table.GetConstructor()) PutItem(dict, NewPyText("__ctor"), NewPyText(name));
        // Written only when a flag besides these three is set, so an ordinary table shows no extra
        // entry. The mask drops the low byte and bit 0x200; a flag of 0x1000 arrives as the int
        // 4096.
        if (flags & ~(SVF_ReadOnly | SVF_Float | SVF_Ordered))
            PutItem(dict, NewPyText("__flags"), g_Py.PyLong_FromLongLong(flags & 0xFFFFFD00u));
    }
    // Null starts the walk. Entries are added in the table's order, and function values inside get
    // no owner, so calling them from Python gives None.
    TableEntry* entry = nullptr;
    while (table.NextKey(entry))
        PutItem(dict, ScriptValToPy(entry->GetKey(), nullptr), ScriptValToPy(entry->GetValue(), nullptr));
    return dict;
}

} // namespace

PyObject* ScriptValToPy(const ScriptVal& value, RemoteObject* owner) {
    switch (value.Type()) {
    case SVT_Number:
        // Script numbers arrive as float, whole ones too: 42 becomes 42.0.
        return g_Py.PyFloat_FromDouble(value.ToNumber());
    case SVT_String:
        return NewPyText(value.ToString(""));
    case SVT_Boolean:
        return g_Py.PyBool_FromLong(value.ToBoolean());
    case SVT_MemBlock: {
        MemBlock block = value.ToMemBlock();
        return g_Py.PyByteArray_FromStringAndSize(static_cast<const char*>(block.data), block.size);
    }
    case SVT_RemoteObject:
        return NewRemoteProxy(value.ToRemoteObject());
    case SVT_Function:
        return NewFunctionProxy(value.ToFunction(), value.GetFlags(0xFFFFFFFFu), owner);
    case SVT_Table:
        return TableToPy(value, false);
    case SVT_Args:
        return TableToPy(value, true);
    default: // nil, local objects, code
        return g_Py.NewNone();
    }
}
