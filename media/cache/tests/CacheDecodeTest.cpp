// The decoders on a real render system (Xvfb): frames decoded into main-memory textures, 10-bit
// DPX at both render depths, keep-data images, movie frames through a fake movie reader, which
// images decode side by side, the wake event, flushing during a decode, and frames that a trim
// emptied coming back at the next lock.
#include "CacheFixtures.h"

#include "RenderDevices/RDevice_OpenGL/DeviceSettings.h"
#include "RenderDevices/RDevice_OpenGL/RDevice_OpenGL.h"
#include "RenderDevices/RDevice_OpenGL/TextureLock.h"
#include "engine/RenderSystem.h"
#include "media/formats/ImageFormat.h"
#include "media/movies/MovieReaders.h"
#include "media/movies/OpenMovies.h"
#include "media/movies/VideoFormat.h"
#include "settings/base/ConfigValues.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

// A door that blocks the callers of Pass while it is shut.
class Door {
public:
    void Shut() {
        std::scoped_lock lock(m_Lock);
        m_Open = false;
    }
    void Open() {
        {
            std::scoped_lock lock(m_Lock);
            m_Open = true;
        }
        m_Changed.notify_all();
    }
    void Pass() {
        std::unique_lock lock(m_Lock);
        m_Changed.wait(lock, [&] { return m_Open; });
    }

private:
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    bool m_Open = true;
};

Door g_JpegDoor, g_DpxDoor, g_MovieOpenDoor;

// Readers of JPEG and DPX files that decode only once their door is open; the JPEG one may
// decode beside others, the DPX one (as the real one) only alone.
class DoorReader : public ImageFormat {
public:
    explicit DoorReader(int32_t type) : m_Type(type) {}
    bool Mem_Init(const char*, const void*, uint64_t, MetaData*, const char*, orvel::TagList*) override {
        return Header();
    }
    bool Mem_PreRead(const char*, MetaData*, const char*, orvel::TagList*) override { return Header(); }
    void Read(const PixelBuf*, orvel::TagList*) override {
        (m_Type == kImageJpeg ? g_JpegDoor : g_DpxDoor).Pass();
    }
    bool CanReadMemory(const char*, const void*, uint64_t, orvel::TagList*) override {
        return m_Type == kImageJpeg;
    }

private:
    bool Header() {
        width = 4;
        height = 4;
        depth = 8;
        channels = 3;
        return true;
    }
    int32_t m_Type;
};

// A movie of 16 x 8 BGRA pixels whose every byte is the frame number. "hold" movies open only
// once the door is open; "throw" movies throw while they decode.
class FakeMovie : public VideoFormat {
public:
    bool Open(const char* path) override {
        m_Name = path;
        Record("open " + m_Name);
        if (m_Name.find("hold") != std::string::npos) g_MovieOpenDoor.Pass();
        width = 16;
        height = 8;
        bytesPerPixel = 4;
        layoutCode = 9;
        frameCount = 100;
        return true;
    }
    bool SetFrame(int32_t frame) override {
        currentFrame = frame;
        return true;
    }
    bool DecodeCurrent() override {
        if (m_Name.find("throw") != std::string::npos) throw std::runtime_error("decoder broke");
        Record("decode " + std::to_string(currentFrame) + " at scale " + std::to_string(decodeScale));
        m_Pixels.assign((size_t)width * height * 4, (uint8_t)currentFrame);
        return true;
    }
    void SetDecodeScale(int32_t scale) override { decodeScale = scale; }
    uint8_t* GetBuffer(int32_t, int32_t* rowBytes, uint32_t* w, uint32_t* h) override {
        if (m_Pixels.empty()) return nullptr;
        *rowBytes = (int32_t)((width >> decodeScale) * 4);
        *w = width >> decodeScale;
        *h = height >> decodeScale;
        return m_Pixels.data();
    }
    void ReleaseBuffer(uint8_t*) override {}

    static void Record(const std::string& call) {
        std::scoped_lock lock(s_Lock);
        s_Calls.push_back(call);
    }
    static std::vector<std::string> Calls() {
        std::scoped_lock lock(s_Lock);
        return s_Calls;
    }
    static inline std::mutex s_Lock;
    static inline std::vector<std::string> s_Calls;

private:
    std::string m_Name;
    std::vector<uint8_t> m_Pixels;
};

// The first pixel's samples of a texture, as 16-bit numbers (8-bit ones widened) in RGB order.
std::vector<uint32_t> FirstPixel(RenderTexture* texture) {
    TextureLock lock;
    const auto* p = static_cast<const uint8_t*>(texture->WriteStart(&lock, 0));
    std::vector<uint32_t> rgb;
    if (!p) return rgb;
    const bool blueFirst = (lock.layoutCode & kLayoutChannelOrderMask) == kLayoutBlueFirst;
    for (int c = 0; c < 3; ++c) {
        const int at = blueFirst ? 2 - c : c;
        rgb.push_back(lock.bitsPerChannel == 16 ? reinterpret_cast<const uint16_t*>(p)[at] : p[at]);
    }
    texture->WriteEnd();
    return rgb;
}

} // namespace

class CacheDecodeTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetDevicePauseFunction([](unsigned) {});
        SetConfiguredCores(0);
        testing::internal::CaptureStdout();
        RenderDevice* device = RenderSystemInit(&rs, RenderSystemSetup{});
        ASSERT_NE(device, nullptr);
        ASSERT_TRUE(RDevice_OpenGL::Attach(device->GLDevice(), nullptr));
        cache = StartCache(2, 8);
        cache->SetWakeEvent(&wake);
    }
    void TearDown() override {
        for (Door* door : {&g_JpegDoor, &g_DpxDoor, &g_MovieOpenDoor})
            door->Open(); // a failed test leaves no thread behind a shut door
        cache.reset();
        out = testing::internal::GetCapturedStdout();
        if (HasFailure()) std::fputs(out.c_str(), stderr); // the failures were captured too
        rs.Shutdown();
        SetDevicePauseFunction(nullptr);
        SetFloat16Rendering(true);
        SetImageFormatMakerForTests(nullptr);
        SetMovieReaderFactoryForTest(nullptr);
        CloseAllOpenMovies();
    }

    uint64_t Open(const std::string& name, bool keepData = false) {
        return cache->OpenSource(1, name.c_str(), 0, nullptr, &rs, nullptr, 0, keepData, 0, 0);
    }
    RenderTexture* Lock(uint64_t serial) {
        RenderTexture* texture = nullptr;
        if (!cache->LockFile(serial, nullptr, &texture, nullptr, nullptr, nullptr)) return nullptr;
        return texture;
    }

    RenderSystem rs;
    std::unique_ptr<FileCache> cache;
    SyncEvent wake;
    TempFolder folder;
    std::string out;
};

TEST_F(CacheDecodeTest, ImagesBecomeTexturesAndEveryFrameSetsTheWakeEvent) {
    const std::string png = WriteImage(folder, "a.png", 8, 4);
    uint64_t serial = Open(png);
    ASSERT_EQ(WaitReady(*cache, serial), kCacheStateReady);
    RenderTexture* texture = Lock(serial);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(FirstPixel(texture), (std::vector<uint32_t>{0, 13, 26}));
    entryFileCache* entry = cache->FindBySerial(serial);
    EXPECT_EQ(entry->fileData, nullptr); // freed once decoded
    EXPECT_GT(entry->textureBytes, 0u);
    entry->DecRef();
    cache->UnlockFile(serial);

    // 10-bit DPX: 16 bits while 16-bit rendering is on, else 8.
    struct {
        bool float16;
        std::vector<uint32_t> first;
    } const depths[] = {{true, {65535, 32800, 0}}, {false, {255, 128, 0}}};
    int frames = 1;
    for (const auto& c : depths) {
        SetFloat16Rendering(c.float16);
        const std::string dpx =
            WriteTenBitDpx(folder / (c.float16 ? "wide.dpx" : "narrow.dpx"), {1023, 512, 0, 4, 8, 12});
        serial = Open(dpx);
        ASSERT_EQ(WaitReady(*cache, serial), kCacheStateReady);
        ++frames;
        texture = Lock(serial);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->desc.bitsPerChannel, c.float16 ? 16u : 8u);
        EXPECT_EQ(FirstPixel(texture), c.first);
        cache->UnlockFile(serial);
    }

    // A keep-data image is read whole and keeps its data; it gets no texture.
    const std::string kept = WriteImage(folder, "kept.png", 8, 4);
    serial = Open(kept, true);
    ASSERT_EQ(WaitReady(*cache, serial), kCacheStateReady);
    ++frames;
    void* data = nullptr;
    uint64_t size = 0;
    RenderTexture* none = nullptr;
    ASSERT_EQ(cache->LockFile(serial, &data, &none, &size, nullptr, nullptr), 1);
    EXPECT_NE(data, nullptr);
    EXPECT_EQ(size, std::filesystem::file_size(kept));
    EXPECT_EQ(none, nullptr);
    cache->UnlockFile(serial);

    // An empty image with a render system fails: it gets no texture.
    serial = Open(WriteBytes(folder / "empty.png", 0));
    EXPECT_EQ(WaitReady(*cache, serial), kCacheStateFailed);
    ++frames;
    // The count follows the frame's state, which the wait above saw.
    WaitFor([&] { return FileCacheTestAccess::WakeSets(*cache) >= (uint64_t)frames; });
    EXPECT_EQ(FileCacheTestAccess::WakeSets(*cache), (uint64_t)frames);
}

