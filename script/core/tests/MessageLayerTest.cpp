#include "script/core/MessageLayer.h"
#include "script/testing/WaitFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Records what a handle's procedure saw, and on which thread.
struct Recorder {
    std::vector<uint32_t> messages;
    std::vector<uint32_t> threads;
    static MsgResult Proc(MsgHandle, uint32_t message, MsgWParam wParam, MsgLParam, void* user) {
        auto* self = static_cast<Recorder*>(user);
        self->messages.push_back(message);
        self->threads.push_back(GetMsgThreadId());
        return static_cast<MsgResult>(wParam) * 2;
    }
};

bool Readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1;
}

TEST(MessageLayer, PostedMessagesRunOnTheOwningThreadInOrder) {
    Recorder rec;
    MsgHandle h = CreateMsgHandle(&Recorder::Proc, &rec);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(GetMsgHandleThread(h), GetMsgThreadId());
    EXPECT_FALSE(Readable(GetMsgWakeFd()));

    std::thread worker([&] {
        for (uint32_t m = 2000; m < 2005; ++m)
            EXPECT_TRUE(PostMsg(h, m, 0, 0));
    });
    worker.join();
    EXPECT_TRUE(rec.messages.empty()) << "posting must not run the procedure";
    EXPECT_TRUE(Readable(GetMsgWakeFd()));
    EXPECT_EQ(PumpMsgs(), 5);
    EXPECT_FALSE(Readable(GetMsgWakeFd()));
    EXPECT_EQ(rec.messages, (std::vector<uint32_t>{2000, 2001, 2002, 2003, 2004}));
    for (uint32_t t : rec.threads)
        EXPECT_EQ(t, GetMsgThreadId());
    EXPECT_TRUE(DestroyMsgHandle(h));
}

TEST(MessageLayer, SendRunsInlineOnOwnerAndWaitsFromOtherThreads) {
    Recorder rec;
    MsgHandle h = CreateMsgHandle(&Recorder::Proc, &rec);
    bool delivered = false;
    EXPECT_EQ(SendMsg(h, MSG_USER, 21, 0, &delivered), 42);
    EXPECT_TRUE(delivered);
    ASSERT_EQ(rec.messages.size(), 1u);

    std::atomic<bool> returned{false};
    MsgResult result = 0;
    bool workerDelivered = false;
    std::thread worker([&] {
        result = SendMsg(h, MSG_USER, 5, 0, &workerDelivered);
        returned = true;
    });
    EXPECT_EQ(WaitMsgs(nullptr, nullptr, 5000), MsgWaitResult::Message);
    worker.join();
    EXPECT_TRUE(returned);
    EXPECT_TRUE(workerDelivered);
    EXPECT_EQ(result, 10);
    ASSERT_EQ(rec.threads.size(), 2u);
    EXPECT_EQ(rec.threads[1], GetMsgThreadId());
    DestroyMsgHandle(h);
}

TEST(MessageLayer, DestroyHandsDroppedPostedMessagesToTheDropProcedure) {
    Recorder rec, other;
    MsgHandle h = CreateMsgHandle(&Recorder::Proc, &rec);
    MsgHandle o = CreateMsgHandle(&Recorder::Proc, &other);
    PostMsg(h, 2000, 1, 10);
    PostMsg(o, 2001, 0, 0);
    PostMsg(h, 2002, 2, 20);
    std::vector<MsgInfo> dropped;
    auto drop = [](const MsgInfo& message, void* context) {
        static_cast<std::vector<MsgInfo>*>(context)->push_back(message);
    };
    EXPECT_TRUE(DestroyMsgHandle(h, drop, &dropped));
    ASSERT_EQ(dropped.size(), 2u);
    EXPECT_EQ(dropped[0].handle, h);
    EXPECT_EQ(dropped[0].message, 2000u);
    EXPECT_EQ(dropped[0].lParam, 10);
    EXPECT_EQ(dropped[1].message, 2002u);
    EXPECT_EQ(dropped[1].wParam, 2u);
    // Other handles keep their messages; the destroyed one's never run.
    EXPECT_EQ(PumpMsgs(), 1);
    EXPECT_TRUE(rec.messages.empty());
    EXPECT_EQ(other.messages, (std::vector<uint32_t>{2001}));
    DestroyMsgHandle(o);
}

