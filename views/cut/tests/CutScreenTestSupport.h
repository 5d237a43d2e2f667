#pragma once
// What the cut view's display tests share: one draw of the view inside the window engine's render
// pass, and the window's picture after such draws, once the read-back holds still.
#include "engine/Engine2D.h"
#include "platform/Window.h"
#include "script/testing/PixelProbe.h"
#include "script/testing/ScreenPicture.h"
#include "views/cut/CutView.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

// draw runs between the view's render start and end with the full viewport set.
inline void CutDrawPass(Window* window, CutView* cut, const std::function<void()>& draw) {
    Engine2D* engine = window->GetEngine();
    ASSERT_NE(engine, nullptr);
    engine->Context()->renderStart();
    if (cut->RenderStart()) {
        cut->SetFullViewport();
        draw();
        cut->RenderEnd();
    }
    engine->Context()->renderEnd();
}

// The window's top-left width x height pixels after drawPass and a present, repeated until two
// read-backs agree.
inline Picture CutShownPicture(Window* window, int width, int height, const std::function<void()>& drawPass) {
    Picture picture;
    picture.width = width;
    picture.height = height;
    const unsigned long id = XWindowId(static_cast<SDL_Window*>(window->GetSdlWindow()));
    const bool settled = GrabSettled(
        [&] {
            drawPass();
            window->Present();
            return ShownRgb(id, picture.width, picture.height);
        },
        picture.width, picture.height, picture.rgb, std::chrono::seconds(20));
    EXPECT_TRUE(settled);
    return picture;
}
