// The rendered media item on a real render engine and frame cache, with items dropped into a
// project from image files written here: the thumbnail drawn into its fitted rectangle (pixels
// read back), missing media, metadata-only renders, the desktop library's name, the length rules,
// frame names, and an item that goes while it holds everything.
#include "media/items/tests/MediaItemsTestSupport.h"

#include "engine/MediaSource.h"
#include "graph/GPULib.h"
#include "graph/GraphLib.h"
#include "graph/NodeKinds.h"
#include "graph/Tracks.h"
#include "media/metadata/MetaData.h"
#include "media/movies/MovieFlags.h"
#include "project/ProjectServices.h"
#include "render/FitAspectRect.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace {

class ThumbRenderTest : public MediaItemsTest {
protected:
    // The picture's RGB at (x, y), rows counted in the texture's own order.
    static Rgb8 At(const std::vector<uint8_t>& texels, uint32_t stride, uint32_t x, uint32_t y) {
        const uint8_t* p = &texels[(size_t(y) * stride + x) * 4];
        return {p[0], p[1], p[2]};
    }
    static bool Near(const Rgb8& a, const Rgb8& b, int tolerance = 6) {
        for (int c = 0; c < 3; ++c)
            if (std::abs(int(a[size_t(c)]) - int(b[size_t(c)])) > tolerance) return false;
        return true;
    }
    static std::string Text(const Rgb8& c) {
        return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]);
    }
    // Rows of the picture's column x that are not black.
    static std::vector<uint32_t> LitRows(RenderPicture* picture, uint32_t x) {
        uint32_t stride = 0;
        const std::vector<uint8_t> texels = ReadTexels(picture->texture, &stride);
        std::vector<uint32_t> rows;
        for (uint32_t y = 0; y < 144 && texels.size() >= size_t(stride) * 144 * 4; ++y)
            if (!Near(At(texels, stride, x, y), {0, 0, 0}, 10)) rows.push_back(y);
        return rows;
    }
};

TEST(FitAspectRect, FitsAndCentresOnTheAxisWithRoom) {
    struct Case {
        int32_t sw, sh, bw, bh;
        FittedRect expected;
    } const cases[] = {
        {4096, 2160, 192, 144, {0, 21, 192, 101}}, {1920, 1080, 192, 144, {0, 18, 192, 108}},
        {640, 480, 192, 144, {0, 0, 192, 144}},    {96, 32, 192, 144, {0, 40, 192, 64}},
        {1080, 1920, 192, 144, {56, 0, 81, 144}},  {0, 0, 192, 144, {0, 0, 192, 144}},
    };
    for (const Case& c : cases) {
        const FittedRect r = FitAspectRect(c.sw, c.sh, c.bw, c.bh);
        EXPECT_EQ(r.x, c.expected.x) << c.sw << "x" << c.sh;
        EXPECT_EQ(r.y, c.expected.y) << c.sw << "x" << c.sh;
        EXPECT_EQ(r.width, c.expected.width) << c.sw << "x" << c.sh;
        EXPECT_EQ(r.height, c.expected.height) << c.sw << "x" << c.sh;
    }
}