TEST(MessageLayer, UnknownDestroyedAndOrphanedHandles) {
    bool delivered = true;
    EXPECT_FALSE(PostMsg(0, MSG_USER, 0, 0));
    EXPECT_EQ(SendMsg(987654321, MSG_USER, 1, 0, &delivered), 0);
    EXPECT_FALSE(delivered);

    // A send that waits on a handle which is then destroyed comes back undelivered.
    Recorder rec;
    MsgHandle h = CreateMsgHandle(&Recorder::Proc, &rec);
    std::thread sender([&] {
        bool d = true;
        EXPECT_EQ(SendMsg(h, MSG_USER, 1, 0, &d), 0);
        EXPECT_FALSE(d);
    });
    while (!Readable(GetMsgWakeFd()))
        std::this_thread::yield();
    EXPECT_TRUE(DestroyMsgHandle(h));
    sender.join();
    EXPECT_EQ(PumpMsgs(), 0);
    EXPECT_TRUE(rec.messages.empty());
    EXPECT_FALSE(DestroyMsgHandle(h));

    // The handles of a thread that has ended are gone with it.
    MsgHandle orphan = 0;
    std::thread owner([&] { orphan = CreateMsgHandle(&Recorder::Proc, &rec); });
    owner.join();
    EXPECT_FALSE(IsMsgHandle(orphan));
    EXPECT_FALSE(PostMsg(orphan, MSG_USER, 0, 0));
}

TEST(MessageLayer, APostRacingTheDestructionIsRefusedOrHandedBack) {
    // Never lost in the queue: every accepted post is handed back, whatever the timing.
    auto drop = [](const MsgInfo&, void* context) { ++*static_cast<int*>(context); };
    Recorder rec;
    for (int round = 0; round < 200; ++round) {
        MsgHandle target = CreateMsgHandle(&Recorder::Proc, &rec);
        std::atomic<bool> started{false};
        int posted = 0;
        std::thread poster([&] {
            started = true;
            while (PostMsg(target, 3000, 0, 0))
                ++posted;
        });
        while (!started)
            std::this_thread::yield();
        int dropped = 0;
        EXPECT_TRUE(DestroyMsgHandle(target, drop, &dropped));
        poster.join();
        ASSERT_EQ(posted, dropped) << "round " << round;
    }
    EXPECT_EQ(PumpMsgs(), 0);
}

// Two threads that send to each other's handles must both get through.
struct PingPong {
    MsgHandle workerHandle = 0;
    std::atomic<bool> ready{false};
    static MsgResult MainProc(MsgHandle, uint32_t, MsgWParam, MsgLParam, void* user) {
        auto* self = static_cast<PingPong*>(user);
        bool delivered = false;
        // Runs on the main thread while the worker waits in its own send to us.
        MsgResult r = SendMsg(self->workerHandle, MSG_USER, 7, 0, &delivered);
        return delivered ? r + 1 : -1;
    }
    static MsgResult WorkerProc(MsgHandle, uint32_t, MsgWParam wParam, MsgLParam, void*) {
        return static_cast<MsgResult>(wParam) * 10;
    }
};

TEST(MessageLayer, CrossSendsDoNotDeadlock) {
    PingPong pp;
    MsgHandle mainHandle = CreateMsgHandle(&PingPong::MainProc, &pp);
    MsgResult workerResult = 0;
    std::thread worker([&] {
        pp.workerHandle = CreateMsgHandle(&PingPong::WorkerProc, nullptr);
        pp.ready = true;
        workerResult = SendMsg(mainHandle, MSG_USER, 0, 0);
    });
    while (!pp.ready)
        std::this_thread::yield();
    EXPECT_EQ(WaitMsgs(nullptr, nullptr, 5000), MsgWaitResult::Message);
    worker.join();
    EXPECT_EQ(workerResult, 71);
    DestroyMsgHandle(mainHandle);
}

struct FilterCase {
    MsgHandle ignored;
    static bool NotIgnored(const MsgInfo& msg, void* context) {
        return msg.handle != static_cast<FilterCase*>(context)->ignored;
    }
};

