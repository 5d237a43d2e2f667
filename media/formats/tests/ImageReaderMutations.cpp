/*
 * Sends one image through a reader's memory path and then its file path, and repeats this for a
 * loop of mutated images. The header found by the memory pre-read sizes the targets, and the same
 * bytes are then written to a temporary file for the region reads. Decoded pixels are not
 * compared: the checks are that seeds are accepted and that metadata references come back.
 */
#include "ImageReaderMutations.h"

#include "media/formats/ImageFormat.h"
#include "media/metadata/MetaData.h"
#include "script/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

namespace {

// A target for the header's image, capped so that a crafted size cannot ask for gigabytes.
struct Target {
    std::vector<uint8_t> bytes;
    PixelBuf buf;
};
// Replaces header values the target cannot use with plain ones, such as 8 bits for a depth of 10.
// A 16-bit, 3-channel header of 10000 x 6 with divisor 2 gives 2048 x 3 and rows of 12288 bytes.
// The buffer record points into the target's own bytes, so these must not be resized afterwards.
void MakeTarget(Target& t, const ImageInfo& info, uint32_t divisor) {
    t.buf.width = std::min<uint32_t>(info.width, 4096) / divisor;
    t.buf.height = (int32_t)(std::min<uint32_t>(info.height, 4096) / divisor);
    t.buf.depth = info.depth == 16 || info.depth == 32 ? (int32_t)info.depth : 8;
    t.buf.channels = info.channels >= 1 && info.channels <= 4 ? info.channels : 4;
    t.buf.kind = info.kind <= kSampleFloat ? (int32_t)info.kind : kSampleUnsigned;
    t.buf.layout = kLayoutTopFirst | kLayoutBlueFirst;
    t.buf.rowBytes = t.buf.width * t.buf.channels * (t.buf.depth / 8);
    // The extra byte keeps the data pointer non-null when the size comes out as 0.
    t.bytes.assign((size_t)t.buf.rowBytes * t.buf.height + 1, 0);
    t.buf.data = t.bytes.data();
}

// Describes the image as the header declares it, without the 4096 cap and without pixels. The
// height is clamped because its field is signed.
PixelBuf SourceOf(const ImageInfo& info) {
    PixelBuf source;
    source.width = info.width;
    source.height = (int32_t)std::min<uint32_t>(info.height, INT32_MAX);
    source.depth = (int32_t)info.depth;
    source.channels = info.channels;
    source.kind = (int32_t)info.kind;
    source.layout = info.layout;
    return source;
}

void ReadRegionOf(const std::string& path, const ImageInfo& info, const ImageRegion& region,
                  uint32_t divisor) {
    Target target;
    MakeTarget(target, info, divisor);
    ImagePair pair{SourceOf(info), target.buf};
    LockedFlag cancel;
    ImageReader handle;
    if (handle.OpenFile(path.c_str(), &cancel, nullptr)) handle.ReadRegion(&pair, &region, nullptr);
    // Run after a failed open too, so the handle has to accept both calls in that state.
    handle.FreeFile();
    handle.Close();
}

} // namespace

bool DriveImageReader(int32_t type, const char* fileName, const MutationBytes& bytes) {
    MetaData* record = new MetaData();
    record->IncRef();
    ImageInfo info;
    ImageReader handle;
    bool accepted =
        handle.PreReadMemory(fileName, type, bytes.data(), bytes.size(), &info, record, "File", nullptr);
    if (accepted) {
        Target target;
        MakeTarget(target, info, 1);
        if (handle.OpenMemory(fileName, type, bytes.data(), bytes.size(), nullptr))
            handle.Read(&target.buf, nullptr);
        handle.FreeMemory();
        handle.Close();

        TempFolder folder;
        std::string path = folder / fileName;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        ImageInfo fileInfo;
        // If the file pre-read fails, the region reads go on with the header from memory.
        if (handle.PreReadFile(path.c_str(), &fileInfo, record, "File", nullptr)) info = fileInfo;
        uint32_t width = std::min<uint32_t>(info.width, 4096), height = std::min<uint32_t>(info.height, 4096);
        ReadRegionOf(path, info, ImageRegion{0, 0, (int32_t)width, (int32_t)height, 0}, 1);
        ReadRegionOf(path, info, ImageRegion{0, 0, (int32_t)width, (int32_t)height, 1}, 2);
        // Up to three rows from the middle: height 17 gives rows 8 to 10. With height 2 the band
        // starts at row 1 and is two rows long, so it runs past the image's end.
        int32_t band = (int32_t)std::min<uint32_t>(height, 3);
        ReadRegionOf(path, info, ImageRegion{0, (int32_t)(height / 2), (int32_t)width, band, 0}, 1);
    }
    EXPECT_EQ(record->refCount.load(), 1) << "the reader gave its metadata references back";
    record->DecRef();
    return accepted;
}

void RunImageReaderMutations(const ImageMutationOptions& options,
                             const std::vector<MutationBytes>& fixtures) {
    std::string fileName = std::string("image") + (options.extension ? options.extension : "");
    // A refused seed ends this function before any mutant runs, since its mutants would hardly get
    // past the header.
    for (const MutationBytes& fixture : fixtures)
        ASSERT_TRUE(DriveImageReader(options.type, fileName.c_str(), fixture)) << "a seed fixture must read";
    RunMutationLoop(options.loop, fixtures, [&](const MutationBytes& mutant) {
        // The answer is dropped, because a mutant may be accepted or refused.
        DriveImageReader(options.type, fileName.c_str(), mutant);
    });
}
