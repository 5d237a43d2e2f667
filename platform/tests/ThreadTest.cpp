/*
 * Runs real threads to check starting, waking, stopping and freeing them, along with the events,
 * counters and stopwatch they are used with. A procedure gets its own handle and a data pointer,
 * polls for a stop request and sleeps in a wait that a wake or stop request cuts short. The owner
 * asks for the stop and may wait for the end up to a time-out. Several tests read counts kept for
 * the whole process, so a thread left over from an earlier test would upset them. Time limits are
 * kept wide to tolerate a busy machine.
 */
#include "platform/Locked.h"
#include "platform/Stopwatch.h"
#include "platform/SyncEvent.h"
#include "platform/Thread.h"
#include "script/core/Lock.h"
#include "script/core/MessageLayer.h"
#include "script/core/ScriptLifecycle.h"
#include "script/testing/WaitFor.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <set>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// The usual worker: polls ShouldQuit and waits 100 ms per round.
uint32_t PollingWorker(Thread* self, void* data) {
    auto* rounds = static_cast<std::atomic<int>*>(data);
    while (!self->ShouldQuit()) {
        rounds->fetch_add(1);
        self->WaitWake(100);
    }
    // The tests look for this value as the exit code once the thread has ended.
    return 7;
}

// Shared between test and worker: the test sets release, and the worker reports through the other
// fields. It lives on the test's stack, so the worker must have ended before the test returns.
struct Runaway {
    std::atomic<bool> release{false};
    std::atomic<bool> sawQuit{false};
    std::atomic<bool> done{false};
    std::atomic<int> rounds{0};
};

// Ignores stop requests until released, touching its handle all the while.
uint32_t RunawayWorker(Thread* self, void* data) {
    auto* r = static_cast<Runaway*>(data);
    while (!r->release.load()) {
        if (self->ShouldQuit()) r->sawQuit.store(true);
        self->WaitWake(5);
        // A wake is kept for the next wait, so the worker also cuts short its own following round.
        self->Wake();
        r->rounds.fetch_add(1);
    }
    // The handle is read once more after the owner is deleted, so done becomes true only if the
    // stop request is still there in the surviving state.
    bool quit = self->ShouldQuit();
    r->done.store(quit);
    return 1;
}

} // namespace

TEST(Thread, StartsRunsAndStopsWithinARound) {
    std::atomic<int> rounds{0};
    Thread thread(PollingWorker, &rounds, false, "test worker");
    // Waiting for a first round makes sure that the procedure is running before its state is
    // checked.
    ASSERT_TRUE(WaitFor([&] { return rounds.load() > 0; }));
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_FALSE(thread.ShouldQuit());
    EXPECT_EQ(thread.ExitCode(), Thread::kStillActive);
    thread.RaisePriority(); // best effort; must not disturb the thread
    thread.LowerPriority();
    Stopwatch watch;
    thread.RequestStop();
    EXPECT_TRUE(thread.StopAndWait(2.0f));
    EXPECT_LT(watch.Elapsed(), 1.0); // the stop request ends the 100 ms wait early
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_EQ(thread.ExitCode(), 7u);
    // Stopping a thread that has already ended changes nothing: the exit code stays 7 and a
    // further wait succeeds at once.
    thread.Stop();
    EXPECT_TRUE(thread.ShouldQuit());
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_EQ(thread.ExitCode(), 7u);
    EXPECT_TRUE(thread.StopAndWait(0.1f));
}

TEST(Thread, WakeEndsTheWaitOnceAndIsKeptUntilTheNextWait) {
    struct Shared {
        // Holds the thread back until the wake has been given; without it the wait might begin
        // first and the test would not show that an early wake is kept.
        SyncEvent go;
        std::atomic<int> results{0}; // bit 0: first wait true, bit 1: second wait false
    } shared;
    Thread thread(
        [](Thread* self, void* data) -> uint32_t {
            auto* s = static_cast<Shared*>(data);
            s->go.Wait(-1);
            bool first = self->WaitWake(5000); // woken before it began: returns at once
            bool second = self->WaitWake(50);  // the wake was used up: times out
            // A first wait that was woken adds 1 and a second that timed out adds 2, so 3 means
            // both went as expected.
            s->results.store((first ? 1 : 0) | (second ? 0 : 2));
            return 0;
        },
        &shared);
    thread.Wake();
    Stopwatch watch;
    shared.go.Set();
    ASSERT_TRUE(WaitFor([&] { return !thread.IsRunning(); }));
    EXPECT_EQ(shared.results.load(), 3);
    EXPECT_LT(watch.Elapsed(), 2.0);
}

// Which side gets ahead is chance, hence the 20 rounds. A lost request would leave the worker
// looping and the wait would return false after 5 s.
TEST(Thread, StopRequestedBeforeTheThreadBeginsIsKept) {
    for (int i = 0; i < 20; ++i) {
        std::atomic<int> rounds{0};
        Thread thread(PollingWorker, &rounds);
        thread.RequestStop(); // usually before the new thread has begun
        EXPECT_TRUE(thread.StopAndWait(5.0f));
    }
}

