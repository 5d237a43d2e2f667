#include "script/core/MessageLayer.h"

#include <atomic>
#include <chrono>
#include <climits>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <linux/futex.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

using MsgClock = std::chrono::steady_clock;

// What the threads of a queue sleep on while they wait for it to change: a futex word that counts
// the changes. Every change is made under the queue's mutex and announced after it. (A condition
// variable would do as much, but the thread it wakes takes the mutex back marked as contended,
// which costs that thread one more system call at its next unlock, on every message.)
class QueueSignal {
public:
    // `lock` holds the queue's mutex, let go of while asleep. Returns after a change, at the
    // deadline (when given) or for no reason: the caller looks at the queue again.
    void Wait(std::unique_lock<std::mutex>& lock, const MsgClock::time_point* deadline = nullptr) {
        timespec left{};
        if (deadline) {
            const auto rest = *deadline - MsgClock::now();
            if (rest <= MsgClock::duration::zero()) return;
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(rest).count();
            left.tv_sec = static_cast<time_t>(ns / 1000000000);
            left.tv_nsec = static_cast<long>(ns % 1000000000);
        }
        const uint32_t seen = m_Changes.load();
        m_Sleepers.fetch_add(1);
        lock.unlock();
        syscall(SYS_futex, reinterpret_cast<uint32_t*>(&m_Changes), FUTEX_WAIT_PRIVATE, seen,
                deadline ? &left : nullptr, nullptr, 0);
        lock.lock();
        m_Sleepers.fetch_sub(1);
    }
    // After a change made under the mutex (held or not).
    void NotifyAll() {
        m_Changes.fetch_add(1);
        if (m_Sleepers.load() != 0)
            syscall(SYS_futex, reinterpret_cast<uint32_t*>(&m_Changes), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr,
                    nullptr, 0);
    }

private:
    std::atomic<uint32_t> m_Changes{0};
    std::atomic<uint32_t> m_Sleepers{0};
};
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "a futex word is 32 bits");

struct ThreadQueue;

// A descriptor served by the owning thread while it waits (AddMsgWaitSource). Held by its
// queue's table and, while its proc runs, by the serving thread: the release runs when both let
// go.
struct WaitSource {
    WaitSource(int descriptor, MsgSourceProc p, MsgSourceIdle i, MsgSourceRelease r, void* c)
        : fd(descriptor), proc(p), idle(i), release(r), context(c) {}
    WaitSource(const WaitSource&) = delete;
    WaitSource& operator=(const WaitSource&) = delete;
    ~WaitSource() {
        if (release) release(context);
    }
    const int fd;
    const MsgSourceProc proc;
    const MsgSourceIdle idle;
    const MsgSourceRelease release;
    void* const context;
    std::atomic<bool> removed{false};
};

// A message sent from another thread. It lives on the sender's stack until `done` is set, which
// happens under the sender's queue mutex; after that the record must not be touched.
struct SentRecord {
    MsgInfo msg{};
    MsgResult result = 0;
    bool delivered = false;
    bool done = false;
    std::shared_ptr<ThreadQueue> sender;
};

struct ThreadQueue {
    explicit ThreadQueue(uint32_t threadId) : tid(threadId) {}
    ~ThreadQueue() {
        if (efd >= 0) close(efd);
        if (epfd >= 0) close(epfd);
    }

    // Under `mutex`: keep the eventfd readable exactly while messages wait. It is made when the
    // thread first asks for it (GetMsgWakeFd), so that a thread that only waits in this layer
    // spends no system call on it per message.
    void SetWake() {
        if (efd >= 0 && !efdSet) {
            uint64_t one = 1;
            [[maybe_unused]] ssize_t n = write(efd, &one, sizeof one);
            efdSet = true;
        }
    }
    void ClearWakeIfEmpty() {
        if (efd >= 0 && efdSet && posted.empty() && sent.empty()) {
            uint64_t value;
            [[maybe_unused]] ssize_t n = read(efd, &value, sizeof value);
            efdSet = false;
        }
    }

    const uint32_t tid;
    std::mutex mutex;
    QueueSignal cv;
    std::deque<MsgInfo> posted;
    std::deque<SentRecord*> sent;
    bool alive = true;
    bool quit = false;
    int quitCode = 0;
    int efd = -1;
    bool efdSet = false;
    void (*hook)(void*) = nullptr;
    void* hookContext = nullptr;
    // Wait sources: while there are any, the thread waits in epfd (efd and each source's
    // descriptor, by token) instead of on cv.
    int epfd = -1;
    std::unordered_map<uint64_t, std::shared_ptr<WaitSource>> sources;
};

