/*
 * Keeps one list of sources, each tied by a serial to an entry in the frame cache, and brings
 * decoded frames from that cache into render textures. A request is first compared with the listed
 * sources; when none matches, a new source finds or opens its cache entry and then joins the list.
 * Polling asks the cache for the state of that entry, opens it again when it has gone, and stores
 * the two picture descriptions once the frame is ready. Copying builds on the same poll, then
 * holds the cache entry locked while pixels move. The picture loader runs the whole path in one
 * blocking call: create, poll, make a texture, copy, release.
 */
#include "engine/MediaSource.h"

#include "RenderDevices/LowLevel2/PathStrings.h"
#include "engine/RenderPicture.h"
#include "media/formats/PixelConvert.h"
#include "media/metadata/MetaData.h"
#include "orvel/base/TagList.h"
#include "platform/Log.h"
#include "platform/ProgramFolders.h"
#include "platform/Stopwatch.h"
#include "platform/WindowServices.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {
// Atomic because the limit may be set on one thread while another loads; a load reads it once at
// its start, so a change applies to later loads.
std::atomic<double> g_PictureLoadTimeout{kPictureLoadTimeoutSeconds};

// The cache describes pictures with signed numbers, the texture description with unsigned ones.
// Negative values become 0, since a plain cast would turn a height of -1080 into 4294966216.
void FillDesc(TextureDesc& desc, const PixelBuf& from) {
    desc.width = from.width;
    desc.height = (uint32_t)std::max(from.height, 0);
    desc.bitsPerChannel = (uint32_t)std::max(from.depth, 0);
    desc.channels = (uint32_t)std::max(from.channels, 0);
    desc.pixelType = (uint32_t)std::max(from.kind, 0);
    desc.deviceWord = 0;
}

// The way back from FillDesc. Pixel address, row length and layout are not set here, so the result
// serves as a description and not as an image to convert.
PixelBuf ToPixelBuf(const TextureDesc& desc) {
    PixelBuf image;
    image.width = desc.width;
    image.height = (int32_t)std::min<uint32_t>(desc.height, INT32_MAX);
    image.depth = (int32_t)desc.bitsPerChannel;
    image.channels = (int32_t)desc.channels;
    image.kind = (int32_t)desc.pixelType;
    return image;
}
} // namespace

// ---- Creation and sharing -------------------------------------------------------------------------

MediaSource* RenderSystem::CreateMediaSource(const orvel::TagList& request) {
    MediaSource* shared = nullptr;
    {
        // Search and count change share one lock: a source found here cannot lose its last
        // reference before this user is counted.
        std::scoped_lock lock(mediaLock);
        for (const auto& source : mediaSources) {
            if (source->Matches(request)) {
                ++source->references;
                shared = source.get();
                break;
            }
        }
    }
    if (shared) {
        // The cache learns of this user too (outside the media lock, as every cache call): the
        // release of the user that opened the source then leaves the frame to this one.
        if (frameCache && shared->serial)
            frameCache->ShareSource((uint64_t)std::llabs(request.GetInt(kMediaTagCacheId, 0)),
                                    shared->serial);
        return shared;
    }
    // Loaded before the lock is taken, because Load calls into the cache. The count of a new
    // source starts at 1, which already stands for this caller.
    auto source = std::make_unique<MediaSource>(this);
    if (!source->Load(request)) return nullptr;
    std::scoped_lock lock(mediaLock);
    // The list owns the source; callers hold a plain pointer that stays valid until the last
    // reference is released.
    mediaSources.insert(mediaSources.begin(), std::move(source));
    return mediaSources.front().get();
}

// The caller must already hold a reference: unlike the release, this does not check that the
// source is still listed.
void RenderSystem::AddMediaSourceRef(MediaSource* source) {
    if (!source) return;
    std::scoped_lock lock(mediaLock);
    ++source->references;
}

void RenderSystem::ReleaseMediaSource(MediaSource* source) {
    if (!source) return;
    std::unique_ptr<MediaSource> released; // destroyed after the list's lock is left
    {
        std::scoped_lock lock(mediaLock);
        // Tested before the pointer is followed, so a source that has already left the list is
        // ignored.
        if (!ListHolds(mediaSources, source)) return;
        if (source->references > 0) --source->references;
        if (source->references > 0) return;
        // Taken out under the lock so that no later search can find it. Its destructor calls the
        // cache, which is why it runs after the lock is left.
        released = TakeFromList(mediaSources, source);
    }
}

