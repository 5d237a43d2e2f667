// The custom-field and notes popups on the real cut view, drawn through the recording device with
// injected input: the custom popup over cards that answer as the test says and metadata records
// the test fills (the rows once the card is ready, values formatted by their schema, "[Edit]",
// the double-width box, the sub of a field value with its bounded waits and what messages run
// during them may do, the lock order against the metadata thread), the notes popup over a chat
// (the scroll window, blank lines, the double click, the project without a file), and a seeded
// loop over hand-edited field lists and metadata.
#include "tools/tests/MiconPopupFixture.h"

#include "media/metadata/MetaData.h"
#include "platform/LoopClock.h"
#include "project/ProjectServices.h"
#include "project/document/ProjectWatcher.h"
#include "script/core/MessageLayer.h"

#include <atomic>
#include <limits>
#include <random>
#include <thread>

namespace {

ScriptVal Table(std::initializer_list<std::pair<const char*, ScriptVal>> entries) {
    ScriptVal table(SVT_Table);
    for (const auto& [key, value] : entries)
        table.FindKey(key) = value;
    return table;
}

// A "Custom" entry: name and key path (null: none), colour when given.
ScriptVal Field(const char* name, const char* path, std::vector<double> colour = {}) {
    ScriptVal entry = Entry(name, colour);
    if (path) entry.FindKey("Metadata") = path;
    return entry;
}

// The loop's clock: each pause of a wait moves it on by the step.
struct StepClock : LoopClock {
    StepClock() { SetLoopClock(this); }
    ~StepClock() override { SetLoopClock(nullptr); }
    double Now() override { return now; }
    void Sleep(double) override { now += step; }
    double now = 100.0, step = 0.25;
};

// The alpha of the text colour each drawn text had.
float AlphaOf(const std::vector<RecordedOp>& ops, const std::string& text) {
    double alpha = -1;
    for (const RecordedOp& op : ops) {
        if (op.opcode == 26) alpha = op.args[3];
        if (op.opcode == 28 && op.text == text) return float(alpha);
    }
    return -1;
}

std::vector<std::string> TextsOnly(const std::vector<RecordedOp>& ops) {
    std::vector<std::string> out;
    for (const DrawnLabel& t : Texts(ops))
        out.push_back(t.text);
    return out;
}

size_t Asked(const FakeCard& card, int32_t flags) {
    return size_t(std::count(card.asked.begin(), card.asked.end(), flags));
}

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

} // namespace

class MiconContentPopupTest : public MiconPopupTest {
public:
    void TearDown() override {
        ProjectWatcherStop();
        MiconPopupTest::TearDown();
    }
    // Puts a fake card into the slot in place of the view's own.
    FakeCard* Fake(int32_t clip, int32_t version) { return FakeSlotCard(cut, clip, version); }
    Custom_Tool* Custom() { return dynamic_cast<Custom_Tool*>(Frame(Tool::Custom)); }
    // Opens the custom popup on the slot after every popup has been closed through both stages
    // (a popup hidden on the same slot would take the icon's click for a second one).
    void OpenCustom(int32_t clip, int32_t version) {
        for (Tool tool : kPopups) {
            ReviewTools().CloseTool(tool);
            ReviewTools().ClosePopupIfRequested(tool);
        }
        OpenOn(Tool::Custom, clip, version);
    }
    // Clicks "[S]" of the custom popup's row, the log of the build kept.
    std::string ClickSub(int32_t row) {
        Click(SubPoint(Tool::Custom, row));
        // The messages dispatched while the build waited may have moved the hover to the display's
        // window.
        SetHoverWindow(recordWindow.get());
        return popupLog;
    }
    // Two clips of one version, a field of the custom list; the second clip's media stays pending
    // and its first request for metadata posts the callback to the display's window.
    FakeCard* StuckNeighbour(void (*callback)(void*)) {
        Build({2, 1});
        SetMicon("Custom", List({Field("Lens", "Lens")}));
        Show();
        Bind();
        Fake(0, 0)->Hold(NewRecord(Table({})));
        FakeCard* stuck = Fake(1, 0);
        stuck->answer = 1;
        stuck->onRender = [this, callback](FakeCard& self) {
            if (self.asked.back() == 8 && Asked(self, 8) == 1)
                PostMsg(main->GetHandle(), MSG_RUN_CALLBACK, MsgWParam(callback), 0);
        };
        return stuck;
    }
    // The versions of the sub's track "Track1", as the slots of the view's track they were made
    // from.
    std::vector<std::vector<std::pair<int32_t, int32_t>>> Built(Thumb_Item* made) {
        std::vector<std::vector<std::pair<int32_t, int32_t>>> out;
        _TrackM* built = made ? project->TrackGet(made, "Track1") : nullptr;
        if (!built) return out;
        for (int32_t c = 0; c < TrackClipCount(built); ++c) {
            out.emplace_back();
            _ClipM* clip = TrackClipAt(built, c);
            for (int32_t v = 0; v < ClipVersionCount(clip); ++v)
                for (int32_t k = 0; k < TrackClipCount(track); ++k)
                    for (int32_t l = 0; l < ClipVersionCount(TrackClipAt(track, k)); ++l)
                        if (ClipGetVersionItem(clip, v) == project->FindOriginalItem(static_cast<Thumb_Item*>(
                                                               ClipGetVersionItem(TrackClipAt(track, k), l))))
                            out.back().emplace_back(k, l);
        }
        return out;
    }
};

