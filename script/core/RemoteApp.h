#pragma once
// RemoteApp: one stream connection (TCP or Unix socket; the packets are the same on both)
// between this process and another scripting process, the peer, with everything that lives as
// long as the connection: the send queue, the replies that arrived, the callers waiting for
// replies, the two reference tables (objects of this process the peer holds, proxies for
// objects of the peer) and a small data table for users of the connection.
//
// Lifetime is a use count: `Use` takes a use, `Recycle` gives one back and the object deletes
// itself at zero. Objects are always made on the heap. A new connection holds one use for the
// host application object under id 1, which the peer holds from the start; the connection
// thread holds one while it runs; every proxy and owner slot with a count holds one.
//
// Threads: each connected RemoteApp runs one connection thread ("RemoteApp Thread") that does
// socket input and output, dispatches received packets, expires waiters and ends the
// connection. Requests (SendPkt, WaitPkt, DoPkt, DoPktAsync, PollPkt) may come from any thread.
// A caller writes its own request when nothing else is queued, and a caller that waits while no
// one else reads the socket reads its own reply: the connection thread reads nothing from the
// socket until that caller is done, and the socket's input wakes the caller rather than that
// thread (see WatchSocket and WaitPkt in Requests.cpp).
// Commands of the peer run on the owner thread through the script window, or on the connection
// thread when the process has no script window. Once a command has gone through the script
// window, the socket is also a wait source of the window's owner (AddMsgWaitSource, ahead of the
// connection thread and behind the callers): while the owner is idle in its message wait, the
// peer's next request wakes the owner, which reads it and runs it itself (ServeOwnerInput); a
// busy owner is skipped and the connection thread posts the request as before, and the owner
// reads nothing while a command it was posted still waits in its queue, so commands keep their
// order. While the owner waits, the connection thread steps aside: it watches no input of the
// socket, and takes it up again whenever the owner does anything else (OwnerIdle).
//
// Lock order: the connect lock (ConnectLock, ScriptConnect.h), then g_AppLock, then a
// connection's lock (re-entrant), then s_LocalLock. A reply callback runs under its connection's
// lock: what it lets go of that may end another connection goes through RecycleAfterUnlock.
//
// Lifecycle: one state value (LinkState), changed only by Move under the connection's lock and
// readable without it. What each state does:
//
//   state        reads  writes  the connection thread ends
//   Unconnected  -      -       (no socket: new, refused, or ended)
//   Open         yes    yes     when the peer closes or the socket fails
//   Paused       no     yes     when a write fails (StopReading: the socket is being passed on)
//   Releasing    yes    yes     once idle, or as Open (Disconnect: the connection is let go of)
//   HandedOver   no     yes     once idle, or as Paused (let go of after StopReading)
//   Closing      yes    no      when the peer closes, or at once when a packet was half
//                               written (we close: our sending direction is shut)
//   Ending       no     no      at its next pass (the peer did not read what it was sent, or a
//                               socket passed on was closed here: only our descriptor goes)
//
// Transitions (NextLinkState; "-": refused, nothing changes):
//
//   event      Unconnected Open       Paused     Releasing  HandedOver Closing  Ending
//   Adopt      Open        -          -          -          -          -        -
//   StopReads  -           Paused     Paused     HandedOver HandedOver Closing  Ending
//   LetGo      -           Releasing  HandedOver Releasing  HandedOver Closing  Ending
//   Close      -           Closing    Ending     Closing    Ending     Closing  Ending
//   Overflow   -           Ending     Ending     Ending     Ending     Ending   Ending
//   End        -           Unconnected (from every connected state)
//
// Adopt is _Connect taking a socket; StopReads is StopReading; LetGo is Disconnect; Close is
// _Disconnect (shuts our sending direction, unless the socket was passed on); Overflow is a
// peer that does not read (shuts the socket both ways, unless it was passed on); End is the
// connection thread letting go of the socket.
#include "script/ScriptApi.h"
#include "script/core/Lock.h"
#include "script/core/MessageLayer.h"
#include "script/core/RemoteObject.h"
#include "script/core/ScriptVal.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