TEST_F(ThumbRenderTest, AThumbnailShowsTheFrameInItsFittedRectangleWithBlackBars) {
    // 3 : 1, left half red, right half green: fitted as 192 x 64 at (0, 40).
    const Rgb8 red{200, 30, 30}, green{30, 200, 30};
    WriteSequence("wide", "png", 3, 96, 32,
                  [&](int32_t, uint32_t x, uint32_t) { return x < 48 ? red : green; });
    Thumb_Render* item = DropItem(FramePath("wide", "png", 0));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetLength(), 3);
    MovieQualityLevel.Set(0);

    // "Processing" until the frame cache has the frame, then shown.
    EXPECT_EQ(RenderUntilSettled(item, 2), 0);
    EXPECT_EQ(item->renderState, 0);
    EXPECT_EQ(MovieQualityLevel.Get(), 8);
    EXPECT_EQ(item->mediaWidth, 96);
    EXPECT_EQ(item->mediaHeight, 32);
    ASSERT_NE(item->thumbPicture, nullptr);
    ASSERT_NE(item->metaData, nullptr);
    // Nothing changed: no render, the same answer.
    EXPECT_EQ(item->Render(static_cast<brelView*>(nullptr), nullptr, 2), 0);

    uint32_t stride = 0;
    const std::vector<uint8_t> texels = ReadTexels(item->thumbPicture->texture, &stride);
    ASSERT_GE(texels.size(), size_t(stride) * 144 * 4);
    struct Probe {
        uint32_t x, y;
        Rgb8 expected;
    } const probes[] = {
        {10, 72, red},      {90, 50, red},         {102, 93, green},     {181, 72, green},
        {96, 5, {0, 0, 0}}, {96, 36, {0, 0, 0}},   {96, 108, {0, 0, 0}}, {96, 140, {0, 0, 0}},
        {0, 0, {0, 0, 0}},  {191, 143, {0, 0, 0}},
    };
    for (const Probe& p : probes) {
        const Rgb8 got = At(texels, stride, p.x, p.y);
        EXPECT_TRUE(Near(got, p.expected)) << p.x << ", " << p.y << ": " << Text(got);
    }
    // The picture covers exactly rows 40 to 103.
    const std::vector<uint32_t> rows = LitRows(item->thumbPicture, 20);
    ASSERT_EQ(rows.size(), 64u);
    EXPECT_EQ(rows.front(), 40u);

    // The same frame keeps the images and the frame locks; another frame gives both up.
    auto* cache = dynamic_cast<CountingFrameCache*>(engine->GetFrameCache());
    ASSERT_NE(cache, nullptr);
    const int releases = cache->releases.load();
    RenderPicture* picture = item->thumbPicture;
    item->SetFrame(int64_t(0), false);
    EXPECT_EQ(item->thumbPicture, picture);
    EXPECT_NE(item->metaData, nullptr);
    EXPECT_EQ(cache->releases.load(), releases);
    item->SetFrame(int64_t(1), false);
    EXPECT_EQ(item->thumbPicture, nullptr);
    EXPECT_EQ(item->metaData, nullptr);
    EXPECT_GT(cache->releases.load(), releases);
    EXPECT_EQ(RenderUntilSettled(item, 10), 0);
    ASSERT_NE(item->metaData, nullptr);

    // Metadata only, on an item that has it: no render, the state as it was.
    item->renderState = 2;
    item->currentFrame = 2;
    EXPECT_EQ(item->Render(static_cast<brelView*>(nullptr), nullptr, 8), 0);
    EXPECT_EQ(item->renderState, 2);
    EXPECT_EQ(item->lastRenderedFrame, 1);
}

TEST_F(ThumbRenderTest, ALargeFrameIsDrawnIntoItsRowsOfTheThumbnail) {
    WriteSequence("uhd", "jpg", 1, 4096, 2160, [](int32_t, uint32_t, uint32_t) {
        return Rgb8{250, 250, 250};
    });
    Thumb_Render* item = DropItem(FramePath("uhd", "jpg", 0));
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(RenderUntilSettled(item, 2), 0);
    ASSERT_NE(item->thumbPicture, nullptr);
    const std::vector<uint32_t> rows = LitRows(item->thumbPicture, 96);
    ASSERT_EQ(rows.size(), 101u);
    EXPECT_EQ(rows.front(), 21u);
    EXPECT_EQ(rows.back(), 121u);
    EXPECT_EQ(LitRows(item->thumbPicture, 0).size(), 101u);
    EXPECT_EQ(LitRows(item->thumbPicture, 191).size(), 101u);
}