// ---- The custom popup: box and rows ----

TEST_F(MiconContentPopupTest, TheRowsComeOnceTheCardIsReadyWithValuesFormattedByTheirSchema) {
    Build({2, 1});
    SetMicon("Custom",
             List({Field("Lens", "Camera.Lens", {0, 1, 0, 0.25}), ScriptVal(5.0), Field("Shot", "Shot"),
                   Field("Plain", nullptr), Field("Empty", "Camera.Gone"), Field(nullptr, "Shot")}));
    Show();
    Bind();
    FakeCard* card = Fake(0, 0);
    card->answer = 1;
    MetaData* record =
        NewRecord(Table({{"Camera", Table({{"Lens", ScriptVal(35.75)}})}, {"Shot", ScriptVal("A010")}}),
                  Table({{"Camera", Table({{"Lens", Table({{"Type", ScriptVal("Int")}})}})}}));
    card->Hold(record);
    OpenCustom(0, 0);
    Custom_Tool* popup = Custom();
    ASSERT_NE(popup, nullptr);
    // Pending: the frame at once, no rows, and the card asked for its frame and metadata.
    EXPECT_EQ(TextsOnly(Draw()), (std::vector<std::string>{"Custom", "[Edit]"}));
    EXPECT_EQ(popup->HeldRecord(), nullptr);
    EXPECT_NE(std::find(card->asked.begin(), card->asked.end(), 10), card->asked.end());
    // Ready: the draw that sees it takes the record, the next one shows the rows, no click between.
    card->answer = 0;
    Draw();
    EXPECT_EQ(popup->HeldRecord(), record);
    const std::vector<RecordedOp> drawn = Draw();
    const std::vector<DrawnLabel> texts = Texts(drawn);
    const MiconPopup_Tool::Layout& box = popup->LastLayout();
    const RectI rect = card->GetRect();
    const int32_t r6 = rect.left - box.left;
    const int32_t w = (rect.right + r6) - box.left;
    EXPECT_EQ(box.right, box.left + 2 * w) << "twice as wide";
    ASSERT_NE(Find(texts, "Custom"), nullptr);
    EXPECT_EQ(Find(texts, "Custom")->x, box.left + 13);
    EXPECT_EQ(Find(texts, "Custom")->y, box.top + 13);
    ASSERT_NE(Find(texts, "[Edit]"), nullptr);
    EXPECT_EQ(Find(texts, "[Edit]")->x, box.right - 40);
    const auto line =
        std::find_if(drawn.begin(), drawn.end(), [](const RecordedOp& op) { return op.opcode == 21; });
    ASSERT_NE(line, drawn.end());
    EXPECT_EQ(line->args,
              (std::vector<double>{box.left + 13.5, box.top + 20.5, box.right - 13.5, box.top + 20.5}));
    // The widest name is 5 glyphs of 8 pixels: values start at L + 40 + 40.
    const int32_t valueX = box.left + 40 + 40;
    struct Row {
        const char* name;
        const char* value; // null: none
        bool sub;
    };
    const Row rows[] = {{"Lens", "35", true},
                        {"Shot", "A010", true},
                        {"Plain", nullptr, false},
                        {"Empty", nullptr, true},
                        {"?", "A010", true}};
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        const int32_t y = box.firstRow + int32_t(i) * box.rowHeight; // the number entry takes no row
        const DrawnLabel* name = Find(texts, rows[i].name, y);
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->x, box.left + 20);
        int32_t valuesHere = 0;
        for (const DrawnLabel& t : texts)
            if (t.y == y && t.x == valueX) ++valuesHere;
        EXPECT_EQ(valuesHere, rows[i].value ? 1 : 0);
        if (rows[i].value) {
            EXPECT_NE(Find(texts, rows[i].value, y), nullptr);
        }
        const DrawnLabel* sub = Find(texts, "[S]", y);
        EXPECT_EQ(sub != nullptr, rows[i].sub);
        if (sub) {
            EXPECT_EQ(sub->x, box.right - 30);
        }
    }
    // The entry's colour with alpha 1; an entry without one in the title's colour.
    EXPECT_EQ(Find(texts, "35")->g, 1.0f);
    EXPECT_EQ(Find(texts, "35")->r, 0.0f);
    EXPECT_EQ(AlphaOf(drawn, "Lens"), 1.0f);
    EXPECT_EQ(Find(texts, "Shot")->r, Find(texts, "Custom")->r);

    // Opening again drops the record until the card answers ready again.
    card->answer = 2;
    Click(IconPoint(0, 0, 2));
    Click(IconPoint(0, 0, 2));
    ASSERT_TRUE(ReviewTools().ToolActive(Tool::Custom));
    EXPECT_EQ(popup->HeldRecord(), nullptr);
    Draw();
    EXPECT_EQ(TextsOnly(Draw()), (std::vector<std::string>{"Custom", "[Edit]"}));
}

