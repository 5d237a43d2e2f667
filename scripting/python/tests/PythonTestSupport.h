#pragma once
// Shared pieces of the Python bridge's tests: the script console as the tests read it, and the
// skip rule for machines without the runtime.
#include "scripting/python/PythonRuntime.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace pythontest {

// The pieces the bridge handed to the console, in order.
inline std::mutex& ConsoleLock() {
    static std::mutex lock;
    return lock;
}
inline std::vector<std::string>& ConsolePieces() {
    static std::vector<std::string> pieces;
    return pieces;
}
inline void CaptureEcho(const char* text, size_t length) {
    std::lock_guard<std::mutex> guard(ConsoleLock());
    ConsolePieces().emplace_back(text, length);
}
// Everything written since the last call, and the pieces.
inline std::vector<std::string> TakePieces() {
    std::lock_guard<std::mutex> guard(ConsoleLock());
    std::vector<std::string> pieces;
    pieces.swap(ConsolePieces());
    return pieces;
}
inline std::string TakeConsole() {
    std::string text;
    for (const std::string& piece : TakePieces())
        text += piece;
    return text;
}
inline bool ConsoleHas(const std::string& text) {
    std::lock_guard<std::mutex> guard(ConsoleLock());
    for (const std::string& piece : ConsolePieces())
        if (piece.find(text) != std::string::npos) return true;
    return false;
}

// Whether the runtime library the bridge loads (the override included) exists here.
inline bool RuntimeInstalled() {
    const char* name = getenv("PALLEX_PYTHON_LIBRARY");
    void* library = dlopen(name && *name ? name : "libpython3.11.so.1.0", RTLD_LAZY | RTLD_LOCAL);
    if (library) dlclose(library);
    return library != nullptr;
}

} // namespace pythontest

// Skips a test that needs the runtime where it is not installed; fails where it is installed
// but the bridge did not start it.
#define SKIP_WITHOUT_PYTHON()                                                                                \
    do {                                                                                                     \
        if (!IsPythonAvailable()) {                                                                          \
            if (!pythontest::RuntimeInstalled()) GTEST_SKIP() << "libpython3.11.so.1.0 is not installed";    \
            FAIL() << "the Python runtime is installed, but the bridge did not start it";                    \
        }                                                                                                    \
    } while (0)
