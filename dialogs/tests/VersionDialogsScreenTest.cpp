// The version dialogs drawn on the device with the test skin, each against a committed picture of
// our own output (PLX_UPDATE_GOLDEN=1 writes them again): the status dialog with three coloured
// entries (each row's text shows its entry's colour), the custom fields editor with two fields and
// the version compare dialog. Then real clicks through xdotool on a shown window choose the status
// dialog's second row and press "OK": the recorded script names that row's entry.
#include "dialogs/EditCustomDlg.h"
#include "dialogs/VersionCompareDlg.h"
#include "dialogs/VersionValueDlg.h"
#include "dialogs/tests/DialogTestSupport.h"
#include "orvel/Button.h"
#include "orvel/ColorPickerDlg.h"
#include "orvel/ListView.h"
#include "orvel/tests/ListFixture.h"
#include "script/testing/GoldenPicture.h"
#include "script/testing/ScreenPicture.h"
#include "script/testing/Xdotool.h"
#include "views/layout/PlayerLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace {

using dialogtests::Entry;
using dialogtests::List;
using editscripts::Calls;

// The toolkit's window fixture, used as a part of the dialog fixture.
struct ScreenPart : list_test::ListFixture {
    void TestBody() override {}
    using ListFixture::Click;
    using ListFixture::DrawTool;
    using ListFixture::OpenTool;
    using ListFixture::TearDown;
    using ListFixture::tool;
    using ListFixture::window;
};

// Bottom right of the display, clear of the other display tests' windows.
constexpr int32_t kScreenX = 700, kScreenY = 100;

class VersionDialogsScreenTest : public dialogtests::DialogFixture {
protected:
    void TearDown() override {
        for (orvel::Object* dialog : dialogs)
            dialog->DecRef();
        dialogs.clear();
        screen.TearDown();
    }
    template <class T> T* Add(T* dialog, int32_t x, int32_t y) {
        dialog->IncRef();
        dialogs.push_back(dialog);
        screen.tool->AddView(dialog, true, x, y, -1, -1);
        return dialog;
    }
    // True when a pixel of the row's text band shows the colour, scaled as rows other than the
    // current one draw it (each channel within 12 of the colour times the pixel's brightness).
    static bool RowShows(const std::vector<uint8_t>& rgb, int32_t width, orvel::ListColumn* column,
                         int32_t row, const uint8_t color[3]) {
        const int32_t top = column->RowTop(row);
        const int brightest = std::max({color[0], color[1], color[2]});
        for (int32_t y = top; y < top + column->textHeight + 2; ++y)
            for (int32_t x = column->x + 2; x < column->x + 80; ++x) {
                const uint8_t* p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
                const double scale = double(std::max({p[0], p[1], p[2]})) / brightest;
                if (scale < 0.5) continue;
                bool same = true;
                for (int c = 0; c < 3; ++c)
                    same = same && std::abs(p[c] - color[c] * scale) <= 12;
                if (same) return true;
            }
        return false;
    }
    void Golden(const char* name, int32_t w, int32_t h) {
        const std::vector<uint8_t> rgb = screen.DrawTool(w, h);
        ASSERT_EQ(rgb.size(), size_t(w * h * 3));
        EXPECT_TRUE(MatchesGoldenPicture(std::string(PLX_GOLDEN_DIR) + "/" + name, rgb, w, h));
    }

    ScreenPart screen;
    std::vector<orvel::Object*> dialogs;
};

TEST_F(VersionDialogsScreenTest, TheStatusDialogShowsEachEntryInItsColour) {
    screen.OpenTool(false, 0, 0, 440, 640);
    SetMicon("Status", List({Entry("Approved", 0.2f, 1, 0.2f), Entry("Retake", 1, 0.2f, 0.2f),
                             Entry("Pending", 0.3f, 0.5f, 1)}));
    SetText(ClipFindVersion(clip0, 1), "status", "Retake");
    orvel::StatusDlg* dialog = Add(orvel::NewStatusDlg(0), 20, 20);
    dialog->SetTarget(main, 0, 1);
    std::vector<uint8_t> rgb = screen.DrawTool(440, 640);
    ASSERT_EQ(rgb.size(), size_t(440 * 640 * 3));
    orvel::ListColumn* names = dialog->list->GetColumn(0);
    const uint8_t colors[3][3] = {{51, 255, 51}, {255, 51, 51}, {77, 128, 255}};
    for (int32_t row = 0; row < 3; ++row)
        EXPECT_TRUE(RowShows(rgb, 440, names, row, colors[row])) << row;
    Golden("status_dialog.png", 440, 640);
}

