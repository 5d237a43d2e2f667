// The message ports and the worker, in-process with fake codes.
#include "script/core/ScriptArgs.h"
#include "script/testing/WaitFor.h"
#include "vorezevo/QTWorker.h"

#include <atomic>
#include <mutex>
#include <string>
#include <gtest/gtest.h>
#include <vector>

namespace {
// A message that counts its destruction.
struct CountedQTMessage : KsQTMessage {
    explicit CountedQTMessage(std::atomic<int>* gone) : gone(gone) {}
    ~CountedQTMessage() override { ++*gone; }
    std::atomic<int>* gone;
};

// Carries its position in posting order, so the order in which a worker served the requests can be
// compared afterwards.
struct IndexedQTMessage : KsQTMessage {
    int index = 0;
};

// Stands in for the framework start. A nonzero return lets the worker serve and becomes its
// Version(); zero makes Start() fail.
uint32_t WorkerTestFramework() {
    return 0x05000000;
}
} // namespace

TEST(QTMessagePort, ListOperationsAndDestructionReleaseEachHeldMessageOnce) {
    std::atomic<int> gone{0};
    auto* a = new CountedQTMessage(&gone);
    auto* b = new CountedQTMessage(&gone);
    {
        auto* port = new KsQTMsgPort;
        EXPECT_TRUE(port->IsEmpty());
        EXPECT_EQ(port->Next(nullptr), nullptr);
        EXPECT_EQ(port->Prev(nullptr), nullptr);
        // The port takes over one reference per added message and drops it when destroyed. Use()
        // adds the test's own: the count goes 1, 2, back to 1 once the port is gone, and 0 at the
        // final Release().
        a->Use();
        b->Use();
        KsQTNode* first = port->AddTail(a, QTCode("AAAA"));
        KsQTNode* second = port->AddTail(b, QTCode("BBBB"));
        EXPECT_EQ(port->Count(), 2);
        EXPECT_EQ(port->Next(nullptr), first);
        EXPECT_EQ(port->Next(first), second);
        EXPECT_EQ(port->Next(second), nullptr);
        EXPECT_EQ(port->Prev(nullptr), second);
        EXPECT_EQ(port->Prev(first), nullptr);
        EXPECT_EQ(port->HeadNode()->next, first);
        EXPECT_EQ(port->TailNode()->prev, second);
        EXPECT_EQ(first->tag, QTCode("AAAA"));
        // Both nodes are still queued here, so the port's destruction has to release them.
        port->Release();
    }
    EXPECT_EQ(gone.load(), 0);
    EXPECT_EQ(a->RefCount(), 1);
    EXPECT_EQ(b->RefCount(), 1);
    a->Release();
    b->Release();
    EXPECT_EQ(gone.load(), 2);
    // The two helpers pack in opposite byte order: QTCode puts the first character in the lowest
    // byte, FourCC in the highest ('a' is 0x61, the top byte of 0x61766331).
    EXPECT_EQ(QTCode("QTLH"), uint32_t('Q' | 'T' << 8 | 'L' << 16 | 'H' << 24));
    EXPECT_EQ(FourCC("avc1"), 0x61766331u);
}

TEST(QTWorker, QuitBehindQueuedRequestsAnswersThemFirst) {
    QTWorker worker(&WorkerTestFramework);
    SyncEvent release(true);
    std::atomic<bool> blocked{false};
    std::vector<int> order;
    // Parks the worker inside a request, so that the three WORK requests and the Quit are all
    // queued before any of them is served.
    worker.SetCode(QTCode("HOLD"), [&](KsQTMessage& m) {
        blocked = true;
        release.Wait(-1);
        m.result = true;
    });
    worker.SetCode(QTCode("WORK"), [&](KsQTMessage& m) {
        order.push_back(static_cast<IndexedQTMessage&>(m).index);
        m.result = true;
    });
    ASSERT_TRUE(worker.Start());
    EXPECT_EQ(worker.Version(), 0x05000000u);

    KsQTMsgPort replies;
    auto* hold = new KsQTMessage;
    hold->code = QTCode("HOLD");
    worker.Port().Post(hold); // no reply port: the worker releases it
    ASSERT_TRUE(WaitFor([&] { return blocked.load(); }));
    IndexedQTMessage requests[3];
    for (int i = 0; i < 3; ++i) {
        requests[i].code = QTCode("WORK");
        requests[i].index = i;
        requests[i].replyPort = &replies;
        worker.Port().Post(&requests[i]);
    }
    auto* quit = new KsQTMessage;
    quit->code = QTCode("Quit");
    worker.Port().Post(quit);
    release.Set();
    ASSERT_TRUE(WaitFor([&] { return replies.Count() == 3; }));
    // Safe to read without a lock: with three replies in, no WORK request is left that could still
    // append.
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    for (auto& request : requests)
        EXPECT_TRUE(request.result);
    // The requests are declared after the port and are destroyed before it. A port releases what
    // it still holds, so it must be empty by then.
    while (replies.Take()) {
    }
    EXPECT_TRUE(worker.Stop());
    EXPECT_FALSE(worker.Available());
}

