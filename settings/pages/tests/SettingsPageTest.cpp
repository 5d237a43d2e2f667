// The Settings page over the real settings registry: its rows, the cells of each layer, editing
// and taking back values with the upward refresh, the slider bounds, the settings that take
// effect at once and the files OK writes.
#include "orvel/Button.h"
#include "orvel/ListView.h"
#include "orvel/Skin.h"
#include "orvel/VirtualSlider.h"
#include "platform/Log.h"
#include "settings/base/SettingsRegistry.h"
#include "settings/base/tests/SettingsTestSupport.h"
#include "settings/pages/PrefsSettings.h"
#include "settings/pages/tests/PrefsFixture.h"

#include <fstream>
#include <sstream>

using namespace orvel;

namespace {

// What the page asks of the application, recorded; the program-out window is a flag with a
// rectangle.
class ProgramOutHost : public prefs_test::TestPrefsHost {
public:
    void SetThumbnailLimit(int32_t limit) override { thumbnailLimit = limit; }
    bool HasProgramOut() override { return programOutOpen; }
    void OpenProgramOut() override {
        programOutOpen = true;
        ++opens;
    }
    void CloseProgramOut() override { programOutOpen = false; }
    void SetProgramOutFramed(bool on) override { framed = on; }
    void SetProgramOutMode(int32_t mode) override { forcedMode = mode; }

    int32_t thumbnailLimit = -1;
    bool programOutOpen = false;
    bool framed = false;
    int opens = 0;
    int32_t forcedMode = -100;
};
ProgramOutHost* g_Host = nullptr;

// The window's outer rectangle (500, 300)-(900, 620) with a frame of 4, 24, 4, 4.
bool ProgramOutWindow(RectI& outer, WindowFrame& frame) {
    if (!g_Host || !g_Host->programOutOpen) return false;
    outer = {500, 300, 900, 620};
    frame = {4, 24, 4, 4};
    return true;
}

class SettingsPage : public prefs_test::PrefsFixture {
protected:
    void SetUp() override {
        install.Start();
        PrefsFixture::SetUp();
        g_Host = &programOut;
        SetProgramOutWindowHook(&ProgramOutWindow);
        CloseConsole();
    }
    void TearDown() override {
        PrefsFixture::TearDown();
        SetProgramOutWindowHook(nullptr);
        g_Host = nullptr;
        CloseConsole();
        ResetSettingsState();
    }

    PrefsSettings* Open() {
        OpenDialog("Settings");
        for (PrefsPage* page : dialog->pages)
            if (auto* settings = dynamic_cast<PrefsSettings*>(page)) return settings;
        return nullptr;
    }
    static PrefsSettings::LayerCell* Cell(PrefsSettings* page, const char* key, int layer) {
        for (const PrefsSettings::Row& row : page->rows)
            if (row.key == key) return row.cells[layer];
        return nullptr;
    }
    static double SliderValue(PrefsSettings::LayerCell* cell) {
        return static_cast<VirtualSlider*>(cell->widget)->value;
    }
    static bool Dimmed(PrefsSettings::LayerCell* cell) {
        static SkinColor cold("View.TitleColdColor", 1, 1, 1, 1);
        cold.Resolve();
        return std::abs(cell->widget->titleColdColor[0] - cold.red * 0.75f) < 1e-4f &&
               std::abs(cell->widget->titleColdColor[3] - cold.alpha) < 1e-4f;
    }
    static bool ResetEnabled(PrefsSettings::LayerCell* cell) { return cell->reset && !cell->reset->disabled; }
    // A slider's new value as a drag or typed entry reports it.
    static void Slide(PrefsSettings::LayerCell* cell, double value) {
        auto* slider = static_cast<VirtualSlider*>(cell->widget);
        slider->SetTags(SliderTag::Value, value, 0);
        CallHookTags(slider, SliderTag::ChangeHook, &slider->changeHook, SliderTag::Value, slider->value, 0);
    }
    void Tick(PrefsSettings::LayerCell* cell) { Click(cell->widget); }
    void Reset(PrefsSettings::LayerCell* cell) { Click(cell->reset); }

