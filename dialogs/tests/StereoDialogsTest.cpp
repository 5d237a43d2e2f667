// The crop and stereo adjust dialogs on the edit scripts' project (clip 0's versions A and B,
// clip 1's three versions), with the project frame size set in the project layer of the settings,
// a recording hub over the application's hub table, scripted file requesters, and the real script
// host and edit history for the commits.
#include "app/App_Plx.h"
#include "dialogs/ClipDialogsInstall.h"
#include "dialogs/CropDlg.h"
#include "dialogs/StereoAdjustDlg.h"
#include "dialogs/tests/DialogTestSupport.h"
#include "orvel/Button.h"
#include "orvel/Label.h"
#include "orvel/VirtualSlider.h"
#include "orvel/dialogs/ListFiles.h"
#include "platform/dialogs/Requester.h"
#include "project/ProjectOperations.h"
#include "settings/base/SettingsRegistry.h"
#include "views/PlayerHost.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using Crop = std::array<float, 16>;
using Stereo = std::array<float, 3>;

// Sets up the two clip 0 versions, the hub, the requester and a 1920 by 1080 frame that the tests
// start from. A test builds a dialog with Make, MakeCrop or MakeStereo, edits it, and compares the
// dialog's shown values with the nodes read through CropOf and StereoOf. Edits reach the nodes at
// once, so a test ends a dialog with Commit(0) to take them back, or Commit(1) to keep them as an
// undo step.
class StereoDialogsTest : public dialogtests::DialogFixture {
protected:
    StereoDialogsTest() {
        DefineSettings();
        FrameSize(1920, 1080);
        SetClipDialogHub(&hub);
        SetRequester(&requester);
        project->ReadOnly = 0;
        // The indexes 0 and 1 are also the version numbers that the committed scripts print, which
        // the script text checks rely on.
        versionA = ClipFindVersion(clip0, 0);
        versionB = ClipFindVersion(clip0, 1);
    }
    // The application holds plain pointers to two members of this fixture, so they are taken back
    // here, before the members are destroyed. The frame size overrides go too, or the next test
    // would inherit them.
    ~StereoDialogsTest() override {
        SetRequester(nullptr);
        SetClipDialogHub(nullptr);
        ClearSettingOverride(2, "PROJECTWIDTH");
        ClearSettingOverride(2, "PROJECTHEIGHT");
    }

    // The project layer, as a project file sets it (any size, 0 included).
    static void FrameSize(int32_t width, int32_t height) {
        SetSettingInt(2, "PROJECTWIDTH", width);
        SetSettingInt(2, "PROJECTHEIGHT", height);
    }
    // Opens first and sets the targets second, the order the player test also follows. A null
    // project is accepted and gives a dialog with reduced functions, such as a disabled load
    // button.
    template <class Dlg> Dlg* Make(Dlg* dialog, std::vector<RenderNode*> targets, PlxProject* with) {
        // The reference in held keeps the dialog alive after Commit has closed it, so tests may
        // still ask it questions such as IsOpen.
        held.emplace_back(dialog);
        dialog->Open();
        dialog->SetTargets(targets, with);
        return dialog;
    }
    orvel::CropDlg* MakeCrop(std::vector<RenderNode*> targets) {
        return Make(orvel::NewCropDlg(0), std::move(targets), project);
    }
    orvel::StereoAdjustDlg* MakeStereo(std::vector<RenderNode*> targets) {
        return Make(orvel::NewStereoAdjustDlg(0), std::move(targets), project);
    }
    // Reads the node itself and not the dialog, so a check made through it shows that an edit
    // really reached the target.
    static Crop CropOf(_Clip* version) {
        Crop values{};
        version->GetCrop(values.data());
        return values;
    }
    static Stereo StereoOf(_Clip* version) {
        Stereo values{};
        version->GetStereoAdjust(values.data());
        return values;
    }
    static std::string Text(orvel::VirtualSlider* slider) {
        char text[64];
        slider->FormatText(text, sizeof text);
        return text;
    }
    // What the step echoes to the script console (the commits' texts), its printing swallowed.
    std::string Echoed(const std::function<void()>& step) {
        // Starting at the present line count skips what earlier steps printed; NextConsoleLine
        // then moves the cursor on until it returns null.
        uint32_t cursor = app->ConsoleLineCount();
        // GoogleTest allows one stdout capture at a time, so the step passed in must not start its
        // own.
        testing::internal::CaptureStdout();
        step();
        testing::internal::GetCapturedStdout();
        std::string text;
        while (const char* piece = app->NextConsoleLine(&cursor))
            text += piece;
        return text;
    }

