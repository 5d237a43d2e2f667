#pragma once
// Text editors on the OpenGL device with the test skin, whose synthetic font makes every
// character 7 pixels wide and " " 10 pixels high (line height 12). The tool window is a subclass
// whose typed character and pointer position the tests set; hooks write into one log.
#include "engine/EngineTexture.h"
#include "orvel/StringEdit.h"
#include "orvel/Tool.h"
#include "orvel/tests/DeviceEngine.h"
#include "orvel/tests/TestSkin.h"
#include "script/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

namespace string_edit_test {

constexpr int kAdvance = test_skin::kAdvance; // 7
constexpr int kLineHeight = test_skin::kCellHeight + 2;

struct ScriptedTool : orvel_Tool {
    uint32_t GetTypedChar(uint64_t) override { return typed; }
    void GetMousePos(int32_t& x, int32_t& y) override { x = mouseX, y = mouseY; }
    uint32_t typed = 0;
    int32_t mouseX = 0, mouseY = 0;
};

inline std::string Pos(orvel::TextPos p) {
    return "(" + std::to_string(p.column) + ", " + std::to_string(p.line) + ")";
}

inline intptr_t LogHook(void* target, orvel::Object*, uint32_t message, int32_t, void*, orvel::TagList*) {
    const char* names[3] = {"focus-lost ", "change ", "enter "};
    *static_cast<std::string*>(target) += names[(message - orvel::StringEditTag::FocusLostHook) % 3];
    return 0;
}

class StringEditFixture : public ::testing::Test {
protected:
    void SetUp() override {
        previous = std::filesystem::current_path();
        std::filesystem::current_path(folder.Path());
        ASSERT_TRUE(test_skin::WriteTestSkin(folder));
        ASSERT_TRUE(display.Open());
        ASSERT_EQ(DeviceEngine::LoadSkin("test"),
                  "Loading skin 'test' (system/skins/test/pallex.skin) - done.\n");
        tool = new ScriptedTool();
        tool->IncRef();
        tool->SetBounds(0, 0, 400, 300);
    }
    void TearDown() override {
        if (tool) tool->DecRef();
        std::filesystem::current_path(previous);
    }
    // An open editor at (10, 10) with every hook writing into log.
    orvel::StringEdit* Make(bool multiLine, bool password = false, int32_t w = 200, int32_t h = -1) {
        orvel::Hook hook{&log, &LogHook, 0, nullptr};
        using namespace orvel::StringEditTag;
        orvel::StringEdit* edit =
            orvel::NewStringEdit(MultiLine, multiLine, Password, password, FocusLostHook, &hook, ChangeHook,
                                 &hook, EnterHook, &hook, 0);
        tool->AddView(edit, true, 10, 10, w, h);
        return edit;
    }
    // Presses a key with the modifiers (1 Shift, 2 Ctrl) that typed the character.
    bool Key(orvel::StringEdit* edit, uint32_t key, uint32_t modifiers = 0, uint32_t typed = 0) {
        tool->typed = typed;
        const bool taken = edit->KeyDown(key, modifiers);
        tool->typed = 0;
        return taken;
    }
    std::string TakeLog() {
        std::string taken = log;
        log.clear();
        return taken;
    }
    // Draws the tool window's views into a w x h render target and reads it back, top row first.
    // The window keeps no engine meanwhile, so its clip rectangles are only kept: the device
    // places a scissor in window-surface coordinates, which a render target does not share.
    // Lines that reach out of an editor's text box are therefore drawn whole here.
    std::vector<uint8_t> Render(int w, int h) {
        Engine2D& engine = display.engine;
        Sprite* target = engine.CreateSprite(uint32_t(w), uint32_t(h), 0, 8, true);
        EXPECT_NE(target, nullptr);
        if (!target || !target->BeginRender()) return {};
        engine.SetFillColor(0, 0, 0, 255);
        engine.FillRect(0, 0, float(w), float(h));
        tool->GetRootView()->Draw();
        target->EndRender();
        EngineTextureLock lock;
        std::vector<uint8_t> rgb;
        if (!engine.Context()->LockTexture(target->texture->handle, &lock, 0)) return {};
        // Red, green and blue from the lock's channel order.
        const bool blueFirst = (lock.layoutCode & 12) == 8;
        for (int y = 0; y < h; ++y) {
            const auto* row = static_cast<const uint8_t*>(lock.pixels) + size_t(y) * lock.rowPitch;
            for (int x = 0; x < w; ++x) {
                const uint8_t* p = row + x * 4;
                rgb.insert(rgb.end(), {p[blueFirst ? 2 : 0], p[1], p[blueFirst ? 0 : 2]});
            }
        }
        engine.Context()->UnlockTexture(target->texture->handle);
        return rgb;
    }
    static std::array<int, 3> At(const std::vector<uint8_t>& rgb, int w, int x, int y) {
        const size_t i = (size_t(y) * size_t(w) + size_t(x)) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }

    TempFolder folder;
    std::filesystem::path previous;
    DeviceEngine display;
    ScriptedTool* tool = nullptr;
    std::string log;
};

} // namespace string_edit_test
