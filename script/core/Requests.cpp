// Requests and replies of a connection: serials, the send queue, waiting callers and callbacks,
// expiry, and the dispatch of every received packet on the connection thread.
#include "script/core/Packet.h"
#include "script/core/RemoteApp.h"
#include "script/core/ScriptArgs.h"
#include "script/core/ScriptConfig.h"
#include "script/core/ScriptObject.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <ctime>
#include <linux/futex.h>
#include <poll.h>
#include <mutex>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

// Where a waiting caller sleeps: a futex word on its stack. The connection thread hands a reply
// over by storing it here and marking the word, unlinks the record and wakes the caller only
// after it let go of the connection lock, so that the caller never wakes into a lock still held.
// A wake may come after the caller has returned: a futex wake of a word nobody waits on does
// nothing, and a wait that wakes without its word marked simply waits again.
struct WaitSlot {
    static constexpr uint32_t kWaiting = 0;
    static constexpr uint32_t kReplied = 1; // reply set; the record is unlinked
    static constexpr uint32_t kLook = 2;    // expired or released: see the record under the lock
    std::atomic<uint32_t> state{kWaiting};
    Packet* reply = nullptr;

    // timeoutMs < 0: without limit. Returns the state (kWaiting after the time-out).
    uint32_t Wait(long timeoutMs) {
        using Clock = std::chrono::steady_clock;
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
        for (;;) {
            const uint32_t now = state.load(std::memory_order_acquire);
            if (now != kWaiting) return now;
            timespec left{};
            timespec* limit = nullptr;
            if (timeoutMs >= 0) {
                const auto rest = deadline - Clock::now();
                if (rest <= Clock::duration::zero()) return kWaiting;
                const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(rest).count();
                left.tv_sec = static_cast<time_t>(ns / 1000000000);
                left.tv_nsec = static_cast<long>(ns % 1000000000);
                limit = &left;
            }
            syscall(SYS_futex, reinterpret_cast<uint32_t*>(&state), FUTEX_WAIT_PRIVATE, kWaiting, limit,
                    nullptr, 0);
        }
    }
    static void Wake(std::atomic<uint32_t>* word) {
        syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr,
                0);
    }
    // For the expiry and the end of the connection, under the connection lock: the record stays
    // linked until its caller takes the lock, so the word lives until then.
    void Signal(uint32_t to) {
        state.store(to, std::memory_order_release);
        Wake(&state);
    }
};
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "a futex word is 32 bits");

// A registered wait for a reply. A record whose caller still waits on its slot belongs to that
// caller: nobody else frees it. Expired records stay in the list until their late reply or the
// end of the connection, so that a late reply is recognised and dropped.
struct RemoteWaiter {
    RemoteWaiter* next = nullptr;
    uint32_t serial = 0;
    WaitSlot* slot = nullptr;
    RemoteReplyCallback callback = nullptr;
    void* user = nullptr;
    uint32_t deadline = 0; // GetTickCount; 0 = none
    bool expired = false;
};

namespace {

uint32_t DeadlineAfter(double seconds) {
    if (seconds <= 0) return 0;
    uint32_t deadline = GetTickCount() + static_cast<uint32_t>(seconds * 1000);
    return deadline ? deadline : 1;
}

bool Passed(uint32_t deadline, uint32_t now) {
    return static_cast<int32_t>(now - deadline) >= 0;
}

void Lower(int32_t& counter) {
    if (counter > 0) --counter;
}

void WakeThread(int fd) {
    uint64_t one = 1;
    if (fd >= 0) (void)!write(fd, &one, sizeof one);
}

} // namespace

RemoteWaiter* RemoteApp::DeleteWaiter(RemoteWaiter* waiter) {
    RemoteWaiter* next = waiter->next;
    delete waiter;
    return next;
}

// ---- Queueing ---------------------------------------------------------------------------------

