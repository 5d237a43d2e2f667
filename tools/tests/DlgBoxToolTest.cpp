// The in-view message box through the recording device (glyphs 8 x 10 pixels) on an 800 x 600
// pane: its layout and texts by kind, the dots of the compositor's wait on a stepped clock, the
// keys and buttons that close it, where its action runs, the renders a failure box cancels and a
// project closed while the box showed.
#include "tools/tests/ToolFakes.h"
#include "tools/tests/ToolTestSupport.h"

#include "media/items/ThumbItem.h"
#include "project/document/PlxProject.h"
#include "tools/DlgBoxTool.h"

#include <string>

namespace {

constexpr uint32_t kEsc = 27, kQ = 81, kTab = 9, kShift = 16;

// Answers the compositor's questions from a script.
struct FakeCompositor {
    static inline bool launches = true;
    static inline std::vector<bool> answers;
    static inline std::vector<double> askedAt;
    static inline SteppedClock* clock = nullptr;
    static bool Launch() { return launches; }
    static bool Launched(Thumb_Render*) {
        askedAt.push_back(clock->now);
        const bool answer = !answers.empty() && answers.front();
        if (!answers.empty()) answers.erase(answers.begin());
        return answer;
    }
};

} // namespace

class DlgBoxToolTest : public ToolPaneFixture {
protected:
    void SetUp() override {
        ToolPaneFixture::SetUp();
        pane = Show(0, 0, 800, 600);
        ReviewTools().CreateGlobalTools();
        box = static_cast<DlgBox_Tool*>(InstalledReviewTools().DialogBoxSlot().instance);
        ASSERT_NE(box, nullptr);
        FakeCompositor::clock = &clock;
    }
    void TearDown() override {
        SetCompositorLaunchHook(nullptr);
        ToolPaneFixture::TearDown();
    }
    // One pass of the pane: its navigation (the box's input) and its overlays (the box's drawing).
    std::vector<RecordedOp> Pass() {
        pane->HandleInput();
        return Drawing(pane, [&] { pane->DrawToolOverlays(); });
    }
    // The box's own pass over the pane; mode 1 inside a drawing.
    bool Run(int32_t mode) {
        bool closed = false;
        if (mode == 0) return ReviewTools().ProcessDialogBox(pane, 0);
        Drawing(pane, [&] { closed = ReviewTools().ProcessDialogBox(pane, 1); });
        return closed;
    }
    PlxProject* NewProject(const char* name) {
        auto* project = new PlxProject(&app, nullptr, nullptr, name);
        project->IncRef();
        made.push_back(project);
        return project;
    }
    void ReleaseProjects() {
        for (PlxProject* project : made)
            project->DecRef();
        made.clear();
    }

    SteppedClock clock;
    FakeProjects projects;
    NavigatingPane* pane = nullptr;
    DlgBox_Tool* box = nullptr;
    std::vector<PlxProject*> made;
};

