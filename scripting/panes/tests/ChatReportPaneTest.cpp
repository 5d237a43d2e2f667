// The chat and report windows of the application on the test display: the chat log renders a
// project's chat from project services that record what the panes ask, refreshes once a second
// and only when the line count changed, posts the entry pane's text on Shift+Enter, and a separate
// chat window closes itself when its project is gone; F9 in a report window hands subject and
// description to a stand-in mail program that records its arguments.
#include "app/App_Plx.h"
#include "engine/WinView.h"
#include "platform/MapiMail.h"
#include "platform/ProgramFolders.h"
#include "platform/VirtualKeys.h"
#include "platform/Window.h"
#include "platform/WindowServices.h"
#include "project/ProjectServices.h"
#include "script/testing/PixelProbe.h"
#include "script/testing/ScreenPicture.h"
#include "script/testing/TempFolder.h"
#include "script/testing/WaitFor.h"
#include "script/util/NativePath.h"
#include "scripting/panes/ScriptPaneHost.h"
#include "scripting/panes/View_Script.h"
#include "scripting/panes/tests/ChatTestProjects.h"
#include "scripting/panes/tests/ScriptPaneTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace scriptpane_test;
using chat_test::ChatProjects;

namespace {

class ChatReportTest : public PaneFixture {
protected:
    void SetUp() override {
        SetProjectServices(&projects);
        PaneFixture::SetUp();
        project = projects.Add("Show");
    }
    void TearDown() override {
        PaneFixture::TearDown();
        SetProjectServices(nullptr);
    }

    // A separate chat window showing the chat of the project (item: an item name, null for the
    // project's own chat), rendered once.
    Window* OpenChatWindow(const char* name, const char* item = nullptr) {
        Window* window = app.CreateWindow(WK_Chat, name);
        if (!window) return nullptr;
        View_Script* entryPane = nullptr;
        View_Script* logPane = app.FindChatPanes(window, &entryPane);
        if (!logPane || !entryPane) return nullptr;
        logPane->SetChat(project, const_cast<char*>(item));
        logPane->RefreshChat();
        entryPane->SyncControl();
        return window;
    }
    // Keys as the chat log takes them while the user types in the entry pane.
    void ChatKey(Window* window, uint32_t modifiers, uint32_t key) {
        View_Script* logPane = app.FindChatPanes(window, nullptr);
        PressKey(window, modifiers, key, [&] { logPane->HandleInput(); });
    }
    View_Script* entry(Window* window) {
        View_Script* entryPane = nullptr;
        app.FindChatPanes(window, &entryPane);
        return entryPane;
    }
    bool IsOpen(Window* window) {
        app.ProcessCloseQueue();
        return std::find(app.windows.begin(), app.windows.end(), window) != app.windows.end();
    }
    // The text with the style of each byte ("1" date, "2" writer, "T" text, "0" unstyled).
    static std::string Styles(View_Script* pane) {
        const EditorDocument& document = pane->GetNativeHandle()->Document();
        std::string styles;
        for (size_t at = 0; at < document.Length(); ++at) {
            const int style = document.StyleAt(at);
            styles += style == STYLE_DEFAULT ? 'T' : char('0' + style);
        }
        return styles;
    }

