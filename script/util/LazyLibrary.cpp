#include "script/util/LazyLibrary.h"

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

void* LazyLibrarySymbol(const char* soname, const char* symbol) {
    // dlopen of a library already loaded only counts a reference, so each symbol's first call may
    // open it again; the library is never closed.
    void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* why = dlerror();
        fprintf(stderr, "ERROR: cannot load %s (needed for %s): %s\n", soname, symbol, why ? why : "");
        abort();
    }
    void* address = dlsym(library, symbol);
    if (!address) {
        const char* why = dlerror();
        fprintf(stderr, "ERROR: %s has no %s: %s\n", soname, symbol, why ? why : "");
        abort();
    }
    return address;
}

bool LazyLibraryLoaded(const char* soname) {
    void* library = dlopen(soname, RTLD_LAZY | RTLD_NOLOAD);
    if (!library) return false;
    dlclose(library); // the reference that RTLD_NOLOAD counted
    return true;
}
