/*
 * Checks that both lock types count nested obtains by one thread and free themselves only at the
 * matching last release. The threaded tests hold a lock on the test thread, start a second thread
 * that must block on it, and read an atomic flag to see whether it got in. A further test guards a
 * plain counter, and the last one copies a held lock.
 */
#include "script/core/Lock.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

TEST(SpinLock, RecursiveDepth) {
    SpinLock lock;
    lock.ObtainLock();
    lock.ObtainLock();
    EXPECT_EQ(lock.Depth(), 2u);
    EXPECT_NE(lock.Owner(), 0u);
    lock.ReleaseLock();
    EXPECT_EQ(lock.Depth(), 1u);
    EXPECT_NE(lock.Owner(), 0u);
    lock.ReleaseLock();
    EXPECT_EQ(lock.Owner(), 0u);
}

TEST(SpinLock, SecondThreadWaitsForLastRelease) {
    SpinLock lock;
    std::atomic<bool> released{false}, got{false};
    lock.ObtainLock();
    lock.ObtainLock();
    std::thread other([&] {
        lock.ObtainLock();
        got = true;
        EXPECT_TRUE(released.load());
        lock.ReleaseLock();
    });
    std::this_thread::sleep_for(20ms);
    lock.ReleaseLock();
    // One of two obtains is still held; the pause gives the other thread time to get in wrongly.
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(got.load());
    // Set before the last release, since the other thread checks it as soon as it gets the lock.
    released = true;
    lock.ReleaseLock();
    other.join();
    EXPECT_TRUE(got.load());
    EXPECT_EQ(lock.Owner(), 0u);
}

TEST(SpinLock, ContentionKeepsCounterExact) {
    SpinLock lock;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                lock.ObtainLock();
                lock.ObtainLock();
                long v = counter;
                // Yielding between read and write invites lost updates if exclusion fails; intact,
                // 4 threads times 200 rounds give 800.
                std::this_thread::yield();
                counter = v + 1;
                lock.ReleaseLock();
                lock.ReleaseLock();
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 800);
    EXPECT_EQ(lock.Owner(), 0u);
}

TEST(Lock, RecursiveObtainNeedsTwoReleases) {
    Lock lock;
    std::atomic<bool> got{false};
    lock.ObtainLock();
    lock.ObtainLock();
    std::thread other([&] {
        lock.ObtainLock();
        got = true;
        lock.ReleaseLock();
    });
    lock.ReleaseLock();
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(got.load());
    lock.ReleaseLock();
    other.join();
    EXPECT_TRUE(got.load());
}

TEST(Lock, CopyHasItsOwnMutex) {
    Lock a;
    a.ObtainLock();
    Lock b(a);
    Lock c;
    c = a;
    std::atomic<int> got{0};
    std::thread other([&] {
        b.ObtainLock(); // a is held here, b and c are not the same mutex
        c.ObtainLock();
        got = 1;
        c.ReleaseLock();
        b.ReleaseLock();
    });
    // Joined while a is still held, so a shared mutex would hang here.
    other.join();
    EXPECT_EQ(got.load(), 1);
    a.ReleaseLock();
}