uint32_t RemoteApp::SendPkt(Packet* packet) {
    if (!packet) return 0;
    uint32_t serial;
    {
        std::scoped_lock lock(m_Lock);
        if (packet->type == PKT_Reply) {
            serial = packet->serial;
            Lower(m_Pending);
            // A reply is for the peer that asked: on a closed connection it would go to whoever
            // connects next.
            if (!Connected()) {
                FreePkt(packet);
                return serial;
            }
        } else {
            serial = packet->serial = ++m_LastSerial;
            ++m_Outstanding;
            m_Unanswered.insert(serial);
        }
        if (GetLinkState() == LinkState::Ending) {
            FreePkt(packet); // nothing more goes out
            return serial;
        }
        if (!m_SendQueue.empty() && (m_QueuedBytes + packet->size > GetMaxQueuedBytes() ||
                                     s_TotalQueuedBytes.load() + packet->size > GetMaxTotalQueuedBytes())) {
            // The peer does not read what it is sent: it is closed rather than what it asks for
            // kept without bound.
            GetConnectionLog().PrintF(
                "RemoteApp - peer does not read: %llu bytes queued (%llu by the process), closing\n",
                static_cast<unsigned long long>(m_QueuedBytes),
                static_cast<unsigned long long>(s_TotalQueuedBytes.load()));
            FreePkt(packet);
            Move(LinkEvent::Overflow);
            return serial;
        }
        m_QueuedBytes += packet->size;
        s_TotalQueuedBytes += packet->size;
        m_SendQueue.push_back(packet);
        // With nothing else in flight the caller writes the packet itself, sparing a hand-over
        // to the connection thread; what does not fit goes on with that thread. A connection
        // that was let go of is woken all the same: this may have been the last thing it waited
        // for before it ends, and it may not watch its socket any more.
        const LinkState state = GetLinkState();
        if ((state == LinkState::Open || state == LinkState::Paused) && !m_OutPacket &&
            m_SendQueue.size() == 1 && DoWrite() && !m_OutPacket && m_SendQueue.empty())
            return serial;
    }
    WakeThread(m_WakeFd);
    return serial;
}

namespace {
Packet* TakeReply(std::deque<Packet*>& replies, uint32_t serial) {
    for (auto i = replies.begin(); i != replies.end(); ++i) {
        if ((*i)->serial == serial) {
            Packet* reply = *i;
            replies.erase(i);
            return reply;
        }
    }
    return nullptr;
}
} // namespace

Packet* RemoteApp::PollPkt(uint32_t serial) {
    // A reply that came in before the connection ended is still handed out (see WaitPkt).
    std::scoped_lock lock(m_Lock);
    Packet* reply = TakeReply(m_Replies, serial);
    if (reply) Lower(m_Outstanding);
    return reply;
}

Packet* RemoteApp::WaitPkt(uint32_t serial) {
    return WaitPkt(serial, GetTimeOut());
}

Packet* RemoteApp::WaitPkt(uint32_t serial, double timeout) {
    // The record lives on this stack while the caller waits; only one that must outlast the call
    // (given up before its reply came) is copied to the heap.
    WaitSlot slot;
    RemoteWaiter waiter;
    bool reading;
    {
        std::scoped_lock lock(m_Lock);
        // A reply that came in before the wait began is kept even when the connection has ended
        // since: a peer may answer and close at once (the script server after a hand-over, a
        // host that quits), and the connection thread can read both before the caller gets here.
        if (Packet* reply = TakeReply(m_Replies, serial)) {
            Lower(m_Outstanding);
            return reply;
        }
        if (!Connected() || timeout < 0) return nullptr;
        waiter.serial = serial;
        waiter.slot = &slot;
        waiter.deadline = timeout == 0 ? 0 : DeadlineAfter(timeout);
        RemoteWaiter** tail = &m_Waiters;
        while (*tail)
            tail = &(*tail)->next;
        *tail = &waiter;
        Use();
        // With nobody else reading, the caller reads the socket itself: its reply then wakes it
        // straight away instead of waking the connection thread, which would hand it over.
        reading = MayReadOwnReply();
        if (reading) {
            m_Reader = &waiter;
            m_ReaderAnswered = false;
            WatchSocket();
        }
    }
    const auto start = std::chrono::steady_clock::now();
    uint32_t state = reading ? ReadOwnReply(waiter) : WaitSlot::kWaiting;
    if (state == WaitSlot::kWaiting &&
        (!reading || !waiter.deadline || !Passed(waiter.deadline, GetTickCount()))) {
        long limit = -1;
        if (timeout != 0) {
            const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - start);
            limit = std::max(0L, static_cast<long>(2 * timeout * 1000) - static_cast<long>(spent.count()));
        }
        state = slot.Wait(limit);
    }
    Packet* reply = nullptr;
    if (state == WaitSlot::kReplied) {
        // Handed over and unlinked (by the connection thread or this caller's own read): no lock
        // to take.
        reply = slot.reply;
    } else {
        std::scoped_lock lock(m_Lock);
        if (slot.state.load(std::memory_order_acquire) == WaitSlot::kReplied) {
            reply = slot.reply; // handed over while this caller gave up
        } else {
            waiter.slot = nullptr;
            reply = TakeReply(m_Replies, serial);
            if (!reply && !waiter.expired && Connected()) {
                // Given up before the connection thread expired it: a late reply must still be
                // recognised and dropped, so the record stays, expired.
                waiter.expired = true;
                Lower(m_Outstanding);
            }
            const bool stays = !reply && waiter.expired && Connected();
            for (RemoteWaiter** link = &m_Waiters; *link; link = &(*link)->next) {
                if (*link == &waiter) {
                    *link = stays ? new RemoteWaiter(waiter) : waiter.next;
                    break;
                }
            }
        }
    }
    Recycle();
    return reply;
}

