/*
 * Drives one reader through its life for a caller: make it by type, open it, decode, free the
 * source, release the reference. The memory and file openings keep their reader in the handle
 * until Close, while the pre-reads and CanReadImageMemory use a temporary one that is gone when
 * they return. Both pre-reads share one template and differ only in the three calls they pass in
 * and in the warning for empty images.
 */
#include "media/formats/ImageFormat.h"

#include "media/metadata/MetaData.h"
#include "platform/Log.h"

#include <mutex>

namespace {

// A reader of the handle's own: one counted reference, dropped by Close.
ImageFormat* MakeReader(int32_t type) {
    ImageFormat* reader = NewImageFormat(type);
    // A new reader starts at count 0, so this reference is the only one and the matching DecRef
    // ends it.
    if (reader) reader->IncRef();
    return reader;
}

// Leaves data and rowBytes alone, because they belong to whoever owns the pixels.
void CopyHeader(const ImageFormat& reader, ImageInfo* info) {
    info->width = reader.width;
    info->height = reader.height;
    info->depth = reader.depth;
    info->channels = reader.channels;
    info->kind = reader.kind;
    info->formatFlag = reader.formatFlag;
    info->layout = reader.layout;
    info->sampling = reader.sampling;
}

// A failed header read leaves nothing of a half-parsed header in the record.
void ResetEntries(MetaData* metaData, const char* key) {
    if (!metaData || !key) return;
    // Both tables change under one hold of the record's lock, so other users of that lock never
    // see one entry reset and the other still set.
    std::scoped_lock guard(metaData->lock);
    if (metaData->data.IsTable()) metaData->data.FindKey(key) = ScriptVal();
    if (metaData->schema.IsTable()) metaData->schema.FindKey(key) = ScriptVal();
}

// Only these two fields are reset. After a failed pre-read, width, height and the rest still hold
// what the caller had there, so the answer must be checked before they are used.
void StartInfo(ImageInfo* info) {
    if (!info) return;
    info->formatFlag = 0;
    info->layout = kLayoutTopFirst | kLayoutRedFirst;
}

} // namespace

bool ImageReader::OpenMemory(const char* name, int32_t imageType, const void* memory, uint64_t memorySize,
                             orvel::TagList* options) {
    // Must come before the assignments: Close drops a reader left from an earlier image and zeroes
    // the very fields set below.
    Close();
    type = imageType;
    buffer = memory;
    size = memorySize;
    reader = MakeReader(type);
    // A failed Mem_Init leaves the reader in the handle; Close or the next open releases it. The
    // null record and key mean that opening for decoding passes on no metadata.
    return reader && reader->Mem_Init(name, memory, memorySize, nullptr, nullptr, options);
}

bool ImageReader::OpenFile(const char* fileName, LockedFlag* cancelFlag, orvel::TagList* options) {
    Close();
    // Set after Close, which would otherwise null it again.
    cancel = cancelFlag;
    type = ImageTypeFromName(fileName);
    reader = MakeReader(type);
    return reader && reader->File_Init(fileName, nullptr, nullptr, options);
}

void ImageReader::Read(const PixelBuf* target, orvel::TagList* options) {
    if (reader) reader->Read(target, options);
}

void ImageReader::ReadRegion(ImagePair* image, const ImageRegion* region, orvel::TagList* options) {
    if (!reader || !region) return;
    // The level is tested first, so a reduced read wins even when the region also has a width and
    // height.
    if (region->level >= 1) {
        reader->ReadScaled(image, region, options);
        return;
    }
    if (region->width != 0 && region->height != 0) {
        // The row runs in 64 bits because y + height can pass the 32-bit limit: y 2147483647 with
        // height 1 ends at 2147483648. A negative height reads no rows.
        for (int64_t row = region->y; row < (int64_t)region->y + region->height; ++row) {
            reader->ReadRegionLine(image, (int32_t)row, region, options);
            // Tested after the row, so a flag that is already set still lets one row through.
            if (cancel && cancel->Get()) break;
        }
        return;
    }
    reader->ReadLine(image, 0, options);
}

void ImageReader::FreeMemory() {
    if (reader) reader->Mem_Free();
}

void ImageReader::FreeFile() {
    if (reader) reader->File_Free();
}

void ImageReader::Close() {
    // The reference is dropped before the pointer is nulled. A second Close finds no reader and
    // only zeroes the fields again, which is why the destructor may follow an explicit Close.
    if (reader) reader->DecRef();
    type = 0;
    reader = nullptr;
    cancel = nullptr;
    buffer = nullptr;
    size = 0;
}

namespace {

// The steps of both pre-reads on a temporary reader: open, read the header, free, release; on
// failure the key's entries are reset. The metadata record is held for the whole of it.
template <class Open, class ReadHeader, class Free>
bool PreRead(int32_t type, ImageInfo* info, MetaData* metaData, const char* key, bool warnEmpty, Open open,
             ReadHeader readHeader, Free free) {
    // Declared first and so destroyed last: the record is still referenced when ResetEntries uses
    // it at the end.
    MetaDataHold hold(metaData);
    StartInfo(info);
    bool success = false;
    if (ImageFormat* temporary = MakeReader(type)) {
        if (open(temporary)) {
            if (readHeader(temporary)) {
                success = true;
                // The header has to be copied while the temporary reader is alive, since its
                // fields go with it.
                if (info) CopyHeader(*temporary, info);
                if (warnEmpty && (temporary->width == 0 || temporary->height == 0))
                    LogPrintf(1, "WARNING: image width: %d height: %d channels: %d\n", (int)temporary->width,
                              (int)temporary->height, (int)temporary->channels);
            }
            // Runs only after a successful open, whether or not the header could be read. The
            // DecRef below is needed in either case.
            free(temporary);
        }
        temporary->DecRef();
    }
    if (!success) ResetEntries(metaData, key);
    return success;
}

} // namespace

bool ImageReader::PreReadMemory(const char* name, int32_t imageType, const void* memory, uint64_t memorySize,
                                ImageInfo* info, MetaData* metaData, const char* key,
                                orvel::TagList* options) {
    // Only the handle's type changes; a reader it already holds stays open and untouched.
    type = imageType;
    return PreRead(
        type, info, metaData, key, true,
        [&](ImageFormat* r) { return r->Mem_Init(name, memory, memorySize, metaData, key, options); },
        [&](ImageFormat* r) { return r->Mem_PreRead(name, metaData, key, options); },
        [](ImageFormat* r) { r->Mem_Free(); });
}

bool ImageReader::PreReadFile(const char* fileName, ImageInfo* info, MetaData* metaData, const char* key,
                              orvel::TagList* options) {
    type = ImageTypeFromName(fileName);
    // The false turns the empty-image warning off, so a file header of width or height 0 succeeds
    // silently.
    return PreRead(
        type, info, metaData, key, false,
        [&](ImageFormat* r) { return r->File_Init(fileName, metaData, key, options); },
        [&](ImageFormat* r) { return r->File_PreRead(fileName, metaData, key, options); },
        [](ImageFormat* r) { r->File_Free(); });
}

bool CanReadImageMemory(ImageReader* handle, const char* name, int32_t imageType, const void* memory,
                        uint64_t memorySize, orvel::TagList* options) {
    if (handle) handle->type = imageType;
    ImageFormat* temporary = MakeReader(imageType);
    if (!temporary) return false;
    // Asked without Mem_Init, so a reader must answer from the arguments alone.
    bool answer = temporary->CanReadMemory(name, memory, memorySize, options);
    temporary->DecRef();
    return answer;
}