// A serial of 0 means that the cache gave no entry, so there is nothing to close.
MediaSource::~MediaSource() {
    if (serial && Cache()) Cache()->CloseSource(cacheId, serial);
}

bool MediaSource::Matches(const orvel::TagList& request) const {
    const char* file = request.GetString(kMediaTagFileName, nullptr);
    if (!file) return false;
    // The defaults for absent tags must stay the same as in Load, or a request would not match the
    // source it created. The cache id is not compared: users with ids 5 and 9 can share one
    // source, each known to the cache by its own id.
    return request.GetInt(kMediaTagFrame, 0) == frame && name == file &&
           request.GetBool(kMediaTagOpenFlag, false) == openFlag &&
           (request.GetBool(kMediaTagSharing, false) || !sharing) &&
           request.GetInt(kMediaTagViewMode, 0) == viewMode &&
           request.GetInt(kMediaTagViewIndex, 0) == viewIndex;
}

bool MediaSource::Load(const orvel::TagList& request) {
    const char* file = request.GetString(kMediaTagFileName, nullptr);
    if (!file) return false;
    int64_t requestedId = request.GetInt(kMediaTagCacheId, 0);
    openFlag = request.GetBool(kMediaTagOpenFlag, false);
    bool programRelative = request.GetBool(kMediaTagProgramRelative, false);
    sharing = request.GetBool(kMediaTagSharing, false);
    frame = request.GetInt(kMediaTagFrame, 0);
    viewMode = request.GetInt(kMediaTagViewMode, 0);
    viewIndex = request.GetInt(kMediaTagViewIndex, 0);

    cacheId = (uint64_t)std::llabs(requestedId);
    // A zero id is reported but does not stop the load.
    if (cacheId == 0) {
        std::printf("cacheId 0 ??\n");
        std::fflush(stdout);
    }
    // Folder and name are joined as they are, with no separator added, so the folder text has to
    // bring its own.
    if (!IsRelativePath(file, false))
        fullPath = file;
    else if (programRelative)
        fullPath = std::string(ProgramFolder) + file;
    else
        fullPath = std::string(ProjectMediaFolder ? ProjectMediaFolder : "") + file;
    // Matches compares this text as requested, while the cache works with the full path.
    name = file;

    // The cache sees the id as an unsigned 32-bit number: a negative id keeps its bits.
    if (Cache()) serial = OpenInCache((uint64_t)(uint32_t)requestedId);
    return true; // without a frame cache the source stays pending
}

// Looks for an existing entry first, so that equal sources use one; a found serial of 0 counts as
// not found.
uint64_t MediaSource::OpenInCache(uint64_t openId) {
    FileCache* cache = Cache();
    uint64_t found = 0;
    if (cache->FindSource(cacheId, fullPath.c_str(), &found, frame, sharing, viewMode, viewIndex) && found)
        return found;
    MetaData* metaData = new MetaData();
    metaData->IncRef(); // handed over: the cache consumes it
    return cache->OpenSource(openId, fullPath.c_str(), 0, region, system, metaData, frame, sharing, viewMode,
                             viewIndex);
}

void MediaSource::Reopen(uint64_t gone) {
    std::scoped_lock lock(m_ReopenLock);
    // Two users may both see serial 41 gone. The first opens 42; the second then finds 42 instead
    // of 41 and leaves, so the frame is not opened twice.
    if (serial != gone) return;
    serial = OpenInCache(cacheId);
}

// ---- State, descriptions and metadata ---------------------------------------------------------------

int MediaSource::PollState() {
    FileCache* cache = Cache();
    if (!cache) return kMediaPending;
    // Read once, because another thread may reopen the source meanwhile: the state and the serial
    // given to Reopen must concern the same entry.
    const uint64_t asked = serial;
    const int state = cache->GetState(cacheId, asked, frame);
    if (state == kCacheStateGone) {
        Reopen(asked);
        // The new entry has not been asked for its state yet; the next poll does that.
        return kMediaPending;
    }
    if (state != kCacheStateReady) return state == kCacheStateFailed ? kMediaFailed : kMediaPending;
    // Filled once and then kept. When the cache has no description yet, the frame still counts as
    // ready and the next poll asks again.
    if (!described && asked) {
        ImagePair info;
        if (cache->GetInfo(asked, &info)) {
            FillDesc(sourceDesc, info.source);
            FillDesc(frameDesc, info.target);
            described = true;
        }
    }
    return kMediaReady;
}

