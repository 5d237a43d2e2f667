// The media of the EDL import's events: setting the media in point, searching a folder tree, the
// camera files beside movies, the probe of each media file's start timecode with the real frame
// cache (EXR files written here carry it) and with a cache whose frames never come, and the
// preview with its metadata view.
#include "project/operations/tests/EdlImportDlgTestSupport.h"

#include "engine/MediaSource.h"
#include "media/items/ThumbItem.h"
#include "media/metadata/MetaData.h"
#include "orvel/ScriptValList.h"
#include "orvel/ThumbView.h"
#include "script/testing/MutationLoop.h"
#include "script/testing/WaitFor.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfOutputFile.h>
#include <ImfTimeCodeAttribute.h>
#include <half.h>

#include <algorithm>
#include <regex>

using namespace edl_dialog_test;
using orvel::EDLImportDlg;

namespace {

// Two events: the first at 01:00:00:00 with source in 01:00:10:00, the second 100 frames (at 24)
// later with source in 05:00:00:00, its media named by a source-file comment.
const char kTwoEvents[] = "001  ReelA    V     C        01:00:10:00 01:00:14:00 01:00:00:00 01:00:04:04\n"
                          "* FROM CLIP NAME:  ShotA\n"
                          "002  ReelB    V     C        05:00:00:00 05:00:01:00 01:00:04:04 01:00:05:04\n"
                          "* FROM CLIP NAME:  Nomatch\n"
                          "* SOURCE FILE: plate_017.dpx\n";

// A 2 x 2 half RGB EXR whose header carries the time code.
void WriteExr(const std::string& path, int hours, int minutes, int seconds, int frames) {
    Imf::Header header(2, 2);
    for (const char* channel : {"R", "G", "B"})
        header.channels().insert(channel, Imf::Channel(Imf::HALF));
    header.insert("timeCode", Imf::TimeCodeAttribute(Imf::TimeCode(hours, minutes, seconds, frames)));
    std::vector<half> pixels(2 * 2 * 3, half(0.5f));
    Imf::FrameBuffer frame;
    const char* names[] = {"R", "G", "B"};
    for (int c = 0; c < 3; ++c)
        frame.insert(names[c], Imf::Slice(Imf::HALF, reinterpret_cast<char*>(pixels.data() + c), 6, 12));
    Imf::OutputFile out(path.c_str(), header);
    out.setFrameBuffer(frame);
    out.writePixels(2);
}

// A frame cache whose frames stay queued: it counts the polls.
class PendingCache : public FileCache {
public:
    PendingCache() { s_Made = this; }
    ~PendingCache() override {
        if (s_Made == this) s_Made = nullptr;
    }
    static FileCache* Make(int, int) { return new PendingCache(); }
    int FindSource(uint64_t, const char*, uint64_t* serial, int32_t, bool, int32_t, int32_t) override {
        *serial = 0;
        return 0;
    }
    uint64_t OpenSource(uint64_t, const char*, int32_t, const int32_t*, RenderSystem*, MetaData* metaData,
                        int32_t, bool, int32_t, int32_t) override {
        if (metaData) metaData->DecRef();
        return ++opened;
    }
    int GetState(uint64_t, uint64_t, int32_t) override {
        ++polls;
        return 1; // queued
    }
    void CloseSource(uint64_t, uint64_t) override {}
    static PendingCache* s_Made;
    uint64_t opened = 0;
    int polls = 0;
};
PendingCache* PendingCache::s_Made = nullptr;

// A preview item that is "still coming" for a set number of renders and hands out its record.
class PreviewItem : public Thumb_Item {
public:
    int32_t Render(brelView*, bool*, int32_t flags) override {
        lastFlags = flags;
        return pendingRenders-- > 0 ? 1 : 0;
    }
    bool GetMetaData(MetaData** out) override {
        ++handedOut;
        record->IncRef();
        *out = record;
        return true;
    }
    ~PreviewItem() override { record->DecRef(); }
    MetaData* record = [] {
        auto* made = new MetaData();
        made->IncRef();
        return made;
    }();
    int pendingRenders = 0;
    int handedOut = 0;
    int32_t lastFlags = 0;
};

class EdlMediaTest : public EdlDialogFixture {
protected:
    EDLImportDlg* OpenWith(const char* text, const char* name = "list.edl") {
        EDLImportDlg* dialog = OpenDialog();
        if (!dialog) return nullptr;
        testing::internal::CaptureStdout();
        LoadByKey(WriteFile(name, text));
        testing::internal::GetCapturedStdout();
        return dialog;
    }
    static void SelectOnly(EDLImportDlg* dialog, std::vector<int32_t> rows) {
        for (int32_t r = 0; r < dialog->eventList->rowCount; ++r)
            dialog->eventList->SetRowSelected(r, std::find(rows.begin(), rows.end(), r) != rows.end());
    }
    static std::vector<int> VersionInPoints(EDLImportDlg* dialog) {
        const std::string script = dialog->edl.BuildSubScript();
        std::vector<int> points;
        const std::regex line(R"(clip:VersionInPoint\( 0, (-?\d+) \))");
        for (auto it = std::sregex_iterator(script.begin(), script.end(), line); it != std::sregex_iterator();
             ++it)
            points.push_back(std::stoi((*it)[1]));
        return points;
    }
    // Internal paths with backslashes, as plain paths.
    static std::string Plain(std::string path) {
        std::replace(path.begin(), path.end(), '\\', '/');
        std::string collapsed;
        for (char c : path)
            if (!(c == '/' && !collapsed.empty() && collapsed.back() == '/')) collapsed += c;
        return collapsed;
    }
    // No event of the current track has a probe under way.
    static bool AllProbed(EDLImportDlg* dialog) {
        for (const auto& event : dialog->edl.currentTrack->events)
            if (!event->mediaProbed) return false;
        return true;
    }
    void TickUntilProbed(EDLImportDlg* dialog) {
        EXPECT_TRUE(WaitFor([&] {
            Tick();
            return AllProbed(dialog);
        }));
    }
    std::vector<Thumb_Item*> Items() {
        std::vector<Thumb_Item*> items;
        int32_t cursor = 0;
        while (Thumb_Item* item = project->NextItem(cursor))
            items.push_back(item);
        return items;
    }
    // The probes' media sources: they open with the flag that the media items' renders of still
    // frames leave off.
    size_t SourceCount() {
        RenderSystem* system = engine->GetRenderSystem();
        std::lock_guard lock(system->mediaLock);
        return size_t(std::count_if(system->mediaSources.begin(), system->mediaSources.end(),
                                    [](const auto& source) { return source->openFlag; }));
    }
    // The cache ids of the probes' sources.
    std::vector<uint64_t> ProbeIds() {
        RenderSystem* system = engine->GetRenderSystem();
        std::lock_guard lock(system->mediaLock);
        std::vector<uint64_t> ids;
        for (const auto& source : system->mediaSources)
            if (source->openFlag) ids.push_back(source->cacheId);
        std::sort(ids.begin(), ids.end());
        return ids;
    }
};

TEST_F(EdlMediaTest, TheThreeWaysOfSettingTheMediaIn) {
    EDLImportDlg* dialog = OpenWith(kTwoEvents);
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(dialog->eventList->rowCount, 2);
    auto& events = dialog->edl.currentTrack->events;
    for (auto& event : events)
        event->mediaProbed = true;
    events[0]->mediaTimecode = EdlTimecode{1, 0, 0, 0};
    struct Case {
        const char* what;
        std::vector<int32_t> rows;
        void (EDLImportDlg::*set)();
        std::vector<int> points;
        bool follows;
    };
    const int secondSource = 5 * 3600 * 24; // no media in: the source in itself
    const Case cases[] = {
        {"source relative: the version starts at its first frame",
         {0},
         &EDLImportDlg::SetMediaInSourceRelative,
         {0, secondSource},
         false},
        {"media timecode 01:00:00:00 under source in 01:00:10:00",
         {0},
         &EDLImportDlg::SetMediaInMediaTimecode,
         {240, secondSource},
         true},
        {"record relative: 0 for the first, 100 for one 100 frames later",
         {0, 1},
         &EDLImportDlg::SetMediaInRecordRelative,
         {0, 100},
         false},
    };
    for (const Case& each : cases) {
        SelectOnly(dialog, each.rows);
        (dialog->*each.set)();
        EXPECT_EQ(VersionInPoints(dialog), each.points) << each.what;
        EXPECT_EQ(events[0]->followMediaTimecode, each.follows) << each.what;
        EXPECT_TRUE(events[0]->mediaInSet) << each.what;
        // The selection is kept across the rebuild.
        for (int32_t row : each.rows)
            EXPECT_TRUE(dialog->eventList->IsRowSelected(row)) << each.what;
    }
    EXPECT_EQ(Cell(dialog, 1, orvel::EdlColumnOffset), "00:00:04:04"); // source in minus media in
}

TEST_F(EdlMediaTest, FindMediaSearchesByFolderNameThenByFileName) {
    const std::string root = folder / "media";
    const std::string shotA = WriteFile("media/ShotA_v1/ShotA_0001.exr", "x");
    WriteFile("media/ShotA_v1/notes.txt", "x");
    const std::string plate = WriteFile("media/a/b/c/plate_017.dpx", "x");
    WriteFile("media/other/unnamed.exr", "x");
    EDLImportDlg* dialog = OpenWith(kTwoEvents);
    ASSERT_NE(dialog, nullptr);
    auto& events = dialog->edl.currentTrack->events;
    // A third event with neither clip name nor media path is never matched.
    EdlEvent* bare = dialog->edl.currentTrack->AddEvent();
    bare->recordIn = events[1]->recordOut;
    bare->recordOut = bare->recordIn;
    dialog->RefreshList(false);
    for (auto& event : events)
        event->mediaProbed = true;
    SelectOnly(dialog, {0, 1, 2});

    requester.Answer(root);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(Key('F'));
    const std::string console = testing::internal::GetCapturedStdout();
    ASSERT_EQ(requester.requests.back().kind, RequesterKind::Folder);
    EXPECT_EQ(Plain(dialog->lastFolder), root + "/");

    EXPECT_EQ(Plain(events[0]->mediaPath.Text()), shotA); // first pass, found again by the second
    EXPECT_FALSE(events[0]->mediaProbed);
    EXPECT_EQ(Plain(events[1]->mediaPath.Text()), plate); // the bare name, three folders down
    EXPECT_FALSE(events[1]->mediaProbed);
    EXPECT_STREQ(events[2]->mediaPath.Text(), "");
    EXPECT_TRUE(events[2]->mediaProbed);
    EXPECT_EQ(Cell(dialog, 1, orvel::EdlColumnMediaPath), events[1]->mediaPath.Text());
    // One line per folder, then one "." per selected event.
    EXPECT_EQ(console.substr(console.rfind('\n') + 1), "...");
    EXPECT_EQ(dialog->foundFolders.size(), 6u); // media, ShotA_v1, a, a/b, a/b/c, other
    EXPECT_EQ(Plain(dialog->foundFolders.front()), root + "/");
    for (const std::string& each : dialog->foundFolders)
        EXPECT_NE(console.find(" '" + each + "'\n"), std::string::npos) << each;

    // Cancelled: nothing changes, the list is rebuilt.
    requester.Cancel();
    const std::string before = events[0]->mediaPath.Text();
    Key('F');
    EXPECT_EQ(events[0]->mediaPath.Text(), before);
    EXPECT_EQ(Plain(requester.requests.back().folder), root + "/");
}

TEST_F(EdlMediaTest, FindRedForMovsTakesTheCameraFileBesideEveryMovie) {
    const std::string red1 = WriteFile("dirA/A001_C001.R3D", "x");
    WriteFile("dirA/clip1.mov", "x");
    const std::string red2 = WriteFile("dirB/b.r3d", "x");
    WriteFile("dirC/c.r3d", "x");
    WriteFile("dirD/readme.txt", "x");
    EDLImportDlg* dialog = OpenWith(kTwoEvents);
    ASSERT_NE(dialog, nullptr);
    EdlTrack* track = dialog->edl.currentTrack;
    while (track->events.size() < 4)
        track->AddEvent();
    struct Case {
        const char* what;
        std::string path, expected;
    };
    const Case cases[] = {
        {"an unselected movie", folder / "dirA/clip1.mov", red1},
        {"a movie in capitals", folder / "dirB/CLIP2.MOV", red2},
        {"not a movie", folder / "dirC/clip3.mp4", folder / "dirC/clip3.mp4"},
        {"no camera file beside it", folder / "dirD/clip4.mov", folder / "dirD/clip4.mov"},
    };
    for (size_t i = 0; i < 4; ++i) {
        track->events[i]->mediaPath.Set(cases[i].path.c_str());
        track->events[i]->mediaProbed = true;
    }
    dialog->RefreshList(false);
    SelectOnly(dialog, {});
    dialog->FindRedForMovs();
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(Plain(track->events[i]->mediaPath.Text()), cases[i].expected) << cases[i].what;
        EXPECT_TRUE(track->events[i]->mediaProbed) << cases[i].what;
    }
}