TEST_F(DlgBoxToolTest, BoxWidthHeightAndTextsByKind) {
    const std::string sixty(60, 'm');
    const struct {
        int32_t kind;
        std::string message;
        int32_t left, right, bottom;
        std::vector<std::string> texts; // title, lines and buttons in drawing order
        double firstLineX;
    } cases[] = {
        {4, "", 250, 550, 390, {"Failed", "Failed to write output", "Cancel"}, 400 - 11 * 8},
        {4, "x", 250, 550, 390, {"Failed", "Failed to write output", "x", "Cancel"}, 400 - 11 * 8},
        // 60 glyphs measure 480: W = 520, centred on the pane.
        {4, sixty, 140, 660, 390, {"Failed", "Failed to write output", sixty, "Cancel"}, 400 - 11 * 8},
        // A reported error: its text is the line, never called a write failure.
        {8, "gone", 250, 550, 375, {"Failed", "gone", "Cancel"}, 400 - 2 * 8},
        {8, sixty, 140, 660, 375, {"Failed", sixty, "Cancel"}, 400 - 30 * 8},
        {3, "", 250, 550, 375, {"Warning", "Project needs to be saved", "Save as", "Cancel"}, 250 + 72},
        {6,
         "",
         250,
         550,
         375,
         {"Warning", "Project was not locked for you. Save over ?", "Save over", "Cancel"},
         400 - 344 / 2},
        {7,
         "",
         250,
         550,
         375,
         {"Warning", "You will lose your changes if you continue.", "Continue", "Cancel"},
         400 - 344 / 2},
    };
    for (const auto& c : cases) {
        box->SetMessage(c.message.c_str());
        box->Show(pane, c.kind);
        const std::vector<RecordedOp> drawn = Pass();
        ASSERT_TRUE(box->IsActive());
        EXPECT_EQ(box->Box().left, c.left) << c.kind << " " << c.message.size();
        EXPECT_EQ(box->Box().right, c.right) << c.kind << " " << c.message.size();
        EXPECT_EQ(box->Box().top, 225);
        EXPECT_EQ(box->Box().bottom, c.bottom) << c.kind;
        std::vector<std::string> texts;
        for (const DrawnText& text : DrawnTexts(drawn))
            texts.push_back(text.text);
        EXPECT_EQ(texts, c.texts) << c.kind;
        const std::vector<DrawnText> shown = DrawnTexts(drawn);
        ASSERT_GE(shown.size(), 2u);
        EXPECT_EQ(shown[1].x, c.firstLineX) << c.kind;
        EXPECT_EQ(shown[1].y, 275);
        // The pane darkened in the skin's back colour first (white without a skin).
        const std::vector<FilledRect> fills = FilledRects(drawn);
        ASSERT_FALSE(fills.empty());
        EXPECT_FLOAT_EQ(fills[0].left, 0);
        EXPECT_FLOAT_EQ(fills[0].right, 800);
        EXPECT_FLOAT_EQ(fills[0].bottom, 600);
        box->Close();
    }

    // Kind 5: the version line and the file name under it.
    ReviewTools().ShowVersionBox(pane, "3.5", "\\projects\\new.plx");
    std::vector<DrawnText> shown = DrawnTexts(Pass());
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[1].text, "Failed to load project. Version 3.5 (3.01 expected)");
    EXPECT_EQ(shown[2].text, "\\projects\\new.plx");
    EXPECT_EQ(shown[2].y, 290);
    EXPECT_EQ(box->Box().bottom, 390);
    // Show keeps the message: kind 4 shown afterwards still has it until it is set again.
    box->Show(pane, 4);
    EXPECT_EQ(box->Message(), "\\projects\\new.plx");
    box->Close();
    // A line feed that ends the error text is not drawn.
    app.ShowError("cannot write", 5);
    EXPECT_TRUE(ReviewTools().DialogBoxShowing());
    shown = DrawnTexts(Pass());
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[2].text, "cannot write - ERRCODE 5");
    EXPECT_EQ(box->Message(), "cannot write - ERRCODE 5\n");
}

TEST_F(DlgBoxToolTest, WaitDotsCountWithTheClock) {
    const struct {
        double seconds;
        int dots;
    } cases[] = {{0, 0}, {0.33, 1}, {3.2, 9}, {3.3, 0}, {3.53, 1}};
    box->Show(pane, 1);
    const double shown = clock.now;
    for (const auto& c : cases) {
        clock.now = shown + c.seconds;
        EXPECT_EQ(box->FirstLine(), "Launching kestrun" + std::string(size_t(c.dots), '.')) << c.seconds;
        EXPECT_EQ(DlgBoxDots(c.seconds), c.dots);
    }
}

