/*
 * Keeps the set of live states, tears down a state's movie work and manages the shared-memory
 * block its frames are copied into. Construction and destruction maintain the set, which FromValue
 * consults under the same lock before it casts. CreateFrameMapping makes a block under a fresh
 * name and ReleaseFrameMapping removes it; default names carry the process id, which lets
 * RemoveStaleFrameMappings recognise blocks left behind by processes that have ended. Disposal and
 * release are also registered as worker codes.
 */
#include "vorezevo/QTState.h"

#include "vorezevo/QTWorker.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

void (*g_FinishWriterHook)(QT_Msg& state) = nullptr;
void (*g_CloseMovieHook)(QT_Msg& state) = nullptr;

namespace {
// Live states by their address as script objects: a client's argument is taken for a state only
// when it is one of these.
std::mutex s_StatesLock;
std::set<const ScriptObject*>& LiveStates() {
    static auto* states = new std::set<const ScriptObject*>; // outlives states destroyed at exit
    return *states;
}
std::string (*s_MapNameSource)() = &RandomMapName;
constexpr int kMapNameTries = 1000;
} // namespace

QT_Msg::QT_Msg() {
    code = QTCode("QTLH");
    std::scoped_lock lock(s_StatesLock);
    LiveStates().insert(static_cast<const ScriptObject*>(this));
}

QT_Msg::~QT_Msg() {
    {
        std::scoped_lock lock(s_StatesLock);
        // Taken out of the set before any teardown, so FromValue cannot hand out a state that is
        // being destroyed. The lock is dropped again before the worker is asked to dispose.
        LiveStates().erase(static_cast<const ScriptObject*>(this));
    }
    // Movie contexts belong to the worker: a state dropped with its movie still open is disposed
    // there first when the worker serves.
    if ((movie || writer) && !QTWorker::OnWorkerThread()) ProcessQTWorker().RunSync(*this, QTCode("QTDS"));
    // Runs even after the worker's disposal; whatever that call already cleared is passed over.
    DisposeMovieState(*this);
}

QT_Msg* QT_Msg::FromValue(const ScriptVal& value) {
    ScriptObject* object = value.ToLocalObject(nullptr);
    if (!object) return nullptr;
    std::scoped_lock lock(s_StatesLock);
    // The address is looked up before the cast, because a script value may hold an object of
    // another class, for which the downcast would be invalid.
    if (!LiveStates().count(object)) return nullptr;
    return static_cast<QT_Msg*>(object);
}

int QT_Msg::LiveCount() {
    std::scoped_lock lock(s_StatesLock);
    return static_cast<int>(LiveStates().size());
}

void DisposeMovieState(QT_Msg& state) {
    state.result = false;
    // The writer is finished first, while the codec settings and the frame mapping still exist.
    if (state.writer && g_FinishWriterHook) g_FinishWriterHook(state);
    if (state.movie) {
        if (g_CloseMovieHook) g_CloseMovieHook(state);
        state.movie = nullptr;
    }
    delete state.codecList;
    state.codecList = nullptr;
    state.codecSettings.reset();
    state.codecPixelFormats.reset();
    ReleaseFrameMapping(state);
    // Read after the finish hook, so a write failure recorded during finishing still turns the
    // result false. The flag is then reset and does not carry over to the next movie.
    state.result = !state.writeFailed;
    state.writeFailed = false;
}

std::string RandomMapName() {
    uint8_t bytes[16];
    size_t got = 0;
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
    // continues from what it has. Another error gives an empty name, on which CreateFrameMapping
    // gives up.
    while (got < sizeof bytes) {
        ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n > 0)
            got += size_t(n);
        else if (errno != EINTR)
            return "";
    }
    static const char digits[] = "0123456789abcdef";
    // For process 4321 the name is a slash, the prefix, "4321." and 32 hex digits, a byte 0xAF
    // adding "af". RemoveStaleFrameMappings parses this form, so the two must change together.
    std::string name = "/" + std::string(kMapNamePrefix) + std::to_string(getpid()) + ".";
    for (uint8_t b : bytes) {
        name += digits[b >> 4];
        name += digits[b & 15];
    }
    return name;
}

