#pragma once
// Frame requests on a render engine over the real render system (Xvfb and Mesa) with a fake frame
// cache that serves prepared main-memory textures: a sub in a library of the engine (so that
// track edits take the engine lock), items whose loaders read image sequences, and helpers that
// read a drawn target back as floats.
#include <GL/glew.h>

#include "RenderDevices/LowLevel2/SequenceList.h"
#include "RenderDevices/RDevice_OpenGL/RDevice_OpenGL.h"
#include "engine/tests/RenderSystemFixture.h"
#include "engine/tests/TextureWriteTestSupport.h"
#include "graph/GPULib.h"
#include "graph/RenderLib.h"
#include "graph/tests/TrackTestSupport.h"
#include "media/formats/PixelConvert.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// A frame the fake cache hands out for a file: its main-memory texture and descriptions.
struct ServedFrame {
    RenderTexture* texture = nullptr;
    ImagePair info;
    int state = kCacheStateReady;
};

class ServingFakeCache : public FakeFileCache {
public:
    static FileCache* Make(int, int) { return new ServingFakeCache(); }

    uint64_t OpenSource(uint64_t cacheId, const char* path, int32_t frame, const int32_t* region,
                        RenderSystem* system, MetaData* metaData, int32_t level, bool keepData,
                        int32_t stereoMode, int32_t eye) override {
        const uint64_t serial = FakeFileCache::OpenSource(cacheId, path, frame, region, system, metaData,
                                                          level, keepData, stereoMode, eye);
        FakeEntry* e = Entry(serial);
        auto it = served.find(path);
        if (e && it != served.end()) {
            e->texture = it->second.texture;
            e->info = it->second.info;
            e->state = it->second.state;
        }
        return serial;
    }
    // The held path's entries answer as loading until another thread releases them.
    int GetState(uint64_t cacheId, uint64_t serial, int32_t level) override {
        FakeEntry* e = Entry(serial);
        if (e && !heldPath.empty() && e->path == heldPath) return released.load() ? kCacheStateReady : 0;
        return FakeFileCache::GetState(cacheId, serial, level);
    }
    int LockFile(uint64_t serial, void** data, RenderTexture** texture, uint64_t* size, int32_t* level,
                 int32_t* levelUsed) override {
        if (refuseLock) return 0;
        if (FakeEntry* e = Entry(serial); e && !heldPath.empty() && e->path == heldPath && released.load())
            e->state = kCacheStateReady;
        const int answer = FakeFileCache::LockFile(serial, data, texture, size, level, levelUsed);
        if (answer && recordedLevel >= 0) *levelUsed = recordedLevel;
        return answer;
    }
    void ReleaseCacheId(uint64_t cacheId) override {
        releasedIds.push_back(cacheId);
        FileCache::ReleaseCacheId(cacheId);
    }
    FakeEntry* EntryOf(const std::string& path) {
        for (FakeEntry& e : entries)
            if (e.path == path) return &e;
        return nullptr;
    }

    std::map<std::string, ServedFrame> served; // by the path the source opens
    bool refuseLock = false;
    int32_t recordedLevel = -1; // >= 0: the level every lock reports as recorded
    std::vector<uint64_t> releasedIds;
    std::string heldPath; // set before the requests
    std::atomic<bool> released{false};
};

// 16-bit code values of an RGB frame, row 0 at the top.
struct FrameCodes {
    uint32_t width = 0, height = 0;
    std::vector<uint16_t> rgb;
    uint16_t At(uint32_t x, uint32_t y, int c) const { return rgb[(size_t(y) * width + x) * 3 + size_t(c)]; }
};

