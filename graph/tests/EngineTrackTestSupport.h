#pragma once
// Track tests on a render engine over the real render system (Xvfb and Mesa) with the fake frame
// cache: the engine, its device attached to OpenGL, and its render system.
#include "engine/tests/RenderSystemFixture.h"
#include "graph/RenderLib.h"
#include "graph/tests/TrackTestSupport.h"

#include <gtest/gtest.h>

class EngineTrackTest : public TrackTest {
protected:
    void SetUp() override {
        TrackTest::SetUp();
        SetDevicePauseFunction([](unsigned) {});
        SetFileCacheFactory(&FakeFileCache::Make);
        testing::internal::CaptureStdout();
        engine = new RenderLib("sys/", 3);
        testing::internal::GetCapturedStdout();
        ASSERT_NE(engine->GetRenderDevice(), nullptr);
        ASSERT_TRUE(RDevice_OpenGL::Attach(engine->GetRenderDevice()->GLDevice(), nullptr));
        system = engine->GetRenderSystem();
    }
    void TearDown() override {
        delete engine;
        engine = nullptr;
        SetFileCacheFactory(nullptr);
        SetDevicePauseFunction(nullptr);
        TrackTest::TearDown();
    }

    RenderLib* engine = nullptr;
    RenderSystem* system = nullptr;
};
