// A program that starts as the main program does (StartWithHugeHeapPages first), then writes to
// the file named by its argument what its start left: its process id, its GLIBC_TUNABLES and the
// marker of the new start now, whether its image was started with that marker (started again),
// and how much of 64 MiB of small heap blocks lies in huge pages.
#include "platform/HeapPages.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The environment this process image was started with holds the variable.
bool StartedWith(const char* name) {
    std::ifstream file("/proc/self/environ", std::ios::binary);
    const std::string prefix = std::string(name) + "=";
    for (std::string entry; std::getline(file, entry, '\0');)
        if (entry.rfind(prefix, 0) == 0) return true;
    return false;
}

long HugeKiB() {
    std::ifstream file("/proc/self/smaps_rollup");
    for (std::string line; std::getline(file, line);)
        if (line.rfind("AnonHugePages:", 0) == 0) return std::atol(line.c_str() + 14);
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    StartWithHugeHeapPages(argv);
    if (argc < 2) return 2;
    std::vector<char*> blocks;
    for (int i = 0; i < (64 << 20) / 256; ++i) {
        blocks.push_back(static_cast<char*>(malloc(256)));
        memset(blocks.back(), 1, 256);
    }
    const char* tunables = getenv("GLIBC_TUNABLES");
    std::ofstream out(argv[1]);
    out << "pid " << getpid() << "\n"
        << "tunables " << (tunables ? tunables : "(none)") << "\n"
        << "marker " << (getenv("PALLEX_CALLER_GLIBC_TUNABLES") ? "set" : "gone") << "\n"
        << "again " << (StartedWith("PALLEX_CALLER_GLIBC_TUNABLES") ? "yes" : "no") << "\n"
        << "huge " << HugeKiB() << "\n";
    for (char* block : blocks)
        free(block);
    return 0;
}
