#include "platform/HeapPages.h"

#include <cstdlib>
#include <dlfcn.h>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

constexpr const char* kTunables = "GLIBC_TUNABLES";
constexpr const char* kTunable = "glibc.malloc.hugetlb";
// Set only across the one new start: "-" when the caller had no GLIBC_TUNABLES, else "=" and its
// value. Its presence also keeps the new start from starting again.
constexpr const char* kCallerTunables = "PALLEX_CALLER_GLIBC_TUNABLES";

void PutCallerTunablesBack(const char* saved) {
    if (saved[0] == '=')
        setenv(kTunables, saved + 1, 1);
    else
        unsetenv(kTunables);
    unsetenv(kCallerTunables);
}

} // namespace

bool HugeHeapPagesAllowed(const char* path) {
    std::ifstream file(path);
    std::string setting;
    std::getline(file, setting);
    return setting.find("[always]") != std::string::npos || setting.find("[madvise]") != std::string::npos;
}

void StartWithHugeHeapPages(char** argv) {
    if (const char* saved = getenv(kCallerTunables)) {
        const std::string copy = saved; // setenv may free the block getenv answered
        PutCallerTunablesBack(copy.c_str());
        return;
    }
    // The address sanitizer's allocator serves the heap there, not glibc's.
    const bool sanitizerHeap = dlsym(RTLD_DEFAULT, "__asan_init") != nullptr;
    if (!argv || !argv[0] || sanitizerHeap || !HugeHeapPagesAllowed()) return;
    const char* caller = getenv(kTunables);
    if (caller && strstr(caller, kTunable)) return; // the caller chose
    const std::string saved = caller ? std::string("=") + caller : std::string("-");
    const std::string tunables =
        (caller && *caller ? std::string(caller) + ":" : std::string()) + kTunable + "=1";
    setenv(kCallerTunables, saved.c_str(), 1);
    setenv(kTunables, tunables.c_str(), 1);
    execv("/proc/self/exe", argv);
    // Not started again (no /proc, say): go on with the pages there are.
    PutCallerTunablesBack(saved.c_str());
}
