// Saving and loading a project of 2,000 clips (or the count of "--records=N") with three versions
// each in four subs (a timeline of plain records): the save (the document made, then written)
// against writing the same bytes alone, and the translation of the file into its script (parsed,
// then turned into text) against libxml2 parsing the same file alone. Then, on real projects of the
// clip counts given as the other arguments (default 300) with three versions each (media items
// dropped from image files, built through the Lua object tables), the run of the generated text
// through those tables into a new project, as loading does, against the translation of the same
// file alone, and the save of the loaded project (the document made, which the main thread does, and
// its bytes written, which the save thread does: the main thread's share of the save); with several
// counts, the exponent of the growth from each to the next and from the first to the last, and the
// peak resident memory. A load that does not give back every clip
// fails the run (exit status 1). Ratios are baseline time over ours (1: as fast). Run it pinned
// (taskset -c N); the machine's load is printed with the figures.
#include "BenchStats.h"
#include "RenderDevices/LowLevel2/Files.h"
#include "app/App_Plx.h"
#include "graph/RenderLib.h"
#include "graph/Tracks.h"
#include "media/items/ThumbItem.h"
#include "orvel/dialogs/XmlAccess.h"
#include "project/GraphServices.h"
#include "project/document/PlxProject.h"
#include "project/document/ProjectLoader.h"
#include "script/testing/TempFolder.h"
#include "settings/base/tests/SettingsTestSupport.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <time.h>

namespace {

constexpr int kSubs = 4;
constexpr int kDefaultClips = 2000;
constexpr int kVersions = 3;
constexpr int kRunClips = 300;

// The timeline as records: subs with one track of clips, each version showing a movie item.
class BenchTimeline : public GraphServices {
public:
    struct Clip {
        ClipRecord record;
        std::vector<Thumb_Item*> versions;
    };
    struct Track {
        TrackRecord record;
        std::vector<Clip> clips;
    };
    struct Library {
        std::string name;
        std::vector<Track> tracks;
        LoaderMedia loader;
    };

    Thumb_Render* AddItem(PlxProject* project, const std::string& name) {
        libraries.push_back(std::make_unique<Library>());
        libraries.back()->name = name;
        auto* item = new Thumb_Render(nullptr, project);
        item->library = reinterpret_cast<GraphLibB*>(libraries.back().get());
        item->name = name;
        project->Items.push_back(item);
        return item;
    }
    static Library* Of(GraphLibB* library) { return reinterpret_cast<Library*>(library); }
    static Library* Of(BaseGraph* graph) { return reinterpret_cast<Library*>(graph); }
    static Track* Of(_TrackM* track) { return reinterpret_cast<Track*>(track); }
    static Clip* Of(_ClipM* clip) { return reinterpret_cast<Clip*>(clip); }

    const char* LibraryName(GraphLibB* library) override {
        return library ? Of(library)->name.c_str() : nullptr;
    }
    BaseGraph* MainGraph(GraphLibB* library) override { return reinterpret_cast<BaseGraph*>(library); }
    const char* GraphName(BaseGraph*) override { return "comp"; }
    bool GraphHasTrack(BaseGraph* graph) override { return graph && !Of(graph)->tracks.empty(); }
    _TrackM* GraphNextTrack(BaseGraph* graph, int32_t* cursor) override {
        auto& tracks = Of(graph)->tracks;
        return size_t(*cursor) < tracks.size() ? reinterpret_cast<_TrackM*>(&tracks[size_t((*cursor)++)])
                                               : nullptr;
    }
    _ClipM* TrackNextClip(_TrackM* track, int32_t* cursor) override {
        auto& clips = Of(track)->clips;
        return size_t(*cursor) < clips.size() ? reinterpret_cast<_ClipM*>(&clips[size_t((*cursor)++)])
                                              : nullptr;
    }
    int32_t ClipVersionCount(_ClipM* clip) override { return int32_t(Of(clip)->versions.size()); }
    _ClipV* ClipVersion(_ClipM* clip, int32_t index) override {
        // A version stands for its index within the clip.
        return reinterpret_cast<_ClipV*>(&Of(clip)->versions[size_t(index)]);
    }
    bool ReadTrack(_TrackM* track, TrackRecord& record) override {
        record = Of(track)->record;
        return true;
    }
    bool ReadClip(_ClipM* clip, ClipRecord& record) override {
        record = Of(clip)->record;
        return true;
    }
    bool ReadVersion(_ClipV*, VersionRecord& record) override {
        record = VersionRecord();
        record.status = "Pending";
        return true;
    }
    Thumb_Item* SourceItemOf(_ClipV* version, bool* hasSource, bool* hasGraph) override {
        if (hasSource) *hasSource = true;
        if (hasGraph) *hasGraph = true;
        return *reinterpret_cast<Thumb_Item**>(version);
    }
    BaseNode* GetItemLoader(Thumb_Item* item) override {
        auto* rendered = dynamic_cast<Thumb_Render*>(item);
        return rendered ? reinterpret_cast<BaseNode*>(rendered->library) : nullptr;
    }
    bool ReadLoader(BaseNode* node, LoaderMedia* media) override {
        *media = reinterpret_cast<Library*>(node)->loader;
        return true;
    }

