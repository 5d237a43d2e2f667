/*
 * Tracks which objects are alive through two maps behind one mutex: address to marks, and handle
 * to address and class. A LiveMark adds its entry when built and removes it, together with its
 * handle, when destroyed. LiveHandle numbers an entry on first request, and ResolveLiveHandle then
 * needs only the handle map. The two maps must change under the same lock, or a handle could
 * outlast its mark.
 */
#include "script/util/LiveObjects.h"

#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

struct Entry {
    const char* className;
    uint64_t handle; // 0 until the object is first handed out
};

struct Registry {
    std::mutex lock;
    // An address may carry marks of several classes (a class and a base at the same address).
    std::unordered_map<const void*, std::vector<Entry>> marks;
    struct Owner {
        const void* object;
        const char* className;
    };
    std::unordered_map<uint64_t, Owner> handles;
    // Incremented before use, so the first handle is 1 and 0 remains free to mean "none".
    uint64_t lastHandle = 0;
};

// Never destroyed: marks of static objects may go after the registry's own statics.
Registry& TheRegistry() {
    static Registry* registry = new Registry;
    return *registry;
}

// The pointer test is a shortcut; equal literals from different source files may have different
// addresses, so the text decides.
bool SameClass(const char* a, const char* b) {
    return a == b || std::strcmp(a, b) == 0;
}

} // namespace

LiveMark::LiveMark(const void* object, const char* className) : m_Object(object), m_ClassName(className) {
    Registry& registry = TheRegistry();
    std::scoped_lock hold(registry.lock);
    registry.marks[object].push_back({className, 0});
}

LiveMark::~LiveMark() {
    Registry& registry = TheRegistry();
    std::scoped_lock hold(registry.lock);
    auto found = registry.marks.find(m_Object);
    if (found == registry.marks.end()) return;
    std::vector<Entry>& entries = found->second;
    for (auto each = entries.begin(); each != entries.end(); ++each) {
        if (!SameClass(each->className, m_ClassName)) continue;
        if (each->handle) registry.handles.erase(each->handle);
        // One mark removes one entry, even if a duplicate exists. The loop must stop here because
        // erase invalidates the iterator.
        entries.erase(each);
        break;
    }
    if (entries.empty()) registry.marks.erase(found);
}

uint64_t LiveHandle(const void* object, const char* className) {
    if (!object || !className) return 0;
    Registry& registry = TheRegistry();
    std::scoped_lock hold(registry.lock);
    auto found = registry.marks.find(object);
    if (found == registry.marks.end()) return 0;
    for (Entry& entry : found->second) {
        if (!SameClass(entry.className, className)) continue;
        if (!entry.handle) {
            entry.handle = ++registry.lastHandle;
            // Stores the mark's own class name, not the caller's, so the caller's string need not
            // outlive this call.
            registry.handles[entry.handle] = {object, entry.className};
        }
        return entry.handle;
    }
    return 0;
}

void* ResolveLiveHandle(uint64_t handle, const char* className) {
    if (!handle || !className) return nullptr;
    Registry& registry = TheRegistry();
    std::scoped_lock hold(registry.lock);
    auto found = registry.handles.find(handle);
    if (found == registry.handles.end() || !SameClass(found->second.className, className)) return nullptr;
    return const_cast<void*>(found->second.object);
}
