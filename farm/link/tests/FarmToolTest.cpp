// The farm manager panel in-process: over a pane of a recording device with injected keys and
// pointer, against the fake farm manager (or with lists put straight into the link state), with a
// poll clock of the test's own.
#include "farm/FarmProtocol.h"
#include "farm/link/FarmTool.h"
#include "farm/link/FarmToolInstall.h"
#include "farm/tests/FakeFarmServer.h"
#include "orvel/ListPopup.h"
#include "orvel/Skin.h"
#include "orvel/tests/TestSkin.h"
#include "platform/VirtualKeys.h"
#include "script/testing/TempFolder.h"
#include "script/testing/WaitFor.h"
#include "settings/base/FarmConfig.h"
#include "tools/tests/ToolTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

class TestPollClock : public FarmPollClock {
public:
    double Elapsed() override { return elapsed; }
    void Restart() override {
        elapsed = 0;
        ++restarts;
    }
    double elapsed = 0;
    int restarts = 0;
};

constexpr int kWidth = 1200, kHeight = 600;
// The layout of a 1200 x 600 pane: rows of 15 pixels from y 196 (jobs) and 325 (slaves).
constexpr float kJobRowY = 203, kSlaveRowY = 332, kRowX = 600;

const std::string kJobList = kFarmJobListRequest;
const std::string kSlaveList = kFarmSlaveListRequest;

std::vector<std::string> Texts(const std::vector<DrawnText>& drawn) {
    std::vector<std::string> out;
    for (const DrawnText& t : drawn)
        out.push_back(t.text);
    return out;
}

const DrawnText* FindText(const std::vector<DrawnText>& drawn, const std::string& text) {
    for (const DrawnText& t : drawn)
        if (t.text == text) return &t;
    return nullptr;
}

} // namespace

class FarmToolTest : public ToolPaneFixture {
protected:
    void SetUp() override {
        ToolPaneFixture::SetUp();
        // The lists find their window by its native handle: a real, hidden one.
        ASSERT_TRUE(window->Open("farm", 0, 0, kWidth, kHeight, false, 0));
        pane = Show(0, 0, kWidth, kHeight);
        panel = new Farm_Tool();
        panel->IncRef();
        panel->pollClock = &clock;
    }
    void TearDown() override {
        if (panel) panel->DecRef();
        ResetFarmConfig();
        ToolPaneFixture::TearDown();
    }
    void UseServer(const FakeFarmServer& server) {
        folder.Write("farm_config.cfg", "SERVERIP=127.0.0.1:" + std::to_string(server.Port()) + "\n");
        SetFarmFolder((folder.Path() + "/").c_str());
        testing::internal::CaptureStdout();
        ReadFarmConfig();
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(GetFarmServerPort(), server.Port());
    }
    // One input pass of the panel, as the pane's tool call makes it.
    bool Input() {
        panel->CopyContentRect(pane);
        testing::internal::CaptureStdout();
        const bool used = panel->Process(pane, 0);
        testing::internal::GetCapturedStdout();
        return used;
    }
    std::vector<RecordedOp> Drawn() {
        panel->CopyContentRect(pane);
        return Drawing(pane, [&] { panel->Draw(pane); });
    }
    // A key hit without modifiers, then one input pass.
    bool Hit(uint32_t key) {
        Key(key, true);
        const bool used = Input();
        Key(key, false);
        return used;
    }
    bool WaitForLists(size_t jobs, size_t slaves) {
        return WaitFor([&] {
            panel->Refresh();
            return panel->Jobs().size() == jobs && panel->Slaves().size() == slaves;
        });
    }
    // Puts a decoded reply into the link state, as the client thread leaves it.
    void Receive(const std::string& reply) {
        FarmReply decoded = DecodeFarmReply(reply);
        FarmLinkState& state = panel->Link().State();
        std::scoped_lock lock(state.requestLock);
        state.receivedJobs = decoded.jobs;
        state.receivedSlaves = decoded.slaves;
        state.jobsDone = decoded.jobsDone;
        state.slavesDone = decoded.slavesDone;
    }
    // The batch of the opening has ended (at once when no farm server is named).
    bool Idle() {
        return WaitFor([&] { return Queued() == 0 && !panel->Link().State().BatchRunning(); });
    }
    size_t Queued() {
        FarmLinkState& state = panel->Link().State();
        std::scoped_lock lock(state.requestLock);
        return state.requestQueue.size();
    }

