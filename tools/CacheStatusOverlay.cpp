/*
 * Prints four lists of frame cache work as shadowed text over a pane. DrawCacheStatusOverlay pulls
 * each list by value from a CacheStatusSource, by default the adapter over the application's
 * cache, and lays out three entry columns with the mirror list started lower down. The source in
 * use is a file-wide pointer that SetCacheStatusSource swaps and that is never null.
 */
#include "tools/CacheStatusOverlay.h"

#include "RenderDevices/LowLevel2/PathStrings.h"
#include "app/App_Plx.h"
#include "engine/DrawContext.h"
#include "engine/Engine2D.h"
#include "views/PaneViews.h"

#include <cstdio>
#include <cstring>

namespace {

class FrameCacheStatus final : public CacheStatusSource {
public:
    std::vector<CacheEntryCopy> Requested() override {
        FileCache* cache = Cache();
        return cache ? cache->ListQueued() : std::vector<CacheEntryCopy>{};
    }
    std::vector<CacheEntryCopy> Loading() override {
        FileCache* cache = Cache();
        return cache ? cache->ListLoading() : std::vector<CacheEntryCopy>{};
    }
    std::vector<CacheEntryCopy> Converting() override {
        FileCache* cache = Cache();
        return cache ? cache->ListDecoding() : std::vector<CacheEntryCopy>{};
    }
    std::vector<MirrorFolder> Mirrors() override {
        FileCache* cache = Cache();
        return cache ? cache->ListMirrors() : std::vector<MirrorFolder>{};
    }

private:
    // Looked up on every call, so the adapter holds no cache pointer that could go stale; a
    // missing application or cache gives empty lists.
    static FileCache* Cache() { return ThePlx ? ThePlx->FrameCache() : nullptr; }
};

FrameCacheStatus s_FrameCacheStatus;
CacheStatusSource* s_CacheStatus = &s_FrameCacheStatus;

constexpr int kRowStep = 10;

void DrawShadowed(DrawContext* context, const char* text, int x, int y) {
    context->TextDrawShadow(text, int(std::strlen(text)), x, y);
}

// One column of entries: its title, then "lock count:level read file" rows.
void DrawEntries(DrawContext* context, const char* title, int x, const std::vector<CacheEntryCopy>& entries) {
    DrawShadowed(context, title, x, 33);
    // Rows are kRowStep apart from here, so the third entry sits at y 60.
    int y = 40;
    for (const CacheEntryCopy& entry : entries) {
        char name[256];
        AbbreviatePath(entry.name.c_str(), name, sizeof name);
        // Holds the longest row: 255 characters of name, two numbers of up to 11 characters, the
        // colon and the space make 279, plus the terminator.
        char row[320];
        std::snprintf(row, sizeof row, "%d:%d %s", int(entry.lockCount), int(entry.levelUsed), name);
        DrawShadowed(context, row, x, y);
        y += kRowStep;
    }
}

} // namespace

CacheStatusSource& CacheStatus() {
    return *s_CacheStatus;
}

void SetCacheStatusSource(CacheStatusSource* source) {
    s_CacheStatus = source ? source : &s_FrameCacheStatus;
}

void DrawCacheStatusOverlay(brelView* view, CacheStatusSource& source) {
    auto* pane = dynamic_cast<PaneView*>(view);
    // A view that is null or not a PaneView ends up without a context and draws nothing.
    // GetEngine() is preferred; the engine member is the fallback.
    Engine2D* engine = pane ? (pane->GetEngine() ? pane->GetEngine() : pane->engine) : nullptr;
    DrawContext* context = engine ? engine->Context() : nullptr;
    if (!context) return;
    context->SetTextColor255(255, 255, 255, 200);
    // The copies go with their lists: they hold no frame data or texture of the live entries.
    DrawEntries(context, "IN", 40, source.Requested());
    DrawEntries(context, "Loading", 290, source.Loading());
    DrawEntries(context, "Conversion", 540, source.Converting());
    DrawShadowed(context, "Mirrors", 50, 193);
    int y = 200;
    for (const MirrorFolder& mirror : source.Mirrors()) {
        char row[1024];
        // snprintf cuts the row at 1023 characters, so a very long path loses its end and does not
        // overrun the buffer.
        std::snprintf(row, sizeof row, "%d '%s'", int(mirror.pending), mirror.path.c_str());
        DrawShadowed(context, row, 50, y);
        y += kRowStep;
    }
}
