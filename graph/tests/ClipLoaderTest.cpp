// Clip and loader nodes: colour, stereo and crop values with their refresh, markers, the
// version's frame metadata, the loader's settings, lengths, file names and stereo pairs, and the
// shader lines both write, run on the pass copies the kinds make.
#include "graph/GPULib.h"
#include "graph/LoaderRef.h"
#include "graph/tests/TrackTestSupport.h"
#include "project/GraphServices.h"
#include "script/testing/MutationLoop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Tests clip and loader nodes by reading values back and by comparing the shader text they write
// with exact strings. The fixtures replace the host and project services with ones that record
// thumbnail refreshes and viewer invalidations, so side effects can be counted. For shader text a
// test sets parameters on the live node, adds it to a pass and calls gpuEval and gpuTform on the
// copy the pass holds. The last test feeds altered stereo texts through the same path and checks
// ranges instead of exact output.
class ClipLoaderHost : public TrackHost {
public:
    bool HasCutView() override { return cutView; }
    void RefreshCutThumb(int32_t clipIndex, int32_t versionIndex) override {
        thumbs.push_back({clipIndex, versionIndex});
    }
    bool PlayerViewShown() override { return playerShown; }
    bool cutView = true;
    bool playerShown = false;
    std::vector<std::pair<int32_t, int32_t>> thumbs;
};

// Keeps the project of each invalidation in call order, so a test can check both how often it
// happened and for which project.
class ClipLoaderProjects : public TrackProjects {
public:
    void InvalidateViewers(PlxProject* project) override { invalidated.push_back(project); }
    std::vector<PlxProject*> invalidated;
};

class ClipLoaderTest : public TrackTest {
public:
    void SetUp() override {
        // The base fixture goes first, so the recording services set after it are the ones in
        // force while the test body runs.
        TrackTest::SetUp();
        SetProjectServices(&recording);
        SetGraphHost(&recordingHost);
    }

    // The fragment and vertex lines the node's pass copy writes for a pass with the view flags;
    // with linked, its input comes from a loader without media (whose own lines are left out).
    struct Lines {
        std::string fragment, vertex;
    };
    // Adds the node to a new pass and collects what its copy writes: gpuEval fills code, whose
    // last string is the fragment body, and gpuTform appends to the context's vertex body. Device
    // kind 3 gives the dialect with vec4, which the trimming at the end depends on.
    Lines Run(BaseNode* node, uint32_t viewFlags, bool linked, uint32_t device = 3) {
        GPULib gpu(nullptr);
        gpu.deviceKind = device;
        GPUPass* pass = gpu.AddPass("MainPass");
        pass->request.viewFlags = viewFlags;
        GPUNode* gpuNode = pass->AddNode("v", node, -1, 0);
        EXPECT_NE(gpuNode, nullptr);
        if (!gpuNode) return {};
        if (linked) {
            // The loader is looked up first because a test may call this repeatedly on one graph,
            // and "src" has to stay one node whose name shows up in the expected text.
            BaseNode* loader =
                main->FindNode("src") ? main->FindNode("src") : main->CreateNode("Loader", "src");
            gpuNode->LinkOf(kSlotInput, 0)->source = pass->AddNode("src", loader, -1, 0);
        }
        std::string code[3];
        gpuNode->copy->gpuEval(gpuNode, code, 0, 0);
        ShaderBuildContext context;
        context.pass = pass;
        gpuNode->copy->gpuTform(gpuNode, &context);
        Lines lines{code[2], context.vertexBody.Text() ? context.vertexBody.Text() : ""};
        // Cuts away what precedes the node's own lines, which begin at its variable or at a
        // texture coordinate, whichever comes first. When neither is found both positions are
        // npos, the minimum is the text's size and the result is empty.
        for (std::string* text : {&lines.fragment, &lines.vertex}) {
            const size_t own = text->find("  vec4 v = ");
            const size_t own2 = text->find("  gl_TexCoord");
            *text = text->substr(std::min({own, own2, text->size()}));
        }
        return lines;
    }
    static void Set(BaseNode* node, const char* name, float value) {
        ParamValue* param = node->renderNode->FindParam(name);
        // A failed assertion leaves this helper but not the calling test, which goes on with the
        // parameter unset.
        ASSERT_NE(param, nullptr) << name;
        param->SetFloat(value);
    }

    ClipLoaderProjects recording;
    ClipLoaderHost recordingHost;
};

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The line a clip writes when nothing is linked to its input: transparent black.
const char* const kClipIn = "  vec4 v = vec4( 0.0, 0.0, 0.0, 0.0 );\n";
const char* const kClipLinked = "  vec4 v = src;\n";