struct Packet;
class ScriptObject;
struct RemoteWaiter;

enum class LinkState : uint8_t { Unconnected, Open, Paused, Releasing, HandedOver, Closing, Ending };
enum class LinkEvent : uint8_t { Adopt, StopReads, LetGo, Close, Overflow, End };

constexpr bool LinkReads(LinkState s) {
    return s == LinkState::Open || s == LinkState::Releasing || s == LinkState::Closing;
}
constexpr bool LinkWrites(LinkState s) {
    return s == LinkState::Open || s == LinkState::Paused || s == LinkState::Releasing ||
           s == LinkState::HandedOver;
}
constexpr bool LinkEndsWhenIdle(LinkState s) {
    return s == LinkState::Releasing || s == LinkState::HandedOver;
}
// The transition table of the header comment: the state after event in from; from itself
// when the event is refused there (refused is set).
constexpr LinkState NextLinkState(LinkState from, LinkEvent event, bool* refused = nullptr) {
    using S = LinkState;
    S to = from;
    bool ok = true;
    switch (event) {
    case LinkEvent::Adopt:
        ok = from == S::Unconnected;
        to = S::Open;
        break;
    case LinkEvent::StopReads:
        ok = from != S::Unconnected;
        to = from == S::Open ? S::Paused : from == S::Releasing ? S::HandedOver : from;
        break;
    case LinkEvent::LetGo:
        ok = from != S::Unconnected;
        to = from == S::Open ? S::Releasing : from == S::Paused ? S::HandedOver : from;
        break;
    case LinkEvent::Close:
        ok = from != S::Unconnected;
        to = LinkReads(from) ? S::Closing : S::Ending;
        break;
    case LinkEvent::Overflow:
        ok = from != S::Unconnected;
        to = S::Ending;
        break;
    case LinkEvent::End:
        ok = from != S::Unconnected;
        to = S::Unconnected;
        break;
    }
    if (refused) *refused = !ok;
    return ok ? to : from;
}

// A table of reference slots: chunks of 64 slots that keep their addresses while the table lives.
// Slots are found by id, and by object for the process-wide table, through indexes kept with
// every change: a slot's id or object changes only through Set and Free, so that handing out or
// finding one of many thousands of objects costs no walk over the table.
class RemoteObjectTable {
public:
    // byObject: also found by object (the process-wide table, where a live object has one slot).
    explicit RemoteObjectTable(bool byObject = false);
    RemoteObjectTable(const RemoteObjectTable&) = delete;
    RemoteObjectTable& operator=(const RemoteObjectTable&) = delete;
    ~RemoteObjectTable();

    RemoteObject* First() { return &m_Chunks.front()->m_Slots[0]; }
    // The slot carrying the id (not 0); null when none.
    RemoteObject* FindId(uint32_t id) const;
    // The slot with an id whose object is `object` (a table made byObject); null when none.
    RemoteObject* FindObject(const void* object) const;
    // A free slot (id 0), never the first slot when skipFirst; a new chunk when none is left.
    RemoteObject* FreeSlot(bool skipFirst);
    // Gives the slot (one of this table's) a new content; a content with id 0 frees it.
    void Set(RemoteObject* slot, const RemoteObject& value);
    void Free(RemoteObject* slot) { Set(slot, RemoteObject{}); }
    // Calls f(slot) for every slot; f changes a slot's id or object only through Set or Free.
    template <class F> void ForEach(F&& f) {
        for (auto& chunk : m_Chunks)
            for (RemoteObject& slot : chunk->m_Slots)
                f(slot);
    }

private:
    std::vector<std::unique_ptr<RemoteObjectChunk>> m_Chunks;
    std::unordered_map<uint32_t, RemoteObject*> m_ById;
    std::unordered_map<const void*, RemoteObject*> m_ByObject;
    bool m_IndexObjects;
    std::vector<RemoteObject*> m_Free; // free slots, perhaps the first among them
};

