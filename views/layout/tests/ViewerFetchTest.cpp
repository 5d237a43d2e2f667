// The frame fetch on real pictures of the test display's render system, with render engine calls
// whose frames become ready when the test says so.
#include "views/layout/PlayerLayout.h"

#include "engine/tests/RenderSystemFixture.h"
#include "graph/GPULib.h"
#include "graph/RenderLib.h"
#include "media/movies/MovieFlags.h"
#include "orvel/MainWindowParts.h"
#include "settings/base/SettingsRegistry.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace {

// Per instance and frame: 0 still pending (no picture, not done), 1 ready, 2 inputs loading.
class PacedEngine : public ViewerEngine {
public:
    explicit PacedEngine(RenderSystem* system) : rs(system) {}

    // Logs the call first, then answers from the state set for this instance and frame. A picture
    // comes back only in state 1; states 0 and 2 both return null with done at 0, so result->state
    // alone tells a pending frame from one whose inputs are loading.
    RenderPicture* Render(RenderLib*, RenderInstance* instance, FrameResult* result,
                          RenderRequest* request) override {
        const int32_t frame = int32_t(instance->time);
        renders.push_back(
            {instance, frame, request->viewFlags, request->kind, request->level, request->skipFailed});
        // Looking up an unknown pair inserts it with 0, so a frame that a test never mentions
        // stays pending.
        const int state = states[{instance, frame}];
        result->Clear();
        result->done = state == 1 ? 1 : 0;
        instance->done = result->done; // as the render engine keeps it
        result->state = state == 1 ? 1 : state == 2 ? 2 : 0;
        if (state != 1) return nullptr;
        instance->dirty = 0;
        auto* output = new FrameOutput();
        output->frame = frame;
        output->scale[0] = aspect;
        output->text = "grade.3dl";
        result->outputs.push_back(output);
        TextureDesc desc;
        desc.width = width;
        desc.height = height;
        desc.channels = 4;
        desc.bitsPerChannel = 8;
        desc.usage = kTextureUsageRenderTarget;
        RenderPicture* picture = rs->CreateRenderPicture(desc);
        // Only pictures made here enter the map, which is how Shown() tells a rendered frame from
        // a black picture.
        frameOf[picture] = frame;
        return picture;
    }
    // The map entry goes before the picture does, so a later picture at the same address cannot
    // report the old frame.
    void ReleasePicture(RenderLib*, RenderPicture* picture) override {
        ++released;
        frameOf.erase(picture);
        rs->ReleaseRenderPicture(picture);
    }
    void ReleaseOutput(RenderLib*, RenderInstance*) override { ++outputsReleased; }

    // One logged Render call. The values are copied because the same instance is asked for other
    // frames later and the request belongs to the caller.
    struct Call {
        RenderInstance* instance;
        int32_t frame;
        uint32_t flags;
        uint32_t kind;
        int32_t level;
        uint8_t fallback;
    };
    RenderSystem* rs;
    std::map<std::pair<RenderInstance*, int32_t>, int> states;
    std::map<RenderPicture*, int32_t> frameOf;
    std::vector<Call> renders;
    // Read at each Render call, so a test must set size and aspect before the fetch that should
    // see them.
    uint32_t width = 64, height = 36;
    float aspect = 1.0f;
    int released = 0, outputsReleased = 0;
};

class ViewerFetch : public RenderSystemTest {
protected:
    // The base fixture comes first because the engine makes its pictures with that render system.
    // SetViewerEngine then routes the fetch to this engine.
    void SetUp() override {
        RenderSystemTest::SetUp();
        engine = std::make_unique<PacedEngine>(&rs);
        SetViewerEngine(engine.get());
        DefineSettings();
    }
    // Pictures go back while both the engine and the render system still exist; the engine is
    // uninstalled only after that, and the base fixture goes down last.
    void TearDown() override {
        for (int slot = 0; slot < 4; ++slot) {
            // While inputs load, current can be the same pointer as black. That picture did not
            // come from Render, so it must not go through ReleasePicture.
            for (RenderPicture* p : {renders.current[slot], renders.pending[slot]})
                if (p && p != renders.black[slot]) engine->ReleasePicture(nullptr, p);
            renders.current[slot] = renders.pending[slot] = nullptr;
            renders.main[slot] = nullptr;
        }
        SetViewerEngine(nullptr);
        RenderSystemTest::TearDown();
    }
    // Slots run eye by eye with two inputs each: 0 and 1 are eye 0, 2 and 3 are eye 1. Use(1)
    // therefore gives a mono single clip.
    void Use(int slots) {
        for (int slot = 0; slot < slots; ++slot)
            renders.main[slot] = &instances[slot];
    }
    bool Fetch(int32_t frame, int32_t eyes = 1, int32_t inputs = 1) {
        return FetchViewerFrame(&renders, nullptr, frame, 24.0, eyes == 2 ? 2 : 0, 0, eyes, inputs);
    }
    // The frame number behind the slot's current picture, or -1 when the slot is empty or shows a
    // picture that Render did not make.
    int32_t Shown(int slot = 0) {
        auto found = engine->frameOf.find(renders.current[slot]);
        return found == engine->frameOf.end() ? -1 : found->second;
    }

