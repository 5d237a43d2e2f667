// The thumbnail cache: the file name of an item's cached thumbnail, the load of that file into
// the item's pool picture through the frame cache, and the save of the pool picture as a JPEG.
#include "media/items/ThumbCache.h"

#include "RenderDevices/LowLevel2/FileBuffer.h"
#include "RenderDevices/LowLevel2/Files.h"
#include "RenderDevices/LowLevel2/PathMapping.h"
#include "RenderDevices/LowLevel2/PathStrings.h"
#include "app/App_Plx.h"
#include "engine/MediaSource.h"
#include "engine/RenderPicture.h"
#include "engine/RenderSystem.h"
#include "engine/WinView.h"
#include "graph/GraphLib.h"
#include "graph/GraphWalk.h"
#include "graph/NodeKinds.h"
#include "graph/RenderNode.h"
#include "graph/Tracks.h"
#include "media/cache/base/FileCache.h"
#include "media/formats/output/OutputWriter.h"
#include "media/items/ThumbItem.h"
#include "media/items/ThumbPicturePool.h"
#include "platform/DateTime.h"
#include "platform/Log.h"
#include "platform/ProgramFolders.h"
#include "platform/StringUtil.h"
#include "project/ProjectServices.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// ---- MurmurHash3 x64 128 (the published algorithm) ----

inline uint64_t ThumbRotl64(uint64_t x, int r) {
    return (x << r) | (x >> (64 - r));
}

inline uint64_t ThumbFmix64(uint64_t k) {
    k ^= k >> 33;
    k *= 0xff51afd7ed558ccdULL;
    k ^= k >> 33;
    k *= 0xc4ceb9fe1a85ec53ULL;
    k ^= k >> 33;
    return k;
}

inline uint64_t ThumbLoad64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

// ---- The look key ----

void ThumbKeyAppend(std::string& key, const char* format, ...) __attribute__((format(printf, 2, 3)));
void ThumbKeyAppend(std::string& key, const char* format, ...) {
    char piece[64];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(piece, sizeof piece, format, args);
    va_end(args);
    if (length < 0) return;
    if (size_t(length) < sizeof piece) {
        key.append(piece, size_t(length));
        return;
    }
    // A very large value prints longer than the piece: print it again into its full size.
    std::vector<char> whole(size_t(length) + 1);
    va_start(args, format);
    std::vsnprintf(whole.data(), whole.size(), format, args);
    va_end(args);
    key.append(whole.data(), size_t(length));
}

// The loader's conversion (when not bypassed) and pixel aspects (when either differs from 1).
void ThumbKeyLoader(std::string& key, const _Loader* loader) {
    if (!loader) return;
    bool bypass = true;
    int32_t black = 95, white = 685;
    float stockGamma = 0.6f, convGamma = 1.0f;
    if (loader->GetConversion(&bypass, &black, &white, &stockGamma, &convGamma))
        ThumbKeyAppend(key, "%d %d %f %f ", black, white, double(stockGamma), double(convGamma));
    float aspectX = 1, aspectY = 1;
    loader->GetSettings(&aspectX, &aspectY, nullptr);
    // The speed changes the timing, not the look: only the aspects count.
    if (!(aspectX == 1) || !(aspectY == 1))
        ThumbKeyAppend(key, "%0.2f %0.2f ", double(aspectX), double(aspectY));
}

void ThumbKeyClip(std::string& key, const _Clip* clip) {
    ColorAdjustValues colour = {};
    if (clip->GetColorAdjust(colour))
        for (float value : colour)
            ThumbKeyAppend(key, "%0.4f ", double(value));
    StereoAdjustValues stereo = {};
    if (clip->GetStereoAdjust(stereo))
        for (float value : stereo)
            ThumbKeyAppend(key, "%0.4f ", double(value));
    CropValues crop = {};
    if (clip->GetCrop(crop))
        for (float value : crop)
            ThumbKeyAppend(key, "%0.4f ", double(value));
}

