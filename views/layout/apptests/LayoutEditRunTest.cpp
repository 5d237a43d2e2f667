// The layout tool's column and row edits run for real: the Lua text each builds runs through the
// application with the real object API, finds the project and the layout by their quoted names
// (one with a quote in it) and adds or deletes the viewers, echoed once on the console.
#include "project/ProjectServices.h"
#include "project/operations/tests/EditScriptsTestSupport.h"
#include "views/PlayerHost.h"
#include "views/layout/PlayerLayout.h"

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
    // each edit must find its own layout and add its column there.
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
    }
}