// The engine's picture of a frame is shared: a viewer of the same render draws it next, in its
// own place. The card places it only for its own draw and leaves it as it found it, unplaced or
// placed by whoever used it last.
TEST_F(ThumbRenderTest, AThumbnailLeavesTheEnginesPictureWhereItFoundIt) {
    WriteSequence("plate", "png", 1, 640, 360, [](int32_t, uint32_t, uint32_t) {
        return Rgb8{250, 250, 250};
    });
    Thumb_Render* item = DropItem(FramePath("plate", "png", 0));
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(RenderUntilSettled(item, 2), 0);
    ASSERT_NE(item->thumbPicture, nullptr);
    ASSERT_NE(item->renderInstance, nullptr);
    // The frame's picture as any consumer of the finished render gets it.
    auto enginePicture = [&] {
        FrameResult result;
        RenderRequest request;
        request.kind = 10;
        request.level = MovieQualityLevel.Get();
        RenderPicture* picture = engine->Render(item->renderInstance, &result, &request);
        engine->ReleaseOutput(item->renderInstance);
        return picture;
    };
    RenderPicture* picture = enginePicture();
    ASSERT_NE(picture, nullptr);

    struct Case {
        const char* lastUser;
        float position[2], scale[2];
    } const cases[] = {
        {"nobody", {0, 0}, {1, 1}},
        {"a viewer", {12, 34}, {0.5f, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lastUser);
        std::copy(std::begin(c.position), std::end(c.position), picture->position);
        std::copy(std::begin(c.scale), std::end(c.scale), picture->scale);
        // Red in the card until the frame is drawn again from the same picture.
        ASSERT_TRUE(item->thumbPicture->BeginTarget());
        item->thumbPicture->texture->Clear(1.0f, 0.0f, 0.0f, 1.0f);
        item->thumbPicture->EndTarget();
        item->lastRenderedFrame = item->currentFrame - 1;
        ASSERT_EQ(item->Render(static_cast<brelView*>(nullptr), nullptr, 2), 0);
        ASSERT_EQ(enginePicture(), picture);

        // 16 : 9 fitted as 192 x 108 at row 18, whatever placement the picture came with.
        const std::vector<uint32_t> rows = LitRows(item->thumbPicture, 96);
        ASSERT_EQ(rows.size(), 108u);
        EXPECT_EQ(rows.front(), 18u);
        EXPECT_EQ(picture->position[0], c.position[0]);
        EXPECT_EQ(picture->position[1], c.position[1]);
        EXPECT_EQ(picture->scale[0], c.scale[0]);
        EXPECT_EQ(picture->scale[1], c.scale[1]);
        EXPECT_EQ(picture->pivot[0], 0.0f);
        EXPECT_EQ(picture->pivot[1], 0.0f);
        EXPECT_EQ(picture->rotation, 0.0f);
    }
}

TEST_F(ThumbRenderTest, MissingMediaAnswersTwoAndBlanksThePicture) {
    WriteSequence("gone", "png", 2, 16, 12, [](int32_t, uint32_t, uint32_t) { return Rgb8{90, 90, 90}; });
    Thumb_Render* item = DropItem(FramePath("gone", "png", 0));
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(RenderUntilSettled(item, 2), 0);
    std::filesystem::remove(FramePath("gone", "png", 1));
    item->SetFrame(int64_t(1), false);
    EXPECT_EQ(item->thumbPicture, nullptr); // the old frame's picture went back
    // A picture that shows something (as a cached thumbnail would) is cleared to black.
    ASSERT_TRUE(item->AcquireThumbPicture());
    ASSERT_TRUE(item->thumbPicture->BeginTarget());
    item->thumbPicture->texture->Clear(1.0f, 1.0f, 1.0f, 1.0f);
    item->thumbPicture->EndTarget();
    EXPECT_EQ(RenderUntilSettled(item, 2), 2);
    EXPECT_EQ(item->renderState, 2);
    EXPECT_EQ(item->lastRenderedFrame, 1);
    EXPECT_TRUE(LitRows(item->thumbPicture, 96).empty());
    // Asked again without a change: still missing, no render.
    EXPECT_EQ(item->Render(static_cast<brelView*>(nullptr), nullptr, 2), 2);
}

TEST_F(ThumbRenderTest, StandAloneItemsEachGetADesktopLibrary) {
    WriteSequence("a", "png", 1, 8, 8, [](int32_t, uint32_t, uint32_t) { return Rgb8{1, 2, 3}; });
    WriteSequence("b", "png", 1, 8, 8, [](int32_t, uint32_t, uint32_t) { return Rgb8{1, 2, 3}; });
    Thumb_Render* first = DropItem(FramePath("a", "png", 0));
    Thumb_Render* second = DropItem(FramePath("b", "png", 0));
    ASSERT_TRUE(first && second);
    first->CreateRenderInstance(2);
    second->CreateRenderInstance(2);
    ASSERT_TRUE(first->desktopLibrary && second->desktopLibrary);
    EXPECT_EQ(first->desktopLibrary->name, "desktop");
    const std::string& numbered = second->desktopLibrary->name;
    EXPECT_EQ(numbered.rfind("desktop", 0), 0u) << numbered;
    EXPECT_GT(numbered.size(), 7u);
    EXPECT_NE(numbered.find_first_of("0123456789"), std::string::npos) << numbered;
    ASSERT_NE(first->linkedGraph, nullptr);
    EXPECT_EQ(first->desktopLibrary->mainGraph, first->linkedGraph);
    ASSERT_NE(first->renderInstance, nullptr);
    EXPECT_EQ(first->renderInstance->root, first->rootNode);
    EXPECT_EQ(first->renderInstance->label, "thumbs");
    int32_t size[2] = {-1, -1};
    ActiveProjectSize(nullptr, size);
    EXPECT_EQ(size[0], project->Width());
    EXPECT_EQ(size[1], project->Height());
    // The project services see the viewing graph and the loader through it.
    EXPECT_EQ(Projects().ItemViewingGraph(first), first->linkedGraph);
    EXPECT_EQ(GetItemLoader(first), GetThumbItemLoader(first));
}

TEST_F(ThumbRenderTest, LengthByEachRuleAndRenderingUnderAVersion) {
    WriteSequence("shot", "png", 5, 8, 8, [](int32_t f, uint32_t, uint32_t) {
        return Rgb8{uint8_t(40 * f), 0, 0};
    });
    Thumb_Render* media = DropItem(FramePath("shot", "png", 0));
    ASSERT_NE(media, nullptr);
    // 1: the own library.
    EXPECT_EQ(media->GetLength(), 5);
    // A sub whose track shows the media as a clip with one version.
    Thumb_Render* sub = nullptr;
    _ClipV* version = ShowInCut(media, &sub);
    ASSERT_NE(version, nullptr);

    auto* shown = new Thumb_Render(engine, project);
    shown->defaultStart = 2;
    shown->defaultEnd = 9;
    // 2: no owner node: the stored range.
    EXPECT_EQ(shown->GetLength(), 7);
    // 3: the version references the media's library.
    shown->SetNode(project, sub->library, version->node->graph, version->node);
    EXPECT_EQ(shown->GetLength(), 5);
    // 4: a node that references nothing: the stored range again.
    auto* loose = new Thumb_Render(engine, project);
    loose->defaultEnd = 4;
    loose->SetNode(project, media->library, media->library->mainGraph, GetThumbItemLoader(media)->node);
    EXPECT_EQ(loose->GetLength(), 4);
    loose->DecRef();

    // Under the version the item renders the sub's library from the version's node.
    shown->SetFrame(int64_t(3), false);
    EXPECT_EQ(RenderUntilSettled(shown, 2), 0);
    EXPECT_EQ(shown->desktopLibrary, nullptr);
    ASSERT_NE(shown->renderInstance, nullptr);
    EXPECT_EQ(shown->renderInstance->lib, sub->library);
    ASSERT_FALSE(shown->frameResult.outputs.empty());
    const std::string& file = shown->frameResult.outputs.front()->name;
    EXPECT_NE(file.find("shot.0004.png"), std::string::npos) << file;
    shown->DecRef();
}

TEST_F(ThumbRenderTest, FrameNamesOfMoviesCarryTheFrame) {
    WriteSequence("still", "png", 2, 8, 8, [](int32_t, uint32_t, uint32_t) { return Rgb8{1, 2, 3}; });
    Thumb_Render* sequence = DropItem(FramePath("still", "png", 0));
    ASSERT_NE(sequence, nullptr);
    sequence->SetFrame(int64_t(1), false);
    char* name = sequence->GetFrameName();
    ASSERT_NE(name, nullptr);
    std::string expected = FramePath("still", "png", 1); // in the loader's separators
    for (char& c : expected)
        if (c == '/') c = '\\';
    EXPECT_EQ(std::string(name), expected);
    std::free(name);
    StrBuf display;
    GetFrameDisplayName(sequence, display);
    EXPECT_STREQ(display.Text(), "still.0002.png");

    struct Case {
        std::string movie, expected;
    } const cases[] = {
        {"/media/v1.2/clip.mov", "/media/v1.2/clip_7.mov"},
        {"/media/v1.2/clip", "/media/v1.2/clip"},
        {"clip.mov", "clip_7.mov"},
    };
    for (const Case& c : cases) {
        Thumb_Render* movie = DropItem(FramePath("still", "png", 0));
        ASSERT_NE(movie, nullptr);
        _Loader* loader = GetThumbItemLoader(movie);
        ASSERT_NE(loader, nullptr);
        loader->OpenMovie(c.movie.c_str());
        movie->currentFrame = 7;
        char* frame = movie->GetFrameName();
        ASSERT_NE(frame, nullptr) << c.movie;
        EXPECT_EQ(std::string(frame), c.expected);
        std::free(frame);
        char* file = movie->GetFrameFile();
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(std::string(file), c.movie);
        std::free(file);
    }
    // A bare item has no frame names.
    Thumb_Item bare;
    EXPECT_EQ(bare.GetFrameName(), nullptr);
    GetFrameDisplayName(&bare, display);
    EXPECT_STREQ(display.Text(), "");
}

TEST_F(ThumbRenderTest, AnItemThatGoesLeavesNothingBehind) {
    WriteSequence("held", "png", 2, 16, 12, [](int32_t, uint32_t, uint32_t) { return Rgb8{5, 6, 7}; });
    auto* item = new Thumb_Render(engine, project);
    {
        Thumb_Render* dropped = DropItem(FramePath("held", "png", 0));
        ASSERT_NE(dropped, nullptr);
        // The item shows the dropped media under its own reference.
        item->library = dropped->library;
        engine->AddLibUse(item->library);
    }
    ASSERT_EQ(RenderUntilSettled(item, 2), 0);
    ASSERT_NE(item->thumbPicture, nullptr);
    ASSERT_NE(item->renderInstance, nullptr);
    FileCache* cache = engine->GetFrameCache();
    ASSERT_NE(cache, nullptr);
    // An own texture, a media source and a cache id, as a cached thumbnail's load leaves them.
    TextureDesc desc;
    desc.width = 192;
    desc.height = 144;
    desc.channels = 4;
    desc.bitsPerChannel = 8;
    desc.usage = kTextureUsageCpu;
    item->ownPicture = system->CreateTexture(desc);
    ASSERT_NE(item->ownPicture, nullptr);
    item->cacheId = cache->NewCacheId("thumbnail of held");
    const std::string source = FramePath("held", "png", 0);
    item->mediaSource = system->CreateMediaSource(kMediaTagCacheId, int32_t(item->cacheId), kMediaTagFileName,
                                                  source.c_str(), kMediaTagFrame, 0, 0);
    ASSERT_NE(item->mediaSource, nullptr);
    const uint64_t id = item->cacheId;
    ASSERT_TRUE(cache->NameOfCacheId(id).has_value());
    RenderTexture* own = item->ownPicture;
    MediaSource* media = item->mediaSource;
    RenderInstance* instance = item->renderInstance;
    GraphLibB* desktop = item->desktopLibrary;
    ASSERT_NE(desktop, nullptr);
    const size_t libraries = engine->libs.size();

    item->DecRef();
    EXPECT_FALSE(ListHolds(system->textures, own));
    EXPECT_FALSE(ListHolds(system->mediaSources, media));
    EXPECT_FALSE(cache->NameOfCacheId(id).has_value());
    EXPECT_EQ(std::find(engine->instances.begin(), engine->instances.end(), instance),
              engine->instances.end());
    EXPECT_EQ(engine->libs.size(), libraries - 1); // the desktop library
    for (const ThumbPictureSlot* slot : ThumbPicturePool::Slots())
        EXPECT_FALSE(slot->inUse);

    // A cache id without a media source (a refused cached thumbnail) goes with the item too.
    auto* refused = new Thumb_Render(engine, project);
    const uint64_t kept = cache->NewCacheId("refused thumbnail");
    refused->cacheId = kept;
    refused->ReleaseImages();
    EXPECT_TRUE(cache->NameOfCacheId(kept).has_value()); // ReleaseImages keeps it
    refused->DecRef();
    EXPECT_FALSE(cache->NameOfCacheId(kept).has_value());
}

} // namespace

