#pragma once
// The entry points of the Python runtime that the bridge uses, resolved one by one from the
// library loaded by name (PythonRuntime.cpp). The runtime's headers give the types and layouts
// only: nothing here calls a runtime function or names a runtime data object directly, so the
// program does not link the runtime (a CTest check reads the bridge's undefined symbols). Macros
// of the headers that call a function or name a data object are replaced by the entries below
// (Py_IncRef and Py_DecRef for the reference macros, None, True and the type objects).
//
// Internal to the bridge; every use holds the interpreter lock unless noted.
#include <Python.h>

#include <string>

// Every name, functions and data objects alike, in the order the loader resolves them.
#define PLX_PYTHON_ENTRIES(X)                                                                                \
    X(Py_GetVersion)                                                                                         \
    X(Py_PreInitialize)                                                                                      \
    X(PyPreConfig_InitPythonConfig)                                                                          \
    X(PyConfig_InitPythonConfig)                                                                             \
    X(PyConfig_SetBytesString)                                                                               \
    X(PyConfig_Clear)                                                                                        \
    X(Py_InitializeFromConfig)                                                                               \
    X(Py_FinalizeEx)                                                                                         \
    X(PyImport_AppendInittab)                                                                                \
    X(PyEval_SaveThread)                                                                                     \
    X(PyEval_RestoreThread)                                                                                  \
    X(PyThreadState_Swap)                                                                                    \
    X(PyThreadState_New)                                                                                     \
    X(PyThreadState_Clear)                                                                                   \
    X(PyThreadState_DeleteCurrent)                                                                           \
    X(PyThreadState_SetAsyncExc)                                                                             \
    X(Py_NewInterpreter)                                                                                     \
    X(Py_EndInterpreter)                                                                                     \
    X(PyType_Ready)                                                                                          \
    X(PyType_IsSubtype)                                                                                      \
    X(Py_IncRef)                                                                                             \
    X(Py_DecRef)                                                                                             \
    X(PyRun_SimpleStringFlags)                                                                               \
    X(PyRun_StringFlags)                                                                                     \
    X(PyImport_AddModule)                                                                                    \
    X(PyModule_GetDict)                                                                                      \
    X(PyModule_Create2)                                                                                      \
    X(PyEval_GetBuiltins)                                                                                    \
    X(PyErr_Occurred)                                                                                        \
    X(PyErr_ExceptionMatches)                                                                                \
    X(PyErr_Clear)                                                                                           \
    X(PyErr_Print)                                                                                           \
    X(PyErr_SetString)                                                                                       \
    X(PyErr_NewException)                                                                                    \
    X(PySys_GetObject)                                                                                       \
    X(PySys_SetObject)                                                                                       \
    X(PyObject_GetAttrString)                                                                                \
    X(PyObject_SetAttrString)                                                                                \
    X(PyObject_GetItem)                                                                                      \
    X(PyObject_SetItem)                                                                                      \
    X(PyObject_GetIter)                                                                                      \
    X(PyIter_Next)                                                                                           \
    X(PyObject_CallObject)                                                                                   \
    X(PyObject_Free)                                                                                         \
    X(_PyObject_New)                                                                                         \
    X(PyArg_ParseTuple)                                                                                      \
    X(PyTuple_Size)                                                                                          \
    X(PyTuple_GetItem)                                                                                       \
    X(PyList_New)                                                                                            \
    X(PyList_Size)                                                                                           \
    X(PyList_GetItem)                                                                                        \
    X(PyList_Append)                                                                                         \
    X(PyList_Insert)                                                                                         \
    X(PyDict_New)                                                                                            \
    X(PyDict_SetItem)                                                                                        \
    X(PyDict_SetItemString)                                                                                  \
    X(PyLong_FromLong)                                                                                       \
    X(PyLong_FromLongLong)                                                                                   \
    X(PyLong_AsLongLongAndOverflow)                                                                          \
    X(PyLong_AsDouble)                                                                                       \
    X(PyFloat_FromDouble)                                                                                    \
    X(PyFloat_AsDouble)                                                                                      \
    X(PyBool_FromLong)                                                                                       \
    X(PyBytes_AsStringAndSize)                                                                               \
    X(PyByteArray_FromStringAndSize)                                                                         \
    X(PyByteArray_AsString)                                                                                  \
    X(PyByteArray_Size)                                                                                      \
    X(PyUnicode_DecodeUTF8)                                                                                  \
    X(PyUnicode_AsEncodedString)                                                                             \
    X(_Py_NoneStruct)                                                                                        \
    X(_Py_TrueStruct)                                                                                        \
    X(PyExc_SystemExit)                                                                                      \
    X(PyExc_TypeError)                                                                                       \
    X(PyExc_ValueError)                                                                                      \
    X(PyFloat_Type)                                                                                          \
    X(PyBool_Type)                                                                                           \
    X(PyByteArray_Type)                                                                                      \
    X(PyFunction_Type)

// One slot per name: the address the library exports under it (for a data object, the address
// of the object; for PyExc_*, of the pointer variable).
struct PythonApi {
#define PLX_PYTHON_SLOT(name) decltype(&::name) name = nullptr;
    PLX_PYTHON_ENTRIES(PLX_PYTHON_SLOT)
#undef PLX_PYTHON_SLOT

    PyObject* None() const {
        return _Py_NoneStruct;
    }
    PyObject* True() const {
        return reinterpret_cast<PyObject*>(_Py_TrueStruct);
    }
    // A new reference to None.
    PyObject* NewNone() const {
        Py_IncRef(_Py_NoneStruct);
        return _Py_NoneStruct;
    }
    // Py_XDECREF.
    void Release(PyObject* o) const {
        if (o) Py_DecRef(o);
    }
    bool IsSubtype(PyObject* o, PyTypeObject* type) const {
        return Py_TYPE(o) == type || PyType_IsSubtype(Py_TYPE(o), type);
    }
};

// The resolved entries; filled by LoadPythonRuntime, read-only afterwards.
extern PythonApi g_Py;

// Text between the program's bytes and Python str: UTF-8 with the "surrogateescape" handler
// both ways, so that any byte string comes back unchanged.
// A new str (null with an exception pending when it cannot be made).
PyObject* NewPyText(const char* text, size_t length);
PyObject* NewPyText(const char* text);
// The bytes of a str (encoded as above) or of a bytes object; false, and no exception left
// pending, for any other object or one that cannot be encoded.
bool PyTextBytes(PyObject* object, std::string& out);
