#pragma once
// A small growable array of pointers, used as the stack of the graph walks. Pushed entries occupy
// the indexes 1 to top; items[0] is the bottom entry, which belongs to the owner and is never
// popped. The block grows by 10 entries when a push reaches the capacity.
//
// Ownership: the array owns its block; a copy gets a block of its own with the same top and
// capacity. Threads: none of its own; the owner guards it.
#include <algorithm>
#include <cstdint>
#include <memory>

template <class T> class PtrArray {
public:
    static constexpr uint32_t kGrowth = 10;

    PtrArray() : items(new T*[kGrowth]()), capacity(kGrowth) {}
    PtrArray(const PtrArray& other)
        : items(new T*[other.capacity]()), top(other.top), capacity(other.capacity) {
        std::copy(other.items, other.items + capacity, items);
    }
    PtrArray& operator=(const PtrArray& other) {
        if (this == &other) return *this;
        T** block = new T*[other.capacity]();
        std::copy(other.items, other.items + other.capacity, block);
        delete[] items;
        items = block;
        top = other.top;
        capacity = other.capacity;
        return *this;
    }
    ~PtrArray() { delete[] items; }

    void Push(T* item) {
        ++top;
        if (top >= capacity) {
            const uint32_t grown = capacity + kGrowth;
            T** block = new T*[grown]();
            std::copy(items, items + capacity, block);
            delete[] items;
            items = block;
            capacity = grown;
        }
        items[top] = item;
    }
    void Pop() {
        if (top > 0) --top;
    }
    // The top entry (the bottom entry when nothing is pushed).
    T* Top() const { return items[top]; }
    // A new array with the same entries; the caller owns it.
    PtrArray* Copy() const { return new PtrArray(*this); }

    T** items;
    uint32_t top = 0;
    uint32_t capacity;
};
