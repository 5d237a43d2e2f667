#pragma once
// The worker behind a version's "Metadata" method: on a thread of its own it makes a temporary
// media item for the version's media, waits for the item and for its metadata record, and then
// either answers {Data, Schema} of the record or stores a new "Data" table into it.
//
// The method resolves the version's source, loader and library on the main thread and hands the
// worker one use of the library; the worker never walks the graph. Both waits are bounded: a
// wait that runs out logs an error and answers nil.
//
// Threads: StartMetadataRequest on the main thread; the worker on its own self-deleting thread.
#include <cstdint>

class ScriptArgs;
class Thread;
class _ClipV;

// The longest the worker waits for its item, and then for its record (milliseconds).
constexpr int32_t kMetadataWaitLimitMs = 30000;
// Tests lower the limit; 0 or less restores kMetadataWaitLimitMs.
void SetMetadataWaitLimit(int32_t milliseconds);
int32_t MetadataWaitLimit();

// The method's body: with at least one argument (and, for a store, a project that allows
// changes) it defers the reply and starts the worker. A call that expects no reply still stores;
// a fetch then answers nothing and starts nothing. A version without media answers at once.
void StartMetadataRequest(_ClipV* version, ScriptArgs& args);

// The thread procedure; data is the request that StartMetadataRequest made (freed here).
uint32_t MetadataRequestWorker(Thread* self, void* data);
