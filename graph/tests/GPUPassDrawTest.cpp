// GPU passes on the real render system (Xvfb and Mesa): GPULib_Create, programs built from the
// generated texts, drawn into a picture and read back, and programs shared by identical texts.
#include "graph/GPULib.h"

#include "RenderDevices/LowLevel2/LowLevel.h"
#include "engine/RenderPicture.h"
#include "engine/tests/RenderSystemFixture.h"
#include "graph/RenderLib.h"
#include "graph/tests/PassTestKinds.h"
#include "graph/tests/EngineTrackTestSupport.h"
#include "media/cache/PtrArray.h"
#include "RenderDevices/LowLevel2/SequenceList.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

namespace {

// Keeps the GPULibs it creates in a list, so a test that stops at a failed ASSERT still has them
// freed. Tests normally run GoldenSub to fill the track, Create to build and compile, then Draw to
// read a pixel back.
class GPUPassDrawTest : public EngineTrackTest {
public:
    void TearDown() override {
        // The libs are freed through engine, so this loop has to run before the base fixture's own
        // teardown.
        for (GPULib* gpu : made)
            engine->FreeGPULib(gpu);
        EngineTrackTest::TearDown();
    }

    // The sub of the golden texts: two clips of two items, the first with a second version.
    void GoldenSub(const char* trackName = nullptr) {
        // Renaming comes before the passes are built because node paths and shader variable names
        // are formed from the node's name: "1st" in the library "sub" gives the path 1st_sub.
        if (trackName) {
            track->node->graph->RenameNode(track->node, trackName);
        }
        a = Item(50, "library1");
        b = Item(30, "library2");
        ASSERT_NE(TrackInsertClip(track, a, -1, true), nullptr);
        ASSERT_NE(TrackInsertClip(track, b, -1, true), nullptr);
        // The first clip's second version comes from item b, so the version stack has a choice to
        // make, while the clip after it starts at frame 50.
        ASSERT_NE(TrackInsertVersion(track, b, 0, -1), nullptr);
        TrackRebuild(track);
        PassTestStandIns(sub->lib);
        PassTestStandIns(a->library);
        PassTestStandIns(b->library);
    }
    // Built and split at time 10, the output pass prepared; compiled when asked.
    GPULib* Create(bool compile = true) {
        // Stack, context and request are locals that end with this function, while the GPULib
        // lives on in the list.
        PtrArray<BaseNode> stack;
        ShaderBuildContext context;
        RenderRequest request;
        request.kind = 10;
        // A null curve and the override -1 leave the choice of version to the track's own default.
        GPULib* gpu = engine->GPULib_Create(sub->lib, &stack, track->node, kSlotOutput, 0, &context, "view",
                                            nullptr, -1, &request);
        if (!gpu) return nullptr;
        // Listed before the steps that follow, so the lib is freed even if one of them fails or
        // at(0) throws.
        made.push_back(gpu);
        // Time 10 falls in the first clip, which covers the frames before 50.
        gpu->SetTime(10, 24);
        gpu->BuildPasses();
        GPUPass* output = gpu->outputPasses.at(0);
        // The order matters: UpdateLinks brings current parameter values from the graph into the
        // pass, Prepare works out its width and height, and compiling then writes the texts from
        // that state.
        output->UpdateLinks();
        output->Prepare();
        if (compile) gpu->CompileOutput();
        return gpu;
    }
    void Free(GPULib* gpu) {
        // Taking the pointer off the list first keeps TearDown from freeing the same lib again.
        made.erase(std::remove(made.begin(), made.end(), gpu), made.end());
        engine->FreeGPULib(gpu);
    }
    // Looks at the pass's copies and not at the graph's nodes, because the text is generated from
    // the copies; a change to the result's extra field therefore shows in this pass. Returns the
    // first match, or null.
    static PassTestColour* Colour(GPUPass* pass) {
        for (GPUNode* node : pass->nodes)
            if (auto* colour = dynamic_cast<PassTestColour*>(node->copy)) return colour;
        return nullptr;
    }
    // Draws the pass's program over a 64 x 48 picture; the pixel at (x, y) as RGBA bytes.
    std::vector<uint8_t> Draw(GPUPass* pass, int x, int y) {
        TextureDesc d;
        d.width = 64;
        d.height = 48;
        d.channels = 4;
        d.bitsPerChannel = 8;
        d.usage = kTextureUsageOffscreenTarget;
        RenderPicture* target = system->CreateRenderPicture(d);
        EXPECT_NE(target, nullptr);
        // An ASSERT can't be used in a function that returns a value, so a missing picture gives
        // an empty vector, and callers check for a size of 4 before they index it.
        if (!target) return {};
        // Runs for each draw, so a value refreshed by UpdateLinks since the last one reaches a
        // program that is already built.
        pass->SetUniforms();
        target->SetShader(pass->compiledProgram);
        EXPECT_TRUE(target->BeginTarget());
        target->DrawFull();
        target->EndTarget();
        // The program belongs to the pass and outlives this picture, so the picture lets go of it
        // before it is released.
        target->SetShader(nullptr);
        TextureLock lock;
        auto* p = static_cast<uint8_t*>(target->texture->WriteStart(&lock, 0));
        // Red, green, blue, alpha, from the lock's channel order.
        std::vector<uint8_t> pixel;
        if (p) {
            // Rows are stepped by the lock's pitch, which may be wider than 64 * 4 bytes. With a
            // pitch of 256, the pixel (10, 10) starts at 10 * 256 + 10 * 4 = 2600.
            const uint8_t* at = p + size_t(y) * lock.rowPitch + size_t(x) * 4;
            // Red and blue trade places between the two layouts, bytes 2 and 0; green and alpha
            // sit at bytes 1 and 3 in both.
            const bool blueFirst = (lock.layoutCode & kLayoutChannelOrderMask) == kLayoutBlueFirst;
            pixel = {at[blueFirst ? 2 : 0], at[1], at[blueFirst ? 0 : 2], at[3]};
        }
        // The pixel has been copied out by now, so the memory behind p is no longer needed.
        target->texture->WriteEnd();
        system->ReleaseRenderPicture(target);
        return pixel;
    }