// The small log file of the connection code. On when the environment switch is "true" in any
// letter case (or, when it is unset, when the default is on); the file "<base>_<pid>.log" lies
// in $XDG_STATE_HOME/orvelScript/ (~/.local/state/orvelScript/, or /tmp/orvelScript-<uid>
// without a home), mode 0600, never followed through a symbolic link. Nothing is logged when
// that folder is not this user's own private folder (MakePrivateFolder).
class ORVEL_API DebugLog {
public:
    DebugLog(const char* switchName, const char* baseName, bool defaultOn);
    DebugLog(const DebugLog&) = delete;
    DebugLog& operator=(const DebugLog&) = delete;
    ~DebugLog();

    void PrintF(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Re-reads the switch and opens the file for appending (no header); a file already open is
    // kept.
    void Open();
    void Close();
    bool IsOpen() const { return m_File != nullptr; }
    const char* GetFileName() const { return m_FileName; }

private:
    bool SwitchOn() const;
    bool OpenFile();

    Lock m_Lock;
    FILE* m_File = nullptr;
    const char* m_SwitchName;
    char m_FileName[4096];
    bool m_Default;
};

// The connection log ("KSSCRIPT_LOG_SERVER", base name "orvelScriptServer", default off).
ORVEL_API DebugLog& GetConnectionLog();

class ORVEL_API RemoteApp {
public:
    static constexpr int kNoSocket = -1;

    // A new, unconnected connection (s = kNoSocket), or one that adopts the stream socket s at
    // once. Made on the heap only; the creator registers it in g_AppList. With a socket the
    // object holds one use for its creator, who gives it back with Recycle (the connection may
    // have ended by then: that use alone keeps the object).
    explicit RemoteApp(int s = kNoSocket);
    RemoteApp(const RemoteApp&) = delete;
    RemoteApp& operator=(const RemoteApp&) = delete;

    // ---- Lifetime (any thread)
    virtual void Use();
    virtual void Recycle();
    uint32_t GetID() const;       // 0 for a null object
    uint32_t GetUseCount() const; // 0 for a null object

    // ---- Connecting
    // Connects over TCP to the script server on the host name and, when a name is set, has it
    // hand the connection to that application.
    virtual bool Connect();
    // Adopts the connected stream socket s (close-on-exec is set); true when connected.
    bool Connect(int s) { return _Connect(s); }
    // Connect() on a thread of its own; a failure is reported to the script window (1028).
    virtual void AsyncConnect();
    virtual bool Connected() const;
    virtual int GetSocket() const;
    // The thread ends once nothing is outstanding, pending, queued or unclaimed.
    virtual void Disconnect();
    // The connection thread reads nothing more from the socket, from the end of the packet being
    // dispatched on; it still writes what is queued. For a socket passed on to another process:
    // what the peer sends next is left in the socket for the new holder.
    void StopReading();
    // Reads stop at the end of each packet instead of taking whatever the socket holds into the
    // connection's buffer: for connections that may pass their socket on (the script server's),
    // so that StopReading leaves every later byte in the socket. Set before the socket is
    // adopted. On a connection without it, bytes already buffered past the packet that stopped
    // the reading are dropped.
    void SetExactReads(bool exact) { m_ExactReads = exact; }
    // Posts the connected notification (1026) when a script window exists.
    void NotifyConnected();
    LinkState GetLinkState() const { return m_State.load(std::memory_order_acquire); }
    // Gives back a use of other once this connection's lock is let go: for a reply callback
    // (which runs under this lock) whose use may be the last one of another connection, as the
    // end of a connection takes g_AppLock, which comes before any connection's lock.
    void RecycleAfterUnlock(RemoteApp* other);
    // For a connect that failed before any connection ran: gives back what the peer would have
    // held (the host object's slot and its use), as the end of a connection does, so that the
    // object goes once its last use is given back. Only while no connection thread runs.
    void ReleaseUnconnected();