    std::unique_ptr<PacedEngine> engine;
    RenderInstance instances[4];
    ViewerRenders renders;
};

} // namespace

TEST_F(ViewerFetch, FirstCallPromotesAtOnceAndLeavesOneFrame) {
    Use(1);
    engine->states[{&instances[0], 7}] = 1;
    EXPECT_TRUE(Fetch(7));
    EXPECT_EQ(Shown(), 7);
    // The queue keeps frame 7 after it is shown; promotion does not empty it.
    EXPECT_EQ(renders.frameQueue[0], std::vector<int32_t>{7});
    EXPECT_EQ(renders.currentLut[0], "grade.3dl");
    EXPECT_EQ(engine->outputsReleased, 1);
    // Only slot 0 was ever rendered for a mono single clip.
    for (const auto& call : engine->renders)
        EXPECT_EQ(call.instance, &instances[0]);
    // Asking again renders nothing.
    const size_t before = engine->renders.size();
    // The second call still answers true, from the picture already current, and the unchanged call
    // count shows that the engine was not asked.
    EXPECT_TRUE(Fetch(7));
    EXPECT_EQ(engine->renders.size(), before);
}

TEST_F(ViewerFetch, ANewerRequestReplacesTheWaitingOne) {
    Use(1);
    engine->states[{&instances[0], 0}] = 1;
    ASSERT_TRUE(Fetch(0));
    // Frame 10 starts rendering and stays pending. Frame 11 then waits behind it, and 12 takes the
    // place of 11, so at most one request waits.
    EXPECT_FALSE(Fetch(10));
    EXPECT_FALSE(Fetch(11));
    EXPECT_FALSE(Fetch(12));
    EXPECT_EQ(engine->renders.back().frame, 10); // still fetching 10
    engine->states[{&instances[0], 10}] = 1;
    engine->states[{&instances[0], 12}] = 1;
    // Both frames are ready now, yet one call promotes one frame: this one shows 10 and the next
    // shows 12. True therefore does not mean that the requested frame is on screen.
    EXPECT_TRUE(Fetch(12));
    EXPECT_EQ(Shown(), 10);
    EXPECT_TRUE(Fetch(12));
    EXPECT_EQ(Shown(), 12);
    for (const auto& call : engine->renders)
        EXPECT_NE(call.frame, 11);
    EXPECT_EQ(renders.frameQueue[0], std::vector<int32_t>{12});
}

TEST_F(ViewerFetch, AStereoTrackPromotesOnlyWithAllFourSlots) {
    Use(4);
    for (int slot = 0; slot < 3; ++slot)
        engine->states[{&instances[slot], 5}] = 1;
    EXPECT_FALSE(Fetch(5, 2, 2));
    // Slot 0 was ready, but nothing is promoted while slot 3 is pending, so the eyes and inputs
    // cannot show different frames.
    EXPECT_EQ(renders.current[0], nullptr);
    engine->states[{&instances[3], 5}] = 1;
    EXPECT_TRUE(Fetch(5, 2, 2));
    for (int slot = 0; slot < 4; ++slot)
        EXPECT_EQ(Shown(slot), 5) << slot;
    // Eye and input flags: eye 0 adds 8, eye 1 adds 4, input 1 adds 2.
    std::map<RenderInstance*, uint32_t> flags;
    // A slot may be rendered in both fetches; the last call's flags are kept. Slot 1 is eye 0 with
    // input 1, so 8 + 2 = 10, and slot 3 is 4 + 2 = 6.
    for (const auto& call : engine->renders)
        flags[call.instance] = call.flags;
    EXPECT_EQ(flags[&instances[0]], 8u);
    EXPECT_EQ(flags[&instances[1]], 10u);
    EXPECT_EQ(flags[&instances[2]], 4u);
    EXPECT_EQ(flags[&instances[3]], 6u);
}

TEST_F(ViewerFetch, OnlySlotsTheFetchAskedCountAsStillRendering) {
    // A viewer keeps an instance for each eye and input, but a mono single clip renders only
    // slot 0: the others never finish, and must not keep a stopped player drawing.
    Use(4);
    EXPECT_FALSE(renders.Unfinished()) << "nothing asked yet";
    EXPECT_FALSE(Fetch(3));
    EXPECT_TRUE(renders.Unfinished()) << "slot 0 still rendering frame 3";
    engine->states[{&instances[0], 3}] = 1;
    EXPECT_TRUE(Fetch(3));
    EXPECT_FALSE(renders.Unfinished()) << "the right eye and the second input were never asked";
    // Stereo asks the right eye too, and waits for it.
    engine->states[{&instances[0], 4}] = 1;
    // Two eyes with one input ask slots 0 and 2. Slot 0 is ready, so the pending slot 2 alone
    // keeps Unfinished() true; slots 1 and 3 stay out of it.
    Fetch(4, 2, 1);
    EXPECT_TRUE(renders.Unfinished()) << "the right eye still rendering frame 4";
    engine->states[{&instances[2], 4}] = 1;
    Fetch(4, 2, 1);
    EXPECT_FALSE(renders.Unfinished());
}