TEST(MessageLayer, FilteredWaitDispatchesEverythingButWakesOnlyForMatches) {
    Recorder scriptRec, otherRec;
    MsgHandle script = CreateMsgHandle(&Recorder::Proc, &scriptRec);
    MsgHandle other = CreateMsgHandle(&Recorder::Proc, &otherRec);
    FilterCase filter{script};

    PostMsg(script, 3000, 0, 0);
    EXPECT_EQ(WaitMsgs(&FilterCase::NotIgnored, &filter, 30), MsgWaitResult::Timeout);
    EXPECT_EQ(scriptRec.messages.size(), 1u) << "non-matching messages are still dispatched";

    std::thread worker([&] {
        PostMsg(script, 3001, 0, 0);
        PostMsg(other, 3002, 0, 0);
        PostMsg(script, 3003, 0, 0);
    });
    worker.join();
    EXPECT_EQ(WaitMsgs(&FilterCase::NotIgnored, &filter, 5000), MsgWaitResult::Message);
    EXPECT_EQ(scriptRec.messages, (std::vector<uint32_t>{3000, 3001, 3003}))
        << "what waits behind is drained";
    EXPECT_EQ(otherRec.messages, (std::vector<uint32_t>{3002}));
    DestroyMsgHandle(script);
    DestroyMsgHandle(other);
}

// A procedure that runs a nested modal wait, and a quit request that must survive it.
struct Nested {
    MsgHandle handle = 0;
    std::vector<int> order;
    static MsgResult Proc(MsgHandle, uint32_t message, MsgWParam, MsgLParam, void* user) {
        auto* self = static_cast<Nested*>(user);
        self->order.push_back(static_cast<int>(message));
        if (message == 1) {
            PostQuitMsg(9);
            PostMsg(self->handle, 2, 0, 0);
            // The nested wait dispatches message 2 and leaves the quit request queued.
            EXPECT_EQ(WaitMsgs(nullptr, nullptr, 1000), MsgWaitResult::Message);
            self->order.push_back(-1);
        }
        return 0;
    }
};

TEST(MessageLayer, NestedWaitsAndQuit) {
    Nested n;
    n.handle = CreateMsgHandle(&Nested::Proc, &n);
    PostMsg(n.handle, 1, 0, 0);
    EXPECT_EQ(RunMsgLoop(), 9);
    EXPECT_EQ(n.order, (std::vector<int>{1, 2, -1}));
    DestroyMsgHandle(n.handle);
}

struct Reposter {
    MsgHandle handle = 0;
    int runs = 0;
    static MsgResult Proc(MsgHandle h, uint32_t, MsgWParam, MsgLParam, void* user) {
        ++static_cast<Reposter*>(user)->runs;
        PostMsg(h, MSG_USER, 0, 0);
        return 0;
    }
};

TEST(MessageLayer, PumpReturnsWhenProceduresKeepPostingAndHookWakes) {
    Reposter r;
    r.handle = CreateMsgHandle(&Reposter::Proc, &r);
    PostMsg(r.handle, MSG_USER, 0, 0);
    EXPECT_EQ(PumpMsgs(), 1);
    EXPECT_EQ(r.runs, 1);
    DestroyMsgHandle(r.handle);
    EXPECT_EQ(PumpMsgs(), 0);

    std::atomic<int> wakes{0};
    SetMsgWakeHook([](void* c) { ++*static_cast<std::atomic<int>*>(c); }, &wakes);
    Recorder rec;
    MsgHandle h = CreateMsgHandle(&Recorder::Proc, &rec);
    std::thread([&] { PostMsg(h, MSG_USER, 0, 0); }).join();
    EXPECT_EQ(wakes, 1);
    SetMsgWakeHook(nullptr, nullptr);
    PumpMsgs();
    DestroyMsgHandle(h);
}