TEST(Thread, StopAndWaitTimesOutOnASlowThread) {
    Thread thread(
        [](Thread*, void*) -> uint32_t {
            // The procedure never looks at the stop request, so 0.2 s runs out first. The failed
            // wait does not give the thread up: a second, longer one still sees it end.
            std::this_thread::sleep_for(600ms);
            return 0;
        },
        nullptr);
    EXPECT_FALSE(thread.StopAndWait(0.2f));
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_TRUE(thread.StopAndWait(5.0f));
}

TEST(Thread, StopFromItsOwnProcedureDoesNotWait) {
    struct Shared {
        // A plain pointer is enough, as it is written before ownerSet is set and read after the
        // wait on it.
        Thread* owner = nullptr;
        SyncEvent ownerSet;
        std::atomic<bool> stillRan{false};
        std::atomic<bool> quitSeen{false};
    } shared;
    Thread thread(
        [](Thread* self, void* data) -> uint32_t {
            auto* s = static_cast<Shared*>(data);
            s->ownerSet.Wait(-1);
            Stopwatch watch;
            self->Stop(); // the procedure's own handle
            // A thread waiting for its own end would never finish, so the call returns true at
            // once instead of using up its 10 s.
            EXPECT_TRUE(self->StopAndWait(10.0f));
            s->owner->Stop(); // the owner, called from the thread itself
            s->quitSeen.store(self->ShouldQuit() && watch.Elapsed() < 1.0);
            s->stillRan.store(true);
            return 3;
        },
        &shared);
    thread.SetStopTimeout(100);
    shared.owner = &thread;
    shared.ownerSet.Set();
    ASSERT_TRUE(WaitFor([&] { return shared.stillRan.load(); }));
    EXPECT_TRUE(shared.quitSeen.load());
    EXPECT_FALSE(thread.IsRunning()); // released by its own Stop
    // The procedure sets stillRan before it returns, and its state goes only after that, so the
    // count has to be polled.
    ASSERT_TRUE(WaitFor([] { return Thread::LiveStates() == 0; }));
}

// A thread that ignores the stop is logged and left to end; its handle stays valid after the
// owner is gone, and its state is freed only when the procedure returns.
TEST(Thread, StopTimeoutLeavesARunawayThreadItsState) {
    Runaway runaway;
    auto* thread = new Thread(RunawayWorker, &runaway, false, "runaway");
    thread->SetStopTimeout(100);
    ASSERT_TRUE(WaitFor([&] { return thread->IsRunning(); }));
    testing::internal::CaptureStdout();
    Stopwatch watch;
    thread->Stop();
    double took = watch.Elapsed();
    std::string log = testing::internal::GetCapturedStdout();
    // Slightly under the 100 ms time-out, to allow for timer rounding.
    EXPECT_GE(took, 0.09);
    EXPECT_LT(took, 2.0);
    EXPECT_NE(log.find("WARNING: thread runaway did not end"), std::string::npos) << log;
    // After the time-out the owner counts the thread as gone, although its procedure is still
    // running.
    EXPECT_FALSE(thread->IsRunning());
    delete thread;
    EXPECT_EQ(Thread::LiveStates(), 1);
    const int rounds = runaway.rounds.load();
    ASSERT_TRUE(WaitFor([&] { return runaway.rounds.load() > rounds + 3; })); // goes on using its handle
    ASSERT_TRUE(WaitFor([&] { return runaway.sawQuit.load(); }));
    // From here the worker can leave its loop. Waiting for the live count to reach 0 also keeps
    // runaway alive until the worker's last write to it.
    runaway.release.store(true);
    ASSERT_TRUE(WaitFor([] { return Thread::LiveStates() == 0; }));
    EXPECT_TRUE(runaway.done.load());
}

// A new thread's Stop waits the default time-out, 10 s; that Stop waits its time-out and no
// longer is shown with a short one above.
TEST(Thread, DefaultStopTimeoutIsTenSeconds) {
    static_assert(Thread::kDefaultStopTimeoutMs == 10000);
    std::atomic<int> rounds{0};
    Thread thread(PollingWorker, &rounds);
    EXPECT_EQ(thread.StopTimeout(), Thread::kDefaultStopTimeoutMs);
    thread.SetStopTimeout(250);
    EXPECT_EQ(thread.StopTimeout(), 250);
}

namespace {
// Slots of the scripting library's thread table that hold id.
int SlotsHolding(uint32_t id) {
    // Threads enter and leave the table as they start and end, so the count is taken under the
    // table's lock.
    std::scoped_lock lock(*g_pThreadLock);
    return int(std::count(std::begin(g_AllThreads), std::end(g_AllThreads), id));
}
} // namespace

