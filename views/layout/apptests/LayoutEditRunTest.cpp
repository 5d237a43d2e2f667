// The layout tool's column and row edits run for real: the Lua text each builds runs through the
// application with the real object API, finds the project and the layout by their quoted names
// (one with a quote in it) and adds or deletes the viewers, echoed once on the console; each run
// is one step of the edit history that undo and redo replay.
#include "project/EditHistory.h"
#include "project/ProjectOperations.h"
#include "project/ProjectServices.h"
#include "project/operations/tests/EditScriptsTestSupport.h"
#include "views/PlayerHost.h"
#include "views/layout/PlayerLayout.h"

#include <functional>
#include <utility>
#include <vector>

namespace {

class LayoutRunHost : public PlayerHost {
public:
    bool RunScript(int32_t language, const char* text, bool undo, bool echo) override {
        ++runs;
        EXPECT_TRUE(undo);
        EXPECT_TRUE(echo);
        const bool ran = ThePlx->RunScript(language, text, undo, echo);
        EXPECT_TRUE(ran) << text;
        return ran;
    }
    int runs = 0;
};

class LayoutEditRunTest : public editscripts::EditScriptsFixture {
protected:
    LayoutEditRunTest() {
        SetLuaRawApiBinder(BindLuaRawApi);
        SetPlayerHost(&host);
        app->echo = true;
        project->ReadOnly = 0;
    }
    ~LayoutEditRunTest() override { SetPlayerHost(nullptr); }

    std::string Cells(PlayerLayout_Layout* layout) {
        std::string text;
        for (auto& viewer : layout->viewers) {
            int32_t x = 0, y = 0;
            viewer->GetPosition(&x, &y);
            text += viewer->name + "@" + std::to_string(x) + "," + std::to_string(y) + " ";
        }
        return text;
    }

    // The cells with each viewer's frame offset and the item it shows.
    std::string State(PlayerLayout_Layout* layout) {
        std::string text = Cells(layout) + "|";
        for (auto& viewer : layout->viewers) {
            Thumb_Item* item = viewer->GetSourceItem(nullptr);
            text += " " + std::to_string(viewer->GetFrameOffset()) + ":" +
                    (item && item->name ? std::string(item->name->data(), item->name->size()) : "-");
        }
        return text;
    }

    LayoutRunHost host;
};

} // namespace

TEST_F(LayoutEditRunTest, TheEditsActOnALayoutWhoseNameHasAQuote) {
    PlayerLayout_Tool* tool = project->Layouts;
    ASSERT_NE(tool, nullptr);
    PlayerLayout_Layout* layout = tool->LayoutCreate("x");
    layout->name = "a\"b";
    tool->LayoutActivate(layout);
    layout->EnsureViewer();
    int32_t width = 0, height = 0;
    layout->viewers.front()->GetSize(&width, &height);
    const std::string w = std::to_string(width), h = std::to_string(height);

    const uint32_t lines = App_Plx::ConsoleLineCount();
    layout->AddColumn();
    EXPECT_EQ(host.runs, 1);
    EXPECT_GT(App_Plx::ConsoleLineCount(), lines) << "echoed";
    // The object API's ViewerCreate without a name makes unnamed viewers: the deletes go by index.
    EXPECT_EQ(Cells(layout), "view@0,0 @" + w + ",0 ");
    layout->AddRow();
    EXPECT_EQ(Cells(layout), "view@0,0 @" + w + ",0 @0," + h + " @" + w + "," + h + " ");
    layout->RemoveColumn();
    EXPECT_EQ(Cells(layout), "view@0,0 @0," + h + " ");
    layout->RemoveRow();
    EXPECT_EQ(Cells(layout), "view@0,0 ");
    EXPECT_EQ(host.runs, 4);
    EXPECT_EQ(tool->LayoutGet("default")->ViewerCount(), 0) << "no other layout was touched";
}