TEST_F(MiconContentPopupTest, TheDoubleBoxTakesTheNeighboursClicksAndAReadOnlyProjectOnlyCloses) {
    Build({1, 1});
    SetMicon("Custom", List({Field("Shot", "Shot")}));
    Show();
    Bind();
    FakeCard* card = Fake(0, 0);
    card->Hold(NewRecord(Table({{"Shot", ScriptVal("A010")}})));
    OpenCustom(0, 0);
    Draw();
    cut->ClearSelection();
    // The neighbour's card lies under the box: the popup takes the click.
    EXPECT_TRUE(Click(CardPoint(1, 0)));
    EXPECT_TRUE(ReviewTools().ToolActive(Tool::Custom));
    EXPECT_TRUE(cut->SelectedSlots().empty());
    // Read-only: "[S]" is dimmed and a click on it builds nothing and keeps the popup.
    project->ReadOnly = 1;
    const int32_t subs = project->SubCount();
    Push(INPUT_POINTER, 0, SubPoint(Tool::Custom, 0));
    const std::vector<DrawnLabel> texts = Texts(Draw());
    const DrawnLabel* sub = Find(texts, "[S]");
    ASSERT_NE(sub, nullptr);
    EXPECT_FLOAT_EQ(sub->r, 0.65f);
    ClickSub(0);
    EXPECT_EQ(project->SubCount(), subs);
    EXPECT_TRUE(ReviewTools().ToolActive(Tool::Custom));
    KeyPress(27);
    EXPECT_FALSE(ReviewTools().ToolActive(Tool::Custom));
    OpenCustom(0, 0);
    Click(CardPoint(0, 1) /* below the grid's rows */);
    EXPECT_FALSE(ReviewTools().ToolActive(Tool::Custom));
}

