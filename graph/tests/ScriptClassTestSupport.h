/*
 * Lets a test drive script objects the way another process would and then look at what reached the
 * project layer. SetUp installs the three fakes as the global services, builds the track through
 * them, creates the AppPair and leaves one closed undo record for later edits to add to. A test
 * takes a proxy from Obj, calls members on it, and the object on the pair->a side does the work on
 * the track, asking ScriptProjects whenever it needs an item, a permission or an insert. Local
 * maps a returned proxy back to its object. TearDown undoes this in a fixed order, proxies first,
 * because they depend on the pair.
 */
#pragma once
// The fixture of the script-class tests: recording project services, graph host and project
// operations around a sub with three clips, and the objects as a peer process holds them.
#include "graph/tests/TrackTestSupport.h"
#include "graph/ClipOperations.h"
#include "graph/MetadataWorker.h"
#include "media/metadata/MetaData.h"
#include "media/metadata/MetaSource.h"
#include "orvel/MainWindowParts.h"
#include "orvel/base/DocScriptSymbol.h"
#include "platform/Thread.h"
#include "project/EditHistory.h"
#include "project/ProjectOperations.h"
#include "script/core/RemoteObject.h"
#include "script/testing/RemoteTestSupport.h"
#include "script/testing/TempFolder.h"
#include "script/testing/WaitFor.h"
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// The project services of the script tests: an edit guard that can refuse, items with names,
// and the sub and track operations done with the track code.
class ScriptProjects : public TrackProjects {
public:
    // The expectation fails the running test if a caller asks with showMessage set, whatever the
    // answer is. A test clears allow to see an edit refused.
    bool AllowChanges(PlxProject*, bool showMessage) override {
        EXPECT_FALSE(showMessage);
        return allow;
    }
    void* FindItemByNodeGraph(PlxProject* project, BaseNode* node) override {
        // A null at any step from node to library gives a null item. The lookup uses Project()
        // rather than the argument, so the pointer passed in does not affect the answer.
        GraphLibB* library = node && node->graph && node->graph->lib ? node->graph->lib->owner : nullptr;
        return library ? FindItemByGraph(Project(), library) : nullptr;
    }
    PlxProject* FindProjectOfItem(void* item) override {
        // Only registered items have a project. With hasProject false even those answer null, so
        // an item outside every project can be tested without changing the list.
        for (TrackFakeItem* each : items)
            if (each == item) return hasProject ? Project() : nullptr;
        return nullptr;
    }
    bool IsLoading(PlxProject*) override { return loading; }
    // operator[] adds an empty name for an item it has not met, so asking about an unknown item
    // returns "" and leaves an entry in names.
    std::string ItemName(void* item) override { return names[item]; }
    std::string UniqueItemName(PlxProject* project, void* item, const char* name, bool exact) override {
        EXPECT_EQ(project, Project());
        EXPECT_TRUE(exact);
        // The result is stored as well as returned, so a later ItemName gives the new name: asking
        // for "reel" makes both answer "reel_unique".
        names[item] = std::string(name) + "_unique";
        return names[item];
    }
    void* TrackCreate(PlxProject*, void* sub, const char* name) override {
        // A null name is logged as "(none)", which keeps it apart from an empty one. The track
        // code still receives the null.
        createdNames.push_back(name ? name : "(none)");
        return GraphAddTrack(ItemLibrary(sub)->mainGraph, name);
    }
    void* TrackGet(PlxProject*, void* sub, const char* name) override {
        return GraphTrackByName(ItemLibrary(sub)->mainGraph, name);
    }
    int32_t TrackDelete(PlxProject*, void*, void* track) override {
        // Logged before the delete, because the pointer serves only for comparison afterwards.
        deleted.push_back(static_cast<_TrackM*>(track));
        return TrackDeleteAll(static_cast<_TrackM*>(track)) ? 1 : 0;
    }
    void* ItemInsert(PlxProject* project, void* track, void* item, int32_t index, bool makeVersion) override {
        EXPECT_EQ(project, Project());
        // Stands for an insert that fails after the edit has begun; the caller gets null and the
        // track is unchanged.
        if (refuseInserts) return nullptr;
        return TrackInsertClip(static_cast<_TrackM*>(track), item, index, makeVersion);
    }
    void* VersionInsert(PlxProject* project, void* track, void* item, int32_t clip,
                        int32_t version) override {
        EXPECT_EQ(project, Project());
        return TrackInsertVersion(static_cast<_TrackM*>(track), item, clip, version);
    }
    void LoadAudio(PlxProject*, void*, const char* fileName) override { audioFiles.push_back(fileName); }
    double GetAudioSlip(PlxProject*, void*) override { return slip; }
    void SetAudioSlip(PlxProject*, void*, double value) override {
        slip = value;
        ++slipSets;
    }
    void SendStatusMail(BaseNode*) override { ++statusMails; }
    void SendAssignMail(BaseNode*) override { ++assignMails; }

