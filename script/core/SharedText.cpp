#include "script/core/SharedText.h"
#include "script/core/HashValue.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

std::atomic_ref<int32_t> CountOf(const char* marker) {
    return std::atomic_ref<int32_t>(*reinterpret_cast<int32_t*>(const_cast<char*>(marker) - 4));
}

// A set of live buffer addresses: open addressing with linear probing and backward-shift
// deletion, split into shards so that threads making strings rarely meet on one mutex.
class BufferRegistry {
public:
    static constexpr int kShardBits = 6;

    struct Shard {
        std::mutex lock;
        const char** slots = nullptr;
        size_t mask = 0; // capacity - 1; capacity is a power of two
        size_t used = 0;

        size_t Home(const char* p) const { return Mix(p) & mask; }

        bool Contains(const char* p) const {
            if (!slots) return false;
            for (size_t i = Home(p);; i = (i + 1) & mask) {
                if (slots[i] == p) return true;
                if (!slots[i]) return false;
            }
        }

        bool Insert(const char* p) {
            if (!slots || (used + 1) * 4 > (mask + 1) * 3) {
                if (!Grow()) return false;
            }
            size_t i = Home(p);
            while (slots[i])
                i = (i + 1) & mask;
            slots[i] = p;
            ++used;
            return true;
        }

        bool Erase(const char* p) {
            if (!slots) return false;
            size_t i = Home(p);
            while (slots[i] != p) {
                if (!slots[i]) return false;
                i = (i + 1) & mask;
            }
            // Move later members of the probe run back into the hole.
            for (size_t j = (i + 1) & mask; slots[j]; j = (j + 1) & mask) {
                const size_t k = Home(slots[j]);
                const bool between = i <= j ? (i < k && k <= j) : (i < k || k <= j);
                if (!between) {
                    slots[i] = slots[j];
                    i = j;
                }
            }
            slots[i] = nullptr;
            --used;
            return true;
        }

        bool Grow() {
            const size_t capacity = slots ? (mask + 1) * 2 : 64;
            auto* fresh = static_cast<const char**>(calloc(capacity, sizeof(const char*)));
            if (!fresh) return false;
            const char** old = slots;
            const size_t oldCapacity = slots ? mask + 1 : 0;
            slots = fresh;
            mask = capacity - 1;
            for (size_t i = 0; i < oldCapacity; ++i) {
                if (!old[i]) continue;
                size_t j = Home(old[i]);
                while (slots[j])
                    j = (j + 1) & mask;
                slots[j] = old[i];
            }
            free(old);
            return true;
        }
    };

    static uint64_t Mix(const char* p) {
        uint64_t x = reinterpret_cast<uintptr_t>(p) * 0x9E3779B97F4A7C15ull;
        return x ^ (x >> 29);
    }

    Shard& ShardOf(const char* p) { return m_Shards[Mix(p) >> (64 - kShardBits)]; }

    std::atomic<size_t> live{0};

private:
    Shard m_Shards[1 << kShardBits];
};

// Never destroyed: identifiers and strings held by static objects of other libraries may be
// released after this library's own statics are gone.
BufferRegistry& Registry() {
    static BufferRegistry* registry = new BufferRegistry;
    return *registry;
}

char* Allocate(size_t length) {
    char* block = static_cast<char*>(malloc(length + 6));
    if (!block) return nullptr;
    *reinterpret_cast<int32_t*>(block) = 1;
    char* marker = block + 4;
    *marker = static_cast<char>(SharedText::kMarker);
    marker[1 + length] = 0;
    BufferRegistry& registry = Registry();
    BufferRegistry::Shard& shard = registry.ShardOf(marker);
    {
        std::scoped_lock hold(shard.lock);
        if (!shard.Insert(marker)) {
            free(block);
            return nullptr;
        }
    }
    registry.live.fetch_add(1, std::memory_order_relaxed);
    return marker;
}