TEST_F(DlgBoxToolTest, KestrunRetriesEveryTwoSecondsUntilTheCompOpens) {
    CompositorLaunchHook hook{&FakeCompositor::Launch, &FakeCompositor::Launched};
    SetCompositorLaunchHook(&hook);
    FakeCompositor::launches = true;
    FakeCompositor::answers = {false, false, true};
    FakeCompositor::askedAt.clear();
    auto* item = new Thumb_Render(nullptr, nullptr);
    item->IncRef();
    const double start = clock.now;
    box->Show(pane, 1);
    box->Launch(item);
    for (int step = 1; step <= 40 && box->IsActive(); ++step) {
        clock.now = start + 0.25 * step;
        Pass();
    }
    EXPECT_FALSE(box->IsActive());
    ASSERT_EQ(FakeCompositor::askedAt.size(), 3u);
    EXPECT_EQ(int(FakeCompositor::askedAt[0] - start), 2);
    EXPECT_EQ(int(FakeCompositor::askedAt[1] - start), 4);
    EXPECT_EQ(int(FakeCompositor::askedAt[2] - start), 6);

    // A failed launch warns, says so and never asks again.
    FakeCompositor::launches = false;
    FakeCompositor::askedAt.clear();
    box->Show(pane, 1);
    testing::internal::CaptureStdout();
    box->Launch(item);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("WARNING: Kestrun launch failed\n"), std::string::npos) << log;
    for (int step = 1; step <= 40; ++step) {
        clock.now = start + 20 + 0.25 * step;
        Pass();
    }
    EXPECT_TRUE(box->IsActive());
    EXPECT_TRUE(FakeCompositor::askedAt.empty());
    EXPECT_EQ(DrawnTexts(Pass())[1].text, "Kestrun failed to start");
    box->Close();
    // Without a compositor link installed every launch fails.
    SetCompositorLaunchHook(nullptr);
    box->Show(pane, 1);
    testing::internal::CaptureStdout();
    box->Launch(item);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(box->FirstLine(), "Kestrun failed to start\n");
    box->Close();

    // The comp's project closed while the box waited: the next retry asks nothing and closes.
    PlxProject* project = NewProject("comps");
    projects.open = {project};
    item->ownerProject = project;
    SetCompositorLaunchHook(&hook);
    FakeCompositor::launches = true;
    FakeCompositor::answers = {false};
    box->Show(pane, 1);
    box->Launch(item);
    projects.CloseProject(project);
    for (int step = 1; step <= 12 && box->IsActive(); ++step) {
        clock.now = start + 40 + 0.25 * step;
        Pass();
    }
    EXPECT_FALSE(box->IsActive());
    EXPECT_TRUE(FakeCompositor::askedAt.empty());
    item->ownerProject = nullptr;
    item->DecRef();
    ReleaseProjects();
}

TEST_F(DlgBoxToolTest, KeysAndCancelCloseWithoutTheAction) {
    PlxProject* project = NewProject("keys");
    projects.open = {project};
    // Q, Esc and Tab close in either pass; with Shift held they do nothing.
    for (uint32_t key : {kEsc, kQ, kTab}) {
        for (int pass = 0; pass < 2; ++pass) {
            ReviewTools().ShowDialogBox(3, pane, project, "");
            Key(kShift, true);
            Key(key, true);
            EXPECT_FALSE(Run(pass));
            Key(key, false);
            Key(kShift, false);
            EXPECT_TRUE(box->IsActive());
            Key(key, true);
            EXPECT_TRUE(Run(pass)) << key << " pass " << pass;
            Key(key, false);
            EXPECT_FALSE(box->IsActive());
            EXPECT_EQ(box->Kind(), 0);
        }
    }
    // Cancel at (270, 246), 48 x 10, in the input pass.
    ReviewTools().ShowDialogBox(3, pane, project, "");
    Press(INPUT_LEFT, 275, 250);
    EXPECT_TRUE(Run(0));
    Release(INPUT_LEFT);
    EXPECT_FALSE(box->IsActive());
    EXPECT_TRUE(projects.calls.empty());
    ReleaseProjects();
}