    // The temporary metadata item: busy for busyMs, then a record that completes after
    // completeMs (never when negative).
    void* OpenMetadataItem(PlxProject*, GraphLibB* library, BaseNode* node, int32_t start,
                           int32_t end) override {
        opened = true;
        openedLibrary = library;
        openedNode = node;
        openedRange[0] = start;
        openedRange[1] = end;
        auto* item = new MetaItem;
        item->made = std::chrono::steady_clock::now();
        item->record = new MetaData;
        // This reference belongs to the item and is given back in ReleaseItem.
        item->record->IncRef();
        item->record->state = kMetaStateRequested;
        (*item->record->GetData("File"))["Size"] = 42.0;
        (*item->record->GetSchema("File"))["Size"] = "number";
        ++liveItems;
        return item;
    }
    // Busy time counts from the moment the item was opened, not from the first question, and the
    // default busyMs of 0 means never busy.
    bool ItemBusy(void* item) override { return Since(item) < std::chrono::milliseconds(busyMs); }
    MetaData* ItemMetaData(void* item) override {
        auto* meta = static_cast<MetaItem*>(item);
        // Measured from opening. With completeMs 50, a call 60 ms after opening completes the
        // record before returning it; a call at 10 ms starts a thread that waits another full 50
        // ms, so completion comes at about 60 ms. A negative completeMs takes neither branch and
        // the record stays requested. The thread branch needs completer to be idle, since
        // assigning over a joinable std::thread ends the program.
        if (completeMs >= 0 && Since(item) >= std::chrono::milliseconds(completeMs))
            meta->record->SetState(kMetaStateComplete);
        else if (completeMs >= 0)
            completer = std::thread([record = meta->record, wait = completeMs] {
                std::this_thread::sleep_for(std::chrono::milliseconds(wait));
                record->SetState(kMetaStateComplete);
            });
        // The caller gets a reference of its own, separate from the item's, and has to release it.
        meta->record->IncRef();
        return meta->record;
    }
    void ReleaseItem(void* item) override {
        auto* meta = static_cast<MetaItem*>(item);
        // The thread holds a plain pointer to the record without a reference, so it must finish
        // before the item's reference goes.
        if (completer.joinable()) completer.join();
        meta->record->DecRef();
        delete meta;
        // Back to zero once each opened item has been released, which is how a test can tell that
        // none was left behind.
        --liveItems;
    }

    // One opened item. The time in made is the common start for both busyMs and completeMs.
    struct MetaItem {
        std::chrono::steady_clock::time_point made;
        MetaData* record = nullptr;
    };
    static std::chrono::steady_clock::duration Since(void* item) {
        return std::chrono::steady_clock::now() - static_cast<MetaItem*>(item)->made;
    }

    bool allow = true;
    bool hasProject = true;
    bool loading = false;
    bool refuseInserts = false;
    std::map<void*, std::string> names;
    std::vector<std::string> createdNames;
    std::vector<_TrackM*> deleted;
    std::vector<std::string> audioFiles;
    double slip = 0.5;
    int slipSets = 0;
    int statusMails = 0;
    int assignMails = 0;
    // The metadata item.
    std::atomic<bool> opened{false};
    GraphLibB* openedLibrary = nullptr;
    BaseNode* openedNode = nullptr;
    int32_t openedRange[2] = {0, 0};
    int32_t busyMs = 0;
    int32_t completeMs = 50;
    std::atomic<int> liveItems{0};
    std::thread completer;
};

class ScriptHost : public TrackHost {
public:
    void* LoadedTrack() override { return loaded; }
    void* loaded = nullptr;
};

class ScriptOps : public ProjectOperations {
public:
    // Hands out the address of a member, so the playlist lives as long as the fixture and the
    // track asked about can be read from asked.
    ScriptObject* CreateTrackPlaylist(void* track) override {
        asked = track;
        return &playlist;
    }
    void* asked = nullptr;
    TestHolder playlist;
};

// A metadata source that counts the records handed to it for saving.
class CountingSource : public MetaSource {
public:
    bool Save(MetaData* record) override {
        saved = record->data;
        // Counted after saved is written: a thread that waits for the atomic count to rise can
        // then read saved. The reference that came with the record is dropped here.
        ++saves;
        record->DecRef();
        return true;
    }
    std::atomic<int> saves{0};
    ScriptVal saved;
};

// One inline flag shared by all test sources that include the header.
inline bool g_ScriptTestPreference = false;
// Gives the same flag for whatever preference name is asked and reports it as found. A test that
// installs it need not remove it, as TearDown clears the hook.
inline bool ScriptTestPreference(const char*, bool* value) {
    *value = g_ScriptTestPreference;
    return true;
}