    TempFolder folder;
    TestPollClock clock;
    NavigatingPane* pane = nullptr;
    Farm_Tool* panel = nullptr;
};

TEST_F(FarmToolTest, OpenRequestsBothListsAndRQueuesOnceWhileTheyWait) {
    FakeFarmServer server(FakeFarmDemoScript());
    UseServer(server);
    server.HoldReplies(true);
    panel->Open(pane);
    EXPECT_TRUE(panel->IsActive());
    // The fake holds its answer to the first request; the thread has taken the queue by then.
    ASSERT_TRUE(WaitFor([&] { return server.Requests().size() == 1; }));
    EXPECT_EQ(server.Requests()[0], kJobList);

    // The thread waits for the held replies: the first R queues both lists, the second finds them
    // still queued and adds nothing; both passes count as handled.
    EXPECT_TRUE(Hit('R'));
    EXPECT_EQ(Queued(), 2u);
    EXPECT_TRUE(Hit('R'));
    EXPECT_EQ(Queued(), 2u);

    // Both batches end before the panel looks: the second complete list replaces the first one,
    // which nobody took, rather than doubling its rows.
    server.HoldReplies(false);
    ASSERT_TRUE(WaitFor([&] { return server.ClosedConnections() == 2 && Queued() == 0; }));
    ASSERT_TRUE(WaitFor([&] { return !panel->Link().State().BatchRunning(); }));
    EXPECT_EQ(server.Requests(), (std::vector<std::string>{kJobList, kSlaveList, kJobList, kSlaveList}));
    EXPECT_EQ(server.Connections(), 2);
    panel->Refresh();
    EXPECT_EQ(panel->Jobs().size(), 3u);
    EXPECT_EQ(panel->Slaves().size(), 2u);
}

TEST_F(FarmToolTest, PollWhileClosedAsksForJobsOnlyAndIncompleteListsAreNotTaken) {
    FakeFarmServer server(FakeFarmDemoScript());
    UseServer(server);
    panel->Open(pane);
    ASSERT_TRUE(WaitForLists(3, 2));
    ASSERT_TRUE(WaitFor([&] { return server.ClosedConnections() == 1; }));
    EXPECT_TRUE(Hit('Q'));
    EXPECT_FALSE(panel->IsActive());

    // The poll comes at 10 seconds and restarts the clock; closed, it leaves the slaves alone.
    clock.elapsed = 9.9;
    panel->Refresh();
    EXPECT_EQ(clock.restarts, 0);
    EXPECT_EQ(Queued(), 0u);
    FakeFarmScript fewer = FakeFarmDemoScript();
    fewer.jobReply = "JOBENTRYSTARTJOBID[7]JOBENTRYENDJOBENTRIESDONE";
    fewer.slaveReply = "SLAVEENTRIESDONE";
    server.SetScript(fewer);
    clock.elapsed = 10;
    panel->Refresh();
    EXPECT_EQ(clock.restarts, 1);
    ASSERT_TRUE(WaitForLists(1, 2));
    EXPECT_EQ(panel->Jobs()[0].id, 7);
    ASSERT_TRUE(WaitFor([&] { return server.ClosedConnections() == 2; }));
    EXPECT_EQ(server.Requests(), (std::vector<std::string>{kJobList, kSlaveList, kJobList}));

    // A job list without its end marker leaves the shown one as it was.
    FakeFarmScript partial = fewer;
    partial.jobReply = "JOBENTRYSTARTJOBID[8]JOBENTRYENDJOBENTRYSTARTJOBID[9]JOBENTRYEND";
    server.SetScript(partial);
    clock.elapsed = 10;
    panel->Refresh();
    ASSERT_TRUE(WaitFor([&] { return server.ClosedConnections() == 3; }));
    for (int i = 0; i < 3; ++i)
        panel->Refresh();
    ASSERT_EQ(panel->Jobs().size(), 1u);
    EXPECT_EQ(panel->Jobs()[0].id, 7);
}

