// System-wide named locks: a robust, process-shared, recursive mutex in a shared-memory object
// named after the user id and a hash of the lock's name.
//
// Users and removal: every process that has a lock open holds a shared flock on its object for
// as long as it lives. At exit a process takes an exclusive flock without waiting; it gets one
// only when no other process has the object open, and then removes the name. A process that
// opened the name just before the removal finds, once its shared flock is granted, that the
// object has no name any more and opens (or makes) the new one; so two processes never end up
// on different objects of one name.
#include "script/util/GlobalLock.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <string>

namespace {

struct SharedLock {
    std::atomic<uint32_t> ready;
    pthread_mutex_t mutex;
};

const uint32_t kReadyMagic = 0x4C4B5244;

struct OpenLock {
    SharedLock* shared = nullptr;
    int fd = -1; // holds this process's shared flock; closed at exit
    std::string shmName;
};

// The locks this process has open. Allocated once and never freed: the exit hook below runs
// after static objects are destroyed. Mappings stay for the rest of the process.
struct LockTable {
    std::mutex guard;
    std::map<std::string, OpenLock> locks;
    pid_t owner = getpid(); // a forked child shares the parent's flocks and must not remove
};

std::atomic<bool> g_AnyLockUsed{false};

LockTable& Table() {
    static LockTable* table = new LockTable;
    g_AnyLockUsed.store(true, std::memory_order_relaxed);
    return *table;
}

uint64_t NameHash(const std::string& name) {
    uint64_t h = 1469598103934665603ull; // FNV-1a
    for (unsigned char c : name)
        h = (h ^ c) * 1099511628211ull;
    return h;
}

std::string ShmName(const std::string& name) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "/orvel-lock-%u-%016llx", static_cast<unsigned>(getuid()),
                  static_cast<unsigned long long>(NameHash(name)));
    return buf;
}

SharedLock* MapLock(int fd) {
    void* p = mmap(nullptr, sizeof(SharedLock), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return p == MAP_FAILED ? nullptr : static_cast<SharedLock*>(p);
}

// Opens (or, with create, makes) the named object as a user of it: with the shared flock held
// and the object still named. -1 on failure; created tells whether this call made it.
int OpenAsUser(const std::string& shm, bool create, bool& created) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        created = false;
        int fd = -1;
        if (create) {
            fd = shm_open(shm.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd >= 0)
                created = true;
            else if (errno != EEXIST)
                return -1;
        }
        if (fd < 0) {
            fd = shm_open(shm.c_str(), O_RDWR | O_CLOEXEC, 0);
            if (fd < 0) {
                if (errno == ENOENT && create) continue; // removed between the two opens
                return -1;
            }
        }
        int rc;
        while ((rc = flock(fd, LOCK_SH)) != 0 && errno == EINTR) {
        }
        struct stat st;
        if (rc != 0 || fstat(fd, &st) != 0) {
            close(fd);
            return -1;
        }
        if (st.st_nlink > 0) return fd;
        close(fd); // its last user removed it meanwhile: make or open the new one
    }
    return -1;
}

