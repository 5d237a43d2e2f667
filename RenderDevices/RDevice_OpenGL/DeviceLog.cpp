/*
 * Prints formatted text to stdout, one caller at a time; the mutex is never destroyed, so logging
 * during exit works.
 */
#include "RenderDevices/RDevice_OpenGL/DeviceLog.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

int DeviceLog(unsigned level, const char* format, ...)
{
    static std::mutex* lock = new std::mutex;
    std::scoped_lock guard(*lock);
    va_list args;
    va_start(args, format);
    int n = std::vprintf(format, args);
    va_end(args);
    std::fflush(stdout);
    return n;
}
