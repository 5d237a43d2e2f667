// The "Metadata" request of a version: resolved on the main thread, carried out by a
// self-deleting worker thread that answers the deferred call.
#include "graph/MetadataWorker.h"

#include "graph/BaseGraph.h"
#include "graph/GraphLib.h"
#include "graph/NodeKinds.h"
#include "graph/RenderLib.h"
#include "graph/ScriptClassSupport.h"
#include "media/metadata/MetaData.h"
#include "platform/Log.h"
#include "platform/Thread.h"
#include "project/ProjectServices.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

std::atomic<int32_t> g_MetadataWaitLimitMs{0};

// What the worker needs, all resolved before it starts. The library carries one use.
struct MetadataRequest {
    PlxProject* project = nullptr;
    RenderLib* engine = nullptr;
    GraphLibB* library = nullptr;
    BaseNode* node = nullptr; // the loader's node
    int32_t start = 0;
    int32_t end = 0;
    bool store = false;
    ScriptVal data;              // for a store: the table's "Data"
    ScriptArgs* reply = nullptr; // null when the caller expects no reply
};

// Sleeps 1 ms at a time while busy() holds, up to the limit; false when the limit ran out.
template <class Busy> bool MetadataWait(Busy busy) {
    const auto limit = std::chrono::milliseconds(MetadataWaitLimit());
    const auto start = std::chrono::steady_clock::now();
    while (busy()) {
        if (std::chrono::steady_clock::now() - start >= limit) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void MetadataFinish(MetadataRequest* request) {
    if (request->reply) {
        request->reply->SendReply();
        delete request->reply;
    }
    if (request->engine && request->library) request->engine->LibRelease(request->library);
    delete request;
}

// The answer: the fetched table, or nil when the record could not be had.
void MetadataAnswer(MetadataRequest* request, const ScriptVal* answer) {
    if (!request->reply) return;
    if (answer)
        request->reply->Return(*answer);
    else
        request->reply->ReturnNil();
}

void MetadataServe(MetadataRequest* request) {
    ProjectServices& services = Projects();
    void* item = services.OpenMetadataItem(request->project, request->library, request->node, request->start,
                                           request->end);
    if (!item) {
        MetadataAnswer(request, nullptr);
        return;
    }
    if (!MetadataWait([&] { return services.ItemBusy(item); })) {
        LogPrintf(2, "ERROR: Metadata: the media item did not finish within %d ms\n", MetadataWaitLimit());
        services.ReleaseItem(item);
        MetadataAnswer(request, nullptr);
        return;
    }
    MetaData* record = services.ItemMetaData(item);
    if (!record) {
        services.ReleaseItem(item);
        MetadataAnswer(request, nullptr);
        return;
    }
    if (!MetadataWait([&] { return record->GetState() != kMetaStateComplete; })) {
        LogPrintf(2, "ERROR: Metadata: the metadata record did not complete within %d ms\n",
                  MetadataWaitLimit());
        record->DecRef();
        services.ReleaseItem(item);
        MetadataAnswer(request, nullptr);
        return;
    }
    {
        std::scoped_lock guard(record->lock);
        if (request->store) {
            if (request->data.IsTable()) {
                record->GetData(nullptr); // merges what is pending first
                record->data = request->data;
                record->Store();
            }
        } else {
            ScriptVal answer(SVT_Table);
            answer["Data"] = *record->GetData(nullptr);
            answer["Schema"] = *record->GetSchema(nullptr);
            MetadataAnswer(request, &answer);
        }
    }
    record->DecRef();
    services.ReleaseItem(item);
}

} // namespace

void SetMetadataWaitLimit(int32_t milliseconds) {
    g_MetadataWaitLimitMs = milliseconds;
}

int32_t MetadataWaitLimit() {
    const int32_t limit = g_MetadataWaitLimitMs.load();
    return limit > 0 ? limit : kMetadataWaitLimitMs;
}

uint32_t MetadataRequestWorker(Thread*, void* data) {
    auto* request = static_cast<MetadataRequest*>(data);
    MetadataServe(request);
    MetadataFinish(request);
    return 0;
}

void StartMetadataRequest(_ClipV* version, ScriptArgs& args) {
    if (!version || ScriptArgCount(args) < 1) return;
    const ScriptVal& table = ScriptArg(args, 2);
    const bool store = table.IsTable();
    if (store && !ScriptAllowed(version)) return;

    auto request = std::make_unique<MetadataRequest>();
    request->project = version->project;
    request->store = store;
    if (store) request->data = table.FindKeyConst("Data");

    // The media behind the version, resolved here on the main thread.
    BaseNode* source = GetSourceNode(version->node);
    _Loader* loader = source ? GetGraphLoader(source->refGraph) : nullptr;
    GraphLibB* library = loader ? GetNodeLibB(loader->node) : nullptr;
    if (library) {
        request->node = loader->node;
        GraphLibB* ranged = library;
        if (loader->node->refGraph && loader->node->refGraph->lib && loader->node->refGraph->lib->owner)
            ranged = loader->node->refGraph->lib->owner;
        request->start = ranged->GetStart();
        request->end = ranged->GetEnd();
        request->library = library;
        request->engine = library->renderLib;
        if (request->engine) request->engine->AddLibUse(library);
    }

    request->reply = args.DeferReply();
    if (!request->reply && !store) {
        // A local fetch expects no answer: nothing to do.
        MetadataFinish(request.release());
        return;
    }
    if (!request->library) {
        // No media: the reply goes at once, empty.
        MetadataFinish(request.release());
        return;
    }
    new Thread(&MetadataRequestWorker, request.release(), true, "Metadata");
}