// The cached file where the frame cache reads it: path-map prefixes expanded, and a relative
// name (a cache folder configured without one) taken against the program's folder, so that the
// existence check and the save reach the same file as the load whatever the current folder is.
std::string ThumbCacheFilePath(const char* name) {
    StrBuf expanded;
    ExpandPathMaps(expanded, name ? name : "");
    std::string path = expanded.Text() ? expanded.Text() : "";
    if (!path.empty() && IsRelativePath(path.c_str(), false)) path = std::string(ProgramFolder) + path;
    return path;
}

// ---- The load picture ----

RenderPicture* g_ThumbLoadPicture = nullptr;
RenderSystem* g_ThumbLoadSystem = nullptr;

// The source and the cache id of a finished or failed load go back.
void ThumbEndLoad(Thumb_Item* item) {
    if (item->mediaSource && item->renderSystem) item->renderSystem->ReleaseMediaSource(item->mediaSource);
    item->mediaSource = nullptr;
    if (item->cacheId) {
        if (FileCache* cache = item->renderSystem ? item->renderSystem->frameCache : nullptr)
            cache->FreeCacheId(item->cacheId);
        item->cacheId = 0;
    }
}

// The locked cached frame into the item's pool picture; false when the lock gave no texture or
// the picture could not be made.
bool ThumbDrawCachedFrame(Thumb_Item* item, brelView* view) {
    MediaSource* source = item->mediaSource;
    FileCache* cache = source->Cache();
    const uint64_t serial = source->serial; // read once: the lock and the unlock name one entry
    if (!cache || !serial) return false;
    RenderTexture* locked = nullptr;
    int32_t level = 0, levelUsed = 0;
    if (!cache->LockFile(serial, nullptr, &locked, nullptr, &level, &levelUsed)) return false;
    if (!locked) {
        // A frame held only as file data: nothing to draw.
        cache->UnlockFile(serial);
        return false;
    }
    RenderSystem* system = item->renderSystem;
    // A load picture of a system that is gone or of another one is not ours to use.
    if (g_ThumbLoadPicture && g_ThumbLoadSystem != system) g_ThumbLoadPicture = nullptr;
    if (g_ThumbLoadPicture &&
        (!g_ThumbLoadPicture->texture || g_ThumbLoadPicture->texture->desc.width != locked->desc.width ||
         g_ThumbLoadPicture->texture->desc.height != locked->desc.height ||
         g_ThumbLoadPicture->texture->desc.channels != locked->desc.channels)) {
        system->ReleaseRenderPicture(g_ThumbLoadPicture);
        g_ThumbLoadPicture = nullptr;
    }
    if (!g_ThumbLoadPicture) {
        TextureDesc desc;
        desc.width = locked->desc.width;
        desc.height = locked->desc.height;
        desc.channels = locked->desc.channels;
        desc.bitsPerChannel = 8;
        desc.usage = kTextureUsageRenderTarget;
        desc.spare = 4; // laid out as the frame cache's images are
        g_ThumbLoadPicture = system->CreateRenderPicture(desc);
        g_ThumbLoadSystem = g_ThumbLoadPicture ? system : nullptr;
    }
    if (g_ThumbLoadPicture) locked->CopyTo(g_ThumbLoadPicture->texture);
    cache->UnlockFile(serial);
    if (!g_ThumbLoadPicture) return false;
    // A pool picture is taken only to be drawn into at once: one taken and left undrawn still
    // shows the item it was lent to before, and an item that holds a picture is not rendered
    // again, so its card would show the other item's thumbnail.
    const bool held = item->thumbPicture != nullptr;
    if (!item->AcquireThumbPicture()) return false;
    if (!item->thumbPicture->BeginTarget()) {
        if (!held) {
            ThumbPicturePool::GiveBack(item->thumbPicture);
            item->thumbPicture = nullptr;
        }
        return false;
    }
    g_ThumbLoadPicture->position[0] = 0;
    g_ThumbLoadPicture->position[1] = 0;
    g_ThumbLoadPicture->scale[0] = g_ThumbLoadPicture->scale[1] = 1;
    g_ThumbLoadPicture->Draw();
    item->thumbPicture->EndTarget();
    if (view && view->Target()) view->Target()->RenderContinue();
    return true;
}

} // namespace