TEST_F(ClipLoaderTest, ClipShaderLines) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, float>> values;
        uint32_t viewFlags;
        bool linked;
        std::string fragment, vertex;
    };
    // A saturation of 0.5 mixes the colour half and half with its luminance; the alpha passes
    // through, as the grey vector carries v.a.
    const std::string lum = "float lum = v.r * 0.2125 + v.g * 0.7154 + v.b * 0.0721;\n"
                            "v = mix(vec4(lum, lum, lum, v.a), v, 0.500000);\n";
    // The crop with all corners at their defaults. Each edge is a start plus a slope along the
    // other axis, so the untouched frame reads as 0 to 1 with slopes of 0.
    const std::string leftCrop = "  if (gl_TexCoord[0].x < 0.000000 + 0.000000*gl_TexCoord[0].y || "
                                 "      gl_TexCoord[0].x > 1.000000 + 0.000000*gl_TexCoord[0].y || "
                                 "      gl_TexCoord[0].y < 0.000000 + 0.000000*gl_TexCoord[0].x || "
                                 "      gl_TexCoord[0].y > 1.000000 + 0.000000*gl_TexCoord[0].x )\n"
                                 "    v = vec4(0.0,0.0,0.0,0.0);\n";
    // The left edge runs from 0.1 at y = 0 to 0.2 at y = 1, which gives the start 0.1 and the
    // slope 0.2 - 0.1 = 0.1. The other three edges keep their defaults.
    const std::string rightCrop = "  if (gl_TexCoord[0].x < 0.100000 + 0.100000*gl_TexCoord[0].y || "
                                  "      gl_TexCoord[0].x > 1.000000 + 0.000000*gl_TexCoord[0].y || "
                                  "      gl_TexCoord[0].y < 0.000000 + 0.000000*gl_TexCoord[0].x || "
                                  "      gl_TexCoord[0].y > 1.000000 + 0.000000*gl_TexCoord[0].x )\n"
                                  "    v = vec4(0.0,0.0,0.0,0.0);\n";
    // Zooming by 2 halves the distance from the centre: a coordinate of 1.0 becomes (1.0 - 0.5) /
    // 2 + 0.5 = 0.75. The second coordinate set takes the offset with its sign turned, hence the
    // -0.000000 in the text.
    const std::string zoom =
        "  gl_TexCoord[0] = (gl_TexCoord[0]-vec4(0.5,0.5,0,0)) / vec4(2.000000, 2.000000, 1,1) + "
        "vec4(0.5,0.5,0,0) + vec4(0.000000, 0.000000, 0,0);\n"
        "  gl_TexCoord[3] = (gl_TexCoord[3]-vec4(0.5,0.5,0,0)) / vec4(2.000000, 2.000000, 1,1) + "
        "vec4(0.5,0.5,0,0) + vec4(-0.000000, -0.000000, 0,0);\n";
    // View flag 4 stands for the right eye, 8 for the left and 0 for a pass without an eye. A
    // gamma is written as its reciprocal, 2 as 0.5, while 0 and -1 both give 1000 instead of an
    // infinite or negative exponent. With cadjLeft off, the pass without an eye behaves like the
    // left one. Temperature 0.25 takes 0.25 from red and adds it to blue. A NaN gain still writes
    // its line, but with neutral numbers.
    const Case cases[] = {
        {"defaults", {}, 0, false, kClipIn, kClipIn},
        {"defaults linked", {}, 4, true, kClipLinked, kClipLinked},
        {"saturation", {{"saturation", 0.5f}}, 0, false, kClipIn + lum, kClipIn},
        {"red gamma",
         {{"redGamma", 2}},
         0,
         false,
         kClipIn + std::string("v = pow(max(v, 0.0), vec4(0.500000, 1.000000, 1.000000, 1.0));\n"),
         kClipIn},
        {"gamma 0",
         {{"greenGamma", 0}},
         0,
         false,
         kClipIn + std::string("v = pow(max(v, 0.0), vec4(1.000000, 1000.000000, 1.000000, 1.0));\n"),
         kClipIn},
        {"gamma -1",
         {{"blueGamma", -1}},
         0,
         false,
         kClipIn + std::string("v = pow(max(v, 0.0), vec4(1.000000, 1.000000, 1000.000000, 1.0));\n"),
         kClipIn},
        {"left disabled, plain pass", {{"cadjLeft", 0}, {"saturation", 0.5f}}, 0, false, kClipIn, kClipIn},
        {"left disabled, left eye", {{"cadjLeft", 0}, {"saturation", 0.5f}}, 8, false, kClipIn, kClipIn},
        {"left disabled, right eye",
         {{"cadjLeft", 0}, {"saturation", 0.5f}},
         4,
         false,
         kClipIn + lum,
         kClipIn},
        {"right crop in a left pass",
         {{"cropR_TLX", 0.1f}, {"cropR_BLX", 0.2f}},
         8,
         false,
         kClipIn + leftCrop,
         kClipIn},
        {"right crop in a right pass",
         {{"cropR_TLX", 0.1f}, {"cropR_BLX", 0.2f}},
         4,
         false,
         kClipIn + rightCrop,
         kClipIn},
        {"temperature",
         {{"temperature", 0.25f}},
         0,
         false,
         kClipIn + std::string("v = v * vec4(0.750000, 1.0, 1.250000, 1.0);\n"),
         kClipIn},
        {"NaN gain",
         {{"redGain", kNaN}},
         0,
         false,
         kClipIn + std::string("v = v * vec4(1.000000, 1.000000, 1.000000, 1.0) + "
                               "vec4(0.000000, 0.000000, 0.000000, 0.0);\n"),
         kClipIn},
        {"zoom, right eye", {{"zoom", 2}}, 4, true, kClipLinked, zoom + kClipLinked},
        {"zoom, no eye", {{"zoom", 2}}, 0, true, kClipLinked, kClipLinked},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BaseNode* node = main->CreateNode("ClipV", "v");
        ASSERT_NE(node, nullptr);
        for (const auto& [name, value] : c.values)
            Set(node, name, value);
        const Lines lines = Run(node, c.viewFlags, c.linked);
        EXPECT_EQ(lines.fragment, c.fragment);
        EXPECT_EQ(lines.vertex, c.vertex);
        // Removed so that the next case can create "v" again with default values; otherwise
        // settings would leak from case to case.
        main->RemoveNode(node);
    }
}

