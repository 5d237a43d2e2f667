#include "script/util/NativePath.h"

#include "script/core/AsciiCase.h"
#include "script/core/ScriptLog.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <dirent.h>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <climits>
#include <cstdio>
#include <cstring>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

// Paths longer than this are not resolved (the system's PATH_MAX).
constexpr size_t kMaxPathLength = 4096;
// Folder indexes kept at once; the least recently used one goes first.
constexpr size_t kMaxCachedFolders = 64;
// A folder may change again within the same time-stamp tick without its modification time moving
// (coarse kernel clocks, 2 s on FAT). An unwatched index read less than this long after its
// folder's last change is used once and not kept; a watched one applies its queued changes on
// every use until its folder's times lie this far back.
constexpr int64_t kRacyNanoseconds = 1000000000;

// FNV-1a over the folded bytes: names that fold alike hash alike.
uint32_t FoldHash(std::string_view name) {
    uint64_t hash = 1469598103934665603ull;
    for (char c : name)
        hash = (hash ^ static_cast<unsigned char>(AsciiFold(c))) * 1099511628211ull;
    return static_cast<uint32_t>(hash ^ (hash >> 32));
}

int64_t Nanoseconds(const timespec& t) {
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

int64_t Now() {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return Nanoseconds(now);
}

// Set in a child made by fork: the inotify instance it inherited is its parent's, whose events it
// must neither read nor change.
std::atomic<bool> g_Forked{false};

// The names of one folder, found by their folded form; where several fold alike, the byte-wise
// smallest answers unless the exact name is asked for, whatever the directory order. Watched by
// inotify when the system allows: the index then follows every change of the folder as it
// happens. Otherwise it is checked against the folder's identity and times.
// The names sit in an open-addressing table keyed by the hash of their folded form; their bytes
// lie one after another in large blocks, so that a lookup or a change costs no allocation (a
// folder being written changes it before nearly every lookup, and a heap block per name cost a
// miss in such a folder a third of its time). A removed name's bytes stay until the table is
// rebuilt, which happens once they outweigh the live names.
struct FolderIndex {
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{};
    timespec changed{}; // status change time: also moves when the modification time is set back
    off_t size = 0;
    bool fineTimes = false; // every change after a status query moves the change time
    int watch = -1;
    uint64_t lastUse = 0;

    void Add(std::string_view name) {
        if (name.empty() || name.size() > kMaxName) return; // no file system gives such a name
        const uint32_t hash = FoldHash(name);
        size_t reuse = SIZE_MAX;
        for (size_t at = hash & Mask();; at = (at + 1) & Mask()) {
            const Slot& slot = m_Slots[at];
            if (slot.name == kEmpty) {
                if (reuse == SIZE_MAX) reuse = at;
                break;
            }
            if (slot.name == kGone) {
                if (reuse == SIZE_MAX) reuse = at;
            } else if (slot.hash == hash && Name(slot.name) == name) {
                return; // already known (a change seen both in the listing and as an event)
            }
        }
        if (m_Slots[reuse].name == kEmpty) ++m_Occupied;
        m_Slots[reuse] = Slot{hash, Store(name)};
        m_LiveBytes += name.size() + 1;
        // Keeps probe runs short and an empty slot, and the removed names' bytes bounded.
        if (m_Occupied * 2 > m_Slots.size() || m_DeadBytes > std::max(m_LiveBytes, kBlockBytes)) Rehash();
    }
    void Remove(std::string_view name) {
        const uint32_t hash = FoldHash(name);
        for (size_t at = hash & Mask();; at = (at + 1) & Mask()) {
            Slot& slot = m_Slots[at];
            if (slot.name == kEmpty) return;
            if (slot.name != kGone && slot.hash == hash && Name(slot.name) == name) {
                m_LiveBytes -= name.size() + 1;
                m_DeadBytes += name.size() + 1;
                slot.name = kGone;
                return;
            }
        }
    }
    // Starts loading the slot where Find(name) begins into the cache.
    void Prefetch(std::string_view name) const { __builtin_prefetch(&m_Slots[FoldHash(name) & Mask()]); }
    // The name that `name` resolves to: itself when it exists exactly, else the smallest of its
    // folded form. False when none folds like it.
    bool Find(std::string_view name, std::string& actual) const {
        const uint32_t hash = FoldHash(name);
        std::string_view best;
        for (size_t at = hash & Mask();; at = (at + 1) & Mask()) {
            const Slot& slot = m_Slots[at];
            if (slot.name == kEmpty) break;
            if (slot.name == kGone || slot.hash != hash) continue;
            const std::string_view candidate = Name(slot.name);
            if (candidate == name) {
                actual = name;
                return true;
            }
            if (AsciiEqual(candidate, name) && (best.empty() || candidate < best)) best = candidate;
        }
        if (best.empty()) return false;
        actual = best;
        return true;
    }

private:
    static constexpr uint32_t kEmpty = UINT32_MAX, kGone = UINT32_MAX - 1;
    static constexpr size_t kMaxName = 255;          // a length byte ahead of each name
    static constexpr size_t kBlockBytes = 64 * 1024; // holds any name with its length byte
    struct Slot {
        uint32_t hash = 0;
        uint32_t name = kEmpty; // where the name lies (block * kBlockBytes + offset), or kEmpty / kGone
    };
    size_t Mask() const { return m_Slots.size() - 1; }

    std::string_view Name(uint32_t at) const {
        const char* bytes = m_Blocks[at / kBlockBytes].get() + at % kBlockBytes;
        return {bytes + 1, static_cast<unsigned char>(bytes[0])};
    }
    // Copies the name into the blocks; where it lies.
    uint32_t Store(std::string_view name) {
        if (m_Blocks.empty() || m_BlockUsed + name.size() + 1 > kBlockBytes) {
            m_Blocks.emplace_back(new char[kBlockBytes]);
            m_BlockUsed = 0;
        }
        char* bytes = m_Blocks.back().get() + m_BlockUsed;
        bytes[0] = static_cast<char>(name.size());
        std::memcpy(bytes + 1, name.data(), name.size());
        const auto at = static_cast<uint32_t>((m_Blocks.size() - 1) * kBlockBytes + m_BlockUsed);
        m_BlockUsed += name.size() + 1;
        return at;
    }
    // A table of four times the live names' room (a power of two) without the removed names'
    // marks; their bytes go too when they are many.
    void Rehash() {
        size_t live = 0;
        for (const Slot& slot : m_Slots)
            live += slot.name != kEmpty && slot.name != kGone;
        size_t size = 16;
        while (size < live * 4)
            size *= 2;
        std::vector<Slot> old(size);
        old.swap(m_Slots);
        m_Occupied = 0;
        std::vector<std::unique_ptr<char[]>> oldBlocks;
        const bool compact = m_DeadBytes > std::max(m_LiveBytes, kBlockBytes);
        if (compact) {
            oldBlocks.swap(m_Blocks);
            m_BlockUsed = 0;
            m_DeadBytes = 0;
        }
        for (Slot slot : old) {
            if (slot.name == kEmpty || slot.name == kGone) continue;
            if (compact) {
                const char* bytes = oldBlocks[slot.name / kBlockBytes].get() + slot.name % kBlockBytes;
                slot.name = Store({bytes + 1, static_cast<unsigned char>(bytes[0])});
            }
            size_t at = slot.hash & Mask();
            while (m_Slots[at].name != kEmpty)
                at = (at + 1) & Mask();
            m_Slots[at] = slot;
            ++m_Occupied;
        }
    }

    std::vector<Slot> m_Slots = std::vector<Slot>(16);
    size_t m_Occupied = 0;                         // slots that are not empty: names and removed names' marks
    std::vector<std::unique_ptr<char[]>> m_Blocks; // the names' bytes; a block never moves
    size_t m_BlockUsed = 0;                        // bytes used of the last block
    size_t m_LiveBytes = 0, m_DeadBytes = 0;       // of the names in the table, of removed ones
};

// What a folder's file system tells of its changes.
struct FolderTraits {
    // Every change made after a status query gives a new change time (multigrain time stamps:
    // ext4, XFS, Btrfs and tmpfs from Linux 6.13 on), so that an equal change time means no change
    // since that query, however recent.
    bool fineTimes = false;
    // inotify reports every change, because every change passes through this kernel. Not so on
    // network and FUSE file systems: there a frame written by another machine raises no event,
    // and an index kept by events alone would miss it.
    bool localEvents = false;
};

FolderTraits TraitsOf(int folder) {
    static const bool multigrain = [] {
        utsname name;
        int major = 0, minor = 0;
        return uname(&name) == 0 && std::sscanf(name.release, "%d.%d", &major, &minor) == 2 &&
               (major > 6 || (major == 6 && minor >= 13));
    }();
    FolderTraits traits;
    struct statfs fs;
    if (fstatfs(folder, &fs) != 0) return traits;
    switch (uint64_t(fs.f_type)) {
    case 0xEF53:     // ext2/3/4
    case 0x58465342: // XFS
    case 0x9123683E: // Btrfs
    case 0x01021994: // tmpfs
        traits.fineTimes = multigrain;
        traits.localEvents = true;
        break;
    case 0xF2F52010: // F2FS
    case 0x858458F6: // ramfs
    case 0x4D44:     // FAT
    case 0x2011BAB0: // exFAT
    case 0x7366746E: // NTFS (kernel driver)
        traits.localEvents = true;
        break;
    default:
        break;
    }
    return traits;
}

enum class IndexAnswer { Unknown, Missing, Found };

class FolderIndexCache {
public:
    // Finds the name in `folder` (a native path, "." for the current folder, whose status the
    // caller has just read into `folderStat`) that folds like `name`, building the folder's index
    // when it has none.
    bool Lookup(const std::string& folder, const struct stat& folderStat, const std::string& name,
                std::string& actual) {
        std::scoped_lock lock(m_Mutex);
        FolderIndex* index = Current(folder, folderStat);
        if (!index) index = Build(folder);
        return index && index->Find(name, actual);
    }

    // The watched index of `folder`, null when it has none; the slot where `name` would lie is
    // fetched into the cache meanwhile, while the caller queries the folder's status. The index
    // stays valid for Answer as long as `generation` is unchanged.
    const FolderIndex* Watched(const std::string& folder, std::string_view name, uint64_t& generation) {
        std::scoped_lock lock(m_Mutex);
        if (g_Forked.load(std::memory_order_relaxed)) return nullptr;
        // A sequence probes one folder many times in a row: the folder found last is tried first.
        if (m_LastIndex && m_LastDrops == m_Drops && m_LastFolder == folder) {
            m_LastIndex->Prefetch(name);
            generation = m_Drops;
            return m_LastIndex;
        }
        auto it = m_Folders.find(folder);
        if (it == m_Folders.end() || it->second->watch < 0) return nullptr;
        it->second->Prefetch(name);
        m_LastFolder = folder;
        m_LastIndex = it->second.get();
        m_LastDrops = generation = m_Drops;
        return m_LastIndex;
    }

    // Answers from the watched index that Watched gave, without a status query of the name
    // itself: Unknown when it is gone meanwhile or no longer names the indexed folder.
    IndexAnswer Answer(const std::string& folder, const FolderIndex* watched, uint64_t generation,
                       const struct stat& folderStat, std::string_view name, std::string& actual) {
        std::scoped_lock lock(m_Mutex);
        if (m_Drops != generation) return IndexAnswer::Unknown; // it may have been dropped
        if (g_Forked.load(std::memory_order_relaxed)) {
            LeaveParentsWatches();
            return IndexAnswer::Unknown;
        }
        FolderIndex* index = Current(folder, const_cast<FolderIndex*>(watched), folderStat);
        if (!index) return IndexAnswer::Unknown;
        return index->Find(name, actual) ? IndexAnswer::Found : IndexAnswer::Missing;
    }

    void Clear() {
        std::scoped_lock lock(m_Mutex);
        while (!m_Folders.empty())
            Drop(m_Folders.begin());
    }

private:
    using Folders = std::unordered_map<std::string, std::unique_ptr<FolderIndex>>;

    // The folder's index when it is still valid for the folder as `now` shows it; a stale one is
    // dropped. A watched index is brought up to date first.
    FolderIndex* Current(const std::string& folder, const struct stat& now) {
        if (g_Forked.load(std::memory_order_relaxed)) LeaveParentsWatches();
        auto it = m_Folders.find(folder);
        if (it == m_Folders.end()) return nullptr;
        return Current(folder, it->second.get(), now);
    }
    // The same for `index`, the folder's entry of m_Folders.
    FolderIndex* Current(const std::string& folder, FolderIndex* index, const struct stat& now) {
        if (index->device != now.st_dev || index->inode != now.st_ino) {
            Drop(m_Folders.find(folder));
            return nullptr;
        }
        const bool sameTimes = Nanoseconds(index->modified) == Nanoseconds(now.st_mtim) &&
                               Nanoseconds(index->changed) == Nanoseconds(now.st_ctim) &&
                               index->size == now.st_size;
        if (index->watch < 0) {
            if (sameTimes) {
                index->lastUse = ++m_UseCounter;
                return index;
            }
            Drop(m_Folders.find(folder));
            return nullptr;
        }
        // Watched: the queued events are applied unless nothing can have changed since the last
        // time they were, that is the folder's times are those seen then, and a later change
        // would have moved them (fine change times, or times far enough back).
        const bool settled =
            index->fineTimes || (m_DrainedAt - Nanoseconds(now.st_mtim) >= kRacyNanoseconds &&
                                 m_DrainedAt - Nanoseconds(now.st_ctim) >= kRacyNanoseconds);
        if (!sameTimes || !settled) {
            // The time of the drain matters only to an index without fine times (a clock read
            // costs as much as the rest of a lookup on some machines); an older time only makes
            // such an index drain again sooner.
            const uint64_t drops = m_Drops;
            Drain(!index->fineTimes);
            // Looked up again only when the drain dropped indexes (the folder went, or the queue
            // overflowed): this one may be among them.
            if (m_Drops != drops) {
                auto it = m_Folders.find(folder);
                if (it == m_Folders.end()) return nullptr;
                index = it->second.get();
            }
            index->modified = now.st_mtim;
            index->changed = now.st_ctim;
            index->size = now.st_size;
        }
        index->lastUse = ++m_UseCounter;
        return index;
    }

    FolderIndex* Build(const std::string& folder) {
        auto index = std::make_unique<FolderIndex>();
        // The watch comes first, so that no change made while the names are read is missed (one
        // that is also in the listing is applied twice, which changes nothing).
        index->watch = Watch(folder);
        DIR* dir = opendir(folder.c_str());
        if (!dir) {
            Unwatch(index->watch);
            return nullptr;
        }
        // The identity and times are taken before the names, so a change while reading shows as
        // a newer time on the next lookup.
        struct stat dirStat;
        if (fstat(dirfd(dir), &dirStat) != 0) {
            closedir(dir);
            Unwatch(index->watch);
            return nullptr;
        }
        index->device = dirStat.st_dev;
        index->inode = dirStat.st_ino;
        index->modified = dirStat.st_mtim;
        index->changed = dirStat.st_ctim;
        index->size = dirStat.st_size;
        const FolderTraits traits = TraitsOf(dirfd(dir));
        index->fineTimes = traits.fineTimes;
        if (!traits.localEvents && index->watch >= 0) {
            Unwatch(index->watch);
            index->watch = -1;
        }
        while (dirent* entry = readdir(dir)) {
            std::string name(entry->d_name);
            if (name != "." && name != "..") index->Add(name);
        }
        closedir(dir);
        if (index->watch < 0 && !index->fineTimes &&
            Now() - Nanoseconds(index->modified) < kRacyNanoseconds) {
            // Unwatched and changed just now: it may change again within the same time-stamp tick
            // without its time moving, so it answers this lookup and is not kept.
            m_Unkept = std::move(index);
            return m_Unkept.get();
        }
        if (index->watch >= 0) m_DrainedAt = 0; // its first use applies what came meanwhile
        return Store(folder, std::move(index));
    }

    FolderIndex* Store(const std::string& folder, std::unique_ptr<FolderIndex> index) {
        auto it = m_Folders.find(folder);
        if (it != m_Folders.end()) Drop(it);
        if (m_Folders.size() >= kMaxCachedFolders) {
            auto oldest = m_Folders.begin();
            for (auto it = m_Folders.begin(); it != m_Folders.end(); ++it)
                if (it->second->lastUse < oldest->second->lastUse) oldest = it;
            Drop(oldest);
        }
        index->lastUse = ++m_UseCounter;
        FolderIndex* stored = index.get();
        m_Folders[folder] = std::move(index);
        if (stored->watch >= 0) m_Watchers[stored->watch].push_back(stored);
        return stored;
    }

    void Drop(Folders::iterator it) {
        ++m_Drops;
        FolderIndex* index = it->second.get();
        if (index->watch >= 0) {
            auto users = m_Watchers.find(index->watch);
            if (users != m_Watchers.end()) {
                auto& list = users->second;
                list.erase(std::remove(list.begin(), list.end(), index), list.end());
                if (list.empty()) {
                    if (m_LastUsers == &list) m_LastUsers = nullptr;
                    m_Watchers.erase(users);
                    Unwatch(index->watch);
                }
            }
        }
        m_Folders.erase(it);
    }

    // A watch on the folder's name changes; -1 where inotify is not available (the instance or
    // watch limit reached, a file system without events).
    int Watch(const std::string& folder) {
        if (m_Notify < 0 && !m_NotifyFailed) {
            static std::once_flag atFork;
            std::call_once(atFork, [] { pthread_atfork(nullptr, nullptr, [] { g_Forked = true; }); });
            m_Notify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
            m_NotifyFailed = m_Notify < 0;
        }
        if (m_Notify < 0) return -1;
        return inotify_add_watch(m_Notify, folder.c_str(),
                                 IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                     IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK);
    }

    void Unwatch(int watch) {
        if (watch >= 0 && m_Notify >= 0 && !m_Watchers.count(watch)) inotify_rm_watch(m_Notify, watch);
    }

    // Applies every queued event to the indexes it concerns.
    // stamp: note the time of the drain in m_DrainedAt.
    void Drain(bool stamp = true) {
        if (m_Notify < 0) return;
        if (stamp) m_DrainedAt = Now();
        if (!m_Events) m_Events.reset(new inotify_event[kEventBufferBytes / sizeof(inotify_event)]);
        char* buffer = reinterpret_cast<char*>(m_Events.get());
        for (;;) {
            ssize_t got = read(m_Notify, buffer, kEventBufferBytes);
            if (got <= 0) return; // EAGAIN: nothing more
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += ssize_t(sizeof(inotify_event) + event->len);
                Apply(*event);
            }
            // A read that did not fill the buffer took the whole queue; what comes after it moves
            // the folder's times, so the next lookup reads again.
            if (size_t(got) + sizeof(inotify_event) + NAME_MAX + 1 <= kEventBufferBytes) return;
        }
    }

    void Apply(const inotify_event& event) {
        if (event.mask & IN_Q_OVERFLOW) {
            // Events were lost: nothing watched can be trusted.
            for (auto it = m_Folders.begin(); it != m_Folders.end();)
                if (it->second->watch >= 0) {
                    Drop(it);
                    it = m_Folders.begin();
                } else {
                    ++it;
                }
            return;
        }
        // The events of one folder come in runs: its list is kept from the event before.
        if (event.wd != m_LastWatch || !m_LastUsers) {
            auto found = m_Watchers.find(event.wd);
            if (found == m_Watchers.end()) return;
            m_LastWatch = event.wd;
            m_LastUsers = &found->second;
        }
        if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
            std::vector<FolderIndex*> gone = *m_LastUsers;
            for (auto it = m_Folders.begin(); it != m_Folders.end();) {
                if (std::find(gone.begin(), gone.end(), it->second.get()) != gone.end()) {
                    Drop(it);
                    it = m_Folders.begin();
                } else {
                    ++it;
                }
            }
            return;
        }
        if (event.len == 0) return;
        const std::string_view name(event.name); // padded with zero bytes to its length
        for (FolderIndex* index : *m_LastUsers) {
            if (event.mask & (IN_CREATE | IN_MOVED_TO)) index->Add(name);
            if (event.mask & (IN_DELETE | IN_MOVED_FROM)) index->Remove(name);
        }
    }

    // In a child made by fork: forgets the parent's instance without touching it and starts anew.
    void LeaveParentsWatches() {
        if (m_Notify >= 0) close(m_Notify);
        m_Notify = -1;
        m_Watchers.clear();
        m_LastUsers = nullptr;
        for (auto& entry : m_Folders)
            entry.second->watch = -1;
        m_Folders.clear();
        ++m_Drops; // no index handed out before stays valid
        g_Forked = false;
    }

    std::mutex m_Mutex; // guards everything below; held while an index is read, built or changed
    Folders m_Folders;
    std::unordered_map<int, std::vector<FolderIndex*>> m_Watchers; // watch -> the indexes it feeds
    int m_LastWatch = -1;                                          // the watch of the last event applied
    std::vector<FolderIndex*>* m_LastUsers = nullptr;              // its entry of m_Watchers
    std::string m_LastFolder;                                      // the folder Watched found last
    FolderIndex* m_LastIndex = nullptr; // its index, valid while m_Drops is m_LastDrops
    uint64_t m_LastDrops = 0;
    std::unique_ptr<FolderIndex> m_Unkept; // the last index built but not kept
    static constexpr size_t kEventBufferBytes = 64 * 1024;
    std::unique_ptr<inotify_event[]> m_Events; // read buffer for the queued events
    uint64_t m_UseCounter = 0;
    int m_Notify = -1;
    bool m_NotifyFailed = false;
    int64_t m_DrainedAt = 0; // when the queue was last read to its end (or earlier)
    uint64_t m_Drops = 0;    // counts indexes dropped
};

