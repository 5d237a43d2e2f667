/*
 * Chooses which AVI services the process uses and holds the callback that answers compression
 * option requests. The services pointer is a lone atomic, while the callback is an object that
 * needs its lock to be copied or replaced.
 */
#include "media/movies/AviFileApi.h"

#include <atomic>
#include <mutex>

AviFileApi& FFmpegAviFileApi(); // AviFileFFmpeg.cpp

namespace {
std::atomic<AviFileApi*> g_TestApi{nullptr};
std::mutex g_RequesterLock;
AviOptionsRequester g_Requester;
} // namespace

AviFileApi& GetAviFileApi() {
    AviFileApi* test = g_TestApi.load();
    return test ? *test : FFmpegAviFileApi();
}

void SetAviFileApiForTest(AviFileApi* api) {
    g_TestApi.store(api);
}

void SetAviOptionsRequester(AviOptionsRequester requester) {
    std::scoped_lock lock(g_RequesterLock);
    g_Requester = std::move(requester);
}

bool RequestAviOptions(AviCompressOptions& options) {
    AviOptionsRequester requester;
    {
        std::scoped_lock lock(g_RequesterLock);
        // The copy keeps the callback alive during the call even if another thread replaces it
        // meanwhile.
        requester = g_Requester;
    }
    // Called outside the lock: the requester may take its time, or install another.
    return requester ? requester(options) : true;
}
