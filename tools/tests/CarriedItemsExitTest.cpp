// Files dropped on the cut view of the application started in this process as the program links
// it: each comes in carried by the pointer, and the carried items' draw renders its card into a
// picture of the thumbnail pool. One is put down (its record waits to be freed), the other is
// still carried when the windows close; the application then shuts down as the program does.
// Nothing of the pool may outlive it: no slot is left, and the leak check at this program's exit
// (sanitizer build) finds none. Scripting starts once per process: one case per program run.
#include "media/items/ThumbItem.h"
#include "media/items/ThumbPicturePool.h"
#include "platform/Window.h"
#include "project/ProjectServices.h"
#include "script/testing/FileDropEvents.h"
#include "script/testing/ScreenPicture.h"
#include "script/testing/Xdotool.h"
#include "tools/tests/InProcessAppFixture.h"
#include "views/ReviewToolServices.h"
#include "views/cut/MouseItems.h"

#include <string>
#include <vector>

namespace {

// The carried record's item, once the carried items' draw has given it a pool picture; null
// before.
Thumb_Item* DrawnCarriedItem() {
    const CarriedItem* record = MouseItems::Count() == 1 ? MouseItems::Get(0) : nullptr;
    return record && record->item && record->item->thumbPicture ? record->item : nullptr;
}

class CarriedItemsExit : public InProcessApp {};

} // namespace

TEST_F(CarriedItemsExit, ThePoolKeepsNoPictureOfCarriedOrPutDownItemsPastTheShutdown) {
    WriteProfile();
    std::vector<std::string> media;
    for (const char* name : {"first.png", "second.png"}) {
        media.push_back(m_Folder + "/" + name);
        ASSERT_TRUE(WritePng(media.back(), std::vector<uint8_t>(64 * 48 * 3, 120), 64, 48));
    }

    ASSERT_NO_FATAL_FAILURE(StartApp("carried_items_exit_tests"));
    Window* main = app->MainWindow();
    const std::string windowId = std::to_string(XWindowId(static_cast<SDL_Window*>(main->GetSdlWindow())));

    RunDriven([&] {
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
    EXPECT_EQ(MouseItems::Count() + MouseItems::DeferredCount(), 0);
    EXPECT_TRUE(ThumbPicturePool::Slots().empty()) << ThumbPicturePool::Slots().size() << " slots left";
}
