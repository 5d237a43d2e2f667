#pragma once
// A render system on its own hidden window (Xvfb and Mesa in CI) with a fake frame cache that
// the tests drive: entries are made by OpenSource and their state, image information, texture
// or data set by the test.
#include "RenderDevices/RDevice_OpenGL/DeviceSettings.h"
#include "RenderDevices/RDevice_OpenGL/RDevice_OpenGL.h"
#include "engine/MediaSource.h"
#include "engine/RenderPicture.h"
#include "engine/RenderSystem.h"
#include "media/metadata/MetaData.h"
#include "media/cache/base/FileCache.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

struct FakeEntry {
    std::string path;
    int32_t frame = 0, viewMode = 0, viewIndex = 0;
    bool sharing = false;
    int64_t openedWithId = 0;
    int state = 0; // as GetState answers
    CacheImageInfo info;
    RenderTexture* texture = nullptr;
    std::vector<uint8_t> data;
    MetaData* metaData = nullptr;
    int locks = 0, unlocks = 0, closes = 0, drops = 0;
};

class FakeFileCache : public FileCache {
public:
    FakeFileCache(int loaders, int decoders) : FileCache(loaders, decoders) { s_Last = this; }
    ~FakeFileCache() override {
        for (FakeEntry& e : entries)
            if (e.metaData) e.metaData->DecRef();
        if (s_Last == this) s_Last = nullptr;
    }
    static FileCache* Make(int loaders, int decoders) { return new FakeFileCache(loaders, decoders); }

    static CacheSource* Handle(size_t index) { return reinterpret_cast<CacheSource*>(index + 1); }
    FakeEntry* Entry(CacheSource* source) {
        size_t index = reinterpret_cast<size_t>(source);
        return index >= 1 && index <= entries.size() ? &entries[index - 1] : nullptr;
    }

    int FindSource(uint64_t, const char* path, int32_t frame, bool sharing, int32_t viewMode,
                   int32_t viewIndex, CacheSource** source) override {
        *source = nullptr;
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].path == path && entries[i].frame == frame && entries[i].viewMode == viewMode &&
                entries[i].viewIndex == viewIndex && (!entries[i].sharing || sharing)) {
                *source = Handle(i);
                return 1;
            }
        return 0;
    }
    CacheSource* OpenSource(int64_t cacheId, const char* path, bool, int, const int32_t*, RenderSystem*,
                            MetaData* metaData, int32_t frame, bool sharing, int32_t viewMode,
                            int32_t viewIndex) override {
        if (refuseOpen) return nullptr;
        FakeEntry e;
        e.path = path;
        e.frame = frame;
        e.sharing = sharing;
        e.viewMode = viewMode;
        e.viewIndex = viewIndex;
        e.openedWithId = cacheId;
        e.state = initialState;
        e.info = initialInfo;
        e.data = initialData;
        e.metaData = metaData;
        metaData->IncRef();
        entries.push_back(e);
        return Handle(entries.size() - 1);
    }
    int GetState(uint64_t, CacheSource* source, int32_t) override {
        FakeEntry* e = Entry(source);
        return e ? e->state : 0;
    }
    int GetImageInfo(CacheSource* source, CacheImageInfo* info) override {
        FakeEntry* e = Entry(source);
        *info = e ? e->info : CacheImageInfo{};
        return e && e->info.frame.width ? 1 : 0;
    }
    bool GetMetaData(MetaData** out, uint64_t, CacheSource* source) override {
        FakeEntry* e = Entry(source);
        *out = e ? e->metaData : nullptr;
        if (*out) (*out)->IncRef();
        return *out != nullptr;
    }
    bool LockFile(CacheSource* source, void** data, RenderTexture** texture, uint64_t* size, int32_t* frame,
                  int32_t*) override {
        FakeEntry* e = Entry(source);
        if (!e || e->state != kCacheStateReady)
            return FileCache::LockFile(source, data, texture, size, frame, nullptr);
        ++e->locks;
        *texture = e->texture;
        *data = e->data.empty() ? nullptr : e->data.data();
        *size = e->data.size();
        *frame = e->frame;
        return true;
    }
    void UnlockFile(CacheSource* source) override {
        if (FakeEntry* e = Entry(source)) ++e->unlocks;
    }
    void CloseSource(uint64_t, CacheSource* source) override {
        if (FakeEntry* e = Entry(source)) ++e->closes;
    }
    void DropSource(CacheSource* source) override {
        if (FakeEntry* e = Entry(source)) ++e->drops;
    }

    std::vector<FakeEntry> entries;
    bool refuseOpen = false;
    int initialState = 0;
    CacheImageInfo initialInfo;
    std::vector<uint8_t> initialData;
    static inline FakeFileCache* s_Last = nullptr;
};

class RenderSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetDevicePauseFunction([](unsigned) {});
        SetFileCacheFactory(&FakeFileCache::Make);
        testing::internal::CaptureStdout();
        RenderDevice* device = RenderSystemInit(&rs, RenderSystemSetup{});
        m_StartText = testing::internal::GetCapturedStdout();
        ASSERT_NE(device, nullptr);
        ASSERT_TRUE(RDevice_OpenGL::Attach(device->GLDevice(), nullptr));
        cache = FakeFileCache::s_Last;
        ASSERT_NE(cache, nullptr);
    }
    void TearDown() override {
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

    RenderSystem rs;
    FakeFileCache* cache = nullptr;
    std::string m_StartText;
};
