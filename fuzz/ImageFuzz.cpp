// One image reader (the type and file name extension come from the build: PLX_FUZZ_IMAGE_TYPE,
// PLX_FUZZ_IMAGE_EXTENSION): the memory pre-read; when it takes the file, the memory decode and the
// file reads (pre-read and region reads, whole, at level 1 and of a band) into a target sized from
// the header, capped at 4096 x 4096.
#include "FuzzSupport.h"
#include "media/formats/tests/ImageReaderMutations.h"
#include "media/formats/ImageTypes.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const MutationBytes bytes(data, data + size);
    DriveImageReader(PLX_FUZZ_IMAGE_TYPE, "input" PLX_FUZZ_IMAGE_EXTENSION, bytes);
    return 0;
}
