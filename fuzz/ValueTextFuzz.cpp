// A value text from outside (a file's metadata): read as data only, within fixed instruction and
// memory bounds, and written back as text.
#include "FuzzSupport.h"
#include "script/core/ScriptVal.h"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = FuzzText(data, size);
    ScriptVal value;
    char error[256];
    if (!value.FromDataText(text.c_str(), error, sizeof error)) return 0;
    std::vector<char> written(value.ToTextLen(0) + 1);
    value.ToText(written.data(), 0);
    return 0;
}