    dialogtests::RecordingHub hub;
    ScriptedRequester requester;
    // Declared after hub and requester, so the dialogs are released before those two are
    // destroyed.
    std::vector<orvel::ObjRef> held;
    _ClipV* versionA = nullptr;
    _ClipV* versionB = nullptr;
};

// ---- The crop dialog ----

TEST_F(StereoDialogsTest, CropShowsNodeFractionsAsPixelsAndPercent) {
    // Node value k is shown twice: entry 2k in pixels and entry 2k + 1 in percent. Even k are X
    // values measured on the width, odd k are Y values measured on the height. So 0.1 at index 0
    // gives 192 of 1920 pixels, 0.1 at index 1 gives 108 of 1080, and index 14 lands on entries 28
    // and 29.
    Crop crop{};
    crop[0] = 0.1f;         // cropL_TLX
    crop[1] = 0.1f;         // cropL_TLY
    crop[14] = 1.0f / 3.0f; // cropR_BRX
    versionA->SetCrop(crop.data());
    orvel::CropDlg* dialog = MakeCrop({versionA});
    EXPECT_STREQ(dialog->GetTitle(), "Clip Stereo Crop");
    EXPECT_EQ(dialog->preferredWidth, 750);
    EXPECT_EQ(dialog->preferredHeight, 300);
    EXPECT_STREQ(dialog->protocol.nameLabel->GetTitle(), "ShotA");
    EXPECT_EQ(Text(dialog->sliders[0]), "192.000px");
    EXPECT_EQ(Text(dialog->sliders[1]), "10.00000%");
    EXPECT_EQ(Text(dialog->sliders[2]), "108.000px");
    EXPECT_EQ(Text(dialog->sliders[3]), "10.00000%");
    // Taken from a node the pixels are rounded to three decimals.
    EXPECT_FLOAT_EQ(dialog->Values()[28], 640.0f);
    EXPECT_EQ(dialog->sliders[28]->step, 1.0);
    EXPECT_EQ(dialog->sliders[28]->fineStep, 0.1);
    EXPECT_EQ(dialog->sliders[29]->step, 0.001);
    EXPECT_EQ(dialog->sliders[29]->fineStep, 0.0001);
    // Taking values from a node, rounding included, does not count as a change.
    EXPECT_FALSE(dialog->Changed());
    // No hub slot: opening registered nothing and asked no mode.
    EXPECT_TRUE(hub.modes.empty());
    EXPECT_EQ(app->hubTargets[6], nullptr);
    // Closing is checked too, because closing stereo adjust dialogs does send modes to the hub, as
    // the hub slot test shows.
    dialog->Commit(0);
    EXPECT_TRUE(hub.modes.empty());
    orvel::ObjRef titled(orvel::NewCropDlg(orvel::ViewTag::Title, "Shot Crop", 0));
    EXPECT_STREQ(static_cast<orvel::View*>(titled.Get())->GetTitle(), "Shot Crop");
}

