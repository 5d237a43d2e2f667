#pragma once
// The built-in modules that the bridge registers before the runtime starts: the application's
// module "VorizuDudazo" (imported as `orvel` by every state) and the output modules "ks_stdout"
// and "ks_stderr" (sys.stdout and sys.stderr of every state). Internal to the bridge.
#include "scripting/python/PythonApi.h"

#include <cstddef>

PyObject* InitOrvelModule();
PyObject* InitStdoutModule();
PyObject* InitStderrModule();

// Hands text to the script console (the hook set with SetPythonEcho); called without the
// interpreter lock.
void EchoPythonText(const char* text, size_t length);
