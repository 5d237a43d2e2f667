// The project file's document, written from a project whose timeline is a fake holding subs,
// tracks, clips and versions as plain records: one golden document and the writer's edge cases.
#include "RenderDevices/LowLevel2/SequenceList.h"
#include "app/ProgramMain.h"
#include "media/items/ThumbItem.h"
#include "project/GraphServices.h"
#include "views/layout/PlayerLayout.h"
#include "project/document/ProjectDocument.h"
#include "project/document/tests/ProjectTestSupport.h"
#include "render/QueueControls.h"
#include "render/TrackPlaylist.h"
#include "settings/ProxyGroup.h"
#include "views/guides/ProjectGuide.h"
#include "views/lut/LutEntry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

// The timeline as plain records; each stands for the opaque class it is cast to.
class DocumentTimeline : public GraphServices {
public:
    // A version starts with both flags true and a null source; AddVersion sets the flags from the
    // source it is given. The source is a plain pointer, and the item itself belongs to the
    // project's list.
    struct Version {
        VersionRecord record;
        Thumb_Item* source = nullptr;
        // The two flags give the writer two separate failures: with hasSource false it warns of no
        // input, and with hasSource true but hasGraph false it warns that no instance was found.
        bool hasSource = true;
        bool hasGraph = true;
    };
    // Versions are held through unique_ptr, so their addresses stay the same when the vector
    // grows. The tests and the code under test keep those addresses as handles, which a vector of
    // plain values would invalidate.
    struct Clip {
        ClipRecord record;
        std::vector<std::unique_ptr<Version>> versions;
    };
    struct Track {
        TrackRecord record;
        std::vector<std::unique_ptr<Clip>> clips;
    };
    struct Graph {
        std::vector<std::unique_ptr<Track>> tracks;
    };
    // The main graph exists from the start, so an item without tracks has an empty graph rather
    // than none. The identifier stays unset unless a test gives one.
    struct Library {
        std::string name;
        std::optional<std::string> identifier;
        std::unique_ptr<Graph> main = std::make_unique<Graph>();
    };

    // These overloads turn an opaque handle back into the record behind it. They are valid only
    // for pointers that this class cast in the first place, since nothing checks the type; the
    // opaque classes themselves are never dereferenced here.
    static Library* Of(GraphLibB* library) { return reinterpret_cast<Library*>(library); }
    static Graph* Of(BaseGraph* graph) { return reinterpret_cast<Graph*>(graph); }
    static Track* Of(_TrackM* track) { return reinterpret_cast<Track*>(track); }
    static Clip* Of(_ClipM* clip) { return reinterpret_cast<Clip*>(clip); }
    static Version* Of(_ClipV* version) { return reinterpret_cast<Version*>(version); }

    // A rendered item of a new library of that name, held by the project.
    Thumb_Render* AddItem(PlxProject* project, const char* name) {
        // The library goes into the timeline's list first and the item then keeps a bare pointer
        // to it, so the timeline must outlive any use of the item's library.
        libraries.push_back(std::make_unique<Library>());
        libraries.back()->name = name;
        auto* item = new Thumb_Render(nullptr, project);
        item->library = reinterpret_cast<GraphLibB*>(libraries.back().get());
        item->name = name;
        // The day is the fourth field and the third is left at zero, as in the stamp used by
        // Document: this is 4 March 2026, 05:06:07. A fixed time keeps the output repeatable.
        item->creationTime = DateTime{2026, 3, 0, 4, 5, 6, 7, 0};
        item->creationUser = "ana";
        project->Items.push_back(item); // the creator's reference goes to the project
        return item;
    }
    // The item needs a library, as AddItem gives it: MainGraph returns null without one, and the
    // result is used here unchecked. The returned track stays owned by the graph.
    Track* AddTrack(Thumb_Render* sub, const char* name) {
        Graph* graph = Of(MainGraph(sub->library));
        graph->tracks.push_back(std::make_unique<Track>());
        graph->tracks.back()->record.name = name;
        return graph->tracks.back().get();
    }
    // In and out are stored as given, with no ordering or rounding, so a test can hand the writer
    // an out point that lies before the in point.
    static Clip* AddClip(Track* track, double in, double out) {
        track->clips.push_back(std::make_unique<Clip>());
        track->clips.back()->record.inPoint = in;
        track->clips.back()->record.outPoint = out;
        return track->clips.back().get();
    }
    static Version* AddVersion(Clip* clip, Thumb_Item* source) {
        clip->versions.push_back(std::make_unique<Version>());
        clip->versions.back()->source = source;
        // A null source clears both flags, which the writer sees as a version without input. A
        // test that wants a source without a graph clears hasGraph afterwards on the returned
        // version.
        clip->versions.back()->hasSource = clip->versions.back()->hasGraph = source != nullptr;
        return clip->versions.back().get();
    }

