/*
 * Keeps one cached frame from the choice of its read mode to the return of its memory. Classify
 * derives the types and the read mode from a path, and CanDecodeFromMemory later relies on the
 * image type it stored. GetInfo describes the frame from whatever the entry still holds: file data
 * first, then the texture, then the movie readers. File data and texture leave only through
 * GiveUp, whether one step is finished, the whole entry is emptied or it is destroyed. The entry
 * lock keeps these pointers stable while they are read or cleared.
 */
#include "media/cache/entryFileCache.h"

#include "RenderDevices/LowLevel2/FileBuffer.h"
#include "RenderDevices/RDevice_OpenGL/DeviceSettings.h"
#include "engine/RenderSystem.h"
#include "media/formats/ImageTypes.h"
#include "media/metadata/MetaData.h"
#include "media/movies/OpenMovies.h"
#include "platform/Log.h"
#include "platform/StringUtil.h"

#include <mutex>

// Keeps the low 32 bits, read as signed, without their sign: 5 and -5 both give 5. Widening to 64
// bits before negating lets 0x80000000 become 2147483648 without overflow.
uint64_t ShortCacheId(uint64_t cacheId) {
    int64_t low = (int32_t)(uint32_t)cacheId;
    return (uint64_t)(low < 0 ? -low : low);
}

entryFileCache::entryFileCache(FileCache* owner, uint64_t cacheId, uint64_t serialNumber,
                               const char* fileName, int32_t frameNumber, const char* idName,
                               MetaData* record, bool keepFileData, int32_t stereo, int32_t eyeIndex)
    : cache(owner), metaData(record), name(fileName ? fileName : ""), frame(frameNumber),
      serial(serialNumber), readThroughRequest((int64_t)cacheId < 0), keepData(keepFileData),
      stereoMode(stereo), eye(eyeIndex) {
    IncRef();
    if (idName) cacheIdName = idName;
    // The short id loses the sign, so the read-through request was taken from the full id above.
    ids.insert(ShortCacheId(cacheId));
    if (metaData) metaData->IncRef();
}

entryFileCache::~entryFileCache() {
    // Both calls go through the cache pointer, so a cache that owns entries must outlive them.
    GiveUp(fileData);
    GiveUp(texture);
    if (metaData) metaData->DecRef();
}

void entryFileCache::AddId(uint64_t id) {
    if (id == 0) LogPrintf(1, "WARNING: Trying to get file with 0 ID\n");
    // Stored as given, not shortened here; RemoveId only finds an id passed in the same form.
    ids.insert(id);
}

void entryFileCache::RemoveId(uint64_t id) {
    ids.erase(id);
}

ReadKind ClassifyRead(const FileCache* cache, const char* path, bool keepData, bool readThrough) {
    ReadKind kind;
    kind.imageType = ImageTypeFromName(path);
    kind.movieType = MovieTypeFromName(path);
    // Anything that is not an image is read unbuffered, whatever the flags say.
    if (!kind.imageType) {
        kind.readMode = kReadUnbuffered;
        return kind;
    }
    kind.readMode = keepData ? kReadMapped : kReadUnbuffered;
    // The entry's own request overrides even keep-data, while the cache-wide flags below leave a
    // mapped read alone.
    if (readThrough) kind.readMode = kReadThrough;
    if (kind.readMode != kReadMapped &&
        (cache->ReadThroughAll() || (kind.imageType == kImageJpeg && cache->ReadThroughJpeg())))
        kind.readMode = kReadThrough;
    return kind;
}

void entryFileCache::Classify(const char* readPath) {
    ReadKind kind = ClassifyRead(cache, readPath, keepData, readThroughRequest);
    imageType = kind.imageType;
    movieType = kind.movieType;
    readMode = kind.readMode;
}

namespace {

// Sets "File"."Path" of the record and marks it complete; the record's lock is held.
void RecordPath(MetaData* record, const std::string& text) {
    if (!record) return;
    std::scoped_lock hold(record->lock);
    record->GetData("File")->SetKey("Path", ScriptVal(text.c_str()));
    record->SetState(kMetaStateComplete);
}

// Ten-bit samples count as two bytes each: 6 pixels of 3 channels take 36 bytes, against 18 at 8
// bits. A row too long for 32 bits gives 0.
uint32_t RowBytes(uint32_t width, int32_t channels, int32_t depth) {
    uint64_t bytes = depth == 10 ? (uint64_t)width * 2 * channels : (uint64_t)width * channels * depth / 8;
    return bytes > UINT32_MAX ? 0 : (uint32_t)bytes;
}

} // namespace