TEST_F(MiconContentPopupTest, EditAimsTheInstalledEditorAtTheVersionNodeOnlyWhileItExists) {
    Build({2, 1});
    SetMicon("Custom", List({Field("Shot", "Shot")}));
    Show();
    Bind();
    toolWindow = new orvel_Tool;
    toolWindow->IncRef();
    cut->toolWindow = toolWindow;
    static std::vector<RenderNode*> aimed;
    static std::vector<orvel::View*> made;
    static const MiconDialogHook hook{[]() -> orvel::View* {
                                          made.push_back(new orvel::View);
                                          return made.back();
                                      },
                                      [](orvel::View*, _TrackM* t, int32_t clip, int32_t version) {
                                          aimed.push_back(ClipFindVersion(TrackClipAt(t, clip), version));
                                      }};
    SetMiconDialogHook(Tool::Custom, &hook);
    aimed.clear();
    made.clear();
    OpenCustom(0, 1);
    const MiconPopup_Tool::Layout box = Frame(Tool::Custom)->LastLayout();
    Click({box.right - 38, box.top + 15});
    ASSERT_EQ(aimed.size(), 1u);
    EXPECT_EQ(aimed[0], ClipFindVersion(TrackClipAt(track, 0), 1));
    EXPECT_TRUE(ReviewTools().ToolActive(Tool::Custom)) << "the popup stays open";
    // A version that is gone: nothing is made.
    Frame(Tool::Custom)->OpenDialog(project, cut, cut->ownerItem, track, 0, 7);
    Frame(Tool::Custom)->OpenDialog(project, cut, cut->ownerItem, track, 4, 0);
    EXPECT_EQ(made.size(), 1u);
    for (orvel::View* dialog : made)
        toolWindow->RemoveView(dialog);
}

// ---- The sub of a field value ----

TEST_F(MiconContentPopupTest, TheSubOfAFieldValueMatchesEqualOrAbsentValuesAndNeverMissingMedia) {
    struct Case {
        const char* name;
        ScriptVal field;
        std::pair<int32_t, int32_t> openOn;
        const char* subName;
        std::vector<std::vector<std::pair<int32_t, int32_t>>> built;
    };
    const Case cases[] = {
        {"versions without a value collect each other, missing media never",
         Field("Lens", "Camera.Lens"),
         {0, 0},
         "Lens",
         {{{0, 0}, {0, 1}, {0, 2}}, {{1, 0}}}},
        {"equal values, the entry nameless",
         Field(nullptr, "Shot"),
         {0, 1},
         "CustomSub",
         {{{0, 1}}, {{1, 0}}}},
        {"equal numbers in nested tables", Field("Iso", "Camera.Iso"), {0, 2}, "Iso", {{{0, 1}, {0, 2}}}},
    };
    Build({3, 2});
    Bind();
    // (0, 0): nothing; (0, 1): Shot A, Iso 800; (0, 2): Iso 800; (1, 0): Shot A; (1, 1): missing media.
    const ScriptVal data[] = {
        Table({}), Table({{"Shot", ScriptVal("A")}, {"Camera", Table({{"Iso", ScriptVal(800.0)}})}}),
        Table({{"Camera", Table({{"Iso", ScriptVal(800.0)}})}}), Table({{"Shot", ScriptVal("A")}}),
        Table({})};
    const std::pair<int32_t, int32_t> slots[] = {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The view's sub again, with fresh cards.
        Show();
        for (size_t i = 0; i < std::size(slots); ++i) {
            FakeCard* card = Fake(slots[i].first, slots[i].second);
            card->Hold(NewRecord(data[i]));
            if (i == 4) card->answer = 2;
        }
        SetMicon("Custom", List({c.field}));
        OpenCustom(c.openOn.first, c.openOn.second);
        Draw();
        ASSERT_NE(Custom()->HeldRecord(), nullptr);
        const int32_t subs = project->SubCount();
        TruncateUndoHistory(0);
        ClickSub(0);
        ASSERT_EQ(project->SubCount(), subs + 1);
        Thumb_Item* made = project->SubGet(subs);
        EXPECT_STREQ(made->Name(), c.subName);
        EXPECT_EQ(Built(made), c.built);
        EXPECT_EQ(cut->LoadedTrack(), project->TrackGet(made, "Track1")) << "loaded into the view";
        EXPECT_TRUE(UndoRecords().empty()) << "not recorded";
        EXPECT_FALSE(ReviewTools().ToolActive(Tool::Custom));
    }
}