TEST_F(LayoutEditRunTest, ArbitraryLayoutNamesLoadTheirOwnLayout) {
    // A deterministic loop of names of arbitrary bytes (as project files of other users bring them):
    // each edit, its undo and its redo must find their own layout.
    PlayerLayout_Tool* tool = project->Layouts;
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0xff;
    };
    for (int round = 0; round < 40; ++round) {
        std::string name = "n" + std::to_string(round) + "_";
        const uint32_t length = next() % 12;
        for (uint32_t i = 0; i < length; ++i) {
            const char pick[] = {'"', '\\', '\n', '\r', ']', '[', '=', '\'', ' ', char(next() | 1)};
            name += pick[next() % sizeof pick];
        }
        name += "_" + std::to_string(round); // no other layout's name folds to this one
        PlayerLayout_Layout* layout = tool->LayoutCreate("x");
        layout->name = name;
        layout->EnsureViewer();
        const int runs = host.runs;
        layout->AddColumn();
        SCOPED_TRACE(name);
        EXPECT_EQ(host.runs, runs + 1);
        EXPECT_EQ(layout->ViewerCount(), 2);
        // The recorded texts quote the name as well: undo and redo find the same layout.
        ProjectOps().Undo();
        EXPECT_EQ(layout->ViewerCount(), 1);
        ProjectOps().Redo();
        EXPECT_EQ(layout->ViewerCount(), 2);
    }
}

TEST_F(LayoutEditRunTest, EachEditIsOneUndoStepThatRestoresTheViewers) {
    // A 2 x 2 grid built by the buttons, a drop-like run giving the second viewer a source and an
    // offset, then "<--", which deletes viewers from the middle of the list: undo walks back
    // through every state (the deleted viewers return at their places with name, offset and
    // source) and redo forward again.
    PlayerLayout_Tool* tool = project->Layouts;
    PlayerLayout_Layout* layout = tool->LayoutCreate("x");
    layout->name = "a\"b";
    tool->LayoutActivate(layout);
    layout->EnsureViewer();
    TruncateUndoHistory(0);

    std::vector<std::string> states = {State(layout)};
    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"-->", [&] { layout->AddColumn(); }},
        {"A", [&] { layout->AddRow(); }},
        {"drop",
         [&] {
             // What the drop of a carried item runs on a thumbnail.
             host.RunScript(
                 1,
                 "viewer = App():Project( \"Proj\" ):PlayerLayoutControl():LayoutGet( \"a\\\"b\" )"
                 ":ViewerGet( 1 )\nviewer:SourceReferenceName( \"ShotA\" )\nviewer:FrameOffset( 7 )\n",
                 true, true);
         }},
        {"<--", [&] { layout->RemoveColumn(); }},
        {"V", [&] { layout->RemoveRow(); }},
    };
    for (const auto& [what, press] : steps) {
        press();
        states.push_back(State(layout));
        EXPECT_NE(states.back(), states[states.size() - 2]) << what << " changed nothing";
        EXPECT_EQ(UndoPosition(), int32_t(states.size() - 1)) << what << " is one step";
    }
    EXPECT_NE(states[3].find("0:-"), std::string::npos);
    EXPECT_NE(states[3].find("7:ShotA"), std::string::npos) << states[3];
    EXPECT_EQ(Cells(layout), "view@0,0 ");

    for (size_t back = states.size() - 1; back > 0; --back) {
        ProjectOps().Undo();
        EXPECT_EQ(State(layout), states[back - 1]) << "undo of " << steps[back - 1].first;
    }
    EXPECT_EQ(UndoPosition(), 0);
    for (size_t forward = 1; forward < states.size(); ++forward) {
        ProjectOps().Redo();
        EXPECT_EQ(State(layout), states[forward]) << "redo of " << steps[forward - 1].first;
    }
    EXPECT_EQ(UndoRecords().size(), steps.size()) << "the replays recorded nothing of their own";
}

TEST_F(LayoutEditRunTest, ALayoutRenameOrDeleteByScriptEmptiesTheHistory) {
    // The recorded texts find their layout by name: once it is renamed or deleted they would act
    // on another layout, so such a run leaves nothing to undo.
    PlayerLayout_Tool* tool = project->Layouts;
    const char* const runs[] = {
        "App():Project():PlayerLayoutControl():LayoutGet( \"other\" ):Name( \"renamed\" )\n",
        "plc = App():Project():PlayerLayoutControl()\nplc:LayoutDelete( plc:LayoutGet( \"renamed\" ) )\n",
    };
    for (const char* text : runs) {
        PlayerLayout_Layout* layout =
            tool->LayoutGet("other") ? tool->LayoutGet("other") : tool->LayoutCreate("other");
        tool->LayoutActivate(layout);
        layout->EnsureViewer();
        TruncateUndoHistory(0);
        layout->AddColumn();
        ASSERT_EQ(UndoRecords().size(), 1u);
        EXPECT_FALSE(UndoRecords()[0]->undoScripts.empty());
        host.RunScript(1, text, true, true);
        SCOPED_TRACE(text);
        for (UndoRecord* record : UndoRecords())
            EXPECT_TRUE(record->undoScripts.empty() && record->redoScripts.empty());
    }
}
