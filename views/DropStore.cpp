/*
 * Collects dropped paths on one thread and hands them over on another. RunDropBatch raises busy,
 * drains the source into the shared store and clears busy; TakeDrops moves the lists out only
 * while busy is false. That flag, not the lock, keeps the two sides apart while the lists grow, so
 * they must not be touched outside this protocol. AddDroppedPath and GatherDropFolder do the
 * sorting and work just as well on a caller's own lists.
 */
#include "views/DropStore.h"

#include "RenderDevices/LowLevel2/DirScanner.h"
#include "RenderDevices/LowLevel2/Files.h"
#include "RenderDevices/LowLevel2/Process.h"
#include "media/formats/ImageTypes.h"
#include "platform/Window.h"
#include "project/ProjectServices.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

struct PendingDrops {
    std::recursive_mutex lock; // the drop lock
    bool busy = false;
    uint64_t count = 0;
    // Written by the poll thread only while busy; read by the main thread under the lock.
    std::vector<std::string> files;
    DropGroups groups;
    float x = 0, y = 0;
};

PendingDrops& Pending() {
    static auto* store = new PendingDrops; // lives for the process: the poll thread may outlive main
    return *store;
}

std::atomic<void (*)()> g_DropWake{nullptr};

// Folds only A to Z, byte by byte, so "Shots" matches "shots" while accented letters must be
// identical. The last test rejects a mere prefix: both strings have to end together.
bool SameFolder(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return i == a.size() && !b[i];
}

struct GatherScan {
    std::vector<std::string>* files;
    DropGroups* groups;
    uint64_t* count;
};

void GatherFile(const char* fullName, const char*, void* userData) {
    auto* scan = static_cast<GatherScan*>(userData);
    AddDroppedPath(*scan->files, *scan->groups, fullName, false);
    if (scan->count) {
        // The count passed by RunDropBatch is the store's own, which DropProgressDots reads during
        // the walk. The lists need no lock here because busy holds TakeDrops off.
        std::scoped_lock lock(Pending().lock);
        ++*scan->count;
    }
}

class WindowDropSource : public DropSource {
public:
    explicit WindowDropSource(Window* w) : window(w) {}
    char* TakeDroppedFile() override { return window->TakeDroppedFile(); }
    void GetDropPoint(float& x, float& y) override {
        PointF at = window->GetDropPoint();
        x = at.x;
        y = at.y;
    }
    bool CtrlOnly() override { return window->CtrlOnly(); }

private:
    Window* window;
};

} // namespace

void AddDroppedPath(std::vector<std::string>& files, DropGroups& groups, const char* path, bool ctrlOnly) {
    if (!path) return;
    // Single-file media belong to no group, so ctrlOnly has no effect on them.
    if (IsSingleFileMedia(path)) {
        files.emplace_back(path);
        return;
    }
    char folder[512];
    if (!GetFolderInto(path, folder, sizeof folder)) {
        std::printf("path error\n");
        std::fflush(stdout);
        return;
    }
    // A group keeps the flags its first file gave it; a later file with another ctrlOnly joins
    // without changing them.
    for (auto& group : groups)
        if (SameFolder(group->text, folder)) {
            group->names.emplace_back(path);
            return;
        }
    auto group = std::make_unique<DropList>();
    group->text = folder;
    group->names.emplace_back(path);
    group->fileDrop = 1;
    group->eachStillAlone = ctrlOnly ? 1 : 0;
    groups.push_back(std::move(group));
}

void GatherDropFolder(std::vector<std::string>& files, DropGroups& groups, const char* folder, bool recurse,
                      uint64_t* count) {
    if (!folder || !*folder) return;
    GatherScan scan{&files, &groups, count};
    DirScanner scanner(&scan);
    scanner.SetCallbacks(GatherFile, nullptr, nullptr);
    scanner.Scan(folder, recurse);
}

void RunDropBatch(DropSource& source) {
    PendingDrops& store = Pending();
    {
        std::scoped_lock lock(store.lock);
        store.busy = true;
        store.count = 0;
    }
    // A poll that finds nothing leaves the last drop point as it was and wakes nobody.
    if (char* first = source.TakeDroppedFile()) {
        source.GetDropPoint(store.x, store.y);
        const bool ctrlOnly = source.CtrlOnly();
        ProjectServices& projects = Projects();
        // Asked once before the loop, so one batch brings at most one refusal notice however many
        // names it holds.
        const bool allowed = projects.AllowChanges(projects.ActiveProject(), true);
        // The loop runs on after a refusal too, because each name still has to be taken off the
        // source and freed.
        for (char* path = first; path; path = source.TakeDroppedFile()) {
            if (allowed) {
                if (IsDirectory(path)) {
                    GatherDropFolder(store.files, store.groups, path, true, &store.count);
                } else {
                    std::printf("dropped '%s'\n", path);
                    std::fflush(stdout);
                    {
                        std::scoped_lock lock(store.lock);
                        ++store.count;
                    }
                    AddDroppedPath(store.files, store.groups, path, ctrlOnly);
                }
            }
            std::free(path);
        }
        if (allowed)
            if (void (*wake)() = g_DropWake.load()) wake();
    }
    std::scoped_lock lock(store.lock);
    store.busy = false;
}

void RunWindowDropBatch(Window* window) {
    if (!window) return;
    WindowDropSource source(window);
    RunDropBatch(source);
}

void SetDropWake(void (*wake)()) {
    g_DropWake.store(wake);
}

void TakeDrops(std::vector<std::string>& files, DropGroups& groups, int32_t* point, bool wait) {
    PendingDrops& store = Pending();
    for (;;) {
        {
            std::scoped_lock lock(store.lock);
            if (!store.busy) {
                // With nothing pending, point keeps whatever the caller put there.
                if (!store.files.empty() || !store.groups.empty()) {
                    for (auto& file : store.files)
                        files.push_back(std::move(file));
                    for (auto& group : store.groups)
                        groups.push_back(std::move(group));
                    store.files.clear();
                    store.groups.clear();
                    if (point) {
                        // Adding 0.5 before the floor rounds halves upwards: 10.5 gives 11 and
                        // -10.5 gives -10.
                        point[0] = int32_t(std::floor(store.x + 0.5f));
                        point[1] = int32_t(std::floor(store.y + 0.5f));
                    }
                }
                return;
            }
        }
        // The lock is already released here, and must be before the sleep: the batch needs it to
        // raise the count and to clear busy.
        if (!wait) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

bool IsDropPending() {
    PendingDrops& store = Pending();
    std::scoped_lock lock(store.lock);
    // busy is tested first, so the lists are not read while a batch is filling them.
    return store.busy || !store.files.empty() || !store.groups.empty();
}

int32_t DropProgressDots() {
    PendingDrops& store = Pending();
    std::scoped_lock lock(store.lock);
    // One step for every six files, starting again after ten steps: 17 files give 2 and 60 give 0.
    return store.busy ? int32_t((store.count / 6) % 10) : 0;
}
