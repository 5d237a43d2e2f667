// GPU passes without a device: names, building a sub's passes, the split rules, versions, the
// timing callbacks and the track and value code, and the generated texts against committed
// golden files (run with PLX_UPDATE_GOLDEN=1 to write them again).
#include "graph/GPULib.h"

#include "graph/tests/PassTestKinds.h"
#include "graph/tests/TrackTestSupport.h"
#include "media/cache/PtrArray.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

namespace {

// A sub with a track; builds GPULibs the way the engine does, without a render system.
class GPUPassTest : public TrackTest {
public:
    // Sets up by hand what GPULib_Create does with a render system: a main pass holding the
    // request, then a walk from the track's output that fills it. The result has no output passes
    // until the test calls BuildPasses.
    std::unique_ptr<GPULib> Build(double time, RenderRequest request = {}, uint32_t deviceKind = 3) {
        auto gpu = std::make_unique<GPULib>(nullptr);
        gpu->deviceKind = deviceKind;
        gpu->time = float(time);
        GPUPass* main = gpu->AddPass("MainPass");
        // The request is stored before the walk because the track reads its view flags while it
        // selects a clip.
        main->request = request;
        ShaderBuildContext context;
        // Tells the walk which pass receives the nodes it meets.
        context.pass = main;
        context.time = time;
        PtrArray<BaseNode> stack;
        EXPECT_TRUE(sub->lib->CompileGraph(&stack, track->node, kSlotOutput, 0, &context));
        return gpu;
    }
    // Two clips of two item libraries; the first has a second version from the other item.
    void TwoClips() {
        a = Item(50, "library1");
        b = Item(30, "library2");
        ASSERT_NE(TrackInsertClip(track, a, -1, true), nullptr);
        ASSERT_NE(TrackInsertClip(track, b, -1, true), nullptr);
        ASSERT_NE(TrackInsertVersion(track, b, 0, -1), nullptr);
        TrackRebuild(track);
    }
    BaseNode* NodeOfKind(const char* kind, int skip = 0) {
        for (BaseNode* node : main->nodes)
            if (node->kind == kind && skip-- == 0) return node;
        return nullptr;
    }
    // Compares the kind of the graph node behind a pass node and skips pass nodes that have none.
    // The first match wins; null means the kind did not get into the pass.
    static GPUNode* PassNodeOfKind(GPUPass* pass, const char* kind) {
        for (GPUNode* node : pass->nodes)
            if (node->node && node->node->kind == kind) return node;
        return nullptr;
    }
    static void Reach(GPUNode* node, std::set<std::string>* names) {
        // The set of names doubles as the visited mark: a name already in it ends the branch, so
        // shared sources are followed once and a loop can't run for ever.
        if (!node || !names->insert(node->name).second) return;
        for (uint32_t i = 0; i < node->LinkCount(); ++i)
            Reach(node->links[i].source, names);
    }
    static std::set<std::string> Names(GPUPass* pass) {
        std::set<std::string> names;
        for (GPUNode* node : pass->nodes)
            names.insert(node->name);
        return names;
    }

    TrackFakeItem* a = nullptr;
    TrackFakeItem* b = nullptr;
};

void GPUPassTestGolden(const std::string& file, const std::string& text) {
    const std::string path = std::string(PLX_GOLDEN_DIR) + "/" + file;
    // In update mode the file is replaced and the comparison skipped.
    if (std::getenv("PLX_UPDATE_GOLDEN")) {
        std::ofstream(path, std::ios::binary) << text;
        return;
    }
    std::ifstream in(path, std::ios::binary);
    // A missing file is reported as such, so that it isn't mistaken for a changed text.
    ASSERT_TRUE(in.good()) << path << " is missing; run with PLX_UPDATE_GOLDEN=1";
    std::stringstream expected;
    expected << in.rdbuf();
    EXPECT_EQ(text, expected.str()) << path;
}

} // namespace