TEST_F(MiconContentPopupTest, AWaitEndsAfterItsBoundAndTheWindowsMessagesRunMeanwhile) {
    StepClock clock;
    static bool handled = false;
    handled = false;
    FakeCard* stuck = StuckNeighbour(+[](void*) { handled = true; });
    OpenCustom(0, 0);
    Draw();
    const int32_t subs = project->SubCount();
    const std::string log = ClickSub(0);
    EXPECT_TRUE(handled) << "a message posted during the wait is handled";
    EXPECT_EQ(Count(log, "WARNING"), 1u) << log;
    EXPECT_NE(log.find("(clip 1, version 0)"), std::string::npos) << log;
    EXPECT_GE(clock.now - 100.0, Custom_Tool::kMediaWaitSeconds);
    EXPECT_LT(clock.now - 100.0, Custom_Tool::kMediaWaitSeconds + 1.0);
    ASSERT_EQ(project->SubCount(), subs + 1);
    EXPECT_EQ(Built(project->SubGet(subs)),
              (std::vector<std::vector<std::pair<int32_t, int32_t>>>{{{0, 0}}}));

    // A record that never completes ends the same way.
    Show();
    Fake(0, 0)->Hold(NewRecord(Table({})));
    stuck = Fake(1, 0);
    MetaData* never = NewRecord(Table({}));
    auto* below = new MetaData(); // state 0: not loaded
    below->IncRef();
    never->SetPending(below);
    stuck->Hold(never);
    OpenCustom(0, 0);
    Draw();
    clock.now = 100.0;
    EXPECT_EQ(Count(ClickSub(0), "WARNING"), 1u);
    EXPECT_EQ(Built(project->SubGet(subs + 1)),
              (std::vector<std::vector<std::pair<int32_t, int32_t>>>{{{0, 0}}}));
}

TEST_F(MiconContentPopupTest, AProjectClosedByAMessageDuringTheWaitStopsTheBuild) {
    StepClock clock;
    static App_Plx* closing = nullptr;
    closing = &app;
    FakeCard* stuck = StuckNeighbour(+[](void*) { closing->projects.clear(); });
    OpenCustom(0, 0);
    Draw();
    const int32_t subs = project->SubCount();
    ClickSub(0);
    app.projects.push_back(project);
    EXPECT_EQ(Asked(*stuck, 8), 1u) << "no further request once the project is gone";
    EXPECT_EQ(project->SubCount(), subs + 1) << "what was built stays";
    EXPECT_EQ(cut->LoadedTrack(), track) << "and is not loaded";
    EXPECT_FALSE(ReviewTools().ToolActive(Tool::Custom));
}

TEST_F(MiconContentPopupTest, AThreadTakingARecordThenTheMiconLockNeverDeadlocksWithThePopup) {
    Build({2, 2});
    SetMicon("Custom", List({Field("Lens", "Lens"), Field("Shot", "Shot")}));
    Bind();
    // The test's own references: the cards come and go with every sub loaded.
    std::vector<orvel::ObjRef> records;
    for (int v = 0; v < 4; ++v)
        records.emplace_back(NewRecord(Table({{"Lens", ScriptVal(double(v % 2))}})));
    std::atomic<bool> stop{false};
    std::thread metadataThread([&] {
        for (size_t i = 0; !stop.load(); ++i) {
            auto* record = static_cast<MetaData*>(records[i % records.size()].Get());
            record->ObtainLock();
            {
                std::scoped_lock guard(app.lock);
                record->data.FindKey("Shot") = ScriptVal(double(i % 3));
            }
            record->ReleaseLock();
        }
    });
    for (int round = 0; round < 20; ++round) {
        Show();
        for (int32_t c = 0; c < 2; ++c)
            for (int32_t v = 0; v < 2; ++v)
                Fake(c, v)->Hold(static_cast<MetaData*>(records[size_t(2 * c + v)].Get()));
        OpenCustom(round % 2, 0);
        Draw();
        Draw();
        ClickSub(round % 2);
    }
    stop = true;
    metadataThread.join();
    EXPECT_GE(project->SubCount(), 20);
}

