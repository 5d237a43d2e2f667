#pragma once
// SpareMemory: the file buffers and main-memory textures that the frame cache's entries gave up,
// kept for the next frames of the same size.
//
// The first write to memory the process never touched costs a page fault per 4 KB page; for a
// 12 MB frame that is about 3,000 faults, and on a busy machine they make a new buffer slower to
// fill than the disk is to read. The frames of a sequence are alike, so what one frame gave up
// fits the next one, already mapped. The bytes kept count against the cache's memory budget, and
// Trim gives them back before it drops any frame.
//
// Locks: one of its own, taken inside the cache's list lock and an entry's lock and before the
// render system's texture lock (textures are released through their render system under it).
#include "engine/RenderSystem.h"

#include <cstdint>
#include <deque>
#include <mutex>

class FileBuffer;

class SpareMemory {
public:
    SpareMemory() = default;
    ~SpareMemory();
    SpareMemory(const SpareMemory&) = delete;
    SpareMemory& operator=(const SpareMemory&) = delete;

    // A heap buffer holding `size` bytes: the smallest kept one made for at least that and at
    // most an eighth more, else a new one. Null when memory is short.
    FileBuffer* TakeBuffer(uint64_t size);
    // Keeps a heap buffer; a mapped file is released. Null is ignored.
    void GiveBuffer(FileBuffer* buffer);

    // A kept texture of that render system made from an equal description (its pixels are those
    // of the frame that gave it up), or null.
    RenderTexture* TakeTexture(RenderSystem* system, const TextureDesc& desc);
    // Keeps the caller's reference to a texture of the render system when nobody else holds one;
    // otherwise releases that reference through the render system.
    void GiveTexture(RenderSystem* system, RenderTexture* texture);

    uint64_t Bytes();
    // Gives back the longest-kept items until at most `keep` bytes remain; the bytes still kept.
    uint64_t ShrinkTo(uint64_t keep);
    // Gives back everything and keeps nothing from now on: the cache stops, and its render
    // systems may go away after that.
    void Close();

private:
    struct Item {
        FileBuffer* buffer = nullptr;
        RenderSystem* system = nullptr;
        RenderTexture* texture = nullptr;
        uint64_t bytes = 0;
    };
    static void Free(const Item& item);
    // Moves the items beyond `keep` bytes, oldest first, into `out`; lock held.
    void TakeOldest(uint64_t keep, std::deque<Item>* out);

    std::mutex m_Lock;
    std::deque<Item> m_Items; // oldest first
    uint64_t m_Bytes = 0;
    bool m_Closed = false;
};
