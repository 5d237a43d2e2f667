/*
 * Develops camera-raw frames held in memory through LibRaw and offers the operations as a table of
 * plain function pointers. A caller allocates a block, fills it with the file's bytes and has
 * GetFormatId open it; GetImageInfo and GetImage fail until that open has succeeded. Two
 * registries under g_Lock turn caller pointers back into live objects, while each block's own lock
 * serialises the LibRaw work on it. g_Lock is held just for look-ups and registry changes, so a
 * slow development of one block does not hold up another.
 */
#include "media/formats/CameraRawLibRaw.h"

#include "media/formats/ImageFormat.h"

#include <libraw/libraw.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace {

constexpr int32_t kLibRawFormatId = 1;

// A block handed out by CrmAllocate: the frame's bytes and the LibRaw state that opened them.
struct Block {
    ~Block() {
        // LibRaw works on bytes in place, so its state is closed before the memory is freed.
        if (raw) libraw_close(raw);
        std::free(bytes);
    }
    std::mutex lock; // one operation on the block at a time
    uint8_t* bytes = nullptr;
    uint64_t size = 0;
    libraw_data_t* raw = nullptr;
    bool opened = false;
    bool unpacked = false; // LibRaw unpacks a frame once
};

// Blocks and processing references are looked up by address, so that a pointer this back end
// did not hand out is refused rather than followed.
std::mutex g_Lock;
std::map<void*, std::shared_ptr<Block>> g_Blocks;
std::set<void*> g_ProcessRefs;

// The counted reference keeps the block alive after g_Lock is let go, even if Deallocate removes
// it meanwhile. Only the exact start address is found, not a pointer into the block.
std::shared_ptr<Block> FindBlock(void* bytes) {
    std::scoped_lock hold(g_Lock);
    auto found = g_Blocks.find(bytes);
    return found == g_Blocks.end() ? nullptr : found->second;
}

// LibRaw reports damaged data on standard error by default; a damaged frame simply fails here.
void QuietDataError(void*, const char*, const int) {}

int32_t Initialize() {
    return 0;
}

int32_t Terminate() {
    return 0;
}

int32_t GetGpuSystemInfo(CrmGpuSystemInfo* info, int32_t) {
    if (!info) return -1;
    *info = CrmGpuSystemInfo{};
    return 0;
}

int32_t GetGpuInfoList(void*, int32_t) {
    return 0;
}

int32_t Allocate(void** block, uint64_t size, int32_t) {
    if (!block || size == 0) return -1;
    auto made = std::make_shared<Block>();
    made->bytes = static_cast<uint8_t*>(std::malloc(size));
    if (!made->bytes) return -1;
    made->size = size;
    std::scoped_lock hold(g_Lock);
    // From here the map owns the block; its bytes are uninitialised until the caller fills them.
    g_Blocks[made->bytes] = made;
    *block = made->bytes;
    return 0;
}

int32_t Deallocate(void* block, int32_t) {
    // Declared outside both locks, so it is destroyed after them: the block's mutex must be
    // unlocked before the block that contains it goes. A thread that has already found the block
    // holds its own reference, and the last holder frees it.
    std::shared_ptr<Block> gone;
    {
        std::scoped_lock hold(g_Lock);
        auto found = g_Blocks.find(block);
        if (found == g_Blocks.end()) return -1;
        gone = std::move(found->second);
        g_Blocks.erase(found);
    }
    std::scoped_lock hold(gone->lock); // an operation still running on it finishes first
    return 0;
}

// The size of the developed image, before any rotation: LibRaw stretches frames whose pixels are
// not square.
void DevelopedSize(const libraw_data_t* raw, uint64_t& width, uint64_t& height) {
    width = raw->sizes.width;
    height = raw->sizes.height;
    double aspect = raw->sizes.pixel_aspect;
    // The frame only ever grows. An aspect of 0.5 turns 1000 rows into 2000, and 1.5 turns 2000
    // columns into 3000. An aspect of 1, or one that is not positive, leaves both sizes alone.
    if (aspect > 0 && aspect < 1)
        height = uint64_t(height / aspect + 0.5);
    else if (aspect > 1)
        width = uint64_t(width * aspect + 0.5);
}

