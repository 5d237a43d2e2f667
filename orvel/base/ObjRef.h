#pragma once
// ObjRef: holds one counted reference to an orvel::Object, or null. Taking an object calls its
// IncRef; letting it go (Reset, a new object, the destructor) calls DecRef, so the last holder's
// release deletes it. A copy takes a reference of its own, a move hands the reference over, and an
// assignment takes the new object before it releases the old one, so assigning a holder to itself
// (or to a holder of the same object) never deletes what it holds. Main thread, as the objects.
#include "orvel/base/Object.h"

#include <utility>

namespace orvel {

class ObjRef {
public:
    ObjRef() = default;
    explicit ObjRef(Object* object) : held(object) {
        if (held) held->IncRef();
    }
    ObjRef(const ObjRef& other) : ObjRef(other.held) {}
    ObjRef(ObjRef&& other) noexcept : held(std::exchange(other.held, nullptr)) {}
    ~ObjRef() { Reset(); }

    ObjRef& operator=(const ObjRef& other) {
        Reset(other.held);
        return *this;
    }
    ObjRef& operator=(ObjRef&& other) noexcept {
        if (this != &other) {
            Object* old = std::exchange(held, std::exchange(other.held, nullptr));
            if (old) old->DecRef();
        }
        return *this;
    }

    Object* Get() const { return held; }
    explicit operator bool() const { return held != nullptr; }
    // Holds object (null: nothing) in place of what was held.
    void Reset(Object* object = nullptr) {
        if (object) object->IncRef();
        Object* old = std::exchange(held, object);
        if (old) old->DecRef();
    }
    // Hands the reference to the caller, who must DecRef it; the holder is empty afterwards.
    Object* Take() { return std::exchange(held, nullptr); }

private:
    Object* held = nullptr;
};

} // namespace orvel