TEST_F(EdlMediaTest, TheProbeReadsTheMediaTimecodeAndGivesEverythingBack) {
    const std::string exr = folder / "tc.exr";
    WriteExr(exr, 1, 0, 10, 0);
    EDLImportDlg* dialog = OpenWith(kTwoEvents);
    ASSERT_NE(dialog, nullptr);
    FileCache* cache = engine->GetFrameCache();
    ASSERT_NE(cache, nullptr);
    auto& events = dialog->edl.currentTrack->events;
    // The first follows the media's timecode, the second only learns it; a missing file ends too.
    events[0]->mediaPath.Set(exr.c_str());
    events[1]->mediaPath.Set(exr.c_str());
    events[1]->followMediaTimecode = false;
    EdlEvent* missing = dialog->edl.currentTrack->AddEvent();
    missing->recordIn = missing->recordOut = events[1]->recordOut;
    missing->mediaPath.Set((folder / "none.exr").c_str());
    dialog->RefreshList(false);
    const uint64_t firstId = cache->NewCacheId(nullptr);
    testing::internal::CaptureStdout();
    // A probe may end in its first tick (the frame read on a loader thread can be ready by then),
    // so the project's name on a running probe's cache id is checked with a cache whose frames stay
    // queued (APendingSourceIsPolledOncePerTickAndLetGoWithItsEvent).
    TickUntilProbed(dialog);
    testing::internal::GetCapturedStdout();

    const EdlTimecode expected{1, 0, 10, 0};
    auto same = [](const EdlTimecode& a, const EdlTimecode& b) {
        return a.hours == b.hours && a.minutes == b.minutes && a.seconds == b.seconds && a.frames == b.frames;
    };
    EXPECT_TRUE(same(events[0]->mediaTimecode, expected));
    EXPECT_TRUE(same(events[0]->mediaIn, expected));
    EXPECT_TRUE(events[0]->mediaInSet);
    EXPECT_EQ(Cell(dialog, 0, orvel::EdlColumnMediaIn), "01:00:10:00");
    EXPECT_TRUE(same(events[1]->mediaTimecode, expected));
    EXPECT_FALSE(events[1]->mediaInSet);
    EXPECT_TRUE(same(missing->mediaTimecode, EdlTimecode{}));
    EXPECT_FALSE(missing->mediaInSet);
    // Nothing stays behind: no source, no named cache id.
    EXPECT_EQ(SourceCount(), 0u);
    const uint64_t lastId = cache->NewCacheId(nullptr);
    for (uint64_t id = firstId; id <= lastId; ++id)
        EXPECT_EQ(cache->NameOfCacheId(id), std::nullopt) << id;
}