void MurmurHash3_x64_128(const void* key, size_t length, uint32_t seed, uint64_t out[2]) {
    const auto* data = static_cast<const uint8_t*>(key);
    const size_t blocks = length / 16;
    uint64_t h1 = seed, h2 = seed;
    const uint64_t c1 = 0x87c37b91114253d5ULL, c2 = 0x4cf5ad432745937fULL;
    for (size_t i = 0; i < blocks; ++i) {
        uint64_t k1 = ThumbLoad64(data + i * 16), k2 = ThumbLoad64(data + i * 16 + 8);
        k1 *= c1;
        k1 = ThumbRotl64(k1, 31);
        k1 *= c2;
        h1 ^= k1;
        h1 = ThumbRotl64(h1, 27);
        h1 += h2;
        h1 = h1 * 5 + 0x52dce729;
        k2 *= c2;
        k2 = ThumbRotl64(k2, 33);
        k2 *= c1;
        h2 ^= k2;
        h2 = ThumbRotl64(h2, 31);
        h2 += h1;
        h2 = h2 * 5 + 0x38495ab5;
    }
    const uint8_t* tail = data + blocks * 16;
    uint64_t k1 = 0, k2 = 0;
    switch (length & 15) {
    case 15:
        k2 ^= uint64_t(tail[14]) << 48;
        [[fallthrough]];
    case 14:
        k2 ^= uint64_t(tail[13]) << 40;
        [[fallthrough]];
    case 13:
        k2 ^= uint64_t(tail[12]) << 32;
        [[fallthrough]];
    case 12:
        k2 ^= uint64_t(tail[11]) << 24;
        [[fallthrough]];
    case 11:
        k2 ^= uint64_t(tail[10]) << 16;
        [[fallthrough]];
    case 10:
        k2 ^= uint64_t(tail[9]) << 8;
        [[fallthrough]];
    case 9:
        k2 ^= uint64_t(tail[8]);
        k2 *= c2;
        k2 = ThumbRotl64(k2, 33);
        k2 *= c1;
        h2 ^= k2;
        [[fallthrough]];
    case 8:
        k1 ^= uint64_t(tail[7]) << 56;
        [[fallthrough]];
    case 7:
        k1 ^= uint64_t(tail[6]) << 48;
        [[fallthrough]];
    case 6:
        k1 ^= uint64_t(tail[5]) << 40;
        [[fallthrough]];
    case 5:
        k1 ^= uint64_t(tail[4]) << 32;
        [[fallthrough]];
    case 4:
        k1 ^= uint64_t(tail[3]) << 24;
        [[fallthrough]];
    case 3:
        k1 ^= uint64_t(tail[2]) << 16;
        [[fallthrough]];
    case 2:
        k1 ^= uint64_t(tail[1]) << 8;
        [[fallthrough]];
    case 1:
        k1 ^= uint64_t(tail[0]);
        k1 *= c1;
        k1 = ThumbRotl64(k1, 31);
        k1 *= c2;
        h1 ^= k1;
        break;
    default:
        break;
    }
    h1 ^= uint64_t(length);
    h2 ^= uint64_t(length);
    h1 += h2;
    h2 += h1;
    h1 = ThumbFmix64(h1);
    h2 = ThumbFmix64(h2);
    h1 += h2;
    h2 += h1;
    out[0] = h1;
    out[1] = h2;
}

std::string ThumbLookDigits(const std::string& key) {
    uint64_t hash[2] = {0, 0};
    MurmurHash3_x64_128(key.data(), key.size(), 0, hash);
    static const char kDigits[] = "0123456789ABCDEF";
    std::string digits;
    for (uint64_t half : hash)
        for (int byte = 0; byte < 8; ++byte) {
            const unsigned value = unsigned(half >> (8 * byte)) & 0xFF;
            digits += kDigits[value >> 4];
            digits += kDigits[value & 15];
        }
    while (!digits.empty() && digits.back() == '0')
        digits.pop_back();
    return digits;
}