struct HandleRecord {
    std::shared_ptr<ThreadQueue> queue;
    MsgProc proc;
    void* user;
};

// Lock order: the registry mutex, then a queue mutex. Procedures run with no lock held.
struct Registry {
    std::mutex mutex;
    std::unordered_map<MsgHandle, HandleRecord> handles;
    MsgHandle nextId = 1;
    std::unordered_map<uint64_t, std::weak_ptr<ThreadQueue>> sourceQueues; // token -> its queue
    uint64_t nextSource = 1;
};

// Never destroyed: threads may still post while the process exits.
Registry& GetRegistry() {
    static Registry* registry = new Registry;
    return *registry;
}

void CompleteSent(SentRecord* record, MsgResult result, bool delivered) {
    std::shared_ptr<ThreadQueue> sender = record->sender;
    {
        std::scoped_lock lock(sender->mutex);
        record->result = result;
        record->delivered = delivered;
        record->done = true;
    }
    sender->cv.NotifyAll();
}

void ShutDownQueue(const std::shared_ptr<ThreadQueue>& queue) {
    std::vector<SentRecord*> pending;
    std::unordered_map<uint64_t, std::shared_ptr<WaitSource>> sources; // released unlocked
    {
        Registry& registry = GetRegistry();
        std::scoped_lock lock(registry.mutex, queue->mutex);
        queue->alive = false;
        pending.assign(queue->sent.begin(), queue->sent.end());
        queue->sent.clear();
        queue->posted.clear();
        for (auto& [token, source] : queue->sources) {
            registry.sourceQueues.erase(token);
            source->removed = true;
        }
        sources.swap(queue->sources);
        for (auto it = registry.handles.begin(); it != registry.handles.end();) {
            if (it->second.queue == queue)
                it = registry.handles.erase(it);
            else
                ++it;
        }
    }
    for (SentRecord* record : pending)
        CompleteSent(record, 0, false);
    for (auto& [token, source] : sources)
        if (source->idle) source->idle(source->context, false);
}

// The calling thread's queue, made on first use and shut down when the thread ends.
struct ThreadQueueHolder {
    std::shared_ptr<ThreadQueue> queue;
    ~ThreadQueueHolder() {
        if (queue) ShutDownQueue(queue);
    }
};
thread_local ThreadQueueHolder t_Queue;

const std::shared_ptr<ThreadQueue>& CurrentQueue() {
    if (!t_Queue.queue) t_Queue.queue = std::make_shared<ThreadQueue>(GetMsgThreadId());
    return t_Queue.queue;
}

bool LookUp(MsgHandle handle, HandleRecord& out) {
    Registry& registry = GetRegistry();
    std::scoped_lock lock(registry.mutex);
    auto it = registry.handles.find(handle);
    if (it == registry.handles.end()) return false;
    out = it->second;
    return true;
}

// Runs a procedure only for a handle that the dispatching queue owns.
bool RunProc(const std::shared_ptr<ThreadQueue>& queue, const MsgInfo& msg, MsgResult& result) {
    HandleRecord record;
    if (!LookUp(msg.handle, record) || record.queue != queue) return false;
    result = record.proc(msg.handle, msg.message, msg.wParam, msg.lParam, record.user);
    return true;
}

void DispatchSent(const std::shared_ptr<ThreadQueue>& queue, SentRecord* record) {
    MsgResult result = 0;
    bool delivered = RunProc(queue, record->msg, result);
    CompleteSent(record, result, delivered);
}

// One queued item taken under the queue mutex: a sent record or a posted message.
struct Item {
    SentRecord* sent = nullptr;
    MsgInfo posted{};
    const MsgInfo& Info() const { return sent ? sent->msg : posted; }
};

bool TakeItem(ThreadQueue& queue, Item& item, bool allowPosted) {
    if (!queue.sent.empty()) {
        item.sent = queue.sent.front();
        queue.sent.pop_front();
    } else if (allowPosted && !queue.posted.empty()) {
        item.sent = nullptr;
        item.posted = queue.posted.front();
        queue.posted.pop_front();
    } else {
        return false;
    }
    queue.ClearWakeIfEmpty();
    return true;
}

