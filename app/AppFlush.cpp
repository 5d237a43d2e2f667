// The application's cache flushes: the frame cache's part of them.
#include "app/App_Plx.h"
#include "media/cache/base/FileCache.h"

void App_Plx::FlushCaches(bool flushCompositor) {
    (void)flushCompositor;
    if (FileCache* cache = FrameCache()) cache->PurgeUnusedReady();
}

void App_Plx::FlushMediaCache() {
    if (FileCache* cache = FrameCache()) cache->CancelUnused();
}