// ---- The notes popup ----

class NotesPopupTest : public MiconContentPopupTest {
public:
    void SetUp() override {
        MiconContentPopupTest::SetUp();
        if (HasFatalFailure()) return;
        project->Path.Set((temp / "Proj.plxprj").c_str(), project);
    }
    // The chat of the version's media item, of one line per text.
    ProjectChat* ChatOf(int32_t clip, int32_t version, const std::vector<std::string>& lines) {
        Thumb_Item* item = project->FindOriginalItem(cut->GridItem(clip, version));
        ProjectChat* chat = item && item->Name() ? project->GetChat(item->Name()) : nullptr;
        if (!chat) return nullptr;
        chat->lines.clear();
        for (const std::string& text : lines)
            chat->lines.push_back({text, "ann", "vm", "20250101-120000"});
        return chat;
    }
    bool DoubleClick(PointI p) {
        Push(INPUT_POINTER, 0, p);
        InputState* input = recordWindow->GetInput();
        input->PushEvent(recordWindow->GetHandle(), INPUT_LEFT, 10, true, float(p.x), float(p.y));
        while (input->QueueLength() != 0)
            input->ProcessPending();
        const bool used = Pass();
        Push(INPUT_LEFT, 0, p);
        return used;
    }
};

TEST_F(NotesPopupTest, TheLinesShownEndScrollLinesBeforeTheNewestAndBlankLinesTakeHalfALine) {
    Build({1});
    Show();
    Bind();
    std::vector<std::string> words;
    for (int i = 0; i < 40; ++i)
        words.push_back("w" + std::to_string(i));
    ASSERT_NE(ChatOf(0, 0, words), nullptr);
    OpenOn(Tool::Info, 0, 0);
    Thumb_Item* card = cut->GridItem(0, 0);
    const MiconPopup_Tool::Layout& box = Frame(Tool::Info)->LastLayout();
    const int32_t h = box.lineHeight;
    const int32_t v = (box.bottom - box.top - 29) / h;
    const int32_t n = 2 * 40 - 1; // a blank line between two chat lines
    ASSERT_LT(v, n);
    struct Case {
        int32_t scroll, stored;
        int32_t last; // the newest wrapped line shown
    };
    const Case cases[] = {{0, 0, n - 1}, {6, 6, n - 7}, {500, n, v}, {-3, 0, n - 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scroll);
        card->chatLineOffset = c.scroll;
        const std::vector<DrawnLabel> texts = Texts(Draw());
        EXPECT_EQ(card->chatLineOffset, c.stored);
        // Lines last - v .. last; the chat's words stand at the even ones.
        std::vector<std::string> expected{"Notes"};
        int32_t y = box.top + 37;
        std::vector<int32_t> ys;
        for (int32_t i = c.last - v; i <= c.last; ++i) {
            if (i % 2 == 0) {
                expected.push_back(words[size_t(i / 2)]);
                ys.push_back(y);
                y += h;
            } else {
                y += h / 2;
            }
        }
        std::vector<std::string> shown;
        std::vector<int32_t> shownY;
        for (const DrawnLabel& t : texts) {
            shown.push_back(t.text);
            if (t.text != "Notes") {
                shownY.push_back(t.y);
                EXPECT_EQ(t.x, box.left + 10);
            }
        }
        EXPECT_EQ(shown, expected);
        EXPECT_EQ(shownY, ys);
    }
    // The title centred over the box.
    const std::vector<DrawnLabel> texts = Texts(Draw());
    EXPECT_EQ(Find(texts, "Notes")->x, (box.left + box.right) / 2 - 20);
    EXPECT_EQ(Find(texts, "Notes")->y, box.top + 13);
}