// Device kind 1 gets float4 text and no colour adjustment, even with a saturation set.
TEST_F(ClipLoaderTest, ClipOtherDialectWritesOnlyTheInputLine) {
    BaseNode* node = main->CreateNode("ClipV", "v");
    Set(node, "saturation", 0.5f);
    // Empty because Run looks for "  vec4 v = ", which this dialect does not write. The rest of
    // the test therefore calls gpuEval itself and reads the untrimmed body.
    EXPECT_EQ(Run(node, 0, false, 1).fragment, "");
    GPULib gpu(nullptr);
    gpu.deviceKind = 1;
    GPUPass* pass = gpu.AddPass("MainPass");
    GPUNode* gpuNode = pass->AddNode("v", node, -1, 0);
    std::string code[3];
    gpuNode->copy->gpuEval(gpuNode, code, 0, 0);
    EXPECT_EQ(code[2], "  float4 v = 0.0f;\n");
}

// Each setter has to store its values and refresh the thumbnail of the right version. Two clips
// are inserted and the second one is tested, so that a clip index wrongly left at 0 would show.
TEST_F(ClipLoaderTest, ValuesRoundTripAndRefreshTheCutViewAndPlayers) {
    TrackFakeItem* item = Item(40);
    _ClipM* clip = TrackInsertClip(track, item, -1, true);
    ASSERT_NE(TrackInsertClip(track, item, -1, true), nullptr);
    ASSERT_NE(clip, nullptr);
    _ClipV* version = ClipFindVersion(TrackClipAt(track, 1), 0);
    ASSERT_NE(version, nullptr);
    int32_t clipIndex = -1, versionIndex = -1;
    ASSERT_NE(LocateVersion(version, &clipIndex, &versionIndex), nullptr);

    ColorAdjustValues colour;
    // The getter fills in the values and answers whether they differ from the defaults, so it is
    // false on a new version.
    EXPECT_FALSE(version->GetColorAdjust(colour));
    // NaN has to survive the round trip and count as a change. It is checked with isnan below
    // because NaN never compares equal to itself.
    colour[9] = kNaN;
    version->SetColorAdjust(colour);
    ColorAdjustValues back;
    EXPECT_TRUE(version->GetColorAdjust(back));
    EXPECT_TRUE(std::isnan(back[9]));

    StereoAdjustValues stereo = {0.25f, -0.5f, 1};
    version->SetStereoAdjust(stereo);
    StereoAdjustValues stereoBack;
    EXPECT_TRUE(version->GetStereoAdjust(stereoBack));
    EXPECT_EQ(stereoBack[1], -0.5f);

    CropValues crop = {};
    EXPECT_FALSE(version->GetCrop(crop));
    crop[15] = 0.125f;
    // Switched on just before the last of the three setters, which is why a single invalidation is
    // expected further down although three thumbnails are refreshed.
    recordingHost.playerShown = true;
    version->SetCrop(crop);
    CropValues cropBack;
    EXPECT_TRUE(version->GetCrop(cropBack));
    EXPECT_EQ(cropBack[15], 0.125f);

    // One entry for each of the colour, stereo and crop setters, all naming the same clip and
    // version.
    const std::vector<std::pair<int32_t, int32_t>> expected(3, {clipIndex, versionIndex});
    EXPECT_EQ(recordingHost.thumbs, expected);
    EXPECT_EQ(clipIndex, 1);
    ASSERT_EQ(recording.invalidated.size(), 1u);
    EXPECT_EQ(recording.invalidated[0], TrackProjects::Project());

    // A missing parameter reads as its default and is not written.
    const size_t count = version->params.size();
    for (size_t i = 0; i < version->params.size(); ++i)
        if (version->params[i]->name == "zoom") version->params.erase(version->params.begin() + ptrdiff_t(i));
    // Makes sure that exactly one parameter was taken out, since the rest of the test depends on
    // "zoom" being absent.
    ASSERT_EQ(version->params.size(), count - 1);
    const StereoAdjustValues zoomed = {0, 0, 3};
    // The 3 has nowhere to go: the getter then reports zoom 1 and no change, and the parameter
    // count shows that the setter did not create the parameter.
    version->SetStereoAdjust(zoomed);
    EXPECT_FALSE(version->GetStereoAdjust(stereoBack));
    EXPECT_EQ(stereoBack[2], 1.0f);
    EXPECT_EQ(version->params.size(), count - 1);
}