bool entryFileCache::GetInfo(ImagePair* out) {
    std::string readPath;
    {
        std::scoped_lock hold(entryLock);
        readPath = path;
    }
    if (!readPath.empty()) {
        imageType = ImageTypeFromName(readPath.c_str());
        movieType = MovieTypeFromName(readPath.c_str());
    }
    // Cleared first, so that a failure leaves no description from an earlier call.
    imageInfo = ZeroImagePair();
    ImagePair found = ZeroImagePair();
    bool success = false;
    std::unique_lock hold(entryLock);
    if (fileData) {
        RecordPath(metaData, readPath);
        ImageInfo header;
        ImageReader reader;
        success = reader.PreReadMemory(readPath.c_str(), imageType, fileData->GetData(), dataSize, &header,
                                       metaData, "File", nullptr);
        if (success) {
            found.source = ImagePixels(header);
            // Only the description goes out; the reader ends with this block and the file data may
            // be freed after the unlock.
            found.source.data = nullptr;
        }
        hold.unlock();
    } else if (texture) {
        // Copied under the lock, since DropData may release the texture once it is unlocked.
        TextureDesc desc = texture->desc;
        hold.unlock();
        PixelBuf image;
        image.width = desc.width;
        image.height = (int32_t)desc.height;
        image.depth = (int32_t)desc.bitsPerChannel;
        image.channels = (int32_t)desc.channels;
        image.kind = (int32_t)desc.pixelType;
        image.layout = kLayoutRedFirst;
        found.source = found.target = image;
        success = true;
    } else {
        hold.unlock();
        if (!readPath.empty() && !imageType && movieType) {
            std::string movieName = readPath;
            // Records the movie rather than the frame: "x.mov_###12" becomes "x.mov". GetMovieInfo
            // still gets the full path.
            if (const char* cut = FindNoCase(movieName.c_str(), "_###"))
                movieName.resize(cut - movieName.c_str());
            RecordPath(metaData, movieName);
            uint32_t size[2] = {0, 0};
            if (metaData) metaData->IncRef(); // GetMovieInfo releases the reference it is handed
            success = GetMovieInfo(readPath.c_str(), size, nullptr, nullptr, metaData, "File");
            found.source.width = size[0];
            found.source.height = (int32_t)size[1];
            found.source.depth = 8;
            found.source.channels = 4;
            found.source.kind = kSampleUnsigned;
            found.source.layout = kLayoutTopFirst | kLayoutRedFirst;
        }
    }
    if (!success) {
        if (out) *out = ZeroImagePair();
        return false;
    }

    PixelBuf& source = found.source;
    PixelBuf& target = found.target;
    target = source;
    int32_t reduction = region[4];
    // Each step halves the size, so 1920 x 1080 at reduction 2 becomes 480 x 270. The upper bound
    // keeps the shift below the width of the 32-bit fields.
    if (reduction > 0 && reduction < 32) {
        target.width >>= reduction;
        target.height >>= reduction;
    }
    if (target.depth == 10) {
        target.depth = Float16RenderingEnabled() ? 16 : 8;
        target.kind = kSampleUnsigned;
    }
    // A region's size replaces the reduced one and is not itself reduced.
    if (region[2] != 0) {
        target.width = (uint32_t)region[2];
        target.height = region[3];
    }
    // Row sizes come last because they depend on the final width and depth.
    source.rowBytes = RowBytes(source.width, source.channels, source.depth);
    target.rowBytes = RowBytes(target.width, target.channels, target.depth);
    imageInfo = found;
    if (out) *out = found;
    return true;
}

bool entryFileCache::CanDecodeFromMemory() {
    std::scoped_lock hold(entryLock);
    ImageReader handle;
    // The data may be null while dataSize still holds the old size, as FreeData leaves it.
    const void* data = IsImageType(imageType) && fileData ? fileData->GetData() : nullptr;
    return CanReadImageMemory(&handle, path.c_str(), imageType, data, dataSize, nullptr);
}

void entryFileCache::FreeData() {
    std::scoped_lock hold(entryLock);
    GiveUp(fileData);
    fileData = nullptr;
}

void entryFileCache::GiveUp(FileBuffer* data) {
    if (cache)
        cache->KeepSpare(data);
    else
        FileBuffer::Release(data);
}

void entryFileCache::GiveUp(RenderTexture* made) {
    if (!made || !renderSystem) return;
    if (cache)
        cache->KeepSpare(renderSystem, made);
    else
        renderSystem->ReleaseTexture(made);
}

void entryFileCache::DropData() {
    // Under the entry lock, so that a user holding a reference never sees half an emptied entry;
    // the texture lock comes after the entry lock.
    std::scoped_lock hold(entryLock);
    // Takes the entry lock again on the same thread, so that lock must allow nesting.
    FreeData();
    GiveUp(texture);
    texture = nullptr;
    textureBytes = 0;
}

uint64_t entryFileCache::CountedBytes() {
    std::scoped_lock hold(entryLock);
    // Asks the buffer rather than dataSize, which outlives the data; an emptied entry therefore
    // counts 0.
    return (fileData ? fileData->GetSize() : 0) + textureBytes;
}
