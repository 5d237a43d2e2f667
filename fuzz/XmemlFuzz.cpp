// An editing application's XML interchange file: read, cleaned up into cut lists, and turned into
// the Lua text that makes a sub.
#include "FuzzSupport.h"
#include "project/edl/EdlList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = FuzzInputFile("input.xml", data, size);
    EdlList list;
    list.frameRate = 25.0f;
    list.LoadList(path.c_str());
    list.StartOffset();
    list.BuildSubScript();
    return 0;
}
