// The clip copy buffer of each project, and its end when another program takes the clipboard.
#include "project/document/tests/ProjectTestSupport.h"

#include "platform/Window.h"
#include "platform/WindowServices.h"
#include "project/ProjectServices.h"
#include "script/testing/WaitFor.h"
#include "script/util/Spawn.h"
#include "script/util/UtilOps.h"

#include <chrono>
#include <string>

namespace {

using ProjectCopyBufferTest = ProjectFixture;

std::unique_ptr<StrBuf> InsertScript(const char* text) {
    return std::make_unique<StrBuf>(text);
}

std::vector<std::string> BufferOf(const PlxProject* project) {
    std::vector<std::string> texts;
    for (const auto& text : project->CopyBuffer)
        texts.emplace_back(text->Text());
    return texts;
}

int g_CopyBufferEngineStandIn;

} // namespace

TEST_F(ProjectCopyBufferTest, ACopyReplacesTheBufferAndEachProjectHasItsOwn) {
    PlxProject* a = NewProject("a");
    PlxProject* b = NewProject("b");
    a->SetCopyBuffer(InsertScript("first"));
    a->SetCopyBuffer(InsertScript("second"));
    EXPECT_EQ(BufferOf(a), std::vector<std::string>{"second"});
    EXPECT_TRUE(b->CopyBuffer.empty());
    b->SetCopyBuffer(InsertScript("b's"));
    Projects().ForgetCopiedClips(a);
    EXPECT_TRUE(a->CopyBuffer.empty());
    EXPECT_EQ(BufferOf(b), std::vector<std::string>{"b's"});
}

// The window layer hands every change of the clipboard, the program's own copies included, to the
// main window's clipboard hook: the buffers stay while the clipboard holds the program's copy and
// go once another program's text is there.
TEST_F(ProjectCopyBufferTest, BuffersStayWithTheProgramsOwnCopyAndGoWithAnotherProgramsText) {
    Window main(nullptr, reinterpret_cast<Engine2D*>(&g_CopyBufferEngineStandIn));
    ASSERT_TRUE(main.Open("CopyBuffer", 0, 0, 120, 80, false, 0));
    const NativeHandle previousMain = MainWindowHandle;
    MainWindowHandle = main.GetHandle();
    PlxProject* a = NewProject("a");
    PlxProject* b = NewProject("b");
    app->projects = {a, b};
    a->SetCopyBuffer(InsertScript("insert a"));
    b->SetCopyBuffer(InsertScript("insert b"));

    SetClipboardText("composition text");
    Application::OnClipboardLost(&main);
    EXPECT_EQ(BufferOf(a), std::vector<std::string>{"insert a"});
    EXPECT_EQ(BufferOf(b), std::vector<std::string>{"insert b"});

    const int setter = SpawnProcess({ProgramPath("ClipboardSetter"), "another program's text"});
    ASSERT_GT(setter, 0);
    EXPECT_TRUE(WaitFor(
        [&] {
            DispatchPendingMessages();
            return a->CopyBuffer.empty() && b->CopyBuffer.empty();
        },
        std::chrono::seconds(20)));
    KillProcess(setter);
    app->projects.clear();
    MainWindowHandle = previousMain;
}