TEST_F(VersionDialogsScreenTest, TheCustomFieldsEditorWithTwoFields) {
    screen.OpenTool(false, 0, 0, 1040, 640);
    ScriptVal focal(SVT_Table);
    focal.FindKey("Name") = ScriptVal("Focal");
    focal.FindKey("Metadata") = ScriptVal("Camera.Lens.Focal");
    SetMicon("Custom", List({Entry("Reel", 1, 0.8f, 0.2f), focal}));
    {
        std::scoped_lock guard(app->lock);
        app->miconTables.FindKey("Custom").FindKey(1.0).FindKey("Metadata") = ScriptVal("Tape.Reel");
    }
    orvel::EditCustomDlg* dialog = Add(orvel::NewEditCustomDlg(0), 20, 20);
    ScriptVal data(SVT_Table);
    ScriptVal camera(SVT_Table);
    camera.FindKey("Make") = ScriptVal("Arri");
    camera.FindKey("Iso") = ScriptVal(800.0);
    data.FindKey("Camera") = camera;
    dialog->metadata->SetTags(orvel::ScriptValListTag::Value, &data, 0);
    Golden("custom_editor.png", 1040, 640);

    // A row's "Pick..." opens the colour picker in the window, holding the editor; its OK stores
    // the colour with four components.
    dialog->PickColor(1);
    orvel::ColorPickerDlg* picker = nullptr;
    for (orvel::View* view : screen.tool->GetRootView()->children)
        if (auto* found = dynamic_cast<orvel::ColorPickerDlg*>(view)) picker = found;
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->owner.Get(), static_cast<orvel::Object*>(dialog));
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(picker->color[i], 1.0f) << "no colour yet: white";
    const float chosen[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    std::copy(chosen, chosen + 4, picker->color);
    picker->Confirm();
    const ScriptVal& color = dialog->entries[1].FindKeyConst("Color");
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(float(color.FindKeyConst(double(i + 1)).ToNumber(-1)), chosen[i]) << i;
}

TEST_F(VersionDialogsScreenTest, TheVersionCompareDialog) {
    screen.OpenTool(false, 0, 0, 260, 320);
    orvel::VersionCompareDlg* dialog = Add(orvel::NewVersionCompareDlg(0), 20, 20);
    ASSERT_EQ(dialog->radioA->items.size(), 1u);
    Golden("version_compare.png", 260, 320);
    dialog->Close();
}

TEST_F(VersionDialogsScreenTest, RealClicksChooseTheSecondRowAndOk) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ResetSharedInputState();
    screen.OpenTool(true, kScreenX, kScreenY, 440, 640);
    SetMicon("Status", List({Entry("Approved", 0.2f, 1, 0.2f), Entry("Retake", 1, 0.2f, 0.2f),
                             Entry("Pending", 0.3f, 0.5f, 1)}));
    orvel::StatusDlg* dialog = Add(orvel::NewStatusDlg(0), 20, 20);
    dialog->SetTarget(main, 0, 1);
    screen.DrawTool(440, 640); // laid out
    auto pump = [this] {
        DispatchPendingMessages();
        screen.window.GetInput()->ProcessPending();
    };
    auto clickAt = [&](int32_t px, int32_t py, const std::function<bool()>& heard) {
        return XdotoolUntilHeard(
            {"mousemove", std::to_string(kScreenX + px), std::to_string(kScreenY + py), "click", "1"}, pump,
            heard);
    };
    orvel::ListColumn* names = dialog->list->GetColumn(0);
    ASSERT_TRUE(clickAt(names->x + 20, names->RowTop(1) + names->textHeight / 2,
                        [&] { return dialog->list->currentRow == 1; }));
    Calls().clear();
    orvel::Button* ok = dialog->okButton;
    testing::internal::CaptureStdout();
    const bool closed =
        clickAt(ok->x + ok->width / 2, ok->y + ok->height / 2, [&] { return !dialog->IsOpen(); });
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(closed);
    ASSERT_FALSE(Calls().empty());
    EXPECT_EQ(Calls().back(), "ClipGet:VersionStatus(n:1, s:Retake)");
}

} // namespace