    // ---- Requests (any thread; see Requests.cpp)
    // Queues the packet (the connection takes it over); returns its serial.
    virtual uint32_t SendPkt(Packet* packet);
    // Waits for the reply to serial under the connection's time-out; the caller owns the reply.
    virtual Packet* WaitPkt(uint32_t serial);
    // timeout < 0: take a reply already there; 0: wait without limit; > 0: seconds.
    Packet* WaitPkt(uint32_t serial, double timeout);
    Packet* PollPkt(uint32_t serial);
    // SendPkt then WaitPkt; null when not connected (the request is discarded) or no reply.
    virtual Packet* DoPkt(Packet* packet);
    // Sends and registers callback for the reply; 0 when not connected (request discarded).
    virtual uint32_t DoPktAsync(Packet* packet, RemoteReplyCallback callback, void* user);

    // ---- References (RemoteObject.cpp)
    RemoteObject* IncLocalRef(ScriptObject* object) { return _IncLocalRef(object); }
    bool DecLocalRef(ScriptObject* object) { return _DecLocalRef(object); }
    virtual ScriptVal FindRemoteObject(uint32_t id);
    virtual RemoteObject* FindLocalObject(uint32_t id);
    // True when the peer holds object: this connection has handed it over and it was not given
    // back.
    bool HoldsLocalObject(ScriptObject* object);
    virtual RemoteObject* IncRemoteRef(uint32_t id);
    virtual void DecRemoteRef(uint32_t id);
    // Drops one reference counted in the owner's slot (the slot, not its object, is the key:
    // the object may be gone after ClearObjectReferences).
    void DecLocalSlot(RemoteObject* slot);
    static ScriptObject* GetObjectPtr(uint32_t id);
    static bool ClearObjectReferences(ScriptObject* object);
    int32_t GetLocalRefCount() const;
    int32_t GetRemoteRefCount() const;

    // ---- Accessors
    virtual ScriptVal& LockData(const char* name);
    virtual void UnlockData();
    virtual uint32_t GetIPAddress() const { return m_IPAddress; }
    virtual const char* GetName() const { return m_Name; }
    virtual const char* GetHostName() const { return m_HostName; }
    const char* GetPrefKey() const { return m_PrefKey; }
    // Bounded copies (127 characters at most); null gives the empty text.
    void SetName(const char* name);
    void SetHostName(const char* host);
    void SetPrefKey(const char* key);
    void SetIPAddress(uint32_t address) { m_IPAddress = address; }
    virtual ScriptVal GetUUID();
    void SetUUID(const ScriptVal& uuid);
    virtual bool ClearUUID();
    virtual bool IsUUID(const ScriptVal& uuid);
    virtual double SetTimeOut(double seconds);
    virtual double GetTimeOut() const { return m_TimeOut; }
    // True when code values received here are kept: a Unix-socket peer of the same user, or
    // any peer when SetAcceptRemoteCode allows it.
    bool AcceptsCode() const;
    // Every peer but a Unix-socket peer of this user must log in ("__Login", RemoteLogin.h)
    // before anything it sends is taken, unless it is vouched for: the peer this process
    // connected to itself, or one whose login the script server carried over with the
    // hand-over. Set before the socket is adopted.
    void SetPeerVouched(bool vouched) { m_PeerVouched = vouched; }
    // Cleared by a successful "__Login".
    void SetLoginRequired(bool required) { m_LoginRequired = required; }
    bool IsLoginRequired() const { return m_LoginRequired.load(); }
    // Counts a failed login; returns the number so far.
    int CountLoginFailure() { return ++m_LoginFailures; }

