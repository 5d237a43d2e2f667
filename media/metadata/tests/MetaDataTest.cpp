/*
 * Checks metadata records directly, with no sources and no metadata thread involved. Most of the
 * work concerns chains: a clip record holds a file record as pending, and once that one is
 * complete its data, schema and names are merged in and its reference is released. The tests
 * follow reference counts, serials and states through this, then cover value formatting and a
 * merge that competes with a reader. Each test releases its own references at the end, so the
 * counts it expects include the one from NewRecord.
 */
#include "media/metadata/MetaData.h"

#include "script/core/TableEntry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

// A counted record that the test holds one reference to.
MetaData* NewRecord() {
    MetaData* record = new MetaData();
    record->IncRef();
    return record;
}

// Makes file the pending record of clip (the clip takes over a reference of its own).
void Chain(MetaData* clip, MetaData* file) {
    // SetPending consumes a reference even when it refuses the record, so one is added first and
    // the test's own stays untouched.
    file->IncRef();
    clip->SetPending(file);
}

// The address of a local int serves as a distinct project pointer; the tests just compare it.
PlxProject* Project(int& tag) {
    return reinterpret_cast<PlxProject*>(&tag);
}

TEST(MetaData, NewRecord) {
    MetaData* record = NewRecord();
    EXPECT_EQ(record->GetSerial(), 1);
    EXPECT_EQ(record->GetState(), kMetaStateNone);
    EXPECT_EQ(record->frame, -1);
    ScriptVal* user = record->GetData("UserFile");
    ASSERT_NE(user, nullptr);
    EXPECT_TRUE(user->IsTable());
    EXPECT_TRUE(user->IsEmpty());
    EXPECT_TRUE(record->data.Exists("UserFile"));
    // A null key gives the whole table, not an entry of it.
    EXPECT_EQ(record->GetData(nullptr), &record->data);
    EXPECT_TRUE(record->GetSchema("UserFile")->IsTable());
    record->DecRef();
}

// Sets up each kind of conflict between the two records: leaf against leaf, leaf against table,
// and table against number. The clip's value is kept in all of them, and only what it lacks, such
// as Path, comes from the file record.
TEST(MetaData, ClipTakesTheFileRecordOnceItIsComplete) {
    MetaData* clip = NewRecord();
    MetaData* file = NewRecord();
    (*clip->GetData("Clip"))["Name"] = "shot";
    (*clip->GetData("File"))["Rate"] = 25;    // clip wins on leaves
    (*clip->GetData("File"))["Camera"] = "A"; // not a table here, a table there
    (*file->GetData("File"))["Rate"] = 24;
    (*file->GetData("File"))["Path"] = "/shots/a.dpx";
    ScriptVal camera(SVT_Table);
    camera["Model"] = "x";
    (*file->GetData("File"))["Camera"] = camera;
    (*file->GetData("Clip")) = 7; // a table here, a number there
    ScriptVal pathType(SVT_Table);
    pathType["Type"] = "String";
    (*file->GetSchema("File"))["Path"] = pathType;
    // The clip has no prefix and takes this one, but it has its own clipName, so "other" must not
    // replace "shot".
    file->prefix.Set("a.");
    clip->clipName.Set("shot");
    file->clipName.Set("other");
    int tag = 0;
    file->SetProject(Project(tag), true);
    Chain(clip, file);

    // Neither state allows a merge: the serial stays at 1 and the file record stays pending,
    // however often the clip is read.
    for (int32_t state : {kMetaStateNone, kMetaStateRequested}) {
        file->SetState(state);
        EXPECT_EQ(clip->GetState(), kMetaStateNone) << state;
        EXPECT_TRUE(clip->GetData("File")->FindKeyConst("Path").IsNil()) << state;
        EXPECT_EQ(clip->GetSerial(), 1);
        EXPECT_EQ(clip->pending, file);
    }
    // The loop left the file record at Requested, so the clip can't report Complete although its
    // own state says so.
    clip->SetState(kMetaStateComplete);
    EXPECT_EQ(clip->GetState(), kMetaStateRequested) << "the smallest state along the chain";

    // No explicit merge call is needed: reading the clip is enough once the file record is
    // complete. The whole merge raises the serial by one step, from 1 to 2.
    file->SetState(kMetaStateComplete);
    const ScriptVal& merged = *clip->GetData("File");
    EXPECT_EQ(clip->GetSerial(), 2);
    EXPECT_EQ(clip->pending, nullptr);
    EXPECT_EQ(file->refCount.load(), 1) << "the clip let go of the file record";
    EXPECT_EQ(merged["Rate"], 25);
    EXPECT_EQ(merged["Path"], "/shots/a.dpx");
    EXPECT_EQ(merged["Camera"], "A");
    EXPECT_EQ(clip->data["Clip"]["Name"], "shot");
    EXPECT_EQ(clip->schema["File"]["Path"]["Type"], "String");
    EXPECT_STREQ(clip->prefix.Text(), "a.");
    EXPECT_STREQ(clip->clipName.Text(), "shot");
    EXPECT_EQ(clip->project, Project(tag));
    // With nothing pending the call still answers true, and the serial doesn't move.
    EXPECT_TRUE(clip->MergePending());
    EXPECT_EQ(clip->GetSerial(), 2) << "nothing more to merge";
    file->DecRef();
    clip->DecRef();
}

