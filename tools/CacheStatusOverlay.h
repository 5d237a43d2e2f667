#pragma once
// A diagnostic overlay of what the frame cache is working on: the requested entries ("IN"), the
// entries being loaded ("Loading"), those waiting for or in conversion ("Conversion") and the
// mirror (proxy) folders ("Mirrors"). Ctrl+I switches it on; the application then draws it over
// the first pane of the main window in every pass. It has no input and no state of its own.
//
// Threads: main thread, inside the window draw. The frame cache takes its own locks while it
// copies the lists.
#include "media/cache/base/FileCache.h"

#include <vector>

class brelView;

// Where the overlay reads its four lists. The copies own no frame data and no texture.
class CacheStatusSource {
public:
    virtual ~CacheStatusSource() = default;
    virtual std::vector<CacheEntryCopy> Requested() = 0;
    virtual std::vector<CacheEntryCopy> Loading() = 0;
    virtual std::vector<CacheEntryCopy> Converting() = 0;
    virtual std::vector<MirrorFolder> Mirrors() = 0;
};

// The frame cache of the application's first render library (empty lists without one), unless
// a test put another source in place.
CacheStatusSource& CacheStatus();
// Null: the application's frame cache again. The caller keeps ownership.
void SetCacheStatusSource(CacheStatusSource* source);

// Draws the four columns through the pane's engine, in the font the pane used last.
void DrawCacheStatusOverlay(brelView* view, CacheStatusSource& source);