    // Executes a command or no-more-references packet of the peer and sends the answer
    // (ExecutePacket.cpp). Takes no ownership of the packet. With held, the answer is handed
    // back there (null when none is due yet) for the caller to send.
    void ExecutePacket(Packet* packet, Packet** held = nullptr);

    // ---- Process-wide settings and helpers
    // Largest packet accepted from a peer (default 256 MiB); a larger size field ends the
    // connection.
    static void SetMaxPacketSize(uint32_t bytes);
    static uint32_t GetMaxPacketSize();
    // Most bytes a connection keeps queued for a peer that does not read (default 64 MiB); the
    // packet that would go over it closes the connection. A single packet larger than this is
    // still sent when nothing else is queued.
    static void SetMaxQueuedBytes(uint64_t bytes);
    static uint64_t GetMaxQueuedBytes();
    // Most bytes all connections of the process keep queued together (default 256 MiB): many
    // peers that do not read, each under its own bound, would otherwise exhaust memory. The
    // connection whose packet would go over it is closed, as over its own bound.
    static void SetMaxTotalQueuedBytes(uint64_t bytes);
    static uint64_t GetMaxTotalQueuedBytes();
    // Bytes queued by all connections of the process now.
    static uint64_t GetTotalQueuedBytes();
    // A peer that sends nothing for this many seconds in the middle of a packet, or that must
    // log in and has not done so this long after connecting, is closed (default 30).
    static void SetStallTimeout(double seconds);
    // Largest packet taken from a peer that has not logged in yet: a login is small.
    static constexpr uint32_t kMaxLoginPacket = 4096;
    // Keep code values that arrive over TCP (default off).
    static void SetAcceptRemoteCode(bool accept);
    // Waits, at most `seconds` in all, until every connection has written what it has queued,
    // or has ended: a process that stops scripting and ends still gets its last replies (the
    // answer to the call that asked it to quit, say) out before its sockets close.
    static void FlushConnections(double seconds);
    static bool IsLocalIP(const char* text);
    static bool IsLocalIP(uint32_t address);
    static uint32_t IPFromStr(const char* text);
    static void StrFromIP(uint32_t address, char* buffer, int size);

    static uint32_t s_NextAppID;
    static uint32_t s_NextLocalID;
    static Lock s_LocalLock;

protected:
    virtual ~RemoteApp();
    virtual bool _Connect(int s);
    virtual void _Disconnect();
    virtual uint32_t AppThreadFunc();
    virtual RemoteObject* _IncLocalRef(void* object);
    virtual bool _DecLocalRef(void* object);
    virtual int WriteData(const void* data, int size);
    virtual int ReadData(void* data, int size);
    // False when the connection must end (closed, error, bad size field).
    virtual bool DoRead();
    // What a read of the socket came to: the connection must end, read on, or (a caller reading
    // its own reply) the next packet is not one the caller may dispatch and stays buffered.
    enum class ReadResult { End, More, HandBack };
    // DoRead's work.
    // Who reads: the connection thread; a caller reading its own reply, which dispatches only
    // replies that no callback waits for and stops once its own reply is handed over; or the
    // owner thread, which also takes one command (or no-more-references packet) to run and
    // stops there.
    enum class Reader { Thread, Caller, Owner };
    ReadResult ReadInput(Reader who);
    bool DoReadExact();
    // Hands a whole received packet (the next `size` bytes of the stream) on; 0: the connection
    // ends, 1: read on, 2: reading was stopped.
    int DeliverIncoming(Packet* packet);
    bool StopAt(int go);
    virtual bool DoWrite();
    virtual void DispatchPacket(Packet* packet);
    virtual void OnZeroLocalCount();
    virtual void OnZeroRemoteCount();

public:
    // ---- Internals shared by the connection's source files
    void ExpireWaiters();
    void ReleaseWaiters(); // takes the lock; not to be held by the caller
    // A caller handed its reply under the lock is woken once the lock is let go: QueueWake (lock
    // held) notes it, WakeWaiters (lock not held by this thread) wakes every noted caller.
    void QueueWake(std::atomic<uint32_t>* word);
    // Also gives back the uses noted by RecycleAfterUnlock.
    void WakeWaiters();
    uint32_t NextWait();
    // Nothing outstanding, pending, queued or unclaimed (takes the connection's lock).
    bool IsIdle() const;
    // The owner thread, idle in its message wait, was told that the socket has input: it reads
    // and runs the next command itself, or, when it may not read now, leaves the input to the
    // connection thread or the reading caller.
    void ServeOwnerInput();
    // The owner is about to sleep in its message wait, where it serves the socket first
    // (waiting), or to do something else: while it waits, the connection thread watches no
    // input of the socket, so that a request arriving while the owner is on its way back to the
    // wait (after the answer that let the caller send it) waits for the owner instead of waking
    // the connection thread.
    void OwnerIdle(bool waiting);
    // A command posted to the script window is being taken by the owner (or dropped with it).
    void OwnerTookPacket();