TEST_F(GPUPassTest, NamesOfNodesSamplersUniformsAndPasses) {
    GraphKindsLib library2("library2");
    BaseGraph* comp = library2.lib->GraphAdd("comp");
    BaseNode* loader = comp->CreateNode("Loader", "Loader1");
    BaseNode* sub1 = comp->CreateNode("Mystery", "Sub1");
    BaseNode* clip1 = main->CreateNode("Mystery", "clip1");
    PtrArray<BaseNode> empty, through;
    // The stack holds the references walked through on the way into a library; their names end the
    // path, which keeps two uses of one loader apart.
    through.Push(clip1);

    // A path is the node's name, two underscores and the suffix if there is one, the library, then
    // the stack. Sub1 with "gain" in library2, reached through clip1, gives
    // Sub1__gain_library2_clip1.
    struct {
        const PtrArray<BaseNode>* stack;
        BaseNode* node;
        const char* suffix;
        const char* path;
    } paths[] = {
        {&through, loader, nullptr, "Loader1_library2_clip1"},
        {&empty, loader, nullptr, "Loader1_library2"},
        {&empty, sub1, "gain", "Sub1__gain_library2"},
        {&through, sub1, "gain", "Sub1__gain_library2_clip1"},
    };
    for (const auto& row : paths)
        EXPECT_EQ(GPUPass::MakeNodePath(row.stack, row.node, row.suffix), row.path);

    // GLSL reserves names with two underscores in a row. An underscore followed by another becomes
    // O and the last of a run stays, so the four in a____b become OOO_, while single ones, as in
    // gl_FragColor, are left alone.
    struct {
        const char* text;
        const char* rewritten;
    } rewrites[] = {{"Loader1__gain_library", "Loader1O_gain_library"},
                    {"___", "OO_"},
                    {"a____b", "aOOO_b"},
                    {"gl_FragColor = x_y;", "gl_FragColor = x_y;"}};
    for (const auto& row : rewrites) {
        std::string text = row.text;
        GPURewriteUnderscores(text);
        EXPECT_EQ(text, row.rewritten);
    }

    GPULib gpu(nullptr);
    GPUPass* pass = gpu.AddPass("P");
    // The third argument is the parameter index: -1 makes an ordinary node, 0 or more a node that
    // stands for one parameter.
    GPUNode* ordinary = pass->AddNode("Loader1_library2_clip1", loader, -1, 0);
    GPUNode* parameter = pass->AddNode("Sub1__gain_library2", sub1, 0, 0);
    ASSERT_NE(ordinary, nullptr);
    ASSERT_NE(parameter, nullptr);
    EXPECT_EQ(pass->AddNode("Loader1_library2_clip1", loader, -1, 0), nullptr) << "a path exists once";
    // The value is added to the copy by hand, since AddUniform takes a parameter node's value from
    // there.
    parameter->copy->params.push_back(std::make_unique<ParamValue>("gain"));
    EXPECT_STREQ(pass->AddInput(ordinary, ordinary->copy), "sLoader1_library2_clip1");
    PassUniform* gamma = pass->AddUniform(ordinary, 5);
    ASSERT_NE(gamma, nullptr);
    // An ordinary node has many parameters, so the key ends with the parameter's name, joined
    // without a separator.
    EXPECT_EQ(gamma->key, "g_Loader1_library2_clip1stockgamma");
    EXPECT_FLOAT_EQ(gamma->value, 0.6f);
    EXPECT_EQ(pass->AddUniform(ordinary, 5), gamma) << "one uniform per key";
    // A parameter node stands for a single value: index 3 is accepted although its copy holds one
    // parameter, and the key needs no parameter name.
    PassUniform* gain = pass->AddUniform(parameter, 3);
    ASSERT_NE(gain, nullptr);
    EXPECT_EQ(gain->key, "g_Sub1__gain_library2");
    // The program knows the name as the finished text writes it.
    EXPECT_EQ(gain->glslName, "g_Sub1O_gain_library2");
    // Lookup goes by the key with its double underscore and returns the rewritten name; an unknown
    // key gives null.
    EXPECT_STREQ(pass->UniformName("g_Sub1__gain_library2"), "g_Sub1O_gain_library2");
    EXPECT_EQ(pass->UniformName("g_none"), nullptr);

    testing::internal::CaptureStdout();
    // An index beyond the loader's parameters gives null and two messages, where a known one would
    // give a uniform.
    EXPECT_EQ(pass->AddUniform(ordinary, 99), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Par not found\nERROR: parlavel null\n");

    // A path that is no shader name gets "n" in front where it names a variable.
    EXPECT_EQ(ordinary->VarName(), "Loader1_library2_clip1");
    // GLSL names can't start with a digit, and those starting with gl_ are reserved, so both get
    // the prefix.
    GPUNode* digit = pass->AddNode("1st_sub", loader, -1, 0);
    GPUNode* reserved = pass->AddNode("gl_x_sub", loader, -1, 0);
    EXPECT_EQ(digit->VarName(), "n1st_sub");
    EXPECT_EQ(reserved->VarName(), "ngl_x_sub");
}

TEST_F(GPUPassTest, ANinthInputIsRefusedOnce) {
    GPULib gpu(nullptr);
    GPUPass* pass = gpu.AddPass("Wide");
    BaseNode* loader = main->CreateNode("Loader", "L");
    std::vector<GPUNode*> readers;
    // Ten pass nodes of one loader: inputs are counted by pass node, not by the graph node behind
    // them.
    for (int i = 0; i < 10; ++i)
        readers.push_back(pass->AddNode("L" + std::to_string(i), loader, -1, 0));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(pass->AddInput(readers[size_t(i)], nullptr), "sL" + std::to_string(i));
    testing::internal::CaptureStdout();
    // The ninth input is refused with a message. The tenth is refused too but adds no second
    // message, which the exact comparison of the output checks.
    EXPECT_EQ(pass->AddInput(readers[8], nullptr), nullptr);
    EXPECT_EQ(pass->AddInput(readers[9], nullptr), nullptr);
    EXPECT_STREQ(pass->AddInput(readers[0], nullptr), "sL0") << "a known input keeps its unit";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: pass Wide has more than 8 inputs\n");
    EXPECT_EQ(pass->inputs.size(), 8u);
}

TEST_F(GPUPassTest, ASubBuildsTheMainPassAndOneOutputPassOfEveryReachableNode) {
    TwoClips();
    auto gpu = Build(10);
    GPUPass* mainPass = gpu->FindPass("MainPass");
    ASSERT_NE(mainPass, nullptr);
    ASSERT_NE(mainPass->outputNode, nullptr);
    EXPECT_EQ(mainPass->outputNode->node, track->node);
    // Track, clip 0, its version stack, the selected version and the loader behind the reference.
    EXPECT_EQ(mainPass->nodes.size(), 5u);
    GPUNode* loader = PassNodeOfKind(mainPass, "Loader");
    ASSERT_NE(loader, nullptr);
    // Checks just the start of the path, because the names of the references that follow come from
    // the track code.
    EXPECT_EQ(loader->name.rfind("Loader1_library1_", 0), 0u) << loader->name;

    gpu->BuildPasses();
    ASSERT_EQ(gpu->passes.size(), 2u);
    ASSERT_EQ(gpu->outputPasses.size(), 1u);
    GPUPass* output = gpu->outputPasses[0];
    // An output pass is named after the node it draws and the slot read from it, here out1.
    EXPECT_EQ(output->name, mainPass->outputNode->name + "out1");
    std::set<std::string> reachable;
    // The expected set comes from a separate walk over the links, so the split must neither lose a
    // node nor add one that nothing reads.
    Reach(mainPass->outputNode, &reachable);
    EXPECT_EQ(Names(output), reachable);
    EXPECT_EQ(reachable.size(), 5u);
    // No kind in this sub asks for a pass of its own, so the output pass waits for no other.
    EXPECT_TRUE(output->dependencies.empty());
    for (GPUNode* node : output->nodes)
        EXPECT_NE(node->copy, nullptr) << node->name;
    // Compared by name, as the output pass holds nodes of its own and not those of the main pass.
    EXPECT_EQ(output->outputNode->name, mainPass->outputNode->name);

    // Splitting again replaces the output passes.
    gpu->BuildPasses();
    EXPECT_EQ(gpu->passes.size(), 2u);

    // No main pass: nothing to split.
    GPULib empty(nullptr);
    testing::internal::CaptureStdout();
    empty.BuildPasses();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: Processing failed\n");
}

TEST_F(GPUPassTest, VersionsFollowTheOverrideTheCurveOrTheDefault) {
    GPULib plain(nullptr);
    // With neither override nor curve, the default handed in comes back.
    EXPECT_EQ(plain.GetVersion(0, 7), 7);
    plain.versionCurve = std::make_unique<AnimCurve>();
    // A single key at 0 holds its value for later positions too, so clips 0, 1 and 5 get version 0
    // and the default 7 is ignored.
    plain.versionCurve->SetKey(0, 0.0f);
    for (int32_t clip : {0, 1, 5})
        EXPECT_EQ(plain.GetVersion(clip, 7), 0);
    // The override wins over the curve, which still says 0.
    plain.versionOverride = 2;
    EXPECT_EQ(plain.GetVersion(0, 7), 2);
    plain.ClearVersionOverride();
    EXPECT_EQ(plain.versionOverride, -1);

    // A clip of three versions: 1, 2, then no further one.
    TwoClips();
    TrackInsertVersion(track, a, 0, -1);
    ASSERT_EQ(ClipVersionCount(Clip(0)), 3);
    // Building first matters: the walk records which clip is shown, and NextVersion steps through
    // the versions of that clip.
    auto gpu = Build(10);
    gpu->versionCurve = std::make_unique<AnimCurve>();
    // The curve gives the starting point, version 0. Two steps reach 1 and 2; the third finds no
    // version 3, returns false and leaves the override at 2.
    gpu->versionCurve->SetKey(0, 0.0f);
    EXPECT_TRUE(gpu->NextVersion());
    EXPECT_EQ(gpu->versionOverride, 1);
    EXPECT_TRUE(gpu->NextVersion());
    EXPECT_EQ(gpu->versionOverride, 2);
    EXPECT_FALSE(gpu->NextVersion());
    EXPECT_EQ(gpu->versionOverride, 2);
}

TEST_F(GPUPassTest, TimingCallbacksChooseTimeAndInputs) {
    TwoClips();
    // The rebuild's "select": -1 at -1, 0 at 0, 1 at 50.
    ASSERT_EQ(Select(-1), -1);
    ASSERT_EQ(Select(60), 1);

    // The clip at 50 (media-in 0) gives its version stack the time 10.
    static std::vector<double> times;
    times.clear();
    for (BaseNode* node : main->nodes)
        if (node->kind == "TrackV")
            node->pass = [](GraphLibB* owner, BaseNode* node, RenderNode* object, int32_t kind,
                            uint32_t index, PtrArray<BaseNode>* stack, ShaderBuildContext* context) {
                times.push_back(context->time);
                return TrackVTimingCallback(owner, node, object, kind, index, stack, context);
            };
    {
        auto gpu = Build(60);
        GPUPass* mainPass = gpu->passes[0];
        EXPECT_EQ(mainPass->outputNode->selectedLink, 1) << "follows clip 1";
        EXPECT_EQ(gpu->clipIndex, 1);
        EXPECT_EQ(gpu->clipCounter, 1);
        // 60 is 10 frames past the clip's start at 50, and media-in 0 adds nothing. One entry also
        // shows that the stack of the clip not selected was not visited.
        EXPECT_EQ(times, std::vector<double>{10.0});
        // The choice is stored on the live track as well as in the pass.
        EXPECT_EQ(track->builtSelection, 1);
    }
    {
        // -1 stops the walk: the track has no inputs in the pass.
        auto gpu = Build(-5);
        GPUPass* mainPass = gpu->passes[0];
        ASSERT_EQ(mainPass->nodes.size(), 1u);
        EXPECT_EQ(mainPass->outputNode->selectedLink, -1);
        // The link itself still exists, but nothing is attached to it.
        EXPECT_EQ(mainPass->outputNode->LinkOf(kSlotInput, 0)->source, nullptr);
    }
}

TEST_F(GPUPassTest, TracksSelectAndAskForRebuilds) {
    TwoClips();
    ParamValue* select = track->FindParam("select");
    // 1 at 0 rising to 1.6 at 10.
    select->curve = std::make_unique<AnimCurve>();
    // At time 0 the curve gives 1, at time 10 it gives 1.6, which rounds to 2: the selection
    // differs from the one the pass was built with.
    select->curve->SetKey(0, 1.0f);
    select->curve->SetKey(10, 1.6f);

    struct Row {
        const char* what;
        uint32_t kind;
        int32_t selection;
        uint8_t rebuild;
    } rows[] = {{"1.6 selects 2 and asks for a rebuild", 10, 2, 1}, {"kind 32 leaves the fields", 32, 0, 0}};
    testing::internal::CaptureStdout(); // the clip kinds' transforms are not here yet
    for (const Row& row : rows) {
        // A new build for each row, so the selection and the rebuild request of one can't show up
        // in the next.
        auto gpu = Build(0);
        GPUPass* mainPass = gpu->passes[0];
        EXPECT_EQ(mainPass->outputNode->selectedLink, 1) << row.what;
        auto* copy = dynamic_cast<_TrackM*>(mainPass->outputNode->copy);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->builtSelection, 1);
        // Changed after the build, so both rows start from the same pass and differ just in how
        // Measure treats the kind.
        mainPass->request.kind = row.kind;
        gpu->time = 10;
        // The build has already counted one clip; from zero, the 1 expected below can come from
        // Measure alone.
        gpu->clipCounter = 0;
        mainPass->Measure();
        EXPECT_EQ(copy->selection, row.selection) << row.what;
        // Measure may ask for a rebuild but does not do one, so the built selection stays at 1.
        EXPECT_EQ(copy->builtSelection, 1) << row.what;
        EXPECT_EQ(mainPass->rebuildRequest, row.rebuild) << row.what;
        EXPECT_EQ(gpu->clipCounter, 1) << row.what;
    }
    testing::internal::GetCapturedStdout();

    // View flag 2: the main track reads "selectDissolve", a version stack still "select".
    select->curve.reset();
    select->SetInt(0);
    ParamValue* dissolve = track->FindParam("selectDissolve");
    dissolve->curve.reset();
    dissolve->SetInt(1);
    auto* stack = dynamic_cast<_TrackV*>(TrackLinkedNode(Clip(0), 0)->renderNode);
    ASSERT_NE(stack, nullptr);
    ASSERT_EQ(VersionTrackCount(stack), 2);
    // The stack's two parameters are set to opposite values, so the version chosen tells which of
    // them was read.
    stack->FindParam("select")->curve.reset();
    stack->FindParam("select")->SetInt(0);
    stack->FindParam("selectDissolve")->curve.reset();
    stack->FindParam("selectDissolve")->SetInt(1);
    RenderRequest flagged;
    flagged.viewFlags = 2;
    // Without the flag the track follows select, 0; with it, selectDissolve, 1.
    EXPECT_EQ(Build(0)->passes[0]->outputNode->selectedLink, 0);
    EXPECT_EQ(Build(0, flagged)->passes[0]->outputNode->selectedLink, 1);
    // Back to clip 0, because the version stack under test hangs from it and enters the pass when
    // that clip is selected.
    dissolve->SetInt(0);
    auto gpu = Build(0, flagged);
    EXPECT_EQ(gpu->passes[0]->outputNode->selectedLink, 0);
    GPUNode* versions = PassNodeOfKind(gpu->passes[0], "TrackV");
    ASSERT_NE(versions, nullptr);
    // The flag is set and the stack's selectDissolve is 1, yet version 0 is chosen: the stack kept
    // to select.
    EXPECT_EQ(versions->selectedLink, 0);
}

