/*
 * Formats a printf-style message to a standard stream and flushes it before another caller may
 * print, so none lingers in the stdio buffer.
 */
#include "script/core/ScriptLog.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

void ScriptLog(int level, const char* format, ...) {
    static std::mutex mutex; // keeps lines of several threads apart
    FILE* out = level == SCRIPTLOG_INFO ? stdout : stderr;
    va_list args;
    va_start(args, format);
    {
        std::scoped_lock lock(mutex);
        vfprintf(out, format, args);
        fflush(out);
    }
    va_end(args);
}
