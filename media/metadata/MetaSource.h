#pragma once
// Metadata sources and the metadata thread. Clip records are completed in the background: one
// worker takes requested records from a queue, waits until the media behind each is loaded,
// merges the file's metadata into the record and then lets every registered source add its own
// data under its source key. MetaData::Store goes the other way: every source saves what it keeps.
//
// The statics: the source list (filled once before the thread starts, never changed while it
// runs, so it has no lock), the request queue and the deferred list (under the queue lock), and
// the thread.
//
// Lock order: the queue lock is never held while a record's lock is taken or a source runs; a
// record's lock is held during its merge and during the source pass.
#include "orvel/base/Object.h"
#include "platform/StrBuf.h"

class MetaData;

class MetaSource : public orvel::Object {
public:
    // Both take over the caller's counted reference to the record. The base releases it and does
    // nothing; its answer is false.
    virtual bool Fill(MetaData* record);
    virtual bool Save(MetaData* record);

    StrBuf key; // data[key] and schema[key] of the record are this source's
};

// Appends a counted reference to the source list. Only before StartMetaDataThread, or in tests
// after StopMetaDataThread.
void AddMetaSource(MetaSource* source);
// Releases every source of the list (tests, and exit).
void ClearMetaSources();
// The number of sources in the list.
size_t MetaSourceCount();
// The source at index (no reference added), or null.
MetaSource* MetaSourceAt(size_t index);

// Starts the metadata thread unless it runs.
void StartMetaDataThread();
// Stops and deletes the metadata thread: it ends within one wait, unless a source is still
// running a script, after which it is logged and left to end on its own. The queue and the
// deferred list release their records.
void StopMetaDataThread();
// Takes over the reference; under the record's lock, calls Save of every source whose class is
// not the plain MetaSource, each with a reference of its own. 1.
int StoreToMetaSources(MetaData* record);