TEST_F(GPUPassTest, TrackAndValueCodeForEachDialect) {
    BaseNode* value = main->CreateNode("Mystery", "Val");
    value->AddSlot("gain", {2, 0});
    // Device kind 1 writes float4, kind 3 writes vec4, and kind 0 writes nothing. An unlinked
    // track gives black with zero alpha in both dialects.
    struct Row {
        uint32_t device;
        bool linked;
        const char* body;
    } rows[] = {
        {1, true, "  float4 T = S;\n"},
        {1, false, "  float4 T = 0.0f;\n"},
        {3, true, "  vec4 T = S;\n"},
        {3, false, "  vec4 T = vec4( 0.0, 0.0, 0.0, 0.0 );\n"},
        {0, true, ""},
    };
    for (const Row& row : rows) {
        GPULib gpu(nullptr);
        gpu.deviceKind = row.device;
        GPUPass* pass = gpu.AddPass("P");
        GPUNode* node = pass->AddNode("T", track->node, -1, 0);
        GPUNode* source = pass->AddNode("S", value, 0, 0);
        // With the link set, the track's whole code is a copy of the source's variable: T = S.
        if (row.linked) node->LinkOf(kSlotInput, 0)->source = source;
        source->evaluated = 1; // its own code is not under test
        // A kind appends to three texts: declarations go to the first and the body to the last;
        // the middle one stays empty for the kinds tested here.
        std::string code[3];
        node->copy->gpuEval(node, code, 0, 0);
        const std::string expected = row.body;
        EXPECT_EQ(code[2], expected) << row.device << row.linked;
        // The first call marked the node as evaluated, so this one appends nothing and the line
        // isn't declared twice.
        node->copy->gpuEval(node, code, 0, 0);
        EXPECT_EQ(code[2], expected) << "once per compile";
    }

    // The value kind: unlinked as an ordinary input and as a parameter source, linked, missing.
    GPULib gpu(nullptr);
    GPUPass* pass = gpu.AddPass("P");
    GPUNode* node = pass->AddNode("Val_sub", value, 0, 0);
    GPUNode* source = pass->AddNode("Src", track->node, -1, 0);
    auto half = std::make_unique<ParamValue>("gain");
    half->SetFloat(0.5f);
    node->copy->params.push_back(std::move(half));
    // The source kind decides the variable's name: 0 gives Val_sub, 1 adds the parameter's name
    // for Val_subgain, and 2 writes just a line break. A linked value copies its source and so
    // declares no uniform.
    struct ValueRow {
        uint32_t sourceKind;
        bool linked;
        const char* declarations;
        const char* body;
    } values[] = {
        {0, false, "float g_Val_sub;\t\t/* 0.500000 */\n", "  float Val_sub = g_Val_sub;\n\n"},
        {1, false, "float g_Val_sub;\t\t/* 0.500000 */\n", "  float Val_subgain = g_Val_sub;\n\n"},
        {2, false, "", "\n"},
        {0, true, "", "  float4 Val_sub = Src;\n\n"},
        {1, true, "", "  float4 Val_subgain = Src;\n\n"},
    };
    for (const ValueRow& row : values) {
        // Cleared for each row, or the mark left by the row before would make gpuEval write
        // nothing.
        node->evaluated = 0;
        source->evaluated = 1; // its own code is not under test
        // Links lie in one array with the inputs first, so the count of inputs is the index of the
        // first parameter link, here gain.
        node->links[node->linkCounts[0]].source = row.linked ? source : nullptr;
        std::string code[3];
        node->copy->gpuEval(node, code, row.sourceKind, 0);
        EXPECT_EQ(code[0], row.declarations) << row.sourceKind << row.linked;
        EXPECT_EQ(code[2], row.body) << row.sourceKind << row.linked;
        EXPECT_TRUE(code[1].empty());
    }
    node->links[node->linkCounts[0]].source = nullptr;
    // With no link and no parameter there is no value to declare: the lookup reports its three
    // messages, and the body is left with a bare line break.
    node->copy->params.clear();
    node->evaluated = 0;
    std::string code[3];
    testing::internal::CaptureStdout();
    node->copy->gpuEval(node, code, 0, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Par not found\nERROR: parlavel null\ngetGlobal_Float failed\n");
    EXPECT_EQ(code[2], "\n");
}

TEST_F(GPUPassTest, GoldenTextsOfASub) {
    TwoClips();
    PassTestStandIns(sub->lib);
    PassTestStandIns(a->library);
    PassTestStandIns(b->library);
    auto gpu = Build(10);
    gpu->BuildPasses();
    GPUPass* output = gpu->outputPasses.at(0);
    output->UpdateLinks();
    output->Prepare();
    EXPECT_EQ(output->width, 64);
    EXPECT_EQ(output->height, 48);
    // Texts are written even without a render system, which lets the golden files be compared
    // here; turning them into a program is the step that is left out.
    gpu->CompileOutput();
    EXPECT_EQ(gpu->needsBuild, 0);
    EXPECT_EQ(output->compiled, 0) << "no render system: nothing built";
    GPUPassTestGolden("sub_pass.frag", output->fragmentText);
    GPUPassTestGolden("sub_pass.vert", output->vertexText);

    // Without media nothing has a size.
    GPUNode* loader = PassNodeOfKind(output, "Loader");
    ASSERT_NE(loader, nullptr);
    // Found by searching the readers' links, as the node that reads the loader isn't known by
    // name. Should several read it, the last one found is used.
    GPUInputLink* link = nullptr;
    for (GPUNode* node : output->nodes)
        for (uint32_t i = 0; i < node->LinkCount(); ++i)
            if (node->links[i].source == loader) link = &node->links[i];
    ASSERT_NE(link, nullptr);
    link->source = nullptr;
    // Preparing again computes the size afresh: with the loader cut off it must fall from 64 x 48
    // to 0 x 0, not keep the old values.
    output->Prepare();
    EXPECT_EQ(output->width, 0);
    EXPECT_EQ(output->height, 0);

    // The other dialect gets no frame text; its kinds' lines are the code the pass would frame.
    auto other = Build(10, {}, 1);
    other->BuildPasses();
    GPUPass* dialect = other->outputPasses[0];
    dialect->Prepare();
    other->CompileOutput();
    EXPECT_TRUE(dialect->fragmentText.empty());
    // Unlike kind 3, this dialect counts as compiled without a render system and with an empty
    // text.
    EXPECT_EQ(dialect->compiled, 1);
    std::string code[3];
    // The compile above has marked the nodes as evaluated; without clearing the marks gpuEval
    // would return at once and the golden text would be empty.
    dialect->ClearMarks();
    dialect->outputNode->copy->gpuEval(dialect->outputNode, code, 0, 0);
    GPUPassTestGolden("sub_pass_dialect1.txt", "/* declarations */\n" + code[0] + "/* body */\n" + code[2]);
}

// ---- The split rules, with kinds carrying the flags 1, 2 and 4 ----

namespace {

// Pass names in the order they were compiled. The list is shared by all flagged nodes and lasts
// from test to test, so a test clears it before it compiles.
std::vector<std::string>& GPUPassTestCompiles() {
    static std::vector<std::string> order;
    return order;
}

// A render node with little more than its flags, so the split rules can be tested without real
// image code. It reports the order of compiles and gives a fixed image size.
class GPUPassTestFlagged : public RenderNode {
public:
    GPUPassTestFlagged(BaseNode* base, uint32_t kindFlags) : RenderNode(base) {
        node = base;
        flags = kindFlags;
    }
    explicit GPUPassTestFlagged(const GPUPassTestFlagged* source) : RenderNode(source) {
        node = source->node;
        // The flags travel with the copy, so pass nodes carry the same split rules as the graph
        // nodes they stand for.
        flags = source->flags;
    }
    void gpuEval(GPUNode* passNode, std::string* code, uint32_t, uint32_t) override {
        if (passNode->evaluated) return;
        passNode->evaluated = 1;
        // Just the pass's output node adds the name, so a pass appears once per compile however
        // many nodes it has.
        if (passNode == passNode->pass->outputNode) GPUPassTestCompiles().push_back(passNode->pass->name);
        // Goes on to the inputs, whose own gpuEval stops at nodes that have been marked.
        passNode->pass->owner->EvalInputs(passNode, code);
    }
    // The image of its inputs; a 32 x 16 image without any.
    void gpuTform(GPUNode* passNode, ShaderBuildContext* context) override {
        const float image[4] = {0.0f, 0.0f, 32.0f, 16.0f};
        std::copy(std::begin(image), std::end(image), context->viewport);
        for (uint32_t i = 0; i < passNode->LinkCount(); ++i) {
            GPUNode* source = passNode->links[i].source;
            if (!source || !source->copy) continue;
            // Each input measures into a context of its own. Its viewport then replaces this
            // node's, so the last linked input decides the image, while the bounds grow to cover
            // all linked inputs.
            ShaderBuildContext child;
            child.pass = context->pass;
            source->copy->gpuTform(source, &child);
            std::copy(std::begin(child.viewport), std::end(child.viewport), context->viewport);
            context->UnionBounds(child);
        }
    }
};

// The setup callback is a plain function pointer with no room for data, so the flags are a
// template argument and each value gives a callback of its own.
template <uint32_t Flags>
RenderNode* GPUPassTestFlagSetup(GraphLibB*, BaseNode* node, RenderNode* current, int32_t event) {
    switch (event) {
    // Event 1 declares the slots and creates the render node: two inputs, one output and the
    // parameter gain.
    case 1:
        NodeDeclareSlot(node, "in1", 2, false);
        NodeDeclareSlot(node, "in2", 2, false);
        NodeDeclareSlot(node, "out1", 3, false);
        NodeDeclareSlot(node, "gain", 1, false);
        return new GPUPassTestFlagged(node, Flags);
    case 4:
        if (current) current->DecRef();
        return current;
    // Event 7 makes the copy a pass works on; an object of another class gives null.
    case 7:
        if (auto* source = dynamic_cast<GPUPassTestFlagged*>(current)) return new GPUPassTestFlagged(source);
        return nullptr;
    default:
        return current;
    }
}

// Builds small graphs of flagged nodes and looks at the passes they split into. The library's
// name, "split", is the ending of the node names in the expected lists.
class GPUPassSplitTest : public ::testing::Test {
public:
    void SetUp() override {
        library = std::make_unique<GraphKindsLib>("split");
        library->lib->SetKindSetup("F1", GPUPassTestFlagSetup<1>);
        library->lib->SetKindSetup("F2", GPUPassTestFlagSetup<2>);
        library->lib->SetKindSetup("F4", GPUPassTestFlagSetup<4>);
        // The three kinds use the loader's callback, so they differ in their flags and in nothing
        // else.
        for (const char* kind : {"F1", "F2", "F4"})
            library->lib->SetKindPass(kind, LoaderTimingCallback);
        graph = library->lib->GraphAdd("g");
    }
    BaseNode* Node(const char* kind, const char* name) { return graph->CreateNode(kind, name); }
    void Link(BaseNode* reader, uint32_t input, BaseNode* source) {
        ASSERT_TRUE(
            graph->Connect(SlotRef{source, kSlotOutput, 0, 0}, SlotRef{reader, kSlotInput, input, 0}));
    }
    // Fills a main pass from the root node, then splits it. The returned lib holds both the main
    // pass and the output passes, which start with the one that draws the root.
    std::unique_ptr<GPULib> Split(BaseNode* root) {
        auto gpu = std::make_unique<GPULib>(nullptr);
        gpu->deviceKind = 3;
        GPUPass* main = gpu->AddPass("MainPass");
        ShaderBuildContext context;
        context.pass = main;
        PtrArray<BaseNode> stack;
        EXPECT_TRUE(library->lib->CompileGraph(&stack, root, kSlotOutput, 0, &context));
        gpu->BuildPasses();
        return gpu;
    }
    static std::vector<std::string> Names(const std::vector<GPUPass*>& passes) {
        std::vector<std::string> names;
        for (GPUPass* pass : passes)
            names.push_back(pass->name);
        return names;
    }
    static std::vector<std::string> NodeNames(GPUPass* pass) {
        std::vector<std::string> names;
        // A cache node stands in for the picture of another pass and is marked as such, so a list
        // shows where the graph was cut.
        for (GPUNode* node : pass->nodes)
            names.push_back(node->name + (dynamic_cast<_Cache*>(node->copy) ? "(cache)" : ""));
        return names;
    }

    std::unique_ptr<GraphKindsLib> library;
    BaseGraph* graph = nullptr;
};

} // namespace

TEST_F(GPUPassSplitTest, AnOutputWithFlag4DrawsEachInputInAPassOfItsOwn) {
    BaseNode* o = Node("F4", "O");
    Link(o, 0, Node("F1", "A"));
    Link(o, 1, Node("F1", "B"));
    auto gpu = Split(o);
    // The root's pass comes first, then its inputs from the last slot to the first, hence B before
    // A.
    EXPECT_EQ(Names(gpu->outputPasses),
              (std::vector<std::string>{"O_splitout1", "B_splitout1", "A_splitout1"}));
    GPUPass* first = gpu->outputPasses[0];
    // Within the pass the cache nodes keep slot order and carry the names of the passes they read;
    // A and B themselves are drawn elsewhere.
    EXPECT_EQ(NodeNames(first),
              (std::vector<std::string>{"A_splitout1(cache)", "B_splitout1(cache)", "O_split"}));
    EXPECT_EQ(NodeNames(gpu->outputPasses[1]), std::vector<std::string>{"B_split"});
    EXPECT_EQ(NodeNames(gpu->outputPasses[2]), std::vector<std::string>{"A_split"});
    // The copied links read the cache nodes, which read the passes.
    EXPECT_EQ(first->outputNode->name, "O_split");
    EXPECT_EQ(first->outputNode->LinkOf(kSlotInput, 0)->source->name, "A_splitout1");
    auto* cache = dynamic_cast<_Cache*>(first->outputNode->LinkOf(kSlotInput, 1)->source->copy);
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache->inputPass, gpu->outputPasses[1]);
    EXPECT_EQ(first->dependencies, (std::vector<GPUPass*>{gpu->outputPasses[1], gpu->outputPasses[2]}));
}