TEST_F(NotesPopupTest, AFewLinesShowWholeAndTheShownChatIsPromoted) {
    Build({1});
    Show();
    Bind();
    ASSERT_NE(ChatOf(0, 0, {"one", "", "three"}), nullptr);
    ProjectWatcherStart(&app, project);
    OpenOn(Tool::Info, 0, 0);
    ProjectWatcherBeginFrame();
    const std::vector<DrawnLabel> texts = Texts(Draw());
    EXPECT_EQ(WatchVisibleCount.Get(), 2) << "the chat on screen is counted";
    const MiconPopup_Tool::Layout& box = Frame(Tool::Info)->LastLayout();
    const int32_t h = box.lineHeight;
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[1].text, "one");
    EXPECT_EQ(texts[1].y, box.top + 37);
    EXPECT_EQ(texts[2].text, "three");
    // one, blank, an empty chat line, blank, three: three half lines after "one".
    EXPECT_EQ(texts[2].y, box.top + 37 + h + 3 * (h / 2));
    // An empty chat: the frame only.
    ChatOf(0, 0, {});
    EXPECT_EQ(TextsOnly(Draw()), (std::vector<std::string>{"Notes"}));
}

TEST_F(NotesPopupTest, ACardWithoutProjectLogsOnEveryDrawAndShowsTheFrameOnly) {
    Build({1});
    Show();
    Bind();
    ChatOf(0, 0, {"hello"});
    OpenOn(Tool::Info, 0, 0);
    Thumb_Item* card = cut->GridItem(0, 0);
    PlxProject* owner = card->project;
    card->project = nullptr;
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(TextsOnly(Draw()), (std::vector<std::string>{"Notes"}));
        EXPECT_EQ(Count(drawLog, "ERROR: point item doesnt have project\n"), 1u) << drawLog;
    }
    card->project = owner;
    EXPECT_EQ(TextsOnly(Draw()), (std::vector<std::string>{"Notes", "hello"}));
}

TEST_F(NotesPopupTest, ADoubleClickOpensTheChatOrAsksForTheProjectToBeSaved) {
    Build({1});
    Show();
    Bind();
    ChatOf(0, 0, {"hello"});
    const PointI inside = EmptyPoint(0, 0);
    // The chat opens in the docked panes, or in a window of its own named in the log.
    auto chatOpened = [&] { return app.chatPanesShown || popupLog.find("open chat '") != std::string::npos; };
    // A single press: consumed, nothing else.
    OpenOn(Tool::Info, 0, 0);
    app.chatPanesShown = false;
    EXPECT_TRUE(Click(inside));
    EXPECT_TRUE(ReviewTools().ToolActive(Tool::Info));
    EXPECT_FALSE(chatOpened());
    // A double click in a read-only project opens the chat and closes the popup.
    project->ReadOnly = 1;
    EXPECT_TRUE(DoubleClick(inside));
    EXPECT_TRUE(chatOpened()) << popupLog;
    EXPECT_FALSE(ReviewTools().ToolActive(Tool::Info));
    EXPECT_FALSE(ReviewTools().DialogBoxShowing());
    // A project without a file: the message box asking to save it, no chat.
    app.CloseChatPanes();
    project->Path.Set("", project);
    OpenOn(Tool::Info, 0, 0);
    EXPECT_TRUE(DoubleClick(inside));
    EXPECT_TRUE(ReviewTools().DialogBoxShowing());
    EXPECT_FALSE(chatOpened());
    EXPECT_FALSE(ReviewTools().ToolActive(Tool::Info));
    ReviewTools().DeleteDialogBox();
}

// ---- Hand-edited field lists and metadata ----