    std::optional<std::string> LibraryIdentifier(GraphLibB* library) override {
        return Of(library)->identifier;
    }
    // A null library gives a null name here and a null graph in MainGraph, while LibraryIdentifier
    // needs a real library.
    const char* LibraryName(GraphLibB* library) override {
        return library ? Of(library)->name.c_str() : nullptr;
    }
    BaseGraph* MainGraph(GraphLibB* library) override {
        return library ? reinterpret_cast<BaseGraph*>(Of(library)->main.get()) : nullptr;
    }
    const char* GraphName(BaseGraph*) override { return "comp"; }
    bool GraphHasTrack(BaseGraph* graph) override { return graph && !Of(graph)->tracks.empty(); }
    // The cursor holds the index of the next track and must start at 0. It moves only when a track
    // is returned: with two tracks the calls give the first, the second, then null with the cursor
    // resting at 2. A negative cursor becomes a huge size_t and also gives null.
    _TrackM* GraphNextTrack(BaseGraph* graph, int32_t* cursor) override {
        auto& tracks = Of(graph)->tracks;
        return size_t(*cursor) < tracks.size() ? reinterpret_cast<_TrackM*>(tracks[size_t((*cursor)++)].get())
                                               : nullptr;
    }
    // Works by the same cursor rule as GraphNextTrack, with a separate cursor for each track being
    // walked.
    _ClipM* TrackNextClip(_TrackM* track, int32_t* cursor) override {
        auto& clips = Of(track)->clips;
        return size_t(*cursor) < clips.size() ? reinterpret_cast<_ClipM*>(clips[size_t((*cursor)++)].get())
                                              : nullptr;
    }
    int32_t ClipVersionCount(_ClipM* clip) override { return int32_t(Of(clip)->versions.size()); }
    // The sign is tested before the cast to size_t, and an index outside the list gives null
    // instead of reading past the end.
    _ClipV* ClipVersion(_ClipM* clip, int32_t index) override {
        auto& versions = Of(clip)->versions;
        return index >= 0 && size_t(index) < versions.size()
                   ? reinterpret_cast<_ClipV*>(versions[size_t(index)].get())
                   : nullptr;
    }
    // The whole record is copied out, so what the caller does to its copy leaves the timeline
    // unchanged. This and the next two readers always succeed; a missing source is reported
    // through SourceItemOf instead.
    bool ReadTrack(_TrackM* track, TrackRecord& record) override {
        record = Of(track)->record;
        return true;
    }
    bool ReadClip(_ClipM* clip, ClipRecord& record) override {
        record = Of(clip)->record;
        return true;
    }
    bool ReadVersion(_ClipV* version, VersionRecord& record) override {
        record = Of(version)->record;
        return true;
    }
    // Uses find rather than the index operator, so asking about an item does not create a loader
    // for it. An item that no test gave a loader yields null. Map nodes do not move, so the
    // returned address survives later insertions.
    BaseNode* GetItemLoader(Thumb_Item* item) override {
        auto found = loaders.find(item);
        return found == loaders.end() ? nullptr : reinterpret_cast<BaseNode*>(&found->second);
    }
    bool ReadLoader(BaseNode* node, LoaderMedia* media) override {
        auto* loader = reinterpret_cast<Loader*>(node);
        *media = loader->media;
        // Set after the copy above, which would otherwise overwrite it. The pointer is borrowed:
        // the loader keeps ownership, and it is null when the loader has no sequence.
        media->sequence = loader->sequence.get();
        // Only the first reference can carry an output sequence, and without references there is
        // nothing to attach it to. When referenceSequence is unset the pointer is null and the
        // writer falls back to the loader's own sequence.
        if (!media->references.empty()) media->references.front().sequence = loader->referenceSequence.get();
        return true;
    }
    // A sequence in the folder as stored, of files prefix, frame in that many digits, suffix.
    static std::unique_ptr<FileSequence> Sequence(const char* folder, const char* prefix, const char* suffix,
                                                  const std::vector<int32_t>& frames, int32_t digits = 4) {
        auto sequence = std::make_unique<FileSequence>();
        sequence->SetFolder(folder, nullptr);
        sequence->SetAffixes(prefix, suffix);
        for (int32_t frame : frames) {
            char name[256];
            // The star takes the width from digits and pads with zeros: prefix "r.", 3 digits,
            // frame 5 and suffix ".exr" give "r.005.exr". A frame with more digits than the width
            // is printed in full.
            std::snprintf(name, sizeof name, "%s%0*d%s", prefix, digits, frame, suffix);
            sequence->AddEntry(name, frame);
        }
        return sequence;
    }