TEST_F(EdlMediaTest, APendingSourceIsPolledOncePerTickAndLetGoWithItsEvent) {
    StopEngine();
    StartEngine(&PendingCache::Make);
    PendingCache* cache = PendingCache::s_Made;
    ASSERT_NE(cache, nullptr);
    EDLImportDlg* dialog = OpenWith(kTwoEvents);
    ASSERT_NE(dialog, nullptr);
    auto& events = dialog->edl.currentTrack->events;
    events[0]->mediaPath.Set("/slow/a.exr");
    events[1]->mediaPath.Set("/slow/b.exr");
    for (int tick = 1; tick <= 5; ++tick) {
        Tick();
        EXPECT_EQ(cache->polls, 2 * tick); // one poll per event per tick, never a wait
    }
    EXPECT_FALSE(events[0]->mediaProbed || events[1]->mediaProbed);
    const std::vector<uint64_t> ids = ProbeIds();
    ASSERT_EQ(ids.size(), 2u);
    for (uint64_t id : ids)
        EXPECT_EQ(cache->NameOfCacheId(id), std::optional<std::string>("EdlProj"));

    // A new file for the second event (M, from the current row's file): the probe of the old file
    // goes at once with its id, the next tick probes the new one.
    ClickRow(dialog, 1);
    requester.Answer("/slow/c.exr");
    EXPECT_TRUE(Key('M'));
    EXPECT_EQ(Plain(requester.requests.back().folder), "/slow/b.exr");
    EXPECT_EQ(Plain(events[1]->mediaPath.Text()), "/slow/c.exr");
    EXPECT_EQ(ProbeIds(), std::vector<uint64_t>{ids[0]});
    EXPECT_EQ(cache->NameOfCacheId(ids[1]), std::nullopt);
    Tick();
    const std::vector<uint64_t> later = ProbeIds();
    ASSERT_EQ(later.size(), 2u);
    EXPECT_EQ(later[0], ids[0]);

    // Delete takes the first event's source and id with it.
    ClickRow(dialog, 0);
    EXPECT_TRUE(Key(46));
    EXPECT_EQ(ProbeIds(), std::vector<uint64_t>{later[1]});
    EXPECT_EQ(cache->NameOfCacheId(ids[0]), std::nullopt);
    // A new load clears the list with the rest.
    EdlEvent* left = dialog->edl.currentTrack->events[0].get();
    ASSERT_FALSE(left->mediaProbed);
    testing::internal::CaptureStdout();
    LoadByKey(WriteFile("again.edl", kTwoEvents));
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ProbeIds().empty());
    EXPECT_EQ(cache->NameOfCacheId(later[1]), std::nullopt);
}

