#pragma once
// entryFileCache: one frame in the frame cache, in one form (name ignoring case, proxy level,
// region, keep-data flag, stereo mode and eye): its file data as read, its decoded texture, its
// metadata record and the cache ids of its users.
//
// Ownership: reference counted (orvel::Object). The constructor gives the caller one reference;
// the cache's lists together hold one, a thread working on the entry one of its own.
//
// Locks (see media/cache/base/FileCache.h for the order): the id set is guarded by the cache's
// list lock; the entry lock guards the file data, the texture with its byte count and render
// system, the paths and the metadata hand-over; the count lock guards the lock count. The other fields are
// written by the one thread that owns the entry's current step (a loader, a decoder) and read under the list
// lock.
#include "media/cache/base/FileCache.h"
#include "media/formats/ImageFormat.h"
#include "media/formats/PixelBuf.h"
#include "orvel/base/Object.h"
#include "platform/Locked.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>

class FileBuffer;
class MetaData;
class RenderSystem;
class RenderTexture;

// What a read of a path is: its image and movie types and the read mode.
struct ReadKind {
    int32_t imageType = 0;
    int32_t movieType = 0;
    int readMode = 0;
};
// The read kind of a path for an entry with the keep-data flag and read-through request given,
// under the cache's read-through flags.
ReadKind ClassifyRead(const FileCache* cache, const char* path, bool keepData, bool readThrough);

class entryFileCache : public orvel::Object {
public:
    // State 1, the caller's one reference, the short form of the cache id in the id set, a
    // read-through request when the cache id is below 0 as a signed 64-bit value, and a reference
    // of its own to the metadata (may be null).
    entryFileCache(FileCache* owner, uint64_t cacheId, uint64_t serialNumber, const char* fileName,
                   int32_t frameNumber, const char* idName, MetaData* record, bool keepFileData,
                   int32_t stereo, int32_t eyeIndex);
    ~entryFileCache() override;

    // Under the cache's list lock. Adding 0 warns (and records it); adding twice keeps one.
    void AddId(uint64_t id);
    void RemoveId(uint64_t id);

    // Sets image type, movie type and read mode for reading path.
    void Classify(const char* readPath);
    // The file image and the form in which it is decoded; false (pair zeroed) for an image entry
    // without data or texture, or a movie frame the movie readers cannot describe. The metadata's
    // "File"."Path" becomes the path read and the record is marked complete.
    bool GetInfo(ImagePair* out);
    // Whether the reader of its type can decode its file data beside other decodes.
    bool CanDecodeFromMemory();
    // Releases the file data (the data size stays).
    void FreeData();
    // FreeData, then releases the texture through its render system; clears the texture and its
    // byte count. The render system stays, so that the frame can be decoded again.
    void DropData();

    // Hands memory the entry no longer needs to its cache's spare memory (released without one).
    void GiveUp(FileBuffer* data);
    void GiveUp(RenderTexture* made);

    // File data size plus texture bytes.
    uint64_t CountedBytes();
    int64_t LockCount() { return lockCount.Get(); }

    FileCache* cache;
    RenderSystem* renderSystem = nullptr;
    RenderTexture* texture = nullptr;
    uint64_t textureBytes = 0;
    PixelBuf pixelTarget;
    MetaData* metaData = nullptr;
    std::string name;
    std::optional<std::string> cacheIdName;
    std::string path; // empty: none yet
    int32_t frame = 0;
    std::set<uint64_t> ids;
    uint64_t serial = 0;
    LockedCount lockCount;
    int state = kCacheStateQueued;
    bool readThroughRequest = false;
    uint64_t dataSize = 0;
    FileBuffer* fileData = nullptr;
    int32_t region[5] = {0, 0, 0, 0, 0}; // x, y, width, height, reduction
    int readMode = 0;
    int32_t imageType = 0;
    int32_t movieType = 0;
    ImagePair imageInfo;
    double loadSeconds = 0;
    double decodeSeconds = 0;
    int32_t level = 0;
    int32_t levelUsed = 0;
    bool wanted = false;
    bool keepData = false;
    int32_t stereoMode = 0;
    int32_t eye = 0;
    CritSec entryLock;
};
