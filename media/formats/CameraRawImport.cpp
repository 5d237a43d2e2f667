// RMFImport's operations and its class definition. The definition is a static object that nothing
// refers to; it stays in every program that can make image readers because NewImageFormat refers
// to RMFImport, whose virtual table lives in this file.
#include "media/formats/CameraRawImport.h"

#include "media/formats/CameraRawLibrary.h"
#include "media/metadata/MetaData.h"
#include "orvel/base/ClassDef.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace {

// Decode parameter words as numbered from 1.
constexpr int kColorSpaceWord = 12 - 1;
// Compared with the twelfth word of paramsA. The header sets that word to 1, so the "ColorSpace"
// key is written only if the word was changed to 2 before the pre-read.
constexpr uint32_t kColorSpaceRec709 = 2;

uint8_t Byte(const uint8_t* value) {
    return value[0];
}
// The offset counts bytes, not words. Copying with memcpy keeps the read valid at an unaligned
// address, and the value is taken in the machine's own byte order.
uint16_t Word16(const uint8_t* value, int at = 0) {
    uint16_t v;
    std::memcpy(&v, value + at, 2);
    return v;
}
// Same rules as Word16. It serves the GPU list as well as query answers, so the caller must make
// sure that four bytes exist from the offset on.
uint32_t Word32(const uint8_t* value, int at = 0) {
    uint32_t v;
    std::memcpy(&v, value + at, 4);
    return v;
}
float Float32(const uint8_t* value) {
    float v;
    std::memcpy(&v, value, 4);
    return v;
}

// A text value of at most limit bytes, unless those bytes are all 0 or all 255 (an unset field).
bool TextOf(const uint8_t* value, size_t limit, std::string& text) {
    bool allZero = true, allSet = true;
    for (size_t i = 0; i < limit; ++i) {
        allZero = allZero && value[i] == 0;
        allSet = allSet && value[i] == 255;
    }
    if (allZero || allSet) return false;
    // The search stops at limit, because a text that fills its whole field has no terminating 0.
    // In that case all limit bytes become the text.
    const void* end = std::memchr(value, 0, limit);
    text.assign(reinterpret_cast<const char*>(value), end ? static_cast<const uint8_t*>(end) - value : limit);
    return true;
}

// A frame rate with its drop-frame flag: 24 with the flag is 23.976.
double FrameRate(uint16_t rate, bool dropFrame) {
    double r = rate;
    if (dropFrame) r *= 0.999000999000999;
    // Cuts to three decimals instead of rounding. 30 with the flag is 29.97002..., then 29970
    // after the floor, then 29.97. Without the flag a whole rate comes back unchanged.
    return std::floor(r * 1000) / 1000;
}

void EndLibrary(orvel::ClassDef*) {
    EndCameraRawLibrary();
}

struct RMFDefinition : orvel::ClassDefT<RMFImport> {
    RMFDefinition() : orvel::ClassDefT<RMFImport>("ImageFormat.Import", "orvel.RMFImport", "Canon RMF", 0) {
        exitHook = EndLibrary;
    }
};
RMFDefinition s_RmfDefinition;

} // namespace

// The result is not looked at here. A reader can be constructed even when the library is not
// ready; Mem_PreRead and Read test that themselves.
RMFImport::RMFImport() {
    LoadCameraRawLibrary();
}

// Inside a destructor the virtual call resolves to this class's own Mem_Free, which does nothing
// when no block is held.
RMFImport::~RMFImport() {
    Mem_Free();
}

// The result of the pre-read is dropped, so true does not mean that the frame was accepted. The
// buffer must stay valid for as long as Mem_PreRead may be called, since each call copies from it
// again.
bool RMFImport::Mem_Init(const char* name, const void* buffer, uint64_t size, MetaData* metaData,
                         const char* key, orvel::TagList* options) {
    MetaDataHold hold(metaData);
    memory = static_cast<const uint8_t*>(buffer);
    // A null buffer counts as empty whatever size was passed, and Mem_PreRead refuses size 0.
    memorySize = buffer ? size : 0;
    Mem_PreRead(name, metaData, key, options);
    return true;
}