int RemoveStaleFrameMappings() {
    // Where shm_open keeps its objects.
    DIR* listing = opendir("/dev/shm");
    if (!listing) return 0;
    const std::string prefix = kMapNamePrefix;
    int removed = 0;
    while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        // The owner's process id, then a point: a name of another form is left alone.
        const size_t digitsEnd = name.find_first_not_of("0123456789", prefix.size());
        // At most nine digits are accepted, so the largest id, 999999999, still fits a 32-bit
        // pid_t.
        if (digitsEnd == prefix.size() || digitsEnd == std::string::npos || name[digitsEnd] != '.' ||
            digitsEnd - prefix.size() > 9)
            continue;
        const pid_t owner = pid_t(std::atol(name.c_str() + prefix.size()));
        struct stat info {};
        // This process's own blocks may be in use, and blocks of other users are left alone.
        if (owner <= 0 || owner == getpid() ||
            fstatat(dirfd(listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            info.st_uid != geteuid())
            continue;
        // Only a process that no longer exists: one of another user answers EPERM.
        if (kill(owner, 0) == 0 || errno != ESRCH) continue;
        if (shm_unlink(("/" + name).c_str()) == 0) ++removed;
    }
    closedir(listing);
    return removed;
}

void SetMapNameSource(std::string (*source)()) {
    s_MapNameSource = source ? source : &RandomMapName;
}

void CreateFrameMapping(QT_Msg& state, uint32_t size) {
    if (state.mapHandle >= 0) {
        // A block that is large enough is kept with its name and its larger mapSize: asking for
        // 600 bytes with 1000 mapped changes nothing.
        if (state.mapSize >= size) return;
        ReleaseFrameMapping(state); // too small: a frame must never be copied past its end
    }
    for (int i = 0; i < kMapNameTries; ++i) {
        g_QTMapCount.fetch_add(1);
        const std::string name = s_MapNameSource();
        if (name.empty()) return;
        // O_EXCL makes a name already in use fail with EEXIST instead of opening that block; the
        // loop then tries another name.
        int fd = shm_open(name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST || errno == EACCES) continue;
            return;
        }
        if (ftruncate(fd, size) != 0) {
            close(fd);
            shm_unlink(name.c_str());
            return;
        }
        // mmap refuses a length of 0, so an empty block keeps its handle and name but has a null
        // view, as it does when mapping fails.
        void* view = size ? mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
        state.mapHandle = fd;
        state.mapView = view == MAP_FAILED ? nullptr : view;
        state.mapSize = size;
        state.mapName = name;
        return;
    }
}

void ReleaseFrameMapping(QT_Msg& state) {
    if (state.mapHandle < 0) return;
    if (state.mapView) munmap(state.mapView, state.mapSize);
    close(state.mapHandle);
    // Unlinking removes only the name; a process that still has the block mapped keeps its memory
    // until it unmaps it.
    shm_unlink(state.mapName.c_str());
    // A handle of -1 marks the state as having no block, which makes a repeated release return at
    // once.
    state.mapHandle = -1;
    state.mapView = nullptr;
    state.mapSize = 0;
    state.mapName.clear();
}

void ReleaseAllFrameMappings() {
    // Held for the whole walk so that no state can leave the set meanwhile; ReleaseFrameMapping
    // must therefore never take this lock itself.
    std::scoped_lock lock(s_StatesLock);
    for (const ScriptObject* object : LiveStates())
        ReleaseFrameMapping(*static_cast<QT_Msg*>(const_cast<ScriptObject*>(object)));
}

void RegisterStateCodes(QTWorker& worker) {
    // Both handlers cast the message straight to QT_Msg, so these codes may only be run with a
    // state as the message.
    worker.SetCode(QTCode("QTRM"),
                   [](KsQTMessage& message) { ReleaseFrameMapping(static_cast<QT_Msg&>(message)); });
    worker.SetCode(QTCode("QTDS"),
                   [](KsQTMessage& message) { DisposeMovieState(static_cast<QT_Msg&>(message)); });
}
