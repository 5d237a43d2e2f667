#pragma once
// The main-memory pixels of system-memory textures: the frame cache decodes each frame into one
// (17.7 MB for a 2K frame of 16-bit RGBA).
//
// The first write to a page the process never touched costs a page fault, and a new 2K frame takes
// about 4,300 of them: on a busy machine they cost more than decoding the frame. Two things keep
// them away:
//  - the blocks of textures that went are kept (at most kKeptSystemCopies of them, all of one size)
//    and handed to the next texture of that size, their pages mapped already; a block of another
//    size given back lets the kept ones go (the frames changed size);
//  - a new large block is mapped in whole, aligned 2 MB units and asked to be backed by huge pages
//    where the system gives them on request: one fault then maps 2 MB, not 4 KB.
// Every block handed out is zero-filled, as calloc's are.
//
// Threads: any (one lock of its own, taken inside none of the device's locks it could wait on).
#include <cstddef>

constexpr size_t kKeptSystemCopies = 4;

// A zero-filled block of `bytes` (at least 1), or null when memory is short.
void* TakeSystemCopy(size_t bytes);
// Gives back a block of TakeSystemCopy made for `bytes`; null is ignored.
void GiveBackSystemCopy(void* block, size_t bytes);
// Frees the kept blocks (memory is short); the bytes freed.
size_t ReleaseKeptSystemCopies();
// The bytes of the kept blocks.
size_t KeptSystemCopyBytes();