// Picks at most one GPU, the first usable one in the library's list. Any failure on the way,
// including a failed allocation, leaves the mask at 0 and so selects memory kind 1. gpuInfo is
// kept because Read passes one of its words on.
void RMFImport::ChooseGpu() {
    const CrmEntryPoints& library = LoadCameraRawLibrary().entry;
    gpuMask = 0;
    gpuInfo = CrmGpuSystemInfo{};
    const uint32_t count = library.CrmGetGpuSystemInfo(&gpuInfo, 0) == 0 ? gpuInfo.words[0] : 0;
    if (count > 0) {
        const size_t bytes = size_t(count) * CRM_GPU_INFO_ENTRY_BYTES;
        std::unique_ptr<uint8_t[]> list(new (std::nothrow) uint8_t[bytes]());
        if (list && library.CrmGetGpuInfoList(list.get(), 0) == 0) {
            // The last index to look at, at most 8, so no more than nine entries are examined. A
            // count of 2 gives 1 and a count of 12 gives 8. The subtraction cannot wrap because
            // count is above 0 here.
            const uint32_t last = count - 1 < 8 ? count - 1 : 8;
            for (uint32_t i = 0; i <= last; ++i)
                if (Word32(list.get() + size_t(i) * CRM_GPU_INFO_ENTRY_BYTES, CRM_GPU_USABLE_OFFSET)) {
                    // Entry 2 being the first usable one gives mask 4. The break keeps it to a
                    // single bit.
                    gpuMask = 1u << i;
                    break;
                }
        }
    }
    memoryKind = gpuMask ? 2 : 1;
}

// Needs memoryKind from ChooseGpu and a checked memorySize. On failure no block is held, because
// the old one has been given back before the new one is requested.
bool RMFImport::PrepareBlock() {
    const CrmEntryPoints& library = LoadCameraRawLibrary().entry;
    // Frames of equal size reuse the block, which spares an allocation per frame. Its old contents
    // do not matter, as Mem_PreRead overwrites all of it.
    if (block && blockSize == memorySize && blockKind == memoryKind) return true;
    Mem_Free();
    void* made = nullptr;
    if (library.CrmAllocate(&made, memorySize, memoryKind) != 0 || !made) return false;
    // The members change only after the allocation succeeded, and blockKind records the kind used,
    // so Mem_Free can return the block correctly even if memoryKind changes later.
    block = made;
    blockSize = memorySize;
    blockKind = memoryKind;
    return true;
}

// The buffer must hold CRM_INFO_VALUE_BYTES. The query works on block and formatId, so both must
// be set first. Clearing the buffer keeps bytes of the previous answer from being read as part of
// this one.
bool RMFImport::Query(uint32_t infoId, uint32_t sizeArgument, uint8_t* value) {
    std::memset(value, 0, CRM_INFO_VALUE_BYTES);
    return LoadCameraRawLibrary().entry.CrmGetImageInfo(formatId, block, sizeArgument, infoId, value) == 0;
}

// The steps depend on each other: the GPU choice fixes the memory kind, the block is allocated in
// that kind, the format id comes from the copied frame, and the queries need both. A false return
// can leave the block allocated; Mem_Free or the next pre-read deals with it.
bool RMFImport::Mem_PreRead(const char* name, MetaData* metaData, const char* key, orvel::TagList* options) {
    MetaDataHold hold(metaData);
    const CameraRawLibrary& library = LoadCameraRawLibrary();
    // The upper limit also keeps the size within 32 bits. A frame of exactly kMaxFrameBytes is
    // accepted.
    if (!library.ready || !memory || memorySize == 0 || memorySize > kMaxFrameBytes) return false;

    ChooseGpu();
    if (!PrepareBlock()) return false;
    std::memcpy(block, memory, memorySize);
    if (library.entry.CrmGetFormatId(block, memorySize, &formatId) != 0) return false;

    uint8_t value[CRM_INFO_VALUE_BYTES];
    // This first query runs before infoSize is known and passes the frame limit instead. Its
    // answer becomes the size argument of every later query.
    if (!Query(5, uint32_t(kMaxFrameBytes), value)) return false;
    infoSize = Word32(value);
    if (!Query(1, infoSize, value)) return false;
    frameWidth = Word16(value);
    if (!Query(2, infoSize, value)) return false;
    frameHeight = Word16(value);
    // Only the success of these two queries counts here, their values are not used. A frame for
    // which either fails is refused.
    if (!Query(3, infoSize, value) || !Query(65543, infoSize, value)) return false;
    if (!ImageSizeAllowed(frameWidth, frameHeight, 3, 16)) return false;

    // The reader's general image fields are set only after every check has passed, so a refused
    // frame does not change them. frameWidth and frameHeight may already have changed by then, and
    // Read checks them again.
    width = frameWidth;
    height = frameHeight;
    channels = 3;
    depth = 16;
    kind = kSampleUnsigned;
    formatFlag = 1;

    if (metaData && key) {
        // The lock covers all of WriteMetaData, including its library queries. WriteMetaData has
        // no early return, so the release below follows it.
        metaData->ObtainLock();
        WriteMetaData(*metaData->GetData(key));
        metaData->ReleaseLock();
    }
    return true;
}