    ConfigInstall install;
    ProgramOutHost programOut;
};

TEST_F(SettingsPage, RowsFollowTheMasterLayerWithHeadingsAndBlankRows) {
    PrefsSettings* page = Open();
    ASSERT_TRUE(page);
    ASSERT_EQ(page->rows.size(), 28u);
    EXPECT_EQ(page->list->rowCount, 28);
    const struct {
        int row;
        const char* text;
    } texts[] = {{0, "Project settings"},
                 {7, ""},
                 {8, "Interface settings"},
                 {13, ""},
                 {14, "System settings"},
                 {21, "Start as farm manager"},
                 {22, ""},
                 {23, "Output settings (needs restart)"},
                 {27, "Program out stereo mode"}};
    for (const auto& t : texts)
        EXPECT_STREQ(page->list->GetCell(t.row, 0)->text.Text(), t.text) << t.row;
    int projectCells = 0;
    for (size_t i = 0; i < page->rows.size(); ++i) {
        const PrefsSettings::Row& row = page->rows[i];
        if (row.key.empty()) {
            for (int layer = 0; layer < 3; ++layer)
                EXPECT_EQ(row.cells[layer], nullptr) << i;
            continue;
        }
        EXPECT_TRUE(row.cells[0] && row.cells[1]) << row.key;
        if (row.cells[2]) {
            ++projectCells;
            EXPECT_LE(i, 6u) << row.key; // only the project group
        }
        EXPECT_NE(row.key, "SDIPOS");
    }
    EXPECT_EQ(projectCells, 5);
    EXPECT_EQ(Cell(page, "PROXYEXTRAFRAMES", 2), nullptr);
}

TEST_F(SettingsPage, CellsShowTheValueInForceDimmedWhileTheLayerInherits) {
    SetSettingBool(0, "HOLDPREVIOUS", false);
    SetSettingBool(1, "HOLDPREVIOUS", true);
    PrefsSettings* page = Open();
    auto* user = Cell(page, "HOLDPREVIOUS", 1);
    auto* project = Cell(page, "HOLDPREVIOUS", 2);
    EXPECT_TRUE(static_cast<CheckBox*>(user->widget)->IsChecked());
    EXPECT_TRUE(ResetEnabled(user));
    EXPECT_FALSE(Dimmed(user));
    EXPECT_TRUE(static_cast<CheckBox*>(project->widget)->IsChecked());
    EXPECT_FALSE(ResetEnabled(project));
    EXPECT_TRUE(Dimmed(project));

    // A Master change under an own User value changes neither upper cell.
    Tick(Cell(page, "HOLDPREVIOUS", 0));
    EXPECT_TRUE(FindSetting(0, "HOLDPREVIOUS")->boolValue);
    Tick(Cell(page, "HOLDPREVIOUS", 0));
    EXPECT_TRUE(static_cast<CheckBox*>(project->widget)->IsChecked());
}

TEST_F(SettingsPage, MasterChangesFlowUpDimmedAndResetShowsTheValueBelow) {
    PrefsSettings* page = Open();
    auto* master = Cell(page, "PROJECTWIDTH", 0);
    auto* user = Cell(page, "PROJECTWIDTH", 1);
    auto* project = Cell(page, "PROJECTWIDTH", 2);
    Slide(master, 2048);
    EXPECT_EQ(SliderValue(user), 2048);
    EXPECT_EQ(SliderValue(project), 2048);
    EXPECT_TRUE(Dimmed(user) && Dimmed(project));
    // Outside the project group only the User cell follows.
    Slide(Cell(page, "MAXCACHEDTHUMBS", 0), 200);
    EXPECT_EQ(SliderValue(Cell(page, "MAXCACHEDTHUMBS", 1)), 200);

    // Own values in User, then in Project.
    Slide(user, 1920);
    EXPECT_TRUE(ResetEnabled(user));
    EXPECT_FALSE(Dimmed(user));
    EXPECT_EQ(SliderValue(project), 1920);
    EXPECT_TRUE(FindSetting(1, "PROJECTWIDTH")->set);
    Slide(project, 1280);
    // "R" on Project while User has its own value: the User value shows, dimmed.
    Reset(project);
    EXPECT_FALSE(FindSetting(2, "PROJECTWIDTH")->set);
    EXPECT_EQ(SliderValue(project), 1920);
    EXPECT_TRUE(Dimmed(project));
    EXPECT_FALSE(ResetEnabled(project));
    // "R" on User with no Project value: the Master value in both, dimmed.
    Reset(user);
    EXPECT_EQ(SliderValue(user), 2048);
    EXPECT_EQ(SliderValue(project), 2048);
    EXPECT_TRUE(Dimmed(user) && Dimmed(project));
    int32_t width = 0;
    GetSettingInt("PROJECTWIDTH", width);
    EXPECT_EQ(width, 2048);
}

TEST_F(SettingsPage, SlidersKeepTheirBounds) {
    PrefsSettings* page = Open();
    const struct {
        const char* key;
        double tried;
        double shown;
    } cases[] = {
        {"MAXCACHEDTHUMBS", 5, 10},   {"MAXCACHEDTHUMBS", 5000, 1000}, {"SDIFORCEMODE", -5, -1},
        {"SDIFORCEMODE", 500, 500},   {"PROJECTWIDTH", 0, 1},          {"PROJECTFPS", 0.5, 1},
        {"PROJECTFPS", 29.97, 29.97}, {"PROXYEXTRAFRAMES", -3, 1},
    };
    for (const auto& c : cases) {
        auto* cell = Cell(page, c.key, 0);
        ASSERT_TRUE(cell) << c.key;
        Slide(cell, c.tried);
        EXPECT_NEAR(SliderValue(cell), c.shown, 1e-6) << c.key << " " << c.tried;
    }
    // The thumbnail limit goes to the application within its range.
    EXPECT_EQ(programOut.thumbnailLimit, 1000);
}

TEST_F(SettingsPage, ProgramOutOpensFramedAndClosingStoresItsPlace) {
    SetSettingBool(0, "SDIENABLED", false);
    PrefsSettings* page = Open();
    EXPECT_FALSE(programOut.programOutOpen);
    auto* enabled = Cell(page, "SDIENABLED", 0);
    Tick(enabled);
    EXPECT_TRUE(programOut.programOutOpen);
    EXPECT_TRUE(programOut.framed);
    // Off: the client area becomes the Master "SDIPOS" and the window closes.
    Tick(enabled);
    EXPECT_FALSE(programOut.programOutOpen);
    const Setting* place = FindSetting(0, "SDIPOS");
    EXPECT_TRUE(place->set);
    EXPECT_EQ(place->rect, (SettingRect{504, 324, 392, 292}));
    // On again, then the dialog closes: the window goes borderless.
    Tick(enabled);
    EXPECT_EQ(programOut.opens, 2);
    Click(DialogButton("Cancel"));
    EXPECT_TRUE(programOut.programOutOpen);
    EXPECT_FALSE(programOut.framed);
}

TEST_F(SettingsPage, ConsoleFollowsTheValueInForce) {
    SetSettingBool(0, "SHOWCONSOLE", false);
    SetSettingBool(1, "SHOWCONSOLE", false);
    PrefsSettings* page = Open();
    EXPECT_FALSE(IsConsoleOpen());
    // Ticked in the highest layer with its own value (User): the console opens; Cancel keeps it.
    Tick(Cell(page, "SHOWCONSOLE", 1));
    EXPECT_TRUE(IsConsoleOpen());
    Click(DialogButton("Cancel"));
    EXPECT_TRUE(IsConsoleOpen());

    page = Open();
    Tick(Cell(page, "SHOWCONSOLE", 1));
    EXPECT_FALSE(IsConsoleOpen());
    // Ticked in Master under the User layer's own false value: nothing changes.
    Tick(Cell(page, "SHOWCONSOLE", 0));
    EXPECT_TRUE(FindSetting(0, "SHOWCONSOLE")->boolValue);
    EXPECT_FALSE(IsConsoleOpen());
}

TEST_F(SettingsPage, OkWritesBothSettingsFiles) {
    PrefsSettings* page = Open();
    Slide(Cell(page, "MAXCACHEDTHUMBS", 1), 321);
    Click(DialogButton("OK"));
    const std::string master = install.AllData("MasterSettings.cfg");
    const std::string user = install.Profile("UserSettings.cfg");
    std::stringstream masterText, userText;
    masterText << std::ifstream(master).rdbuf();
    userText << std::ifstream(user).rdbuf();
    EXPECT_EQ(masterText.str(), FormatSettingsFile(0).Text());
    EXPECT_EQ(userText.str(), FormatSettingsFile(1).Text());
    EXPECT_NE(userText.str().find("MAXCACHEDTHUMBS=321"), std::string::npos);
}

} // namespace