    // The item's loader node: what it reads, its own sequence and its first reference's output.
    struct Loader {
        // The sequence pointers inside media are filled in by ReadLoader from the two owners
        // below, so a test sets those owners and not the pointers.
        LoaderMedia media;
        std::unique_ptr<FileSequence> sequence;
        std::unique_ptr<FileSequence> referenceSequence;
    };
    // Both flags are optional and are written before the result is chosen. A version without a
    // graph returns null even if its source is set, which lets the caller tell the reasons apart
    // by the flags.
    Thumb_Item* SourceItemOf(_ClipV* version, bool* hasSource, bool* hasGraph) override {
        if (hasSource) *hasSource = Of(version)->hasSource;
        if (hasGraph) *hasGraph = Of(version)->hasGraph;
        return Of(version)->hasGraph ? Of(version)->source : nullptr;
    }

    std::vector<std::unique_ptr<Library>> libraries;
    // Keyed by item address. Tests hold references to one loader while adding another, which is
    // allowed because inserting into a std::map leaves existing elements in place.
    std::map<Thumb_Item*, Loader> loaders;
};

class ProjectDocumentTest : public ProjectFixture {
protected:
    ProjectDocumentTest() {
        // The fake is installed before the project is made, so graph questions asked from then on
        // reach it.
        SetGraphServices(&timeline);
        std::memcpy(savedBuild, BuildDateText, sizeof savedBuild);
        // The text is replaced for the length of the test, because a real build date would differ
        // from one build to the next and a byte-for-byte comparison needs stable text. The whole
        // array is saved first and put back by the destructor.
        std::snprintf(BuildDateText, sizeof BuildDateText, "%s", "Dec 15 2026");
        project = NewProject("reel");
    }
    ~ProjectDocumentTest() override {
        std::memcpy(BuildDateText, savedBuild, sizeof savedBuild);
        // References are dropped while the fake is still installed and its libraries still exist,
        // because the timeline member is destroyed only after this body ends.
        for (PlxProject* each : made)
            each->DecRef();
        // The references have just been given up, so the pointers must not stay in the list for
        // anyone to use or release again.
        made.clear();
        SetGraphServices(nullptr);
    }

    // The document, stamped 2026-12-15 12:34:56 UTC; the console's warnings in *console.
    std::string Document(std::string* console = nullptr) {
        // Each capture must be ended by GetCapturedStdout before another can start. The check on
        // WriteDocument is therefore an EXPECT, which lets the function go on to end the capture
        // and return whatever text was written.
        testing::internal::CaptureStdout();
        std::string text;
        EXPECT_TRUE(project->WriteDocument(text, DateTime{2026, 12, 0, 15, 12, 34, 56, 0}));
        std::string out = testing::internal::GetCapturedStdout();
        if (console) *console = out;
        return text;
    }

    DocumentTimeline timeline;
    // Document writes whichever project this points to, so a test that builds several projects
    // must reassign it before each call.
    PlxProject* project = nullptr;
    char savedBuild[sizeof BuildDateText];
};

