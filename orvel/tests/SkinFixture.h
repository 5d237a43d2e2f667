#pragma once
// A 2D engine over a recording sink as the current engine, in a temporary program folder that
// holds the skins a test writes.
#include "engine/Engine2D.h"
#include "engine/tests/RecordingSink.h"
#include "engine/tests/TiffFixture.h"
#include "orvel/Skin.h"
#include "script/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class SkinFixture : public ::testing::Test {
protected:
    void SetUp() override {
        previous = std::filesystem::current_path();
        std::filesystem::current_path(folder.Path());
        testing::internal::CaptureStdout();
        ASSERT_TRUE(engine.OpenWithSink(true, std::make_unique<RecordingSink>(&ops)));
        testing::internal::GetCapturedStdout();
        CurrentEngine = &engine;
    }
    void TearDown() override {
        testing::internal::CaptureStdout();
        orvel::UnloadSkins();
        CurrentEngine = nullptr;
        engine.Close();
        testing::internal::GetCapturedStdout();
        std::filesystem::current_path(previous);
    }
    void WriteSkin(const std::string& name, const std::string& text) {
        folder.Write("system/skins/" + name + "/pallex.skin", text);
    }
    // A w x h RGBA picture in the skin's folder.
    void WritePicture(const std::string& skin, const std::string& file, uint32_t w, uint32_t h) {
        TiffLayout layout;
        layout.width = w, layout.height = h, layout.samples = 4;
        layout.pixels.assign(size_t(w) * h * 4, 200);
        folder.MakeFolder("system/skins/" + skin);
        ASSERT_TRUE(WriteTiff(folder / ("system/skins/" + skin + "/" + file), layout));
    }
    // Runs what and returns what it printed.
    template <class F> std::string Console(F&& what) {
        testing::internal::CaptureStdout();
        what();
        return testing::internal::GetCapturedStdout();
    }

    TempFolder folder;
    std::filesystem::path previous;
    std::vector<RecordedOp> ops;
    Engine2D engine;
};
