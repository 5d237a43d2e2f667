// Files dropped on the cut view of the application started in this process as the program links
// it: each comes in carried by the pointer, and the carried items' draw renders its card into a
// picture of the thumbnail pool. One is put down (its record waits to be freed), the other is
// still carried when the windows close; the application then shuts down as the program does.
// Nothing of the pool may outlive it: no slot is left, and the leak check at this program's exit
// (sanitizer build) finds none. The test drives the running main loop from a second thread, each
// step run on the main thread between passes. Scripting starts once per process: one case per
// program run.
#include "RenderDevices/LowLevel2/LowLevel.h"
#include "app/App_Plx.h"
#include "app/ProgramMain.h"
#include "media/items/ThumbItem.h"
#include "media/items/ThumbPicturePool.h"
#include "platform/ProgramFolders.h"
#include "platform/Window.h"
#include "project/ProjectServices.h"
#include "script/core/RemoteApp.h"
#include "script/core/ScriptLifecycle.h"
#include "script/testing/FileDropEvents.h"
#include "script/testing/PallexProcess.h"
#include "script/testing/ScreenPicture.h"
#include "script/testing/Xdotool.h"
#include "views/ReviewToolServices.h"
#include "views/cut/MouseItems.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace {

namespace fs = std::filesystem;

// Runs the step on the main thread between two passes of the main loop, and waits for it.
void OnMain(const std::function<void()>& step) {
    auto call = [](void* data) { (*static_cast<const std::function<void()>*>(data))(); };
    App_Plx::PostToMainWindow(call, const_cast<std::function<void()>*>(&step), true);
}

// Asks on the main thread until the question holds or the time is up; between two questions the
// nudge (when given) runs on this thread.
bool UntilOnMain(const std::function<bool()>& question, const std::function<void()>& nudge = nullptr,
                 std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        bool yes = false;
        OnMain([&] { yes = question(); });
        if (yes) return true;
        if (nudge) nudge();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// The carried record's item, once the carried items' draw has given it a pool picture; null
// before.
Thumb_Item* DrawnCarriedItem() {
    const CarriedItem* record = MouseItems::Count() == 1 ? MouseItems::Get(0) : nullptr;
    return record && record->item && record->item->thumbPicture ? record->item : nullptr;
}

class CarriedItemsExit : public servertest::PallexProcess {};

} // namespace

TEST_F(CarriedItemsExit, ThePoolKeepsNoPictureOfCarriedOrPutDownItemsPastTheShutdown) {
    fs::create_directories(m_Folder + "/profiles/default");
    std::ofstream(m_Folder + "/profiles/default/Pallex.cfg") << "WINPOS=0,0,1000,760\nPLAYIMMEDIATELY=0\n";
    std::vector<std::string> media;
    for (const char* name : {"first.png", "second.png"}) {
        media.push_back(m_Folder + "/" + name);
        ASSERT_TRUE(WritePng(media.back(), std::vector<uint8_t>(64 * 48 * 3, 120), 64, 48));
    }

    const std::string program = ProgramPath("carried_items_exit_tests");
    const char* const arguments[] = {program.c_str()};
    InitLowLevel();
    InitProgramFolders(1, arguments);
    testing::internal::CaptureStdout();
    App_Plx* app = StartApplication();
    ASSERT_NE(app->currentEngine, nullptr) << testing::internal::GetCapturedStdout();
    app->OpenUI();
    testing::internal::GetCapturedStdout();
    Window* main = app->MainWindow();
    ASSERT_NE(main, nullptr);
    const std::string windowId = std::to_string(XWindowId(static_cast<SDL_Window*>(main->GetSdlWindow())));

    std::thread driver([&] {
        // Whatever fails, the windows close at the end, so that the main loop returns.
        struct CloseAtEnd {
            App_Plx* app;
            ~CloseAtEnd() {
                OnMain([this] {
                    for (Window* window : std::vector<Window*>(app->windows))
                        app->CloseWindow(window);
                });
            }
        } closing{app};
        ASSERT_TRUE(UntilOnMain([] { return Projects().ActiveProject() != nullptr; }));
        // The pointer over the cut view's grid, in the focused window: the carried cards follow
        // it there.
        auto pointerOverGrid = [&] {
            Xdotool({"windowfocus", "--sync", windowId});
            Xdotool({"mousemove", "--sync", "400", "300"});
        };
        pointerOverGrid();

        for (size_t i = 0; i < media.size(); ++i) {
            SCOPED_TRACE(media[i]);
            bool pushed = false;
            OnMain(
                [&] { pushed = PushFileDrop(static_cast<SDL_Window*>(main->GetSdlWindow()), {media[i]}); });
            ASSERT_TRUE(pushed);
            ASSERT_TRUE(UntilOnMain([] { return DrawnCarriedItem() != nullptr; }, pointerOverGrid))
                << "the dropped file was never drawn carried";
            // The first is put down: its record waits for the cut view's next reload to be freed.
            if (i == 0) OnMain([] { ReviewTools().ClearMouseItems(); });
        }
        bool inUse = false;
        OnMain([&] {
            EXPECT_EQ(MouseItems::DeferredCount(), 1);
            for (const ThumbPictureSlot* slot : ThumbPicturePool::Slots())
                inUse = inUse || slot->inUse;
        });
        EXPECT_TRUE(inUse);
    });
    app->MainLoop();
    driver.join();
    testing::internal::CaptureStdout();
    app->Shutdown();
    EndApplication(app);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(MouseItems::Count() + MouseItems::DeferredCount(), 0);
    EXPECT_TRUE(ThumbPicturePool::Slots().empty()) << ThumbPicturePool::Slots().size() << " slots left";
    // The program ends here, which closes its connection to the script server; this process
    // lives on, so it lets go of it for the server to end.
    if (RemoteObject* server = GetScriptServerConnection().ToRemoteObject())
        if (RemoteApp* connection = server->GetApp()) connection->Disconnect();
    ShutdownLowLevel();
}