TEST_F(ClipLoaderTest, Markers) {
    BaseNode* node = main->CreateNode("ClipV", "v");
    auto* clip = dynamic_cast<_Clip*>(node->renderNode);
    ASSERT_NE(clip, nullptr);
    Marker* first = clip->AddMarker(30);
    // A second marker on the same frame takes the place of the first, so one entry remains and it
    // is the newer object. Both returned pointers still carry a reference that the test has to
    // release.
    Marker* second = clip->AddMarker(30);
    EXPECT_EQ(clip->markers.size(), 1u);
    EXPECT_EQ(clip->markers[30], second);
    first->DecRef();
    second->DecRef();
    clip->AddMarker(10)->DecRef();
    // GetMarker counts positions in frame order, so 0 is the marker at 10 although it was added
    // after the one at 30.
    Marker* zero = clip->GetMarker(0);
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(zero->frame, 10);
    zero->DecRef();
    EXPECT_EQ(clip->GetMarker(2), nullptr);
    EXPECT_EQ(clip->GetMarker(-1), nullptr);
    EXPECT_EQ(clip->GetMarkerAt(20), nullptr);
    // The failed lookups above must not have added entries, as an index access on a map would.
    EXPECT_EQ(clip->markers.size(), 2u);
    clip->RemoveMarker(10);
    // No marker stands at frame 11, so this removal has to leave the remaining one alone.
    clip->RemoveMarker(11);
    EXPECT_EQ(clip->markers.size(), 1u);
}

// MetadataAt keeps one record per frame request: the same frame gives the same record again, a new
// frame gives a new one, and the version holds on to the latest.
TEST_F(ClipLoaderTest, MetadataOfAVersion) {
    TrackFakeItem* item = Item(40, "shot010");
    _ClipM* clip = TrackInsertClip(track, item, -1, true);
    ASSERT_NE(clip, nullptr);
    _ClipV* version = ClipFindVersion(clip, 0);
    ASSERT_NE(version, nullptr);
    version->FindParam("status")->SetString("approved");

    MetaData* incoming = NewMetaData();
    incoming->IncRef();
    MetaData* first = nullptr;
    version->MetadataAt(&first, incoming, 5, version->node);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->frame, 5);
    // The record that came in is not merged at once but kept as pending on the new one.
    EXPECT_EQ(first->pending, incoming);
    EXPECT_GE(first->state, 1);
    MetaData* again = nullptr;
    MetaData* other = NewMetaData();
    other->IncRef();
    version->MetadataAt(&again, other, 5, version->node);
    // The repeated request for frame 5 gets the existing record, even though a different incoming
    // record was passed.
    EXPECT_EQ(again, first);
    MetaData* next = nullptr;
    version->MetadataAt(&next, nullptr, 6, version->node);
    EXPECT_NE(next, first);
    EXPECT_EQ(version->metaData, next);

    // The table is read between ObtainLock and ReleaseLock, so the script values are not touched
    // without the record's lock.
    first->ObtainLock();
    ScriptVal* table = first->GetData("Clip");
    ASSERT_NE(table, nullptr);
    // The name comes from the media item and the status from the version's own parameter, so both
    // sources are covered.
    EXPECT_STREQ((*table)["Name"].ToString(""), "shot010");
    EXPECT_STREQ((*table)["Status"].ToString(""), "approved");
    first->ReleaseLock();
    EXPECT_STREQ(first->clipName.Text(), "shot010");

    // Through a clip the record passes unchanged.
    MetaData* through = nullptr;
    MetaData* passed = NewMetaData();
    passed->IncRef();
    version->MetadataAt(&through, passed, 7, clip->node);
    EXPECT_EQ(through, passed);
    // first and again are the same record; it is released twice because two calls handed it out.
    for (MetaData* record : {first, again, next, through})
        record->DecRef();
}

// ---- Loader ----

class LoaderTest : public ClipLoaderTest {
public:
    // Creates the node under the name "Loader1", the one by which a media library's loader is
    // found, and can hand back the graph node as well for tests that add it to a pass.
    _Loader* Loader(BaseNode** out = nullptr) {
        BaseNode* node = main->CreateNode("Loader", "Loader1");
        if (out) *out = node;
        return node ? dynamic_cast<_Loader*>(node->renderNode) : nullptr;
    }
    // Builds a sequence in memory without files on disk. File numbers start at 1, so index 0 is
    // for example shot.0001.dpx and index 20 is shot.0021.dpx. The caller gets a new object and
    // has to hand it to an owner.
    static FileSequence* Sequence(const char* stem, int32_t count, const char* extension = ".dpx") {
        auto* sequence = new FileSequence();
        sequence->SetFolder("/media/", nullptr);
        sequence->SetAffixes((std::string(stem) + ".").c_str(), extension);
        for (int32_t i = 0; i < count; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, "%s.%04d%s", stem, i + 1, extension);
            sequence->AddEntry(name, i + 1);
        }
        return sequence;
    }
};

