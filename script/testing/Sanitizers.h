#pragma once
// Whether the running test program carries a sanitizer's run-time. The sanitizer build compiles a
// test program's own files as the normal build does (the compiler cache serves them from it), so
// they ask at run time, not at compile time.
#include <dlfcn.h>

inline bool UnderAddressSanitizer() {
    static const bool under = dlsym(RTLD_DEFAULT, "__asan_init") != nullptr;
    return under;
}

inline bool UnderSanitizer() {
    static const bool under = UnderAddressSanitizer() || dlsym(RTLD_DEFAULT, "__tsan_init") != nullptr;
    return under;
}