// Each key stands alone: when its query fails the key is not touched and the rest go on. All
// queries share one value buffer, so an answer must be converted or copied before the next Query
// clears it.
void RMFImport::WriteMetaData(ScriptVal& data) {
    uint8_t value[CRM_INFO_VALUE_BYTES];
    std::string text;
    char line[64];

    if (paramsA.words[kColorSpaceWord] == kColorSpaceRec709) data.FindKey("ColorSpace") = "Rec709";
    data.FindKey("ImageDataWidth") = double(frameWidth);
    data.FindKey("ImageDataHeight") = double(frameHeight);

    // Kept beyond the block below because the time code needs the sensor rate to decide how to
    // count frames.
    bool haveSensorRate = false;
    uint16_t sensorRate = 0;
    if (Query(65541, infoSize, value)) {
        haveSensorRate = true;
        sensorRate = Word16(value);
        // The rate has to be read before this line, since the query reuses value. A failed flag
        // query counts as no drop-frame.
        const bool dropFrame = Query(65542, infoSize, value) && Word32(value) != 0;
        const double rate = FrameRate(sensorRate, dropFrame);
        data.FindKey("SensorFps") = rate;
        data.FindKey("FrameRate") = rate;
    }
    if (Query(65539, infoSize, value)) {
        const uint16_t projectRate = Word16(value);
        const bool dropFrame = Query(65540, infoSize, value) && Word32(value) != 0;
        const double rate = FrameRate(projectRate, dropFrame);
        data.FindKey("ProjectFps") = rate;
        // Overwrites the sensor's rate when both are present. A sensor rate of 48 with a project
        // rate of 24 leaves SensorFps 48 and FrameRate 24.
        data.FindKey("FrameRate") = rate;
    }
    if (Query(65537, infoSize, value)) data.FindKey("FramePosition") = double(Word32(value));
    if (Query(65538, infoSize, value)) {
        // Each decimal digit takes four bits, hours first. 0x12345617 becomes 12:34:56:17.
        const uint32_t bcd = Word32(value);
        const int hours = (bcd >> 28 & 15) * 10 + (bcd >> 24 & 15);
        const int minutes = (bcd >> 20 & 15) * 10 + (bcd >> 16 & 15);
        // The tens of seconds use only three bits, because bit 15 above them is the frame pair
        // flag and would otherwise add 80 seconds.
        const int seconds = (bcd >> 12 & 7) * 10 + (bcd >> 8 & 15);
        // In 0x1234D617 the frame digits give 17 and bit 15 is set. At a sensor rate of 48 that
        // becomes 2 * 17 + 1 = 35; at 24 it stays 17 and the bit is ignored.
        int frames = (bcd >> 4 & 15) * 10 + (bcd & 15);
        // Above 30 frames a second the time code counts frame pairs; bit 15 says which of the two.
        if (haveSensorRate && sensorRate >= 31) frames = 2 * frames + int(bcd >> 15 & 1);
        std::snprintf(line, sizeof line, "%02d:%02d:%02d:%02d", hours, minutes, seconds, frames);
        data.FindKey("TimeCode") = line;
    }
    // A zero denominator would give no ratio at all; the key stays out.
    if (Query(65543, infoSize, value) && Word32(value, 4) != 0)
        data.FindKey("PixelAspectRatio") = double(Word32(value)) / double(Word32(value, 4));

    // The limit is the length of the text field in bytes. It bounds both the test for an unset
    // field and the search for the end of the text.
    struct TextRow {
        uint32_t id;
        size_t limit;
        const char* key;
    };
    static const TextRow texts[] = {
        {131073, 24, "CreationDateTime"},
        {196609, 30, "DeviceModelName"},
        {196610, 30, "DeviceFirmwareVersion"},
        {196611, 30, "DeviceSerialNumber"},
        {196612, 80, "LensName"},
        {262145, 32, "RelatedClipName"},
    };
    for (const TextRow& row : texts)
        if (Query(row.id, infoSize, value) && TextOf(value, row.limit, text))
            data.FindKey(row.key) = text.c_str();

    if (Query(131075, infoSize, value)) data.FindKey("ShutterAngle") = double(Float32(value));
    // 65535 marks a missing value. Others are in tenths, so 350 is stored as 35.
    if (Query(327681, infoSize, value) && Word16(value) != 65535)
        data.FindKey("FocalLength") = Word16(value) / 10.0;
    if (Query(327682, infoSize, value)) {
        // The special values are compared as bits, before any conversion. 0xFFFFFFFE and
        // 0xFFFFFFFF are NaN as floats and would never compare equal. The last one writes no key,
        // so a reader of FocusDistance must expect text, a number or nothing.
        const uint32_t bits = Word32(value);
        if (bits == 0)
            data.FindKey("FocusDistance") = "Beyond infinity / no focus";
        else if (bits == 0xFFFFFFFEu)
            data.FindKey("FocusDistance") = "Infinity";
        else if (bits != 0xFFFFFFFFu)
            data.FindKey("FocusDistance") = double(Float32(value));
    }
    // The numerator is in the first two bytes and the denominator in the next two. 28 over 10
    // gives "f/2.8", and a zero denominator leaves the key out.
    if (Query(327683, infoSize, value) && Word16(value, 2) != 0) {
        std::snprintf(line, sizeof line, "f/%g", double(Word16(value)) / Word16(value, 2));
        data.FindKey("Aperture") = line;
    }
    if (Query(327684, infoSize, value)) {
        // 0 means no filter and 65535 writes neither key. Any other value is a divisor, so 4 gives
        // a density of 0.25.
        const uint16_t nd = Word16(value);
        if (nd == 0) {
            data.FindKey("NDFilterType") = "No filter";
        } else if (nd != 65535) {
            data.FindKey("NDFilterType") = "On";
            data.FindKey("NDFilterDensity") = 1.0 / nd;
        }
    }
    if (Query(393217, infoSize, value)) {
        static const char* const modes[] = {"ExposureTime", "ShutterAngle", "ShutterFrequency"};
        // Copied out because the next query clears value. The mode picks the key for the ratio
        // that follows: mode 1 with 360 over 2 stores 180 as ShutterAngle, replacing the one
        // written from query 131075.
        const uint8_t mode = Byte(value);
        if (mode < 3 && Query(393218, infoSize, value) && Word16(value, 2) != 0)
            data.FindKey(modes[mode]) = double(Word16(value)) / Word16(value, 2);
    }
    if (Query(393219, infoSize, value)) {
        // Needed again after the preset query has reused value, so it is copied first. Values
        // above 3 write nothing.
        const uint8_t balance = Byte(value);
        static const char* const modes[] = {"Auto", "ColorTemperature", "One-push"};
        if (balance < 3) {
            data.FindKey("WhiteBalance") = modes[balance];
        } else if (balance == 3 && Query(393220, infoSize, value)) {
            static const char* const presets[] = {"Candle",
                                                  "Incandescent",
                                                  "High color temperature fluorescent",
                                                  "Low color temperature fluorescent",
                                                  "Sunny",
                                                  "Cloudy",
                                                  "Shade"};
            const uint8_t preset = Byte(value);
            // Presets 0 to 6 index the table and 254 has its own name. Other values leave
            // WhiteBalance unset instead of reading past the table.
            if (preset < 7)
                data.FindKey("WhiteBalance") = presets[preset];
            else if (preset == 254)
                data.FindKey("WhiteBalance") = "Other";
        }
        // Balance 1 has already written "ColorTemperature" as the mode's name above; this part
        // adds the temperature itself and how it was obtained.
        if (balance == 1) {
            if (Query(393221, infoSize, value)) data.FindKey("ColorTemperature") = double(Word16(value));
            if (Query(393222, infoSize, value) && Byte(value) != 255)
                data.FindKey("ColorTemperatureStatus") = Byte(value) == 0 ? "Measured" : "Out of range";
        }
    }
    if (Query(393223, infoSize, value)) data.FindKey("IsoSpeed") = double(Word32(value));
    if (Query(393224, infoSize, value) && Byte(value) < 2)
        data.FindKey("ImageStabilizer") = Byte(value) == 0 ? "Off" : "On";
    // Here 0 stands for "Processed" and 1 for "Not processed", the opposite sense of the
    // stabilizer's 0 for "Off". Values of 2 and up write no key.
    if (Query(393225, infoSize, value) && Byte(value) < 2)
        data.FindKey("PeripheralIlluminationCorrection") = Byte(value) == 0 ? "Processed" : "Not processed";
}