// May be called again on the same block, which drops the earlier frame. The size may be less than
// the allocation but not more, or LibRaw would read past it. After a failure the block stays
// closed to the information and image calls.
int32_t GetFormatId(void* bytes, uint64_t size, int32_t* formatId) {
    std::shared_ptr<Block> block = FindBlock(bytes);
    if (!block || !formatId || size > block->size) return -1;
    std::scoped_lock hold(block->lock);
    if (!block->raw) {
        block->raw = libraw_init(0);
        if (!block->raw) return -1;
        libraw_set_dataerror_handler(block->raw, QuietDataError, nullptr);
    } else {
        libraw_recycle(block->raw);
    }
    libraw_output_params_t& params = block->raw->params;
    // Without this a portrait frame could be developed with its sides swapped against the size
    // that FillInfo reports.
    params.user_flip = 0;
    params.output_bps = 16;
    params.no_auto_bright = 1;
    params.use_fuji_rotate = 0;
    // A newly opened frame needs its own unpack; a flag left from the previous one would make
    // GetImage skip it.
    block->unpacked = false;
    block->opened = libraw_open_buffer(block->raw, block->bytes, size) == LIBRAW_SUCCESS;
    if (block->opened) {
        // The same size rule as every reader: neither the raw data nor the developed image may
        // ask for more memory than an image may take.
        uint64_t width = 0, height = 0;
        DevelopedSize(block->raw, width, height);
        // FillInfo stores each side in 16 bits, where 65536 would become 0.
        block->opened = width > 0 && height > 0 && width <= 65535 && height <= 65535 &&
                        ImageSizeAllowed(width, height, 4, 16) &&
                        ImageSizeAllowed(block->raw->sizes.raw_width, block->raw->sizes.raw_height, 4, 16);
    }
    if (!block->opened) return -1;
    *formatId = kLibRawFormatId;
    return 0;
}

void Put16(void* value, uint64_t v, int at = 0) {
    uint16_t word = uint16_t(v);
    std::memcpy(static_cast<uint8_t*>(value) + at, &word, 2);
}

void Put32(void* value, uint64_t v) {
    uint32_t word = uint32_t(v);
    std::memcpy(value, &word, 4);
}

// A text of 255 bytes or more is cut to 255 and gets no terminator, which the interface allows.
bool PutText(void* value, const char* text) {
    if (!text[0]) return false;
    std::strncpy(static_cast<char*>(value), text, CRM_INFO_VALUE_BYTES - 1);
    return true;
}

// A positive number as a fraction of two 16-bit values.
bool PutFraction(void* value, double number, uint32_t denominator) {
    double numerator = std::round(number * denominator);
    // The negated test refuses NaN as well. With a denominator of 100, 2.8 is stored as 280 and
    // 100.
    if (!(number > 0) || numerator > 65535) return false;
    Put16(value, uint64_t(numerator));
    Put16(value, denominator, 2);
    return true;
}

// The caller holds the block's lock and has checked that the frame is open. When the answer is
// false, value has not been touched.
bool FillInfo(const libraw_data_t* raw, uint64_t size, uint32_t infoId, void* value) {
    uint64_t width = 0, height = 0;
    switch (infoId) {
    case 5:
        Put32(value, std::min<uint64_t>(size, UINT32_MAX));
        return true;
    case 1:
    case 2:
        DevelopedSize(raw, width, height);
        Put16(value, infoId == 1 ? width : height);
        return true;
    case 3: // required by the reader, value not used
        Put32(value, 0);
        return true;
    case 65543: // the developed image has square pixels: LibRaw stretches it
        Put32(value, 1);
        std::memcpy(static_cast<uint8_t*>(value) + 4, value, 4);
        return true;
    case 196609: {
        char text[2 * sizeof raw->idata.make + 2];
        // The space depends on the make, so a model alone has no leading blank, and a frame with
        // neither gives an empty text, which PutText refuses.
        std::snprintf(text, sizeof text, "%s%s%s", raw->idata.make, raw->idata.make[0] ? " " : "",
                      raw->idata.model);
        return PutText(value, text);
    }
    case 196612:
        return PutText(value, raw->lens.Lens);
    case 131073: {
        time_t stamp = raw->other.timestamp;
        struct tm parts;
        char text[32];
        // localtime_r fills a local record, since calls for other blocks may run at the same time.
        // The text is in the machine's local time.
        if (stamp <= 0 || !localtime_r(&stamp, &parts)) return false;
        std::strftime(text, sizeof text, "%Y:%m:%d %H:%M:%S", &parts);
        return PutText(value, text);
    }
    case 393223:
        // Written so that NaN fails. The upper bound keeps the rounded value within 32 bits, as
        // 4294967296 would be stored as 0.
        if (!(raw->other.iso_speed >= 1) || !(double(raw->other.iso_speed) < 4294967295.5)) return false;
        Put32(value, uint64_t(std::lround(raw->other.iso_speed)));
        return true;
    case 327681: {
        double tenths = std::round(raw->other.focal_len * 10);
        if (!(tenths >= 1) || tenths >= 65535) return false;
        Put16(value, uint64_t(tenths));
        return true;
    }
    case 327683:
        return PutFraction(value, raw->other.aperture, 100);
    case 393217:
        if (!(raw->other.shutter > 0)) return false;
        static_cast<uint8_t*>(value)[0] = 0; // an exposure time
        return true;
    case 393218: {
        double shutter = raw->other.shutter;
        // Short times keep one as numerator: 0.004 is stored as 1 and 250. A time of 2.5 goes on
        // to tenths, 25 and 10.
        if (shutter > 0 && shutter < 1 && std::round(1 / shutter) <= 65535) {
            Put16(value, 1);
            Put16(value, uint64_t(std::round(1 / shutter)), 2);
            return true;
        }
        return PutFraction(value, shutter, 10);
    }
    default:
        return false;
    }
}