TEST_F(GPUPassSplitTest, Flag2SeparatesFromOtherReaders) {
    // The cut falls where just one side has flag 2: reader and input that both have it, or both
    // lack it, stay in one pass.
    struct Row {
        const char* reader;
        const char* input;
        size_t passes;
    } rows[] = {{"F1", "F2", 2}, {"F2", "F1", 2}, {"F2", "F2", 1}, {"F1", "F1", 1}};
    int n = 0;
    for (const Row& row : rows) {
        // All rows build in the same graph, so the counter gives each its own node names. It goes
        // up after the second name, which leaves R0 with X0 and R1 with X1.
        const std::string r = "R" + std::to_string(n), x = "X" + std::to_string(n++);
        BaseNode* reader = Node(row.reader, r.c_str());
        Link(reader, 0, Node(row.input, x.c_str()));
        auto gpu = Split(reader);
        EXPECT_EQ(gpu->outputPasses.size(), row.passes) << row.reader << " reads " << row.input;
        if (row.passes == 2)
            EXPECT_EQ(NodeNames(gpu->outputPasses[0]),
                      (std::vector<std::string>{r + "_split", x + "_splitout1(cache)"}));
        else
            EXPECT_EQ(NodeNames(gpu->outputPasses[0]),
                      (std::vector<std::string>{r + "_split", x + "_split"}));
    }
}