// A thread that waits in the layer while others post and send to it as fast as they can: every
// message is dispatched and every send comes back (a lost wake would leave a wait to its time
// limit). A thread that asks for its wake descriptor only after messages were queued finds it
// readable.
TEST(MessageLayer, AWaitingThreadMissesNoMessageAndItsWakeDescriptorCanBeAskedLate) {
    constexpr int kPosters = 3, kPosts = 3000, kSends = 1000;
    std::atomic<int> posted{0}, sent{0};
    std::atomic<MsgHandle> handle{0};
    std::atomic<bool> timedOut{false};
    bool readableLate = false;
    auto count = [](MsgHandle, uint32_t message, MsgWParam wParam, MsgLParam lParam, void*) -> MsgResult {
        ++*reinterpret_cast<std::atomic<int>*>(lParam);
        return message == MSG_USER ? static_cast<MsgResult>(wParam) + 1 : 0;
    };
    std::thread owner([&] {
        MsgHandle h = CreateMsgHandle(count, nullptr);
        PostMsg(h, MSG_USER + 1, 0, reinterpret_cast<MsgLParam>(&posted));
        readableLate = Readable(GetMsgWakeFd());
        PumpMsgs();
        handle = h;
        while (posted.load() < kPosters * kPosts + 1 || sent.load() < kSends) {
            if (WaitMsgs(nullptr, nullptr, 5000) == MsgWaitResult::Timeout) {
                timedOut = true;
                break;
            }
        }
        DestroyMsgHandle(h);
    });
    while (!handle.load())
        std::this_thread::yield();
    std::vector<std::thread> others;
    for (int t = 0; t < kPosters; ++t)
        others.emplace_back([&] {
            for (int i = 0; i < kPosts; ++i)
                PostMsg(handle, MSG_USER + 1, 0, reinterpret_cast<MsgLParam>(&posted));
        });
    int wrong = 0;
    others.emplace_back([&] {
        for (int i = 0; i < kSends; ++i)
            if (SendMsg(handle, MSG_USER, static_cast<MsgWParam>(i), reinterpret_cast<MsgLParam>(&sent)) !=
                i + 1)
                ++wrong;
    });
    for (std::thread& thread : others)
        thread.join();
    owner.join();
    EXPECT_TRUE(readableLate);
    EXPECT_FALSE(timedOut.load());
    EXPECT_EQ(posted.load(), kPosters * kPosts + 1);
    EXPECT_EQ(sent.load(), kSends);
    EXPECT_EQ(wrong, 0);
}