    ChatProjects projects;
    PlxProject* project = nullptr;
};

// Pieces of the expected log: text and the style letter of its bytes.
struct Piece {
    std::string text;
    char style;
};

TEST_F(ChatReportTest, ChatLinesRenderWithTheirStylesAndOnlyWhenTheLineCountChanged) {
    Window* window = OpenChatWindow("render");
    ASSERT_NE(window, nullptr);
    View_Script* log = app.FindChatPanes(window, nullptr);
    ProjectChat& chat = projects.Chat(project, "project_global_chat");
    struct {
        const char* name;
        ChatLine line;
        std::vector<Piece> shown;
    } cases[] = {
        {"full line",
         {"hello", "ann", "ws1", "20240305-140709"},
         {{"(2024-03-05 14:07:09)", '1'}, {" ann@ws1", '2'}, {" : hello\n", 'T'}}},
        {"neither user nor computer",
         {"hello", "", "", "20240305-140709"},
         {{"(2024-03-05 14:07:09)", '1'}, {"hello\n", 'T'}}},
        {"user only",
         {"hi", "bob", "", "20240305-140709"},
         {{"(2024-03-05 14:07:09)", '1'}, {" bob", '2'}, {" : hi\n", 'T'}}},
        {"no text", {"", "ann", "ws1", "20240305-140709"}, {}},
        {"short date", {"x", "", "", "20240305-14"}, {{"(2024-03-05 14::)", '1'}, {"x\n", 'T'}}},
        {"no date", {"x", "ann", "", ""}, {{" ann", '2'}, {" : x\n", 'T'}}},
        {"UTF-8 passes unchanged", {"grüße ✓", "zoë", "", ""}, {{" zoë", '2'}, {" : grüße ✓\n", 'T'}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        chat.lines.assign(1, c.line);
        log->chatShownLines = -1;
        log->RefreshChat();
        std::string text, styles;
        for (const Piece& piece : c.shown) {
            text += piece.text;
            styles += std::string(piece.text.size(), piece.style);
        }
        EXPECT_EQ(log->GetText(), text + "\n\n\n");
        EXPECT_EQ(Styles(log), styles + "000");
        EXPECT_EQ(log->chatShownLines, 1);
        // Rendered without leaving the log writable, the caret at the end.
        EXPECT_EQ(log->SendEditor(SCI_GETREADONLY), 1);
        EXPECT_EQ(log->SendEditor(SCI_GETCURRENTPOS), log->SendEditor(SCI_GETLENGTH));
    }

    // Two lines in order; a changed text under an unchanged count is not drawn again.
    chat.lines = {{"one", "ann", "ws1", "20240305-140709"}, {"two", "bob", "ws2", "20240305-140710"}};
    log->RefreshChat();
    const std::string two = log->GetText();
    EXPECT_EQ(two, "(2024-03-05 14:07:09) ann@ws1 : one\n(2024-03-05 14:07:10) bob@ws2 : two\n\n\n\n");
    chat.lines[0].text = "changed";
    log->RefreshChat();
    EXPECT_EQ(log->GetText(), two);
    chat.lines.push_back({"three", "", "", ""});
    log->RefreshChat();
    EXPECT_NE(log->GetText().find("changed"), std::string::npos);
    EXPECT_NE(log->GetText().find("three\n"), std::string::npos);

    // An item's chat has the item's name; another target renders again.
    projects.Chat(project, "shot_010").lines = {{"item line", "", "", ""}};
    log->SetChat(project, const_cast<char*>("SHOT_010"));
    log->RefreshChat();
    EXPECT_EQ(log->GetText(), "item line\n\n\n\n");
}

TEST_F(ChatReportTest, TheLogRefreshesAtOnceAfterInitThenAboutOnceASecond) {
    View_Script log(SPM_Chat);
    log.Init("chatlog", nullptr);
    log.SetChat(project, nullptr);
    const int before = projects.finds;
    log.Update(0.02f);
    EXPECT_EQ(projects.finds, before + 1);
    log.Update(0.5f);
    log.Update(0.49f);
    EXPECT_EQ(projects.finds, before + 1);
    log.Update(0.02f);
    EXPECT_EQ(projects.finds, before + 2);
    // Without a target the refreshes look nothing up.
    log.SetChat(nullptr, nullptr);
    log.Update(2.0f);
    EXPECT_EQ(projects.finds, before + 2);
}

TEST_F(ChatReportTest, ASeparateChatWindowClosesWhenItsChatIsGoneTheMainWindowsPanesStay) {
    // The main window's docked chat of the project.
    projects.Chat(project, "project_global_chat").lines = {{"docked", "", "", ""}};
    app.SetMainLayout(app.MainWindow(), 1);
    app.OpenChat(project, nullptr, 0);
    View_Script* docked = app.FindChatPanes(app.MainWindow(), nullptr);
    ASSERT_NE(docked, nullptr);
    EXPECT_EQ(docked->GetText(), "docked\n\n\n\n");

    // An item chat without a line yet keeps its window for the first line.
    Window* item = OpenChatWindow("item", "shot_020");
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(IsOpen(item));
    projects.Chat(project, "shot_020").lines = {{"first", "", "", ""}};
    app.FindChatPanes(item, nullptr)->RefreshChat();
    EXPECT_TRUE(IsOpen(item));
    // Once shown, its removal closes the window.
    projects.RemoveChat(project, "shot_020");
    app.FindChatPanes(item, nullptr)->RefreshChat();
    EXPECT_FALSE(IsOpen(item));

    Window* separate = OpenChatWindow("gone");
    ASSERT_NE(separate, nullptr);
    EXPECT_TRUE(IsOpen(separate));
    projects.Remove(project);
    Pass(); // the first pass after the change refreshes both logs
    Pass();
    EXPECT_FALSE(IsOpen(separate));
    docked->RefreshChat();
    EXPECT_TRUE(IsOpen(app.MainWindow()));
    EXPECT_TRUE(app.chatPanesShown);
    EXPECT_EQ(docked->GetText(), "docked\n\n\n\n");
}

TEST_F(ChatReportTest, ShiftEnterPostsTheEntryTextEscLeavesASeparateWindowOpen) {
    Window* window = OpenChatWindow("post", "shot_030");
    ASSERT_NE(window, nullptr);
    View_Script* entry = nullptr;
    View_Script* log = app.FindChatPanes(window, &entry);

    // Nothing in the entry pane: nothing written.
    ChatKey(window, 1, VK_RETURN);
    EXPECT_TRUE(projects.written.empty());
    EXPECT_EQ(log->GetText(), "");

    // The first line of an item's chat makes the chat.
    entry->AppendText("looks good ✓");
    ChatKey(window, 1, VK_RETURN);
    EXPECT_EQ(projects.written, (std::vector<std::string>{"shot_030: looks good ✓"}));
    EXPECT_EQ(entry->GetText(), "");
    EXPECT_EQ(log->GetText(), "(2026-12-14 17:18:00) me@box : looks good ✓\n\n\n\n");
    ChatKey(window, 1, VK_RETURN);
    EXPECT_EQ(projects.written.size(), 1u);

    // Esc concerns only the main window's docked chat.
    const uint32_t mainLayout = app.MainWindow()->appLayoutMode;
    ChatKey(window, 0, VK_ESCAPE);
    EXPECT_TRUE(IsOpen(window));
    EXPECT_EQ(app.MainWindow()->appLayoutMode, mainLayout);
}

TEST_F(ChatReportTest, EscInTheMainWindowsChatUndocksItAndCtrlArrowsMoveThePlayer) {
    projects.Chat(project, "project_global_chat");
    app.SetMainLayout(app.MainWindow(), 1);
    app.OpenChat(project, nullptr, 0);
    ASSERT_TRUE(app.chatPanesShown);
    Window* main = app.MainWindow();
    ChatKey(main, 2, VK_RIGHT);
    ChatKey(main, 2, VK_LEFT);
    ChatKey(main, 3, VK_RIGHT);
    ChatKey(main, 3, VK_LEFT);
    const std::vector<int32_t> sent =
        app.GetTrackView() ? std::vector<int32_t>{6, 2, 10, 9} : std::vector<int32_t>{};
    EXPECT_EQ(projects.commands, sent);
    ChatKey(main, 0, VK_ESCAPE);
    EXPECT_FALSE(app.chatPanesShown);
    EXPECT_EQ(main->appLayoutMode, 1u);
}

// The docked chat as a user meets it: opened on a card of the cut view, both panes show on the
// screen in their colours (read-only log darker than the entry), a click puts the keyboard into the
// entry, typed text goes there, and Shift+Enter writes it into the card's chat.
TEST_F(ChatReportTest, TheDockedChatShowsOnScreenAndAClickedTypedNoteIsPosted) {
    Window* main = app.MainWindow();
    KeepContents(static_cast<SDL_Window*>(main->GetSdlWindow()));
    app.SetMainLayout(main, 1);
    app.OpenChat(project, const_cast<char*>("shot_030"), 0);
    ASSERT_TRUE(app.chatPanesShown);
    WinView* logPane = app.FindPane(main, "ChatLog");
    WinView* entryPane = app.FindPane(main, "ChatEntry");
    ASSERT_EQ((std::vector<int>{logPane->x, logPane->width, entryPane->y, entryPane->height}),
              (std::vector<int>{400, 400, 500, 100}));

    const int width = int(main->clientWidth), height = int(main->clientHeight);
    const unsigned long id = XWindowId(static_cast<SDL_Window*>(main->GetSdlWindow()));
    ASSERT_NE(id, 0u);
    const Rgb logBack = {0x33, 0x33, 0x33}, entryBack = {0x41, 0x41, 0x41};
    const int logX = logPane->x + logPane->width / 2, logY = logPane->y + logPane->height / 2;
    const int entryX = entryPane->x + entryPane->width / 2, entryY = entryPane->y + entryPane->height / 2;
    Picture p;
    p.width = width;
    p.height = height;
    const bool shown = WaitFor(
        [&] {
            app.RequestFullDraw(main);
            Pass();
            p.rgb = ShownRgb(id, width, height);
            return p.rgb.size() == size_t(width) * size_t(height) * 3 && Near(p.At(logX, logY), logBack) &&
                   Near(p.At(entryX, entryY), entryBack);
        },
        std::chrono::seconds(10));
    if (!p.rgb.empty())
        WritePng((std::filesystem::current_path() / "pallex_docked_chat.png").string(), p.rgb, width, height);
    ASSERT_TRUE(shown) << "log " << ::Text(p.At(logX, logY)) << ", entry " << ::Text(p.At(entryX, entryY));

    // A click in the entry pane, the note typed, Shift+Enter: each step as the main loop's input
    // step for the window takes it.
    auto step = [&] { app.HandleInput(main); };
    SetHoverWindow(main);
    Post(main, MSG_MOUSEMOVE, 0, PackPoint(entryX, entryY));
    Post(main, MSG_LBUTTONDOWN, 0, PackPoint(entryX, entryY));
    Post(main, MSG_LBUTTONUP, 0, PackPoint(entryX, entryY));
    while (main->GetInput()->QueueLength() > 0) {
        main->GetInput()->ProcessPending();
        step();
    }
    ASSERT_TRUE(entry(main)->GetNativeHandle()->HasFocus())
        << "the click left the entry without the keyboard";
    for (const char c : std::string("sky warmer")) {
        const uint32_t key = c == ' ' ? VK_SPACE : uint32_t(c - 'a' + 'A');
        Post(main, MSG_KEYDOWN, key);
        Post(main, MSG_CHAR, MsgWParam(c));
        Post(main, MSG_KEYUP, key);
    }
    while (main->GetInput()->QueueLength() > 0) {
        main->GetInput()->ProcessPending();
        step();
    }
    EXPECT_EQ(entry(main)->GetText(), "sky warmer");
    PressKey(main, 1, VK_RETURN, step);
    EXPECT_EQ(projects.written, (std::vector<std::string>{"shot_030: sky warmer"}));
    EXPECT_EQ(entry(main)->GetText(), "");
}

// A main window without the chat panes: each chat gets a window of its own, named after the
// chat, opened up and left of the given screen position, and found again rather than made twice.
TEST_F(ChatReportTest, WithoutDockedPanesEachChatOpensItsOwnWindowOnce) {
    projects.Chat(project, "project_global_chat").lines = {{"all", "", "", ""}};
    projects.Chat(project, "shot_010").lines = {{"one", "", "", ""}};
    projects.Chat(project, "shot_020").lines = {{"two", "", "", ""}};
    ASSERT_EQ(app.FindChatPanes(app.MainWindow(), nullptr), nullptr);
    const auto at = [](uint32_t x, uint32_t y) { return uint64_t(y) << 32 | x; };
    struct {
        const char* name;
        const char* item;
        uint64_t position;
        std::string printed, title, shown;
        int newWindows;
        int x, y; // before the jitter; -1: not placed (an open window)
    } cases[] = {
        {"project chat", nullptr, at(900, 600), "Open project chat\n", "Chat 'project_global_chat'",
         "all\n\n\n\n", 1, 500, 400},
        {"item chat", "shot_010", at(1000, 700), "open chat 'shot_010'\n", "Chat 'shot_010'", "one\n\n\n\n",
         1, 600, 500},
        {"near the screen's corner", "shot_020", at(120, 30), "open chat 'shot_020'\n", "Chat 'shot_020'",
         "two\n\n\n\n", 1, 0, 0},
        {"an open chat comes to the front", "shot_010", at(10, 10), "open chat 'shot_010'\n",
         "Chat 'shot_010'", "one\n\n\n\n", 0, -1, -1},
        {"the project chat again", nullptr, at(0, 0), "Open project chat\n", "Chat 'project_global_chat'",
         "all\n\n\n\n", 0, -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = app.windows.size();
        std::srand(11);
        const int jx = WindowJitter();
        const int jy = WindowJitter();
        // An open chat window must take the focus back from the main window.
        if (!c.newWindows) {
            ASSERT_TRUE(TakeDesktopFocus(app.MainWindow()));
        }
        std::srand(11);
        testing::internal::CaptureStdout();
        app.OpenChat(project, const_cast<char*>(c.item), c.position);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
        EXPECT_EQ(app.windows.size(), before + size_t(c.newWindows));
        Window* window = app.FindWindow(WK_Chat, c.item ? c.item : "project_global_chat");
        ASSERT_NE(window, nullptr);
        EXPECT_STREQ(window->GetTitle(), c.title.c_str());
        if (c.x >= 0) {
            EXPECT_EQ(window->GetScreenX(), c.x ? c.x + jx : 0);
            EXPECT_EQ(window->GetScreenY(), c.y ? c.y + jy : 0);
        }
        View_Script* entry = nullptr;
        View_Script* log = app.FindChatPanes(window, &entry);
        ASSERT_NE(log, nullptr);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(log->lastChatProject, project);
        EXPECT_EQ(log->lastChatItem, c.item);
        EXPECT_EQ(log->GetText(), c.shown);
        if (!c.newWindows) {
            EXPECT_TRUE(WaitFor([&] {
                DispatchPendingMessages();
                return window->HasFocus();
            }));
        }
    }
    // The main window keeps its layout; no docked chat was opened.
    EXPECT_FALSE(app.chatPanesShown);
    EXPECT_EQ(app.FindChatPanes(app.MainWindow(), nullptr), nullptr);

    // Main window panes that the application does not use for chats open a window too.
    app.SetMainLayout(app.MainWindow(), 1);
    app.chatPanesEnabled = false;
    testing::internal::CaptureStdout();
    app.OpenChat(project, const_cast<char*>("shot_030"), at(900, 600));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "open chat 'shot_030'\n");
    EXPECT_NE(app.FindWindow(WK_Chat, "shot_030"), nullptr);
    EXPECT_FALSE(app.chatPanesShown);
}

// ---- Reports ----

class ReportTest : public ChatReportTest {
protected:
    void SetUp() override {
        ChatReportTest::SetUp();
        if (IsSkipped()) return;
        InitProgramFolders("");
        ASSERT_NE(ProgramFolder[0], '\0');
        const std::string stub =
            folder.Write("mail.sh", "#!/bin/sh\n"
                                    "echo call >>\"$0.calls\"\n"
                                    "for a in \"$@\"; do printf '%s\\0' \"$a\"; done >\"$0.args\"\n");
        chmod(stub.c_str(), 0755);
        calls = stub + ".calls";
        args = stub + ".args";
        MapiMail::SetProgramPath(stub.c_str());
    }
    void TearDown() override {
        MapiMail::SetProgramPath(nullptr);
        ChatReportTest::TearDown();
    }
    Window* OpenReport(int32_t kind) {
        Window* window = app.CreateWindow(kind, "report");
        if (window) Pass();
        return window;
    }
    View_Script* Pane(Window* window, const char* name) {
        return dynamic_cast<View_Script*>(
            static_cast<brelView*>(window->GetWinViewView(window->FindWinView(name))));
    }
    // F9 pressed in the focused window, then a pass of every window.
    void F9(Window* window) {
        ASSERT_TRUE(TakeDesktopFocus(window));
        SetHoverWindow(window);
        Post(window, MSG_KEYDOWN, VK_F1 + 8);
        window->GetInput()->ProcessPending();
        Pass();
        Post(window, MSG_KEYUP, VK_F1 + 8);
        window->GetInput()->ProcessPending();
    }
    std::vector<std::string> Args() {
        std::ifstream in(args, std::ios::binary);
        std::vector<std::string> all;
        std::string each;
        while (std::getline(in, each, '\0'))
            all.push_back(each);
        return all;
    }
    int Calls() {
        std::ifstream in(calls);
        int count = 0;
        for (std::string line; std::getline(in, line);)
            ++count;
        return count;
    }

    std::string calls, args;
};

TEST_F(ReportTest, F9SendsSubjectAndDescriptionWithoutPlaceholdersOnceAndClosesTheWindow) {
    struct {
        const char* name;
        int32_t kind;
        std::string subject, description;
        std::string sentSubject, sentBody;
    } cases[] = {
        {"untouched bug report", WK_BugReport, "", "", "BUGS \n", "\n"},
        {"feature request, placeholder kept in another case", WK_FeatureRequest,
         "<SHORT oneline description of the FEATURE request>Zoom keys\n",
         "Please add <bigger description HERE>zoom keys.\n<bigger description here>\n", "FEATURE Zoom keys\n",
         "Please add zoom keys.\n<bigger description here>\n"},
    };
    const std::string elsewhere = folder.MakeFolder("elsewhere");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(calls);
        Window* window = OpenReport(c.kind);
        ASSERT_NE(window, nullptr);
        // Typed texts replace the first texts; "" leaves them untouched.
        for (auto [pane, text] :
             {std::pair{"TopSingle", &c.subject}, std::pair{"BottomSingle", &c.description}}) {
            if (text->empty()) continue;
            Pane(window, pane)->ClearText();
            Pane(window, pane)->AppendText(text->c_str());
        }
        const std::string subjectText = Pane(window, "TopSingle")->GetText();
        const std::string bodyText = Pane(window, "BottomSingle")->GetText();
        ASSERT_EQ(chdir(elsewhere.c_str()), 0);
        testing::internal::CaptureStdout();
        F9(window);
        const std::string console = testing::internal::GetCapturedStdout();
        // Both panes look at the key in the same pass: one mail.
        EXPECT_EQ(Calls(), 1);
        EXPECT_EQ(Args(),
                  (std::vector<std::string>{"--utf8", "--subject", c.sentSubject, "--body", c.sentBody}));
        const std::string start = c.kind == WK_BugReport ? "BUGS " : "FEATURE ";
        EXPECT_NE(console.find("Sending mail\n subject:'" + start + subjectText + "'\n"), std::string::npos)
            << console;
        EXPECT_NE(console.find(" body'" + bodyText + "'\n"), std::string::npos) << console;
        EXPECT_FALSE(IsOpen(window));
        EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::current_path(), NativePath(ProgramFolder)))
            << std::filesystem::current_path();
    }
}

TEST_F(ReportTest, AnEmptyPaneSendsNothingAndKeepsTheWindow) {
    for (const char* empty : {"BottomSingle", "TopSingle"}) {
        SCOPED_TRACE(empty);
        Window* window = OpenReport(WK_BugReport);
        ASSERT_NE(window, nullptr);
        Pane(window, empty)->ClearText();
        F9(window);
        EXPECT_EQ(Calls(), 0);
        EXPECT_TRUE(IsOpen(window));
        app.CloseWindow(window);
        app.ProcessCloseQueue();
    }
}

} // namespace