    RemoteApp* m_Next = nullptr; // g_AppList, newest first

private:
    friend class RemoteObject;
    void ThreadMain();
    bool FinishConnect(int s); // adopts s; asks the server for the named application
    // Ends a connection that a connect gives up: at once, without waiting for the peer to close.
    void AbandonConnect();
    void JoinThread();
    void EndConnection();
    // Frees the packets still queued and takes them off the counts (under m_Lock).
    void DropSendQueue();
    void DropLocalSlots();
    void DropProxy(RemoteObject* slot);
    void AcceptIncoming(Packet* packet);
    void InitTables(ScriptObject* host);
    // The one change of the lifecycle state (see the table at the top), with what entering the
    // new state does to the socket and the connection thread; false when refused. Lock held.
    bool Move(LinkEvent event);
    static RemoteWaiter* DeleteWaiter(RemoteWaiter* waiter); // returns the next one
    void ReleaseWaitersLocked();
    // The socket's events in the connection thread's epoll set, after the state, the send queue
    // and whether a caller reads (lock held). Registered only while some event is wanted, so
    // that a hang-up cannot keep waking a thread that watches nothing.
    //
    // The socket stays in that set while a caller reads its own reply, so that a call costs no
    // change of the set: the socket is also, from its adoption on, an exclusive member of the
    // callers' set (m_ReaderEpollFd), registered before the connection thread's exclusive
    // membership, and the kernel wakes the first exclusive member whose set has a thread
    // waiting. Input that arrives while the reading caller waits therefore wakes only that
    // caller; input that arrives otherwise wakes the connection thread, which, when a caller
    // reads, leaves the input out of its set until that caller is done (m_SocketParked). A
    // connection that reads packet by packet has no callers' set, and its membership is not
    // exclusive: a socket passed on wakes whoever watches it.
    void WatchSocket();
    // Puts the socket s into the callers' set (kNoSocket: takes the one there out). Lock held.
    void WatchSocketForReader(int s);
    // Whether a waiting caller may read its own reply now (lock held).
    bool MayReadOwnReply() const;
    // The waiting caller's reading loop; the WaitSlot state it ends in (kWaiting: wait on).
    uint32_t ReadOwnReply(RemoteWaiter& waiter);
    // Lock held: the reading caller steps back (socketEmpty: a read since its last wait found
    // the socket empty); true when the connection thread must be woken to take up what was left
    // buffered or in the socket, or to end the connection.
    bool LeaveReading(bool socketEmpty);
    bool OnConnectionThread() const;
    // A reading caller wakes to look at the connection (lock held).
    void WakeReader();
    // Makes the socket a wait source of the script window's owner (connection thread, lock
    // held), and takes it out again (lock held).
    void WatchForOwner(MsgHandle wnd);
    void UnwatchForOwner();
    // Whether the owner may read the socket now (lock held).
    bool OwnerMayRead() const;
    // Lock held: when the socket has input (or the peer's end) that no wait may announce any
    // more, leaves it to the connection thread (m_HandBack); true when that thread must be woken.
    bool HandBackUnannounced();
    // Whether a reading caller may dispatch a received packet of this type and serial itself: a
    // reply that no callback waits for (lock held).
    bool ReaderMayDispatch(int32_t type, uint32_t serial) const;

