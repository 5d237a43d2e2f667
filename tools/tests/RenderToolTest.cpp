// The render panel through the recording device on a 1000 x 700 pane, with a project whose render
// control records what the panel starts and steps, stand-in codec answers and a scripted
// requester: the layout, the rows made on opening and by A, R over no row and over a row, an AVI
// row, the width and height drags, Save as and its file-name rule, and the render that advances
// only while the panel draws.
#include "tools/tests/ToolFakes.h"
#include "tools/tests/ToolTestSupport.h"

#include "media/movies/MovieCodecQuery.h"
#include "orvel/ListPopup.h"
#include "platform/VirtualKeys.h"
#include "platform/dialogs/Requester.h"
#include "project/document/PlxProject.h"
#include "graph/RenderNode.h"
#include "engine/WinView.h"
#include "render/RenderQueue.h"
#include "tools/RenderTool.h"

using Tool = ReviewToolServices::Tool;

namespace {

// Counts calls of the first function below. SetUp sets it back to 0, so a test sees just the calls
// made by its own opening.
int s_CodecEnsures = 0;
const char* const kCodecs[] = {"H.264", "Animation"};
// The three functions prepare the codec list, give its length and name an entry. The length is
// written out as 2 and has to follow kCodecs when that list changes. The first name, "H.264", is
// the one a new output is expected to take.
const MovieCodecQuery kTestCodecs = {[] { ++s_CodecEnsures; }, [] { return int32_t(2); },
                                     [](int32_t i) { return kCodecs[i]; }};

} // namespace

// Opens the panel on a project whose render control is swapped for one that records starts, steps
// and cancels. Tests call Open() first, then drive the panel with draw passes (Texts) and input
// passes (Input), and read the results from Controls() and from the drawn columns.
class RenderToolTest : public ToolPaneFixture {
protected:
    void SetUp() override {
        ToolPaneFixture::SetUp();
        SetMovieCodecQuery(&kTestCodecs);
        s_CodecEnsures = 0;
        SetRequester(&requester);
        source = new RenderNode(static_cast<BaseNode*>(nullptr)); // a node of no graph
        project = new PlxProject(&app, nullptr, nullptr, "renders");
        project->IncRef();
        auto* stepping = new SteppingControls(project);
        stepping->IncRef();
        // The project's own control is set aside here and put back in TearDown.
        controls = project->RenderControl;
        project->RenderControl = stepping;
        projects.active = project;
        projects.open = {project};
    }
    void TearDown() override {
        // The panel is deleted while the recording control it worked with is still in place. The
        // project then gets its own control back before either is released, so it does not end
        // with a pointer to a released one.
        ReviewTools().DeleteTool(Tool::Render);
        QueueControls* stepping = project->RenderControl;
        project->RenderControl = controls;
        stepping->DecRef();
        project->DecRef();
        SetRequester(nullptr);
        SetMovieCodecQuery(nullptr);
        source->DecRef();
        ToolPaneFixture::TearDown();
    }
    // The cast holds only while the recording control is in place, from the end of SetUp to the
    // swap in TearDown.
    SteppingControls* Controls() { return static_cast<SteppingControls*>(project->RenderControl); }
    void Open(int width = 1000, int height = 700) {
        pane = Show(0, 0, width, height);
        ReviewTools().InitRenderTool(nullptr, project, source);
        // Gives the panel the pane's rectangle at once, so that an input pass can come before the
        // first draw pass.
        Panel()->CopyContentRect(pane);
    }
    Render_Tool* Panel() {
        return static_cast<Render_Tool*>(InstalledReviewTools().Slot(Tool::Render).instance);
    }
    std::vector<DrawnText> Texts() {
        return DrawnTexts(Drawing(pane, [&] { ReviewTools().ProcessTool(Tool::Render, pane, 1); }));
    }
    // The result tells whether the panel took the input, which the drag test relies on.
    bool Input() { return ReviewTools().ProcessTool(Tool::Render, pane, 0); }
    static bool Drawn(const std::vector<DrawnText>& texts, const std::string& text) {
        return std::any_of(texts.begin(), texts.end(), [&](const DrawnText& t) { return t.text == text; });
    }
    // The drawn text of a row's column (by its x offset from the panel's left); null when none.
    const DrawnText* Cell(const std::vector<DrawnText>& texts, int32_t row, int32_t column) {
        // Finds cells by exact x and by height: at least 70 below the panel's top, past the
        // headings, and 60 above its bottom. The row number counts the texts found in that column,
        // so a row that draws nothing there moves the later ones up. The result points into
        // `texts`, which must outlive it.
        std::vector<const DrawnText*> cells;
        for (const DrawnText& t : texts)
            if (t.x == double(Panel()->Panel().left + column) && t.y > double(Panel()->Panel().top + 70) &&
                t.y < double(Panel()->Panel().bottom - 60))
                cells.push_back(&t);
        std::sort(cells.begin(), cells.end(), [](auto* a, auto* b) { return a->y < b->y; });
        return size_t(row) < cells.size() ? cells[size_t(row)] : nullptr;
    }
    // A point inside a row's column text.
    PointI At(int32_t row, int32_t column) {
        // Runs a draw pass, so held keys and pressed buttons act during this call too.
        const std::vector<DrawnText> texts = Texts();
        const DrawnText* cell = Cell(texts, row, column);
        EXPECT_NE(cell, nullptr) << "row " << row << " column " << column;
        if (!cell) return {0, 0};
        int left = 0, top = 0, width = 0, height = 0;
        // Turns the text's drawing position into its box; the point returned is 2 pixels in from
        // the left edge and at half height.
        engine.Context()->TextRectangle(cell->text.c_str(), int(cell->text.size()), int(cell->x),
                                        int(cell->y), &left, &top, &width, &height, 0);
        return {left + 2, top + height / 2};
    }
    // The key held down through one pass (true: the draw pass, false: the input pass).
    void Hit(uint32_t key, bool draw) {
        Key(key, true);
        if (draw)
            Texts();
        else
            Input();
        Key(key, false);
    }