int32_t GetImageInfo(int32_t formatId, void* bytes, uint64_t size, uint32_t infoId, void* value) {
    std::shared_ptr<Block> block = FindBlock(bytes);
    if (!block || !value || formatId != kLibRawFormatId) return -1;
    std::scoped_lock hold(block->lock);
    if (!block->opened) return -1;
    return FillInfo(block->raw, block->size, infoId, value) ? 0 : -1;
}

int32_t CreateProcessRef(void** processRef, uint32_t, int32_t, uint32_t) {
    if (!processRef) return -1;
    // Only the address matters: the byte gives each live reference a distinct one, and the
    // development state stays in the block.
    void* made = std::malloc(1);
    if (!made) return -1;
    std::scoped_lock hold(g_Lock);
    g_ProcessRefs.insert(made);
    *processRef = made;
    return 0;
}

int32_t ReleaseProcessRef(void* processRef) {
    std::scoped_lock hold(g_Lock);
    // A second release of the same reference finds nothing to erase and fails before the free.
    if (!g_ProcessRefs.erase(processRef)) return -1;
    std::free(processRef);
    return 0;
}

bool KnownProcessRef(void* processRef) {
    std::scoped_lock hold(g_Lock);
    return g_ProcessRefs.count(processRef) != 0;
}

int32_t GetImage(void* processRef, void* buffer, uint64_t bufferSize, uint32_t* written, int32_t bits,
                 int32_t channels, uint32_t rowBytes, int32_t, void* bytes, uint64_t, const CrmDecodeParamsA*,
                 const CrmDecodeParamsB*) {
    if (written) *written = 0;
    // Six bytes hold one pixel of three 16-bit samples; the limit also keeps the row division
    // below from dividing by zero.
    if (!KnownProcessRef(processRef) || !buffer || bits != CRM_IMAGE_BITS || channels != CRM_IMAGE_CHANNELS ||
        rowBytes < 6)
        return -1;
    std::shared_ptr<Block> block = FindBlock(bytes);
    if (!block) return -1;
    std::scoped_lock hold(block->lock);
    if (!block->opened) return -1;
    // The unpacked data stays with the LibRaw state, so a repeated request only develops again.
    if (!block->unpacked) {
        if (libraw_unpack(block->raw) != LIBRAW_SUCCESS) return -1;
        block->unpacked = true;
    }
    if (libraw_dcraw_process(block->raw) != LIBRAW_SUCCESS) return -1;
    int error = 0;
    libraw_processed_image_t* image = libraw_dcraw_make_mem_image(block->raw, &error);
    if (!image) return -1;
    int32_t result = -1;
    if (image->type == LIBRAW_IMAGE_BITMAP && image->bits == 16 && image->colors == 3) {
        const uint64_t sourceRow = uint64_t(image->width) * 6;
        // Only whole target rows are filled. With a width of 100, a row of 640 bytes and a buffer
        // of 6400, ten rows get 600 bytes each; their last 40 bytes stay as they were, yet written
        // says 6400.
        const uint64_t rows = std::min<uint64_t>(image->height, bufferSize / rowBytes);
        const uint64_t copy = std::min<uint64_t>(sourceRow, rowBytes);
        for (uint64_t y = 0; y < rows; ++y)
            std::memcpy(static_cast<uint8_t*>(buffer) + y * rowBytes, image->data + y * sourceRow, copy);
        if (written) *written = uint32_t(std::min<uint64_t>(rows * rowBytes, UINT32_MAX));
        result = 0;
    }
    // LibRaw allocated this image, so LibRaw must free it, whether or not its format was accepted.
    libraw_dcraw_clear_mem(image);
    return result;
}

// Filled by position, so the order must follow the fields of CrmEntryPoints. Initialize and
// Terminate have the same signature, and exchanging them would still compile.
const CrmEntryPoints g_LibRaw = {
    Initialize,  Terminate,    GetGpuSystemInfo, GetGpuInfoList, Allocate,          Deallocate,
    GetFormatId, GetImageInfo, CreateProcessRef, GetImage,       ReleaseProcessRef,
};

} // namespace

const CrmEntryPoints* LibRawEntryPoints() {
    return &g_LibRaw;
}
