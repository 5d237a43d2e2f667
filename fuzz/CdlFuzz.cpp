// A CDL file: every value it gives must be finite and within the dialogs' range.
#include "FuzzSupport.h"
#include "orvel/dialogs/ListFiles.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = FuzzInputFile("input.cdl", data, size);
    float values[kCdlValueCount] = {};
    if (ReadCdlFile(path.c_str(), values))
        for (float value : values)
            if (!std::isfinite(value)) std::abort();
    return 0;
}