// ---- A caller reading its own reply -----------------------------------------------------------

bool RemoteApp::MayReadOwnReply() const {
    // Not on the connection thread (a command it runs may call the peer while its read is under
    // way), not for a connection that reads packet by packet to pass its socket on, and not in
    // the middle of a packet too large for the buffer.
    return GetLinkState() == LinkState::Open && !m_ExactReads && !m_Reader && !m_ReadBusy && !m_ReadFailed &&
           !m_HandBack && !m_InPacket && m_Socket.load() >= 0 && m_EpollFd >= 0 && m_ReaderWakeFd >= 0 &&
           m_ReaderWatchedFd == m_Socket.load() && !OnConnectionThread();
}

bool RemoteApp::ReaderMayDispatch(int32_t type, uint32_t serial) const {
    if (type != PKT_Reply) return false;
    for (const RemoteWaiter* w = m_Waiters; w; w = w->next)
        if (w->serial == serial) return !w->callback || w->expired;
    return true;
}

bool RemoteApp::LeaveReading(bool socketEmpty) {
    m_Reader = nullptr;
    m_ReaderAnswered = false;
    m_SocketParked = false;
    // Whole packets left in the buffer (what followed the reply, or what this caller may not
    // dispatch) are not announced by the socket again, nor is what came into the socket while
    // this caller waited for it, unless a read found the socket empty since: the connection
    // thread looks at both.
    const bool wake = m_ReadFailed || m_InEnd != m_InStart || !socketEmpty;
    if (wake && !m_ReadFailed) m_HandBack = true;
    WatchSocket();
    return wake;
}

uint32_t RemoteApp::ReadOwnReply(RemoteWaiter& waiter) {
    WaitSlot& slot = *waiter.slot;
    const uint32_t generation = m_Generation;
    // The socket is in this set as an exclusive member ahead of the connection thread's set (see
    // WatchSocket): input that arrives while this caller waits here wakes this caller only.
    for (;;) {
        int waitMs = -1;
        if (waiter.deadline) {
            const uint32_t now = GetTickCount();
            waitMs = Passed(waiter.deadline, now) ? 0 : static_cast<int>(waiter.deadline - now);
        }
        epoll_event events[2];
        const int count = epoll_wait(m_ReaderEpollFd, events, 2, waitMs);
        bool readable = false, woken = false;
        for (int i = 0; i < count; ++i) {
            if (events[i].data.u32 == 0)
                woken = true;
            else if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR))
                readable = true;
        }
        uint32_t state = WaitSlot::kWaiting;
        bool leave = false, wakeThread = false, others = false, socketEmpty = false;
        {
            std::scoped_lock lock(m_Lock);
            if (woken) {
                uint64_t value;
                (void)!read(m_ReaderWakeFd, &value, sizeof value);
            }
            // Stop when the connection changed under this caller (stopped reading, closing,
            // ended) or its record was expired or released.
            leave = GetLinkState() != LinkState::Open || m_Generation != generation ||
                    slot.state.load(std::memory_order_acquire) != WaitSlot::kWaiting;
            if (!leave && readable) {
                const ReadResult result = ReadInput(Reader::Caller);
                if (result == ReadResult::End) m_ReadFailed = true;
                socketEmpty = m_SocketEmpty;
                leave = result != ReadResult::More || m_ReaderAnswered;
            }
            if (!leave && waiter.deadline && Passed(waiter.deadline, GetTickCount()))
                leave = true; // timed out: the caller gives up
            if (leave) {
                wakeThread = LeaveReading(socketEmpty);
                state = slot.state.load(std::memory_order_acquire);
            }
            others = m_WakeCount != 0 || !m_LateRecycles.empty();
        }
        if (others) WakeWaiters(); // other callers whose replies this read handed over
        if (wakeThread) WakeThread(m_WakeFd);
        if (leave) return state;
    }
}