    ScriptedRequester requester;
    FakeProjects projects;
    PlxProject* project = nullptr;
    RenderNode* source = nullptr;
    QueueControls* controls = nullptr; // the project's own while the stand-in is in its place
    NavigatingPane* pane = nullptr;
};

TEST_F(RenderToolTest, PanelWidthFollowsTheViewWithAMinimumOf800) {
    // The panel is 100 narrower than the view but at least 800. A view of 1920 gives 1820 with its
    // left edge at 960 - 910 = 50; a view of 700 gives 800 with its left edge at 350 - 400 = -50,
    // so it hangs over on both sides.
    for (auto [view, panel] : {std::pair{1920, 1820}, std::pair{700, 800}}) {
        Open(view, 700);
        Texts();
        const RectI rect = Panel()->Panel();
        EXPECT_EQ(rect.right - rect.left, panel) << view;
        EXPECT_EQ(rect.left, view / 2 - panel / 2) << view;
        EXPECT_EQ(rect.top, 350 - 159);
        EXPECT_EQ(rect.bottom, 350 + 159);
    }
}

TEST_F(RenderToolTest, OpeningMakesADefaultQueueAndATakesMore) {
    Open();
    EXPECT_EQ(s_CodecEnsures, 1);
    ASSERT_EQ(Controls()->queues.size(), 1u);
    _Queue3* queue = Controls()->queues[0];
    EXPECT_EQ(queue->name, "default");
    ASSERT_EQ(queue->outputs.size(), 1u);
    _Queue3Out* output = queue->outputs[0];
    EXPECT_EQ(output->name, "output");
    EXPECT_EQ(output->interfaceKind, kQueueQuicktime);
    EXPECT_STREQ(output->FormatName(), "H.264");
    EXPECT_DOUBLE_EQ(output->quality, 0.75);
    EXPECT_EQ(queue->sourceNode, source);

    std::vector<DrawnText> texts = Texts();
    EXPECT_TRUE(Drawn(texts, "Render out"));
    for (const char* heading : {"Interface", "Format", "Quality", "Keys", "Frame rate", "Scaling", "Width",
                                "Height", "Bits", "Stereo", "Options", "Audio", "Filename"})
        EXPECT_TRUE(Drawn(texts, heading)) << heading;
    // The quality of 0.75 is shown as a percentage.
    EXPECT_EQ(Cell(texts, 0, 342)->text, "75");
    EXPECT_EQ(Cell(texts, 0, 838)->text, "Wav audio");

    Hit('A', true);
    Hit('A', true);
    ASSERT_EQ(Controls()->queues.size(), 3u);
    EXPECT_EQ(Panel()->List()->Count(), 3);
    for (_Queue3* q : Controls()->queues) {
        EXPECT_EQ(q->sourceNode, source);
        ASSERT_EQ(q->outputs.size(), 1u);
        EXPECT_EQ(q->outputs[0]->interfaceKind, kQueueQuicktime);
    }
    EXPECT_NE(Controls()->queues[1]->name, Controls()->queues[2]->name);
    texts = Texts();
    // Whole texts are compared, so the title "Render out" is not counted among the three row
    // buttons.
    EXPECT_EQ(
        std::count_if(texts.begin(), texts.end(), [](const DrawnText& t) { return t.text == "Render"; }), 3);
}