void DispatchItem(const std::shared_ptr<ThreadQueue>& queue, const Item& item) {
    if (item.sent) {
        DispatchSent(queue, item.sent);
    } else {
        MsgResult ignored;
        RunProc(queue, item.posted, ignored);
    }
}

// Queues a message for the thread that owns msg.handle and wakes it; false when the handle is
// gone or its thread has ended. The look-up and the queueing are one step under the registry
// mutex: a message queued just after DestroyMsgHandle had emptied the handle's share of the
// queue would be found by nobody, and what it carries would never be run or released.
bool Enqueue(const MsgInfo& msg, SentRecord* sent) {
    std::shared_ptr<ThreadQueue> target;
    void (*hook)(void*) = nullptr;
    void* hookContext = nullptr;
    {
        Registry& registry = GetRegistry();
        std::scoped_lock lock(registry.mutex);
        auto it = registry.handles.find(msg.handle);
        if (it == registry.handles.end()) return false;
        target = it->second.queue;
        std::scoped_lock queueLock(target->mutex);
        if (!target->alive) return false;
        if (sent)
            target->sent.push_back(sent);
        else
            target->posted.push_back(msg);
        target->SetWake();
        hook = target->hook;
        hookContext = target->hookContext;
    }
    target->cv.NotifyAll();
    if (hook) hook(hookContext);
    return true;
}

// Tells every source of the queue whether its thread is about to sleep or to do something else
// (MsgSourceIdle). lock holds the queue's mutex; it is let go of while the sources are told.
void AnnounceToSources(const std::shared_ptr<ThreadQueue>& queue, std::unique_lock<std::mutex>& lock,
                       bool waiting) {
    if (queue->sources.empty()) return;
    thread_local std::vector<std::shared_ptr<WaitSource>> told;
    for (auto& [token, source] : queue->sources)
        if (source->idle) told.push_back(source);
    if (told.empty()) return;
    lock.unlock();
    for (auto& source : told)
        if (!source->removed.load()) source->idle(source->context, waiting);
    told.clear(); // may run releases: no lock of the layer is held
    lock.lock();
}

// The wait of a thread with wait sources (lock holds its queue's mutex, which is let go of while
// it waits and while the sources are served): epoll on the queue's eventfd, readable while
// messages wait, and the sources' descriptors.
void ServeSources(const std::shared_ptr<ThreadQueue>& queue, std::unique_lock<std::mutex>& lock,
                  const MsgClock::time_point* deadline) {
    AnnounceToSources(queue, lock, true);
    int waitMs = -1;
    if (deadline) {
        const auto rest = *deadline - MsgClock::now();
        if (rest <= MsgClock::duration::zero()) return;
        // Rounded up: a wait that ends a little early would only come back here.
        waitMs = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(rest).count());
    }
    const int epfd = queue->epfd;
    lock.unlock();
    epoll_event events[8];
    const int count = epoll_wait(epfd, events, 8, waitMs);
    lock.lock();
    std::shared_ptr<WaitSource> ready[8];
    int readyCount = 0;
    for (int i = 0; i < count; ++i) {
        if (events[i].data.u64 == 0) continue; // the queue's eventfd: the caller looks
        auto it = queue->sources.find(events[i].data.u64);
        if (it != queue->sources.end()) ready[readyCount++] = it->second;
    }
    if (readyCount == 0) return;
    lock.unlock();
    for (int i = 0; i < readyCount; ++i) {
        if (!ready[i]->removed.load()) ready[i]->proc(ready[i]->context);
        ready[i].reset(); // may run its release: no lock of the layer is held
    }
    lock.lock();
}

} // namespace

