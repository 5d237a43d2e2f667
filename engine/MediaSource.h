#pragma once
// MediaSource: the render system's handle on one frame of one media file in the frame cache.
// Users describe what they want (file, frame, view) as request tags; equal requests share one
// source and one cache entry. Through the source a caller polls the frame's state, reads its
// descriptions and metadata and has the cached frame put into a render texture.
//
// A frame that leaves the cache while a source still names it (its other users let it go, or the
// budget needed the memory) is opened again by the next poll, for every user of the source: a
// source never waits for an entry that no longer exists.
//
// Threads: the media-source list and the reference counts change only inside the render
// system's media lock; the frame cache does its own locking. The serial changes only inside the
// source's reopen lock (taken before the cache's locks, never inside the media lock).
#include "engine/RenderSystem.h"
#include "media/cache/base/FileCache.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

class MetaData;
namespace orvel {
class TagList;
}

// Request tags.
constexpr uint32_t kMediaTagCacheId = 0x10000001;         // int: the caller's frame-cache id
constexpr uint32_t kMediaTagFileName = 0x30000001;        // text: mapped, absolute or relative; required
constexpr uint32_t kMediaTagOpenFlag = 0x10000002;        // bool: takes part in matching only
constexpr uint32_t kMediaTagProgramRelative = 0x10000003; // bool: relative to the program folder
constexpr uint32_t kMediaTagSharing =
    0x10000004; // bool: keep the file data; shared only with requests that have it
constexpr uint32_t kMediaTagFrame = 0x10000005;     // int: the frame cache's proxy level
constexpr uint32_t kMediaTagViewMode = 0x10000006;  // int: stereo mode
constexpr uint32_t kMediaTagViewIndex = 0x10000007; // int: eye

// MediaSource::Poll answers.
constexpr int kMediaPending = 0;
constexpr int kMediaReady = 1;
constexpr int kMediaFailed = 2;

class MediaSource {
public:
    explicit MediaSource(RenderSystem* owner) : system(owner) {}
    ~MediaSource();
    MediaSource(const MediaSource&) = delete;
    MediaSource& operator=(const MediaSource&) = delete;

    // Same file (as text, case counts), open flag, frame, view mode and view index, and not
    // lacking a sharing flag that this source has.
    bool Matches(const orvel::TagList& request) const;
    // Fills the source and finds or opens its frame-cache source; false without a file name.
    bool Load(const orvel::TagList& request);
    int Poll();
    // As Poll; when ready also copies the two descriptions to the outputs given.
    int GetInfo(TextureDesc* frameOut, TextureDesc* sourceOut);
    // The file image and the decoded form, as the frame cache describes them.
    bool GetFormat(ImagePair* info);
    bool Request();
    // A new reference to the cache entry's metadata (the caller releases it), or none.
    bool GetMetaData(MetaData** out);
    // Puts the cached frame into the texture: kMediaPending, kMediaReady, or kMediaFailed for a
    // failed frame or a texture of another size.
    int CopyToTexture(RenderTexture* texture);

    FileCache* Cache() const { return system->frameCache; }

    uint64_t cacheId = 0;            // the absolute value of the request's id
    std::atomic<uint64_t> serial{0}; // the frame cache's entry, 0 when none
    bool openFlag = false;
    int32_t frame = 0;     // the proxy level asked for
    int32_t levelUsed = 0; // the level the last lock reported
    TextureDesc frameDesc;
    int32_t viewMode = 0, viewIndex = 0;
    RenderSystem* system;
    TextureDesc sourceDesc;
    bool described = false;
    int32_t region[5] = {0, 0, 0, 0, 0};
    std::string fullPath;
    std::string name;
    int32_t references = 1;
    bool sharing = false;

private:
    // FileCache::GetState mapped to a Poll answer; fills the descriptions when first ready, and
    // opens the frame again when its entry has gone.
    int PollState();
    // The serial of the cache's matching entry, found or opened under the id given.
    uint64_t OpenInCache(uint64_t openId);
    // Opens the frame again unless another user did since the serial gone was read.
    void Reopen(uint64_t gone);

    std::mutex m_ReopenLock;
};

// Loads an image file (relative names against the program folder) into a new render picture
// and waits for it; null when it fails, when the frame cache has no source for it, or after
// the picture-load time-out.
RenderPicture* picture2load(RenderSystem* system, const char* fileName);
// The time picture2load waits for a frame at most, in seconds (30 by default). For tests.
void SetPictureLoadTimeout(double seconds);
constexpr double kPictureLoadTimeoutSeconds = 30.0;