int MediaSource::Poll() {
    return PollState();
}

int MediaSource::GetInfo(TextureDesc* frameOut, TextureDesc* sourceOut) {
    int state = PollState();
    // Outputs are left untouched unless the frame is ready.
    if (state != kMediaReady) return state;
    if (frameOut) *frameOut = described ? frameDesc : TextureDesc{};
    if (sourceOut) *sourceOut = described ? sourceDesc : TextureDesc{};
    return kMediaReady;
}

// Does not poll: stored descriptions are used if present, otherwise the cache is asked directly,
// whatever the state of the frame.
bool MediaSource::GetFormat(ImagePair* info) {
    if (!info || !serial || !Cache()) return false;
    if (!described) {
        ImagePair answer;
        if (!Cache()->GetInfo(serial, &answer)) return false;
        FillDesc(sourceDesc, answer.source);
        FillDesc(frameDesc, answer.target);
        described = true;
    }
    *info = ImagePair{ToPixelBuf(sourceDesc), ToPixelBuf(frameDesc)};
    return true;
}

bool MediaSource::Request() {
    return Cache() && Cache()->MarkWanted(serial);
}

bool MediaSource::GetMetaData(MetaData** out) {
    if (!out) return false;
    *out = Cache() && serial ? Cache()->GetMetaData(serial) : nullptr;
    return *out != nullptr;
}

// ---- Frame upload ---------------------------------------------------------------------------------

int MediaSource::CopyToTexture(RenderTexture* texture) {
    int state = PollState();
    if (state != kMediaReady) return state;
    // Not null here, since PollState answers pending when there is no cache.
    FileCache* cache = Cache();
    const uint64_t locked = serial; // read once: the lock and the unlock name the same entry
    void* data = nullptr;
    RenderTexture* cached = nullptr;
    uint64_t size = 0;
    if (!cache->LockFile(locked, &data, &cached, &size, &frame, &levelUsed)) return kMediaReady;
    int answer = kMediaReady;
    // The cache holds the frame either as a texture, copied directly when the sizes agree, or as
    // pixels in memory, converted below.
    if (cached) {
        if (texture && cached->desc.width == texture->desc.width &&
            cached->desc.height == texture->desc.height) {
            cached->CopyTo(texture);
        } else {
            LogPrintf(1, "WARNING:: textures doesnt match when copying\n");
            answer = kMediaFailed;
        }
    } else if (texture) {
        ImagePair info;
        cache->GetInfo(locked, &info);
        TextureLock access;
        if (texture->WriteStart(&access, 0)) {
            if (data) {
                // Only a frame of the texture's own size is copied: rows of another width or a
                // different row count would fill it partly with a picture that does not belong.
                // The texture's size, not the access size, which the device rounds up.
                if (info.target.width == texture->desc.width && info.target.height >= 0 &&
                    (uint32_t)info.target.height == texture->desc.height) {
                    // The frame is decoded as a device texture would hold it: blue first
                    // for 8-bit samples with three or four channels, red first otherwise.
                    PixelBuf image = info.target;
                    image.data = data;
                    image.height = std::max(image.height, 0);
                    bool blueFirst = image.depth == 8 && (image.channels == 3 || image.channels == 4);
                    image.layout = kLayoutTopFirst | (blueFirst ? kLayoutBlueFirst : kLayoutRedFirst);
                    // Computed in 64 bits: 1920 pixels of four 8-bit channels give 7680 bytes. A
                    // row too long for 32 bits becomes 0, which skips the conversion.
                    uint64_t rowBytes = (uint64_t)image.width * image.channels * (image.depth / 8);
                    image.rowBytes = rowBytes > UINT32_MAX ? 0 : (uint32_t)rowBytes;
                    // Never read beyond the buffer that the cache holds.
                    if (image.rowBytes && (uint64_t)image.rowBytes * (uint32_t)image.height > size)
                        image.height = (int32_t)(size / image.rowBytes);
                    // Hides the parameter of the same name inside this block: here it is the
                    // mapped memory, while WriteEnd below again means the render texture.
                    PixelBuf texture;
                    texture.data = access.pixels;
                    // The row length comes from the device and may be larger than the pixels of a
                    // row need.
                    texture.rowBytes = access.rowPitch;
                    texture.width = (uint32_t)std::max(access.width, 0);
                    texture.height = access.height;
                    texture.depth = (int32_t)access.bitsPerChannel;
                    texture.channels = (int32_t)access.channels;
                    texture.kind = (int32_t)access.kind;
                    texture.layout = kLayoutTopFirst | access.layoutCode;
                    if (image.rowBytes) ConvertImage(&image, &texture);
                } else {
                    std::printf("sorry image size different when copying texture\n");
                    std::fflush(stdout);
                    answer = kMediaFailed;
                }
            } else {
                LogPrintf(1, "WARNING:: memFrame nullptr\n");
            }
            // Ends the access for each successful WriteStart, also when the sizes differed.
            texture->WriteEnd();
        }
    }
    // All paths after a successful lock must arrive here, so a new early return above would leave
    // the entry locked.
    cache->UnlockFile(locked);
    return answer;
}

