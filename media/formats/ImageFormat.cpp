/*
 * Turns an image type code into a new reader object and supplies the defaults a reader inherits:
 * base operations that refuse to open and decode nothing. The size check and the scoped metadata
 * reference serve the readers' header parsing. The one piece of shared state is an atomic test
 * maker, which NewImageFormat asks before it reaches its own switch.
 */
#include "media/formats/ImageFormat.h"

#include "media/formats/CameraRawImport.h"
#include "media/formats/DPXImport.h"
#include "media/formats/ExrImport.h"
#include "media/formats/JpgImport.h"
#include "media/formats/PngImport.h"
#include "media/formats/RawImport.h"
#include "media/formats/TgaSgiImport.h"
#include "media/formats/TiffImport.h"
#include "media/metadata/MetaData.h"
#include "platform/Log.h"

#include <atomic>

// Zero values pass, so an empty image is not refused here. A refusal is logged with the four
// values as they were given.
bool ImageSizeAllowed(uint64_t width, uint64_t height, uint64_t channels, uint64_t depth) {
    bool allowed = width <= kMaxImageSide && height <= kMaxImageSide && channels <= 4 && depth <= 32;
    if (allowed) {
        // Each factor is bounded now, so the product fits 64 bits.
        uint64_t pixelBits = depth == 10 ? 32 : channels * depth;
        // Adding 7 rounds a partial last byte up. 32768 x 16384 with 4 channels of 8 bits is
        // exactly 2^31 bytes and passes; one more row is refused. At depth 10 the channel count
        // drops out: 1920 x 1080 counts 8,294,400 bytes.
        allowed = (width * height * pixelBits + 7) / 8 <= kMaxImageBytes;
    }
    if (!allowed)
        LogPrintf(2, "ERROR: image size refused: %llu x %llu, %llu channels of %llu bits\n",
                  (unsigned long long)width, (unsigned long long)height, (unsigned long long)channels,
                  (unsigned long long)depth);
    return allowed;
}

MetaDataHold::MetaDataHold(MetaData* record) : m_Record(record) {
    if (m_Record) m_Record->IncRef();
}

// Runs on every way out of the scope, so early returns in a reader still give the reference back.
MetaDataHold::~MetaDataHold() {
    if (m_Record) m_Record->DecRef();
}

ImageFormat::ImageFormat() = default;
ImageFormat::~ImageFormat() = default;

bool ImageFormat::Mem_Init(const char*, const void*, uint64_t, MetaData*, const char*, orvel::TagList*) {
    return false;
}
bool ImageFormat::Mem_PreRead(const char*, MetaData*, const char*, orvel::TagList*) {
    return false;
}
void ImageFormat::Read(const PixelBuf*, orvel::TagList*) {}
void ImageFormat::Mem_Free() {}
bool ImageFormat::File_Init(const char*, MetaData*, const char*, orvel::TagList*) {
    return false;
}
bool ImageFormat::File_PreRead(const char*, MetaData*, const char*, orvel::TagList*) {
    return false;
}
void ImageFormat::ReadLine(ImagePair*, int32_t, orvel::TagList*) {}
void ImageFormat::ReadScaled(ImagePair*, const ImageRegion*, orvel::TagList*) {}
void ImageFormat::ReadRegionLine(ImagePair*, int32_t, const ImageRegion*, orvel::TagList*) {}
void ImageFormat::File_Free() {}
bool ImageFormat::CanReadMemory(const char*, const void*, uint64_t, orvel::TagList*) {
    return false;
}
bool ImageFormat::IsImageReader() {
    return true;
}

namespace {
std::atomic<ImageFormatMaker> g_TestMaker{nullptr};
}

ImageFormatMaker SetImageFormatMakerForTests(ImageFormatMaker maker) {
    // The swap is one atomic step, and the answer lets a test put the previous maker back.
    return g_TestMaker.exchange(maker);
}

// Each format adds its reader here as it is built.
ImageFormat* NewImageFormat(int32_t type) {
    // The pointer is loaded once into a local, so a swap on another thread cannot turn it null
    // between the test and the call.
    if (ImageFormatMaker maker = g_TestMaker.load())
        if (ImageFormat* reader = maker(type)) return reader;
    switch (type) {
    case kImageDpx:
        return new DPXImport;
    case kImageTga:
        return new TGAImport;
    case kImageSgi:
        return new SGIImport;
    case kImageRaw:
        return new RawImport;
    case kImageMsk:
        return new MSKImport;
    case kImageJpeg:
        return new JPGImport;
    case kImagePng:
        return new PNGImport;
    case kImageCameraRaw:
        return new RMFImport;
    case kImageTiff:
        return new TIFFImport2;
    case kImageExr:
        return new EXRImport;
    default:
        return nullptr;
    }
}