TEST_F(DlgBoxToolTest, TheActionRunsOnlyInTheDrawPassAndOnlyForAnOpenProject) {
    PlxProject* project = NewProject("saving");
    projects.open = {project};
    // "Save as" (56 wide) placed 20 inside the right edge: x = 550 - 56 - 20, y = cy + 1.
    ReviewTools().ShowDialogBox(3, pane, project, "");
    Move(480, 305);
    std::vector<DrawnText> texts = DrawnTexts(Pass());
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[2].text, "Save as");
    EXPECT_EQ(texts[2].x, 474);
    EXPECT_EQ(texts[2].y, 301);
    EXPECT_EQ(texts[3].x, 270);
    EXPECT_EQ(texts[3].y, 246);

    Press(INPUT_LEFT, 480, 305);
    EXPECT_FALSE(Run(0)) << "the input pass has no action";
    EXPECT_TRUE(box->IsActive());
    EXPECT_TRUE(projects.calls.empty());
    EXPECT_TRUE(Run(1));
    EXPECT_FALSE(Run(1));
    Release(INPUT_LEFT);
    EXPECT_EQ(projects.calls, std::vector<std::string>{"SaveProjectAs"});
    EXPECT_FALSE(box->IsActive());

    // Kind 6 saves over; kind 3 only keeps a project while it is kind 3.
    ReviewTools().ShowDialogBox(6, pane, project, "");
    Press(INPUT_LEFT, 480, 305);
    EXPECT_TRUE(Run(1));
    Release(INPUT_LEFT);
    EXPECT_EQ(projects.calls.back(), "SaveProject");

    // The project closed while the box showed: the action does nothing and the box closes.
    projects.calls.clear();
    ReviewTools().ShowDialogBox(3, pane, project, "");
    projects.CloseProject(project);
    Press(INPUT_LEFT, 480, 305);
    EXPECT_TRUE(Run(1));
    Release(INPUT_LEFT);
    EXPECT_TRUE(projects.calls.empty());
    EXPECT_FALSE(box->IsActive());

    // Kind 7 continues the reload it was given, once.
    projects.open = {project};
    int continued = 0;
    auto request = std::make_shared<ReviewToolServices::ReloadRequest>();
    request->project.Reset(project);
    request->continueWith = [&](const ReviewToolServices::ReloadRequest& r) {
        EXPECT_EQ(r.project.Get(), project);
        ++continued;
    };
    ReviewTools().ShowReloadBox(pane, request);
    request.reset();
    Press(INPUT_LEFT, 470, 305);
    EXPECT_TRUE(Run(1));
    Release(INPUT_LEFT);
    EXPECT_EQ(continued, 1);
    ReleaseProjects();
}

TEST_F(DlgBoxToolTest, ClosingAFailureCancelsTheRendersOfEveryQueue) {
    auto* appQueues = new CountingQueueControls();
    appQueues->IncRef();
    QueueControls* before = app.queueControls;
    app.queueControls = appQueues;
    PlxProject* active = NewProject("active");
    PlxProject* other = NewProject("other");
    projects.active = active;
    projects.open = {active, other};
    CountingQueueControls* activeQueues = projects.AddQueues(active);
    CountingQueueControls* otherQueues = projects.AddQueues(other);

    app.ShowError("frame 12", 0);
    Key(kEsc, true);
    EXPECT_TRUE(Run(0));
    Key(kEsc, false);
    EXPECT_EQ(appQueues->cancels, 1);
    EXPECT_EQ(activeQueues->cancels, 1);
    EXPECT_EQ(otherQueues->cancels, 1) << "the inactive project's queues too";

    // Other kinds cancel nothing (a reported error neither); deleting the box while a failure
    // shows cancels as closing does.
    ReviewTools().ShowDialogBox(3, pane, active, "");
    box->Close();
    ReviewTools().ShowDialogBox(8, pane, active, "the image does not exist");
    Key(kEsc, true);
    EXPECT_TRUE(Run(0));
    Key(kEsc, false);
    EXPECT_EQ(appQueues->cancels, 1);
    app.ShowError("frame 13", 0);
    ReviewTools().DeleteDialogBox();
    EXPECT_EQ(appQueues->cancels, 2);
    EXPECT_EQ(otherQueues->cancels, 2);

    app.queueControls = before;
    appQueues->DecRef();
    ReleaseProjects();
}

TEST_F(DlgBoxToolTest, TheBoxTakesEveryPanesInput) {
    NavigatingPane* other = Show(0, 0, 400, 300);
    box->Show(pane, 4);
    // The other pane's navigation gives its input to the box, laid out in that pane.
    EXPECT_TRUE(other->HandleNavigation());
    EXPECT_EQ(box->Box().left, 50);
    Key(kTab, true);
    EXPECT_TRUE(other->HandleNavigation());
    Key(kTab, false);
    EXPECT_FALSE(box->IsActive());
    EXPECT_FALSE(other->HandleNavigation()) << "nothing holds the input once it closed";
}
