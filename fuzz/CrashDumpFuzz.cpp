// A crash dump's bytes, as the crash report reads the dump that the handler wrote.
#include "FuzzSupport.h"
#include "script/crash/DumpReader.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DumpInfo dump;
    std::string error;
    ReadDump(data, size, &dump, &error);
    return 0;
}