FolderIndexCache& Cache() {
    static FolderIndexCache* cache = new FolderIndexCache; // lives until exit, used by any thread
    return *cache;
}

bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.empty() ? "." : path.c_str(), &st) == 0;
}

std::string Join(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

// Splits a normalised path (no doubled or trailing '/') at its last separator. "/a" gives "/" and
// "a"; "a" gives "" (the current folder) and "a".
void Split(const std::string& path, std::string& folder, std::string& name) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        folder.clear();
        name = path;
    } else {
        folder = slash == 0 ? "/" : path.substr(0, slash);
        name = path.substr(slash + 1);
    }
}

// Resolves a normalised native path, exact first and then the missing components case-insensitively.
bool ResolveNormalised(const std::string& path, std::string& resolved) {
    // A folder that is watched answers from its index alone: one status query of the folder, which
    // is what a missing frame of a sequence that is still being written costs. Nothing is
    // allocated on the way unless a name is found.
    if (!path.empty() && path != "/") {
        const size_t slash = path.rfind('/');
        const std::string_view name =
            slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
        thread_local std::string t_Folder;
        if (slash == std::string::npos)
            t_Folder = ".";
        else
            t_Folder.assign(path, 0, slash == 0 ? 1 : slash);
        struct stat folderStat;
        uint64_t generation = 0;
        const FolderIndex* watched =
            name != "." && name != ".." ? Cache().Watched(t_Folder, name, generation) : nullptr;
        if (watched && stat(t_Folder.c_str(), &folderStat) == 0 && S_ISDIR(folderStat.st_mode)) {
            std::string actual;
            switch (Cache().Answer(t_Folder, watched, generation, folderStat, name, actual)) {
            case IndexAnswer::Found:
                if (slash == std::string::npos)
                    resolved = actual;
                else
                    resolved.assign(path, 0, slash + 1).append(actual);
                return true;
            case IndexAnswer::Missing:
                errno = ENOENT;
                return false;
            case IndexAnswer::Unknown:
                break;
            }
        }
    }
    if (Exists(path)) {
        resolved = path;
        return true;
    }
    if (errno != ENOENT && errno != ENOTDIR) return false; // permission or other trouble: not a case question
    if (path == "/" || path.empty()) return false;
    std::string folder, name;
    Split(path, folder, name);
    // Usually the folder exists as written (a missing frame of a sequence): one status query of it
    // serves both as the test and as the check of its cached index.
    std::string folderResolved = folder;
    struct stat folderStat;
    if (stat(folder.empty() ? "." : folder.c_str(), &folderStat) != 0) {
        if ((errno != ENOENT && errno != ENOTDIR) || folder.empty() || folder == "/") return false;
        if (!ResolveNormalised(folder, folderResolved)) return false;
        std::string joined = Join(folderResolved, name);
        if (Exists(joined)) {
            resolved = joined;
            return true;
        }
        if (stat(folderResolved.c_str(), &folderStat) != 0) return false;
    }
    if (!S_ISDIR(folderStat.st_mode) || name == "." || name == "..") return false;
    std::string actual;
    if (!Cache().Lookup(folderResolved.empty() ? "." : folderResolved, folderStat, name, actual))
        return false;
    resolved = Join(folderResolved, actual);
    return true;
}

