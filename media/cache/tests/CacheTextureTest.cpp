// Entries that hold real render textures: descriptions from the texture, and textures kept as spare
// memory or released through their render system when an entry is emptied, trimmed or destroyed.
#include "CacheTestAccess.h"

#include "RenderDevices/RDevice_OpenGL/DeviceSettings.h"
#include "RenderDevices/RDevice_OpenGL/RDevice_OpenGL.h"
#include "engine/RenderSystem.h"

#include <gtest/gtest.h>

class CacheTextureTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetDevicePauseFunction([](unsigned) {});
        testing::internal::CaptureStdout();
        RenderDevice* device = RenderSystemInit(&rs, RenderSystemSetup{});
        testing::internal::GetCapturedStdout();
        ASSERT_NE(device, nullptr);
        ASSERT_TRUE(RDevice_OpenGL::Attach(device->GLDevice(), nullptr));
    }
    void TearDown() override {
        rs.Shutdown();
        SetDevicePauseFunction(nullptr);
    }

    // A main-memory texture of 16-bit RGB owned by a new ready entry.
    entryFileCache* EntryWithTexture(FileCache& cache, uint64_t serial, uint64_t cacheId = 0) {
        TextureDesc desc;
        desc.width = 64;
        desc.height = 32;
        desc.channels = 3;
        desc.bitsPerChannel = 16;
        desc.usage = kTextureUsageCpu;
        entryFileCache* entry = FileCacheTestAccess::Place(cache, CacheList::Ready, serial, 0, cacheId);
        entry->renderSystem = &rs;
        entry->texture = rs.CreateTexture(desc);
        EXPECT_NE(entry->texture, nullptr);
        if (entry->texture) entry->textureBytes = entry->texture->ByteSize();
        return entry;
    }

    RenderSystem rs;
};

TEST_F(CacheTextureTest, ATextureOnlyEntryReportsItsTexture) {
    TestFileCache cache;
    entryFileCache* entry = EntryWithTexture(cache, 1);
    entry->region[4] = 1; // the reduction still applies to the target
    ImagePair info;
    ASSERT_TRUE(entry->GetInfo(&info));
    EXPECT_EQ(info.source.width, 64u);
    EXPECT_EQ(info.source.height, 32);
    EXPECT_EQ(info.source.depth, 16);
    EXPECT_EQ(info.source.channels, 3);
    EXPECT_EQ(info.source.rowBytes, 64u * 3 * 2);
    EXPECT_EQ(info.target.width, 32u);
    EXPECT_EQ(info.target.rowBytes, 32u * 3 * 2);
}

TEST_F(CacheTextureTest, TexturesGivenUpStaySpareUntilATrimOrTheStopNeedsThem) {
    TestFileCache cache;
    entryFileCache* emptied = EntryWithTexture(cache, 1, 5);
    EntryWithTexture(cache, 2);
    EntryWithTexture(cache, 3);
    ASSERT_EQ(rs.textures.size(), 3u);
    const uint64_t bytes = emptied->textureBytes;
    ASSERT_GT(bytes, 0u);

    emptied->DropData();
    EXPECT_EQ(emptied->texture, nullptr);
    EXPECT_EQ(emptied->textureBytes, 0u);
    EXPECT_EQ(emptied->renderSystem, &rs); // kept, so that the frame can be decoded again
    EXPECT_EQ(rs.textures.size(), 3u);     // kept for the next frame of its size
    EXPECT_EQ(cache.SpareBytes(), bytes);
    ImagePair info;
    EXPECT_FALSE(emptied->GetInfo(&info)); // emptied: nothing to describe

    // A trim gives the spare texture back first, then releases the dropped entries, and with
    // them their textures, inside the list lock.
    cache.SetMemoryLimit(1);
    cache.Trim();
    EXPECT_EQ(cache.SpareBytes(), 0u);
    EXPECT_EQ(rs.textures.size(), 0u);

    // The last reference of an entry with a texture gives it up too; a texture somebody else
    // still holds loses only the entry's reference.
    cache.SetMemoryLimit(1 << 30);
    EntryWithTexture(cache, 4, 6);
    entryFileCache* shared = EntryWithTexture(cache, 7, 6);
    RenderTexture* held = shared->texture;
    held->AddRef();
    ASSERT_EQ(rs.textures.size(), 2u);
    {
        std::scoped_lock lock(FileCacheTestAccess::ListLock(cache));
        std::list<entryFileCache*>& ready = FileCacheTestAccess::List(cache, CacheList::Ready);
        for (entryFileCache* entry : ready)
            entry->DecRef();
        ready.clear();
    }
    EXPECT_EQ(rs.textures.size(), 2u);
    EXPECT_EQ(cache.SpareBytes(), bytes);
    EXPECT_EQ(held->References(), 1);
    rs.ReleaseTexture(held);
    EXPECT_EQ(rs.textures.size(), 1u);

    // Once the cache stops, its render systems may go: nothing is kept from then on.
    cache.Stop();
    EXPECT_EQ(cache.SpareBytes(), 0u);
    EXPECT_EQ(rs.textures.size(), 0u);
    EntryWithTexture(cache, 8)->DropData();
    EXPECT_EQ(cache.SpareBytes(), 0u);
    EXPECT_EQ(rs.textures.size(), 0u);
}