TEST_F(LoaderTest, SettingsTable) {
    _Loader* loader = Loader();
    ASSERT_NE(loader, nullptr);
    // Each argument lies outside its range and has to end at the limit: -5 at 0, 2000 at 1023,
    // gamma 0 at 0.0001 and gamma 9 at 5.
    loader->SetConversion(true, -5, 2000, 0, 9);
    EXPECT_EQ(loader->FindParam("bypass")->GetNumber(), 1);
    EXPECT_EQ(loader->FindParam("blacklevel")->GetNumber(), 0);
    EXPECT_EQ(loader->FindParam("whitelevel")->GetNumber(), 1023);
    EXPECT_FLOAT_EQ(loader->FindParam("stockgamma")->GetNumber(), 0.0001f);
    EXPECT_FLOAT_EQ(loader->FindParam("convgamma")->GetNumber(), 5);

    bool bypass = true;
    // Bypass is a float parameter read as a switch: 0.1 still counts as off and 0.11 as on. The
    // return value tells whether the conversion applies, so it is the opposite of bypass here.
    // Null outputs are allowed.
    loader->FindParam("bypass")->SetFloat(0.1f);
    EXPECT_TRUE(loader->GetConversion(&bypass, nullptr, nullptr, nullptr, nullptr));
    EXPECT_FALSE(bypass);
    loader->FindParam("bypass")->SetFloat(0.11f);
    EXPECT_FALSE(loader->GetConversion(&bypass, nullptr, nullptr, nullptr, nullptr));
    EXPECT_TRUE(bypass);

    // The aspect values are limited to 0.001 at the bottom and 999999 at the top. The getter
    // answers true while they differ from 1 by 1.
    loader->SetSettings(0, 2000000, 0);
    EXPECT_FLOAT_EQ(loader->FindParam("aspectx")->GetNumber(), 0.001f);
    EXPECT_FLOAT_EQ(loader->FindParam("aspecty")->GetNumber(), 999999);
    EXPECT_TRUE(loader->GetSettings(nullptr, nullptr, nullptr));
    loader->SetSettings(1, 1, 0);
    EXPECT_FALSE(loader->GetSettings(nullptr, nullptr, nullptr));
}

// Speed over project rate is the step through the sequence, so it divides the length and
// multiplies the frame index.
TEST_F(LoaderTest, LengthsIndexesAndFileNames) {
    _Loader* loader = Loader();
    ASSERT_NE(loader, nullptr);
    EXPECT_EQ(loader->GetLength(), 0);
    EXPECT_EQ(loader->GetFrameFilename(3), "");
    loader->sequence = Sequence("shot", 100);
    loader->FindParam("speed")->SetFloat(48);
    // At speed 48 and rate 24 two files pass per frame, so 100 files last 50 frames. Frame 10 is
    // index 20, which is file number 21.
    EXPECT_EQ(loader->GetLength(), 50);
    // The folder was set with forward slashes; the file name comes back with backslashes.
    EXPECT_EQ(loader->GetFrameFilename(10), "\\media\\shot.0021.dpx");
    EXPECT_EQ(loader->GetFrameNumber(10), 21);
    // Frame 60 would be index 120, past the 100 entries, and gives an empty name instead of the
    // last file.
    EXPECT_EQ(loader->GetFrameFilename(60), "");
    // A project rate of 0 and a speed just above the limit stay in the int32 range.
    recording.fps = 0;
    EXPECT_EQ(loader->GetLength(), 0);
    EXPECT_EQ(loader->ScaledIndex(5), INT32_MAX);
    recording.fps = 24;
    loader->FindParam("speed")->SetFloat(0.0011f);
    loader->sequence->AddEntry("shot.0101.dpx", 101);
    EXPECT_GT(loader->GetLength(), 0);
    // Far below the limit of 0.001 the speed is ignored, so the length is the plain count of 3.
    loader->FindParam("speed")->SetFloat(1e-30f);
    // The comma deletes the old sequence before the new one is built, as a plain assignment to the
    // pointer would not free it.
    loader->sequence = (delete loader->sequence, Sequence("shot", 3));
    EXPECT_EQ(loader->GetLength(), 3);
}