class FrameRenderTest : public TrackTest {
public:
    void SetUp() override {
        TrackTest::SetUp();
        SetDevicePauseFunction([](unsigned) {});
        SetFileCacheFactory(Factory());
        testing::internal::CaptureStdout();
        engine = new RenderLib("sys/", 3);
        testing::internal::GetCapturedStdout();
        ASSERT_NE(engine->GetRenderDevice(), nullptr);
        ASSERT_TRUE(RDevice_OpenGL::Attach(engine->GetRenderDevice()->GLDevice(), nullptr));
        system = engine->GetRenderSystem();
        if (Factory() == &ServingFakeCache::Make) {
            cache = static_cast<ServingFakeCache*>(FakeFileCache::s_Last);
            ASSERT_NE(cache, nullptr);
        }
        edited = engine->libbAdd("edited", nullptr);
        BaseGraph* graph = edited->GraphAdd("main");
        editedTrack = GraphAddTrack(graph, nullptr);
        ASSERT_NE(editedTrack, nullptr);
    }
    // The frame cache the engine gets: the serving fake unless a test wants the real one.
    virtual FileCacheFactory Factory() { return &ServingFakeCache::Make; }
    void TearDown() override {
        for (RenderInstance* instance : instances)
            engine->DestroyInstance(instance);
        instances.clear();
        for (RenderTexture* texture : textures)
            system->ReleaseTexture(texture);
        textures.clear();
        delete engine;
        engine = nullptr;
        SetFileCacheFactory(nullptr);
        SetDevicePauseFunction(nullptr);
        SetFloat16Rendering(true);
        TrackTest::TearDown();
    }

    // An item of the sub's kind whose loader reads "<stem>.0001<extension>" onwards.
    TrackFakeItem* MediaItem(const char* stem, int32_t count, const char* extension = ".tif") {
        TrackFakeItem* item = Item(count, stem);
        _Loader* loader = LoaderOf(item);
        EXPECT_NE(loader, nullptr);
        if (!loader) return item;
        auto* sequence = new FileSequence();
        sequence->SetFolder("/media/", nullptr);
        sequence->SetAffixes((std::string(stem) + ".").c_str(), extension);
        for (int32_t i = 1; i <= count; ++i) {
            char name[96];
            std::snprintf(name, sizeof name, "%s.%04d%s", stem, i, extension);
            sequence->AddEntry(name, i);
        }
        loader->sequence = sequence;
        return item;
    }
    static _Loader* LoaderOf(TrackFakeItem* item) {
        BaseGraph* comp = item->library->GraphFind("comp");
        BaseNode* node = comp ? comp->FindNode("Loader1") : nullptr;
        return node ? dynamic_cast<_Loader*>(node->renderNode) : nullptr;
    }
    // The path a loader opens for frame index (from 0) of the stem.
    static std::string PathOf(const char* stem, int32_t index, const char* extension = ".tif") {
        char name[128];
        std::snprintf(name, sizeof name, "\\media\\%s.%04d%s", stem, index + 1, extension);
        return name;
    }