std::string ThumbLookKey(Thumb_Item* item) {
    std::string key;
    auto* rendered = dynamic_cast<Thumb_Render*>(item);
    if (!rendered) return key;
    if (rendered->ownerLibrary) {
        BaseNode* node = rendered->node;
        for (uint32_t step = 0; node && step < kGraphWalkDepthLimit; ++step) {
            if (node->refGraph) {
                ThumbKeyLoader(key, GetGraphLoader(node->refGraph));
                break;
            }
            if (auto* loader = dynamic_cast<_Loader*>(node->renderNode))
                ThumbKeyLoader(key, loader);
            else if (auto* clip = dynamic_cast<_Clip*>(node->renderNode))
                ThumbKeyClip(key, clip);
            BaseNode* next = GetSourceNode(node);
            if (next == node) break;
            node = next;
        }
    } else {
        // Stand-alone: the loader that the linked graph's reference reaches, else the item's own
        // (its library's loader is not always named "Loader1", so it is found as the item finds
        // it for its settings).
        _Loader* loader = nullptr;
        if (rendered->linkedGraph && !rendered->linkedGraph->nodes.empty()) {
            BaseNode* source = GetSourceNode(rendered->linkedGraph->nodes.front());
            if (source && source->refGraph) loader = GetGraphLoader(source->refGraph);
        }
        if (!loader) loader = GetThumbItemLoader(rendered);
        ThumbKeyLoader(key, loader);
    }
    return key;
}

void ThumbCacheName(Thumb_Item* item, StrBuf& out) {
    out.Set("");
    if (!item || !item->project) return;
    char* frameName = item->GetFrameName();
    if (!frameName) return;
    StrBuf expanded;
    ExpandPathMaps(expanded, frameName);
    std::free(frameName);
    std::string path = expanded.Text() ? expanded.Text() : "";
    const std::string key = ThumbLookKey(item);
    if (!key.empty()) path += ThumbLookDigits(key);

    const char* folder = ThePlx ? ThePlx->cachePath.Text() : nullptr;
    if (!folder || !*folder) return;
    const int32_t depth = ThePlx->proxyPathDepth;
    // The tail holds the last depth + 2 parts of the path.
    size_t start = 0;
    int64_t count = 0;
    for (size_t i = path.size(); i-- > 0;)
        if (path[i] == '\\' && ++count == int64_t(depth) + 2) {
            start = i + 1;
            break;
        }
    std::string tail = path.substr(start);
    ToIdentifier(tail.data());
    std::string name = folder;
    name += tail;
    name += ".jpg";
    out.Set(name.c_str());
}

int32_t cachethumbload(Thumb_Item* item, brelView* view) {
    if (!item) return kThumbCacheNone;
    if (item->cacheFailed) return kThumbCacheStale;
    int32_t result = kThumbCacheNone;
    if (!item->mediaSource) {
        if (item->thumbPicture) return kThumbCacheShown;
        StrBuf name;
        ThumbCacheName(item, name);
        RenderSystem* system = item->renderSystem;
        if (!system) {
            LogPrintf(1, "WARNING: cachethumbload ResLib missing\n");
            return kThumbCacheNone;
        }
        FileCache* cache = system->frameCache;
        if (cache && !item->cacheId) {
            const std::string projectName =
                item->project ? Projects().ProjectName(item->project) : std::string();
            item->cacheId = cache->NewCacheId(projectName.c_str());
        }
        const std::string cached = ThumbCacheFilePath(name.Text());
        if (!cache || name.IsEmpty() || !PathExists(cached.c_str())) {
            result = kThumbCacheNone;
        } else {
            if (char* frameFile = item->GetFrameFile()) {
                const std::string media = Projects().MakeFullPath(item->project, frameFile);
                std::free(frameFile);
                DateTime mediaTime{}, cachedTime{};
                if (!GetFileModTime(media.c_str(), mediaTime)) mediaTime = DateTime{};
                if (!GetFileModTime(cached.c_str(), cachedTime)) cachedTime = DateTime{};
                if (mediaTime.IsLaterThan(cachedTime)) return kThumbCacheStale;
            }
            // A negative id asks for a read through the system file cache.
            item->mediaSource =
                system->CreateMediaSource(kMediaTagCacheId, -int32_t(item->cacheId & 0x7FFFFFFF),
                                          kMediaTagFileName, name.Text(), kMediaTagProgramRelative, 1, 0u);
            result = item->mediaSource ? kThumbCacheLoading : kThumbCacheNone;
        }
    } else {
        TextureDesc frame;
        result = item->mediaSource->GetInfo(&frame, nullptr);
        if (result == kMediaReady) {
            result = kThumbCacheNone;
            if (frame.width == ThumbPicturePool::kWidth && frame.height == ThumbPicturePool::kHeight &&
                ThumbDrawCachedFrame(item, view)) {
                item->lastSavedFrame = item->currentFrame;
                item->lastRenderedFrame = item->currentFrame;
                result = kThumbCacheShown;
            }
            ThumbEndLoad(item);
            item->frameResult.done = true;
        } else if (result == kMediaFailed) {
            // Nothing more comes from this source: it goes now, not with the item.
            ThumbEndLoad(item);
            result = kThumbCacheNone;
        }
    }
    if (result != kThumbCacheLoading && result != kThumbCacheShown) item->cacheFailed = true;
    return result;
}

