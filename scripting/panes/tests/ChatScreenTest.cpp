// A chat window on the test display with two rendered lines and text in its entry pane, read back
// as the X server shows it once two grabs agree and kept as a PNG with the test results: the date
// shows in its colour left of the writer's on each line.
#include "app/App_Plx.h"
#include "app/tests/DrawWindowPanes.h"
#include "engine/RenderDevice.h"
#include "engine/WinView.h"
#include "orvel/Skin.h"
#include "platform/Window.h"
#include "platform/WindowServices.h"
#include "script/testing/PixelProbe.h"
#include "script/testing/ScreenPicture.h"
#include "script/testing/WaitFor.h"
#include "scripting/panes/View_Script.h"
#include "scripting/panes/tests/ChatTestProjects.h"
#include "views/PaneViews.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

TEST(ChatScreenTest, AChatWindowShowsItsLinesWithDateAndWriterColours) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    // Both paths are taken before the folder change below: the picture goes to the folder the test
    // was started in, and the last statement returns there.
    const fs::path output = fs::current_path();
    const fs::path previous = fs::current_path();
    fs::current_path(fs::read_symlink("/proc/self/exe").parent_path()); // the default skin's folder

    chat_test::ChatProjects projects;
    SetProjectServices(&projects);
    PlxProject* project = projects.Add("Show");
    // Two lines by different writers at different times, so the log should hold two separate bands
    // of date pixels, which the run count at the end checks.
    projects.Chat(project, "project_global_chat").lines = {
        {"first look at the plate", "ann", "ws1", "20240305-140709"},
        {"comp is ready", "bob", "ws2", "20240305-151200"}};

    RenderDevice device;
    ASSERT_TRUE(device.Open(0, 3));
    {
        // The inner block ends the application's lifetime before the device is closed and the
        // project services are unset.
        App_Plx app;
        ASSERT_TRUE(app.OpenRenderEngine(true, &device));
        testing::internal::CaptureStdout();
        Window* main = app.CreateMainWindow(false, 0, 0, 800, 600);
        ASSERT_NE(main, nullptr);
        orvel::LoadSkin("default", true);
        testing::internal::GetCapturedStdout();

        Window* window = app.CreateWindow(WK_Chat, "Show", 100, 100);
        ASSERT_NE(window, nullptr);
        KeepContents(static_cast<SDL_Window*>(window->GetSdlWindow()));
        View_Script* entry = nullptr;
        View_Script* log = app.FindChatPanes(window, &entry);
        ASSERT_NE(log, nullptr);
        ASSERT_NE(entry, nullptr);
        // A null item selects the project's own chat. Refreshing here renders both lines at once
        // instead of waiting for a timed refresh in the update.
        log->SetChat(project, nullptr);
        log->RefreshChat();
        entry->SyncControl();
        entry->AppendText("typing a reply");

        Picture p;
        p.width = int(window->clientWidth);
        p.height = int(window->clientHeight);
        const unsigned long id = XWindowId(static_cast<SDL_Window*>(window->GetSdlWindow()));
        ASSERT_NE(id, 0u);
        const bool settled = GrabSettled(
            [&] {
                // Each round handles waiting messages, updates and draws before it reads the
                // window, so a grab follows a fresh draw.
                DispatchPendingMessages();
                app.UpdateWindow(window, 0.02f);
                DrawWindowPanes(app, window);
                return ShownRgb(id, p.width, p.height);
            },
            p.width, p.height, p.rgb, std::chrono::seconds(20));
        // Written before the assertion on settling, so a run that times out still leaves its last
        // picture to look at.
        if (!p.rgb.empty()) {
            EXPECT_TRUE(WritePng((output / "pallex_chat_window.png").string(), p.rgb, p.width, p.height));
        }
        ASSERT_TRUE(settled) << "the chat window never showed twice alike";

        // Each rendered line: the date's colour first, then the writer's; two lines of dates.
        WinView* logPane = app.FindPane(window, "ChatLog");
        const Rgb date = {192, 136, 136}, writer = {136, 136, 192};
        std::vector<int> dateRows;
        // The picture's width lies one past the last column, so the first matching pixel replaces
        // it in the minimum.
        int firstDateX = p.width, firstWriterX = p.width, writerPixels = 0;
        // Only the log pane is scanned, which keeps the text of the entry pane out of the counts.
        for (int y = logPane->y; y < logPane->y + logPane->height; ++y) {
            bool dateHere = false;
            for (int x = logPane->x; x < logPane->x + logPane->width; ++x) {
                if (Near(p.At(x, y), date)) {
                    dateHere = true;
                    firstDateX = std::min(firstDateX, x);
                } else if (Near(p.At(x, y), writer)) {
                    ++writerPixels;
                    firstWriterX = std::min(firstWriterX, x);
                }
            }
            // A row is added once however many date pixels it has, and in ascending order, as the
            // run count needs.
            if (dateHere) dateRows.push_back(y);
        }
        // The run count starts at 1 for the first row, so it means something only when there is
        // one.
        ASSERT_FALSE(dateRows.empty()) << "no pixel in the date's colour";
        ASSERT_GT(writerPixels, 0) << "no pixel in the writer's colour";
        EXPECT_LT(firstDateX, firstWriterX);
        int runs = 1;
        // A gap between neighbouring rows starts a new run: rows 10, 11, 12, 26, 27 give 2,
        // because 26 is greater than 12 + 1.
        for (size_t i = 1; i < dateRows.size(); ++i)
            if (dateRows[i] > dateRows[i - 1] + 1) ++runs;
        EXPECT_EQ(runs, 2);

        testing::internal::CaptureStdout();
        orvel::UnloadSkins();
        app.Teardown();
        testing::internal::GetCapturedStdout();
    }
    device.Close();
    // Unset while the local project services still exist, so no pointer to them outlives the test.
    SetProjectServices(nullptr);
    fs::current_path(previous);
}