// Every section of the document from a project that uses each of them, byte for byte.
TEST_F(ProjectDocumentTest, AFullProjectWritesTheGoldenDocument) {
    project->SetFPS(24.0);
    project->SetWidth(2048);
    project->SetHeight(1080);
    project->SetFrameHold(2);
    project->SetHoldPrevious(true);
    project->AudioLock = 1;

    Thumb_Render* plate = timeline.AddItem(project, "plate");
    Thumb_Render* comp = timeline.AddItem(project, "comp_v2");
    timeline.AddItem(project, "unused"); // used by no version: not written
    Thumb_Render* edit = timeline.AddItem(project, "edit");
    // A one-file sequence, and a sequence of two runs with a loader's settings.
    DocumentTimeline::Loader& still = timeline.loaders[plate];
    still.media.identifier = "ldr-plate";
    // A single frame is written as a plain file name and not as a pattern; the edge case with
    // "one.0001.dpx" shows the form.
    still.sequence = DocumentTimeline::Sequence("/shows/reel/", "plate.", ".dpx", {1001});
    DocumentTimeline::Loader& shots = timeline.loaders[comp];
    // Frame 11 is left out, which splits the list into the runs 1-10 and 12-20.
    shots.sequence =
        DocumentTimeline::Sequence("Shots:comp/", "comp_v2.", ".exr",
                                   {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 14, 15, 16, 17, 18, 19, 20});
    shots.media.bypass = false;
    shots.media.speed = 0.5f;
    shots.media.lutFile = "Luts:film.cube";
    shots.media.stereo = "left.[::]right.[::]";
    shots.media.selectedOutput = 2; // the first reference's index
    LoaderReference compRef, unnamed;
    compRef.fileName = "Shots:ref/ref.####.dpx";
    compRef.output = 7;
    compRef.useCompRange = true;
    compRef.compIn = 1001;
    compRef.compOut = 1100;
    // This reference has an output but no file name, beside one that has both.
    unnamed.output = 3;
    shots.media.references = {compRef, unnamed}; // no output sequence: the loader's own is written
    shots.media.audioFile = "Media:comp.wav";
    // Becomes a second sub further down through a track of its own, also called "Main", so track
    // names repeat across subs.
    Thumb_Render* alt = timeline.AddItem(project, "alt");

    DocumentTimeline::Of(edit->library)->identifier = "lib-edit";
    DocumentTimeline::Track* main = timeline.AddTrack(edit, "Main");
    main->record.identifier = "trk-1";
    main->record.editLock = 1.0;
    DocumentTimeline::Clip* first = DocumentTimeline::AddClip(main, 10.7, 20.2);
    first->record.identifier = "clip-1";
    first->record.dissolveIn = 4.9;
    DocumentTimeline::Version* v0 = DocumentTimeline::AddVersion(first, plate);
    v0->record.identifier = "ver-0";
    v0->record.mediaIn = 1001.0;
    v0->record.userFrame = 1005.0;
    // The current and previous status differ here, while in the second version below they are
    // equal; the two versions cover both sides of that comparison.
    v0->record.status = "Approved";
    v0->record.prevStatus = "Pending";
    v0->record.assign = "None";
    v0->record.prevAssign = "bob";
    v0->record.hasColorAdjust = true;
    v0->record.colorAdjust[0] = 1.25f;  // red gain
    v0->record.colorAdjust[10] = -0.5f; // temperature
    v0->record.stereo[0] = 0.125;
    // The sixteen crop values run left eye then right, each by corner with x before y, so index 5
    // is written as L_BLY.
    v0->record.crop[5] = 0.1;
    v0->record.markers = {1012, 1003};
    DocumentTimeline::Version* v1 = DocumentTimeline::AddVersion(first, comp);
    v1->record.mediaIn = 1.0;
    v1->record.status = "Pending";
    v1->record.prevStatus = "Pending";
    // In and out are equal, the case where the writer moves the out point one frame on, as the
    // edge case with 5 and 6 shows.
    DocumentTimeline::Clip* second = DocumentTimeline::AddClip(main, 30, 30);
    DocumentTimeline::AddVersion(second, comp);
    second->record.dissolveOut = 2.0;
    timeline.AddTrack(edit, "Temp");
    timeline.AddTrack(alt, "Main");

    auto audio = std::make_unique<ProjectAudio>();
    audio->fileName = "Media:sound\\edit.wav";
    audio->slip = -0.5;
    audio->ownerName = "edit";
    project->Audio.push_back(std::move(audio));

    _Queue3* queue = project->RenderControl->QueueCreate("Dailies");
    _Queue3Out* dpx = queue->OutputCreate("frames");
    dpx->interfaceKind = 3;
    dpx->format = 5;
    dpx->quality = 0.875;
    dpx->width = 1920;
    dpx->height = 1080;
    dpx->processAudio = true; // not for sequences
    dpx->burnTimecode = true;
    dpx->SetFilename("Out:dailies\\frames.dpx");
    _Queue3Out* half = queue->OutputCreate("half");
    half->interfaceKind = 1;
    half->format = 1;
    // A negative width means a percentage, here 50%, and the height beside it is then not used:
    // the percentage edge case expects Height="0" for the same values.
    half->width = -50;
    half->height = 400;
    half->rescaleMode = 1;
    half->stereoMode = 2;
    half->frameRate = 25.0;
    half->processAudio = true;
    project->RenderControl->QueueCreate("Nothing"); // no outputs: not written

    project->PlayerStereoChoice = 3;
    PlayerLayout_Layout* review = project->Layouts->LayoutCreate("review");
    layoutViewer* viewer = review->ViewerCreate("left");
    viewer->SetPosition(1, 0);
    // A viewer's source resolves through the render engine, which this timeline stands in for:
    // the viewer keeps no source here and the golden's source reference is left out below.
    viewer->SetFrameOffset(-3);
    review->ViewerCreate("right")->SetPosition(2, 0);
    review->viewport.SetContentRect({0, 0, 100, 100});
    review->viewport.SetWorldRangeX(-0.6f, 99.5f);
    review->viewport.SetWorldRangeY(10.4f, 200.0f);
    project->Layouts->LayoutCreate("Default2");

    _proxyGroup* group = new _proxyGroup(project, "farm");
    group->pathDepth = 2;
    group->AddPath("Proxy:\\half\\");
    project->ProxyGroups.push_back(group);
    // A group named "Global" is left out of the document, as an edge case below also checks.
    project->ProxyGroups.push_back(new _proxyGroup(project, "Global"));

    project->LoadedSub = "edit";
    project->LoadedTrack = "Main";
    project->HistoryCount = 6;
    project->LutFolder = "\\luts\\";
    LutEntry* lut = project->AddLut("\\luts\\show.cube", false);
    project->AddLut("\\luts\\other.cube", false);
    // The slot points to the entry that AddLut returned, so the list and the slot share one LUT.
    project->LutSlots[1] = lut;
    auto* guide = new ProjectGuide(project);
    guide->path = "\\guides\\frame.gde";
    project->Guides.push_back(guide);
    // The same guide sits in the list and in the slot; it is not a second copy.
    project->GuideSlots[0] = guide;
    _trackPlaylist* playlist = project->CreatePlaylist();
    playlist->subName = "edit";
    playlist->trackName = "Main";
    playlist->SetPlayPathKeys({{0.0, 1.0}, {12.0, 0.0}, {24.0, 0.25}});

    const std::string document = Document();
    // Writing the document raises the history count by one, from the 6 set above to 7, so a second
    // call to Document here would give different text.
    EXPECT_EQ(project->HistoryCount, 7);
    const std::string golden = std::string(PLX_GOLDEN_DIR) + "/full.plxprj";
    // With the variable set, the golden is replaced by the current output before it is read back,
    // so the comparison then proves little; look over the new file and run again without the
    // variable. The temporary stream closes at the end of the statement, so the read below sees
    // the complete file.
    if (std::getenv("PLX_WRITE_GOLDEN")) std::ofstream(golden, std::ios::binary) << document;
    std::ifstream in(golden, std::ios::binary);
    std::stringstream expected;
    // If the golden cannot be opened, nothing is copied, the wanted text stays empty and the
    // comparison fails.
    expected << in.rdbuf();
    std::string wanted = expected.str();
    const std::string withSource = "<Viewer Name=\"left\" X=\"1\" Y=\"0\">\n"
                                   "          <SourceReference Name=\"plate\" FrameOffset=\"-3\"/>\n"
                                   "        </Viewer>";
    // The search result is tested first because replace throws when given npos. A golden that
    // already has the short viewer form is compared as it stands.
    if (const size_t at = wanted.find(withSource); at != std::string::npos)
        wanted.replace(at, withSource.size(), "<Viewer Name=\"left\" X=\"1\" Y=\"0\"/>");
    EXPECT_EQ(document, wanted);
}

