// A text EDL: read, cleaned up into cut lists, and turned into the Lua text that makes a sub.
#include "FuzzSupport.h"
#include "project/edl/EdlList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = FuzzInputFile("input.edl", data, size);
    for (EdlStartMode mode : {EdlStartMode::FromZero, EdlStartMode::AsIs}) {
        EdlList list;
        list.startMode = mode;
        list.LoadList(path.c_str());
        list.StartOffset();
        list.BuildSubScript();
    }
    return 0;
}