Packet* RemoteApp::DoPkt(Packet* packet) {
    if (!Connected()) {
        FreePkt(packet);
        return nullptr;
    }
    uint32_t serial = SendPkt(packet);
    return serial ? WaitPkt(serial) : nullptr;
}

uint32_t RemoteApp::DoPktAsync(Packet* packet, RemoteReplyCallback callback, void* user) {
    std::scoped_lock lock(m_Lock);
    if (!Connected() || !packet) {
        FreePkt(packet);
        return 0;
    }
    // Both steps under the lock: the reply cannot be dispatched before its waiter exists.
    uint32_t serial = SendPkt(packet);
    auto* waiter = new RemoteWaiter;
    waiter->serial = serial;
    waiter->callback = callback;
    waiter->user = user;
    waiter->deadline = DeadlineAfter(m_TimeOut);
    RemoteWaiter** tail = &m_Waiters;
    while (*tail)
        tail = &(*tail)->next;
    *tail = waiter;
    return serial;
}

// ---- The owner thread reading the socket ------------------------------------------------------

namespace {
void ServeOwnerSource(void* context) {
    static_cast<RemoteApp*>(context)->ServeOwnerInput();
}
void OwnerSourceIdle(void* context, bool waiting) {
    static_cast<RemoteApp*>(context)->OwnerIdle(waiting);
}
void ReleaseOwnerSource(void* context) {
    static_cast<RemoteApp*>(context)->Recycle();
}
} // namespace

void RemoteApp::WatchForOwner(MsgHandle wnd) {
    UnwatchForOwner();
    // Only a connection whose socket is an exclusive member of the callers' set, and so of the
    // connection thread's (see WatchSocket): the owner must be woken instead of that thread, not
    // as well.
    const int s = m_Socket.load();
    if (!OnConnectionThread() || s < 0 || m_ExactReads || m_ReaderWatchedFd != s) return;
    // Edge-triggered: an owner that may not read now hands the input on once, rather than be
    // woken by it again and again. Exclusive: only one waiting thread is woken per arrival, the
    // first whose registration came first: callers (registered at the adoption), then the owner,
    // then the connection thread, which registers again below, behind the owner.
    Use(); // the source's, given back by its release
    m_OwnerSource = AddMsgWaitSource(wnd, s, EPOLLIN | EPOLLET | EPOLLEXCLUSIVE, &ServeOwnerSource,
                                     &OwnerSourceIdle, &ReleaseOwnerSource, this);
    if (!m_OwnerSource) {
        m_UseCount.fetch_sub(1, std::memory_order_relaxed); // the connection thread holds one
        return;
    }
    m_OwnerWnd = wnd;
    if (m_WatchedFd >= 0) {
        epoll_ctl(m_EpollFd, EPOLL_CTL_DEL, m_WatchedFd, nullptr);
        m_WatchedFd = -1;
        m_Watched = 0;
    }
    WatchSocket();
}

