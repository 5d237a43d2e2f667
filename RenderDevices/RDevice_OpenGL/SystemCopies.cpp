#include "RenderDevices/RDevice_OpenGL/SystemCopies.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

constexpr size_t kHugePage = size_t(2) << 20;
// Blocks of at least this many bytes are mappings of their own in huge-page units; smaller ones
// come from the heap.
constexpr size_t kMappedFrom = kHugePage;

std::mutex g_KeptLock;
std::vector<void*> g_Kept; // blocks of g_KeptSize bytes each
size_t g_KeptSize = 0;

size_t MappedLength(size_t bytes) {
    return (bytes + kHugePage - 1) / kHugePage * kHugePage;
}

// A new mapping of whole, aligned 2 MB units (huge pages need the alignment), mapped one unit too
// long and trimmed.
void* MapBlock(size_t bytes) {
    const size_t length = MappedLength(bytes);
    void* raw = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (start + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
    if (aligned > start) munmap(raw, aligned - start);
    const size_t tail = kHugePage - (aligned - start);
    if (tail > 0) munmap(reinterpret_cast<void*>(aligned + length), tail);
    // A request: where the system gives huge pages only on request it now does; where it never
    // does, the block has 4 KB pages as before.
    madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
}

void FreeBlock(void* block, size_t bytes) {
    if (bytes >= kMappedFrom)
        munmap(block, MappedLength(bytes));
    else
        std::free(block);
}

} // namespace

void* TakeSystemCopy(size_t bytes) {
    bytes = std::max<size_t>(bytes, 1);
    if (bytes < kMappedFrom) return std::calloc(1, bytes);
    void* block = nullptr;
    {
        std::scoped_lock hold(g_KeptLock);
        if (bytes == g_KeptSize && !g_Kept.empty()) {
            block = g_Kept.back();
            g_Kept.pop_back();
        }
    }
    if (block) {
        std::memset(block, 0, bytes);
        return block;
    }
    block = MapBlock(bytes);
    if (!block && ReleaseKeptSystemCopies() > 0) block = MapBlock(bytes);
    return block;
}

void GiveBackSystemCopy(void* block, size_t bytes) {
    if (!block) return;
    bytes = std::max<size_t>(bytes, 1);
    if (bytes < kMappedFrom) {
        std::free(block);
        return;
    }
    std::vector<void*> stale;
    size_t staleSize = 0;
    {
        std::scoped_lock hold(g_KeptLock);
        if (bytes != g_KeptSize) {
            // The frames changed size: the kept blocks fit no frame of the new size.
            stale.swap(g_Kept);
            staleSize = g_KeptSize;
            g_KeptSize = bytes;
        }
        if (g_Kept.size() < kKeptSystemCopies) {
            g_Kept.push_back(block);
            block = nullptr;
        }
    }
    for (void* old : stale)
        FreeBlock(old, staleSize);
    if (block) FreeBlock(block, bytes);
}

size_t ReleaseKeptSystemCopies() {
    std::vector<void*> kept;
    size_t size = 0;
    {
        std::scoped_lock hold(g_KeptLock);
        kept.swap(g_Kept);
        size = g_KeptSize;
    }
    for (void* block : kept)
        FreeBlock(block, size);
    return kept.size() * size;
}

size_t KeptSystemCopyBytes() {
    std::scoped_lock hold(g_KeptLock);
    return g_Kept.size() * g_KeptSize;
}