class ScriptClassTest : public TrackTest {
public:
    // The sub with A [0, 50), B [50, 100) and C [100, 130), one version each.
    void SetUp() override {
        // The services go in before any track is built, since inserting clips already looks items
        // up through them. TrackTest::SetUp is not called; sub, main and track are made here
        // instead.
        SetProjectServices(&scripts);
        SetGraphHost(&scriptHost);
        SetProjectOperations(&ops);
        sub = std::make_unique<GraphKindsLib>("sub");
        main = sub->lib->GraphAdd("main");
        track = GraphAddTrack(main, nullptr);
        subItem = std::make_unique<TrackFakeItem>();
        subItem->library = sub->lib;
        scripts.items.push_back(subItem.get());
        scripts.names[subItem.get()] = "reel";
        aItem = MediaItem(50, "alib");
        a = TrackInsertClip(track, aItem, -1, true);
        b = TrackInsertClip(track, MediaItem(50, "blib"), -1, true);
        c = TrackInsertClip(track, MediaItem(30, "clib"), -1, true);
        TrackRebuild(track);
        // Lengths 50, 50 and 30 laid end to end give the three ranges. A failure here means the
        // track code is at fault rather than the script classes.
        ASSERT_EQ(Spans(), "[0,50)[50,100)[100,130)");
        pair = std::make_unique<AppPair>();
        // Comes last so that nothing from building the track is left in the history.
        StartRecord();
    }
    void TearDown() override {
        // The proxies were taken from pair->b, so they are released while the pair still exists.
        // The items and subItem go last, after the base class has taken the track down.
        proxies.clear();
        pair.reset();
        EmptyEditHistory();
        SetProjectOperations(nullptr);
        orvel::ReadBoolPreference = nullptr;
        SetMetadataWaitLimit(0);
        TrackTest::TearDown();
        scripts.items.clear();
        scripts.names.clear();
        subItem.reset();
    }

    // A media item that the script services know too.
    TrackFakeItem* MediaItem(int32_t length, const char* name = "lib") {
        TrackFakeItem* item = Item(length, name);
        scripts.items.push_back(item);
        return item;
    }

    // One undoable record with a pair in it, open for the next edit.
    void StartRecord() {
        EmptyEditHistory();
        // Closes whatever levels are still open, so that the record begun below is an outermost
        // one and not nested in a leftover.
        while (UndoDepth() > 0)
            EndUndoRecord();
        BeginUndoRecord("edit");
        AddUndoScript("undo()");
        AddRedoScript("redo()");
        EndUndoRecord();
    }
    // True only after something has emptied the history, because StartRecord always leaves one
    // record behind.
    static bool HistoryEmptied() { return UndoRecords().empty(); }

    // The object as the peer holds it; the peer keeps one proxy per object until the end of the
    // test (a proxy let go and taken again could meet its own release on the way).
    ScriptVal Obj(ScriptObject* object) {
        // A reference into the map, so filling it below also stores the proxy for the next call
        // with the same object.
        ScriptVal& kept = proxies[object];
        if (kept.IsNil()) {
            // Registers the object on side a and opens its number on side b. The reference from
            // IncRemoteRef is given back once kept holds the proxy.
            RemoteObject* proxy = pair->b->IncRemoteRef(pair->a->IncLocalRef(object)->m_ID);
            kept.Set(SVT_RemoteObject, &proxy);
            pair->b->DecRemoteRef(proxy->m_ID);
        }
        return kept;
    }
    // The local object a result names; null for anything else.
    ScriptObject* Local(const ScriptVal& value) {
        // Works against Obj: the proxy carries only a number, and side a's table turns it back
        // into the object. Null also covers a number the table does not know.
        if (!value.IsRemoteObject()) return nullptr;
        RemoteObject* slot = pair->a->FindLocalObject(value.ToRemoteObject()->m_ID);
        return slot ? slot->GetObject() : nullptr;
    }
    // Reads keys 1 to count as script arrays have them. A table with 1 = 2.5, 2 = true and no key
    // 3 gives "2.5,true,nil" for count 3, so a gap shows up instead of shortening the text.
    static std::string Numbers(const ScriptVal& table, int count) {
        std::string text;
        for (int i = 1; i <= count; ++i) {
            const ScriptVal& value = table.FindKeyConst(double(i));
            char buffer[32];
            if (value.IsBoolean())
                std::snprintf(buffer, sizeof buffer, "%s", value.ToBoolean() ? "true" : "false");
            else if (value.IsNumber())
                std::snprintf(buffer, sizeof buffer, "%g", value.ToNumber());
            else
                std::snprintf(buffer, sizeof buffer, "nil");
            text += (i > 1 ? "," : "") + std::string(buffer);
        }
        return text;
    }
    _ClipV* Version(_ClipM* clip, int32_t n = 0) { return ClipFindVersion(clip, n); }
    static float Param(RenderNode* node, const char* name) { return node->FindParam(name)->GetNumber(); }

    ScriptProjects scripts;
    TrackFakeItem* aItem = nullptr;
    ScriptHost scriptHost;
    ScriptOps ops;
    std::unique_ptr<TrackFakeItem> subItem;
    _ClipM* a = nullptr;
    _ClipM* b = nullptr;
    _ClipM* c = nullptr;
    std::unique_ptr<AppPair> pair;
    std::map<ScriptObject*, ScriptVal> proxies;
};
