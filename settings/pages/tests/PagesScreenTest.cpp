// The Settings and Email pages on the test display: the Preferences dialog in a shown window
// with the test skin (solid glyph cells), read back from the X server, probed at the text of two
// Settings cells (full and dimmed title colour) and at the masked password, and kept as
// "prefs_settings_page.png" and "prefs_email_page.png" in the test's folder.
#include "orvel/ListView.h"
#include "orvel/StringEdit.h"
#include "orvel/VirtualSlider.h"
#include "orvel/tests/ShownTool.h"
#include "orvel/tests/TestSkin.h"
#include "script/testing/PixelProbe.h"
#include "settings/PrefDefaults.h"
#include "settings/base/SettingsRegistry.h"
#include "settings/base/tests/SettingsTestSupport.h"
#include "settings/pages/Preferences.h"
#include "settings/pages/PrefsEmail.h"
#include "settings/pages/PrefsSettings.h"
#include "settings/pages/tests/TestPrefsHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

using namespace orvel;

namespace {

constexpr int kWidth = 800, kHeight = 680;

class PagesScreen : public testing::Test, protected ShownTool {
protected:
    void SetUp() override {
        install.Start();
        previous = std::filesystem::current_path();
        std::filesystem::current_path(folder.Path());
        ASSERT_TRUE(test_skin::WriteTestSkin(folder));
        ASSERT_TRUE(OpenShown("Preferences", 40, 40, kWidth, kHeight));
        FillPrefDefaults(host.store);
    }
    void TearDown() override {
        if (dialog) dialog->DecRef();
        CloseShown();
        std::filesystem::current_path(previous);
        ResetSettingsState();
    }

    // The window as the X server shows it after a few frames.
    Picture Shown() {
        Picture shown;
        shown.width = kWidth;
        shown.height = kHeight;
        PassUntil([&] {
            shown.rgb = ShownRgb(sdl, kWidth, kHeight);
            return shown.rgb.size() == size_t(kWidth * kHeight * 3);
        });
        return shown;
    }
    template <class T> T* OpenPage(const char* title) {
        dialog = NewPreferences(PreferencesTag::StartPage, title, 0);
        dialog->IncRef();
        tool->AddView(dialog, true, -1, -1, -1, -1);
        for (PrefsPage* page : dialog->pages)
            if (auto* found = dynamic_cast<T*>(page)) return found;
        return nullptr;
    }

    // The pictures go to the folder the test starts in, before the installation moves it.
    std::filesystem::path output = std::filesystem::current_path();
    ConfigInstall install;
    prefs_test::TestPrefsHost host;
    TempFolder folder;
    std::filesystem::path previous;
    Preferences* dialog = nullptr;
};

// The colour of a text drawn in solid glyph cells near the view: the brightest pixel of the view's
// columns from its top to two of its heights below (the slider centres its text line on the
// view's middle, so the cells reach below it).
Rgb TextColour(const Picture& shown, View* view) {
    Rgb best{0, 0, 0};
    for (int y = view->y; y < std::min(shown.height, view->y + 2 * view->height); ++y)
        for (int x = view->x; x < std::min(shown.width, view->x + view->width); ++x) {
            const Rgb at = shown.At(x, y);
            if (at[0] + at[1] + at[2] > best[0] + best[1] + best[2]) best = at;
        }
    return best;
}

TEST_F(PagesScreen, SettingsCellsShowFullAndDimmedTitleColours) {
    SetSettingInt(0, "PROJECTWIDTH", 2048);
    SetSettingInt(1, "MAXCACHEDTHUMBS", 500);
    auto* page = OpenPage<PrefsSettings>("Settings");
    ASSERT_TRUE(page);
    PrefsSettings::LayerCell* master = nullptr;
    PrefsSettings::LayerCell* inherited = nullptr;
    for (const PrefsSettings::Row& row : page->rows)
        if (row.key == "PROJECTWIDTH") {
            master = row.cells[0];
            inherited = row.cells[1];
        }
    ASSERT_TRUE(master && inherited);
    const Picture shown = Shown();
    ASSERT_EQ(shown.rgb.size(), size_t(kWidth * kHeight * 3));
    EXPECT_TRUE(WritePng((output / "prefs_settings_page.png").string(), shown.rgb, kWidth, kHeight));

    const Rgb fullColour = TextColour(shown, master->widget);
    const Rgb dimmed = TextColour(shown, inherited->widget);
    // The full colour is the skin's title colour (cold or hot, whichever the state draws).
    const float* cold = master->widget->titleColdColor;
    const float* hot = master->widget->titleHotColor;
    const Rgb coldRgb{int(cold[0] * 255 + 0.5f), int(cold[1] * 255 + 0.5f), int(cold[2] * 255 + 0.5f)};
    const Rgb hotRgb{int(hot[0] * 255 + 0.5f), int(hot[1] * 255 + 0.5f), int(hot[2] * 255 + 0.5f)};
    EXPECT_TRUE(Near(fullColour, coldRgb) || Near(fullColour, hotRgb)) << Text(fullColour);
    const Rgb expectedDim{int(fullColour[0] * 0.75f + 0.5f), int(fullColour[1] * 0.75f + 0.5f),
                          int(fullColour[2] * 0.75f + 0.5f)};
    EXPECT_TRUE(Near(dimmed, expectedDim)) << Text(dimmed) << " against " << Text(expectedDim);
}

TEST_F(PagesScreen, EmailPasswordShowsOneMaskCellPerCharacter) {
    host.store.Set("Email.SMTP.Authenticate", ScriptVal(true));
    host.store.Set("Email.SMTP.Password", ScriptVal("secret"));
    auto* page = OpenPage<PrefsEmail>("Email");
    ASSERT_TRUE(page);
    const Picture shown = Shown();
    ASSERT_EQ(shown.rgb.size(), size_t(kWidth * kHeight * 3));
    EXPECT_TRUE(WritePng((output / "prefs_email_page.png").string(), shown.rgb, kWidth, kHeight));

    // Six solid cells, 7 pixels apart, then the field's ground.
    StringEdit* field = page->passwordField;
    const Rgb ground = shown.At(field->x + field->width - 8, field->y + field->height / 2);
    int cells = 0;
    for (int i = 0; i < 10; ++i) {
        const Rgb at = shown.At(field->x + 4 + i * test_skin::kAdvance + test_skin::kCellWidth / 2,
                                field->y + field->height / 2);
        if (!Near(at, ground)) ++cells;
    }
    EXPECT_EQ(cells, 6);
    EXPECT_EQ(field->GetText(), "secret");
}

} // namespace