TEST_F(GPUPassSplitTest, ReadersShareAPassAndDependenciesCompileFirst) {
    // Two readers of one separated source share its pass and its cache node.
    BaseNode* o = Node("F1", "O");
    BaseNode* x = Node("F2", "X");
    BaseNode* r1 = Node("F1", "R1");
    BaseNode* r2 = Node("F1", "R2");
    Link(o, 0, r1);
    Link(o, 1, r2);
    Link(r1, 0, x);
    Link(r2, 0, x);
    auto gpu = Split(o);
    ASSERT_EQ(Names(gpu->outputPasses), (std::vector<std::string>{"O_splitout1", "X_splitout1"}));
    // X is read twice but appears once, as a cache node, and the dependency on its pass is listed
    // once as well.
    EXPECT_EQ(NodeNames(gpu->outputPasses[0]),
              (std::vector<std::string>{"O_split", "R1_split", "R2_split", "X_splitout1(cache)"}));
    EXPECT_EQ(gpu->outputPasses[0]->dependencies, std::vector<GPUPass*>{gpu->outputPasses[1]});

    // Two separated inputs: dependencies in first-use order (the last input slot first), compiled
    // from the last to the first before the pass itself.
    BaseNode* p = Node("F1", "P");
    Link(p, 0, Node("F2", "Y"));
    Link(p, 1, Node("F2", "Z"));
    auto two = Split(p);
    ASSERT_EQ(Names(two->outputPasses),
              (std::vector<std::string>{"P_splitout1", "Z_splitout1", "Y_splitout1"}));
    EXPECT_EQ(two->outputPasses[0]->dependencies,
              (std::vector<GPUPass*>{two->outputPasses[1], two->outputPasses[2]}));
    // Empties what earlier tests may have left in the shared list.
    GPUPassTestCompiles().clear();
    two->CompileOutput();
    EXPECT_EQ(GPUPassTestCompiles(), (std::vector<std::string>{"Y_splitout1", "Z_splitout1", "P_splitout1"}));
}