// ---- Picture loading ------------------------------------------------------------------------------

void SetPictureLoadTimeout(double seconds) {
    // Zero, negative and not-a-number values restore the default: -5 gives 30 seconds, 0.5 stays
    // 0.5.
    g_PictureLoadTimeout.store(seconds > 0 ? seconds : kPictureLoadTimeoutSeconds);
}

RenderPicture* picture2load(RenderSystem* system, const char* fileName) {
    if (!system || !system->frameCache || !fileName) return nullptr;
    FileCache* cache = system->frameCache;
    // A fresh id for this load, so that the clean-up at the end can name this user alone, even if
    // the source turns out to be shared.
    uint64_t id = cache->NewCacheId(nullptr);
    MediaSource* source = system->CreateMediaSource(kMediaTagCacheId, (int32_t)id, kMediaTagFileName,
                                                    fileName, kMediaTagProgramRelative, 1, 0u);
    if (!source) return nullptr;
    RenderPicture* picture = nullptr;
    // A source that the cache never opened never becomes ready; nor may any wait last forever.
    if (source->serial) {
        const double timeout = g_PictureLoadTimeout.load();
        Stopwatch clock;
        for (;;) {
            double elapsed = clock.Elapsed();
            if (elapsed > timeout) {
                LogPrintf(2, "ERROR: picture load of %s timed out after %.0f s\n", fileName, timeout);
                break;
            }
            if (elapsed > 5.0) {
                std::printf("F");
                std::fflush(stdout);
            }
            // Pauses between polls so that the wait does not keep a processor busy.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (source->Poll() == kMediaReady) {
                TextureDesc desc;
                source->GetInfo(&desc, nullptr);
                desc.usage = kTextureUsageRenderTarget;
                if (desc.width && desc.height && desc.channels) {
                    auto created = std::make_unique<RenderPicture>(system);
                    if (created->CreateTexture(desc)) {
                        // The raw pointer is taken before the move; the system's list owns the
                        // picture, and the caller must not delete it.
                        picture = created.get();
                        system->pictures.insert(system->pictures.begin(), std::move(created));
                    }
                }
                if (!picture) {
                    LogPrintf(2, "FAILED: texture creation at picture2load\n");
                    break;
                }
                if (desc.channels == 3) {
                    std::printf("FAIL: picture load macro 3 channels\n");
                    std::fflush(stdout);
                }
                source->CopyToTexture(picture->texture);
            }
            // Reached after a pending poll as well; a failed frame ends the wait at once instead
            // of running into the time-out.
            if (picture || source->Poll() == kMediaFailed) break;
        }
    }
    // The frame leaves the cache unless another user shares its source or its entry.
    if (source->serial) cache->DropReadyUnlessShared(id, source->serial);
    system->ReleaseMediaSource(source);
    cache->RemoveIdFromReady(id);
    return picture;
}