// The existing leading folders resolved, the rest kept as given.
std::string ResolveLeading(const std::string& path) {
    if (path.empty() || path == "/") return path;
    std::string resolved;
    if (ResolveNormalised(path, resolved)) return resolved;
    std::string folder, name;
    Split(path, folder, name);
    return Join(ResolveLeading(folder), name);
}

// Converts to the native form, collapses doubled separators and drops trailing ones (reported in
// `trailing`). False for an empty, over-long or refused path.
bool Normalise(const char* path, std::string& normal, bool& trailing) {
    if (!path || !*path) return false;
    if (IsUnexpandedPrefix(path)) {
        ScriptLog(SCRIPTLOG_ERROR, "ERROR: path \"%s\" starts with an unexpanded path prefix\n", path);
        return false;
    }
    const size_t length = std::strlen(path);
    if (length > kMaxPathLength) return false;
    // Most paths are native and clean already: copied whole.
    const std::string_view view(path, length);
    if (view.find('\\') == std::string_view::npos && view.find("//") == std::string_view::npos) {
        normal.assign(view);
    } else {
        normal.clear();
        normal.reserve(length);
        for (const char* p = path; *p; ++p) {
            const char c = *p == '\\' ? '/' : *p;
            if (c != '/' || normal.empty() || normal.back() != '/') normal += c;
        }
    }
    trailing = normal.size() > 1 && normal.back() == '/';
    if (trailing) normal.pop_back();
    return true;
}

} // namespace