TEST_F(GPUPassSplitTest, CacheNodesSampleTheirPassAndKeepItsSize) {
    BaseNode* o = Node("F4", "O");
    Link(o, 0, Node("F1", "A"));
    auto gpu = Split(o);
    GPUPass* first = gpu->outputPasses.at(0);
    // Preparing the reading pass is enough: its cache node passes the call on to the pass it
    // reads.
    first->Prepare();
    EXPECT_EQ(gpu->outputPasses[1]->width, 32) << "the cache prepares the pass it reads";
    // The cache's size is the bounds and the image of the reading pass.
    EXPECT_EQ(first->shaderContext.bounds[2], 32.0f);
    // 32 x 16 is the image a flagged node without inputs reports; it passes through the cache and
    // O unchanged.
    EXPECT_EQ(first->width, 32);
    EXPECT_EQ(first->height, 16);
    gpu->CompileOutput();
    EXPECT_NE(first->fragmentText.find("sampler2D sA_splitout1;\n"), std::string::npos)
        << first->fragmentText;
    EXPECT_NE(first->fragmentText.find("  float4 A_splitout1 = tex2D( sA_splitout1, texcoord0 );\n"),
              std::string::npos);
    ASSERT_EQ(first->inputs.size(), 1u);
    EXPECT_EQ(first->inputs[0]->samplerName, "sA_splitout1");
    // Without the pass to read, the cache gives red.
    auto* cache = dynamic_cast<_Cache*>(first->FindNode("A_splitout1")->copy);
    ASSERT_NE(cache, nullptr);
    cache->inputPass = nullptr;
    // Releasing first lets Compile write the text again, now that the cache has lost its pass.
    first->ReleaseProgram();
    first->Compile();
    EXPECT_NE(first->fragmentText.find("  float4 A_splitout1 = float4( 1.0, 0, 0, 0 );\n"), std::string::npos)
        << first->fragmentText;
}

