#pragma once
// Media items over a real render engine (Xvfb and Mesa) with the real frame cache: the
// application object without a window, a project whose render engine it is, items made by
// dropping image sequences that the test writes, and reading a thumbnail picture back.
#include <GL/glew.h>

#include "RenderDevices/RDevice_OpenGL/RDevice_OpenGL.h"
#include "app/App_Plx.h"
#include "engine/RenderPicture.h"
#include "graph/RenderLib.h"
#include "graph/Tracks.h"
#include "media/cache/base/FileCache.h"
#include "media/formats/ImageWriter.h"
#include "media/formats/PixelConvert.h"
#include "media/items/ThumbItem.h"
#include "media/items/ThumbPicturePool.h"
#include "project/document/PlxProject.h"
#include "script/testing/TempFolder.h"
#include "settings/base/tests/SettingsTestSupport.h"
#include "views/DropLists.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using Rgb8 = std::array<uint8_t, 3>;

// The real frame cache, counting the releases of cache ids (a render instance's frame locks).
class CountingFrameCache : public FileCache {
public:
    using FileCache::FileCache;
    static FileCache* Make(int loaderThreads, int threadCount) {
        return new CountingFrameCache(loaderThreads, threadCount);
    }
    void ReleaseCacheId(uint64_t cacheId) override {
        ++releases;
        FileCache::ReleaseCacheId(cacheId);
    }
    std::atomic<int> releases{0};
};

class MediaItemsTest : public testing::Test {
protected:
    void SetUp() override {
        install.Start();
        testing::internal::CaptureStdout();
        app = std::make_unique<App_Plx>();
        SetFileCacheFactory(&CountingFrameCache::Make);
        engine = new RenderLib("sys/", 3);
        testing::internal::GetCapturedStdout();
        ASSERT_NE(engine->GetRenderDevice(), nullptr);
        ASSERT_TRUE(RDevice_OpenGL::Attach(engine->GetRenderDevice()->GLDevice(), nullptr));
        system = engine->GetRenderSystem();
        project = new PlxProject(app.get(), nullptr, engine, "thumbs");
        ThePlx->activeProject = project;
    }
    void TearDown() override {
        if (ThePlx) ThePlx->activeProject = nullptr;
        if (project) project->DecRef();
        project = nullptr;
        PurgeUnusedThumbPictures(system);
        delete engine;
        engine = nullptr;
        SetFileCacheFactory(nullptr);
        app.reset();
        ResetConfigKeyValues();
    }

    // Writes "<stem>.0001.<ext>" onwards (8-bit RGB) with the colour of each pixel.
    void WriteSequence(const std::string& stem, const char* extension, int32_t count, uint32_t width,
                       uint32_t height, const std::function<Rgb8(int32_t, uint32_t, uint32_t)>& colour) {
        for (int32_t frame = 0; frame < count; ++frame) {
            std::vector<uint8_t> rgb(size_t(width) * height * 3);
            for (uint32_t y = 0; y < height; ++y)
                for (uint32_t x = 0; x < width; ++x) {
                    const Rgb8 c = colour(frame, x, y);
                    std::copy(c.begin(), c.end(), &rgb[(size_t(y) * width + x) * 3]);
                }
            ImageInfo image;
            image.data = rgb.data();
            image.rowBytes = int32_t(width * 3);
            image.width = width;
            image.height = int32_t(height);
            image.depth = 8;
            image.channels = 3;
            image.layout = kLayoutTopFirst | kLayoutRedFirst;
            ImageWriter writer;
            const std::string path = FramePath(stem, extension, frame);
            ASSERT_TRUE(writer.SetupFile(path.c_str(), width, height, 3, 8, 95));
            int error = 0;
            ASSERT_TRUE(writer.Open(&error)) << path << " " << error;
            ASSERT_TRUE(writer.Write(&image)) << path;
            ASSERT_TRUE(writer.Close()) << path;
        }
    }
    std::string FramePath(const std::string& stem, const char* extension, int32_t frame) const {
        char name[128];
        std::snprintf(name, sizeof name, "%s.%04d.%s", stem.c_str(), frame + 1, extension);
        return folder / name;
    }
    // The project's item of the dropped sequence (its first frame named), loader bypassed so that
    // the pictures show the file's values unless `bypass` is false (the conversion setting also
    // makes the item render again, as a user's drop does not).
    Thumb_Render* DropItem(const std::string& firstFile, bool bypass = true) {
        DropList list;
        list.names.push_back(firstFile);
        list.fileDrop = 1;
        std::vector<Thumb_Item*> items;
        project->DropItems(list, items, 0, false, false);
        EXPECT_EQ(items.size(), 1u) << firstFile;
        auto* item = items.empty() ? nullptr : dynamic_cast<Thumb_Render*>(items.front());
        if (item && bypass) item->SetConversion(true, 95, 685, 0.6f, 1.0f);
        return item;
    }
    // A sub "cut" whose track "t" shows the media as a clip with one version: that version, and the
    // sub in *sub; null (with a failure) when the sub, track, clip or version is not made.
    _ClipV* ShowInCut(Thumb_Item* media, Thumb_Render** cut) {
        auto* sub = dynamic_cast<Thumb_Render*>(project->SubCreate("cut"));
        *cut = sub;
        _TrackM* track = sub ? project->TrackCreate(sub, "t") : nullptr;
        auto* clip = track ? static_cast<_ClipM*>(project->ItemInsert(track, media, -1, true)) : nullptr;
        _ClipV* version = clip ? ClipFindVersion(clip, 0) : nullptr;
        EXPECT_NE(version, nullptr) << "sub " << sub << " track " << track << " clip " << clip;
        return version;
    }
    // Renders with the flags until the state is no longer 1 (the frame cache works meanwhile).
    int32_t RenderUntilSettled(Thumb_Item* item, int32_t flags, int32_t* answersOfOne = nullptr) {
        int32_t state = 1;
        for (int i = 0; i < 4000; ++i) {
            state = item->Render(static_cast<brelView*>(nullptr), nullptr, flags);
            if (state != 1) break;
            if (answersOfOne) ++*answersOfOne;
            if (FileCache* cache = engine->GetFrameCache()) cache->WaitForReady(5);
        }
        return state;
    }
    // The picture's texels as 8-bit RGBA, row 0 at the bottom of the GL texture (rows of the
    // allocated width, which may exceed the picture's).
    static std::vector<uint8_t> ReadTexels(RenderTexture* texture, uint32_t* stride) {
        std::vector<uint8_t> texels;
        *stride = 0;
        if (!texture || !texture->deviceTexture || !texture->deviceTexture->texture) return texels;
        GLTexture* gl = texture->deviceTexture->texture;
        // Pooled textures have no name of their own: read the one they draw with.
        const GLuint name = gl->glName ? gl->glName : gl->pooledName;
        if (!name) return texels;
        std::scoped_lock lock(GLLock());
        glBindTexture(GL_TEXTURE_2D, name);
        GLint width = 0, height = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
        texels.resize(size_t(std::max(width, 0)) * size_t(std::max(height, 0)) * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        *stride = uint32_t(std::max(width, 0));
        return texels;
    }

    ConfigInstall install;
    std::unique_ptr<App_Plx> app;
    TempFolder folder;
    RenderLib* engine = nullptr;
    RenderSystem* system = nullptr;
    PlxProject* project = nullptr;
};