// The writer's rules, one small project per case.
TEST_F(ProjectDocumentTest, EdgeCasesOfTheDocument) {
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas below cannot capture and get the timeline and
        // project as arguments.
        void (*build)(DocumentTimeline& timeline, PlxProject* project);
        // Pieces are looked for as exact substrings, so spaces and line breaks inside them are
        // part of the check, while their order in the document is not.
        std::vector<const char*> present;
        std::vector<const char*> absent;
    };
    const Case cases[] = {
        {"a project without subs",
         [](DocumentTimeline&, PlxProject*) {},
         {"<Media/>", "<Subs/>", "<Proxy>\n    <ProxyGroups>", "<Info>",
          "<LastSaved>20261215-123456</LastSaved>"},
         {"<Player>", "<PlayerLayouts>", "<Playlists>", "<Queue "}},
        {"out equal to in",
         [](DocumentTimeline& timeline, PlxProject* project) {
             auto* sub = timeline.AddItem(project, "sub");
             // Fractions are cut off, so 5.9 and 5.0 both become 5. A clip must not end where it
             // starts, so the out point is written as 6.
             DocumentTimeline::AddVersion(DocumentTimeline::AddClip(timeline.AddTrack(sub, "T"), 5.9, 5.0),
                                          timeline.AddItem(project, "m"));
         },
         {"InPoint=\"5\" OutPoint=\"6\" Name=\"m\""},
         {}},
        {"a first version without media",
         [](DocumentTimeline& timeline, PlxProject* project) {
             auto* sub = timeline.AddItem(project, "sub");
             auto* clip = DocumentTimeline::AddClip(timeline.AddTrack(sub, "T"), 0, 10);
             // The first version decides for the clip: without media there, the clip is written as
             // a closed element named "0" with no version list, although the second version has
             // media.
             DocumentTimeline::AddVersion(clip, nullptr);
             DocumentTimeline::AddVersion(clip, timeline.AddItem(project, "m"));
         },
         {"Name=\"0\"/>"},
         {"<Versions>", "<Dissolve"}},
        {"an item that reads nothing",
         [](DocumentTimeline& timeline, PlxProject* project) {
             auto* sub = timeline.AddItem(project, "sub");
             auto* item = timeline.AddItem(project, "m");
             // The loader exists but has neither sequence nor movie, so the media entry carries
             // its identifier alone, without the item's name.
             timeline.loaders[item].media.identifier = "ldr-9";
             DocumentTimeline::AddVersion(DocumentTimeline::AddClip(timeline.AddTrack(sub, "T"), 0, 10),
                                          item);
         },
         {"<Media>\n    <Clip UUID=\"ldr-9\"/>\n  </Media>"},
         {"ItemName"}},
        {"a first reference's output sequence before the loader's own",
         [](DocumentTimeline& timeline, PlxProject* project) {
             auto* sub = timeline.AddItem(project, "sub");
             auto* item = timeline.AddItem(project, "m");
             DocumentTimeline::Loader& loader = timeline.loaders[item];
             loader.sequence = DocumentTimeline::Sequence("/own/", "a.", ".dpx", {1});
             // Three digits are written as three @ signs and the gap at 8 splits the runs, giving
             // 5-7,9@@@. Slashes in the folder come out as doubled backslashes. The loader's own
             // frame must not appear.
             loader.referenceSequence = DocumentTimeline::Sequence("/out/", "r.", ".exr", {5, 6, 7, 9}, 3);
             loader.media.references.resize(2);
             loader.media.references[1].fileName = "/c/second.comp";
             // The reference is written under its output number, 4. Its place in the list and the
             // selected output are both 1, so an Index of 1 in the text would mean the wrong value
             // was used.
             loader.media.references[1].output = 4;
             loader.media.selectedOutput = 1;
             DocumentTimeline::AddVersion(DocumentTimeline::AddClip(timeline.AddTrack(sub, "T"), 0, 10),
                                          item);
         },
         {"<FilePattern>\\\\out\\\\r.5-7,9@@@.exr</FilePattern>",
          "<Reference Index=\"4\" UseCompRange=\"0\" CompRangeIn=\"0\" CompRangeOut=\"0\">\n"
          "        <Filename>/c/second.comp</Filename>"},
         {"a.0001", "Index=\"1\""}},
        {"a sequence and a movie in one loader",
         [](DocumentTimeline& timeline, PlxProject* project) {
             auto* sub = timeline.AddItem(project, "sub");
             auto* item = timeline.AddItem(project, "m");
             DocumentTimeline::Loader& loader = timeline.loaders[item];
             loader.sequence = DocumentTimeline::Sequence("/s/", "one.", ".dpx", {1});
             // With both present the sequence wins: neither the movie's name nor its frame count
             // is written.
             loader.media.hasMovie = true;
             loader.media.movieFile = "/s/one.mov";
             loader.media.frameCount = 48;
             DocumentTimeline::AddVersion(DocumentTimeline::AddClip(timeline.AddTrack(sub, "T"), 0, 10),
                                          item);
         },
         {"<Clip ItemName=\"m\">\n      <Filename>\\\\s\\\\one.0001.dpx</Filename>"},
         {"Frames=", ".mov"}},
        {"a movie with its frame count and no sequence settings",
         [](DocumentTimeline& timeline, PlxProject* project) {
             auto* sub = timeline.AddItem(project, "sub");
             auto* item = timeline.AddItem(project, "m");
             LoaderMedia& media = timeline.loaders[item].media;
             media.hasMovie = true;
             media.movieFile = "/s/take.mov";
             media.frameCount = 48;
             // Conversion, settings and audio set on a movie are left out of the document, though
             // the same kinds of values are set on the loader of a sequence in the full project.
             media.bypass = false;
             media.aspectX = 2.0f;
             media.audioFile = "/s/take.wav";
             DocumentTimeline::AddVersion(DocumentTimeline::AddClip(timeline.AddTrack(sub, "T"), 0, 10),
                                          item);
         },
         {"<Clip ItemName=\"m\" Frames=\"48\">\n      <Filename>\\\\s\\\\take.mov</Filename>"},
         {"<Conversion", "<Settings", "<AudioReference"}},
        {"an item used only outside subs",
         [](DocumentTimeline& timeline, PlxProject* project) {
             timeline.AddItem(project, "loose");
             // A track without clips is enough to make the item a sub, while the item above has no
             // track and no version using it, so it appears nowhere.
             timeline.AddTrack(timeline.AddItem(project, "sub"), "T");
         },
         {"<Media/>", "<Sub Name=\"sub\">"},
         {"loose"}},
        {"a default layout and a global proxy group in other cases",
         [](DocumentTimeline&, PlxProject* project) {
             project->Layouts->LayoutCreate("shown")->ViewerCreate("v");
             project->Layouts->LayoutCreate("other");
             for (auto& layout : project->Layouts->layouts)
                 if (layout->name == "other") layout->name = "DEFAULT";
             project->ProxyGroups.push_back(new _proxyGroup(project, "Global"));
         },
         {"<PlayerLayout Name=\"shown\">", "<ProxyGroup Name=\"local\""},
         {"DEFAULT", "Global", "Name=\"default\""}},
        {"a status None beside a different previous status",
         [](DocumentTimeline& timeline, PlxProject* project) {
             auto* sub = timeline.AddItem(project, "sub");
             auto* version =
                 DocumentTimeline::AddVersion(DocumentTimeline::AddClip(timeline.AddTrack(sub, "T"), 0, 10),
                                              timeline.AddItem(project, "m"));
             // A status of "None" counts as no status and is left out, but the previous one still
             // differs and is written. The text "(null)" counts as empty too, so neither
             // assignment appears.
             version->record.status = "None";
             version->record.prevStatus = "Pending";
             version->record.assign = "(null)";
             version->record.prevAssign = "(null)";
         },
         {"<Version Index=\"0\" InPoint=\"0\" PrevStatus=\"Pending\"/>"},
         {"Status=\"None\"", "Assign", "<ColorAdjust", "<Crop", "<StereoAdjust", "<Markers"}},
        {"neutral colour values, and one crop corner",
         [](DocumentTimeline& timeline, PlxProject* project) {
             auto* sub = timeline.AddItem(project, "sub");
             auto* version =
                 DocumentTimeline::AddVersion(DocumentTimeline::AddClip(timeline.AddTrack(sub, "T"), 0, 10),
                                              timeline.AddItem(project, "m"));
             version->record.hasColorAdjust = true;
             // Only values away from neutral are written, so this gives one attribute even though
             // the colour block is switched on.
             version->record.colorAdjust[12] = 0.5f; // right
             // Crop works the other way: one corner away from zero writes all sixteen values, the
             // rest as 0.
             version->record.crop[15] = -0.25;
         },
         {"<ColorAdjust Right=\"0.5000\"/>", "<Crop L_TLX=\"0\" L_TLY=\"0\" L_TRX=\"0\" L_TRY=\"0\" "
                                             "L_BLX=\"0\" L_BLY=\"0\" L_BRX=\"0\" L_BRY=\"0\" "
                                             "R_TLX=\"0\" R_TLY=\"0\" R_TRX=\"0\" R_TRY=\"0\" R_BLX=\"0\" "
                                             "R_BLY=\"0\" R_BRX=\"0\" R_BRY=\"-0.25\"/>"},
         {"RedGain", "Temperature"}},
        {"a percentage width",
         [](DocumentTimeline&, PlxProject* project) {
             // Both names may be null: the queue and its output are still created and written.
             _Queue3Out* output = project->RenderControl->QueueCreate(nullptr)->OutputCreate(nullptr);
             output->width = -50;
             output->height = 400;
         },
         {"Width=\"50%\" Height=\"0\""},
         {"Bits="}},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh project, while the timeline is shared and keeps the records of
        // earlier cases. Items belong to a project, so a case does not see those of the others.
        project = NewProject("reel");
        c.build(timeline, project);
        const std::string document = Document();
        for (const char* piece : c.present)
            EXPECT_NE(document.find(piece), std::string::npos) << c.what << ": " << piece << "\n" << document;
        for (const char* piece : c.absent)
            EXPECT_EQ(document.find(piece), std::string::npos) << c.what << ": " << piece << "\n" << document;
    }

    // Versions whose source is missing are warned about and leave the media list.
    project = NewProject("reel");
    auto* sub = timeline.AddItem(project, "sub");
    auto* clip = DocumentTimeline::AddClip(timeline.AddTrack(sub, "T"), 0, 10);
    Thumb_Render* shown = timeline.AddItem(project, "m");
    timeline.loaders[shown].media.hasMovie = true;
    timeline.loaders[shown].media.movieFile = "/movies/m.mov";
    DocumentTimeline::AddVersion(clip, shown);
    // Version 1 has no source, so both flags are false and the missing input is what gets
    // reported.
    DocumentTimeline::AddVersion(clip, nullptr);
    // Version 2 keeps its source and loses only the graph, so the warning is about the instance,
    // and the item must not reach the media list.
    DocumentTimeline::AddVersion(clip, timeline.AddItem(project, "graphless"))->hasGraph = false;
    std::string console;
    const std::string document = Document(&console);
    EXPECT_NE(console.find("WARNING: no input for version 1\n"), std::string::npos) << console;
    EXPECT_NE(console.find("WARNING: no instance found for version 2\n"), std::string::npos) << console;
    EXPECT_EQ(document.find("ItemName=\"graphless\""), std::string::npos);
    // No frame count is set for this movie, so the tag ends after the name, unlike the case with
    // Frames="48".
    EXPECT_NE(document.find("<Clip ItemName=\"m\">\n      <Filename>\\\\movies\\\\m.mov</Filename>"),
              std::string::npos)
        << document;

    // Sequence patterns and the path form of media names.
    struct Pattern {
        // The order is kept and only neighbouring entries that rise by one are joined: 5, 3, 4
        // becomes 5,3-4 and not 3-5. A single frame stands alone without a dash.
        std::vector<int32_t> frames;
        // Four digits are written as one # sign, other widths as that many @ signs: 3 gives @@@
        // and 2 gives @@.
        int32_t digits;
        const char* text;
    } patterns[] = {{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 14, 15, 16, 17, 18, 19, 20},
                     4,
                     "Shots:a/plate.1-10,12-20#.dpx"},
                    {{7}, 3, "Shots:a/plate.7@@@.dpx"},
                    {{5, 3, 4}, 2, "Shots:a/plate.5,3-4@@.dpx"}};
    for (const Pattern& p : patterns)
        EXPECT_EQ(ProjectFramePattern("Shots:a/", "plate.", p.frames, p.digits, ".dpx"), p.text);
    // A forward slash and a single backslash both become two backslashes, and the volume name
    // before the colon is left alone.
    EXPECT_EQ(ProjectMediaPathText("Shots:a/b\\c.dpx"), "Shots:a\\\\b\\\\c.dpx");
}
