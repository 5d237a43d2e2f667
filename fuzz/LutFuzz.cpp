// A LUT file of one kind (PLX_FUZZ_LUT_KIND: Itx, Alut3, Look or 3dl, with its file extension
// PLX_FUZZ_LUT_EXTENSION): recognised and loaded; a loaded LUT's entries are all read (every
// claimed entry must lie in what was allocated).
#include "FuzzSupport.h"
#include "views/lut/LutFiles.h"

#include <cstdlib>

#define PLX_FUZZ_JOIN(a, b, c) a##b##c
#define PLX_FUZZ_LUT_CALL(verb, kind) PLX_FUZZ_JOIN(verb, kind, Lut)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = FuzzInputFile("input" PLX_FUZZ_LUT_EXTENSION, data, size);
    PLX_FUZZ_LUT_CALL(Is, PLX_FUZZ_LUT_KIND)(path.c_str());
    LutChannels channels;
    if (!PLX_FUZZ_LUT_CALL(Load, PLX_FUZZ_LUT_KIND)(channels, path.c_str())) return 0;
    for (const LutChannel& channel : channels) {
        if (channel.latticeSize <= 0 || channel.latticeSize > kMaxLookLattice || !channel.entries)
            std::abort();
        uint32_t sum = 0;
        for (size_t i = 0; i < channel.EntryCount(); ++i)
            sum += channel.bytesPerEntry == 1   ? channel.U8(i)
                   : channel.bytesPerEntry == 2 ? channel.U16(i)
                                                : uint32_t(channel.F32(i) != 0);
        (void)sum;
    }
    return 0;
}
