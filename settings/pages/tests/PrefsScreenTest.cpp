// The Preferences dialog on the test display with the default skin, in a real shown window read
// back from the X server: the Assign page with three artists and the Status page with a selected
// status and its message. The pictures are written beside the test's other output; probes check
// the marked page item and the artists' colours on their "Pick..." buttons.
#include "engine/WinView.h"
#include "orvel/Button.h"
#include "orvel/StringEdit.h"
#include "orvel/ZGroup.h"
#include "orvel/tests/DeviceEngine.h"
#include "platform/Window.h"
#include "platform/WindowServices.h"
#include "script/testing/PixelProbe.h"
#include "script/testing/ScreenPicture.h"
#include "script/testing/WaitFor.h"
#include "settings/pages/ListPages.h"
#include "settings/pages/Preferences.h"
#include "settings/pages/tests/PrefsFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using namespace orvel;
using namespace prefs_test;

namespace {

constexpr int kWidth = 900, kHeight = 700;

struct FullPane : brelView {};

// Whether some pixel of the rectangle is within 40 of the colour on every channel (text is drawn
// with smoothed edges, so only its core has the colour itself).
bool Shows(const Picture& p, const View* view, const Rgb& colour) {
    for (int y = std::max(view->y, 0); y < std::min(view->y + view->height, p.height); ++y)
        for (int x = std::max(view->x, 0); x < std::min(view->x + view->width, p.width); ++x) {
            const Rgb c = p.At(x, y);
            if (std::abs(c[0] - colour[0]) <= 40 && std::abs(c[1] - colour[1]) <= 40 &&
                std::abs(c[2] - colour[2]) <= 40)
                return true;
        }
    return false;
}

class PrefsScreen : public testing::Test {
protected:
    void SetUp() override {
        previous = fs::current_path();
        fs::current_path(fs::read_symlink("/proc/self/exe").parent_path()); // the default skin
        ASSERT_TRUE(display.device.Open(0, 3));
        ASSERT_TRUE(display.engine.Open(true, &display.device));
        CurrentEngine = &display.engine;
        ASSERT_TRUE(window.Open("Preferences", 40, 40, kWidth, kHeight, false, 1));
        sdl = static_cast<SDL_Window*>(window.GetSdlWindow());
        KeepContents(sdl);
        display.engine.Context()->AttachWindow(static_cast<NativeWindow>(window.GetSdlWindow()));
        const std::string loaded = DeviceEngine::LoadSkin("default");
        ASSERT_NE(loaded.find("done"), std::string::npos) << loaded;
        full = window.AddWinView("Full", true);
        full->SetClearColour(30, 34, 40);
        full->SetRect(0, 0, kWidth, kHeight);
        pane.Bind(full);
        tool = new orvel_Tool();
        tool->IncRef();
        tool->Attach(&pane);
        pane.UpdateLayout();
    }
    void TearDown() override {
        if (dialog) dialog->DecRef();
        if (tool) {
            tool->Unregister();
            tool->DecRef();
        }
        pane.Bind(nullptr);
        window.RemoveWinView(full);
        fs::current_path(previous);
    }
    void Open(const char* start) {
        if (dialog) {
            dialog->Close();
            dialog->DecRef();
        }
        dialog = NewPreferences(PreferencesTag::StartPage, start, 0);
        dialog->IncRef();
        tool->AddView(dialog, true, -1, -1, -1, -1);
    }
    // Draws until the read-back shows the dialog's frame, writes the picture and answers it.
    Picture Shot(const char* file) {
        Picture p;
        p.width = kWidth;
        p.height = kHeight;
        WaitFor(
            [&] {
                DispatchPendingMessages();
                if (full->RenderStart()) {
                    tool->Draw();
                    full->RenderEnd();
                }
                window.Present();
                p.rgb = ShownRgb(sdl, kWidth, kHeight);
                return p.rgb.size() == size_t(kWidth) * kHeight * 3 &&
                       !Near(p.At(dialog->x + 2, dialog->y + 2), Rgb{30, 34, 40});
            },
            std::chrono::seconds(20));
        EXPECT_TRUE(WritePng((previous / file).string(), p.rgb, p.width, p.height)) << file;
        return p;
    }
    // The radio box of the marked page item shows its mark: its box (the item's first 16
    // columns) is clearly the brightest of the list.
    void ExpectMarked(const Picture& p, size_t marked) {
        std::vector<long> light;
        for (CheckBox* item : dialog->pageList->items) {
            long sum = 0;
            for (int y = item->y; y < item->y + item->height; ++y)
                for (int x = item->x; x < item->x + 16; ++x) {
                    const Rgb c = p.At(x, y);
                    sum += c[0] + c[1] + c[2];
                }
            light.push_back(sum);
        }
        ASSERT_LT(marked, light.size());
        for (size_t i = 0; i < light.size(); ++i)
            if (i != marked) {
                EXPECT_GT(light[marked], light[i] + light[i] / 5) << i;
            }
    }