    std::atomic<uint32_t> m_UseCount{0};
    int32_t m_LocalRefCount = 0;
    int32_t m_RemoteRefCount = 0;
    mutable Lock m_Lock;
    ScriptVal m_UUID;
    char m_Name[128] = {};
    char m_PrefKey[128] = {};
    char m_HostName[128] = {};
    uint32_t m_IPAddress = 0;
    double m_TimeOut = 0;
    std::atomic<int> m_Socket{kNoSocket};
    uint32_t m_LastSerial = 0;
    int32_t m_Outstanding = 0;
    int32_t m_Pending = 0;
    std::deque<Packet*> m_Replies;
    RemoteWaiter* m_Waiters = nullptr;
    std::deque<Packet*> m_SendQueue;
    Packet* m_InPacket = nullptr;
    uint32_t m_InSize = 0;
    uint32_t m_InCount = 0;
    Packet* m_OutPacket = nullptr;
    uint32_t m_OutCount = 0;
    uint64_t m_QueuedBytes = 0;                      // bytes of the packets in m_SendQueue
    static std::atomic<uint64_t> s_TotalQueuedBytes; // m_QueuedBytes of all connections
    std::set<uint32_t> m_Unanswered;                 // serials of requests sent whose reply has not arrived
    uint32_t m_PartialSince = 0;                     // tick of the last bytes read
    uint32_t m_ConnectedAt = 0;                      // tick at which the socket was adopted
    // Buffered reading: received bytes m_InBuf[m_InStart, m_InEnd) not yet parsed. A packet
    // larger than the buffer is read on straight into m_InPacket.
    static constexpr uint32_t kInBufSize = 64 * 1024;
    uint8_t* m_InBuf = nullptr;
    uint32_t m_InStart = 0;
    uint32_t m_InEnd = 0;
    uint64_t m_InTotal = 0;  // bytes received
    uint64_t m_InParsed = 0; // bytes handed on as packets
    // Descriptors received, each with the stream offset of the last byte of the read that brought
    // it: a descriptor is sent with the first bytes of its packet, and the kernel ends a read
    // with the message that carries one, so that byte belongs to the descriptor's packet.
    std::deque<std::pair<int, uint64_t>> m_InFds;
    bool m_ExactReads = false;
    int m_OutFd = -1;         // descriptor to send with the next bytes of m_OutPacket
    std::mutex m_ThreadMutex; // guards m_Thread (never held while the connection lock is wanted)
    std::thread m_Thread;
    int m_WakeFd = -1;                // eventfd: a packet was queued, or the state changed
    int m_EpollFd = -1;               // what the connection thread waits on: m_WakeFd and the socket
    int m_WatchedFd = -1;             // the socket as registered in m_EpollFd (-1: not registered)
    uint32_t m_Watched = 0;           // its registered events
    int m_ReaderWakeFd = -1;          // eventfd: a caller reading its own reply must look again
    int m_ReaderEpollFd = -1;         // what a reading caller waits on: m_ReaderWakeFd and the socket
    int m_ReaderWatchedFd = -1;       // the socket as registered there (-1: not registered)
    bool m_SocketParked = false;      // the socket's input is out of m_EpollFd for the reading caller
    bool m_SocketEmpty = false;       // the last read of ReadInput found the socket empty
    RemoteWaiter* m_Reader = nullptr; // the waiter of the caller reading the socket, if any
    bool m_ReadBusy = false;          // the connection thread is inside DoRead (it may let the lock go)
    bool m_ReadFailed = false;        // a reading caller met the end of the stream or an error
    bool m_HandBack = false;          // a reading caller left bytes (buffered, or perhaps in the socket)
    bool m_ReaderAnswered = false;    // the reading caller's reply was handed over
    uint64_t m_OwnerSource = 0;       // the socket's wait source with the owner (0: none)
    MsgHandle m_OwnerWnd = 0;         // the script window whose owner serves that source
    int32_t m_OwnerQueued = 0;        // commands posted to the script window and not yet taken
    bool m_OwnerReading = false;      // the owner reads (only ever seen under the lock)
    bool m_OwnerWaits = false;        // the owner sleeps in (or is on its way back to) its wait
    Packet* m_OwnerCommand = nullptr; // the command the owner's read took to run
    uint32_t m_Generation = 0;        // counts adopted sockets
    std::atomic<LinkState> m_State{LinkState::Unconnected}; // written under m_Lock by Move
    RemoteObjectTable m_LocalTable;
    RemoteObjectTable m_RemoteTable;
    // The connected notification was posted and the disconnected one is still owed (m_Lock).
    bool m_ConnectNotified = false;
    bool m_UnixSameUser = false;
    std::atomic<bool> m_LoginRequired{false};
    bool m_PeerVouched = false;
    std::atomic<int> m_LoginFailures{0};
    Lock m_DataLock;
    ScriptVal m_Data;
    uint32_t m_ID = 0;
    static constexpr int kMaxWakes = 16;
    std::atomic<uint32_t>* m_Wakes[kMaxWakes] = {};
    int m_WakeCount = 0;
    std::vector<RemoteApp*> m_LateRecycles; // uses to give back once m_Lock is let go
};

// Every RemoteApp is pushed on g_AppList by its creator under g_AppLock and unlinked by its
// destructor.
ORVEL_API extern RemoteApp* g_AppList;
ORVEL_API extern Lock g_AppLock;
// Pushes app on g_AppList under g_AppLock.
ORVEL_API void RegisterRemoteApp(RemoteApp* app);
// Live connections (sockets adopted and not yet ended).
ORVEL_API int32_t GetNumConnections();
// Set whenever a socket is adopted.
ORVEL_API bool GetConnectionSeen();
// The TCP (and discovery) port of the script server: 10251, or $ORVELSCRIPT_PORT.
ORVEL_API uint16_t GetScriptServerPort();
// The folder of this user's script-server socket: $ORVELSCRIPT_SOCKET_DIR, else
// $XDG_RUNTIME_DIR/orvelScript, else /tmp/orvelScript-<uid>; created with mode 0700 and accepted
// only when it is a real folder owned by this user that no one else may enter. "" when none,
// and then *problem (when given) names the folder and what is wrong with it.
ORVEL_API std::string GetScriptSocketFolder(std::string* problem = nullptr);
// The script server's Unix socket in that folder, named after the port ("server-10251.sock"),
// so that servers on other ports (tests) do not meet. "" when there is no folder.
ORVEL_API std::string GetScriptServerSocketPath();
// Connects to this user's script server over its Unix socket; -1 when none answers or the peer
// is not of this user.
ORVEL_API int ConnectScriptServerSocket();
// Inside the handler of a peer's command: the descriptor that arrived with that very command
// (the caller owns it), or -1. Later calls answer -1; an unclaimed one is closed after the call.
ORVEL_API int TakeCommandDescriptor();
// Inside the handler of a peer's command: the connection that command came over; null outside
// every handler. Only valid while that handler runs.
ORVEL_API RemoteApp* ServedConnection();
// True when s is a Unix-socket connection whose peer runs as this user.
ORVEL_API bool IsSameUserUnixSocket(int s);
// Milliseconds of a monotonic clock, wrapping at 32 bits.
ORVEL_API uint32_t GetTickCount();
