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

// Fixed-size node pool: pages carved into nodes, free nodes on one list, serialised by a mutex.
// Free nodes are poisoned under AddressSanitizer, so a use of a released entry is reported.
class NodeHeap {
public:
    static constexpr size_t kNodeSize = (sizeof(TableEntry) + 15) & ~size_t(15);
    static constexpr size_t kPageBytes = 64 * 1024;
    static constexpr size_t kHeader = 16; // link to the next page
    static constexpr size_t kNodesPerPage = (kPageBytes - kHeader) / kNodeSize;

    void* Allocate() {
        std::scoped_lock hold(m_Lock);
        if (!m_Free && !AddPage()) return nullptr;
        void* node = m_Free;
        NODE_UNPOISON(node, kNodeSize);
        m_Free = *static_cast<void**>(node);
        ++m_Live;
        return node;
    }

    void Free(void* node) {
        std::scoped_lock hold(m_Lock);
        *static_cast<void**>(node) = m_Free;
        m_Free = node;
        --m_Live;
        NODE_POISON(node, kNodeSize);
    }

    void Compact() {
        std::scoped_lock hold(m_Lock);
        if (m_Live != 0) return;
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
    size_t m_Live = 0;
};

// Made by the first allocation and never destroyed: values held by other libraries' statics may
// release their entries after this library's statics are gone.
NodeHeap& Heap() {
    static NodeHeap* heap = new NodeHeap;
    return *heap;
}

} // namespace

void* TableEntry::operator new(size_t size) noexcept {
    if (size > NodeHeap::kNodeSize) {
        fprintf(stderr, "ERROR: TableEntry allocation of %zu bytes is larger than a node.\n", size);
        return nullptr;
    }
    return Heap().Allocate();
}

void TableEntry::operator delete(void* node) noexcept {
    if (node) Heap().Free(node);
}

void TableEntry::HeapCompact() { Heap().Compact(); }