TEST_F(EdlMediaTest, ThePreviewShowsTheRowsMediaAndItsMetadata) {
    const std::string exr = folder / "shot.exr";
    WriteExr(exr, 1, 0, 0, 0);
    EDLImportDlg* dialog = OpenWith(kTwoEvents);
    ASSERT_NE(dialog, nullptr);
    auto& events = dialog->edl.currentTrack->events;
    events[0]->mediaPath.Set(exr.c_str());
    events[1]->mediaPath.Set("");
    for (auto& event : events)
        event->mediaProbed = true;
    dialog->RefreshList(false);

    // A row with a media file: the file is dropped into the project and shown.
    const size_t itemsBefore = Items().size();
    testing::internal::CaptureStdout();
    ClickRow(dialog, 0);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(Items().size(), itemsBefore + 1);
    Thumb_Item* dropped = Items().back();
    EXPECT_EQ(dialog->previewItem, dropped);
    EXPECT_EQ(dialog->preview->item, static_cast<orvel::ThumbViewItem*>(dropped));
    // Rebuilds select the row again; the project gets no second copy of the file.
    for (int rebuild = 0; rebuild < 3; ++rebuild)
        dialog->RefreshList(true);
    EXPECT_EQ(Items().size(), itemsBefore + 1);
    EXPECT_EQ(dialog->previewItem, dropped);
    // A row without one shows nothing.
    ClickRow(dialog, 1);
    EXPECT_EQ(dialog->previewItem, nullptr);
    EXPECT_EQ(dialog->preview->item, nullptr);
    ClickRow(dialog, 0);
    EXPECT_EQ(dialog->previewItem, dropped);
    EXPECT_EQ(Items().size(), itemsBefore + 1);
    ClickRow(dialog, 1);

    // The metadata view waits for the item's render, then shows the record and follows its serial.
    auto* item = new PreviewItem;
    item->IncRef();
    item->pendingRenders = 2;
    MetaData* record = item->record;
    record->ObtainLock();
    record->GetData("File")->FindKey("TimeCode") = "01:00:00:00";
    record->GetSchema("File")->FindKey("TimeCode") = "string";
    record->ReleaseLock();
    item->IncRef();
    dialog->previewItem = item;
    auto shown = [&](const char* key) {
        ScriptVal* value = nullptr;
        dialog->metaView->GetAttr(orvel::ScriptValListTag::Value, &value);
        return value && value->IsTable() && !value->FindKeyConst(key).IsNil();
    };
    Tick(2);
    EXPECT_EQ(item->handedOut, 0);
    EXPECT_FALSE(shown("File"));
    EXPECT_TRUE(dialog->metaView->schema.FindKeyConst("File").IsNil());
    Tick();
    EXPECT_EQ(item->lastFlags, 10);
    EXPECT_EQ(item->handedOut, 1);
    EXPECT_TRUE(shown("File"));
    EXPECT_TRUE(dialog->metaView->schema.FindKeyConst("File").IsTable());
    EXPECT_EQ(dialog->metaDataSerial, record->GetSerial());
    record->ObtainLock();
    record->GetData("Clip")->FindKey("Note") = "changed";
    record->BumpSerial();
    record->ReleaseLock();
    Tick();
    EXPECT_TRUE(shown("Clip"));
    EXPECT_EQ(item->handedOut, 1);
    // Scrubbing takes the metadata again on the next tick.
    orvel::CallHookTags(dialog->preview, 0, &dialog->preview->frameHook, orvel::ThumbViewTag::Frame, 7, 0);
    EXPECT_FALSE(shown("File"));
    Tick();
    EXPECT_EQ(item->handedOut, 2);
    EXPECT_TRUE(shown("Clip"));
    item->DecRef();
}