void ReleaseThumbLoadPicture(RenderSystem* system) {
    if (!g_ThumbLoadPicture || g_ThumbLoadSystem != system) return;
    if (system) system->ReleaseRenderPicture(g_ThumbLoadPicture);
    g_ThumbLoadPicture = nullptr;
    g_ThumbLoadSystem = nullptr;
}

void Thumb_Item::SaveThumb() {
    if (!ThePlx || !ThePlx->thumbnailCacheOn || !thumbPicture || !renderSystem) return;
    if (currentFrame == lastSavedFrame) return;
    lastSavedFrame = currentFrame;
    if (!thumbPicture->texture) return;
    StrBuf name;
    ThumbCacheName(this, name);
    if (name.IsEmpty()) return;

    TextureDesc desc = ThumbPicturePool::Desc(3, kTextureUsageCpu);
    RenderTexture* saved = renderSystem->CreateTexture(desc);
    if (!saved) {
        LogPrintf(2, "ERROR: save pic allocation failed\n");
        return;
    }
    thumbPicture->texture->CopyTo(saved);

    OutputWriter writer(name.Text());
    writer.SetFormat(int32_t(ThumbPicturePool::kWidth), int32_t(ThumbPicturePool::kHeight), 25, "tempname", 4,
                     8);
    writer.quality = 90;
    writer.memoryMode = 0;
    writer.OpenOutput();
    writer.Start();

    FileBuffer* buffer = nullptr;
    TextureLock lock;
    if (!saved->WriteStart(&lock, 0)) {
        LogPrintf(1, "WARNING: couldnt lock texture for reading\n");
    } else {
        ImageInfo image;
        image.data = lock.pixels;
        image.rowBytes = int32_t(lock.rowPitch);
        image.width = uint32_t(std::max(lock.width, 0));
        image.height = uint32_t(std::max(lock.height, 0));
        image.depth = lock.bitsPerChannel;
        image.channels = uint16_t(lock.channels);
        image.kind = lock.kind;
        image.layout = kLayoutTopFirst | lock.layoutCode;
        if (!writer.WriteFrameToMemory(image, ".jpg", &buffer)) buffer = nullptr;
        saved->WriteEnd();
    }
    renderSystem->ReleaseTexture(saved);

    if (buffer) {
        const std::string cached = ThumbCacheFilePath(name.Text());
        CreateFolders(cached.c_str(), false);
        uint32_t error = 0;
        if (!SaveFileBuffer(cached.c_str(), buffer, &error)) {
            std::printf("save failed '%s'\n", name.Text());
            std::fflush(stdout);
        }
        FileBuffer::Release(buffer);
    }
    writer.Close();
}