TEST_F(ViewerFetch, LoadingInputsShowBlackOrHoldThePreviousPicture) {
    for (bool hold : {false, true}) {
        SCOPED_TRACE(hold);
        ASSERT_NE(SetSettingBool(1, "HOLDPREVIOUS", hold), nullptr);
        // A fresh set for each pass, so no picture or queue carries over from the other setting.
        // TearDown sees only the fixture's set, so this one is released by hand below.
        ViewerRenders local;
        local.main[0] = &instances[0];
        engine->states.clear();
        engine->states[{&instances[0], 1}] = 1;
        engine->states[{&instances[0], 2}] = 2;
        ASSERT_TRUE(FetchViewerFrame(&local, nullptr, 1, 24.0, 0, 0, 1, 1));
        RenderPicture* previous = local.current[0];
        // The fetch succeeds although the engine returned no picture for frame 2: a loading frame
        // counts as shown, by black or by the held picture.
        ASSERT_TRUE(FetchViewerFrame(&local, nullptr, 2, 24.0, 0, 0, 1, 1));
        if (hold) {
            EXPECT_EQ(local.current[0], previous);
        } else {
            ASSERT_NE(local.black[0], nullptr);
            EXPECT_EQ(local.current[0], local.black[0]);
            EXPECT_EQ(local.currentFrame[0], -1);
            TextureLock lock{};
            const std::vector<uint8_t> pixels = Read(local.black[0]->texture, lock);
            // Without this check an empty read would let the loop below pass with nothing
            // compared.
            ASSERT_FALSE(pixels.empty());
            for (uint8_t byte : pixels)
                ASSERT_EQ(byte, 0);
            // Still loading: the same black picture, not a new one.
            RenderPicture* black = local.black[0];
            ASSERT_TRUE(FetchViewerFrame(&local, nullptr, 2, 24.0, 0, 0, 1, 1));
            EXPECT_EQ(local.black[0], black);
        }
        // Once loaded the frame shows.
        engine->states[{&instances[0], 2}] = 1;
        ASSERT_TRUE(FetchViewerFrame(&local, nullptr, 2, 24.0, 0, 0, 1, 1));
        EXPECT_EQ(engine->frameOf[local.current[0]], 2);
        engine->ReleasePicture(nullptr, local.current[0]);
        local.current[0] = nullptr;
        // The black picture has its own release call, apart from ReleasePicture, which handles the
        // rendered ones.
        if (local.black[0]) TheViewerEngine().FreeBlackPicture(local.black[0]);
        local.main[0] = nullptr;
    }
    SetSettingBool(1, "HOLDPREVIOUS", false);
}

TEST_F(ViewerFetch, PixelAspectWidensTheShownSize) {
    Use(1);
    engine->width = 1024;
    engine->height = 576;
    engine->aspect = 1.5f;
    engine->states[{&instances[0], 3}] = 1;
    ASSERT_TRUE(Fetch(3));
    // The width is multiplied by the aspect, 1024 * 1.5 = 1536, and the height stays as rendered.
    EXPECT_EQ(renders.currentSize[0][0], 1536);
    EXPECT_EQ(renders.currentSize[0][1], 576);
}

TEST_F(ViewerFetch, RequestsCarryTheDecodeQualityAndTheFallbackPreference) {
    Use(1);
    engine->states[{&instances[0], 4}] = 1;
    // The quality level and the preference reader outlive this test, so both are saved here and
    // put back after the fetch.
    const int32_t quality = MovieQualityLevel.Get();
    MovieQualityLevel.Set(3);
    const orvel::BoolPreferenceReader reader = orvel::ReadBoolPreference;
    orvel::ReadBoolPreference = [](const char* key, bool* value) {
        // False means that the key has no stored value, so preferences other than the fallback one
        // are left unanswered.
        if (std::string(key) != "Playback.Fallback") return false;
        *value = true;
        return true;
    };
    ASSERT_TRUE(Fetch(4));
    orvel::ReadBoolPreference = reader;
    MovieQualityLevel.Set(quality);
    ASSERT_FALSE(engine->renders.empty());
    EXPECT_EQ(engine->renders.back().kind, 10u);
    // The level is the 3 set above, and the fallback flag below is 1 because the replaced reader
    // answered true.
    EXPECT_EQ(engine->renders.back().level, 3);
    EXPECT_EQ(engine->renders.back().fallback, 1);
}