TEST_F(RenderToolTest, RRendersTheFirstQueueOverNoRowElseTheHoveredOne) {
    Open();
    Hit('A', true);
    Hit('A', true);
    // The panel starts at (50, 191) on this pane, so this point lies outside it and no row is
    // hovered.
    Move(5, 5);
    Hit('R', true);
    ASSERT_EQ(Controls()->started.size(), 1u);
    EXPECT_EQ(Controls()->started[0], Controls()->queues[0]);
    // While a render runs the panel draws no rows, so the flag has to be cleared before the third
    // row can be found and hovered.
    Controls()->rendering = false;
    // Cleared so that the last check shows the second start marking the project as changed.
    project->NeedsSaving = 0;

    const PointI third = At(2, 22);
    Move(float(third.x + 200), float(third.y)); // the third row, between its buttons
    Input();
    EXPECT_EQ(Panel()->HoveredRow(), 2);
    Hit('R', false);
    ASSERT_EQ(Controls()->started.size(), 2u);
    EXPECT_EQ(Controls()->started[1], Controls()->queues[2]);
    EXPECT_TRUE(project->NeedsSaving);
}

TEST_F(RenderToolTest, AnAviRowShowsNoFormatAndNoAudio) {
    Open();
    _Queue3Out* output = Controls()->queues[0]->outputs[0];
    output->SetInterface("AVI");
    // Audio is switched on so that the "-" can come only from the interface, not from audio being
    // off.
    output->SetProcessAudio(true);
    const std::vector<DrawnText> texts = Texts();
    EXPECT_EQ(Cell(texts, 0, 102)->text, "AVI");
    EXPECT_EQ(Cell(texts, 0, 182), nullptr);
    EXPECT_EQ(Cell(texts, 0, 838)->text, "-");
    // A sequence shows neither key frames nor audio nor a frame rate.
    output->SetInterface("Sequence");
    const std::vector<DrawnText> sequence = Texts();
    EXPECT_EQ(Cell(sequence, 0, 392), nullptr);
    EXPECT_EQ(Cell(sequence, 0, 838), nullptr);
    EXPECT_EQ(Cell(sequence, 0, 432), nullptr);
}

TEST_F(RenderToolTest, WidthAndHeightDragsKeepToTheirLimits) {
    Open();
    _Queue3Out* output = Controls()->queues[0]->outputs[0];
    // Width is in pixels above 0, a percentage below 0, and the input's own at 0. A drag adds 8
    // per pixel: 200 + 10 * 8 = 280. Percentages count in 16ths, so -50 dragged by 50 is (-800 +
    // 400) / 16 = -25. A drag that would cross 0 stops there, and -100 is the lower limit.
    const struct {
        int32_t start;
        float dx;
        int32_t expected;
        const char* shown;
    } drags[] = {
        {-50, -100, -100, "100%"}, // 16ths of a percent per 8 pixels: -800 - 800 is -100%
        {-50, -400, -100, "100%"}, {-50, 200, 0, "input"}, {-50, 50, -25, "25%"},
        {200, -30, 0, "input"},    {200, 10, 280, "280"},  {0, -20, -10, "10%"},
    };
    for (const auto& d : drags) {
        output->width = d.start;
        const PointI at = At(0, 562);
        // The press needs a pass of its own before the move, so that the drag starts from the
        // value and position at the press.
        Press(INPUT_LEFT, float(at.x), float(at.y));
        EXPECT_TRUE(Input());
        Move(float(at.x) + d.dx, float(at.y));
        EXPECT_TRUE(Input());
        EXPECT_EQ(output->width, d.expected) << d.start << " by " << d.dx;
        Release(INPUT_LEFT);
        Input();
        // The pass after the release must leave the value alone, and the check after it makes sure
        // that no drag is still active.
        EXPECT_EQ(output->width, d.expected) << d.start << " by " << d.dx;
        EXPECT_EQ(orvel::DragValue::ActiveId(), 0);
        const std::vector<DrawnText> texts = Texts();
        EXPECT_EQ(Cell(texts, 0, 562)->text, d.shown);
        // Height is hidden only while the width is a percentage.
        EXPECT_EQ(Cell(texts, 0, 612) == nullptr, d.expected < 0) << d.expected;
    }
    // Height: 8 per pixel, never below 0.
    output->width = 0;
    output->height = 100;
    const PointI at = At(0, 612);
    Press(INPUT_LEFT, float(at.x), float(at.y));
    Input();
    Move(float(at.x) - 50, float(at.y));
    Input();
    EXPECT_EQ(output->height, 0);
    Release(INPUT_LEFT);
    Input();
}