// The steps of GetHashValue: a byte is folded (ASCII capitals as lower case) and sign-extended;
// bytes at even positions take the first step, bytes at odd positions the second.
inline uint32_t Fold(char byte) {
    const uint32_t c = static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(byte)));
    return c + (c - 'A' < 26u ? 32u : 0u);
}
inline uint32_t EvenStep(uint32_t h, uint32_t c) {
    return h ^ (h << 7) ^ (h >> 3) ^ c;
}
inline uint32_t OddStep(uint32_t h, uint32_t c) {
    return h ^ (h << 11) ^ (h >> 5) ^ ~c;
}

// The hash of n bytes.
uint32_t HashBytes(const char* text, size_t n) {
    uint32_t h = 0;
    size_t i = 0;
    for (; i + 1 < n; i += 2)
        h = OddStep(EvenStep(h, Fold(text[i])), Fold(text[i + 1]));
    if (i < n) h = EvenStep(h, Fold(text[i]));
    return h;
}

} // namespace

char* SharedText::Create(const char* text, size_t length) {
    char* marker = Allocate(length);
    if (!marker) return nullptr;
    const size_t copied = text ? strnlen(text, length) : 0;
    if (copied) memcpy(marker + 1, text, copied);
    memset(marker + 1 + copied, 0, length - copied);
    return marker;
}

char* SharedText::Concat(const char* a, const char* b) {
    const size_t la = a ? strlen(a) : 0, lb = b ? strlen(b) : 0;
    char* marker = Allocate(la + lb);
    if (!marker) return nullptr;
    if (la) memcpy(marker + 1, a, la);
    if (lb) memcpy(marker + 1 + la, b, lb);
    return marker;
}

bool SharedText::IsBuffer(const char* p) {
    if (!StartsWithMarker(p)) return false;
    BufferRegistry::Shard& shard = Registry().ShardOf(p);
    std::scoped_lock hold(shard.lock);
    return shard.Contains(p);
}

bool SharedText::TryShare(const char* p) {
    if (!StartsWithMarker(p)) return false;
    BufferRegistry::Shard& shard = Registry().ShardOf(p);
    std::scoped_lock hold(shard.lock);
    if (!shard.Contains(p)) return false;
    // Under the shard lock, so that a release that is about to free the block sees the count
    // rise again and leaves it alone.
    CountOf(p).fetch_add(1, std::memory_order_relaxed);
    return true;
}

char* SharedText::Take(const char* text) {
    if (!text) return nullptr;
    if (TryShare(text)) return const_cast<char*>(text);
    return Create(text, strlen(text));
}

void SharedText::AddRef(const char* marker) {
    CountOf(marker).fetch_add(1, std::memory_order_relaxed);
}

void SharedText::Release(const char* marker) {
    if (CountOf(marker).fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    BufferRegistry& registry = Registry();
    BufferRegistry::Shard& shard = registry.ShardOf(marker);
    bool last = false;
    {
        std::scoped_lock hold(shard.lock);
        // A TryShare may have revived the buffer since the count reached zero, and that holder
        // may even have freed it already: only a block still registered with a zero count is
        // freed here, so each block is freed exactly once.
        if (shard.Contains(marker) && CountOf(marker).load(std::memory_order_acquire) == 0)
            last = shard.Erase(marker);
    }
    if (last) {
        registry.live.fetch_sub(1, std::memory_order_relaxed);
        free(const_cast<char*>(marker) - 4);
    }
}

int32_t SharedText::RefCount(const char* marker) {
    return CountOf(marker).load(std::memory_order_acquire);
}

size_t SharedText::LiveCount() {
    return Registry().live.load(std::memory_order_relaxed);
}

uint32_t GetHashValue(const char* text) {
    if (!text) return 0;
    return HashBytes(text, strlen(text));
}

uint32_t GetHashValue(const char* text, int32_t length) {
    if (!text || length <= 0) return 0;
    return HashBytes(text, static_cast<size_t>(length));
}