TEST_F(StereoDialogsTest, CropSliderEdits) {
    struct Case {
        const char* what;
        int32_t width, height;
        int32_t entry; // the slider moved
        double value;
        int32_t pairedEntry;
        float paired; // what the other entry of the pair shows
        int32_t m;    // the node value that follows
        float fraction;
    };
    // In the first row 96 / 1920 = 0.05, so entry 29 shows 5 percent and node value 28 / 2 = 14
    // becomes 0.05. In the last row 12.5 percent of 720 is 90 pixels, and entry 23 belongs to node
    // value 11.
    const Case cases[] = {
        {"96 pixels of cropR_BRX", 1920, 1080, 28, 96.0, 29, 5.0f, 14, 0.05f},
        {"a Y pixel value uses the height", 1920, 1080, 2, 54.0, 3, 5.0f, 1, 0.05f},
        {"a percent is not rounded into pixels", 1000, 1080, 1, 33.33333, 0, 333.3333f, 0, 0.3333333f},
        {"cropR_TRY percent in a 720 high frame", 1280, 720, 23, 12.5, 22, 90.0f, 11, 0.125f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FrameSize(c.width, c.height);
        versionA->SetCrop(Crop{}.data());
        orvel::CropDlg* dialog = MakeCrop({versionA, versionB});
        dialog->SliderMoved(c.entry, c.value);
        EXPECT_NEAR(dialog->Values()[c.pairedEntry], c.paired, 1e-3);
        EXPECT_NEAR(CropOf(versionA)[size_t(c.m)], c.fraction, 1e-7);
        EXPECT_EQ(CropOf(versionB), CropOf(versionA)) << "every target the same";
        // The slider holds the same float widened to double, so exact equality is right here.
        EXPECT_EQ(dialog->sliders[size_t(c.pairedEntry)]->value, double(dialog->Values()[c.pairedEntry]));
        EXPECT_TRUE(dialog->Changed());
        // Cancelling puts both versions back, so the next row does not start from this row's edit.
        dialog->Commit(0);
    }
    // Unrounded when a percent slider moves, rounded when the same value comes from a node.
    FrameSize(1000, 1000);
    // 0.3333333 of 1000 pixels is 333.3333, which is cut to 333.333 when it comes from the node.
    Crop third{};
    third[0] = 0.3333333f;
    versionA->SetCrop(third.data());
    orvel::CropDlg* taken = MakeCrop({versionA});
    EXPECT_FLOAT_EQ(taken->Values()[0], 333.333f);
    taken->SliderMoved(1, 33.33333);
    // The two results differ by about 0.0003. That is several float steps at this size, so the
    // inequality holds, and it is wider than the 1e-4 tolerance of the next check, which the
    // rounded value would fail.
    EXPECT_NE(taken->Values()[0], 333.333f);
    EXPECT_NEAR(taken->Values()[0], 333.3333f, 1e-4);
    taken->Commit(0);
}

// A project layer written by hand may hold a size of 0: no pixel edit divides by it.
TEST_F(StereoDialogsTest, ZeroFrameSizeKeepsNodesFinite) {
    Crop crop{};
    crop[0] = 0.25f;
    versionA->SetCrop(crop.data());
    versionA->SetStereoAdjust(Stereo{0.1f, 0.2f, 1.5f}.data());
    // Covers a zero width and a negative height together. Both must act as having no pixel size,
    // while percent values go on working because they need no frame size.
    FrameSize(0, -5);
    orvel::CropDlg* cropDlg = MakeCrop({versionA});
    orvel::StereoAdjustDlg* stereoDlg = MakeStereo({versionA});
    EXPECT_EQ(cropDlg->Values()[0], 0.0f) << "pixels computed with 0";
    EXPECT_FLOAT_EQ(cropDlg->Values()[1], 25.0f);
    EXPECT_EQ(stereoDlg->Values()[4], 0.0f);
    // Entry 0 would divide by the width and entry 2 by the height. Both edits must leave the whole
    // crop as it was.
    for (int32_t entry : {0, 2}) {
        cropDlg->SliderMoved(entry, 96.0);
        EXPECT_EQ(CropOf(versionA), crop) << entry;
    }
    cropDlg->SliderMoved(3, 7.0);
    // Seven percent of the height -5 would be -0.35 pixels; the pair shows 0 instead, and the node
    // still takes 0.07.
    EXPECT_EQ(cropDlg->Values()[2], 0.0f);
    EXPECT_FLOAT_EQ(CropOf(versionA)[1], 0.07f);
    // These are the pixel positions of shift X, shift Y and zoom. Each is checked against all
    // three node values, since an edit of one position could disturb the others.
    for (int32_t position : {0, 2, 4}) {
        stereoDlg->SliderMoved(position, 10.0);
        EXPECT_FLOAT_EQ(StereoOf(versionA)[0], 0.1f) << position;
        EXPECT_FLOAT_EQ(StereoOf(versionA)[1], 0.2f) << position;
        EXPECT_FLOAT_EQ(StereoOf(versionA)[2], 1.5f) << position;
    }
    stereoDlg->SliderMoved(5, 120.0);
    EXPECT_FLOAT_EQ(StereoOf(versionA)[2], 1.2f);
    // Goes through every entry, including those no edit touched, so a stray infinity or NaN is
    // found wherever it sits.
    for (float value : cropDlg->protocol.current)
        EXPECT_TRUE(std::isfinite(value));
    for (float value : stereoDlg->protocol.current)
        EXPECT_TRUE(std::isfinite(value));
    cropDlg->Commit(0);
    stereoDlg->Commit(0);
}

TEST_F(StereoDialogsTest, CropResetThenOkWritesSixteenZerosAsOneUndoStep) {
    // Commit(1) works by running scripts, so the raw API binder is set before it; tests that just
    // cancel do without.
    SetLuaRawApiBinder(BindLuaRawApi);
    // Empties the history, so the single record expected below can come from this commit alone.
    TruncateUndoHistory(0);
    Crop a{}, b{};
    // The versions get different values at different indexes, so the undo check fails if both were
    // restored from one of them.
    a[3] = 0.2f;
    b[9] = 0.4f;
    versionA->SetCrop(a.data());
    versionB->SetCrop(b.data());
    orvel::CropDlg* dialog = MakeCrop({versionA, versionB});
    dialog->PressReset();
    EXPECT_EQ(CropOf(versionA), Crop{});
    EXPECT_EQ(CropOf(versionB), Crop{});
    const std::string echoed = Echoed([&] { dialog->Commit(1); });
    EXPECT_FALSE(dialog->IsOpen());
    for (int version : {0, 1}) {
        // The expected line carries the version number and sixteen zeros. It is searched together
        // with the clip lookup before it, so each version's script must find its clip by itself.
        const std::string line = "clip:VersionCrop( " + std::to_string(version) +
                                 ", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0  )\n";
        EXPECT_NE(echoed.find("clip = track:ClipGet( 0 )\n" + line), std::string::npos) << echoed;
    }
    ASSERT_EQ(UndoRecords().size(), 1u);
    EXPECT_STREQ(UndoRecords()[0]->name.Text(), "Crop");
    // One record for the whole commit, holding one redo script per target version.
    EXPECT_EQ(UndoRecords()[0]->redoScripts.size(), 2u);
    EXPECT_EQ(CropOf(versionA), Crop{}) << "committed, not reverted by the close";

    testing::internal::CaptureStdout();
    ProjectOps().Undo();
    testing::internal::GetCapturedStdout();
    // The reset had already written zeros to the nodes before the commit. Undo must still return
    // to the crops from before the dialog's live edits, not to those zeros.
    EXPECT_EQ(CropOf(versionA), a);
    EXPECT_EQ(CropOf(versionB), b);
}

TEST_F(StereoDialogsTest, CropListButtons) {
    Crop start{};
    // A value of 0.3 tells an untouched node from a reset one (0) and from one filled by the
    // incomplete list (0.5).
    start[5] = 0.3f;
    versionA->SetCrop(start.data());
    // Without a project the load button stays disabled; the lock rule enables it with one.
    orvel::CropDlg* lone = Make(orvel::NewCropDlg(0), {versionA}, static_cast<PlxProject*>(nullptr));
    EXPECT_TRUE(lone->protocol.buttons.load->disabled);
    EXPECT_FALSE(lone->protocol.buttons.save->disabled);
    lone->Commit(0);
    orvel::CropDlg* dialog = MakeCrop({versionA});
    EXPECT_FALSE(dialog->protocol.buttons.load->disabled);

    // A list missing one "Y", and a cancelled requester, change nothing.
    std::string missing = temp / "missing.scl";
    {
        // The enclosing block closes the stream, so the list is fully on disk before LoadList
        // reads it.
        std::ofstream out(missing);
        out << "<StereoCropList><StereoCrop>";
        for (const char* eye : {"Left", "Right"}) {
            out << "<" << eye << ">";
            for (const char* corner : {"TopLeft", "TopRight", "BottomLeft", "BottomRight"}) {
                out << "<" << corner << "><X>0.5</X>";
                // Leaves out just the Y of the right eye's TopRight corner. The other fifteen
                // values are valid, so a load that applied values before checking them all would
                // show up in the node.
                if (std::string(eye) == "Left" || std::string(corner) != "TopRight") out << "<Y>0.5</Y>";
                out << "</" << corner << ">";
            }
            out << "</" << eye << ">";
        }
        out << "</StereoCrop></StereoCropList>";
    }
    requester.Answer(missing);
    dialog->LoadList();
    requester.Cancel();
    dialog->LoadList();
    EXPECT_EQ(CropOf(versionA), start);
    EXPECT_FALSE(dialog->Changed());
    // The cancelled request is recorded as well, hence two.
    ASSERT_EQ(requester.requests.size(), 2u);
    const RequesterRequest& asked = requester.requests[0];
    EXPECT_EQ(asked.kind, RequesterKind::Open);
    EXPECT_EQ(asked.title, "Choose Crop");
    ASSERT_EQ(asked.filters.size(), 2u);
    EXPECT_EQ(asked.filters[0].description, "Stereo Crop List (*.SCL)");
    EXPECT_EQ(asked.filters[0].pattern, "*.SCL");
    EXPECT_EQ(asked.filters[1].description, "All(*.*)");
    EXPECT_EQ(asked.filters[1].pattern, "*.*");

    // A good list: the display values as from a node (rounded pixels), live in the target.
    Crop listed{};
    listed[0] = 0.3333333f;
    listed[15] = 0.05f;
    const std::string good = temp / "good.scl";
    ASSERT_TRUE(WriteSclFile(good.c_str(), "x", listed.data()));
    // The size changes while the dialog is already open, so the load must use the current frame:
    // 0.3333333 x 1000 is shown as 333.333, and index 15 at 1080 high gives 54 pixels in entry 30.
    FrameSize(1000, 1080);
    requester.Answer(good);
    dialog->LoadList();
    EXPECT_FLOAT_EQ(dialog->Values()[0], 333.333f);
    EXPECT_FLOAT_EQ(dialog->Values()[30], 54.0f);
    // Compared exactly: the node gets the fraction from the file, not one worked back from rounded
    // pixels.
    EXPECT_EQ(CropOf(versionA)[15], 0.05f);
    EXPECT_TRUE(dialog->Changed());

    // Save proposes "<target>.scl" and writes the current fractions with the name.
    const std::string saved = temp / "out.scl";
    requester.Answer(saved);
    dialog->SaveList();
    EXPECT_EQ(requester.requests.back().kind, RequesterKind::Save);
    EXPECT_EQ(requester.requests.back().name, "ShotA.scl");
    Crop back{};
    ASSERT_TRUE(ReadSclFile(saved.c_str(), back.data()));
    EXPECT_EQ(back, CropOf(versionA));
    std::ifstream written(saved);
    std::string text((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("<Description>ShotA</Description>"), std::string::npos) << text;

    // With no target there is no version name to propose, so the file name falls back to "Clip".
    // The request records the name even though it is cancelled.
    orvel::CropDlg* empty = Make(orvel::NewCropDlg(0), {}, project);
    requester.Cancel();
    empty->SaveList();
    EXPECT_EQ(requester.requests.back().name, "Clip.scl");
    empty->Commit(0);
    dialog->Commit(0);
    EXPECT_EQ(CropOf(versionA), start) << "cancel reverts the loaded list";
}

TEST_F(StereoDialogsTest, CropValueHooksMoveOneEntry) {
    versionA->SetCrop(Crop{}.data());
    orvel::CropDlg* dialog = MakeCrop({versionA});
    // The low part of an id is the entry number plus one, so 1 to 32 are valid and these are the
    // values just outside.
    for (uint32_t id : {0u, 33u}) {
        EXPECT_FALSE(dialog->AdjustValue(id, 1.0f)) << id;
        EXPECT_FALSE(dialog->ResetValue(id)) << id;
    }
    ASSERT_TRUE(dialog->AdjustValue(0x10002, 4.0f)); // entry 1: cropL_TLX percent
    EXPECT_FLOAT_EQ(CropOf(versionA)[0], 0.04f);
    EXPECT_EQ(dialog->Values()[0], 0.0f) << "the pixel entry is not brought in step";
    float value = 0;
    // Starts as the opposite of the expected answer, so the check also proves that GetValue wrote
    // it.
    bool isDefault = true;
    // The id without its upper part reaches the same entry as 0x10002 above.
    ASSERT_TRUE(dialog->GetValue(2, &value, &isDefault));
    EXPECT_FLOAT_EQ(value, 4.0f);
    EXPECT_FALSE(isDefault);
    ASSERT_TRUE(dialog->ResetValue(2));
    EXPECT_EQ(CropOf(versionA)[0], 0.0f);
    EXPECT_TRUE(hub.sent.empty()) << "no hub reports";
    dialog->Commit(0);
}

// ---- The stereo adjust dialog ----

TEST_F(StereoDialogsTest, StereoShowsNodeValuesAsPixelsAndPercent) {
    struct Case {
        const char* what;
        int32_t width, height;
        Stereo node;
        std::array<float, 6> shown;
    };
    // Shifts are fractions of the width or height, but zoom pixels measure the distance from 1:
    // (1.1 - 1) x 1920 = 192, and a zoom of 1 shows 0 pixels and 100 percent. In the last row
    // -0.0012345 x 700 = -0.86415 is shown as -0.864.
    const Case cases[] = {
        {"shiftX 0.01 at 1920", 1920, 1080, {0.01f, 0, 1}, {19.2f, 1, 0, 0, 0, 100}},
        {"zoom 1.1 at 1920", 1920, 1080, {0, 0, 1.1f}, {0, 0, 0, 0, 192, 110}},
        {"shiftY 0.05 at 1080", 1920, 1080, {0, 0.05f, 1}, {0, 0, 54, 5, 0, 100}},
        // 0.0625 pixels: rounded half up to 0.063, not to the even 0.062.
        {"rounded half up to three decimals",
         1024,
         700,
         {1.0f / 16384.0f, -0.0012345f, 1},
         {0.063f, 0.0061035156f, -0.864f, -0.12345f, 0, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FrameSize(c.width, c.height);
        versionA->SetStereoAdjust(c.node.data());
        orvel::StereoAdjustDlg* dialog = MakeStereo({versionA});
        for (size_t i = 0; i < 6; ++i) {
            EXPECT_NEAR(dialog->Values()[i], c.shown[i], 1e-4) << i;
            EXPECT_EQ(dialog->sliders[i]->value, double(dialog->Values()[i])) << i;
        }
        dialog->Commit(0);
    }
    orvel::StereoAdjustDlg* dialog = MakeStereo({versionA});
    EXPECT_STREQ(dialog->GetTitle(), "Clip Stereo Adjust");
    EXPECT_EQ(dialog->preferredWidth, 350);
    EXPECT_EQ(dialog->preferredHeight, 280);
    EXPECT_EQ(dialog->sliders[0]->step, 1.0);
    EXPECT_EQ(dialog->sliders[1]->fineStep, 0.0001);
    EXPECT_EQ(dialog->sliders[5]->minimum, -2147483648.0);
    dialog->Commit(0);
}

TEST_F(StereoDialogsTest, StereoSliderEditsReportAllSixValues) {
    struct Case {
        const char* what;
        int32_t position;
        double value;
        int32_t paired;
        float pairedValue;
        Stereo node;
    };
    // At 1280 by 720, 10 pixels are 10 / 1280 = 0.0078125 or 0.78125 percent. For zoom, 320 pixels
    // add 320 / 1280 = 0.25 to 1, giving 125 percent, and 50 percent gives (0.5 - 1) x 1280 = -640
    // pixels.
    const Case cases[] = {
        {"10 pixels of shift X", 0, 10.0, 1, 0.78125f, {0.0078125f, 0, 1}},
        {"shift X percent", 1, 2.0, 0, 25.6f, {0.02f, 0, 1}},
        {"shift Y pixels", 2, 72.0, 3, 10.0f, {0, 0.1f, 1}},
        {"shift Y percent", 3, -50.0, 2, -360.0f, {0, -0.5f, 1}},
        {"zoom pixels", 4, 320.0, 5, 125.0f, {0, 0, 1.25f}},
        {"zoom percent", 5, 50.0, 4, -640.0f, {0, 0, 0.5f}},
    };
    FrameSize(1280, 720);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        versionA->SetStereoAdjust(Stereo{0, 0, 1}.data());
        orvel::StereoAdjustDlg* dialog = MakeStereo({versionA});
        // The hub lives as long as the fixture, so the reports of the previous row are dropped
        // before counting.
        hub.sent.clear();
        dialog->SliderMoved(c.position, c.value);
        EXPECT_FLOAT_EQ(dialog->Values()[c.paired], c.pairedValue);
        for (size_t i = 0; i < 3; ++i)
            EXPECT_FLOAT_EQ(StereoOf(versionA)[i], c.node[i]) << i;
        // One move reports the full set, in entry order, although just two values of a pair
        // changed. The control id is 0x60000 with the entry number plus one.
        ASSERT_EQ(hub.sent.size(), 6u);
        for (uint32_t id = 1; id <= 6; ++id) {
            EXPECT_EQ(hub.sent[id - 1].control, 0x60000 | id);
            EXPECT_EQ(hub.sent[id - 1].value, dialog->Values()[id - 1]);
        }
        EXPECT_TRUE(dialog->Changed());
        dialog->Commit(0);
        EXPECT_EQ(StereoOf(versionA), (Stereo{0, 0, 1}));
    }
}

TEST_F(StereoDialogsTest, StereoHubSlotAndValueHooks) {
    versionA->SetStereoAdjust(Stereo{0.01f, 0, 1}.data());
    orvel::StereoAdjustDlg* dialog =
        Make(orvel::NewStereoAdjustDlg(orvel::ViewTag::Id, 6, 0), {versionA}, project);
    EXPECT_EQ(dialog->id, 6);
    EXPECT_EQ(app->hubTargets[6], dialog);
    EXPECT_EQ(hub.modes, std::vector<uint32_t>{0x7fff0004});

    // Valid low parts run from 1 to 6; these are the neighbours on both sides.
    for (uint32_t id : {0u, 7u}) {
        EXPECT_FALSE(dialog->AdjustValue(0x60000 | id, 1.0f)) << id;
        EXPECT_FALSE(dialog->ResetValue(0x60000 | id)) << id;
    }
    // A pixel value moves only what is shown; the picture stays.
    ASSERT_TRUE(dialog->AdjustValue(0x60001, 5.0f));
    // The hook adds to the shown value: 0.01 x 1920 = 19.2, plus 5 is 24.2. Unlike a slider move,
    // it updates neither the percent pair nor the node.
    EXPECT_NEAR(dialog->Values()[0], 24.2f, 1e-4);
    EXPECT_FLOAT_EQ(dialog->Values()[1], 1.0f);
    EXPECT_FLOAT_EQ(StereoOf(versionA)[0], 0.01f);
    ASSERT_EQ(hub.sent.size(), 6u);
    ASSERT_TRUE(dialog->AdjustValue(0x60006, 10.0f));
    // 100 percent plus 10 gives a zoom of 1.1. A slider move to the same value would also show 192
    // in the pixel entry.
    EXPECT_FLOAT_EQ(StereoOf(versionA)[2], 1.1f);
    EXPECT_FLOAT_EQ(dialog->Values()[4], 0.0f) << "the zoom pixels are not recomputed";
    ASSERT_TRUE(dialog->ResetValue(0x60006));
    float value = 0;
    bool isDefault = false;
    ASSERT_TRUE(dialog->GetValue(0x60006, &value, &isDefault));
    // The default of the zoom percent is 100, not 0; a reset to 0 would scale the picture by
    // nothing.
    EXPECT_EQ(value, 100.0f);
    EXPECT_TRUE(isDefault);

    // Reset: zoom 100 percent and 0 pixels, zero shifts.
    dialog->OnSalButton(1);
    EXPECT_EQ(dialog->protocol.current, (std::vector<float>{0, 0, 0, 0, 0, 100}));
    // The neutral node value is 1 for zoom, so a reset stereo adjust is not all zeros as a reset
    // crop is.
    EXPECT_EQ(StereoOf(versionA), (Stereo{0, 0, 1}));
    // Revert: the taken values, changed cleared.
    dialog->OnSalButton(0);
    EXPECT_FALSE(dialog->Changed());
    EXPECT_FLOAT_EQ(StereoOf(versionA)[0], 0.01f);

    // Without a project the hub changes nothing.
    orvel::StereoAdjustDlg* lone =
        Make(orvel::NewStereoAdjustDlg(0), {versionB}, static_cast<PlxProject*>(nullptr));
    // The same id is valid in a dialog that has a project; here the missing project alone makes
    // the call fail.
    EXPECT_FALSE(lone->AdjustValue(0x60002, 1.0f));
    hub.modes.clear();
    lone->Commit(0);
    dialog->Commit(0);
    // Closing empties the slot, so the application no longer points at a closed dialog.
    EXPECT_EQ(app->hubTargets[6], nullptr);
    EXPECT_EQ(hub.modes, (std::vector<uint32_t>{0, 0}));
}

TEST_F(StereoDialogsTest, StereoListButtons) {
    FrameSize(1280, 720);
    orvel::StereoAdjustDlg* dialog = MakeStereo({versionA});
    const Stereo start = StereoOf(versionA);
    const std::string bad = temp / "bad.sal";
    // The temporary stream closes at the end of this statement, so the file is complete when the
    // button reads it.
    std::ofstream(bad) << "<StereoCorrection><SZNode/></StereoCorrection>";
    requester.Answer(bad);
    // Button 2 loads and button 3 saves; 0 and 1 are the revert and reset used in the test above.
    dialog->OnSalButton(2);
    requester.Cancel();
    dialog->OnSalButton(2);
    EXPECT_EQ(StereoOf(versionA), start);
    EXPECT_FALSE(dialog->Changed());
    const RequesterRequest& asked = requester.requests.at(0);
    EXPECT_EQ(asked.title, "Choose SAL");
    ASSERT_EQ(asked.filters.size(), 2u);
    EXPECT_EQ(asked.filters[0].description, "Stereo Adjust List (*.sal)");
    EXPECT_EQ(asked.filters[0].pattern, "*.sal");

    const std::string good = temp / "good.sal";
    ASSERT_TRUE(WriteSalFile(good.c_str(), "x", Stereo{0.5f, 0, 2}.data()));
    requester.Answer(good);
    hub.sent.clear();
    dialog->OnSalButton(2);
    // A shift of 0.5 is 640 of 1280 pixels or 50 percent, and a zoom of 2 is (2 - 1) x 1280 = 1280
    // pixels or 200 percent.
    EXPECT_EQ(dialog->protocol.current, (std::vector<float>{640, 50, 0, 0, 1280, 200}));
    EXPECT_EQ(StereoOf(versionA), (Stereo{0.5f, 0, 2}));
    EXPECT_EQ(hub.sent.size(), 6u);
    EXPECT_TRUE(dialog->Changed());

    const std::string saved = temp / "out.sal";
    requester.Answer(saved);
    dialog->OnSalButton(3);
    EXPECT_EQ(requester.requests.back().kind, RequesterKind::Save);
    EXPECT_EQ(requester.requests.back().name, "ShotA.sal");
    Stereo back{};
    ASSERT_TRUE(ReadSalFile(saved.c_str(), back.data()));
    EXPECT_EQ(back, (Stereo{0.5f, 0, 2}));

    orvel::StereoAdjustDlg* empty = Make(orvel::NewStereoAdjustDlg(0), {}, project);
    requester.Cancel();
    empty->OnSalButton(3);
    EXPECT_EQ(requester.requests.back().name, "Clip.sal");
    empty->Commit(0);
    dialog->Commit(0);
    EXPECT_EQ(StereoOf(versionA), start);
}

TEST_F(StereoDialogsTest, StereoOkIsOneUndoStepWithQuotedNames) {
    SetLuaRawApiBinder(BindLuaRawApi);
    TruncateUndoHistory(0);
    // The quote must arrive escaped in the script, or it would end the string early and the commit
    // would not find the project.
    project->Name = "a\"b";
    // If this name went into a script without quoting, its newline would end the line and the rest
    // would run as a statement of its own.
    main->node->name = "Main\nend App():Quit() --";
    versionA->SetStereoAdjust(Stereo{0.1f, 0, 1}.data());
    versionB->SetStereoAdjust(Stereo{0, 0.2f, 1.5f}.data());
    FrameSize(1280, 720);
    // The dialog shows the first target's values, and a move writes all three to every target.
    // Moving shift X therefore also replaces version B's shift Y 0.2 and zoom 1.5 with version A's
    // 0 and 1.
    orvel::StereoAdjustDlg* dialog = MakeStereo({versionA, versionB});
    dialog->SliderMoved(0, 10.0);
    const std::string echoed = Echoed([&] { dialog->Commit(1); });
    EXPECT_NE(echoed.find("clip:VersionStereoAdjust( 1, 0.0078125, 0, 1 )\n"), std::string::npos) << echoed;
    EXPECT_NE(echoed.find("proj = App():Project( \"a\\\"b\" )\n"), std::string::npos) << echoed;
    ASSERT_EQ(UndoRecords().size(), 1u);
    EXPECT_STREQ(UndoRecords()[0]->name.Text(), "Stereo Adjust");
    EXPECT_EQ(UndoRecords()[0]->redoScripts.size(), 2u);
    EXPECT_EQ(StereoOf(versionA), (Stereo{0.0078125f, 0, 1}));
    EXPECT_EQ(StereoOf(versionB), (Stereo{0.0078125f, 0, 1}));

    testing::internal::CaptureStdout();
    ProjectOps().Undo();
    testing::internal::GetCapturedStdout();
    // Undo gives each version its own earlier values back, although the commit had made them
    // equal.
    EXPECT_EQ(StereoOf(versionA), (Stereo{0.1f, 0, 1}));
    EXPECT_EQ(StereoOf(versionB), (Stereo{0, 0.2f, 1.5f}));
}

TEST_F(StereoDialogsTest, ThePlayersMakersAndTargeter) {
    PlayerHost host;
    // Id 5 makes the crop dialog and id 6 the stereo adjust dialog.
    for (int32_t id : {5, 6}) {
        SCOPED_TRACE(id);
        orvel::ObjRef made(MakePlayerDialog(id));
        auto* view = static_cast<orvel::View*>(made.Get());
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->id, id);
        view->Open();
        // The last two arguments pick the clip and its version, so the single target must be
        // version 2 of clip 1.
        host.SetDialogTargets(view, project, main, 1, 2);
        auto* crop = dynamic_cast<orvel::CropDlg*>(view);
        auto* stereo = dynamic_cast<orvel::StereoAdjustDlg*>(view);
        // Must stay fatal and come before the next line, which uses stereo without a check when
        // crop is null.
        ASSERT_TRUE(id == 5 ? crop != nullptr : stereo != nullptr);
        ClipDialogProtocol& protocol = crop ? crop->protocol : stereo->protocol;
        ASSERT_EQ(protocol.targets.size(), 1u);
        EXPECT_EQ(protocol.targets[0].Get(), static_cast<orvel::Object*>(ClipFindVersion(clip1, 2)));
        view->Close();
    }
}

} // namespace