uint64_t AddMsgWaitSource(MsgHandle handle, int fd, uint32_t events, MsgSourceProc proc, MsgSourceIdle idle,
                          MsgSourceRelease release, void* context) {
    if (!proc || fd < 0) return 0;
    std::shared_ptr<ThreadQueue> queue;
    uint64_t token;
    {
        Registry& registry = GetRegistry();
        std::scoped_lock lock(registry.mutex);
        auto it = registry.handles.find(handle);
        if (it == registry.handles.end()) return 0;
        queue = it->second.queue;
        std::scoped_lock queueLock(queue->mutex);
        if (!queue->alive) return 0;
        if (queue->efd < 0) {
            queue->efd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
            if (queue->efd < 0) return 0;
            if (!queue->posted.empty() || !queue->sent.empty()) queue->SetWake();
        }
        if (queue->epfd < 0) {
            const int epfd = epoll_create1(EPOLL_CLOEXEC);
            epoll_event wake{};
            wake.events = EPOLLIN;
            wake.data.u64 = 0;
            if (epfd < 0) return 0;
            if (epoll_ctl(epfd, EPOLL_CTL_ADD, queue->efd, &wake) != 0) {
                close(epfd);
                return 0;
            }
            queue->epfd = epfd;
        }
        token = registry.nextSource++;
        epoll_event event{};
        event.events = events;
        event.data.u64 = token;
        if (epoll_ctl(queue->epfd, EPOLL_CTL_ADD, fd, &event) != 0) return 0;
        queue->sources.emplace(token, std::make_shared<WaitSource>(fd, proc, idle, release, context));
        registry.sourceQueues.emplace(token, queue);
    }
    // A thread asleep on its futex word moves over to the epoll wait.
    queue->cv.NotifyAll();
    return token;
}

bool RemoveMsgWaitSource(uint64_t token) {
    std::shared_ptr<WaitSource> source; // let go of after the layer's locks
    {
        Registry& registry = GetRegistry();
        std::scoped_lock lock(registry.mutex);
        auto it = registry.sourceQueues.find(token);
        if (it == registry.sourceQueues.end()) return false;
        std::shared_ptr<ThreadQueue> queue = it->second.lock();
        registry.sourceQueues.erase(it);
        if (!queue) return true;
        std::scoped_lock queueLock(queue->mutex);
        auto found = queue->sources.find(token);
        if (found == queue->sources.end()) return true;
        source = std::move(found->second);
        queue->sources.erase(found);
        source->removed = true;
        epoll_ctl(queue->epfd, EPOLL_CTL_DEL, source->fd, nullptr);
    }
    return true;
}

uint32_t GetMsgThreadId() {
    thread_local const uint32_t id = static_cast<uint32_t>(gettid());
    return id;
}

MsgHandle CreateMsgHandle(MsgProc proc, void* user) {
    if (!proc) return 0;
    std::shared_ptr<ThreadQueue> queue = CurrentQueue();
    Registry& registry = GetRegistry();
    std::scoped_lock lock(registry.mutex);
    MsgHandle handle = registry.nextId++;
    registry.handles.emplace(handle, HandleRecord{std::move(queue), proc, user});
    return handle;
}

bool DestroyMsgHandle(MsgHandle handle) {
    return DestroyMsgHandle(handle, nullptr, nullptr);
}

bool DestroyMsgHandle(MsgHandle handle, MsgDropProc drop, void* context) {
    std::vector<SentRecord*> pending;
    std::vector<MsgInfo> dropped;
    {
        Registry& registry = GetRegistry();
        std::scoped_lock lock(registry.mutex);
        auto it = registry.handles.find(handle);
        if (it == registry.handles.end()) return false;
        std::shared_ptr<ThreadQueue> queue = it->second.queue;
        registry.handles.erase(it);
        std::scoped_lock queueLock(queue->mutex);
        for (auto s = queue->sent.begin(); s != queue->sent.end();) {
            if ((*s)->msg.handle == handle) {
                pending.push_back(*s);
                s = queue->sent.erase(s);
            } else {
                ++s;
            }
        }
        for (auto p = queue->posted.begin(); p != queue->posted.end();) {
            if (p->handle == handle) {
                if (drop) dropped.push_back(*p);
                p = queue->posted.erase(p);
            } else {
                ++p;
            }
        }
        queue->ClearWakeIfEmpty();
    }
    for (SentRecord* record : pending)
        CompleteSent(record, 0, false);
    for (const MsgInfo& message : dropped)
        drop(message, context);
    return true;
}

bool IsMsgHandle(MsgHandle handle) {
    HandleRecord record;
    if (!LookUp(handle, record)) return false;
    std::scoped_lock lock(record.queue->mutex);
    return record.queue->alive;
}

uint32_t GetMsgHandleThread(MsgHandle handle) {
    HandleRecord record;
    return LookUp(handle, record) ? record.queue->tid : 0;
}