void RemoteApp::UnwatchForOwner() {
    if (!m_OwnerSource) return;
    // Not the last use: its caller holds one (the connection thread's, or the source's own
    // while the owner serves it).
    RemoveMsgWaitSource(m_OwnerSource);
    m_OwnerSource = 0;
    m_OwnerWnd = 0;
    m_OwnerWaits = false;
    WatchSocket(); // the connection thread watches the input again
}

void RemoteApp::OwnerIdle(bool waiting) {
    bool wakeThread = false;
    {
        std::scoped_lock lock(m_Lock);
        if (!m_OwnerSource || m_OwnerWaits == waiting) return;
        m_OwnerWaits = waiting;
        WatchSocket();
        // Input that came while the connection thread watched may not have reached it (its
        // wake can be taken back with its registration) and will not be announced to the owner
        // again: it is handed to the connection thread.
        if (waiting) wakeThread = HandBackUnannounced();
    }
    if (wakeThread) WakeThread(m_WakeFd);
}

bool RemoteApp::HandBackUnannounced() {
    const int s = m_Socket.load();
    if (s < 0 || !LinkReads(GetLinkState()) || m_HandBack) return false;
    pollfd p{s, POLLIN | POLLRDHUP, 0};
    if (poll(&p, 1, 0) <= 0) return false;
    m_HandBack = true;
    return true;
}

bool RemoteApp::OwnerMayRead() const {
    // As for a reading caller (MayReadOwnReply), and only while no command posted to the window
    // waits to be run: the owner takes commands in the order they came.
    return GetLinkState() == LinkState::Open && !m_Reader && !m_ReadBusy && !m_ReadFailed && !m_HandBack &&
           !m_InPacket && m_OwnerQueued == 0 && m_Socket.load() >= 0 && m_OwnerSource != 0 &&
           GetScriptWnd() == m_OwnerWnd;
}

void RemoteApp::OwnerTookPacket() {
    std::scoped_lock lock(m_Lock);
    Lower(m_OwnerQueued);
}

void RemoteApp::ServeOwnerInput() {
    Packet* command = nullptr;
    bool wakeThread = false, others = false;
    {
        std::scoped_lock lock(m_Lock);
        if (!OwnerMayRead()) {
            // The input stays for whoever reads: the arrival was announced to this thread only.
            if (m_OwnerSource && GetScriptWnd() != m_OwnerWnd) UnwatchForOwner(); // the window went
            if (m_Reader) {
                WakeReader();
            } else if (LinkReads(GetLinkState())) {
                m_HandBack = true;
                wakeThread = true;
            }
        } else {
            m_OwnerReading = true;
            const ReadResult result = ReadInput(Reader::Owner);
            m_OwnerReading = false;
            command = m_OwnerCommand;
            m_OwnerCommand = nullptr;
            if (result == ReadResult::End) m_ReadFailed = true;
            // What is left buffered, or may be left in the socket, is the connection thread's:
            // the socket announces input to the owner only once.
            wakeThread = m_ReadFailed || m_InEnd != m_InStart || m_InPacket || !m_SocketEmpty ||
                         result == ReadResult::HandBack;
            if (wakeThread && !m_ReadFailed) m_HandBack = true;
            // A short read leaves the peer's end (or what came after the read) unannounced:
            // the owner's wake came for both. After a command the owner looks once it is done.
            if (!wakeThread && !command) wakeThread = HandBackUnannounced();
            if (command && m_OwnerWaits) {
                // Busy with the command: the connection thread reads meanwhile (replies that
                // callbacks wait for, references, the peer's end), however long the command runs.
                m_OwnerWaits = false;
                WatchSocket();
            }
        }
        others = m_WakeCount != 0 || !m_LateRecycles.empty();
    }
    if (others) WakeWaiters(); // callers whose replies this read handed over
    if (wakeThread) WakeThread(m_WakeFd);
    if (!command) return;
    // The source holds a use of this connection while this runs.
    Packet* reply = nullptr;
    ExecutePacket(command, &reply);
    FreePkt(command);
    // Back to the wait: the connection thread steps aside again before the answer lets the
    // caller send its next request.
    OwnerIdle(true);
    if (reply) SendPkt(reply);
}

// ---- Expiry and release (connection thread, lock held) ----------------------------------------

