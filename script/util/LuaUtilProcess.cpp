// Processes, system-wide named locks and small system functions for Lua.
#include "script/util/CommandLine.h"
#include "script/util/LuaUtilInternal.h"
#include "script/util/Spawn.h"

#include <lua.hpp>

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <vector>

int util_executebg(lua_State* L) {
    const char* line = UtilArgText(L, 1);
    bool wait = lua_toboolean(L, 2);
    int pid = -1, code = 0;
    {
        std::vector<std::string> argv = line ? SplitCommandLine(line) : std::vector<std::string>();
        if (!argv.empty()) {
            SpawnOptions options;
            options.searchPath = true;
            pid = SpawnProcess(argv, options);
        }
        if (pid > 0 && wait) {
            int status = 0;
            pid_t r;
            while ((r = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
            }
            // The exit status is one byte: read it signed, so that exit(-1) comes back as -1.
            // A child ended by a signal gives minus the signal number.
            if (r != pid) code = -1;
            else if (WIFSIGNALED(status)) code = -WTERMSIG(status);
            else code = static_cast<int8_t>(WEXITSTATUS(status));
        } else if (pid > 0) {
            ReleaseProcess(pid);
        }
    }
    if (pid <= 0) {
        lua_pushboolean(L, 0);
        return 1;
    }
    lua_pushboolean(L, 1);
    if (!wait) return 1;
    lua_pushnumber(L, code);
    return 2;
}

// --- global locks ---
//
// A lock is a robust, process-shared, recursive mutex in a shared-memory object named after the
// user id and a hash of the lock's name. The creator initialises it and then sets the ready flag;
// others wait for the flag. Mappings stay for the rest of the process.

namespace {

struct SharedLock {
    std::atomic<uint32_t> ready;
    pthread_mutex_t mutex;
};

const uint32_t kReadyMagic = 0x4C4B5244;

std::mutex g_LocksGuard;
std::map<std::string, SharedLock*> g_Locks;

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

// The lock of that name, made when create is set and it does not exist yet; null on failure.
SharedLock* GetLock(const std::string& name, bool create) {
    std::lock_guard<std::mutex> guard(g_LocksGuard);
    auto it = g_Locks.find(name);
    if (it != g_Locks.end()) return it->second;
    std::string shm = ShmName(name);
    SharedLock* lock = nullptr;
    int fd = create ? shm_open(shm.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600) : -1;
    if (fd >= 0) {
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
        close(fd);
    } else if (!create || errno == EEXIST) {
        fd = shm_open(shm.c_str(), O_RDWR | O_CLOEXEC, 0);
        if (fd < 0) return nullptr;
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
        close(fd);
        for (int i = 0; lock && i < 2000 && lock->ready.load(std::memory_order_acquire) != kReadyMagic; ++i)
            usleep(1000);
        if (lock && lock->ready.load(std::memory_order_acquire) != kReadyMagic) {
            munmap(lock, sizeof(SharedLock));
            lock = nullptr;
        }
        if (!trusted && create) std::fprintf(stderr, "WARNING: global lock \"%s\" is not private, ignored\n", name.c_str());
    }
    if (lock) g_Locks[name] = lock;
    return lock;
}

} // namespace

int util_obtaingloballock(lua_State* L) {
    const char* name = lua_type(L, 1) == LUA_TSTRING ? lua_tostring(L, 1) : nullptr;
    bool timed = lua_type(L, 2) == LUA_TNUMBER;
    double seconds = timed ? lua_tonumber(L, 2) : 0;
    bool acquired = false;
    if (name) {
        SharedLock* lock = GetLock(name, true);
        if (lock) {
            int rc;
            if (!timed) {
                rc = pthread_mutex_lock(&lock->mutex);
            } else {
                double ms = seconds * 1000.0;
                // Truncated to a 32-bit count of milliseconds, as a wait count is.
                uint32_t count = std::isfinite(ms) && ms > -4294967296.0 && ms < 4294967296.0
                                     ? static_cast<uint32_t>(static_cast<int64_t>(ms))
                                     : 0xFFFFFFFFu;
                if (count == 0) {
                    rc = pthread_mutex_trylock(&lock->mutex);
                } else if (count == 0xFFFFFFFFu) {
                    rc = pthread_mutex_lock(&lock->mutex);
                } else {
                    timespec until;
                    clock_gettime(CLOCK_MONOTONIC, &until);
                    until.tv_sec += count / 1000;
                    until.tv_nsec += static_cast<long>(count % 1000) * 1000000L;
                    if (until.tv_nsec >= 1000000000L) {
                        until.tv_sec += 1;
                        until.tv_nsec -= 1000000000L;
                    }
                    rc = pthread_mutex_clocklock(&lock->mutex, CLOCK_MONOTONIC, &until);
                }
            }
            if (rc == EOWNERDEAD) {
                // The previous owner ended holding it: it is ours now, but reported as false.
                pthread_mutex_consistent(&lock->mutex);
            }
            acquired = rc == 0;
        }
    }
    lua_pushboolean(L, acquired);
    return 1;
}

int util_releasegloballock(lua_State* L) {
    const char* name = lua_type(L, 1) == LUA_TSTRING ? lua_tostring(L, 1) : nullptr;
    bool released = false;
    if (name) {
        SharedLock* lock = GetLock(name, false);
        released = lock && pthread_mutex_unlock(&lock->mutex) == 0;
    }
    lua_pushboolean(L, released);
    return 1;
}

// --- small system functions ---

int util_getpid(lua_State* L) {
    lua_pushnumber(L, getpid());
    return 1;
}

int util_wait(lua_State* L) {
    if (lua_type(L, 1) != LUA_TNUMBER) return 0;
    double ms = lua_tonumber(L, 1) * 1000.0;
    if (!(ms >= 1.0)) return 0;
    if (ms > 4294967295.0) ms = 4294967295.0;
    uint64_t whole = static_cast<uint64_t>(ms);
    timespec t{static_cast<time_t>(whole / 1000), static_cast<long>(whole % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
    return 0;
}

int util_touserdata(lua_State* L) {
    auto word = [L](int i) -> uint32_t {
        if (lua_type(L, i) != LUA_TNUMBER) return 0;
        double d = lua_tonumber(L, i);
        if (!(d > -9223372036854775808.0 && d < 9223372036854775808.0)) return 0;
        return static_cast<uint32_t>(static_cast<int64_t>(d));
    };
    uint64_t v = (static_cast<uint64_t>(word(2)) << 32) | word(1);
    lua_pushlightuserdata(L, reinterpret_cast<void*>(static_cast<uintptr_t>(v)));
    return 1;
}

int util_suspend(lua_State*) {
    SpawnOptions options;
    options.searchPath = true;
    options.inheritStdio = false;
    int pid = SpawnProcess({"systemctl", "suspend"}, options);
    if (pid > 0) ReleaseProcess(pid);
    return 0;
}

int util_allocconsole(lua_State* L) {
    // The process keeps the terminal it was started from; there is no console to make.
    lua_pushboolean(L, 0);
    return 1;
}

int util_crash(lua_State*) {
    volatile int* volatile zero = nullptr;
    *zero = 0;
    return 0;
}
