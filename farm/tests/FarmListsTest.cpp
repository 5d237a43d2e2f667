// The farm lists on the panel's side: requesting them, taking over complete lists, the row texts
// and the comp queries.
#include "farm/FarmLists.h"
#include "farm/tests/FakeFarmServer.h"
#include "script/testing/WaitFor.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Checks the panel's functions on hand-made records, without a farm server. The request test uses
// a live link whose thread is held back by a lock, so the queue can be inspected between calls;
// the tests for taking lists, row texts and comp queries work on plain data in the test's thread.
// Job fills the fields these tests vary and leaves the rest at their defaults.
FarmJob Job(int32_t id, const char* file, int32_t state, int32_t percent = 0) {
    FarmJob job;
    job.id = id;
    job.fileName = file;
    job.state = state;
    job.percent = percent;
    return job;
}

// No farm server is configured in these tests. The test holds the client lock, so that a woken
// thread waits before it takes the queue.
TEST(FarmLists, RequestsQueueOnceUntilTaken) {
    testing::internal::CaptureStdout(); // "connect() error 22" of the woken thread
    {
        FarmLink link;
        FarmLinkState& state = link.State();
        // A unique_lock, because it is released by hand further down to let the thread run.
        std::unique_lock holdThread(state.clientLock);
        {
            std::scoped_lock lock(state.requestLock);
            // The waiting request is not a list request, yet it is enough to have RequestFarmLists
            // refuse.
            state.requestQueue.push_back("JOBDELSTART[1]JOBDELEND"); // not yet taken by the thread
            state.receivedJobs.push_back(Job(1, "a", kFarmJobActive));
        }
        EXPECT_FALSE(RequestFarmLists(link, true));
        {
            std::scoped_lock lock(state.requestLock);
            EXPECT_EQ(state.receivedJobs.size(), 1u); // a refused request drops nothing
            // Stands for the thread having taken its batch; with the queue empty the next request
            // is accepted.
            state.requestQueue.clear();
            state.receivedSlaves.push_back(FarmSlave());
        }
        // Closed panel: the job list alone; the slaves received stay.
        EXPECT_TRUE(RequestFarmLists(link, false));
        EXPECT_FALSE(RequestFarmLists(link, true)); // pressed twice: queued once
        {
            std::scoped_lock lock(state.requestLock);
            // The accepted request emptied the old job list, so that new entries do not join old
            // ones. The slaves were not asked for and remain.
            EXPECT_TRUE(state.receivedJobs.empty());
            EXPECT_EQ(state.receivedSlaves.size(), 1u);
            EXPECT_EQ(state.requestQueue, std::vector<std::string>{kFarmJobListRequest});
        }
        holdThread.unlock();
        // The failed connection still empties the queue. Waiting here, and destroying the link at
        // the end of the block, keeps the thread's message inside the capture.
        EXPECT_TRUE(WaitFor([&] { return state.RequestQueueEmpty() && !state.BatchRunning(); }));
    }
    testing::internal::GetCapturedStdout();
}

// No thread shares this link state, so the test touches its fields without the lock.
TEST(FarmLists, OnlyCompleteListsAreTaken) {
    FarmLinkState state;
    std::vector<FarmJob> jobs = {Job(7, "old", kFarmJobActive)};
    std::vector<FarmSlave> slaves(2);
    state.receivedJobs.push_back(Job(8, "partial", kFarmJobActive)); // no "JOBENTRIESDONE"
    FarmListsTaken taken = TakeFarmLists(state, &jobs, &slaves);
    EXPECT_FALSE(taken.jobs || taken.slaves);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].id, 7);
    // Sets by hand what the end marker would set; the same entry that was held back before is now
    // handed over.
    state.jobsDone = true;
    taken = TakeFarmLists(state, &jobs, &slaves);
    EXPECT_TRUE(taken.jobs);
    EXPECT_FALSE(taken.slaves);
    // The new list replaces the old one instead of being appended: job 7 is gone and only job 8
    // remains.
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].id, 8);
    EXPECT_EQ(slaves.size(), 2u);
    // Taking a list empties it and clears its flag, so it is handed over once.
    EXPECT_TRUE(state.receivedJobs.empty());
    EXPECT_FALSE(state.jobsDone);
}