std::string NativePath(const char* internalPath) {
    std::string path(internalPath ? internalPath : "");
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

std::string InternalPath(const char* nativePath) {
    std::string path(nativePath ? nativePath : "");
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

bool IsUnexpandedPrefix(const char* path) {
    if (!path || *path == '/' || *path == '\\') return false;
    for (const char* p = path; *p && *p != '/' && *p != '\\'; ++p)
        if (*p == ':') return true;
    return false;
}

bool ResolveExistingPath(const char* path, std::string& resolved) {
    // The thread's own buffer: a probe for a missing frame allocates nothing.
    thread_local std::string normal;
    bool trailing = false;
    if (!Normalise(path, normal, trailing)) return false;
    std::string result;
    if (!ResolveNormalised(normal, result)) return false;
    resolved = trailing ? result + "/" : result;
    return true;
}

bool ResolveCreatePath(const char* path, std::string& resolved) {
    std::string normal;
    bool trailing = false;
    if (!Normalise(path, normal, trailing)) return false;
    if (normal == "/") {
        resolved = normal;
        return true;
    }
    std::string folder, name;
    Split(normal, folder, name);
    std::string result = Join(ResolveLeading(folder), name);
    resolved = trailing ? result + "/" : result;
    return true;
}

void ForgetFolderIndexes() {
    Cache().Clear();
}