TEST_F(FarmToolTest, DAndPOverAJobRowSendTheirCommandsAndNothingElseDoes) {
    FakeFarmServer server(FakeFarmDemoScript());
    UseServer(server);
    panel->Open(pane);
    ASSERT_TRUE(WaitForLists(3, 2));
    ASSERT_TRUE(WaitFor([&] { return server.ClosedConnections() == 1; }));

    // Over the slave row and over no row, D and P queue nothing and wake nobody.
    for (float y : {kSlaveRowY, 100.0f}) {
        Move(kRowX, y);
        Hit('D');
        Hit('P');
        EXPECT_EQ(Queued(), 0u) << y;
    }
    EXPECT_EQ(server.Connections(), 1);

    // Over the first job row (id 101) and the second (102).
    Move(kRowX, kJobRowY);
    Hit('D');
    Move(kRowX, kJobRowY + 15);
    ASSERT_TRUE(WaitFor([&] { return server.ClosedConnections() == server.Connections(); }));
    Hit('P');
    const std::string deleted = "JOBDELSTART[101]JOBDELEND", rushed = "JOBRUSHSTART[102]JOBRUSHEND";
    ASSERT_TRUE(WaitFor([&] {
        const std::vector<std::string> seen = server.Requests();
        return std::count(seen.begin(), seen.end(), rushed) == 1 && seen.back() == kSlaveList;
    }));
    const std::vector<std::string> seen = server.Requests();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), deleted), 1);
    EXPECT_EQ(seen[2], deleted) << "the command goes before the lists asked for after it";
}

TEST_F(FarmToolTest, StandaloneNothingClosesIt) {
    FakeFarmServer server(FakeFarmDemoScript());
    UseServer(server);
    const uint32_t keys[] = {'Q', VK_ESCAPE, VK_TAB, 0};
    for (bool standalone : {false, true}) {
        for (uint32_t key : keys) {
            panel->standalone = standalone;
            panel->Open(pane);
            if (key) {
                EXPECT_TRUE(Hit(key));
            } else {
                // The close word at (left + 20, top + 21) of the panel, clicked.
                const Farm_Tool::Layout l = Farm_Tool::ComputeLayout(kWidth, kHeight);
                int left = 0, top = 0, width = 0, height = 0;
                engine.Context()->TextRectangle("Close", 5, l.panel.left + 20, l.panel.top + 21, &left, &top,
                                                &width, &height, 0);
                Move(float(left + width / 2), float(top + height / 2));
                Press(INPUT_LEFT, pointerX, pointerY);
                Drawn();
                Release(INPUT_LEFT);
            }
            EXPECT_EQ(panel->IsActive(), standalone) << "key " << key << " standalone " << standalone;
        }
    }
}