    std::vector<std::unique_ptr<Library>> libraries;
};

// The machine's load averages, for the record beside the figures.
std::string BenchLoad() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// The CPU time the calling thread has used.
double ThreadCpuMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

double BenchMilliseconds(const std::chrono::steady_clock::time_point& start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// A project of one sub with the given number of clips of kVersions versions, each version an item of two
// image files, built by a script through the object tables; its document.
std::string BenchRealDocument(App_Plx* app, RenderLib* engine, const std::string& folder, int clips) {
    auto* project = new PlxProject(app, nullptr, engine, "real");
    app->projects.push_back(project);
    app->activeProject = project;
    // Two locals for every clip: a Lua function holds at most 32,767 local variables over its whole
    // text (declared in blocks or not), which stopped the script of 10,000 clips with declarations
    // of its own.
    std::string script =
        "local p = App():Project()\nlocal t = p:SubCreate('reel'):TrackCreate('Main')\nlocal clip, it\n";
    for (int c = 0; c < clips; ++c) {
        for (int v = 0; v < kVersions; ++v) {
            const std::string stem = folder + "/shot" + std::to_string(c) + "_v" + std::to_string(v);
            for (int frame = 1; frame <= 2; ++frame)
                std::ofstream(stem + ".000" + std::to_string(frame) + ".jpg").put('\0');
            script += "it = p:DropFiles({[[" + stem + ".0001.jpg]], [[" + stem + ".0002.jpg]]})\n";
            script += v == 0 ? "clip = t:ItemInsert(it)\nclip:VersionStatus(0, 'Pending')\n"
                             : "clip:VersionInsert(it)\n";
        }
    }
    if (!app->RunScript(1, script.c_str(), false, false))
        std::printf("ERROR: the script that builds the project of %d clips failed\n", clips);
    std::string document;
    project->WriteDocument(document, DateTime{2026, 12, 0, 15, 12, 0, 0, 0});
    // Closed, so that the loads below get the same item names.
    app->RemoveProject(project);
    return document;
}

} // namespace

int main(int argc, char** argv) {
    int recordClips = kDefaultClips;
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind("--records=", 0) == 0)
            recordClips = std::atoi(argument.c_str() + 10);
        else
            sizes.push_back(std::atoi(argument.c_str()));
    }
    const int clipsPerSub = std::max(1, recordClips / kSubs);
    ConfigInstall install;
    install.Start();
    std::unique_ptr<App_Plx> app = std::make_unique<App_Plx>();
    BenchTimeline timeline;
    GraphServices* realGraph = &Graph();
    SetGraphServices(&timeline);
    auto* project = new PlxProject(app.get(), nullptr, nullptr, "bench");

    for (int s = 0; s < kSubs; ++s) {
        Thumb_Render* sub = timeline.AddItem(project, "reel" + std::to_string(s + 1));
        BenchTimeline::Library* library = BenchTimeline::Of(sub->library);
        library->tracks.emplace_back();
        library->tracks.back().record.name = "Main";
        for (int c = 0; c < clipsPerSub; ++c) {
            BenchTimeline::Clip clip;
            clip.record.inPoint = 0;
            clip.record.outPoint = 48;
            for (int v = 0; v < kVersions; ++v) {
                const std::string name =
                    "shot" + std::to_string(s) + "_" + std::to_string(c) + "_v" + std::to_string(v);
                Thumb_Render* media = timeline.AddItem(project, name);
                BenchTimeline::Of(media->library)->loader.hasMovie = true;
                BenchTimeline::Of(media->library)->loader.movieFile = "\\\\server\\shots\\" + name + ".mov";
                BenchTimeline::Of(media->library)->loader.frameCount = 48;
                clip.versions.push_back(media);
            }
            library->tracks.back().clips.push_back(std::move(clip));
        }
    }

    TempFolder temp;
    const std::string file = temp / "bench.plxprj";
    std::string document;
    project->WriteDocument(document, DateTime{2026, 12, 0, 15, 12, 0, 0, 0});
    std::printf("project: %d subs, %d clips, %d versions; file %zu bytes\n", kSubs, kSubs * clipsPerSub,
                kSubs * clipsPerSub * kVersions, document.size());

    const AlternatedBlocks save = AlternateBlocks(
        5, 2,
        [&] {
            std::string text;
            project->WriteDocument(text, DateTime{2026, 12, 0, 15, 12, 0, 0, 0});
            WriteWholeFile(file.c_str(), text.data(), int64_t(text.size()), false);
        },
        [&] { WriteWholeFile(file.c_str(), document.data(), int64_t(document.size()), false); });
    std::printf("save (document and write): median %.2f ms; WriteWholeFile alone %.2f ms; ratio median %.3f "
                "(quartiles %.3f..%.3f)\n",
                Median(save.ours), Median(save.base), Median(save.ratios), Quantile(save.ratios, 0.25),
                Quantile(save.ratios, 0.75));

    size_t scriptSize = 0;
    const AlternatedBlocks load = AlternateBlocks(
        5, 2,
        [&] {
            const ProjectScript script = TranslateProjectText(document.data(), document.size());
            scriptSize = script.text.size();
        },
        [&] { XmlFreeDoc(XmlParseMemory(document.data(), document.size(), true)); });
    std::printf(
        "translation (parse and text, %zu bytes of script): median %.2f ms; libxml2 parse alone %.2f ms; "
        "ratio median %.3f (quartiles %.3f..%.3f)\n",
        scriptSize, Median(load.ours), Median(load.base), Median(load.ratios), Quantile(load.ratios, 0.25),
        Quantile(load.ratios, 0.75));

    project->DecRef();

    // The run through the tables needs the timeline itself.
    SetGraphServices(realGraph);
    auto* engine = new RenderLib("sys/", 0);
    app->renderLibs.push_back(engine);
    // Each size named on the command line (default 300 clips): the load (the run of the generated
    // text) against the translation alone, and the save of the loaded project; then how the load
    // and the save grow from each size to the next.
    if (sizes.empty()) sizes.push_back(kRunClips);
    std::vector<double> loadMedians, saveMedians, documentMedians;
    bool failed = false;
    for (const int clips : sizes) {
        TempFolder media;
        const std::string real = BenchRealDocument(app.get(), engine, media.Path(), clips);
        const ProjectScript realScript = TranslateProjectText(real.data(), real.size());
        std::vector<double> runs, translations, ratios, saves, documents, documentCpu, writes, shares;
        int32_t loadedClips = 0;
        bool ran = true;
        auto runOnce = [&] {
            auto* loaded = new PlxProject(app.get(), nullptr, engine, "loaded");
            app->projects.push_back(loaded);
            app->activeProject = loaded;
            const auto start = std::chrono::steady_clock::now();
            ran = app->RunScript(1, realScript.text.c_str(), false, false, true) && ran;
            const double milliseconds = BenchMilliseconds(start);
            Thumb_Item* sub = loaded->FindItem("reel", false);
            loadedClips = sub ? TrackClipCount(loaded->TrackGet(sub, "Main")) : -1;
            // The save as the program splits it: the document made on the main thread, then its
            // bytes written (by the save thread).
            const auto saveStart = std::chrono::steady_clock::now();
            const double cpuStart = ThreadCpuMilliseconds();
            std::string text;
            loaded->WriteDocument(text, DateTime{2026, 12, 0, 15, 12, 0, 0, 0});
            documentCpu.push_back(ThreadCpuMilliseconds() - cpuStart);
            documents.push_back(BenchMilliseconds(saveStart));
            const auto writeStart = std::chrono::steady_clock::now();
            WriteWholeFile(file.c_str(), text.data(), int64_t(text.size()), false);
            writes.push_back(BenchMilliseconds(writeStart));
            saves.push_back(BenchMilliseconds(saveStart));
            shares.push_back(documents.back() / saves.back());
            app->RemoveProject(loaded);
            return milliseconds;
        };
        size_t translated = 0;
        auto translateOnce = [&] {
            const auto start = std::chrono::steady_clock::now();
            translated = TranslateProjectText(real.data(), real.size()).text.size();
            return BenchMilliseconds(start);
        };
        runOnce();
        translateOnce();
        saves.clear();
        documents.clear();
        documentCpu.clear();
        writes.clear();
        shares.clear();
        const int blocks = clips >= 10000 ? 3 : 5;
        for (int block = 0; block < blocks; ++block) {
            runs.push_back(runOnce());
            translations.push_back(translateOnce());
            ratios.push_back(translations.back() / runs.back());
        }
        std::printf(
            "real project: %d clips, %d versions; file %zu bytes, script %zu bytes; %d clips loaded\n", clips,
            clips * kVersions, real.size(), translated, loadedClips);
        // A load that stops part way is no figure: say so and fail.
        if (!ran || loadedClips != clips) {
            std::printf("ERROR: the load of %d clips %s (%d clips loaded)\n", clips,
                        ran ? "ended early" : "failed", loadedClips);
            failed = true;
            continue;
        }
        std::printf(
            "run of the script through the tables: median %.2f ms; translation alone %.2f ms; ratio median "
            "%.4f (quartiles %.4f..%.4f); save of the loaded project: median %.2f ms\n",
            Median(runs), Median(translations), Median(ratios), Quantile(ratios, 0.25),
            Quantile(ratios, 0.75), Median(saves));
        std::printf(
            "save split: document (main thread) median %.2f ms (its thread's CPU %.2f ms), write of the "
            "bytes (save thread) %.2f ms; main thread's share median %.3f (quartiles %.3f..%.3f); "
            "load quartiles %.2f..%.2f ms\n",
            Median(documents), Median(documentCpu), Median(writes), Median(shares), Quantile(shares, 0.25),
            Quantile(shares, 0.75), Quantile(runs, 0.25), Quantile(runs, 0.75));
        loadMedians.push_back(Median(runs));
        saveMedians.push_back(Median(saves));
        documentMedians.push_back(Median(documents));
    }
    for (size_t i = 1; i < loadMedians.size() && !failed; ++i) {
        const double size = std::log(double(sizes[i]) / sizes[i - 1]);
        std::printf(
            "growth from %d to %d clips: load exponent %.2f, save exponent %.2f (the document alone %.2f)\n",
            sizes[i - 1], sizes[i], std::log(loadMedians[i] / loadMedians[i - 1]) / size,
            std::log(saveMedians[i] / saveMedians[i - 1]) / size,
            std::log(documentMedians[i] / documentMedians[i - 1]) / size);
    }
    if (loadMedians.size() > 2 && !failed) {
        const double size = std::log(double(sizes.back()) / sizes.front());
        std::printf(
            "growth from %d to %d clips: load exponent %.2f, save exponent %.2f (the document alone %.2f)\n",
            sizes.front(), sizes.back(), std::log(loadMedians.back() / loadMedians.front()) / size,
            std::log(saveMedians.back() / saveMedians.front()) / size,
            std::log(documentMedians.back() / documentMedians.front()) / size);
    }
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak resident memory: %ld MB\n", usage.ru_maxrss / 1024);
    std::printf("load averages: %s\n", BenchLoad().c_str());
    app->activeProject = nullptr;
    app->renderLibs.clear();
    app.reset();
    delete engine;
    SetGraphServices(nullptr);
    return failed ? 1 : 0;
}