// The open lock of that name, made when create is set and no process has it; null on failure.
SharedLock* GetLock(const std::string& name, bool create) {
    LockTable& table = Table();
    std::lock_guard<std::mutex> guard(table.guard);
    auto it = table.locks.find(name);
    if (it != table.locks.end()) return it->second.shared;
    std::string shm = ShmName(name);
    bool created = false;
    int fd = OpenAsUser(shm, create, created);
    if (fd < 0) return nullptr;
    SharedLock* lock = nullptr;
    if (created) {
        if (ftruncate(fd, sizeof(SharedLock)) == 0 && (lock = MapLock(fd))) {
            pthread_mutexattr_t attr;
            pthread_mutexattr_init(&attr);
            pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
            pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
            pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
            pthread_mutex_init(&lock->mutex, &attr);
            pthread_mutexattr_destroy(&attr);
            lock->ready.store(kReadyMagic, std::memory_order_release);
        }
    } else {
        struct stat st;
        // Only an object of our own user, private to it, is trusted.
        bool trusted = fstat(fd, &st) == 0 && st.st_uid == getuid() && (st.st_mode & 077) == 0;
        // The creator may still be sizing and initialising it.
        for (int i = 0; trusted && i < 2000; ++i) {
            if (fstat(fd, &st) == 0 && st.st_size >= static_cast<off_t>(sizeof(SharedLock))) {
                lock = MapLock(fd);
                break;
            }
            usleep(1000);
        }
        for (int i = 0; lock && i < 2000 && lock->ready.load(std::memory_order_acquire) != kReadyMagic; ++i)
            usleep(1000);
        if (lock && lock->ready.load(std::memory_order_acquire) != kReadyMagic) {
            munmap(lock, sizeof(SharedLock));
            lock = nullptr;
        }
        if (!trusted && create)
            std::fprintf(stderr, "WARNING: global lock \"%s\" is not private, ignored\n", name.c_str());
    }
    if (!lock) {
        close(fd);
        return nullptr;
    }
    table.locks[name] = OpenLock{lock, fd, shm};
    return lock;
}

// At exit: removes the locks that no other process has open. The mappings stay, since threads
// that were not joined may still wait on them.
__attribute__((destructor)) void CloseGlobalLocks() {
    if (!g_AnyLockUsed.load(std::memory_order_relaxed)) return;
    LockTable& table = Table();
    if (table.owner != getpid()) return;
    std::unique_lock<std::mutex> guard(table.guard, std::try_to_lock);
    if (!guard.owns_lock()) return; // another thread is opening a lock right now: leave them all
    for (auto& [name, lock] : table.locks) {
        if (lock.fd < 0) continue;
        struct stat st;
        // The exclusive flock is granted only when no other process holds its shared one.
        if (flock(lock.fd, LOCK_EX | LOCK_NB) == 0 && fstat(lock.fd, &st) == 0 && st.st_nlink > 0)
            shm_unlink(lock.shmName.c_str());
        close(lock.fd);
        lock.fd = -1;
    }
}

} // namespace

GlobalLockResult ObtainGlobalLock(const char* name, int64_t timeoutMs) {
    if (!name) return GlobalLockResult::Failed;
    SharedLock* lock = GetLock(name, true);
    if (!lock) return GlobalLockResult::Failed;
    int rc;
    if (timeoutMs < 0) {
        rc = pthread_mutex_lock(&lock->mutex);
    } else if (timeoutMs == 0) {
        rc = pthread_mutex_trylock(&lock->mutex);
    } else {
        timespec until;
        clock_gettime(CLOCK_MONOTONIC, &until);
        until.tv_sec += static_cast<time_t>(timeoutMs / 1000);
        until.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
        if (until.tv_nsec >= 1000000000L) {
            until.tv_sec += 1;
            until.tv_nsec -= 1000000000L;
        }
        rc = pthread_mutex_clocklock(&lock->mutex, CLOCK_MONOTONIC, &until);
    }
    if (rc == EOWNERDEAD) {
        // The previous owner ended holding it: it is ours now, and usable again by everyone.
        pthread_mutex_consistent(&lock->mutex);
        return GlobalLockResult::Abandoned;
    }
    if (rc == 0) return GlobalLockResult::Acquired;
    return rc == EBUSY || rc == ETIMEDOUT ? GlobalLockResult::TimedOut : GlobalLockResult::Failed;
}

bool ReleaseGlobalLock(const char* name) {
    if (!name) return false;
    SharedLock* lock = GetLock(name, false);
    return lock && pthread_mutex_unlock(&lock->mutex) == 0;
}

bool GlobalLockExists(const char* name) {
    if (!name) return false;
    int fd = shm_open(ShmName(name).c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) return false;
    close(fd);
    return true;
}