TEST_F(CacheDecodeTest, OnlyImagesThatDecodeFromMemoryShareTheDecoders) {
    SetImageFormatMakerForTests([](int32_t type) -> ImageFormat* {
        return type == kImageJpeg || type == kImageDpx ? new DoorReader(type) : nullptr;
    });
    g_JpegDoor.Shut();
    g_DpxDoor.Shut();
    // Samples of the decoding list, taken throughout.
    std::atomic<bool> sampling{true};
    std::atomic<size_t> most{0};
    std::atomic<bool> dpxShared{false};
    std::thread sampler([&] {
        while (sampling) {
            std::this_thread::yield();
            std::scoped_lock lock(FileCacheTestAccess::ListLock(*cache));
            const auto& decoding = FileCacheTestAccess::List(*cache, CacheList::Decoding);
            most = std::max(most.load(), decoding.size());
            for (entryFileCache* entry : decoding)
                if (entry->imageType == kImageDpx && decoding.size() > 1) dpxShared = true;
        }
    });
    // The test's own polls sample too: a loaded machine may leave the sampler thread no turn
    // while three decodes share the decoders.
    auto decoding = [&] {
        std::scoped_lock lock(FileCacheTestAccess::ListLock(*cache));
        const size_t count = FileCacheTestAccess::List(*cache, CacheList::Decoding).size();
        most = std::max(most.load(), count);
        return count;
    };
    auto waiting = [&] {
        std::scoped_lock lock(FileCacheTestAccess::ListLock(*cache));
        return FileCacheTestAccess::List(*cache, CacheList::ToDecode).size();
    };
    std::vector<uint64_t> serials;
    for (int i = 0; i < 3; ++i)
        serials.push_back(Open(WriteBytes(folder / ("j" + std::to_string(i) + ".jpg"), 100)));
    EXPECT_TRUE(WaitFor([&] { return decoding() == 3; }));
    serials.push_back(Open(WriteBytes(folder / "d.dpx", 100)));
    EXPECT_TRUE(WaitFor([&] { return waiting() == 1; }));
    g_JpegDoor.Open();
    EXPECT_TRUE(WaitFor([&] { return decoding() == 1 && waiting() == 0; })); // the DPX, alone
    for (int i = 3; i < 5; ++i)
        serials.push_back(Open(WriteBytes(folder / ("j" + std::to_string(i) + ".jpg"), 100)));
    EXPECT_TRUE(WaitFor([&] { return waiting() == 2; })); // behind the DPX
    EXPECT_EQ(decoding(), 1u);
    g_DpxDoor.Open();
    for (uint64_t serial : serials)
        EXPECT_EQ(WaitReady(*cache, serial), kCacheStateReady);
    sampling = false;
    sampler.join();
    EXPECT_GE(most.load(), 3u);
    EXPECT_FALSE(dpxShared.load());
}

TEST_F(CacheDecodeTest, FlushWaitsForTheDecodeUnderWay) {
    SetImageFormatMakerForTests(
        [](int32_t type) -> ImageFormat* { return type == kImageDpx ? new DoorReader(type) : nullptr; });
    g_DpxDoor.Shut();
    uint64_t done = Open(WriteImage(folder, "done.png", 4, 4));
    ASSERT_EQ(WaitReady(*cache, done), kCacheStateReady);
    uint64_t slow = Open(WriteBytes(folder / "slow.dpx", 100));
    ASSERT_TRUE(WaitFor([&] {
        std::scoped_lock lock(FileCacheTestAccess::ListLock(*cache));
        return FileCacheTestAccess::List(*cache, CacheList::Decoding).size() == 1;
    }));
    std::atomic<bool> flushed{false};
    std::thread flushing([&] {
        cache->Flush();
        flushed = true;
    });
    // The ready list went: its entry is in no list.
    ASSERT_TRUE(WaitFor([&] { return cache->GetState(1, done, 0) == kCacheStateGone; }));
    EXPECT_FALSE(flushed.load()); // a decoder is still at work
    g_DpxDoor.Open();
    EXPECT_TRUE(WaitFor([&] { return flushed.load(); }));
    flushing.join();
    EXPECT_EQ(FileCacheTestAccess::IdleDecoders(*cache), (uint64_t)cache->DecoderCount());
    EXPECT_EQ(cache->GetState(1, slow, 0), kCacheStateReady); // handed back when done
}