uint32_t RemoteApp::NextWait() {
    uint32_t wait = 1000;
    const uint32_t now = GetTickCount();
    for (RemoteWaiter* w = m_Waiters; w; w = w->next) {
        if (w->expired || !w->deadline || Passed(w->deadline, now)) continue;
        uint32_t left = w->deadline - now;
        if (left < wait) wait = left;
    }
    return wait;
}

void RemoteApp::ExpireWaiters() {
    const uint32_t now = GetTickCount();
    for (RemoteWaiter* w = m_Waiters; w; w = w->next) {
        if (w->expired || !w->deadline || !Passed(w->deadline, now)) continue;
        Lower(m_Outstanding);
        w->expired = true;
        if (w->callback) w->callback(w->user, this, nullptr, w->serial);
        if (w->slot) w->slot->Signal(WaitSlot::kLook);
    }
}

void RemoteApp::ReleaseWaiters() {
    {
        std::scoped_lock lock(m_Lock);
        ReleaseWaitersLocked();
    }
    WakeWaiters(); // gives back what the callbacks let go of
}

void RemoteApp::ReleaseWaitersLocked() {
    RemoteWaiter** link = &m_Waiters;
    while (RemoteWaiter* w = *link) {
        if (!w->expired && w->callback) w->callback(w->user, this, nullptr, w->serial);
        if (w->slot) {
            // The waiting caller returns now and unlinks its record.
            w->expired = false;
            w->slot->Signal(WaitSlot::kLook);
            link = &w->next;
            continue;
        }
        *link = w->next;
        delete w;
    }
    m_Outstanding = 0;
    m_Pending = 0;
    m_Unanswered.clear();
}

void RemoteApp::QueueWake(std::atomic<uint32_t>* word) {
    if (m_WakeCount == kMaxWakes) {
        WaitSlot::Wake(word); // a rare burst: wake at once, under the lock
        return;
    }
    m_Wakes[m_WakeCount++] = word;
}

void RemoteApp::RecycleAfterUnlock(RemoteApp* other) {
    if (!other) return;
    std::scoped_lock lock(m_Lock);
    m_LateRecycles.push_back(other);
}

void RemoteApp::WakeWaiters() {
    std::atomic<uint32_t>* words[kMaxWakes];
    int count;
    std::vector<RemoteApp*> late;
    {
        std::scoped_lock lock(m_Lock);
        count = m_WakeCount;
        for (int i = 0; i < count; ++i)
            words[i] = m_Wakes[i];
        m_WakeCount = 0;
        if (!m_LateRecycles.empty()) late.swap(m_LateRecycles);
    }
    for (int i = 0; i < count; ++i)
        WaitSlot::Wake(words[i]);
    for (RemoteApp* app : late)
        app->Recycle();
}

bool RemoteApp::IsIdle() const {
    std::scoped_lock lock(m_Lock);
    return m_Outstanding == 0 && m_Pending == 0 && m_SendQueue.empty() && !m_OutPacket && m_Replies.empty();
}

// ---- Dispatch (connection thread, lock held) --------------------------------------------------

void RemoteApp::AcceptIncoming(Packet* packet) {
    if (CheckPktBody(packet)) {
        DispatchPacket(packet);
        return;
    }
    GetConnectionLog().PrintF("RemoteApp - malformed packet of type %d dropped\n", packet->type);
    if (packet->type != PKT_Reply) {
        // A framed request gets its answer, so that the caller does not wait for nothing.
        ++m_Pending;
        ScriptVal error(SVT_Table);
        error.SetError(SE_UnknownPacket, nullptr);
        SendPkt(CreateReply(packet, this, nullptr, &error));
    }
    FreePkt(packet);
}