// Works from the library's block, so a pre-read must have come first and Mem_Free must not have
// followed. There is no return value: on a refused target or a failed library call the pixels
// simply stay as they were.
void RMFImport::Read(const PixelBuf* target, orvel::TagList* options) {
    const CameraRawLibrary& library = LoadCameraRawLibrary();
    if (!library.ready || !block || !target || !target->data || target->depth != 16 ||
        target->channels != 4 || frameWidth == 0 || frameHeight == 0 ||
        !ImageSizeAllowed(frameWidth, frameHeight, 3, 16))
        return;
    paramsB.words[5] = 0;
    paramsB.words[6] = 0;
    // Replaces the 4096 by 2160 from the header with the size of this frame before the parameters
    // reach CrmGetImage.
    paramsB.words[7] = frameWidth;
    paramsB.words[8] = frameHeight;
    void* processRef = nullptr;
    if (library.entry.CrmCreateProcessRef(&processRef, gpuInfo.words[2], memoryKind, gpuMask) != 0) return;

    // Three samples of two bytes per pixel, without padding: 4096 pixels take 24576 bytes, and
    // 2160 such rows take 53084160. The 64-bit type keeps the product from overflowing.
    const uint64_t rowBytes = uint64_t(frameWidth) * 6;
    const uint64_t bufferSize = rowBytes * frameHeight;
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[bufferSize]);
    uint32_t written = 0;
    // A failed buffer allocation skips the decode but still reaches the release at the end, which
    // an early return would miss.
    if (buffer && library.entry.CrmGetImage(processRef, buffer.get(), bufferSize, &written, CRM_IMAGE_BITS,
                                            CRM_IMAGE_CHANNELS, uint32_t(rowBytes), CRM_IMAGE_PIXEL_FORMAT,
                                            block, blockSize, &paramsA, &paramsB) == 0) {
        // Only the common area is copied. A smaller target gets the top left part of the frame, a
        // larger one keeps its remaining pixels.
        const uint32_t columns = frameWidth < target->width ? frameWidth : target->width;
        const int32_t rows = frameHeight < target->height ? frameHeight : target->height;
        for (int32_t y = 0; y < rows; ++y) {
            // The two row strides differ: the decoded rows are packed, while the target advances
            // by its own rowBytes.
            const uint16_t* from = reinterpret_cast<const uint16_t*>(buffer.get() + uint64_t(y) * rowBytes);
            uint16_t* to = reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(target->data) +
                                                       uint64_t(y) * target->rowBytes);
            // Pixel 5 takes samples 15 to 17 of the frame and puts them at 20 to 22 of the target
            // row. Sample 23 is not touched.
            for (uint32_t x = 0; x < columns; ++x)
                std::memcpy(to + 4 * x, from + 3 * x, 6);
        }
    }
    buffer.reset();
    library.entry.CrmReleaseProcessRef(processRef);
}

// May be called repeatedly, since the cleared pointer turns the next call into a no-op. The block
// is returned with blockKind, not memoryKind, because ChooseGpu may have picked another kind since
// the allocation.
void RMFImport::Mem_Free() {
    if (!block) return;
    const CameraRawLibrary& library = LoadCameraRawLibrary();
    if (library.entry.CrmDeallocate) library.entry.CrmDeallocate(block, blockKind);
    block = nullptr;
    blockSize = 0;
}