    // A gradient: red along x, green along y, blue along both, in 16-bit codes.
    static FrameCodes Gradient(uint32_t width, uint32_t height, uint16_t patch = 0) {
        FrameCodes codes;
        codes.width = width;
        codes.height = height;
        codes.rgb.resize(size_t(width) * height * 3);
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                uint16_t* p = &codes.rgb[(size_t(y) * width + x) * 3];
                p[0] = uint16_t(65535.0 * x / std::max(width - 1, 1u));
                p[1] = uint16_t(65535.0 * y / std::max(height - 1, 1u));
                p[2] = uint16_t(65535.0 * (x + y) / std::max(width + height - 2, 1u));
                if (patch && x < 8 && y < 8) p[0] = p[1] = p[2] = patch;
            }
        return codes;
    }
    // A main-memory texture of the codes, written as the cache's decoders write theirs.
    RenderTexture* MainMemoryTexture(const FrameCodes& codes, int32_t depth = 16) {
        TextureDesc desc;
        desc.width = codes.width;
        desc.height = codes.height;
        desc.channels = 3;
        desc.bitsPerChannel = uint32_t(depth);
        desc.usage = kTextureUsageCpu;
        RenderTexture* texture = system->CreateTexture(desc);
        EXPECT_NE(texture, nullptr);
        if (!texture) return nullptr;
        textures.push_back(texture);
        std::vector<uint8_t> eight;
        PixelBuf image;
        image.width = codes.width;
        image.height = int32_t(codes.height);
        image.channels = 3;
        image.depth = depth;
        image.layout = kLayoutTopFirst | kLayoutRedFirst;
        if (depth == 8) {
            for (uint16_t v : codes.rgb)
                eight.push_back(uint8_t(v >> 8));
            image.data = eight.data();
            image.rowBytes = codes.width * 3;
        } else {
            image.data = const_cast<uint16_t*>(codes.rgb.data());
            image.rowBytes = codes.width * 6;
        }
        WriteImageToTexture(texture, image);
        return texture;
    }
    // Serves the codes for the path, described with the depth given (10 for a 10-bit file).
    void Serve(const std::string& path, const FrameCodes& codes, int32_t describedDepth = 16,
               int state = kCacheStateReady) {
        ServedFrame frame;
        frame.texture = MainMemoryTexture(codes, describedDepth == 8 ? 8 : 16);
        PixelBuf d;
        d.width = codes.width;
        d.height = int32_t(codes.height);
        d.depth = describedDepth;
        d.channels = 3;
        frame.info = ImagePair{d, d};
        frame.state = state;
        cache->served[path] = frame;
    }

    RenderInstance* Instance(_TrackM* of = nullptr) {
        _TrackM* t = of ? of : track;
        GraphLibB* library = t->node->graph->lib->owner;
        RenderInstance* instance = engine->CreateInstance(library, nullptr, t->node, kSlotOutput, 0, nullptr);
        if (instance) instances.push_back(instance);
        return instance;
    }
    static RenderRequest Request(uint32_t kind, uint8_t skipFailed = 0) {
        RenderRequest request;
        request.kind = kind;
        request.skipFailed = skipFailed;
        return request;
    }
    // Asks until done (at most limit times); the picture of the last answer, its use released.
    RenderPicture* RenderUntilDone(RenderInstance* instance, FrameResult& result, uint32_t kind = 10,
                                   int limit = 200) {
        RenderPicture* picture = nullptr;
        for (int i = 0; i < limit; ++i) {
            RenderRequest request = Request(kind);
            picture = engine->Render(instance, &result, &request);
            if (picture) engine->ReleaseOutput(instance);
            if (result.done) break;
        }
        return picture;
    }
    static GPUPass* OutputPass(RenderInstance* instance) {
        return instance && instance->gpuLib && !instance->gpuLib->outputPasses.empty()
                   ? instance->gpuLib->outputPasses.front()
                   : nullptr;
    }
    // The target's texels as RGBA floats, row 0 at the bottom, rows of *stride texels (the
    // pooled storage may be larger than the picture, which takes its lower left corner).
    static std::vector<float> ReadBack(RenderPicture* picture, uint32_t* stride, uint32_t* rows = nullptr) {
        std::vector<float> texels;
        if (!picture || !picture->texture || !picture->texture->deviceTexture) return texels;
        GLTexture* gl = picture->texture->deviceTexture->texture;
        // Pooled textures have no name of their own: read the one they draw with.
        const GLuint name = gl ? (gl->glName ? gl->glName : gl->pooledName) : 0;
        if (!name) return texels;
        std::scoped_lock lock(GLLock());
        glBindTexture(GL_TEXTURE_2D, name);
        GLint width = 0, height = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
        texels.resize(size_t(std::max(width, 0)) * size_t(std::max(height, 0)) * 4);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, texels.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        *stride = uint32_t(std::max(width, 0));
        if (rows) *rows = uint32_t(std::max(height, 0));
        return texels;
    }

    RenderLib* engine = nullptr;
    RenderSystem* system = nullptr;
    ServingFakeCache* cache = nullptr; // null with the real cache
    GraphLibB* edited = nullptr;       // a library of the engine
    _TrackM* editedTrack = nullptr;
    std::vector<RenderInstance*> instances;
    std::vector<RenderTexture*> textures;
};