    TestPrefsHost host;
    fs::path previous;
    DeviceEngine display;
    Window window{nullptr, &display.engine};
    SDL_Window* sdl = nullptr;
    WinView* full = nullptr;
    FullPane pane;
    orvel_Tool* tool = nullptr;
    Preferences* dialog = nullptr;
};

TEST_F(PrefsScreen, AssignPageWithThreeArtistsAndStatusPageWithItsMessage) {
    host.tables.FindKey("Assign") = Lua("{ {Name = 'Ada', EMail = 'ada@studio', Color = {1, 0.2, 0.2, 1}},"
                                        "  {Name = 'Bo', EMail = 'bo@studio', Color = {0.2, 1, 0.2, 1}},"
                                        "  {Name = 'Cy', EMail = 'cy@studio', Color = {0.3, 0.5, 1, 1}} }");
    host.tables.FindKey("Status") =
        Lua("{ {Name = 'todo', Message = 'Please start [ShotName]'},"
            "  {Name = 'approved', Color = {0.2, 0.9, 0.3, 1}, Message = 'Approved by [Sender]'} }");
    host.store.Put("Assign.Message.Assign", ScriptVal("[Name], [ShotName] is yours."));

    Open("Assign");
    auto* assign = dynamic_cast<PrefsAssign*>(dialog->pageStack->selected);
    ASSERT_NE(assign, nullptr);
    Picture p = Shot("prefs_assign_page.png");
    ASSERT_FALSE(p.rgb.empty());
    ExpectMarked(p, 0);
    const Rgb colours[3] = {{255, 51, 51}, {51, 255, 51}, {77, 128, 255}};
    for (int32_t row = 0; row < 3; ++row) {
        View* pick = assign->artists->list->GetCell(row, 2)->widget;
        // The title is drawn at its colour (the list may dim it by a quarter).
        const Rgb dimmed = {colours[row][0] * 3 / 4, colours[row][1] * 3 / 4, colours[row][2] * 3 / 4};
        EXPECT_TRUE(Shows(p, pick, colours[row]) || Shows(p, pick, dimmed)) << "row " << row;
    }

    Open("Status");
    auto* status = dynamic_cast<PrefsStatus*>(dialog->pageStack->selected);
    ASSERT_NE(status, nullptr);
    status->Statuses().Select(1);
    EXPECT_EQ(status->messageEditor->GetText(), "Approved by [Sender]");
    p = Shot("prefs_status_page.png");
    ASSERT_FALSE(p.rgb.empty());
    size_t statusIndex = 0;
    while (statusIndex < dialog->pages.size() && dialog->pages[statusIndex] != status)
        ++statusIndex;
    ExpectMarked(p, statusIndex);
    View* pick = status->Statuses().list->GetCell(1, 2)->widget;
    EXPECT_TRUE(Shows(p, pick, {51, 230, 77}) || Shows(p, pick, {38, 172, 57}));
}

} // namespace
