#pragma once
// The process-wide pool of 192 x 144 thumbnail pictures on the graphics card that media items
// borrow while they are shown. The order of the list decides what is lent next: a slot taken by
// an item moves to the end, a slot given back to the front, new slots are appended, and the first
// free slot from the front is lent. The pool grows in steps of up to 50 spare pictures towards
// the application's MAXCACHEDTHUMBS value (and by one beyond it when every slot is in use).
//
// Ownership: the pool owns its slots; a slot's picture belongs to the render system that made it
// and is released only by PurgeUnusedThumbPictures (which a render system's owner calls before
// it shuts the system down).
//
// Threads: main thread only; the pool and its shader program take no lock.
#include <cstdint>
#include <vector>

class RenderPicture;
class RenderSystem;
class ShaderProgram;

struct ThumbPictureSlot {
    RenderPicture* picture = nullptr; // null when its creation failed
    bool inUse = false;
};

class ThumbPicturePool {
public:
    static constexpr uint32_t kWidth = 192, kHeight = 144;
    // Spare slots made at most by one growth step.
    static constexpr int32_t kGrowthStep = 50;

    // The slots in lending order.
    static std::vector<ThumbPictureSlot*>& Slots();
    // The "thumb" program shared by every pool picture; null until it was made.
    static ShaderProgram* Program();
    // A new slot with a set-up picture of the render system (appended by the caller).
    static ThumbPictureSlot* MakeSlot(RenderSystem* system);
    // The slot that lends the picture is free again and moves to the front.
    static void GiveBack(RenderPicture* picture);
    // The growth target: MAXCACHEDTHUMBS of the application (63 without one).
    static int32_t Target();
};

// Every free slot leaves the pool with its picture (released through the render system that made
// it). When no slot of the render system is left, the shared program goes too if that system made
// it, so that nothing of a system that is shut down stays behind; so does the thumbnail cache's
// load picture of that system.
void PurgeUnusedThumbPictures(RenderSystem* system);