TEST(Thread, RunsInTheScriptingThreadTable) {
    struct Probe {
        SyncEvent inside, leave;
        std::atomic<uint32_t> id{0};
    } probe;
    // Taken before the thread starts, so the checks measure the change and not the absolute
    // number.
    const int counted = g_ThreadCount.load();
    Thread thread(
        [](Thread*, void* data) -> uint32_t {
            auto* p = static_cast<Probe*>(data);
            p->id = GetMsgThreadId();
            p->inside.Set();
            p->leave.Wait(-1);
            return 0;
        },
        &probe, false, "table probe");
    // The id is stored before this event is set, so it is valid once the wait succeeds.
    ASSERT_TRUE(probe.inside.Wait(10000));
    EXPECT_EQ(SlotsHolding(probe.id), 1);
    EXPECT_EQ(g_ThreadCount.load(), counted + 1);
    probe.leave.Set();
    thread.Stop();
    EXPECT_EQ(SlotsHolding(probe.id), 0);
    EXPECT_EQ(g_ThreadCount.load(), counted);
}

TEST(Thread, SelfDeletingThreadFreesItselfWhenItsProcedureReturns) {
    std::atomic<bool> ran{false};
    // The pointer is dropped on purpose: the object may be freed at any moment after this, so the
    // test watches the live count instead.
    new Thread(
        [](Thread* self, void* data) -> uint32_t {
            static_cast<std::atomic<bool>*>(data)->store(!self->ShouldQuit());
            return 5;
        },
        &ran, true);
    ASSERT_TRUE(WaitFor([] { return Thread::LiveStates() == 0; }));
    EXPECT_TRUE(ran.load());
}

// A wait that succeeds uses up the set, and two sets before a wait still release one. A time-out
// of 0 tests the event without blocking.
TEST(SyncEvent, AutoResetReleasesOneWaitPerSet) {
    SyncEvent event;
    EXPECT_FALSE(event.Wait(0));
    event.Set();
    event.Set(); // sets do not count up
    EXPECT_TRUE(event.Wait(0));
    EXPECT_FALSE(event.Wait(20));
    event.Set();
    event.Reset();
    EXPECT_FALSE(event.Wait(0));

    // Two waiters, two sets: each set releases exactly one of them.
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 2; ++i)
        waiters.emplace_back([&] {
            if (event.Wait(5000)) released.fetch_add(1);
        });
    event.Set();
    ASSERT_TRUE(WaitFor([&] { return released.load() == 1; }));
    // Gives a second waiter, if it were wrongly released too, time to show up in the count.
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(released.load(), 1);
    event.Set();
    for (auto& w : waiters)
        w.join();
    EXPECT_EQ(released.load(), 2);
}

TEST(SyncEvent, ManualResetStaysSet) {
    // With true the event stays set through any number of waits until Reset.
    SyncEvent event(true);
    event.Set();
    EXPECT_TRUE(event.Wait(0));
    EXPECT_TRUE(event.Wait(0));
    event.Reset();
    EXPECT_FALSE(event.Wait(0));
    auto* heap = new SyncEvent;
    heap->Delete();
}

TEST(Locked, ValuesAndSerials) {
    LockedFlag flag;
    EXPECT_FALSE(flag.Get());
    // Exchange returns the value from before, here still false.
    EXPECT_FALSE(flag.Exchange(true));
    EXPECT_TRUE(flag.Get());

    LockedCount count;
    std::vector<std::thread> threads;
    // Sized before the threads start, and each thread appends to its own list, so the lists need
    // no lock.
    std::vector<std::vector<uint64_t>> serials(4);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 1000; ++i) {
                count.Add(1);
                serials[size_t(t)].push_back(NextSerial());
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(count.Get(), 4000);
    // Returns the count before the addition, so 4000 comes back while 0 is left.
    EXPECT_EQ(count.FetchAdd(-4000), 4000);
    EXPECT_EQ(count.Get(), 0);
    std::set<uint64_t> all;
    for (auto& list : serials)
        all.insert(list.begin(), list.end());
    // The set drops repeats, so 4000 entries mean that all serials differ. A span of 3999 then
    // leaves no room for gaps, provided nothing else draws a serial meanwhile.
    EXPECT_EQ(all.size(), 4000u);
    EXPECT_EQ(*all.rbegin() - *all.begin(), 3999u); // no gaps, no repeats
}

// Lap returns the time since the previous lap and starts a new one, so the second is tiny. Elapsed
// ignores laps and counts from the start: 30 ms and 10 ms give at least 0.039 s, with 1 ms of
// slack.
TEST(Stopwatch, LapAndElapsed) {
    Stopwatch watch;
    std::this_thread::sleep_for(30ms);
    double first = watch.Lap();
    double second = watch.Lap();
    EXPECT_GE(first, 0.029);
    EXPECT_LT(second, first);
    std::this_thread::sleep_for(10ms);
    EXPECT_GE(watch.Elapsed(), 0.039);
    watch.Restart();
    EXPECT_LT(watch.Elapsed(), 0.03);
}