void RemoteApp::DispatchPacket(Packet* packet) {
    if (IsLoginRequired() && packet->type != PKT_Command && packet->type != PKT_Reply) {
        // Before its login a peer touches no reference and no object: only its login command is
        // run (ExecutePacket), and only its answers to what this process asked are taken.
        ++m_Pending;
        ScriptVal error(SVT_Table);
        error.SetError(SE_NotLoggedIn, nullptr);
        SendPkt(CreateReply(packet, this, nullptr, &error));
        FreePkt(packet);
        return;
    }
    if (packet->type == PKT_Reply) {
        const uint32_t serial = packet->serial;
        // Only the first reply to a request sent here is taken: one to a request never sent, or
        // a second one, would wait on the list for ever.
        if (!m_Unanswered.erase(serial)) {
            FreePkt(packet);
            return;
        }
        RemoteWaiter** link = &m_Waiters;
        while (*link && (*link)->serial != serial)
            link = &(*link)->next;
        RemoteWaiter* w = *link;
        bool taken = false;
        if (w && w->expired) {
            FreePkt(packet);
            if (!w->slot) {
                *link = w->next;
                delete w;
            }
            return;
        }
        if (w) {
            Lower(m_Outstanding);
            if (w->callback) taken = w->callback(w->user, this, packet, serial);
            *link = w->next;
            if (w->slot) {
                // The reply goes straight to the waiting caller, woken once the lock is let go.
                if (!taken) {
                    w->slot->reply = packet;
                    taken = true;
                }
                // The record and its word live on the caller's stack, which may be gone as soon
                // as the word is marked: take the word's address first. A caller reading its
                // own reply is awake already.
                std::atomic<uint32_t>* word = &w->slot->state;
                const bool own = w == m_Reader;
                word->store(WaitSlot::kReplied, std::memory_order_release);
                if (own)
                    m_ReaderAnswered = true;
                else
                    QueueWake(word);
            } else {
                delete w;
            }
        }
        if (!taken) m_Replies.push_back(packet);
        return;
    }

    ++m_Pending;
    switch (packet->type) {
    case PKT_IncRef:
    case PKT_DecRef: {
        if (packet->object != 0) {
            if (RemoteObject* slot = FindLocalObject(packet->object)) {
                if (packet->type == PKT_IncRef)
                    slot->IncRef();
                else
                    slot->DecRef();
            }
        }
        SendPkt(CreateReply(packet, this, nullptr, nullptr));
        break;
    }
    case PKT_GetObjectInfo: {
        // The object field is an id of the reference table, never an address.
        ScriptVal request, info(SVT_Table);
        ScriptVal::FromPacket(this, packet, nullptr, &request);
        RemoteObject* slot = FindLocalObject(packet->object);
        if (slot && slot->m_Object) slot->m_Object->GetObjectInfo(request, info);
        SendPkt(CreateReply(packet, this, nullptr, &info));
        break;
    }
    case PKT_Command:
    case PKT_NoMoreRefs: {
        if (m_OwnerReading) {
            m_OwnerCommand = packet; // the owner runs it once it let go of the lock
            return;
        }
        // The peer letting go of the application object (id 1, which it holds from the start) is
        // taken here, not posted: an owner thread that waits for something else without taking
        // its messages (a loop polling the script server for a host) would otherwise keep every
        // connection it opened and dropped, and the peer its end of it, until it next takes its
        // messages. The application object outlives its connections, so its release destroys
        // nothing; behind commands still waiting for the owner it is posted, so that they find it.
        const bool hostRelease = packet->type == PKT_NoMoreRefs && packet->object == 1 && m_OwnerQueued == 0;
        if (MsgHandle wnd = hostRelease ? MsgHandle{} : GetScriptWnd()) {
            Use();
            if (PostMsg(wnd, MSG_SCRIPT_PACKET, reinterpret_cast<MsgWParam>(this),
                        reinterpret_cast<MsgLParam>(packet))) {
                ++m_OwnerQueued;
                if (!m_OwnerSource || m_OwnerWnd != wnd) WatchForOwner(wnd);
                return; // the owner thread runs and frees it
            }
            Recycle();
        }
        // No script window, or the application object let go of: run it here, without the
        // connection lock.
        Use();
        m_Lock.ReleaseLock();
        WakeWaiters();
        ExecutePacket(packet);
        m_Lock.ObtainLock();
        Recycle();
        break;
    }
    default: {
        ScriptVal error(SVT_Table);
        error.SetError(SE_UnknownPacket, nullptr);
        SendPkt(CreateReply(packet, this, nullptr, &error));
        break;
    }
    }
    FreePkt(packet);
}