TEST_F(LoaderTest, StereoPairsAndLayouts) {
    struct Case {
        const char* file;
        const char* pairs;
        bool found;
        const char* name;
        int32_t flag;
    };
    // The text lists name parts, each ended by "[::]", that stand for the left and the right eye.
    // The flag is 0 when the file carries the left part and 1 for the right. Matching ignores
    // case, but the result takes the part as the list spells it, so "_l" turns into "_R". A part
    // at the very start of the name does not count.
    const Case cases[] = {
        {"shot_L.0001.dpx", "_L[::]_R[::]", true, "shot_R.0001.dpx", 0},
        {"shot_R.0001.dpx", "_L[::]_R[::]", true, "shot_L.0001.dpx", 1},
        {"shot_l.0001.dpx", "_L[::]_R[::]", true, "shot_R.0001.dpx", 0},
        {"shot.0001.dpx", "_L[::]_R[::]", false, "", 0},
        {"_Lshot.0001.dpx", "_L[::]_R[::]", false, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string name;
        // Starts at a value no match produces, so a flag that was never written would fail the
        // comparison.
        int32_t flag = -1;
        EXPECT_EQ(_Loader::PairFilename(c.file, c.pairs, &name, &flag), c.found);
        if (c.found) {
            EXPECT_EQ(name, c.name);
            EXPECT_EQ(flag, c.flag);
        }
    }
    _Loader* loader = Loader();
    // Layout words are matched whole and without regard to case: "$H" is no layout and gives -1.
    // An unknown word after a dollar sign gives 0, as does a list of name parts, which means
    // separate files and not one shared picture.
    const std::pair<const char*, int32_t> layouts[] = {{"none", -1},
                                                       {"NONE", -1},
                                                       {"$H", -1},
                                                       {"", -1},
                                                       {"$MultiView", 1},
                                                       {"$horizontal", 2},
                                                       {"$HorizontalScaled", 3},
                                                       {"$Vertical", 4},
                                                       {"$VerticalScaled", 5},
                                                       {"$Other", 0},
                                                       {"_L[::]_R[::]", 0}};
    for (const auto& [mode, layout] : layouts) {
        loader->SetStereoMode(mode);
        EXPECT_EQ(loader->StereoLayout(), layout) << mode;
    }
    loader->sequence = Sequence("shot_L", 2);
    loader->SetStereoMode("_L[::]_R[::]");
    // Index 1 is the second file, shot_L.0002.dpx, and its partner is found by exchanging the name
    // part.
    EXPECT_EQ(loader->GetStereoPairFilename(1), "\\media\\shot_R.0002.dpx");
    loader->SetStereoMode("$Horizontal");
    // In a side-by-side layout both eyes share one picture, so the pair of a file is the file
    // itself.
    EXPECT_EQ(loader->GetStereoPairFilename(1), "\\media\\shot_L.0002.dpx");
}

TEST_F(LoaderTest, TransformFrameAndOutputs) {
    BaseNode* node = nullptr;
    _Loader* live = Loader(&node);
    live->SetStereoMode("$HorizontalScaled");
    live->FindParam("aspectx")->SetFloat(1.5f);
    live->SetLUT("film.cube");
    // The two times lie on either side of the rounding point: 12.5 goes up to 13 and 12.49 down to
    // 12.
    for (const auto& [time, frame] : {std::pair{12.5, 13}, std::pair{12.49, 12}}) {
        GPULib gpu(nullptr);
        FrameResult result;
        gpu.result = &result;
        GPUPass* pass = gpu.AddPass("MainPass");
        GPUNode* gpuNode = pass->AddNode("Loader1", node, -1, 0);
        ShaderBuildContext context;
        context.pass = pass;
        context.time = time;
        gpuNode->copy->gpuTform(gpuNode, &context);
        // The frame is checked on the pass's copy, because gpuTform runs there and not on the live
        // loader.
        auto* copy = dynamic_cast<_Loader*>(gpuNode->copy);
        EXPECT_EQ(copy->frame, frame);
        FrameOutput* output = gpu.LastFrameOutput();
        ASSERT_NE(output, nullptr);
        EXPECT_EQ(output->frame, frame);
        // The horizontal aspect of 1.5 comes out doubled under "$HorizontalScaled", where each eye
        // fills half the width; the vertical scale stays 1.
        EXPECT_FLOAT_EQ(output->scale[0], 3.0f);
        EXPECT_FLOAT_EQ(output->scale[1], 1.0f);
        EXPECT_EQ(output->text, "film.cube");
        EXPECT_EQ(output->value, 1u);
        EXPECT_STREQ(context.vertexBody.Text(),
                     "  vec4 Loader1 = gl_ModelViewProjectionMatrix * gl_Vertex;\n");
    }
}

TEST_F(LoaderTest, LoaderShaderLines) {
    BaseNode* node = nullptr;
    _Loader* live = Loader(&node);
    // The log to linear conversion with black 95 and white 685. At code value 685 the power is 1
    // and the result is gain - off = 1; at 95 the power is 1 - 1 / gain, which leaves 0. The text
    // must match to the last digit.
    const std::string conversion =
        "float gammascale = 0.002 / 1.000000 / 0.600000;\n"
        "float gain = 1.0 / ( 1.0 - pow( 10.0, ( 95.000000 - 685.000000 ) * gammascale ) );\n"
        "float off = gain - 1.0;\n"
        " v.r = pow( 10.0, ( v.r * 1023.0 - 685.000000 ) * gammascale ) * gain - off;\n"
        " v.g = pow( 10.0, ( v.g * 1023.0 - 685.000000 ) * gammascale ) * gain - off;\n"
        " v.b = pow( 10.0, ( v.b * 1023.0 - 685.000000 ) * gammascale ) * gain - off;\n";
    struct Case {
        const char* what;
        const char* mode;
        float bypass;
        uint32_t viewFlags;
        uint8_t sourceFlag;
        uint32_t device;
        std::string declarations, body;
    };
    // Bypass or a source flag leaves out the conversion in the vec4 dialect, while the other
    // dialect writes it despite the source flag. For an eye, the halved coordinate starts at 0.5
    // for the right and at 0 for the left, along x or y as the layout says.
    const Case cases[] = {
        {"defaults, converting", "none", 0, 0, 0, 3, "uniform sampler2D tex1;\n",
         " vec4 v = texture2D( tex1, gl_TexCoord[0].st );\n" + conversion + "\n"},
        {"bypass", "none", 1, 0, 0, 3, "uniform sampler2D tex1;\n",
         " vec4 v = texture2D( tex1, gl_TexCoord[0].st );\n\n"},
        {"source flag", "none", 0, 0, 1, 3, "uniform sampler2D tex1;\n",
         " vec4 v = texture2D( tex1, gl_TexCoord[0].st );\n\n"},
        {"horizontal scaled, right eye", "$HorizontalScaled", 1, 4, 0, 3, "uniform sampler2D tex1;\n",
         " vec4 v = texture2D( tex1, vec2(gl_TexCoord[0].x/2.0+0.500000,gl_TexCoord[0].y));\n\n"},
        {"horizontal, left eye", "$Horizontal", 1, 8, 0, 3, "uniform sampler2D tex1;\n",
         " vec4 v = texture2D( tex1, vec2(gl_TexCoord[0].x/2.0+0.000000,gl_TexCoord[0].y));\n\n"},
        {"vertical, right eye", "$Vertical", 1, 4, 0, 3, "uniform sampler2D tex1;\n",
         " vec4 v = texture2D( tex1, vec2(gl_TexCoord[0].x,gl_TexCoord[0].y/2.0+0.500000));\n\n"},
        {"other dialect", "none", 0, 0, 1, 1, "sampler2D sv;\n",
         "  float4 v = tex2D( sv, texcoord0 );\n" + conversion + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The same loader serves all cases, so each one sets mode and bypass anew, including the
        // cases that want the defaults.
        live->SetStereoMode(c.mode);
        live->FindParam("bypass")->SetFloat(c.bypass);
        GPULib gpu(nullptr);
        gpu.deviceKind = c.device;
        GPUPass* pass = gpu.AddPass("MainPass");
        pass->request.viewFlags = c.viewFlags;
        pass->request.sourceFlag = c.sourceFlag;
        GPUNode* gpuNode = pass->AddNode("v", node, -1, 0);
        std::string code[3];
        gpuNode->copy->gpuEval(gpuNode, code, 0, 0);
        EXPECT_EQ(code[0], c.declarations);
        EXPECT_EQ(code[2], c.body);
    }
    // A NaN level writes the default.
    live->FindParam("bypass")->SetFloat(0);
    // White falls back to 685, so the expected text is the same conversion as before and no "nan"
    // reaches the shader.
    live->FindParam("whitelevel")->SetFloat(kNaN);
    live->SetStereoMode("none");
    GPULib gpu(nullptr);
    gpu.deviceKind = 3;
    GPUPass* pass = gpu.AddPass("MainPass");
    GPUNode* gpuNode = pass->AddNode("v", node, -1, 0);
    std::string code[3];
    gpuNode->copy->gpuEval(gpuNode, code, 0, 0);
    EXPECT_EQ(code[2], " vec4 v = texture2D( tex1, gl_TexCoord[0].st );\n" + conversion + "\n");
}

TEST_F(LoaderTest, AClonesCopiesMediaAndReferences) {
    _Loader* live = Loader();
    live->sequence = Sequence("shot", 4);
    auto* ref = new LoaderRef();
    ref->file = "/comp/a.comp";
    ref->outputSequence.reset(Sequence("out", 2));
    ref->chatPath = "chat";
    live->refs.push_back(ref);
    live->movieOption = 3;
    auto* clone = new _Loader(live);
    ASSERT_NE(clone->sequence, nullptr);
    // The clone must own a sequence of its own: two loaders sharing one pointer could not both
    // free it.
    EXPECT_NE(clone->sequence, live->sequence);
    EXPECT_EQ(clone->sequence->GetCount(), 4);
    ASSERT_EQ(clone->refs.size(), 1u);
    EXPECT_EQ(clone->refs[0]->file, "/comp/a.comp");
    // The chat path is the one field of the reference checked here that does not travel with the
    // copy.
    EXPECT_EQ(clone->refs[0]->chatPath, "");
    EXPECT_EQ(clone->refs[0]->outputSequence->GetCount(), 2);
    EXPECT_EQ(clone->movieOption, 3);
    EXPECT_EQ(clone->frame, -2);
    // The first reference's output sequence is the media.
    EXPECT_EQ(clone->GetLength(), 2);
    clone->DecRef();
}

TEST_F(LoaderTest, GraphServicesReadBack) {
    BaseNode* node = nullptr;
    _Loader* loader = Loader(&node);
    GraphServices& graph = Graph();
    graph.SetSequence(node, Sequence("shot", 12));
    graph.SetConversion(node, false, 100, 700, 0.5f, 1.5f);
    loader->SetStereoMode("$Vertical");
    graph.SetMovieOption(node, 2); // no movie: nothing changes
    LoaderMedia media;
    ASSERT_TRUE(graph.ReadLoader(node, &media));
    // The reader hands out the loader's own pointer and not a copy, so the caller must not delete
    // it.
    EXPECT_EQ(media.sequence, loader->sequence);
    EXPECT_FALSE(media.hasMovie);
    EXPECT_EQ(media.frameCount, 12);
    EXPECT_FALSE(media.bypass);
    EXPECT_EQ(media.blackLevel, 100);
    EXPECT_EQ(media.whiteLevel, 700);
    EXPECT_FLOAT_EQ(media.stockGamma, 0.5f);
    EXPECT_FLOAT_EQ(media.conversionGamma, 1.5f);
    EXPECT_EQ(media.stereo, "$Vertical");
    EXPECT_EQ(graph.GetLength(node), 12);
    // A node of another kind is refused with false, which callers can use to tell loaders from
    // clips.
    EXPECT_FALSE(graph.ReadLoader(main->CreateNode("ClipV", "v"), &media));
    EXPECT_EQ(loader->movieOption, -1);

    TrackFakeItem* item = Item(40);
    _ClipM* clip = TrackInsertClip(track, item, -1, true);
    _ClipV* version = ClipFindVersion(clip, 0);
    ASSERT_NE(version, nullptr);
    ColorAdjustValues colour;
    // Read first to fill the array with defaults, so that the one changed element is all that
    // differs when it is written back.
    version->GetColorAdjust(colour);
    colour[0] = 2;
    version->SetColorAdjust(colour);
    CropValues crop = {};
    crop[3] = 0.25f;
    version->SetCrop(crop);
    // Added in the order 30, 12 and expected back as 12, 30, since the record lists markers by
    // frame.
    version->AddMarker(30)->DecRef();
    version->AddMarker(12)->DecRef();
    VersionRecord record;
    ASSERT_TRUE(graph.ReadVersion(version, record));
    EXPECT_TRUE(record.hasColorAdjust);
    EXPECT_EQ(record.colorAdjust[0], 2);
    EXPECT_EQ(record.crop[3], 0.25);
    EXPECT_EQ(record.markers, (std::vector<int32_t>{12, 30}));
    // Stereo was never set on this version, so the record has to carry the default zoom of 1 and
    // not 0.
    EXPECT_EQ(record.stereo[2], 1.0);
}

} // namespace

namespace {

// Stereo texts come from project files and scripts: damaged ones give a pair name or none, and a
// loader with one binds, transforms and writes its code without harm.
TEST_F(LoaderTest, DamagedStereoTextsAreHarmless) {
    BaseNode* node = nullptr;
    _Loader* live = Loader(&node);
    live->sequence = Sequence("shot_L", 3);
    // The starting texts are well formed and cover the three shapes: one pair, a layout word and a
    // list of two pairs. Changing valid texts reaches deeper into the parsing than random bytes
    // would.
    const std::vector<MutationBytes> fixtures = {
        MutationBytes{'_', 'L', '[', ':', ':', ']', '_', 'R', '[', ':', ':', ']'},
        MutationBytes{'$', 'H', 'o', 'r', 'i', 'z', 'o', 'n', 't', 'a', 'l', 'S', 'c', 'a', 'l', 'e', 'd'},
        MutationBytes{'L', 'e', 'f', 't', '[', ':', ':', ']', 'R', 'i', 'g', 'h', 't', '[',
                      ':', ':', ']', 'l', '[', ':', ':', ']', 'r', '[', ':', ':', ']'},
    };
    MutationLoopOptions options;
    options.name = "stereo texts";
    // The body returns nothing, as the fatal assertions need, so a failed one ends the work on
    // that single text.
    RunMutationLoop(options, fixtures, [&](const MutationBytes& mutant) {
        const std::string text(mutant.begin(), mutant.end());
        std::string name;
        int32_t flag = -1;
        // Whether a pair is found is left open for an altered text; if one is, the flag must still
        // name one of the two eyes.
        if (_Loader::PairFilename("\\media\\shot_L.0001.dpx", text.c_str(), &name, &flag)) {
            ASSERT_TRUE(flag == 0 || flag == 1) << text;
        }
        live->SetStereoMode(text.c_str());
        const int32_t layout = live->StereoLayout();
        // The bounds are those of the layout table in the test above: -1 for no stereo up to 5 for
        // the scaled vertical layout.
        ASSERT_GE(layout, -1);
        ASSERT_LE(layout, 5);
        // The name itself is not compared, since no expected value exists for an altered text; the
        // call just has to return.
        live->GetStereoPairFilename(1);
        GPULib gpu(nullptr);
        gpu.deviceKind = 3;
        GPUPass* pass = gpu.AddPass("MainPass");
        // A right-eye pass makes the loader use the stereo mode when it writes its texture read,
        // which a pass without an eye might not.
        pass->request.viewFlags = 4;
        GPUNode* gpuNode = pass->AddNode("v", node, -1, 0);
        ASSERT_NE(gpuNode, nullptr);
        ShaderBuildContext context;
        context.pass = pass;
        context.time = 1;
        gpuNode->copy->gpuTform(gpuNode, &context);
        std::string code[3];
        gpuNode->copy->gpuEval(gpuNode, code, 0, 0);
        // Whatever the mode text is, the loader must write a body, as later nodes in a pass refer
        // to its variable.
        ASSERT_FALSE(code[2].empty());
    });
}

} // namespace
