#include "script/core/TableEntry.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define NODE_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define NODE_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define NODE_POISON(p, n) ((void)(p), (void)(n))
#define NODE_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

// Fixed-size node pool: pages carved into nodes and one shared list of free nodes under a mutex,
// in front of which every thread keeps a small list of its own, so that building and dropping
// tables takes the mutex once per batch of nodes rather than once per node. A node may be freed
// on another thread than the one that took it; a thread's list is bounded, and what it holds
// goes back to the shared list when the thread ends.
// Free nodes are poisoned under AddressSanitizer, so a use of a released entry is reported.
class NodeHeap {
public:
    static constexpr size_t kNodeSize = (sizeof(TableEntry) + 15) & ~size_t(15);
    static constexpr size_t kPageBytes = 64 * 1024;
    static constexpr size_t kHeader = 16; // link to the next page
    static constexpr size_t kNodesPerPage = (kPageBytes - kHeader) / kNodeSize;
    static constexpr size_t kBatch = 32; // nodes moved between a thread's list and the shared one

    static void* Link(void* node) {
        NODE_UNPOISON(node, sizeof(void*));
        void* next = *static_cast<void**>(node);
        NODE_POISON(node, sizeof(void*));
        return next;
    }
    static void SetLink(void* node, void* next) {
        NODE_UNPOISON(node, sizeof(void*));
        *static_cast<void**>(node) = next;
        NODE_POISON(node, sizeof(void*));
    }

    // Moves up to `count` free nodes onto list; returns how many (0: no memory).
    size_t Take(void*& list, size_t count) {
        std::scoped_lock hold(m_Lock);
        size_t taken = 0;
        while (taken < count) {
            if (!m_Free && !AddPage()) break;
            void* node = m_Free;
            m_Free = Link(node);
            SetLink(node, list);
            list = node;
            ++taken;
        }
        m_Out += taken;
        return taken;
    }

    // Gives back a chain of `count` free nodes from first to last.
    void Give(void* first, void* last, size_t count) {
        if (!first) return;
        std::scoped_lock hold(m_Lock);
        SetLink(last, m_Free);
        m_Free = first;
        m_Out -= count;
    }

    // Pages go back to the system only when every node is on the shared list.
    void Compact() {
        std::scoped_lock hold(m_Lock);
        if (m_Out != 0) return;
        while (m_Pages) {
            char* page = m_Pages;
            m_Pages = *reinterpret_cast<char**>(page);
            NODE_UNPOISON(page, kPageBytes);
            free(page);
        }
        m_Free = nullptr;
    }

private:
    bool AddPage() {
        char* page = static_cast<char*>(malloc(kPageBytes));
        if (!page) return false;
        *reinterpret_cast<char**>(page) = m_Pages;
        m_Pages = page;
        for (size_t i = kNodesPerPage; i-- > 0;) {
            void* node = page + kHeader + i * kNodeSize;
            *static_cast<void**>(node) = m_Free;
            m_Free = node;
            NODE_POISON(node, kNodeSize);
        }
        return true;
    }

    std::mutex m_Lock;
    void* m_Free = nullptr;
    char* m_Pages = nullptr;
    size_t m_Out = 0; // nodes in use or on a thread's list
};

// Made by the first allocation and never destroyed: values held by other libraries' statics may
// release their entries after this library's statics are gone.
NodeHeap& Heap() {
    static NodeHeap* heap = new NodeHeap;
    return *heap;
}

// A thread's own free nodes. Plain data, so that it is usable at any time of the thread's life;
// once the thread's end has given its nodes back (`retired`), it goes to the shared list
// directly, since entries of static values may still be freed after that.
struct NodeCache {
    void* free;
    size_t count;
    bool armed; // the thread's end will give the nodes back
    bool retired;
};
constinit thread_local NodeCache t_Cache{nullptr, 0, false, false};

void GiveAll(NodeCache& cache) {
    if (!cache.free) return;
    void* last = cache.free;
    for (void* next; (next = NodeHeap::Link(last));)
        last = next;
    Heap().Give(cache.free, last, cache.count);
    cache.free = nullptr;
    cache.count = 0;
}

struct NodeCacheRetirer {
    ~NodeCacheRetirer() {
        GiveAll(t_Cache);
        t_Cache.retired = true;
    }
};
thread_local NodeCacheRetirer t_Retirer;

// Registers the thread's retirer (constructing a thread_local object arranges its destruction).
void Arm(NodeCache& cache) {
    NodeCacheRetirer* volatile touch = &t_Retirer;
    static_cast<void>(touch);
    cache.armed = true;
}

void* AllocateNode() {
    NodeCache& cache = t_Cache;
    if (!cache.free) {
        if (!cache.armed && !cache.retired) Arm(cache);
        cache.count += Heap().Take(cache.free, cache.retired ? 1 : NodeHeap::kBatch);
        if (!cache.free) return nullptr;
    }
    void* node = cache.free;
    NODE_UNPOISON(node, NodeHeap::kNodeSize);
    cache.free = *static_cast<void**>(node);
    --cache.count;
    return node;
}

void FreeNode(void* node) {
    NodeCache& cache = t_Cache;
    *static_cast<void**>(node) = cache.free;
    NODE_POISON(node, NodeHeap::kNodeSize);
    cache.free = node;
    ++cache.count;
    if (cache.retired) {
        GiveAll(cache);
        return;
    }
    if (!cache.armed) Arm(cache);
    if (cache.count < 2 * NodeHeap::kBatch) return;
    // Keep one batch; the rest goes back.
    void* keepLast = cache.free;
    for (size_t i = 1; i < NodeHeap::kBatch; ++i)
        keepLast = NodeHeap::Link(keepLast);
    void* first = NodeHeap::Link(keepLast);
    NodeHeap::SetLink(keepLast, nullptr);
    void* last = first;
    for (void* next; (next = NodeHeap::Link(last));)
        last = next;
    Heap().Give(first, last, cache.count - NodeHeap::kBatch);
    cache.count = NodeHeap::kBatch;
}

} // namespace

void* TableEntry::operator new(size_t size) noexcept {
    if (size > NodeHeap::kNodeSize) {
        fprintf(stderr, "ERROR: TableEntry allocation of %zu bytes is larger than a node.\n", size);
        return nullptr;
    }
    return AllocateNode();
}

void TableEntry::operator delete(void* node) noexcept {
    if (node) FreeNode(node);
}

void TableEntry::HeapCompact() {
    GiveAll(t_Cache); // the calling thread's own nodes first
    Heap().Compact();
}
