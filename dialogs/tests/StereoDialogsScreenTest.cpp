// The crop and stereo adjust dialogs with one target in a tool window on the display, with the
// test skin: drawn after a fixed sequence against committed pictures of our own output
// (PLX_UPDATE_GOLDEN=1 writes them again); then a real drag through xdotool on a percent slider,
// whose paired pixel slider shows the new value in the next picture.
#include "dialogs/CropDlg.h"
#include "dialogs/StereoAdjustDlg.h"
#include "dialogs/tests/DialogScreenSupport.h"
#include "dialogs/tests/DialogTestSupport.h"
#include "orvel/VirtualSlider.h"
#include "script/testing/GoldenPicture.h"
#include "script/testing/PixelProbe.h"
#include "settings/base/SettingsRegistry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

constexpr int32_t kStereoScreenX = 40, kStereoScreenY = 40;

class StereoDialogsScreenTest : public dialogtests::DialogFixture {
protected:
    StereoDialogsScreenTest() {
        SetSettingInt(2, "PROJECTWIDTH", 1920);
        SetSettingInt(2, "PROJECTHEIGHT", 1080);
        project->ReadOnly = 0;
        versionA = ClipFindVersion(clip0, 0);
    }
    void TearDown() override {
        if (dialog) dialog->DecRef();
        dialog = nullptr;
        screen.TearDown();
        ClearSettingOverride(2, "PROJECTWIDTH");
        ClearSettingOverride(2, "PROJECTHEIGHT");
    }
    // The dialog is made once the window and its skin are there.
    template <class Dlg> Dlg* Open(Dlg* (*make)(), bool shown, int32_t width, int32_t height) {
        windowW = width;
        windowH = height;
        screen.OpenTool(shown, kStereoScreenX, kStereoScreenY, width, height);
        Dlg* made = make();
        dialog = made;
        dialog->IncRef();
        screen.tool->AddView(dialog, true, 15, 20, -1, -1);
        made->SetTargets({versionA}, project);
        return made;
    }
    Picture Drawn() {
        Picture picture;
        picture.rgb = screen.DrawTool(windowW, windowH);
        picture.width = windowW;
        picture.height = windowH;
        return picture;
    }
    // The slider's area of a picture, as bytes.
    static std::string Area(const Picture& picture, orvel::View* view) {
        std::string bytes;
        for (int32_t y = view->y; y < view->y + view->height; ++y)
            for (int32_t x = view->x; x < view->x + view->width; ++x) {
                const Rgb p = picture.At(x, y);
                bytes.append({char(p[0]), char(p[1]), char(p[2])});
            }
        return bytes;
    }
    static std::string Text(orvel::VirtualSlider* slider) {
        char text[64];
        slider->FormatText(text, sizeof text);
        return text;
    }
    // A drag on the percent slider: the pixel slider's value follows and its drawn text changes.
    void DragAndCompare(orvel::VirtualSlider* percent, orvel::VirtualSlider* pixels, int32_t size) {
        const Picture before = Drawn();
        const std::string textBefore = Text(pixels);
        ResetSharedInputState();
        screen.DragRight(percent, kStereoScreenX, kStereoScreenY);
        const Picture after = Drawn();
        EXPECT_EQ(Text(pixels).size(), textBefore.size() + 1) << Text(pixels);
        EXPECT_TRUE(Area(after, pixels) != Area(before, pixels)) << "the pixel slider's text is drawn anew";
        EXPECT_NEAR(pixels->value, percent->value * size / 100.0, 1e-3);
    }

    dialogtests::DialogScreenPart screen;
    orvel::Dialog* dialog = nullptr;
    _ClipV* versionA = nullptr;
    int32_t windowW = 0, windowH = 0;
};

TEST_F(StereoDialogsScreenTest, TheCropDialogAfterAFixedSequence) {
    orvel::CropDlg* crop = Open<orvel::CropDlg>([] { return orvel::NewCropDlg(0); }, false, 780, 340);
    crop->SliderMoved(1, 10.0);  // cropL_TLX 10 %
    crop->SliderMoved(18, 54.0); // cropR_TLY 54 px
    crop->SliderMoved(29, 2.5);  // cropR_BRX 2.5 %
    const Picture picture = Drawn();
    ASSERT_EQ(picture.rgb.size(), size_t(windowW * windowH * 3));
    EXPECT_TRUE(MatchesGoldenPicture(std::string(PLX_GOLDEN_DIR) + "/crop_dialog.png", picture.rgb,
                                     picture.width, picture.height));
}

TEST_F(StereoDialogsScreenTest, TheStereoAdjustDialogAfterAFixedSequence) {
    orvel::StereoAdjustDlg* stereo =
        Open<orvel::StereoAdjustDlg>([] { return orvel::NewStereoAdjustDlg(0); }, false, 380, 320);
    stereo->SliderMoved(0, 19.2);  // shift X 1 %
    stereo->SliderMoved(5, 110.0); // zoom 192 px
    const Picture picture = Drawn();
    ASSERT_EQ(picture.rgb.size(), size_t(windowW * windowH * 3));
    EXPECT_TRUE(MatchesGoldenPicture(std::string(PLX_GOLDEN_DIR) + "/stereo_adjust.png", picture.rgb,
                                     picture.width, picture.height));
}

TEST_F(StereoDialogsScreenTest, ARealDragOfACropPercentMovesItsPixelPair) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    orvel::CropDlg* crop = Open<orvel::CropDlg>([] { return orvel::NewCropDlg(0); }, true, 780, 340);
    // The test font draws every glyph as the same block: the drag takes the pixel text from
    // "9.888px" to ten pixels and more, one glyph longer.
    crop->SliderMoved(5, 0.515); // cropL_TRX
    DragAndCompare(crop->sliders[5], crop->sliders[4], 1920);
    EXPECT_NEAR(crop->protocol.current[5], crop->sliders[5]->value, 1e-6);
}

TEST_F(StereoDialogsScreenTest, ARealDragOfAStereoPercentMovesItsPixelPair) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    orvel::StereoAdjustDlg* stereo =
        Open<orvel::StereoAdjustDlg>([] { return orvel::NewStereoAdjustDlg(0); }, true, 380, 320);
    stereo->SliderMoved(3, 0.92); // shift Y: 9.936 pixels, then ten and more
    DragAndCompare(stereo->sliders[3], stereo->sliders[2], 1080);
}

} // namespace