// The rows as drawn, from lists put into the link state: times, ids, slave numbers and ranges, the
// state colours of the test skin, and the comp queries over the same jobs.
TEST_F(FarmToolTest, RowTextsColoursAndCompQueries) {
    ASSERT_TRUE(test_skin::WriteTestSkin(folder));
    TempCurrentFolder here;
    ASSERT_TRUE(test_skin::WriteTestSkin(here));
    testing::internal::CaptureStdout();
    orvel::LoadSkin("test", true);
    testing::internal::GetCapturedStdout();

    panel->Open(pane);
    ASSERT_TRUE(Idle()); // the title shows no dots
    Receive("JOBENTRYSTARTJOBID[41]JOBFILENAME[a.comp]JOBTIME[45]JOBETA[90]JOBFRAMESTART[1]JOBFRAMEEND[9]"
            "JOBFINISHEDFRAMES[1-3]JOBPERCENT[30]JOBENTRYEND"
            "JOBENTRYSTARTJOBID[42]JOBFILENAME[B.comp]JOBTIME[65]JOBETA[0]JOBCRASHEDJOBENTRYEND"
            "JOBENTRYSTARTJOBID[43]JOBFILENAME[c.comp]JOBTIME[0]JOBETA[30]JOBENTRYEND"
            "JOBENTRYSTARTJOBID[44]JOBFILENAME[b.comp]JOBTIME[90]JOBETA[10]JOBCOMPLETEDJOBENTRYEND"
            "JOBENTRYSTARTJOBID[45]JOBPERCENT[50]JOBENTRYEND"
            "JOBENTRIESDONE"
            "SLAVEENTRYSTARTSLAVENAME[r1]SLAVEFRAMESTART[5]SLAVEFRAMEEND[6]SLAVEENTRYEND"
            "SLAVEENTRYSTARTSLAVENAME[r2]SLAVESTATUS[2]SLAVEENTRYEND"
            "SLAVEENTRIESDONE");
    Move(kRowX, 100); // over no row
    const std::vector<DrawnText> drawn = DrawnTexts(Drawn());
    const std::vector<std::string> texts = Texts(drawn);
    auto has = [&](const std::string& text) {
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    };
    for (const char* header : {"Farming", "Close", "Filename", "Frames in Queue", "Frames Finished",
                               "Elapsed", "Estimated", "Slaves"})
        EXPECT_TRUE(has(header)) << header;
    const struct {
        const char* text;
        bool shown;
    } cases[] = {
        {"41    a.comp", true}, {"1-9", true},     {"1-3", true}, {"0:45", true},         {"1:30", true},
        {"42    B.comp", true}, {"1:5", true},     {"0:0", true}, {"43    c.comp", true}, {"0:30", false},
        {"0:10", false},        {"1    r1", true}, {"5-6", true}, {"2    r2", true},      {"-100--99", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(has(c.text), c.shown) << c.text;
    // The completed job shows its elapsed time only: "1:30" twice (job 41's estimate and job 44).
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "1:30"), 2);

    // Colours by state, not under the pointer: crashed "TextErrorHotColor", completed
    // "TextCompletedHotColor", the slave in error "TextErrorColor", active "TextColor".
    const struct {
        const char* text;
        float r, g, b;
    } colours[] = {
        {"41    a.comp", 0.80f, 0.82f, 0.86f},
        {"42    B.comp", 0.90f, 0.20f, 0.20f},
        {"44    b.comp", 0.30f, 0.75f, 0.35f},
        {"2    r2", 1.00f, 0.45f, 0.40f},
    };
    for (const auto& c : colours) {
        const DrawnText* t = FindText(drawn, c.text);
        ASSERT_NE(t, nullptr) << c.text;
        EXPECT_NEAR(t->r, c.r, 0.01) << c.text;
        EXPECT_NEAR(t->g, c.g, 0.01) << c.text;
        EXPECT_NEAR(t->b, c.b, 0.01) << c.text;
    }

    // The comp queries over the same jobs.
    const struct {
        const char* name;
        bool farming, running;
        int32_t percent;
    } queries[] = {
        {"a.comp", true, true, 30},  // active
        {"A.COMP", true, true, 30},  // ASCII case folded
        {"B.COMP", true, false, 0},  // crashed (42) and completed (44)
        {"c.comp", true, true, 0},   //
        {"d.comp", false, false, 0}, // no such job
        {"", false, false, 0},       // job 45 has no file name and matches nothing
    };
    for (const auto& q : queries) {
        EXPECT_EQ(panel->IsCompFarming(q.name), q.farming) << q.name;
        EXPECT_EQ(panel->IsCompRunning(q.name), q.running) << q.name;
        EXPECT_EQ(panel->CompFarmPercent(q.name), q.percent) << q.name;
    }

    testing::internal::CaptureStdout();
    orvel::UnloadSkins();
    testing::internal::GetCapturedStdout();
}

