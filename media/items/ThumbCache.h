#pragma once
// The thumbnail cache: one small JPEG file per media item, frame and look in the application's
// cache folder ("CACHEPATH="), written when a view lets an item go (Thumb_Item::SaveThumb) and
// read back into the item's pool picture the next time it is shown (cachethumbload), so that a
// thumbnail shows without decoding and rendering its media again. The file is named after the
// frame's path (its last PROXYPATHDEPTH + 2 parts) and a hash of the item's look (conversion,
// pixel aspect, colour, stereo and crop settings along its chain), so that a changed look never
// shows a stale picture.
//
// How a view drives it for each item it draws: AdoptRenderedThumb; when the cache is on and the
// item holds no pool picture, cachethumbload (1: draw without rendering, 0: ask again on a later
// pass, 2 or 3: render with flag 2); draw the card; ReleaseRender(false). Items beyond
// MAXCACHEDTHUMBS of the view's list are detached at the end of each pass; SaveThumb and
// ReleaseRender(false) for every item when the view lets its items go.
//
// Threads: main thread only. The load picture (which receives a cached file before it is drawn
// into the item's picture) is process-wide and takes no lock; the frame cache reads the file on
// its own threads and this side only polls.
#include "platform/StrBuf.h"

#include <cstddef>
#include <cstdint>
#include <string>

class RenderSystem;
class Thumb_Item;
class brelView;

// MurmurHash3 x64 128 of the bytes with the seed: out[0] the first half, out[1] the second.
void MurmurHash3_x64_128(const void* key, size_t length, uint32_t seed, uint64_t out[2]);
// The 32 upper-case hex digits of the hash of the bytes (seed 0), each half's bytes in
// little-endian order, high nibble first, with the trailing '0' digits removed.
std::string ThumbLookDigits(const std::string& key);
// The look key of the item's media settings along its chain; empty when every setting is at its
// default (and for a bare Thumb_Item). It grows as needed.
std::string ThumbLookKey(Thumb_Item* item);
// The item's cached thumbnail file for its current frame and look ("<cache folder><tail>.jpg"
// with the folder and path-map prefixes as configured); empty without a project, a frame name or
// a cache folder.
void ThumbCacheName(Thumb_Item* item, StrBuf& out);

// Answers of cachethumbload.
constexpr int32_t kThumbCacheLoading = 0; // the file is being read: ask again on a later pass
constexpr int32_t kThumbCacheShown = 1;   // the item holds its thumbnail picture
constexpr int32_t kThumbCacheNone = 2;    // the cache cannot serve the item: render it
constexpr int32_t kThumbCacheStale = 3;   // the cache failed earlier or the media is newer: render it

// Tries to show the item's thumbnail from its cached file (see the answers above). Every answer
// but 0 and 1 from a load marks the item's cache as failed (no further load is tried), except
// for media newer than the file, which the next save replaces.
int32_t cachethumbload(Thumb_Item* item, brelView* view);

// Forgets the load picture when it belongs to the render system (which releases it); called by
// PurgeUnusedThumbPictures, which a render system's owner calls before shutting it down.
void ReleaseThumbLoadPicture(RenderSystem* system);