TEST(FarmLists, RowTexts) {
    // Times are rounded to whole seconds and shown as minutes and seconds without padding or
    // hours: 65 gives "1:5", 59.5 becomes 60 and gives "1:0", 3605 gives "60:5". An elapsed time
    // of 0 blanks both texts, and a completed job has no estimate. The largest value becomes
    // 2147483648 as a float, one above the int32 range; 35791394 * 60 = 2147483640 leaves 8
    // seconds.
    const struct {
        float elapsed;
        float estimated;
        int32_t state;
        const char* expectElapsed;
        const char* expectEstimated;
    } times[] = {
        {45, 10, kFarmJobActive, "0:45", "0:10"},
        {90, 0, kFarmJobActive, "1:30", "0:0"},
        {65, 125, kFarmJobCrashed, "1:5", "2:5"},
        {59.5f, 0.49f, kFarmJobActive, "1:0", "0:0"},
        {0, 30, kFarmJobActive, "", ""},
        {3605, 20, kFarmJobCompleted, "60:5", ""},
        {2147483647.0f, 2147483647.0f, kFarmJobActive, "35791394:8", "35791394:8"},
    };
    for (const auto& t : times) {
        SCOPED_TRACE(t.elapsed);
        FarmJob job = Job(12, "", t.state);
        job.elapsedSeconds = t.elapsed;
        job.estimatedSeconds = t.estimated;
        const FarmJobRowTexts row = JobRowTexts(job);
        EXPECT_EQ(row.elapsed, t.expectElapsed);
        EXPECT_EQ(row.estimated, t.expectEstimated);
    }
    FarmJob job = Job(42, "\\\\srv\\shots\\sq1\\sh2\\comp.comp", kFarmJobActive);
    job.firstFrame = 1001;
    job.lastFrame = 1100;
    job.finishedFrames = "1001-1010";
    const FarmJobRowTexts row = JobRowTexts(job);
    // The id is followed by four spaces whatever its length, and a long path keeps its last folder
    // and file name.
    EXPECT_EQ(row.name, "42    \\\\...\\sh2\\comp.comp");
    EXPECT_EQ(row.frames, "1001-1100");
    EXPECT_EQ(row.finished, "1001-1010");
    EXPECT_EQ(JobRowTexts(Job(3, "", kFarmJobActive)).name, "3    ");

    FarmSlave slave;
    slave.name = "render-a01";
    EXPECT_EQ(SlaveRowTexts(slave, 0).name, "1    render-a01");
    // The default frames -100 and -99 mean that the slave has no range, which shows as an empty
    // text.
    EXPECT_EQ(SlaveRowTexts(slave, 0).frames, "");
    slave.firstFrame = 5;
    slave.lastFrame = 9;
    // The row index counts from 0 and the shown number from 1, so index 1 gives "2".
    EXPECT_EQ(SlaveRowTexts(slave, 1).name, "2    render-a01");
    EXPECT_EQ(SlaveRowTexts(slave, 1).frames, "5-9");
}

TEST(FarmLists, CompQueries) {
    // Jobs 3 and 5 differ only in case, and the first match decides: 35 percent, not 80. The
    // crashed job counts as farming but not as running, and its 50 percent is reported as 0. Job 4
    // has no file name, to show that an empty query matches nothing. Job 6 starts with the Latin-1
    // byte C4, which folds to the E4 in the query.
    const std::vector<FarmJob> jobs = {
        Job(1, "crashed.comp", kFarmJobCrashed, 50), Job(2, "done.comp", kFarmJobCompleted, 100),
        Job(3, "Shot_A.comp", kFarmJobActive, 35),   Job(4, "", kFarmJobActive, 10),
        Job(5, "shot_a.comp", kFarmJobActive, 80),   Job(6, "\xC4ngel.comp", kFarmJobActive, 20)};
    const struct {
        const char* name;
        bool farming;
        bool running;
        int32_t percent;
    } cases[] = {
        {"crashed.comp", true, false, 0},
        {"done.comp", false, false, 0},
        {"SHOT_a.COMP", true, true, 35},
        {"", false, false, 0},
        {nullptr, false, false, 0},
        {"shot_a.comp ", false, false, 0},
        {"ÄDONE.comp", false, false, 0},
        // The program's one case rule: A-Z and three Latin-1 capitals fold.
        {"\xE4NGEL.comp", true, true, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "null");
        EXPECT_EQ(IsCompFarming(jobs, c.name), c.farming);
        EXPECT_EQ(IsCompRunning(jobs, c.name), c.running);
        EXPECT_EQ(CompFarmPercent(jobs, c.name), c.percent);
    }
}

} // namespace