// Damaged lists through the dialog: each mutant is loaded as the user loads it, every row selected,
// the media in set from the record side and the list rebuilt; the rows must match the events and
// the script must hold one version in point per media event.
TEST_F(EdlMediaTest, DamagedListsLoadShowAndBuildThroughTheDialog) {
    EDLImportDlg* dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    const std::string path = folder / "mutant.edl";
    const std::string seedText = std::string(kThreeEvents) + kTwoEvents;
    MutationLoopOptions options;
    options.name = "EDL import dialog";
    options.count = 300;
    RunMutationLoop(options, {MutationBytes(seedText.begin(), seedText.end())},
                    [&](const MutationBytes& bytes) {
                        ASSERT_TRUE(WriteMutantFile(path, bytes));
                        requester.Answer(path);
                        {
                            QuietStdout quiet;
                            dialog->OnLoadEdl();
                        }
                        if (!dialog->edl.currentTrack) return;
                        auto& events = dialog->edl.currentTrack->events;
                        for (auto& event : events)
                            event->mediaProbed = true; // the probe is not what this loop reads
                        ASSERT_EQ(dialog->eventList->rowCount, int32_t(events.size()));
                        SelectOnly(dialog, [&] {
                            std::vector<int32_t> all;
                            for (int32_t r = 0; r < int32_t(events.size()); ++r)
                                all.push_back(r);
                            return all;
                        }());
                        dialog->SetMediaInRecordRelative();
                        ASSERT_EQ(dialog->eventList->rowCount, int32_t(events.size()));
                        size_t media = 0;
                        for (size_t r = 0; r < events.size(); ++r) {
                            ASSERT_NE(Cell(dialog, int32_t(r), orvel::EdlColumnMediaIn), "??:??:??:??");
                            if (!events[r]->isGap) ++media;
                        }
                        ASSERT_EQ(VersionInPoints(dialog).size(), media);
                    });
}

} // namespace