bool PostMsg(MsgHandle handle, uint32_t message, MsgWParam wParam, MsgLParam lParam) {
    return Enqueue(MsgInfo{handle, message, wParam, lParam}, nullptr);
}

MsgResult SendMsg(MsgHandle handle, uint32_t message, MsgWParam wParam, MsgLParam lParam, bool* delivered) {
    if (delivered) *delivered = false;
    HandleRecord record;
    if (!LookUp(handle, record)) return 0;
    const std::shared_ptr<ThreadQueue>& self = CurrentQueue();
    if (record.queue == self) {
        if (delivered) *delivered = true;
        return record.proc(handle, message, wParam, lParam, record.user);
    }

    SentRecord sent;
    sent.msg = MsgInfo{handle, message, wParam, lParam};
    sent.sender = self;
    if (!Enqueue(sent.msg, &sent)) return 0;

    // Wait for the owner, running what other threads send to us meanwhile.
    std::unique_lock lock(self->mutex);
    while (!sent.done) {
        Item item;
        if (TakeItem(*self, item, false)) {
            lock.unlock();
            DispatchItem(self, item);
            lock.lock();
            continue;
        }
        self->cv.Wait(lock);
    }
    if (delivered) *delivered = sent.delivered;
    return sent.result;
}

void PostQuitMsg(int exitCode) {
    const std::shared_ptr<ThreadQueue>& self = CurrentQueue();
    {
        std::scoped_lock lock(self->mutex);
        self->quit = true;
        self->quitCode = exitCode;
    }
    self->cv.NotifyAll();
}

int PumpMsgs() {
    const std::shared_ptr<ThreadQueue>& self = CurrentQueue();
    size_t postedBudget;
    {
        std::scoped_lock lock(self->mutex);
        postedBudget = self->posted.size();
    }
    int count = 0;
    for (;;) {
        Item item;
        {
            std::scoped_lock lock(self->mutex);
            if (!TakeItem(*self, item, postedBudget > 0)) break;
        }
        if (!item.sent) --postedBudget;
        DispatchItem(self, item);
        ++count;
    }
    return count;
}

MsgWaitResult WaitMsgs(MsgFilter filter, void* context, int timeoutMs, bool stopOnQuit, int* exitCode) {
    const std::shared_ptr<ThreadQueue>& self = CurrentQueue();
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    // Sources told that this thread sleeps are told again before it does anything else.
    auto busy = [&](std::unique_lock<std::mutex>& lock) { AnnounceToSources(self, lock, false); };
    for (;;) {
        Item item;
        {
            std::unique_lock lock(self->mutex);
            for (;;) {
                if (stopOnQuit && self->quit) {
                    self->quit = false;
                    if (exitCode) *exitCode = self->quitCode;
                    busy(lock);
                    return MsgWaitResult::Quit;
                }
                if (TakeItem(*self, item, true)) break;
                if (timeoutMs >= 0 && std::chrono::steady_clock::now() >= deadline) {
                    busy(lock);
                    return MsgWaitResult::Timeout;
                }
                if (!self->sources.empty())
                    ServeSources(self, lock, timeoutMs < 0 ? nullptr : &deadline);
                else if (timeoutMs < 0)
                    self->cv.Wait(lock);
                else
                    self->cv.Wait(lock, &deadline);
            }
            busy(lock);
        }
        const MsgInfo info = item.Info();
        DispatchItem(self, item);
        if (!filter || filter(info, context)) {
            PumpMsgs();
            return MsgWaitResult::Message;
        }
    }
}

int RunMsgLoop() {
    int exitCode = 0;
    auto never = [](const MsgInfo&, void*) { return false; };
    WaitMsgs(never, nullptr, -1, true, &exitCode);
    return exitCode;
}

int GetMsgWakeFd() {
    const std::shared_ptr<ThreadQueue>& self = CurrentQueue();
    std::scoped_lock lock(self->mutex);
    if (self->efd < 0) {
        self->efd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (!self->posted.empty() || !self->sent.empty()) self->SetWake();
    }
    return self->efd;
}

void SetMsgWakeHook(void (*hook)(void* context), void* context) {
    const std::shared_ptr<ThreadQueue>& self = CurrentQueue();
    std::scoped_lock lock(self->mutex);
    self->hook = hook;
    self->hookContext = context;
}