TEST_F(GPUPassSplitTest, AnUnlinkedParameterOfAReferenceBecomesAParameterNode) {
    BaseGraph* inner = library->lib->GraphAdd("inner");
    BaseNode* x = inner->CreateNode("F1", "X");
    // Exposes X's gain and its output on the graph, so that a reference to the graph has a
    // parameter and an output to connect.
    const SlotRef gain{x, kLinkParamTarget, 0, 0};
    const SlotRef xOut{x, kSlotOutput, 0, 0};
    ASSERT_TRUE(GraphConnectIO(library->lib, inner, &gain, "pin", kLinkParamTarget));
    ASSERT_TRUE(GraphConnectIO(library->lib, inner, &xOut, "out1", kSlotOutput));
    // Using a graph's name as the kind creates a reference to that graph.
    BaseNode* ref = graph->CreateNode("inner", "Sub1");
    ASSERT_NE(ref, nullptr);
    ASSERT_TRUE(ref->isRef);
    BaseNode* reader = Node("F1", "R");
    ASSERT_TRUE(graph->Connect(SlotRef{ref, kSlotOutput, 0, 0}, SlotRef{reader, kSlotInput, 0, 0}));
    ASSERT_NE(ref->renderNode, nullptr);
    ASSERT_NE(ref->renderNode->ParamAt(0), nullptr);
    ref->renderNode->ParamAt(0)->SetFloat(0.5f);

    auto gpu = Split(reader);
    GPUPass* mainPass = gpu->passes[0];
    // The path is put together with the name the parameter really has on the reference, so the
    // test doesn't depend on how an exposed name is formed.
    const std::string path = "Sub1__" + ref->renderNode->ParamAt(0)->name + "_split";
    GPUNode* parameter = mainPass->FindNode(path);
    ASSERT_NE(parameter, nullptr) << path;
    EXPECT_EQ(parameter->paramIndex, 0);
    ASSERT_NE(parameter->copy, nullptr);
    ASSERT_EQ(parameter->copy->params.size(), 1u);
    EXPECT_FLOAT_EQ(parameter->copy->params[0]->GetNumber(), 0.5f);
    // X is reached through the reference, so its path ends with Sub1, while the parameter belongs
    // to the reference itself and is named after it.
    GPUNode* xNode = mainPass->FindNode("X_split_Sub1");
    ASSERT_NE(xNode, nullptr);
    // The value is not copied into X: its gain link reads the parameter node, as it would read a
    // linked source.
    EXPECT_EQ(xNode->LinkOf(kLinkParamTarget, 0)->source, parameter);

    // Copied into the output pass, it stays a parameter node whose uniform follows the reference.
    GPUPass* output = gpu->outputPasses.at(0);
    GPUNode* copied = output->FindNode(path);
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->paramIndex, 0);
    PassUniform* uniform = output->AddUniform(copied, 0);
    ASSERT_NE(uniform, nullptr);
    EXPECT_EQ(uniform->key, "g_" + path);
    // The new value is set on the reference in the graph; UpdateLinks has to bring it to both the
    // uniform and the copy's parameter.
    ref->renderNode->ParamAt(0)->SetFloat(0.75f);
    output->UpdateLinks();
    EXPECT_FLOAT_EQ(uniform->value, 0.75f);
    EXPECT_FLOAT_EQ(copied->copy->params[0]->GetNumber(), 0.75f);
}