TEST_F(RenderToolTest, SaveAsFixesTheExtensionAndACancelKeepsTheName) {
    Open();
    _Queue3Out* output = Controls()->queues[0]->outputs[0];
    output->SetFilename("/out/keep.mov");
    const PointI row = At(0, 22);
    // Hovers the first row away from its leftmost text; S then acts on that row's output.
    Move(float(row.x + 250), float(row.y));
    requester.Cancel();
    Hit('S', false);
    ASSERT_EQ(requester.requests.size(), 1u);
    EXPECT_EQ(requester.requests[0].kind, RequesterKind::Save);
    EXPECT_EQ(output->fileName, "/out/keep.mov");
    requester.Answer("/out/new");
    Hit('S', false);
    EXPECT_EQ(output->fileName, "\\out\\new.mov"); // the internal form of the chosen path
    output->SetInterface("Sequence");
    output->SetFormat("jpg");
    requester.Answer("/out/frames.tif");
    Hit('S', false);
    // The extension the user typed is kept when it differs from the chosen format; the frame mark
    // and the format's own extension follow it.
    EXPECT_EQ(output->fileName, "\\out\\frames.tif#.jpg");
}

TEST(FixOutputExtensionTest, SequencesAndMovies) {
    // A sequence needs a '#' in the file name: it goes before a matching extension, or comes with
    // the extension at the end when they differ. A name that already has both is unchanged. A
    // movie keeps .mp4 where .mov is asked for, while .avi gets .mov added.
    const struct {
        const char* path;
        const char* extension;
        bool sequence;
        const char* expected;
    } cases[] = {
        {"/r/shot.tif", ".jpg", true, "/r/shot.tif#.jpg"},
        {"/r/shot.jpg", ".jpg", true, "/r/shot#.jpg"},
        {"/r/shot.#.jpg", ".jpg", true, "/r/shot.#.jpg"},
        {"/r/#/shot.jpg", ".jpg", true, "/r/#/shot#.jpg"}, // a '#' of a folder is no frame mark
        {"/r/shot.dpx", ".dpx", true, "/r/shot#.dpx"},
        // No '.' and an extension of the same (unknown) image type: "#" and the extension appended.
        {"/r/shot", ".xyz", true, "/r/shot#.xyz"},
        {"/r/a.mp4", ".mov", false, "/r/a.mp4"},
        {"/r/a.avi", ".mov", false, "/r/a.avi.mov"},
        {"/r/a", ".avi", false, "/r/a.avi"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FixOutputExtension(c.path, c.extension, c.sequence), c.expected)
            << c.path << " " << c.extension;
}

TEST_F(RenderToolTest, ARenderAdvancesOnlyWhileThePanelDraws) {
    Open();
    _Queue3* queue = Controls()->queues[0];
    // Frame 10 of 0 to 40 is a quarter. The panel runs from 50 to 950 here, so the bar goes from
    // 62 to 938 and its finished part ends at 62 + 876 / 4 = 281.
    queue->startFrame = 0;
    queue->endFrame = 40;
    queue->outputs[0]->currentFrame = 10;
    Move(5, 5);
    Hit('R', true); // the pass that starts the render also takes its first ten steps
    ASSERT_TRUE(Controls()->rendering);
    EXPECT_EQ(Controls()->steps, 10);
    // Texts and rectangles are both taken from this one recording, because another draw pass would
    // advance the render by ten more steps.
    std::vector<RecordedOp> drawn = Drawing(pane, [&] { ReviewTools().ProcessTool(Tool::Render, pane, 1); });
    EXPECT_EQ(Controls()->steps, 20);
    std::vector<DrawnText> texts = DrawnTexts(drawn);
    EXPECT_TRUE(Drawn(texts, "Hold ESC to cancel render"));
    EXPECT_FALSE(Drawn(texts, "Render")) << "no rows while rendering";
    EXPECT_FALSE(Drawn(texts, "Close"));
    EXPECT_TRUE(Drawn(texts, "Interface"));
    // The progress bar: a quarter done.
    const RectI panel = Panel()->Panel();
    std::vector<FilledRect> bar;
    for (const FilledRect& r : FilledRects(drawn))
        if (r.top == 350 + 61.0f && r.bottom == 350 + 73.0f) bar.push_back(r);
    ASSERT_EQ(bar.size(), 2u);
    EXPECT_EQ(bar[0].left, float(panel.left + 12));
    EXPECT_NEAR(bar[0].right, float(panel.left + 12) + (panel.right - panel.left - 24) / 4.0f, 0.5f);
    EXPECT_EQ(bar[1].right, float(panel.right - 12));

    // Tab closes the panel without cancelling: the render pauses.
    Hit(VK_TAB, false);
    EXPECT_FALSE(Panel()->IsActive());
    // The panel is closed, so this pass must leave the step count at 20.
    Texts();
    EXPECT_EQ(Controls()->steps, 20);
    EXPECT_EQ(Controls()->cancels, 0);
    // Opened again it goes on; Escape held cancels it and closes the panel.
    ReviewTools().InitRenderTool(nullptr, project, source);
    Texts();
    EXPECT_EQ(Controls()->steps, 30);
    Key(VK_ESCAPE, true);
    Texts();
    Key(VK_ESCAPE, false);
    EXPECT_EQ(Controls()->cancels, 1);
    EXPECT_FALSE(Panel()->IsActive());
}

TEST_F(RenderToolTest, ARowCallbackWithoutAViewOnlyLogs) {
    Open();
    RenderEntry entry{Controls(), Controls()->queues[0], Controls()->queues[0]->outputs[0], Panel()};
    // The message goes to standard output, so it is captured to be checked.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(Render_Tool::DoSlot(nullptr, 0, true, RectI{0, 0, 10, 10}, &entry, 1));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("ERROR: null brelView doSlot"), std::string::npos) << printed;
    // A call without a view must also leave the hovered entry unset.
    EXPECT_EQ(Panel()->HoveredEntry(), nullptr);
}

// The cut view's base draws the open panel over itself and gives it the view's input.
TEST_F(RenderToolTest, TheCutViewDrawsTheOpenPanelAndGivesItItsInput) {
    Open();
    WinView* target = window->AddWinView("Cut", true);
    target->SetRect(0, 0, 1000, 700);
    View_Cut cut;
    cut.Init("cut", &engine);
    cut.AddToWinView(target);
    cut.Attach(target);
    cut.UpdateLayout();
    target->RemoveView(&cut);
    // Opened again with the cut view as its view, where Open() passed null.
    ReviewTools().InitRenderTool(&cut, project, source);
    engine.Context()->renderStart();
    ASSERT_TRUE(cut.RenderStart());
    // Drops what was recorded so far, so that the texts below come from Draw() alone; they are
    // also read before RenderEnd can add to them.
    ops.clear();
    // Keeps whatever Draw() prints out of the test's output; the captured text is thrown away.
    testing::internal::CaptureStdout();
    cut.Draw();
    testing::internal::GetCapturedStdout();
    const std::vector<DrawnText> texts = DrawnTexts(ops);
    cut.RenderEnd();
    engine.Context()->renderEnd();
    EXPECT_TRUE(Drawn(texts, "Render out"));
    cut.Update(0.0f);
    EXPECT_TRUE(cut.redraw) << "an open panel redraws on every pass";
    Key(VK_TAB, true);
    cut.HandleInput();
    Key(VK_TAB, false);
    EXPECT_FALSE(Panel()->IsActive());
    cut.Shutdown();
}