TEST(QTWorker, IdleWorkRunsPieceByPieceOnlyWhileNoRequestWaits) {
    QTWorker worker(&WorkerTestFramework);
    std::mutex lock;
    std::string log;
    std::atomic<int> pending{0};
    SyncEvent release(true);
    std::atomic<bool> holding{false}, holdFirst{false};
    auto note = [&](char c) {
        std::scoped_lock guard(lock);
        log += c;
    };
    worker.SetCode(QTCode("WORK"), [&](KsQTMessage& m) {
        note('W');
        pending = 3;
        m.result = true;
    });
    // Returns true after doing one piece and false when nothing is pending.
    worker.SetIdleWork([&] {
        if (pending == 0) return false;
        note('I');
        // The exchange clears the flag, so just one piece is held while the test posts its second
        // request.
        if (holdFirst.exchange(false)) {
            holding = true;
            release.Wait(-1);
        }
        --pending;
        return true;
    });
    ASSERT_TRUE(worker.Start());
    KsQTMessage first;
    ASSERT_TRUE(worker.RunSync(first, QTCode("WORK")));
    // The first three pieces must be over before holdFirst is set, or one of them would be held
    // instead.
    ASSERT_TRUE(WaitFor([&] { return pending == 0; }));

    // A request posted during a piece is served before the pieces left.
    holdFirst = true;
    ASSERT_TRUE(worker.RunSync(first, QTCode("WORK")));
    ASSERT_TRUE(WaitFor([&] { return holding.load(); }));
    KsQTMsgPort replies;
    KsQTMessage second;
    second.code = QTCode("WORK");
    second.replyPort = &replies;
    worker.Port().Post(&second);
    release.Set();
    // The reply alone would come too early: the second request sets pending back to 3, and those
    // pieces still have to run.
    ASSERT_TRUE(WaitFor([&] { return replies.Count() == 1 && pending == 0; }));
    replies.Take();
    std::scoped_lock guard(lock);
    // First request and its three pieces: WIII. Next request and the held piece: WI. The request
    // posted meanwhile goes ahead of the two pieces left and resets pending to 3: WIII.
    EXPECT_EQ(log, "WIIIWIWIII");
}

TEST(QTWorker, UnknownCodesAndThrowingCodesAnswerFalseAndStillSendTheirReply) {
    QTWorker worker(&WorkerTestFramework);
    worker.SetCode(QTCode("THRW"), [](KsQTMessage& m) {
        // Set before the throw, so the false answer can come only from the handling of the
        // exception.
        m.result = true;
        throw std::runtime_error("codec failed");
    });
    worker.SetCode(QTCode("GOOD"), [](KsQTMessage& m) { m.result = true; });
    ASSERT_TRUE(worker.Start());
    KsQTMessage message;
    EXPECT_FALSE(worker.RunSync(message, QTCode("QTIN"))) << "a second handshake is an unknown code";
    message.deferredArgs = new ScriptArgs; // no connection: its send fails, but it is sent and freed
    message.deferredArgs->ReturnBoolean(true);
    EXPECT_FALSE(worker.RunSync(message, QTCode("THRW")));
    EXPECT_EQ(message.deferredArgs, nullptr);
    EXPECT_TRUE(worker.RunSync(message, QTCode("GOOD"))) << "the worker goes on after an exception";
    // Each RunSync gave back the references it took; the message lives on the stack and must not
    // be freed by a release.
    EXPECT_EQ(message.RefCount(), 1);
}

TEST(QTWorker, MissingFrameworkAnswersFalseAndIsNeverStartedAgain) {
    QTWorker worker([] { return uint32_t(0); });
    EXPECT_FALSE(worker.Start());
    EXPECT_FALSE(worker.Start());
    // The second Start() failed without a new thread: the first failure is remembered.
    EXPECT_EQ(worker.ThreadStarts(), 1);
    KsQTMessage message;
    // Preset to true, so a RunSync that merely handed back the old result would be noticed.
    message.result = true;
    EXPECT_FALSE(worker.RunSync(message, QTCode("GOOD")))
        << "nothing is posted to a worker that does not serve";
    EXPECT_EQ(worker.Port().Count(), 0);
}

TEST(QTWorker, AWorkerStuckInACodeIsLeftAfterTheStopTimeOut) {
    // Shared with the handler by value, because the worker's thread goes on using both after the
    // block has destroyed the worker.
    auto release = std::make_shared<SyncEvent>(true);
    auto finished = std::make_shared<std::atomic<bool>>(false);
    {
        QTWorker worker(&WorkerTestFramework);
        worker.SetCode(QTCode("HANG"), [release, finished](KsQTMessage&) {
            release->Wait(-1);
            *finished = true;
        });
        worker.SetStopTimeout(200);
        ASSERT_TRUE(worker.Start());
        // On the heap with no reply port: the handler still runs with this message after the block
        // is left, where a local one would be gone.
        auto* hang = new KsQTMessage;
        hang->code = QTCode("HANG");
        worker.Port().Post(hang);
        // HANG returns only once the event is set below, so Stop() runs into its timeout and
        // reports false.
        EXPECT_FALSE(worker.Stop());
    }
    // The worker outlives its owner and still ends cleanly once its code returns.
    release->Set();
    EXPECT_TRUE(WaitFor([&] { return finished->load(); }));
}