TEST(GPULibFrameOutputs, EntriesBelongToTheCurrentResult) {
    GPULib gpu(nullptr);
    EXPECT_EQ(gpu.AddFrameOutput(), nullptr) << "no result";
    EXPECT_EQ(gpu.LastFrameOutput(), nullptr);
    FrameResult result;
    // The result stays the test's own object; the GPULib just points to it and adds entries to its
    // list.
    gpu.result = &result;
    FrameOutput* first = gpu.AddFrameOutput();
    ASSERT_NE(first, nullptr);
    // A new entry starts with frame -1, that is no frame yet, and a scale of 1.
    EXPECT_EQ(first->frame, -1);
    EXPECT_FLOAT_EQ(first->scale[1], 1.0f);
    FrameOutput* second = gpu.AddFrameOutput();
    EXPECT_EQ(gpu.LastFrameOutput(), second);
    EXPECT_EQ(result.outputs.size(), 2u);
    // A measure starts the list afresh.
    GPUPass* pass = gpu.AddPass("P");
    pass->Measure();
    EXPECT_TRUE(result.outputs.empty());
    gpu.AddFrameOutput();
    // Once the pointer is gone, ClearFrameOutputs has no list to work on, so the entry just added
    // stays where it is.
    gpu.result = nullptr;
    gpu.ClearFrameOutputs();
    EXPECT_EQ(result.outputs.size(), 1u) << "only the current result is touched";
}

TEST_F(GPUPassTest, APassNodeWithoutItsReleasingCallbackIsReportedAtDestruction) {
    auto gpu = std::make_unique<GPULib>(nullptr);
    GPUPass* pass = gpu->AddPass("P");
    GPUNode* node = pass->AddNode("T", track->node, -1, 0);
    ASSERT_NE(node->copy, nullptr);
    // The setup callback is what releases a node's copy, so without it the destructor can't hand
    // the copy back and prints the message instead.
    node->setup = nullptr;
    testing::internal::CaptureStdout();
    // Destroys the lib while output is still captured, since the message comes from the pass's
    // destruction.
    gpu.reset();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: GPUPass gnode not found\n");
}
