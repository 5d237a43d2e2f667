#pragma once
// MetaData: the descriptive data of a piece of media, a Data table of values and a Schema table
// describing them, both grouped by source key ("File", "Clip", a reader's key). A file record
// belongs to one media source and is filled by the readers and the frame cache; a clip record
// has the file record as its pending record and takes over its contents once the file record
// is complete.
//
// Ownership: an orvel::Object; every holder keeps a counted reference (IncRef/DecRef). A record
// owns one reference to its pending record and releases it with the merge or its own end.
//
// Threads: the frame cache's threads, the metadata thread and the main thread share a record.
// Data, schema, texts and state change under the record's lock. Lock order: a clip record before
// its file record (a record before its pending record).
#include "orvel/base/Object.h"
#include "platform/StrBuf.h"
#include "script/core/Lock.h"
#include "script/core/ScriptVal.h"

#include <cstdint>

// Load states.
constexpr int32_t kMetaStateNone = 0;
constexpr int32_t kMetaStateRequested = 1;
constexpr int32_t kMetaStateComplete = 2;

class MetaData : public orvel::Object {
public:
    // Nothing of the creation list is read.
    explicit MetaData(orvel::TagList* creation = nullptr);
    ~MetaData() override;

    // Merges the pending record first, then answers the whole table (null key) or table[key],
    // made an empty table when it is missing or nil. The pointer lives as long as the record;
    // change the table only while holding the record's lock.
    ScriptVal* GetData(const char* key);
    ScriptVal* GetSchema(const char* key);

    // The smallest state along the chain (a record without a pending record counts as complete).
    int32_t GetState();
    void SetState(int32_t newState);
    int32_t GetSerial();
    void BumpSerial();

    void ObtainLock() { lock.ObtainLock(); }
    void ReleaseLock() { lock.ReleaseLock(); }

    // Takes over the caller's reference to record (null clears). The record that is pending
    // already keeps its one reference. A record that would close a loop (this record, or one
    // whose chain holds this record) is refused with an error line and its reference dropped.
    void SetPending(MetaData* record);
    // Merges a complete pending chain into this record, bottom up: values of this record win at
    // every level, empty texts and a missing project are taken over. True when nothing is pending
    // any more; false while the pending chain is not complete.
    bool MergePending();

    // Takes over the caller's reference to this record. From state 0: state 1, a new serial, and
    // the record queued for the metadata thread (MetaSource.h).
    void RequestLoad();
    // Hands the record to every metadata source to save what it keeps. 1.
    int Store();

    // Sets the project whatever force says, then passes it down the pending chain.
    void SetProject(PlxProject* newProject, bool force) override;

    // The display text of one value under its schema entry ("???" when it has none); the result
    // is out's text.
    static const char* FormatValue(StrBuf* out, const ScriptVal& schemaEntry, const ScriptVal& value);

    ScriptVal data;
    ScriptVal schema;
    int32_t state = kMetaStateNone;
    Lock lock;
    int32_t serial = 1;
    MetaData* pending = nullptr;
    StrBuf folder; // the media file's real folder, ending in a separator
    StrBuf prefix; // the file name before the frame number
    StrBuf suffix; // the file name after the frame number, extension included
    StrBuf spareText1;
    StrBuf clipName;
    StrBuf spareText2;
    int32_t frame = -1;

private:
    bool HoldsInChain(const MetaData* record);
};

// Adds to target every key of source that target lacks (a copy of the value), and merges pairs of
// tables under one key the same way; any other value of target is kept. Nothing unless both are
// tables.
void MergeMissingKeys(const ScriptVal& source, ScriptVal& target);
