// The colour adjust dialog with two targets in a tool window on the display, with the test skin:
// drawn after a fixed sequence against a committed picture of our own output (PLX_UPDATE_GOLDEN=1
// writes it again), with probes on the separator line and on "OK" veiled once the project turns
// read-only; then real drags through xdotool on the red gain slider, with and without Ctrl, and
// a real click on "OK".
#include "dialogs/ColorAdjustDlg.h"
#include "dialogs/tests/DialogScreenSupport.h"
#include "dialogs/tests/DialogTestSupport.h"
#include "orvel/Button.h"
#include "orvel/GridView.h"
#include "orvel/VirtualSlider.h"
#include "project/EditHistory.h"
#include "script/testing/GoldenPicture.h"
#include "script/testing/PixelProbe.h"
#include "script/testing/Xdotool.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>

namespace {

using Values = std::array<float, 13>;

// Left of the screen's middle, clear of the other display tests' windows.
constexpr int32_t kColorScreenX = 40, kColorScreenY = 380;
constexpr int32_t kColorWindowW = 380, kColorWindowH = 360;
// The skin's single border ("line" of the default skin) that draws "View.Separator".
const Rgb kSeparatorLine = {77, 79, 89};

class ColorAdjustScreenTest : public dialogtests::DialogFixture {
protected:
    ColorAdjustScreenTest() {
        project->ReadOnly = 0;
        versionA = ClipFindVersion(clip0, 0);
        versionB = ClipFindVersion(clip0, 1);
    }
    void TearDown() override {
        if (dialog) dialog->DecRef();
        dialog = nullptr;
        screen.TearDown();
    }
    orvel::ColorAdjustDlg* Open(bool shown) {
        screen.OpenTool(shown, kColorScreenX, kColorScreenY, kColorWindowW, kColorWindowH);
        dialog = orvel::NewColorAdjustDlg(0);
        dialog->IncRef();
        screen.tool->AddView(dialog, true, 15, 20, -1, -1);
        dialog->SetTargets({versionA, versionB}, project);
        return dialog;
    }
    Picture Drawn() {
        Picture picture;
        picture.rgb = screen.DrawTool(kColorWindowW, kColorWindowH);
        picture.width = kColorWindowW;
        picture.height = kColorWindowH;
        return picture;
    }
    static Values Of(_Clip* version) {
        Values values{};
        version->GetColorAdjust(values.data());
        return values;
    }

    dialogtests::DialogScreenPart screen;
    orvel::ColorAdjustDlg* dialog = nullptr;
    _ClipV* versionA = nullptr;
    _ClipV* versionB = nullptr;
};

TEST_F(ColorAdjustScreenTest, TheDialogAfterAFixedSequenceAndVeiledWhenReadOnly) {
    Open(false);
    dialog->SliderMoved(0, 1.25);    // the gains, linked
    dialog->SliderMoved(9, 0.5);     // saturation alone
    dialog->CheckToggled(12, false); // right eye off
    Picture picture = Drawn();
    ASSERT_EQ(picture.rgb.size(), size_t(kColorWindowW * kColorWindowH * 3));
    EXPECT_TRUE(MatchesGoldenPicture(std::string(PLX_GOLDEN_DIR) + "/color_adjust.png", picture.rgb,
                                     picture.width, picture.height));

    // The separator: the fourth part of the column, a line of the skin's single border.
    orvel::View* separator = dialog->content->children[3];
    ASSERT_EQ(separator->height, 2);
    const int32_t middle = separator->x + separator->width / 2;
    EXPECT_TRUE(Near(picture.At(middle, separator->y), kSeparatorLine))
        << Text(picture.At(middle, separator->y));

    // Read-only: "OK" is veiled with its background colour at three quarters; "Save CDL..." is not.
    orvel::Button* ok = dialog->protocol.buttons.ok;
    orvel::Button* save = dialog->protocol.buttons.save;
    // The brightest pixel of a button: its text.
    auto brightest = [&](orvel::Button* button, int32_t& px, int32_t& py) {
        int best = -1;
        for (int32_t y = button->y + 2; y < button->y + button->height - 2; ++y)
            for (int32_t x = button->x + 2; x < button->x + button->width - 2; ++x) {
                const Rgb p = picture.At(x, y);
                if (p[0] + p[1] + p[2] > best) best = p[0] + p[1] + p[2], px = x, py = y;
            }
    };
    int32_t okX = 0, okY = 0, saveX = 0, saveY = 0;
    brightest(ok, okX, okY);
    brightest(save, saveX, saveY);
    const Rgb okBefore = picture.At(okX, okY), saveBefore = picture.At(saveX, saveY);
    project->SetPath("\\shows\\reel.plxprj");
    project->ReleaseLock();
    ASSERT_TRUE(ok->disabled);
    picture = Drawn();
    Rgb veiled;
    for (int c = 0; c < 3; ++c)
        veiled[size_t(c)] = int(okBefore[size_t(c)] * 0.25 + ok->backColdColor[c] * 255.0 * 0.75 + 0.5);
    EXPECT_TRUE(Near(picture.At(okX, okY), veiled)) << Text(picture.At(okX, okY)) << " " << Text(veiled);
    EXPECT_FALSE(Near(okBefore, veiled)) << "the probe must tell them apart";
    EXPECT_TRUE(Near(picture.At(saveX, saveY), saveBefore));
    project->ReadOnly = 0;
}

TEST_F(ColorAdjustScreenTest, RealDragsOfTheRedGainAndAClickOnOk) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    SetLuaRawApiBinder(BindLuaRawApi);
    TruncateUndoHistory(0);
    ResetSharedInputState();
    Open(true);
    Drawn(); // laid out
    orvel::VirtualSlider* redGain = dialog->sliders[0];
    auto drag = [&](const char* held) { screen.DragRight(redGain, kColorScreenX, kColorScreenY, held); };

    const Values taken = Of(versionA);
    drag(nullptr);
    const float moved = Of(versionA)[0] - taken[0];
    EXPECT_NEAR(moved, 0.02f, 1e-4);
    for (_ClipV* version : {versionA, versionB})
        for (int channel = 0; channel < 3; ++channel)
            EXPECT_FLOAT_EQ(Of(version)[size_t(channel * 3)], taken[size_t(channel * 3)] + moved) << channel;

    const Values linked = Of(versionA);
    drag("ctrl");
    EXPECT_NEAR(Of(versionA)[0], linked[0] + 0.02f, 1e-4);
    EXPECT_EQ(Of(versionA)[3], linked[3]) << "green gain stays with Ctrl held";
    EXPECT_EQ(Of(versionB)[6], linked[6]);

    orvel::Button* ok = dialog->protocol.buttons.ok;
    testing::internal::CaptureStdout();
    const bool closed = XdotoolUntilHeard(
        {"mousemove", std::to_string(kColorScreenX + ok->x + ok->width / 2),
         std::to_string(kColorScreenY + ok->y + ok->height / 2), "click", "1"},
        [&] { screen.Pump(); }, [&] { return !dialog->IsOpen(); });
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(closed);
    ASSERT_EQ(UndoRecords().size(), 1u);
    EXPECT_EQ(UndoRecords()[0]->redoScripts.size(), 2u);
}

} // namespace
