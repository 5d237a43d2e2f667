#pragma once
// The scripting library's console lines. The library has no log of its own (that is the main
// program's): level 0 writes to stdout, every other level to stderr. Callers supply prefixes
// ("ERROR: ", "WARNING: ") and line breaks. For the library and the report program's crash-report
// library beside it.
#include "script/ScriptApi.h"

enum ScriptLogLevel { SCRIPTLOG_INFO = 0, SCRIPTLOG_WARNING = 1, SCRIPTLOG_ERROR = 2, SCRIPTLOG_DEBUG = 4 };

ORVEL_API void ScriptLog(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