TEST_F(CacheDecodeTest, MovieFramesDecodeThroughTheOpenMovies) {
    FakeMovie::s_Calls.clear();
    SetMovieReaderFactoryForTest(
        [](int32_t type) -> VideoFormat* { return type ? new FakeMovie() : nullptr; });
    uint64_t serial = Open("/media/x.mov_###12_qqq2");
    ASSERT_EQ(WaitReady(*cache, serial), kCacheStateReady);
    EXPECT_EQ(FakeMovie::Calls(), (std::vector<std::string>{"open \\media\\x.mov", "decode 12 at scale 2"}));
    RenderTexture* texture = Lock(serial);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->desc.width, 4u); // 16 x 8 at scale 2
    EXPECT_EQ(FirstPixel(texture), (std::vector<uint32_t>{12, 12, 12}));
    cache->UnlockFile(serial);

    // A throwing reader fails its frame only.
    uint64_t broken = Open("/media/throw.mov_###5");
    EXPECT_EQ(WaitReady(*cache, broken), kCacheStateFailed);

    // A frame whose users went before a decoder took it is not decoded; the next lock decodes it.
    g_MovieOpenDoor.Shut();
    uint64_t held = Open("/media/hold.mov_###7");
    ASSERT_TRUE(WaitFor([&] {
        std::scoped_lock lock(FileCacheTestAccess::ListLock(*cache));
        const auto& loading = FileCacheTestAccess::List(*cache, CacheList::Loading);
        return !loading.empty() && loading.front()->state == kCacheStateReading;
    }));
    cache->CloseSource(1, held);
    g_MovieOpenDoor.Open();
    ASSERT_EQ(WaitReady(*cache, held), kCacheStateReady);
    entryFileCache* entry = cache->FindBySerial(held);
    EXPECT_EQ(entry->texture, nullptr);
    entry->DecRef();
    texture = Lock(held);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(FirstPixel(texture), (std::vector<uint32_t>{7, 7, 7}));
    cache->UnlockFile(held);
    CloseAllOpenMovies();
}

TEST_F(CacheDecodeTest, AFrameThatATrimEmptiedComesBackAtTheNextLock) {
    const std::string png = WriteImage(folder, "a.png", 8, 4);
    uint64_t serial = Open(png);
    ASSERT_EQ(WaitReady(*cache, serial), kCacheStateReady);
    cache->SetMemoryLimit(1);
    cache->Trim(); // the entry has a user: emptied, not dropped
    entryFileCache* entry = cache->FindBySerial(serial);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->texture, nullptr);
    entry->DecRef();
    cache->SetMemoryLimit(1 << 30);
    RenderTexture* texture = Lock(serial);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(FirstPixel(texture), (std::vector<uint32_t>{0, 13, 26}));
    cache->UnlockFile(serial);

    // Locking and reading frames while another thread trims to nothing.
    std::atomic<bool> trimming{true};
    std::thread trimmer([&] {
        while (trimming) {
            cache->SetMemoryLimit(1);
            cache->Trim();
        }
    });
    for (int i = 0; i < 20; ++i) {
        texture = Lock(serial);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(FirstPixel(texture)[1], 13u);
        cache->UnlockFile(serial);
    }
    trimming = false;
    trimmer.join();
}

TEST_F(CacheDecodeTest, AFrameGivenUpLendsItsTextureToTheNextFrameOfItsForm) {
    const std::string first = WriteTenBitDpx(folder / "first.dpx", {1023, 512, 0, 4, 8, 12});
    const std::string second = WriteTenBitDpx(folder / "second.dpx", {0, 512, 1023, 4, 8, 12});
    uint64_t serial = Open(first);
    ASSERT_EQ(WaitReady(*cache, serial), kCacheStateReady);
    RenderTexture* given = Lock(serial);
    ASSERT_NE(given, nullptr);
    EXPECT_EQ(FirstPixel(given), (std::vector<uint32_t>{65535, 32800, 0}));
    cache->UnlockFile(serial);
    cache->ReleaseCacheId(1);
    cache->PurgeUnusedReady();
    EXPECT_GE(cache->SpareBytes(), given->ByteSize());

    // The same memory, written with the second frame's pixels.
    serial = Open(second);
    ASSERT_EQ(WaitReady(*cache, serial), kCacheStateReady);
    RenderTexture* lent = Lock(serial);
    EXPECT_EQ(lent, given);
    ASSERT_NE(lent, nullptr);
    EXPECT_EQ(FirstPixel(lent), (std::vector<uint32_t>{0, 32800, 65535}));
    cache->UnlockFile(serial);

    // A frame of another form gets a texture of its own.
    cache->ReleaseCacheId(1);
    cache->PurgeUnusedReady();
    SetFloat16Rendering(false);
    serial = Open(WriteTenBitDpx(folder / "narrow.dpx", {1023, 512, 0, 4, 8, 12}));
    ASSERT_EQ(WaitReady(*cache, serial), kCacheStateReady);
    RenderTexture* other = Lock(serial);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, given);
    EXPECT_EQ(other->desc.bitsPerChannel, 8u);
    EXPECT_EQ(FirstPixel(other), (std::vector<uint32_t>{255, 128, 0}));
    cache->UnlockFile(serial);
}
