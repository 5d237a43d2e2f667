#pragma once
// A pane bound to a target of a window whose engine records what the device is asked to do, with
// input injected into the window's queue (the window is the hover window, so every query answers
// for it). Dropping the queued mouse buttons is counted.
#include "engine/Engine2D.h"
#include "engine/WinView.h"
#include "engine/tests/RecordingSink.h"
#include "orvel/DragValue.h"
#include "platform/InputState.h"
#include "platform/Window.h"
#include "views/PaneViews.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// A pane whose input is the base navigation and, when nothing took it, the middle-press pan.
class NavigatingPane : public PaneView {
public:
    bool HandleInput() override {
        if (HandleNavigation()) return true;
        if (ownMiddleLevel > 0) GetNativeHandle()->MiddleClicked(ownMiddleLevel);
        return StartDrag();
    }
    void OnViewportChanged() override { ++viewportChanges; }
    // Above 0: the pane's own handling takes a middle press at this level first.
    int16_t ownMiddleLevel = 0;
    int viewportChanges = 0;
};

inline int g_PaneFixtureDrops = 0;

class PaneFixture : public testing::Test {
protected:
    void SetUp() override {
        testing::internal::CaptureStdout();
        ASSERT_TRUE(engine.OpenWithSink(false, std::make_unique<RecordingSink>(&ops)));
        testing::internal::GetCapturedStdout();
        window = std::make_unique<Window>(nullptr, &engine);
        ResetSharedInputState();
        SetHoverWindow(window.get());
        orvel::DragValue::End();
        g_PaneFixtureDrops = 0;
        SetDropMouseButtons([] { ++g_PaneFixtureDrops; });
    }
    void TearDown() override {
        orvel::DragValue::End();
        orvel::DragValue::State().owner = nullptr;
        SetDropMouseButtons(nullptr);
        SetHoverWindow(nullptr);
        for (auto& pane : panes)
            pane->Shutdown();
        panes.clear();
        window.reset();
        testing::internal::CaptureStdout();
        engine.Close();
        testing::internal::GetCapturedStdout();
    }

    // A pane shown in a new target of the window at that rectangle and laid out.
    NavigatingPane* Show(int32_t x, int32_t y, int32_t width, int32_t height) {
        WinView* target = window->AddWinView("Full", true);
        target->SetRect(x, y, width, height);
        panes.push_back(std::make_unique<NavigatingPane>());
        NavigatingPane* pane = panes.back().get();
        pane->Init("test", &engine);
        pane->AddToWinView(target);
        pane->Attach(target);
        pane->UpdateLayout();
        target->RemoveView(pane); // the window's targets outlive the test's panes
        return pane;
    }

    // One input event applied at once (the pointer moves to (x, y) with it).
    void Send(uint64_t code, int16_t amount, float x, float y) {
        InputState* input = window->GetInput();
        input->PushEvent(window->GetHandle(), code, amount, false, x, y);
        while (input->QueueLength() != 0)
            input->ProcessPending();
    }
    void Key(uint32_t key, bool down) { Send(key, down ? 1 : 0, pointerX, pointerY); }
    void Press(uint64_t button, float x, float y) { Send(button, 10, pointerX = x, pointerY = y); }
    void Release(uint64_t button) { Send(button, 0, pointerX, pointerY); }
    void Move(float x, float y) { Send(INPUT_POINTER, 0, pointerX = x, pointerY = y); }

    static void RangeX(PaneView* pane, float& left, float& right) {
        pane->mainViewport.GetWorldRangeX(left, right);
    }
    static void RangeY(PaneView* pane, float& low, float& high) {
        pane->mainViewport.GetWorldRangeY(low, high);
    }

    std::vector<RecordedOp> ops;
    Engine2D engine;
    std::unique_ptr<Window> window;
    std::vector<std::unique_ptr<NavigatingPane>> panes;
    float pointerX = 0, pointerY = 0;
};
