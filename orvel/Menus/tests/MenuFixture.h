#pragma once
// Menu tests: the test skin loaded on an OpenGL device (so that titles measure in its synthetic
// font: 7 pixels a character, 10 high) and a tool window attached to a pane of a real window,
// whose input slots the tests set before offering events through DispatchWindowEvent.
#include "engine/Engine2D.h"
#include "engine/EngineTexture.h"
#include "engine/WinView.h"
#include "orvel/Menus/Menu.h"
#include "orvel/Tool.h"
#include "orvel/tests/DeviceEngine.h"
#include "orvel/tests/TestSkin.h"
#include "platform/InputState.h"
#include "platform/Window.h"
#include "platform/WindowServices.h"
#include "script/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace menu_test {

struct TestPane : brelView {};

// A window makes its input slots only when it has an engine; the pane never draws through it. An
// engine that was never opened: a window drawn by the application asks it for its drawing context
// and finds none.
inline Engine2D* EngineStandIn() {
    static Engine2D* standIn = new Engine2D;
    return standIn;
}

// Counts the calls of a hook; its id tells the items apart in `order`.
struct HookCounter {
    static intptr_t Call(void* target, orvel::Object*, uint32_t, int32_t id, void*, orvel::TagList* tags) {
        auto* self = static_cast<HookCounter*>(target);
        ++self->calls;
        self->order.push_back(id);
        if (tags) self->lastIndex = tags->GetInt(0x10040000, -100);
        return 0;
    }
    orvel::Hook HookFor(int32_t id) { return orvel::Hook{this, &HookCounter::Call, id, nullptr}; }
    int calls = 0;
    int32_t lastIndex = -100;
    std::vector<int32_t> order;
};

class MenuFixture : public ::testing::Test {
protected:
    // shown: a window on the screen at (screenX, screenY), for real input.
    void OpenTool(bool shown, int32_t screenX = 0, int32_t screenY = 0, int32_t w = 400, int32_t h = 300) {
        std::filesystem::current_path(folder.Path());
        ASSERT_TRUE(test_skin::WriteTestSkin(folder));
        ASSERT_TRUE(display.Open());
        DeviceEngine::LoadSkin("test");
        ASSERT_TRUE(window.Open("menus", screenX, screenY, uint32_t(w), uint32_t(h), false, shown ? 1 : 0));
        target = std::make_unique<WinView>(&window, "Full", true);
        target->engine = nullptr;
        target->x = 0, target->y = 0, target->width = w, target->height = h;
        pane.Bind(target.get());
        tool = new orvel_Tool();
        tool->IncRef();
        tool->Attach(&pane);
        pane.UpdateLayout();
    }
    void SetUp() override { OpenTool(false); }
    void TearDown() override {
        if (tool) tool->DecRef();
        tool = nullptr;
        target.reset();
        std::filesystem::current_path(previous);
    }

    InputSlot* Slots() { return window.GetInput()->Slots(); }
    void PointAt(int32_t px, int32_t py) {
        Slots()[INPUT_POINTER].x = float(px);
        Slots()[INPUT_POINTER].y = float(py);
    }
    bool Send(uint64_t code, int16_t amount = 0) {
        Slots()[code].amount = amount;
        Slots()[code].down = amount != 0;
        Slots()[code].doubleClick = 0;
        return DispatchWindowEvent(window.GetHandle(), Slots(), code, 0);
    }
    // The pointer moves to the middle of the view.
    void MoveTo(orvel::View* view) {
        PointAt(view->x + view->width / 2, view->y + view->height / 2);
        Send(INPUT_POINTER);
    }
    void MoveTo(int32_t px, int32_t py) {
        PointAt(px, py);
        Send(INPUT_POINTER);
    }
    // Press and release of the left button over the view's middle.
    void Click(orvel::View* view) {
        MoveTo(view);
        Send(INPUT_LEFT, 10);
        Send(INPUT_LEFT, 0);
    }
    void Click(int32_t px, int32_t py) {
        MoveTo(px, py);
        Send(INPUT_LEFT, 10);
        Send(INPUT_LEFT, 0);
    }
    void Tick(int times = 1) {
        for (int i = 0; i < times; ++i)
            DispatchWindowEvent(window.GetHandle(), nullptr, INPUT_TICK, 0);
    }
    void Key(uint64_t code, bool shift = false) {
        Slots()[16].down = shift;
        Send(code, 1);
        Send(code, 0);
        Slots()[16].down = false;
    }

    // The tool window drawn on a black ground into a w x h render target of the device, read back
    // as RGB rows (empty when the device could not draw).
    std::vector<uint8_t> DrawTool(int w, int h) {
        Engine2D& engine = display.engine;
        Sprite* shot = engine.CreateSprite(uint32_t(w), uint32_t(h), 0, 8, true);
        if (!shot || !shot->BeginRender()) return {};
        engine.SetFillColor(0, 0, 0, 255);
        engine.FillRect(0, 0, float(w), float(h));
        tool->drawEngine = &engine;
        tool->Draw();
        shot->EndRender();
        EngineTextureLock lock;
        std::vector<uint8_t> rgb;
        if (engine.Context()->LockTexture(shot->texture->handle, &lock, 0)) {
            // Red, green and blue from the lock's channel order.
            const bool blueFirst = (lock.layoutCode & 12) == 8;
            for (int y = 0; y < h; ++y) {
                const auto* row = static_cast<const uint8_t*>(lock.pixels) + size_t(y) * lock.rowPitch;
                for (int x = 0; x < w; ++x) {
                    const uint8_t* p = row + x * 4;
                    rgb.insert(rgb.end(), {p[blueFirst ? 2 : 0], p[1], p[blueFirst ? 0 : 2]});
                }
            }
            engine.Context()->UnlockTexture(shot->texture->handle);
        }
        engine.ReleaseSprite(shot);
        return rgb;
    }

    std::filesystem::path previous = std::filesystem::current_path();
    TempFolder folder;
    DeviceEngine display;
    Window window{nullptr, EngineStandIn()};
    std::unique_ptr<WinView> target;
    TestPane pane;
    orvel_Tool* tool = nullptr;
};

} // namespace menu_test