// The title's dots: one more per drawn frame while a batch runs, modulo 10; none otherwise. Job
// rows under the pointer show their log lines.
TEST_F(FarmToolTest, TitleDotsWhileABatchRunsAndTheLogOfTheRowUnderThePointer) {
    panel->Open(pane);
    ASSERT_TRUE(Idle());
    Receive("JOBENTRYSTARTJOBID[1]JOBLOG[one\ntwo\n]JOBENTRYENDJOBENTRIESDONE");
    Move(kRowX, 100);
    auto title = [&] {
        for (const DrawnText& t : DrawnTexts(Drawn()))
            if (t.text.rfind("Farming", 0) == 0) return t.text;
        return std::string("none");
    };
    EXPECT_EQ(title(), "Farming");
    FarmLinkState& state = panel->Link().State();
    _Client_Manager running(state);
    {
        std::scoped_lock lock(state.clientLock);
        state.currentClient = &running;
    }
    for (int frame = 1; frame <= 11; ++frame)
        EXPECT_EQ(title(), "Farming" + std::string(size_t(frame % 10), '.')) << frame;
    {
        std::scoped_lock lock(state.clientLock);
        state.currentClient = nullptr;
    }
    EXPECT_EQ(title(), "Farming");
    EXPECT_EQ(panel->Dots(), 0);

    Move(kRowX, kJobRowY);
    const std::vector<std::string> texts = Texts(DrawnTexts(Drawn()));
    EXPECT_NE(std::find(texts.begin(), texts.end(), "one"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "two"), texts.end());
    EXPECT_EQ(MouseInfo::Texts(), std::vector<std::string>{"D - Delete job, P - Priority up"});
    EXPECT_EQ(MouseInfo::helpContext, 19);
}

// The application and the cut view reach the panel through the review tools' farm slot: made on
// first opening, refreshed, asked about comps, and kept open once standalone.
TEST_F(FarmToolTest, TheInstalledServicesMakeOpenAndAskThePanel) {
    ASSERT_TRUE(InstallFarmTool());
    using Tool = ReviewToolServices::Tool;
    ReviewToolServices& tools = ReviewTools();
    EXPECT_FALSE(tools.IsCompFarming("a.comp")); // no panel yet
    EXPECT_FALSE(tools.ToolExists(Tool::Farm));
    ASSERT_TRUE(tools.OpenFarmTool(pane));
    EXPECT_TRUE(tools.ToolActive(Tool::Farm));
    EXPECT_TRUE(tools.IsAnimating());
    auto* made = static_cast<Farm_Tool*>(InstalledReviewTools().Slot(Tool::Farm).instance);
    ASSERT_NE(made, nullptr);
    made->pollClock = &clock;
    ASSERT_TRUE(WaitFor([&] { return made->Link().State().RequestQueueEmpty(); }));
    {
        FarmLinkState& state = made->Link().State();
        std::scoped_lock lock(state.requestLock);
        state.receivedJobs =
            DecodeFarmReply("JOBENTRYSTARTJOBID[3]JOBFILENAME[a.comp]JOBPERCENT[20]JOBENTRYEND").jobs;
        state.jobsDone = true;
    }
    tools.RefreshFarmTool();
    EXPECT_TRUE(tools.IsCompFarming("A.comp"));
    EXPECT_TRUE(tools.IsCompRunning("a.comp"));
    EXPECT_EQ(tools.CompFarmPercent("a.comp"), 20);

    tools.MarkFarmToolStandalone();
    tools.CloseTool(Tool::Farm);
    EXPECT_TRUE(tools.ToolActive(Tool::Farm));
    made->standalone = false;
    testing::internal::CaptureStdout();
    tools.CloseTool(Tool::Farm);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(tools.ToolActive(Tool::Farm));
    EXPECT_TRUE(tools.ToolExists(Tool::Farm));
}
