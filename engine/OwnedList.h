#pragma once
// Lists of objects that an engine object owns (sprites, textures, pictures, media sources, shader
// programs). An object leaves its list before it is destroyed, because destructors release what
// they hold through the lists of the same owner.
#include <algorithm>
#include <memory>
#include <vector>

template <typename T> using OwnedList = std::vector<std::unique_ptr<T>>;

// True when the list holds the object.
template <typename T> bool ListHolds(const OwnedList<T>& list, const T* item) {
    return std::any_of(list.begin(), list.end(),
                       [item](const std::unique_ptr<T>& p) { return p.get() == item; });
}

// Takes the object out of the list and hands it to the caller; null when the list does not hold
// it.
template <typename T> std::unique_ptr<T> TakeFromList(OwnedList<T>& list, const T* item) {
    auto it = std::find_if(list.begin(), list.end(),
                           [item](const std::unique_ptr<T>& p) { return p.get() == item; });
    if (it == list.end()) return nullptr;
    std::unique_ptr<T> taken = std::move(*it);
    list.erase(it);
    return taken;
}

// Destroys every object, the last in the list first.
template <typename T> void DestroyFromBack(OwnedList<T>& list) {
    while (!list.empty()) {
        std::unique_ptr<T> last = std::move(list.back());
        list.pop_back();
    }
}
