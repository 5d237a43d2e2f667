#pragma once
// Values between Python and ScriptVal, and the two proxy types through which Python code uses
// script objects ("PyRemoteObject") and script function values ("PyFunctionCall"). Every member
// access on a proxy becomes a command of the remote-object protocol (RemoteObject::DoCommand)
// sent to the object through its connection; the first value of the reply comes back converted.
//
// Internal to the bridge; every function runs with the interpreter lock held.
#include "scripting/python/PythonApi.h"

class RemoteObject;
class ScriptVal;

// Fills target from a Python object; false when the object, or a part of it, cannot be
// converted (a tuple, a set, a function, a module...), the target then unchanged for an object
// of no convertible kind. No Python error is left pending.
bool PyToScriptVal(PyObject* object, ScriptVal& target);
// A new Python object for value (null only when Python runs out of memory). Function values at
// the top level of value get owner (may be null) as the object whose member they are.
PyObject* ScriptValToPy(const ScriptVal& value, RemoteObject* owner);

// Makes the proxy types ready; once, in the main interpreter before any state exists.
bool ReadyProxyTypes();
// The reference a "PyRemoteObject" proxy holds, or null for any other object.
RemoteObject* ProxyReference(PyObject* object);

// Gives the interpreter lock up for the life of the object (around a call that blocks).
class PythonUnlocked {
public:
    PythonUnlocked() : m_State(g_Py.PyEval_SaveThread()) {}
    ~PythonUnlocked() { g_Py.PyEval_RestoreThread(m_State); }
    PythonUnlocked(const PythonUnlocked&) = delete;
    PythonUnlocked& operator=(const PythonUnlocked&) = delete;

private:
    PyThreadState* m_State;
};