TEST(MetaData, ChainMergesBottomUpInOneCall) {
    MetaData* top = NewRecord();
    MetaData* middle = NewRecord();
    MetaData* bottom = NewRecord();
    (*bottom->GetData("File"))["Depth"] = 10;
    (*middle->GetData("File"))["Rate"] = 24;
    Chain(top, middle);
    Chain(middle, bottom);
    // The middle record is complete but the bottom one is not, so the top must wait: merging now
    // would miss Depth.
    middle->SetState(kMetaStateComplete);
    EXPECT_FALSE(top->MergePending()) << "the bottom record is not complete";
    bottom->SetState(kMetaStateComplete);
    // Depth reaches the top by way of the middle record, which first takes in the bottom one and
    // then gives up its own place in the chain.
    EXPECT_TRUE(top->MergePending());
    EXPECT_EQ(top->data["File"]["Depth"], 10);
    EXPECT_EQ(top->data["File"]["Rate"], 24);
    EXPECT_EQ(middle->pending, nullptr);
    EXPECT_EQ(bottom->refCount.load(), 1);
    for (MetaData* r : {top, middle, bottom})
        r->DecRef();
}

TEST(MetaData, PendingChainsNeverLoop) {
    MetaData* a = NewRecord();
    MetaData* b = NewRecord();
    Chain(a, b);
    testing::internal::CaptureStdout();
    // A record pending on itself, and then b pending on a while a already waits for b, would both
    // close a loop. Each is refused with a printed error and the existing links stay.
    Chain(a, a);
    Chain(b, a);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("ERROR: "), std::string::npos);
    EXPECT_EQ(a->pending, b);
    EXPECT_EQ(b->pending, nullptr);
    // Each refused Chain call raised the count of a from 1 to 2, and SetPending brought it back to
    // 1.
    EXPECT_EQ(a->refCount.load(), 1) << "refused references are dropped";
    Chain(a, b); // the same record again: no second reference kept
    // The count of b went from 2 to 3 in Chain and back to 2, one for the test and one for a.
    EXPECT_EQ(b->refCount.load(), 2);
    EXPECT_EQ(a->GetState(), kMetaStateNone);
    int tag = 0;
    a->SetProject(Project(tag), false);
    EXPECT_EQ(b->project, Project(tag)) << "the project goes down the chain";
    a->SetPending(nullptr);
    EXPECT_EQ(b->refCount.load(), 1);
    a->DecRef();
    b->DecRef();
}

TEST(MetaData, FormatValue) {
    ScriptVal none;
    ScriptVal intType(SVT_Table), stringType(SVT_Table), floatType(SVT_Table), otherType(SVT_Table);
    intType["Type"] = "Int";
    stringType["Type"] = "String";
    floatType["Type"] = "Float";
    otherType["Type"] = "Colour";
    struct {
        const ScriptVal& schema;
        ScriptVal value;
        const char* text;
    } cases[] = {
        {none, ScriptVal(3.0), "3"},
        {none, ScriptVal(3.5), "3.5"},
        {none, ScriptVal(), "nil"},
        {none, ScriptVal(true), "???"},
        {none, ScriptVal("take 2"), "take 2"},
        {none, ScriptVal(1e12), "1e+12"},
        {none, ScriptVal(SVT_Table), "???"},
        {intType, ScriptVal(3.9), "3"},
        {intType, ScriptVal(-3.9), "-3"},
        {intType, ScriptVal(1e300), "2147483647"},
        {intType, ScriptVal("x"), "0"},
        {stringType, ScriptVal(7), "???"},
        {stringType, ScriptVal("a"), "a"},
        {floatType, ScriptVal(0.25), "0.25"},
        {floatType, ScriptVal("x"), "0"},
        {otherType, ScriptVal(1), "???"},
    };
    for (const auto& c : cases) {
        StrBuf out;
        EXPECT_STREQ(MetaData::FormatValue(&out, c.schema, c.value), c.text) << c.text;
    }
}

// A decoder thread merges the file record into the clip record while the main thread walks the
// clip record's tables under its lock: the merge waits for the lock (run under the sanitizers).
TEST(MetaData, MergeWhileAnotherThreadReads) {
    // Repeated rounds give the two threads different chances to overlap.
    for (int round = 0; round < 20; ++round) {
        MetaData* clip = NewRecord();
        MetaData* file = NewRecord();
        for (int i = 0; i < 50; ++i)
            (*file->GetData("File"))[("Key" + std::to_string(i)).c_str()] = i;
        Chain(clip, file);
        std::atomic<bool> merged{false};
        std::thread reader([&] {
            while (!merged.load()) {
                // The walk uses the data member directly, so the reader must take the lock itself;
                // an insertion by the merge could otherwise disturb the cursor.
                clip->ObtainLock();
                int entries = 0;
                TableEntry* cursor = nullptr;
                while (clip->data.NextKey(cursor))
                    ++entries;
                clip->ReleaseLock();
                (void)entries;
            }
        });
        std::thread decoder([&] {
            file->SetState(kMetaStateComplete);
            clip->GetData("File");
            // Set after the read that merges, so the reader keeps walking until the merge is over.
            merged.store(true);
        });
        decoder.join();
        reader.join();
        // Both threads have been joined, so no lock is needed; Key49 is the last of the 50 entries
        // added.
        EXPECT_EQ(clip->data["File"]["Key49"], 49);
        file->DecRef();
        clip->DecRef();
    }
}

} // namespace
