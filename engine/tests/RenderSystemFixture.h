/*
 * Runs a live render system against a frame cache that decodes nothing and just keeps a list of
 * entries. The fixture installs the cache factory before starting the system, then picks the new
 * cache up through a static pointer, because the factory hands its result to the system and not to
 * the test. A test changes an entry by its serial, the system asks for state, information,
 * metadata and locks by the same serial, and counters record the calls. The read-back helpers come
 * in two kinds, one through the device's lock and one through GL directly, so that the two can be
 * checked against each other.
 */
#pragma once
// A render system on its own hidden window (Xvfb and Mesa in CI) with a fake frame cache that
// the tests drive: entries are made by OpenSource and their state, image information, texture
// or data set by the test.
#include <GL/glew.h>

#include "RenderDevices/RDevice_OpenGL/DeviceSettings.h"
#include "RenderDevices/RDevice_OpenGL/RDevice_OpenGL.h"
#include "engine/MediaSource.h"
#include "engine/RenderPicture.h"
#include "engine/RenderSystem.h"
#include "media/metadata/MetaData.h"
#include "media/cache/base/FileCache.h"
#include "media/formats/ImageTypes.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

// One opened source. The entry owns one reference on metaData, which the cache's destructor gives
// back, but copying the struct adds none, so a copy must not release it. The texture is borrowed
// from the test.
struct FakeEntry {
    std::string path;
    int32_t level = 0, stereoMode = 0, eye = 0, frame = 0;
    bool keepData = false;
    uint64_t openedWithId = 0;
    int state = 0; // as GetState answers
    ImagePair info;
    RenderTexture* texture = nullptr;
    std::vector<uint8_t> data;
    MetaData* metaData = nullptr;
    int locks = 0, unlocks = 0, closes = 0, drops = 0;
};

// Serials are entry indexes + 1.
class FakeFileCache : public FileCache {
public:
    FakeFileCache() { s_Last = this; }
    ~FakeFileCache() override {
        for (FakeEntry& e : entries)
            if (e.metaData) e.metaData->DecRef();
        // Cleared only if no newer cache has taken the place, so deleting an older one does not
        // lose the current pointer.
        if (s_Last == this) s_Last = nullptr;
    }
    static FileCache* Make(int, int) { return new FakeFileCache(); }

    // Serial 0 and serials past the end give null. The pointer goes into a vector, so it is
    // invalid after the next OpenSource and should be fetched again.
    FakeEntry* Entry(uint64_t serial) {
        return serial >= 1 && serial <= entries.size() ? &entries[serial - 1] : nullptr;
    }

    int FindSource(uint64_t, const char* path, uint64_t* serial, int32_t level, bool keepData,
                   int32_t stereoMode, int32_t eye) override {
        *serial = 0;
        // The first match wins. An entry that keeps its data is not given to a request without
        // keepData, while an entry that does not keep it serves both kinds.
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].path == path && entries[i].level == level && entries[i].stereoMode == stereoMode &&
                entries[i].eye == eye && (!entries[i].keepData || keepData)) {
                *serial = i + 1;
                return 1;
            }
        return 0;
    }
    uint64_t OpenSource(uint64_t cacheId, const char* path, int32_t frame, const int32_t*, RenderSystem*,
                        MetaData* metaData, int32_t level, bool keepData, int32_t stereoMode,
                        int32_t eye) override {
        // The caller's metadata reference is used up on refusal too, so the caller must not
        // release it in either case.
        if (refuseOpen) {
            metaData->DecRef();
            return 0;
        }
        FakeEntry e;
        e.path = path;
        e.frame = frame;
        e.level = level;
        e.keepData = keepData;
        e.stereoMode = stereoMode;
        e.eye = eye;
        e.openedWithId = cacheId;
        e.state = initialState;
        e.info = initialInfo;
        e.data = initialData;
        e.metaData = metaData; // the caller's reference, handed over
        entries.push_back(e);
        // The size after the push is the new index + 1, so the first source gets serial 1 and 0
        // stays free to mean failure.
        return entries.size();
    }
    int GetState(uint64_t, uint64_t serial, int32_t) override {
        FakeEntry* e = Entry(serial);
        return e ? e->state : 0;
    }
    int GetInfo(uint64_t serial, ImagePair* info) override {
        FakeEntry* e = Entry(serial);
        *info = e ? e->info : ImagePair{};
        // An entry whose information has no width counts as not yet known and answers 0, even
        // though info has been filled in.
        return e && e->info.target.width ? kImagePng : 0;
    }
    MetaData* GetMetaData(uint64_t serial) override {
        FakeEntry* e = Entry(serial);
        if (!e || !e->metaData) return nullptr;
        // The caller gets a reference of its own and has to release it; the entry's stays.
        e->metaData->IncRef();
        return e->metaData;
    }
    int LockFile(uint64_t serial, void** data, RenderTexture** texture, uint64_t* size, int32_t* level,
                 int32_t* levelUsed) override {
        FakeEntry* e = Entry(serial);
        // An entry that is not ready, or an unknown serial, goes to the base class and is not
        // counted in locks.
        if (!e || e->state != kCacheStateReady)
            return FileCache::LockFile(serial, data, texture, size, level, levelUsed);
        ++e->locks;
        *texture = e->texture;
        *data = e->data.empty() ? nullptr : e->data.data();
        *size = e->data.size();
        *level = e->level;
        *levelUsed = e->level;
        return 1;
    }
    void UnlockFile(uint64_t serial) override {
        if (FakeEntry* e = Entry(serial)) ++e->unlocks;
    }
    // Closing is counted but the entry stays, so a test can still inspect it and later serials do
    // not move.
    void CloseSource(uint64_t, uint64_t serial) override {
        if (FakeEntry* e = Entry(serial)) ++e->closes;
    }
    void DropReady(uint64_t serial) override {
        if (FakeEntry* e = Entry(serial)) ++e->drops;
    }
    void DropReadyUnlessShared(uint64_t, uint64_t serial) override { DropReady(serial); }
    void StopDecoders() override {
        ++s_StopDecoderCalls;
        FileCache::StopDecoders();
    }

    std::vector<FakeEntry> entries;
    bool refuseOpen = false;
    // These initial values are copied into an entry when it opens. Changing them later affects new
    // sources and not those already in the list.
    int initialState = 0;
    ImagePair initialInfo;
    std::vector<uint8_t> initialData;
    static inline FakeFileCache* s_Last = nullptr;
    static inline int s_StopDecoderCalls = 0; // counted across caches: shutdown deletes the cache
};

class RenderSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetDevicePauseFunction([](unsigned) {});
        SetFileCacheFactory(&FakeFileCache::Make);
        testing::internal::CaptureStdout();
        RenderDevice* device = RenderSystemInit(&rs, RenderSystemSetup{});
        // The capture ends before the first ASSERT, so a failed start does not leave standard
        // output redirected for the tests that follow.
        m_StartText = testing::internal::GetCapturedStdout();
        ASSERT_NE(device, nullptr);
        ASSERT_TRUE(RDevice_OpenGL::Attach(device->GLDevice(), nullptr));
        cache = FakeFileCache::s_Last;
        ASSERT_NE(cache, nullptr);
    }
    void TearDown() override {
        // The system shuts down while the factory and pause function are still set. The last
        // shutdown deletes the cache, so the cache pointer is dangling from here on.
        rs.Shutdown();
        SetFileCacheFactory(nullptr);
        SetDevicePauseFunction(nullptr);
    }

    static TextureDesc Desc(uint32_t width, uint32_t height, uint64_t usage = kTextureUsageRenderTarget,
                            uint32_t channels = 4) {
        TextureDesc d;
        d.width = width;
        d.height = height;
        d.channels = channels;
        d.bitsPerChannel = 8;
        d.usage = usage;
        return d;
    }

    // The pixels of an 8-bit four-channel texture, row 0 at the bottom.
    static std::vector<uint8_t> Read(RenderTexture* texture, TextureLock& lock) {
        auto* p = static_cast<uint8_t*>(texture->WriteStart(&lock, 0));
        std::vector<uint8_t> bytes;
        if (p) bytes.assign(p, p + (size_t)lock.rowPitch * lock.height);
        texture->WriteEnd();
        return bytes;
    }

    // The red, green and blue of pixel (x, y) of bytes read through a lock of an 8-bit
    // four-channel texture, in the channel order the lock's layout code gives.
    static std::array<int, 3> LockedRgb(const std::vector<uint8_t>& bytes, const TextureLock& lock,
                                        uint32_t x, uint32_t y) {
        // Rows are found by the lock's pitch and not by the width asked for. With a pitch of 64
        // bytes, pixel (3, 8) starts at 8 * 64 + 3 * 4 = 524.
        const size_t at = size_t(y) * lock.rowPitch + size_t(x) * 4;
        if (at + 4 > bytes.size()) return {-1, -1, -1};
        const bool blueFirst = (lock.layoutCode & kLayoutChannelOrderMask) == kLayoutBlueFirst;
        return {bytes[at + (blueFirst ? 2 : 0)], bytes[at + 1], bytes[at + (blueFirst ? 0 : 2)]};
    }

    // The red, green and blue that GL holds at pixel (x, y) of an 8-bit texture's level 0, read
    // by GL itself (not through the device's read-back).
    static std::array<int, 3> GLRgb(RenderTexture* texture, uint32_t x, uint32_t y) {
        // Answers -1 three times when there is no GL texture to read. The coordinates themselves
        // are not checked and must lie inside the allocated size.
        if (!texture || !texture->deviceTexture || !texture->deviceTexture->texture) return {-1, -1, -1};
        const GLTexture* t = texture->deviceTexture->texture;
        std::scoped_lock lock(GLLock());
        std::vector<uint8_t> texels(size_t(t->width) * t->height * 4);
        // A pooled texture has no name of its own, so its pooled name is bound instead. Binding 0
        // would read no texture at all.
        glBindTexture(GL_TEXTURE_2D, t->glName ? t->glName : t->pooledName);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        const uint8_t* p = &texels[(size_t(y) * t->width + x) * 4];
        return {p[0], p[1], p[2]};
    }

    RenderSystem rs;
    FakeFileCache* cache = nullptr;
    std::string m_StartText;
};