// A descriptor in the wait of a handle's owning thread: while that thread waits for messages (and
// others keep posting to it), input on the descriptor runs the source on that thread, and no
// message is lost to the other kind of wait. The source hears that the thread sleeps before it
// is served, and that it is busy before any message runs. A removed source is not served again;
// its release runs once, after the call that serves it, at the removal or when the owning thread
// ends.
TEST(MessageLayer, WaitSourcesAreServedByTheWaitingOwnerBetweenItsMessages) {
    struct Source {
        int fds[2] = {-1, -1};
        std::atomic<int> bytes{0}, released{0}, elsewhere{0}, servedBusy{0};
        std::atomic<uint32_t> owner{0};
        std::atomic<bool> waiting{false};
        static void Serve(void* context) {
            auto* self = static_cast<Source*>(context);
            if (GetMsgThreadId() != self->owner.load()) ++self->elsewhere;
            if (!self->waiting.load()) ++self->servedBusy;
            char buffer[64];
            ssize_t n;
            while ((n = read(self->fds[0], buffer, sizeof buffer)) > 0)
                self->bytes += static_cast<int>(n);
        }
        static void Idle(void* context, bool waiting) {
            auto* self = static_cast<Source*>(context);
            if (GetMsgThreadId() != self->owner.load()) ++self->elsewhere;
            self->waiting = waiting;
        }
        static void Release(void* context) { ++static_cast<Source*>(context)->released; }
    };
    Source a, b;
    ASSERT_EQ(pipe2(a.fds, O_NONBLOCK | O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(b.fds, O_NONBLOCK | O_CLOEXEC), 0);
    constexpr int kPosts = 3000, kBytes = 200;
    constexpr uint32_t kMarker = MSG_USER + 2, kStop = MSG_USER + 3;
    std::atomic<int> posted{0}, markers{0}, ranWhileWaiting{0};
    static std::atomic<Source*> s_A;
    s_A = &a;
    std::atomic<bool> stop{false}, timedOut{false};
    std::atomic<MsgHandle> handle{0};
    auto proc = [](MsgHandle, uint32_t, MsgWParam wParam, MsgLParam lParam, void*) -> MsgResult {
        // A message runs while the source knows its thread busy.
        Source* watched = s_A.load();
        if (watched && watched->waiting.load()) ++*reinterpret_cast<std::atomic<int>*>(wParam);
        ++*reinterpret_cast<std::atomic<int>*>(lParam);
        return 0;
    };
    std::thread owner([&] {
        a.owner = b.owner = GetMsgThreadId();
        handle = CreateMsgHandle(proc, nullptr);
        while (!stop.load())
            if (WaitMsgs(nullptr, nullptr, 5000) == MsgWaitResult::Timeout) timedOut = true;
    });
    while (!handle.load())
        std::this_thread::yield();
    auto waitUntil = [](auto&& done) {
        const auto end = WaitEnd(std::chrono::seconds(20));
        while (!done() && std::chrono::steady_clock::now() < end)
            std::this_thread::yield();
        return done();
    };

    // Added while the owner may already sleep in the plain wait: it moves over.
    const uint64_t tokenA =
        AddMsgWaitSource(handle, a.fds[0], EPOLLIN, &Source::Serve, &Source::Idle, &Source::Release, &a);
    ASSERT_NE(tokenA, 0u);
    std::thread poster([&] {
        for (int i = 0; i < kPosts; ++i)
            PostMsg(handle, MSG_USER + 1, reinterpret_cast<MsgWParam>(&ranWhileWaiting),
                    reinterpret_cast<MsgLParam>(&posted));
    });
    for (int i = 0; i < kBytes; ++i) {
        ASSERT_EQ(write(a.fds[1], "x", 1), 1);
        if (i % 10 == 0) {
            ASSERT_TRUE(waitUntil([&] { return a.bytes.load() > i; })) << i;
        }
    }
    poster.join();
    EXPECT_TRUE(waitUntil([&] { return a.bytes.load() == kBytes && posted.load() == kPosts; }))
        << a.bytes.load() << " bytes, " << posted.load() << " messages";

    EXPECT_TRUE(RemoveMsgWaitSource(tokenA));
    EXPECT_FALSE(RemoveMsgWaitSource(tokenA));
    s_A = nullptr; // no longer told
    EXPECT_TRUE(waitUntil([&] { return a.released.load() == 1; }));
    ASSERT_EQ(write(a.fds[1], "y", 1), 1);
    PostMsg(handle, kMarker, reinterpret_cast<MsgWParam>(&ranWhileWaiting),
            reinterpret_cast<MsgLParam>(&markers));
    EXPECT_TRUE(waitUntil([&] { return markers.load() == 1; }));
    EXPECT_EQ(a.bytes.load(), kBytes) << "served after its removal";

    // A source still there when its thread ends is released with the thread's queue.
    const uint64_t tokenB =
        AddMsgWaitSource(handle, b.fds[0], EPOLLIN, &Source::Serve, &Source::Idle, &Source::Release, &b);
    ASSERT_NE(tokenB, 0u);
    s_A = &b;
    stop = true;
    PostMsg(handle, kStop, reinterpret_cast<MsgWParam>(&ranWhileWaiting),
            reinterpret_cast<MsgLParam>(&markers));
    owner.join();
    EXPECT_EQ(b.released.load(), 1);
    EXPECT_FALSE(b.waiting.load()) << "the thread's end leaves its sources told it sleeps";
    EXPECT_FALSE(RemoveMsgWaitSource(tokenB));
    EXPECT_EQ(a.servedBusy.load(), 0);
    EXPECT_EQ(ranWhileWaiting.load(), 0);
    EXPECT_EQ(a.released.load(), 1);
    EXPECT_EQ(a.elsewhere.load(), 0);
    EXPECT_FALSE(timedOut.load());
    // Nothing is added to the wait of a thread that has ended.
    EXPECT_EQ(
        AddMsgWaitSource(handle, b.fds[0], EPOLLIN, &Source::Serve, &Source::Idle, &Source::Release, &b), 0u);
    EXPECT_EQ(b.released.load(), 1);
    for (int fd : {a.fds[0], a.fds[1], b.fds[0], b.fds[1]})
        close(fd);
}

} // namespace