    // GPULibs still to be freed; Free removes an entry, TearDown handles the rest.
    std::vector<GPULib*> made;
    TrackFakeItem* a = nullptr;
    TrackFakeItem* b = nullptr;
};

// A file that can't be opened gives an empty string, so the comparison with a generated text fails
// instead of the helper. Binary mode keeps line endings exact.
std::string GPUPassDrawGolden(const char* file) {
    std::ifstream in(std::string(PLX_GOLDEN_DIR) + "/" + file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

TEST_F(GPUPassDrawTest, CreateNeedsALibraryAndCopiesWhatItIsGiven) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(engine->GPULib_Create(nullptr, nullptr, nullptr, kSlotOutput, 0, nullptr, nullptr, nullptr, -1,
                                    nullptr),
              nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "GraphLibB nullptr in GPULib_Create()\n");

    GoldenSub();
    // A local curve, handed over by address; the check on versionCurve below expects a different
    // object, so the caller's curve need not outlive the GPULib.
    AnimCurve curve;
    curve.SetKey(0, 1.0f);
    PtrArray<BaseNode> stack;
    RenderRequest request;
    request.viewFlags = 4;
    GPULib* gpu = engine->GPULib_Create(sub->lib, &stack, track->node, kSlotOutput, 0, nullptr, "view",
                                        &curve, 3, &request);
    ASSERT_NE(gpu, nullptr);
    made.push_back(gpu);
    EXPECT_EQ(gpu->label, "view");
    EXPECT_EQ(gpu->versionOverride, 3);
    ASSERT_NE(gpu->versionCurve, nullptr);
    EXPECT_NE(gpu->versionCurve.get(), &curve);
    // Just the main pass exists at this point, since BuildPasses, which adds the output passes,
    // has not run.
    ASSERT_EQ(gpu->passes.size(), 1u);
    EXPECT_EQ(gpu->passes[0]->name, "MainPass");
    EXPECT_EQ(gpu->passes[0]->request.viewFlags, 4u);
    EXPECT_NE(gpu->passes[0]->cacheId, 0u) << "each pass is known to the frame cache";
    EXPECT_EQ(gpu->deviceKind, 3u);
}

TEST_F(GPUPassDrawTest, TheGoldenPassDrawsItsColourAndFollowsItsUniform) {
    GoldenSub();
    // The count is taken as a baseline because the system may have built programs before; the
    // checks below look at the difference.
    const uint64_t builds = system->shaderBuilds;
    GPULib* gpu = Create();
    ASSERT_NE(gpu, nullptr);
    GPUPass* output = gpu->outputPasses[0];
    EXPECT_EQ(output->width, 64);
    EXPECT_EQ(output->height, 48);
    // These are the files that GoldenTextsOfASub compares with and can rewrite, so a pass built
    // through the engine must give the same text as one built without a device.
    EXPECT_EQ(output->fragmentText, GPUPassDrawGolden("sub_pass.frag"));
    EXPECT_EQ(output->vertexText, GPUPassDrawGolden("sub_pass.vert"));
    ASSERT_EQ(output->compiled, 1);
    ASSERT_NE(output->compiledProgram, nullptr);
    EXPECT_EQ(system->shaderBuilds, builds + 1);

    std::vector<uint8_t> pixel = Draw(output, 10, 10);
    ASSERT_EQ(pixel.size(), 4u);
    // 0.6 * 255 = 153. The tolerance of 2 allows for rounding in the renderer, as with 0.25 and
    // 0.5, which scale to 63.75 and 127.5.
    EXPECT_NEAR(pixel[0], 153, 2); // stockgamma 0.6
    EXPECT_NEAR(pixel[1], 64, 2);
    EXPECT_NEAR(pixel[2], 128, 2);

    // A changed live parameter reaches the picture without a new build.
    BaseNode* loader = a->library->mainGraph->FindNode("Loader1");
    ASSERT_NE(loader, nullptr);
    // Index 5 is stockgamma. It is set on the item's live loader, not on the pass's copy, so
    // UpdateLinks has to carry it over before the next draw shows 1.0 * 255 = 255.
    loader->renderNode->ParamAt(5)->SetFloat(1.0f);
    output->UpdateLinks();
    pixel = Draw(output, 40, 30);
    ASSERT_EQ(pixel.size(), 4u);
    EXPECT_NEAR(pixel[0], 255, 2);
    EXPECT_EQ(system->shaderBuilds, builds + 1);
}

TEST_F(GPUPassDrawTest, ProgramsAreSharedAndBuiltOncePerBuild) {
    GoldenSub();
    const uint64_t builds = system->shaderBuilds;
    GPULib* first = Create();
    GPULib* second = Create();
    ASSERT_TRUE(first && second);
    ShaderProgram* program = first->outputPasses[0]->compiledProgram;
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(second->outputPasses[0]->compiledProgram, program);
    // One reference for each of the two passes that hold the program.
    EXPECT_EQ(program->references, 2);
    EXPECT_EQ(system->shaderBuilds, builds + 1);

    // A rebuild at a cut: the old GPULibs go before the new one compiles.
    Free(first);
    Free(second);
    GPULib* rebuilt = Create();
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_NE(rebuilt->outputPasses[0]->compiledProgram, nullptr);
    // Both earlier holders are gone, yet the count has not moved: the identical texts found the
    // program again instead of building a second one.
    EXPECT_EQ(system->shaderBuilds, builds + 1);

    // Compiled: a changed text is not seen until the program is released.
    GPUPass* output = rebuilt->outputPasses[0];
    // Copied as a string, because fragmentText itself is written again by a later compile.
    const std::string before = output->fragmentText;
    Colour(output)->extra = "  // changed\n";
    output->Compile();
    EXPECT_EQ(output->fragmentText, before);
    EXPECT_EQ(system->shaderBuilds, builds + 1);
    rebuilt->ReleasePrograms();
    EXPECT_EQ(output->compiled, 0);
    EXPECT_EQ(output->compiledProgram, nullptr);
    output->Compile();
    EXPECT_NE(output->fragmentText.find("// changed"), std::string::npos);
    EXPECT_EQ(output->compiled, 1);
    // The changed text matches no earlier program, so this compile costs a second build.
    EXPECT_EQ(system->shaderBuilds, builds + 2);
}

TEST_F(GPUPassDrawTest, NamesThatAreNoShaderNamesStillBuild) {
    GoldenSub("1st");
    // Makes sure the rename kept the leading digit; otherwise the test would pass without meeting
    // a name that GLSL refuses.
    ASSERT_EQ(track->node->name, "1st");
    GPULib* gpu = Create();
    ASSERT_NE(gpu, nullptr);
    GPUPass* output = gpu->outputPasses[0];
    EXPECT_NE(output->fragmentText.find("gl_FragColor = n1st_sub;"), std::string::npos)
        << output->fragmentText;
    EXPECT_EQ(output->compiled, 1);
    EXPECT_NE(output->compiledProgram, nullptr);
}

TEST_F(GPUPassDrawTest, ATextThatDoesNotBuildIsLoggedAndLeavesThePassUncompiled) {
    GoldenSub();
    // Compiling is put off so that the broken line is in place before the first text is written.
    GPULib* gpu = Create(false);
    ASSERT_NE(gpu, nullptr);
    GPUPass* output = gpu->outputPasses[0];
    Colour(output)->extra = "  this is not a shader;\n";
    testing::internal::CaptureStdout();
    gpu->CompileOutput();
    const std::string log = testing::internal::GetCapturedStdout();
    const std::string line = "ERROR: shader program for pass '" + output->name + "' failed to build\n";
    // Searched for and not compared whole, since the shader compiler may print messages of its own
    // around this line.
    EXPECT_NE(log.find(line), std::string::npos) << log;
    EXPECT_EQ(output->compiled, 0);
    EXPECT_EQ(output->compiledProgram, nullptr);

    // A pass without nodes neither prepares nor compiles.
    GPUPass* bare = gpu->AddPass("Bare");
    testing::internal::CaptureStdout();
    bare->Prepare();
    bare->Compile();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ERROR: startLink nullptr in pass Bare\nERROR: Can't render selected node\n");
}

// ---- The real clip and loader kinds ----

namespace {

class ClipPassDrawTest : public GPUPassDrawTest {
public:
    // Two clips of two items with image sequences: the first item log encoded (conversion on),
    // the second clip's version corrected and cropped.
    void RealSub() {
        a = Item(50, "library1");
        b = Item(30, "library2");
        ASSERT_NE(TrackInsertClip(track, a, -1, true), nullptr);
        ASSERT_NE(TrackInsertClip(track, b, -1, true), nullptr);
        TrackRebuild(track);
        loaderA = LoaderOf(a);
        loaderB = LoaderOf(b);
        ASSERT_NE(loaderA, nullptr);
        ASSERT_NE(loaderB, nullptr);
        loaderA->sequence = Sequence("plate", 60, ".dpx");
        loaderB->sequence = Sequence("grade", 40, ".exr");
        // With bypass at 0 the first loader writes its conversion, which the tests recognise by
        // the word gammascale.
        loaderA->FindParam("bypass")->SetInt(0);
        // The version belongs to the clip that starts at 50, so its corrections appear at time 60
        // and not at time 10.
        version = ClipFindVersion(TrackClipAt(track, 1), 0);
        ASSERT_NE(version, nullptr);
        ColorAdjustValues colour;
        // The current values are read first and a few changed, so the remaining entries keep what
        // the version had.
        version->GetColorAdjust(colour);
        colour[0] = 1.25f; // red gain
        colour[5] = 2.0f;  // green gamma
        colour[9] = 0.5f;  // saturation
        colour[10] = 0.1f; // temperature
        version->SetColorAdjust(colour);
        CropValues crop = {};
        crop[0] = 0.1f;  // left eye TLX
        crop[12] = 0.2f; // right eye BLX
        version->SetCrop(crop);
    }
    // Gives null when the graph, the node or a render node of the loader class is missing, which
    // RealSub then asserts on.
    static _Loader* LoaderOf(TrackFakeItem* item) {
        BaseGraph* comp = item->library->GraphFind("comp");
        BaseNode* node = comp ? comp->FindNode("Loader1") : nullptr;
        return node ? dynamic_cast<_Loader*>(node->renderNode) : nullptr;
    }
    static FileSequence* Sequence(const char* stem, int32_t count, const char* extension) {
        auto* sequence = new FileSequence();
        sequence->SetFolder("/media/", nullptr);
        sequence->SetAffixes((std::string(stem) + ".").c_str(), extension);
        for (int32_t i = 1; i <= count; ++i) {
            char name[64];
            // Entries are numbered from 1 with four digits: the stem "plate" and i = 7 give
            // plate.0007.dpx as frame 7.
            std::snprintf(name, sizeof name, "%s.%04d%s", stem, i, extension);
            sequence->AddEntry(name, i);
        }
        return sequence;
    }
    GPULib* CreateAt(double time, uint32_t viewFlags = 0) {
        PtrArray<BaseNode> stack;
        ShaderBuildContext context;
        // Unlike Create, this puts the time into the context too, so the walk through the graph
        // picks the clip that lies at that time.
        context.time = time;
        RenderRequest request;
        request.kind = 10;
        request.viewFlags = viewFlags;
        GPULib* gpu = engine->GPULib_Create(sub->lib, &stack, track->node, kSlotOutput, 0, &context, "view",
                                            nullptr, -1, &request);
        if (!gpu) return nullptr;
        made.push_back(gpu);
        gpu->SetTime(float(time), 24);
        gpu->BuildPasses();
        GPUPass* output = gpu->outputPasses.at(0);
        // The output pass came from the split, so it is given the request here, before the steps
        // that may depend on its view flags.
        output->request = request;
        output->UpdateLinks();
        output->Prepare();
        gpu->CompileOutput();
        return gpu;
    }
    void Golden(GPULib* gpu, const std::string& stem) {
        ASSERT_NE(gpu, nullptr);
        GPUPass* output = gpu->outputPasses.at(0);
        ClipPassDrawGolden(stem + ".frag", output->fragmentText);
        ClipPassDrawGolden(stem + ".vert", output->vertexText);
        EXPECT_EQ(output->compiled, 1) << stem;
        EXPECT_NE(output->compiledProgram, nullptr) << stem;
    }
    static void ClipPassDrawGolden(const std::string& file, const std::string& text) {
        const std::string path = std::string(PLX_GOLDEN_DIR) + "/" + file;
        // In update mode the text is written and nothing is compared, so a run with the variable
        // set proves nothing about the texts.
        if (std::getenv("PLX_UPDATE_GOLDEN")) {
            std::ofstream(path, std::ios::binary) << text;
            return;
        }
        EXPECT_EQ(text, GPUPassDrawGolden(file.c_str())) << path;
    }

    _Loader* loaderA = nullptr;
    _Loader* loaderB = nullptr;
    _ClipV* version = nullptr;
};

} // namespace

TEST_F(ClipPassDrawTest, GoldenTextsOfEachClipBuild) {
    RealSub();
    GPULib* first = CreateAt(10);
    Golden(first, "clips_frame10");
    EXPECT_NE(first->outputPasses[0]->fragmentText.find("gammascale"), std::string::npos);
    GPULib* second = CreateAt(60);
    Golden(second, "clips_frame60");
    const std::string& text = second->outputPasses[0]->fragmentText;
    EXPECT_NE(text.find("pow(max("), std::string::npos);
    EXPECT_NE(text.find("gl_TexCoord[0].x < 0.100000"), std::string::npos);
    // The first item's conversion must not carry over into the pass of the second clip.
    EXPECT_EQ(text.find("gammascale"), std::string::npos);
}

TEST_F(ClipPassDrawTest, GoldenTextsOfARightEyePass) {
    RealSub();
    loaderB->SetStereoMode("$HorizontalScaled");
    StereoAdjustValues stereo = {0.05f, -0.02f, 1.5f};
    version->SetStereoAdjust(stereo);
    // View flag 4 asks for the right eye.
    GPULib* gpu = CreateAt(60, 4);
    Golden(gpu, "clips_right_eye");
    const GPUPass* output = gpu->outputPasses[0];
    // The right eye reads the right half of a side by side image: x = 0 maps to 0.5 and x = 1 to
    // 1.0.
    EXPECT_NE(output->fragmentText.find("gl_TexCoord[0].x/2.0+0.500000"), std::string::npos);
    EXPECT_NE(output->vertexText.find("gl_TexCoord[3]"), std::string::npos);
}

TEST_F(ClipPassDrawTest, ANaNGainWritesTheDefaultAndBuilds) {
    RealSub();
    ColorAdjustValues colour;
    version->GetColorAdjust(colour);
    // The red gain of 1.25 set by RealSub stays, so the text must show it next to the 1.0 written
    // in place of the NaN. Neither "nan" nor "inf" is a GLSL number, so the text may contain
    // neither.
    colour[3] = std::numeric_limits<float>::quiet_NaN();
    colour[5] = std::numeric_limits<float>::infinity();
    version->SetColorAdjust(colour);
    GPULib* gpu = CreateAt(60);
    ASSERT_NE(gpu, nullptr);
    const GPUPass* output = gpu->outputPasses[0];
    EXPECT_NE(output->fragmentText.find("vec4(1.250000, 1.000000, 1.000000, 1.0)"), std::string::npos)
        << output->fragmentText;
    EXPECT_EQ(output->fragmentText.find("nan"), std::string::npos);
    EXPECT_EQ(output->fragmentText.find("inf"), std::string::npos);
    EXPECT_EQ(output->compiled, 1);
}
