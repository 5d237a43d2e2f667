// A value in the wire form of the script connections, as a peer's packet brings it: read without a
// connection, then sized and written back.
#include "FuzzSupport.h"
#include "script/core/ScriptVal.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ScriptVal value;
    const uint8_t* cursor = data;
    if (!value.FromPkt(nullptr, cursor, data + size)) return 0;
    if (cursor < data || cursor > data + size) std::abort();
    std::vector<uint8_t> written(value.CalcPktSize());
    uint8_t* out = written.data();
    value.ToPkt(nullptr, out);
    if (out != written.data() + written.size()) std::abort();
    return 0;
}