namespace {

ScriptVal ContentRandomValue(std::mt19937& random, int depth) {
    switch (random() % (depth > 3 ? 4 : 5)) {
    case 0:
        return ScriptVal(double(int(random() % 2000) - 1000) / 7.0);
    case 1:
        return ScriptVal(random() % 2 ? std::numeric_limits<double>::quiet_NaN()
                                      : std::numeric_limits<double>::infinity());
    case 2: {
        static const char* texts[] = {"", "A010", "\xc3\xa9t\xc3\xa9", "\xff\xfe", "Lens"};
        return ScriptVal(texts[random() % 5]);
    }
    case 3:
        return ScriptVal();
    default: {
        ScriptVal table(SVT_Table);
        static const char* keys[] = {"a", "b", "Camera", "Lens", "1", "Type"};
        const int n = int(random() % 4);
        for (int i = 0; i < n; ++i)
            table.FindKey(keys[random() % 6]) = ContentRandomValue(random, depth + 1);
        if (random() % 3 == 0) table.FindKey(1.0) = ContentRandomValue(random, depth + 1);
        return table;
    }
    }
}

ScriptVal ContentRandomPath(std::mt19937& random) {
    switch (random() % 8) {
    case 0:
        return ScriptVal("");
    case 1:
        return ScriptVal(".");
    case 2:
        return ScriptVal("a..b");
    case 3: {
        std::string deep = "a";
        for (int i = 0; i < 199; ++i)
            deep += ".a";
        return ScriptVal(deep.c_str());
    }
    case 4:
        return ScriptVal(double(random() % 5));
    case 5:
        return ScriptVal("Camera.Lens");
    default:
        return ContentRandomValue(random, 2);
    }
}

// A Data or Schema table: sometimes the 200-deep chain the deep path follows.
ScriptVal ContentRandomTable(std::mt19937& random) {
    if (random() % 6 == 0) {
        ScriptVal leaf = ContentRandomValue(random, 3);
        for (int i = 0; i < 200; ++i) {
            ScriptVal up(SVT_Table);
            up.FindKey("a") = leaf;
            leaf = up;
        }
        return leaf;
    }
    ScriptVal table = ContentRandomValue(random, 0);
    return table.IsTable() ? table : ScriptVal(SVT_Table);
}

} // namespace

TEST_F(MiconContentPopupTest, HandEditedFieldsAndMetadataNeverFault) {
    Build({2, 1});
    Show();
    Bind();
    StepClock clock;
    std::vector<FakeCard*> cards;
    auto fakeAll = [&] { cards = {Fake(0, 0), Fake(0, 1), Fake(1, 0)}; };
    fakeAll();
    std::mt19937 random(119);
    const int32_t subsBefore = project->SubCount();
    for (int round = 0; round < 2000; ++round) {
        SCOPED_TRACE(round);
        ScriptVal list(SVT_Table);
        const int entries = int(random() % 5);
        for (int i = 1; i <= entries; ++i) {
            if (random() % 6 == 0) {
                list.FindKey(double(i)) = ContentRandomValue(random, 2);
                continue;
            }
            ScriptVal entry(SVT_Table);
            if (random() % 3) entry.FindKey("Name") = ContentRandomValue(random, 3);
            if (random() % 5) entry.FindKey("Metadata") = ContentRandomPath(random);
            if (random() % 2) entry.FindKey("Color") = ContentRandomValue(random, 2);
            list.FindKey(double(i)) = entry;
        }
        SetMicon("Custom", random() % 12 == 0 ? ContentRandomValue(random, 2) : list);
        for (FakeCard* card : cards) {
            card->answer = int32_t(random() % 3);
            ScriptVal data = ContentRandomTable(random), schema = ContentRandomTable(random);
            card->Hold(random() % 5 ? NewRecord(data, schema) : nullptr);
        }
        const int32_t clip = int32_t(random() % 2);
        Click(IconPoint(clip, 0, 2));
        if (!ReviewTools().ToolActive(Tool::Custom)) Click(IconPoint(clip, 0, 2));
        Draw();
        Draw();
        if (random() % 3 == 0) {
            ClickSub(int32_t(random() % 4));
            if (cut->LoadedTrack() != track) {
                Show();
                fakeAll();
            }
        } else {
            Push(INPUT_POINTER, 0, SubPoint(Tool::Custom, int32_t(random() % 4)));
            Pass();
        }
        if (random() % 8 == 0) KeyPress(27);
    }
    EXPECT_GE(project->SubCount(), subsBefore);
}