namespace {

// The metadata worker's side of the project services, run as the worker runs it (on a thread of
// its own): a temporary item under a version of a real PNG sequence, rendered for its metadata.
TEST_F(ThumbRenderTest, TheMetadataItemOfAVersionReadsTheFileTable) {
    WriteSequence("meta", "png", 4, 20, 10, [](int32_t, uint32_t, uint32_t) { return Rgb8{9, 9, 9}; });
    Thumb_Render* media = DropItem(FramePath("meta", "png", 0));
    ASSERT_NE(media, nullptr);
    Thumb_Render* sub = nullptr;
    _ClipV* version = ShowInCut(media, &sub);
    ASSERT_NE(version, nullptr);

    ProjectServices& services = Projects();
    EXPECT_EQ(services.OpenMetadataItem(project, nullptr, version->node, 0, 4), nullptr);
    std::string fileTable, failure;
    std::thread worker([&] {
        void* item = services.OpenMetadataItem(project, sub->library, version->node, 0, 4);
        if (!item) {
            failure = "no item";
            return;
        }
        int busy = 0;
        while (services.ItemBusy(item) && busy < 20000) {
            ++busy;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        MetaData* record = services.ItemMetaData(item);
        if (!record) {
            failure = "no record after " + std::to_string(busy) + " busy answers";
            services.ReleaseItem(item);
            return;
        }
        // The reader writes the "File" part while it pre-reads the frame; the metadata thread,
        // which completes the record from its other sources, is not running here.
        for (int wait = 0; wait < 20000 && fileTable.empty(); ++wait) {
            {
                std::scoped_lock guard(record->lock);
                const ScriptVal* data = record->GetData(nullptr);
                if (data && data->IsTable() && (*data)["File"].IsTable()) fileTable = "yes";
            }
            if (fileTable.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        record->DecRef();
        services.ReleaseItem(item);
    });
    worker.join();
    EXPECT_EQ(failure, "");
    EXPECT_EQ(fileTable, "yes");
}

} // namespace
