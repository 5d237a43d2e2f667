// The metadata dialog on a real render engine, frame cache and metadata thread: items made from
// image sequences written here (a plain one, a stereo pair "_L."/"_R." from a "STEREOPAIR=" line,
// one whose loader holds three comp references), shown as the versions of a sub's clips. The
// parameters on every target's loader, the resolution and the metadata table, storing, the
// project's lock, the source rows and the comp references with their buttons and menu. Last, the
// dialog drawn on the display with the test skin: probes of the thumbnail and the source rows, and
// the parameter column against a committed picture of our own output (PLX_UPDATE_GOLDEN=1 writes
// it again).
#include "dialogs/ClipDialogsInstall.h"
#include "dialogs/MetaDataDlg.h"
#include "media/items/tests/DeviceShot.h"
#include "media/items/tests/MediaItemsTestSupport.h"

#include "graph/GraphLib.h"
#include "graph/LoaderRef.h"
#include "graph/NodeKinds.h"
#include "graph/RenderNode.h"
#include "media/metadata/MetaData.h"
#include "media/metadata/MetaSource.h"
#include "orvel/Button.h"
#include "orvel/GridView.h"
#include "orvel/Label.h"
#include "orvel/ListView.h"
#include "orvel/Menus/ContextMenu.h"
#include "orvel/Menus/MenuButton.h"
#include "orvel/ScriptValList.h"
#include "orvel/ThumbView.h"
#include "orvel/Tool.h"
#include "orvel/VirtualSlider.h"
#include "platform/dialogs/Requester.h"
#include "project/EditHistory.h"
#include "script/testing/OpenerRecorder.h"
#include "settings/base/StereoModes.h"
#include "views/PlayerHost.h"
#include "views/cut/CutView.h"
#include "views/lut/LutEntry.h"

#include "orvel/Skin.h"
#include "orvel/tests/TestSkin.h"
#include "script/testing/GoldenPicture.h"
#include "script/testing/PixelProbe.h"

#include <filesystem>
#include <fstream>

namespace {

// Counts the records that MetaData::Store hands over.
class CountingSource : public MetaSource {
public:
    // Save owns the reference that comes with the record and releases it here. Without that, each
    // stored record would leak.
    bool Save(MetaData* record) override {
        ++saves;
        if (record) record->DecRef();
        return true;
    }
    int32_t saves = 0;
};

// A tool window that keeps the context menus it is asked to show and counts the fits.
class RecordingTool : public orvel_Tool {
public:
    // The menu is kept and not added to the window. Only the latest one is held, and a test that
    // expects no menu checks for null.
    void AddViewAtMouse(orvel::View* view) override { menu.Reset(view); }
    void FitView(orvel::View* view, bool notify) override {
        ++fits;
        orvel_Tool::FitView(view, notify);
    }
    orvel::ObjRef menu;
    int32_t fits = 0;
};

// A cut view that shows a given track and records the cards it is asked to renew.
class RecordingCut : public CutView {
public:
    // The cut view reports this track as the loaded one, which lets the dialog match its targets
    // to clips shown there.
    void* LoadedTrack() override { return shown; }
    // The calls are kept in order as pairs of clip and version, so a test can check both which
    // cards were renewed and that none was renewed twice.
    void RefreshThumb(int32_t clip, int32_t version) override { refreshed.emplace_back(clip, version); }
    _TrackM* shown = nullptr;
    std::vector<std::pair<int32_t, int32_t>> refreshed;
};

// The one colour that fills every written frame, so a probe anywhere in the picture can expect it.
const Rgb8 kFixture{40, 160, 220};

std::string CellText(orvel::ListView* list, int32_t row, int32_t column) {
    orvel::ListCell* cell = list->GetCell(row, column);
    return cell && cell->text.Text() ? cell->text.Text() : "<none>";
}

// A path as the program keeps it: backslash separators.
std::string Internal(std::string path) {
    // For example /tmp/x/eye_L.png becomes \tmp\x\eye_L.png, the form in which the source rows
    // show their paths.
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

int32_t Selection(orvel::MenuButton* button) {
    // If the button does not answer the attribute, -1 stays, and that matches no item.
    int32_t chosen = -1;
    button->GetAttr(orvel::MenuButtonTag::Selection, &chosen);
    return chosen;
}

class MetaDataDlgTest : public MediaItemsTest {
protected:
    void SetUp() override {
        MediaItemsTest::SetUp();
        ASSERT_NE(project, nullptr);
        // The counting source is registered before the metadata thread starts, so the list of
        // sources does not change under a running thread.
        source = new CountingSource;
        AddMetaSource(source);
        StartMetaDataThread();
        // The rate is fixed because expected values depend on it: the speed text names it, and a
        // speed of 12 doubles a length counted at 24.
        project->SetFPS(24.0);
        // A read-only project refuses the edits that most tests make, so the flag is cleared here
        // and set again only where the refusal is tested.
        project->ReadOnly = 0;
        app->projects.push_back(project); // the loaders find their project's rate among the open ones
        // The pair names replace every match in the whole path: with the dot they cannot match in
        // the temporary folder's random name ("_l..." there would send the pair elsewhere).
        pair = ReadStereoPairLine("\"_L.\" \"_R.\"");
        ASSERT_NE(pair, nullptr);
        // This is the text that a loader's stereoMode parameter holds for the pair. The choice in
        // the dialog shows the pair's displayText.
        pairText = pair->pairText.Text();

        for (const char* stem : {"plain", "eye_L", "eye_R", "comp"})
            WriteSequence(stem, "png", 5, 64, 48, [](int32_t, uint32_t, uint32_t) { return kFixture; });
        // Frame 0 is dropped, and the item made from it covers the whole sequence of five frames.
        plain = DropItem(FramePath("plain", "png", 0));
        stereo = DropItem(FramePath("eye_L", "png", 0));
        comped = DropItem(FramePath("comp", "png", 0));
        ASSERT_TRUE(plain && stereo && comped);
        // Only the left eye's file was dropped. The right eye's path comes from the pair's names
        // once the loader's stereo mode is set.
        GetObjectLoader(stereo)->FindParam("stereoMode")->SetString(pairText.c_str());
        // Three comps: the first with a Saver over frames 0..4, the second without Savers, the
        // third with two Savers.
        WriteComp("a.comp", "\tRenderRange = { 0, 4, },\n", Saver("Main", "Comp:\\\\out_.png"));
        // Without a Saver the reference still gets its row, but the Saver and output columns stay
        // empty.
        WriteComp("b.comp", "\tRenderRange = { 10, 20, },\n", "");
        WriteComp("c.comp", "\tRenderRange = { 3, 7, },\n",
                  Saver("First", "Comp:\\\\c1_.png") + Saver("Second", "Comp:\\\\c2_.png"));
        // The order of AddRef is the order of the rows: a.comp is row 0, b.comp row 1 and c.comp
        // row 2.
        _Loader* refs = GetObjectLoader(comped);
        for (const char* name : {"a.comp", "b.comp", "c.comp"})
            refs->AddRef((folder / name).c_str(), name, 0);

        sub = project->SubCreate("cut");
        track = sub ? project->TrackCreate(sub, "t") : nullptr;
        ASSERT_NE(track, nullptr);
        // The clips are 0 plain, 1 stereo, 2 comped and 3 plain again. Clips 0 and 3 share one
        // item and one loader, so an edit on either reaches both.
        for (Thumb_Item* item : {static_cast<Thumb_Item*>(plain), static_cast<Thumb_Item*>(stereo),
                                 static_cast<Thumb_Item*>(comped), static_cast<Thumb_Item*>(plain)})
            ASSERT_NE(project->ItemInsert(track, item, -1, true), nullptr);
        tool = new RecordingTool;
        // The test's own reference, given back in TearDown after the dialog has been released.
        tool->IncRef();
        tool->SetBounds(0, 0, 1600, 1000);
        // Counted after the setup's own edits, so later comparisons see only what the dialog adds.
        undoRecords = UndoRecords().size();
    }
    void TearDown() override {
        // The order matters: the dialog goes first, while its window, project and sources still
        // exist. The thread stops before the sources are cleared, so that it cannot use one that
        // is gone.
        held.Reset();
        if (tool) tool->DecRef();
        tool = nullptr;
        StopMetaDataThread();
        ClearMetaSources();
        // Only the pair this test registered leaves the process-wide table.
        std::erase_if(StereoModeTable, [this](const auto& entry) { return entry.get() == pair; });
        // Taken out of the open projects before the base class tears down, so the application's
        // list does not keep a pointer to a project that is gone.
        std::erase(app->projects, project);
        MediaItemsTest::TearDown();
    }

    // The text of one Saver tool with its output file. The doubled backslashes in file reach the
    // comp as two characters, an escaped one there, and "Comp:" resolves to the comp's own folder.
    static std::string Saver(const char* name, const char* file) {
        return std::string("\t\t") + name + " = Saver {\n\t\t\tInputs = {\n\t\t\t\tClip = Input {\n" +
               "\t\t\t\t\tValue = Clip {\n\t\t\t\t\t\tFilename = \"" + file +
               "\",\n\t\t\t\t\t},\n\t\t\t\t},\n\t\t\t},\n\t\t},\n";
    }
    // ranges goes in at the top level and tools inside "Tools". Both are complete lines with their
    // own commas, and an empty tools text makes a comp without Savers.
    void WriteComp(const char* name, const std::string& ranges, const std::string& tools) {
        std::ofstream(folder / name) << "Composition {\n\tCurrentTime = 0,\n"
                                     << ranges << "\tTools = {\n"
                                     << tools << "\t},\n}\n";
    }

    // Clips are counted from 0 along the track, and version 0 is the only one each of them has
    // here.
    _ClipV* Version(int32_t clip) { return ClipFindVersion(TrackClipAt(track, clip), 0); }
    orvel::MetaDataDlg* Open(const std::vector<int32_t>& clips) {
        std::vector<RenderNode*> targets;
        for (int32_t clip : clips)
            targets.push_back(Version(clip));
        orvel::MetaDataDlg* dialog = orvel::NewMetaDataDlg(0);
        // Resetting held releases the dialog of an earlier Open, so a test can open several one
        // after another and need not keep them.
        held.Reset(dialog);
        // The dialog joins the window before it gets its targets, as it does when the application
        // opens it, so SetTarget works on a view that is in place.
        tool->AddView(dialog, true, -1, -1, -1, -1);
        dialog->SetTarget(targets);
        return dialog;
    }
    // Ticks until the first render's picture is ready and its record was taken.
    void Settle(orvel::MetaDataDlg* dialog) {
        // The dialog moves on only in Notify, so the test ticks it by hand and waits on the frame
        // cache in between. The bound turns a picture that never comes into a failure, not a hang.
        for (int i = 0; i < 4000 && !dialog->resolutionFetched; ++i) {
            dialog->Notify(0);
            if (FileCache* cache = engine->GetFrameCache()) cache->WaitForReady(5);
        }
        // This ASSERT leaves Settle only. The calling test goes on, so it checks the record for
        // null before using it.
        ASSERT_TRUE(dialog->resolutionFetched);
    }
    float Param(Thumb_Item* item, const char* name) {
        return GetObjectLoader(item)->FindParam(name)->GetNumber();
    }
    std::string Text(Thumb_Item* item, const char* name) {
        const char* text = GetObjectLoader(item)->FindParam(name)->GetString();
        return text ? text : "<null>";
    }
    void Choose(orvel::MenuButton* button, int32_t index) {
        // Setting the selection is enough to run the dialog's handler for the choice. The sliders
        // differ: there the value is set first and the change hook is called separately.
        button->SetTags(orvel::MenuButtonTag::Selection, index, 0);
    }
    void ExpectEditedWithoutUndo(const char* what) {
        // The count is compared with the one from SetUp, so an undo record left by any earlier
        // step of the test would show up here too.
        EXPECT_EQ(UndoRecords().size(), undoRecords) << what;
        EXPECT_TRUE(project->NeedsSaving) << what;
        // The flag is cleared so that the next call proves its own edit and not this one.
        project->NeedsSaving = 0;
    }

    CountingSource* source = nullptr;
    // The entry belongs to the process-wide stereo table. This pointer only serves to find it
    // again, and TearDown removes it there.
    StereoModeEntry* pair = nullptr;
    std::string pairText;
    // The three items belong to the project. The test holds no references and reads them only
    // while the project lives.
    Thumb_Render* plain = nullptr;
    Thumb_Render* stereo = nullptr;
    Thumb_Render* comped = nullptr;
    Thumb_Item* sub = nullptr;
    _TrackM* track = nullptr;
    RecordingTool* tool = nullptr;
    orvel::ObjRef held;
    size_t undoRecords = 0;
};

TEST_F(MetaDataDlgTest, BuildsTheFrameTheChoicesAndTheInitialFields) {
    // The list shows only the file name, without the folder, and "None" comes before the first
    // LUT.
    project->AddLut((folder / "looks/warm.3dl").c_str(), false);
    orvel::MetaDataDlg* dialog = orvel::NewMetaDataDlg(0);
    held.Reset(dialog);
    EXPECT_STREQ(dialog->GetTitle(), "Metadata");
    EXPECT_TRUE(dialog->resizable && dialog->removeOnClose && !dialog->modal);
    EXPECT_EQ(dialog->preferredWidth, 1000);
    EXPECT_EQ(dialog->preferredHeight, 600);
    EXPECT_EQ(dialog->stereoNames.front(), "None");
    // The pair registered in SetUp was the last to join the table, so it is the last choice. Other
    // tests rely on this when they pick the last index.
    EXPECT_EQ(dialog->stereoNames.back(), pair->displayText.Text());
    EXPECT_EQ(dialog->lutNames, (std::vector<std::string>{"None", "warm.3dl"}));
    // Nothing resolves: the fields keep their initial values, every list and message is hidden,
    // and edits change nothing.
    tool->AddView(dialog, true, -1, -1, -1, -1);
    dialog->SetTarget({});
    // Cleared after AddLut, so that the check at the end sees only what the dialog's edits do.
    project->NeedsSaving = 0;
    // In the order of params: index 0 is the field for aspectx, index 2 the one for speed, and
    // indices 3 to 6 are the conversion fields that depend on the colour space choice.
    const double initial[7] = {1, 1, 0, 95, 685, 0.6, 1};
    for (int i = 0; i < 7; ++i)
        EXPECT_DOUBLE_EQ(dialog->params[i]->value, initial[i]) << i;
    EXPECT_EQ(Selection(dialog->colorspaceChoice), 0);
    EXPECT_FALSE(dialog->sourcesGroup->shown || dialog->compGroup->shown || dialog->messageGroup->shown);
    // Both ways of editing are tried, a slider and a choice. Without targets there is no loader to
    // write to, so the project must not be marked as changed.
    dialog->OnParamSlider("speed", 5.0);
    Choose(dialog->colorspaceChoice, 1);
    EXPECT_FALSE(project->NeedsSaving);
}

TEST_F(MetaDataDlgTest, FieldsShowTheFirstTargetAndEditsReachEveryTargetWithoutUndo) {
    // The two loaders start with different values, so the field can show 2 only if it reads the
    // first target.
    GetObjectLoader(plain)->FindParam("aspectx")->SetFloat(2.0f);
    GetObjectLoader(stereo)->FindParam("aspectx")->SetFloat(3.0f);
    project->AddLut((folder / "one.3dl").c_str(), false);
    project->NeedsSaving = 0;
    orvel::MetaDataDlg* dialog = Open({0, 1});
    EXPECT_DOUBLE_EQ(dialog->params[0]->value, 2.0);
    EXPECT_EQ(dialog->renders.size(), 2u);

    // A user's drag in two steps: the slider takes the value, then its change hook passes it on.
    // The single value is written to both loaders, whatever each had before.
    dialog->params[0]->SetTags(orvel::SliderTag::Value, 1.5, 0);
    orvel::CallHookTags(dialog->params[0], orvel::SliderTag::ChangeHook, &dialog->params[0]->changeHook,
                        orvel::SliderTag::Value, 1.5, 0);
    EXPECT_FLOAT_EQ(Param(plain, "aspectx"), 1.5f);
    EXPECT_FLOAT_EQ(Param(stereo, "aspectx"), 1.5f);
    ExpectEditedWithoutUndo("aspect");

    // Speed changes the length of every loader.
    dialog->OnParamSlider("speed", 12.0);
    // Five frames at the project's 24 fps, played at 12, last 5 * 24 / 12 = 10 frames.
    EXPECT_EQ(GetNodeLibB(GetObjectLoader(plain)->node)->GetEnd(), 10);
    EXPECT_EQ(GetNodeLibB(GetObjectLoader(stereo)->node)->GetEnd(), 10);
    ExpectEditedWithoutUndo("speed");

    // Choice 1 turns the conversion on, which the loader stores as bypass 0, and the conversion
    // fields become usable.
    Choose(dialog->colorspaceChoice, 1);
    EXPECT_FLOAT_EQ(Param(plain, "bypass"), 0.0f);
    EXPECT_FLOAT_EQ(Param(stereo, "bypass"), 0.0f);
    EXPECT_FALSE(dialog->params[3]->disabled);
    ExpectEditedWithoutUndo("colour space");

    Choose(dialog->lutChoice, 1);
    // Index 0 is "None", so choice 1 is the project's first LUT. The loader keeps its full path,
    // not the name shown.
    EXPECT_EQ(Text(stereo, "lutFilename"), project->Luts[0]->path);
    ExpectEditedWithoutUndo("LUT");

    // The last choice is the pair from SetUp. What goes into the plain loader is the pair's text,
    // not its display name.
    Choose(dialog->stereoChoice, int32_t(dialog->stereoNames.size()) - 1);
    EXPECT_EQ(Text(plain, "stereoMode"), pairText);
    ExpectEditedWithoutUndo("stereo mode");

    // "Cancel" keeps what was edited.
    dialog->OnOkCancel(0);
    EXPECT_FALSE(dialog->open);
    EXPECT_FLOAT_EQ(Param(stereo, "aspectx"), 1.5f);
    EXPECT_EQ(source->saves, 0);
}

TEST_F(MetaDataDlgTest, LoaderValuesSelectTheFields) {
    project->AddLut((folder / "grade.3dl").c_str(), false);
    const std::string lut = project->Luts[0]->path;
    project->Luts.push_back(new LutEntry(project, lut.c_str())); // a second entry of one path
    // One row gives the loader's raw values and the choices they should select. A stereo of -1
    // stands for the last name, whose index depends on how many modes are registered.
    struct Case {
        float bypass;
        const char* lutText;
        const char* stereoText;
        int32_t colorspace;
        bool conversionEnabled;
        int32_t lut;
        int32_t stereo;
    } const cases[] = {
        {0.7f, "", "", 0, false, 0, 0},
        {0.5f, "unknown.3dl", "nonsense", 1, true, 0, 0},
        {0.0f, lut.c_str(), pairText.c_str(), 1, true, 2, -1},
    };
    // The rows share one loader, so each round writes all three parameters and leaves nothing over
    // from the round before.
    for (const Case& c : cases) {
        _Loader* loader = GetObjectLoader(plain);
        loader->FindParam("bypass")->SetFloat(c.bypass);
        loader->FindParam("lutFilename")->SetString(c.lutText);
        loader->FindParam("stereoMode")->SetString(c.stereoText);
        orvel::MetaDataDlg* dialog = Open({0});
        // The limit lies at 0.5: a bypass of 0.7 selects item 0 and disables the conversion
        // fields, while 0.5 itself already selects item 1 and enables them.
        EXPECT_EQ(Selection(dialog->colorspaceChoice), c.colorspace) << c.bypass;
        for (int i = 3; i < 7; ++i)
            EXPECT_EQ(dialog->params[i]->disabled, !c.conversionEnabled) << c.bypass << " " << i;
        // The label goes with its fields, so the whole conversion part looks disabled together.
        EXPECT_EQ(dialog->conversionLabels[0]->disabled, !c.conversionEnabled) << c.bypass;
        // A path the project does not know selects "None". With two entries of the same path the
        // later one wins, which is choice 2 here.
        EXPECT_EQ(Selection(dialog->lutChoice), c.lut) << c.lutText;
        EXPECT_EQ(Selection(dialog->stereoChoice),
                  c.stereo >= 0 ? c.stereo : int32_t(dialog->stereoNames.size()) - 1)
            << c.stereoText;
        dialog->Close();
    }
    // Filling the fields sets selections on the choices, and this must not count as editing.
    EXPECT_EQ(UndoRecords().size(), undoRecords);
}

TEST_F(MetaDataDlgTest, SpeedTextNamesTheProjectRateForZero) {
    orvel::MetaDataDlg* dialog = Open({0});
    struct Case {
        double value;
        const char* expected;
    } const cases[] = {{0.0, "Project (24.000 fps)"}, {12.5, nullptr}};
    for (const Case& c : cases) {
        // Zero is a value of its own here: it means the project's rate, and the text names it. Any
        // other value keeps the slider's own text and gets " fps" after it.
        dialog->params[2]->SetTags(orvel::SliderTag::Value, c.value, 0);
        char plainText[64];
        dialog->params[2]->FormatText(plainText, sizeof plainText);
        // The hook gets a buffer that already holds the slider's plain text and changes it in
        // place, so it may replace the text or add to it.
        StrBuf text(plainText);
        orvel::CallHookTags(dialog->params[2], orvel::SliderTag::FormatHook, &dialog->params[2]->formatHook,
                            orvel::SliderTag::Value, c.value, orvel::SliderTag::FormatText, &text, 0);
        EXPECT_EQ(std::string(text.Text()),
                  c.expected ? std::string(c.expected) : std::string(plainText) + " fps");
    }
}

TEST_F(MetaDataDlgTest, ResolutionAndTableComeOnceThePictureIsReadyAndStoreOnlyWhenEdited) {
    orvel::MetaDataDlg* dialog = Open({0});
    Settle(dialog);
    for (int i = 0; i < 2; ++i) {
        const double expected = i == 0 ? 64 : 48;
        // Value, minimum and maximum are all the same, 64 for the width and 48 for the height, so
        // the field shows the size but cannot be moved.
        EXPECT_DOUBLE_EQ(dialog->resolution[i]->value, expected);
        EXPECT_DOUBLE_EQ(dialog->resolution[i]->minimum, expected);
        EXPECT_DOUBLE_EQ(dialog->resolution[i]->maximum, expected);
    }
    auto* record = static_cast<MetaData*>(dialog->metadata.Get());
    ASSERT_NE(record, nullptr);
    // Let the metadata thread finish, then the table follows the serial only.
    for (int i = 0; i < 2000 && record->GetState() != kMetaStateComplete; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    dialog->Notify(0);
    // The probe key exists only in the editor's table, not in the record. It lasts as long as the
    // table is not taken over again, which makes an unwanted handover visible.
    dialog->tableEditor->value.FindKey("Probe") = ScriptVal("kept");
    dialog->Notify(0);
    EXPECT_TRUE(dialog->tableEditor->value.FindKeyConst("Probe") == "kept");
    // The serial changes under the record's lock because the metadata thread may work on the same
    // record.
    record->ObtainLock();
    record->BumpSerial();
    record->ReleaseLock();
    dialog->Notify(0);
    // The new serial made the dialog take the record's table again, and the probe went with the
    // old one.
    EXPECT_TRUE(dialog->tableEditor->value.FindKeyConst("Probe").IsNil());

    // "OK" without an edit stores nothing.
    dialog->OnOkCancel(1);
    EXPECT_FALSE(dialog->open);
    EXPECT_EQ(source->saves, 0);

    // With an edit the editor's table becomes the record's Data table and is stored once.
    dialog = Open({0});
    Settle(dialog);
    // One more tick before editing, so the record's current table is in the editor first. A
    // handover after the edit would replace it, as the probe key has just shown.
    dialog->Notify(0);
    record = static_cast<MetaData*>(dialog->metadata.Get());
    ASSERT_NE(record, nullptr);
    dialog->tableEditor->value.FindKey("Custom") = ScriptVal(SVT_Table);
    dialog->tableEditor->value.FindKey("Custom").FindKey("Note") = ScriptVal("approved");
    // Writing into the value directly tells the dialog nothing. The change hook marks the table as
    // edited, and without it OK would store nothing, as above.
    orvel::CallHook(dialog->tableEditor, 0, &dialog->tableEditor->changeHook);
    // OK closes the dialog, which lets go of its record. This reference keeps the record alive for
    // the checks that follow.
    orvel::ObjRef keep(record);
    dialog->OnOkCancel(1);
    EXPECT_EQ(source->saves, 1);
    // The data is read under the lock, since the metadata thread is still running.
    record->ObtainLock();
    EXPECT_TRUE(record->data.FindKeyConst("Custom").FindKeyConst("Note") == "approved");
    record->ReleaseLock();
}

TEST_F(MetaDataDlgTest, AReadOnlyProjectDisablesTheGridAndRefusesTheChoices) {
    orvel::MetaDataDlg* dialog = Open({0});
    EXPECT_FALSE(dialog->grid->disabled || dialog->okButton->disabled);
    EXPECT_TRUE(dialog->tableEditor->editable);
    project->ReadOnly = 1;
    // Setting the flag alone changes nothing in an open dialog. It looks again when it is told
    // that the lock changed.
    dialog->OnLockChanged();
    EXPECT_TRUE(dialog->grid->disabled && dialog->okButton->disabled);
    EXPECT_FALSE(dialog->tableEditor->editable);
    EXPECT_TRUE(dialog->tableEditor->readOnlyNotice);
    project->NeedsSaving = 0;
    // The stereo mode is read first, so the check below holds whatever text the loader started
    // with.
    const std::string mode = Text(plain, "stereoMode");
    // The selection is set from code, which a disabled grid does not stop. The handlers themselves
    // therefore have to ask whether the project may change.
    Choose(dialog->colorspaceChoice, 1);
    Choose(dialog->stereoChoice, int32_t(dialog->stereoNames.size()) - 1);
    EXPECT_FLOAT_EQ(Param(plain, "bypass"), 1.0f);
    EXPECT_EQ(Text(plain, "stereoMode"), mode);
    EXPECT_FALSE(project->NeedsSaving);
    // The menu offers "Rescan Media" disabled.
    dialog->sourcesList->SetTags(orvel::ListTag::CurrentRow, 0, 0);
    dialog->OnListMenu(0);
    auto* menu = dynamic_cast<orvel::ContextMenu*>(tool->menu.Get());
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->children.size(), 2u);
    EXPECT_STREQ(menu->children[1]->GetTitle(), "Rescan Media");
    EXPECT_TRUE(menu->children[1]->disabled);

    // The active project going away closes the dialog, as the application's project hooks say.
    const size_t listeners = project->LockListeners.size();
    // A copy of the list, because the hook closes the dialog and so removes itself from
    // app->projectHooks while it runs. Calling it through the live list would leave a reference to
    // a removed element.
    const orvel::HookList hooks = app->projectHooks;
    ASSERT_EQ(hooks.size(), 1u);
    orvel::TagList tags(0x60020000u, project, 0x60020001u, 0);
    orvel::CallHookWithList(app.get(), 0x60020000u, &hooks[0], &tags);
    EXPECT_FALSE(dialog->open);
    EXPECT_EQ(project->LockListeners.size(), listeners - 1);
    EXPECT_TRUE(app->projectHooks.empty());
}

TEST_F(MetaDataDlgTest, ClosingRenewsTheCardsOfTheTargetsStillPlacedAfterOneWasDeleted) {
    RecordingCut cut;
    cut.shown = track;
    // The cut view lives on the stack, so the application's pointer to it has to be cleared before
    // the test ends.
    app->cutView = &cut;
    orvel::MetaDataDlg* dialog = Open({0, 1, 3});
    // The clip itself keeps its place on the track, so the last clip is still number 3. The dialog
    // now holds a target that is on no clip, and closing has to pass over it.
    ClipDeleteVersion(TrackClipAt(track, 1), 0); // the stereo clip's only version goes
    dialog->Close();
    app->cutView = nullptr;
    // Clips 0 and 3 show the same item, yet each has a card of its own and each is renewed once,
    // in the order of the track.
    EXPECT_EQ(cut.refreshed, (std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {3, 0}}));
    EXPECT_TRUE(dialog->renders.empty() && dialog->targets.empty());
}

TEST_F(MetaDataDlgTest, SourcesListTheFrameFilesInWhiteOrRed) {
    // The right eye's frame is missing on disk. Its row still has to be listed with the path where
    // the file would be, only in red.
    std::filesystem::remove(FramePath("eye_R", "png", 0));
    // A message takes the place of the sources when there is more than one target. A single stereo
    // clip gives two rows, left eye first, and a plain one gives one row.
    struct Case {
        std::vector<int32_t> clips;
        std::vector<std::string> rows;
        std::vector<bool> red;
        bool message;
    } const cases[] = {
        {{0, 1}, {}, {}, true},
        {{1},
         {Internal(FramePath("eye_L", "png", 0)), Internal(FramePath("eye_R", "png", 0))},
         {false, true},
         false},
        {{0}, {Internal(FramePath("plain", "png", 0))}, {false}, false},
    };
    for (const Case& c : cases) {
        orvel::MetaDataDlg* dialog = Open(c.clips);
        const std::string label =
            std::to_string(c.clips.size()) + " targets, clip " + std::to_string(c.clips[0]);
        EXPECT_EQ(dialog->messageGroup->shown, c.message) << label;
        EXPECT_EQ(dialog->sourcesGroup->shown, !c.message) << label;
        EXPECT_FALSE(dialog->compGroup->shown) << label;
        ASSERT_EQ(dialog->sourcesList->rowCount, int32_t(c.rows.size())) << label;
        for (size_t r = 0; r < c.rows.size(); ++r) {
            EXPECT_EQ(CellText(dialog->sourcesList, int32_t(r), 0), c.rows[r]) << label;
            const float* color = dialog->sourcesList->GetCell(int32_t(r), 0)->coldColor;
            // White and red differ in green and blue only. Green tells the two apart, while the
            // red component is 1 in both.
            EXPECT_EQ(color[1], c.red[r] ? 0.0f : 1.0f) << label << " row " << r;
            EXPECT_EQ(color[0], 1.0f);
        }
        dialog->Close();
    }
    // "None" as stereo mode stores an empty text and the second row goes.
    orvel::MetaDataDlg* dialog = Open({1});
    // Item 0 is "None". The loader gets an empty text, not the word, and without a pair only the
    // dropped file remains as a source.
    Choose(dialog->stereoChoice, 0);
    EXPECT_EQ(Text(stereo, "stereoMode"), "");
    EXPECT_EQ(dialog->sourcesList->rowCount, 1);
}

TEST_F(MetaDataDlgTest, ChoosingAnotherFrameInTheThumbnailTakesItsFileAndRecordAnew) {
    orvel::MetaDataDlg* dialog = Open({0});
    Settle(dialog);
    ASSERT_NE(dialog->metadata.Get(), nullptr);
    dialog->renders.front()->SetFrame(2, false); // as the thumbnail's scrub does before its hook
    // The render already stands on frame 2. The hook only tells the dialog, which then drops what
    // it knew about the old frame.
    orvel::CallHookTags(dialog->thumb, orvel::ThumbViewTag::FrameHook, &dialog->thumb->frameHook,
                        orvel::ThumbViewTag::Frame, 2, 0);
    // Record and resolution belong to one frame's picture, so both are cleared at once and fetched
    // again once the new picture is ready. The source row changes without waiting.
    EXPECT_EQ(dialog->metadata.Get(), nullptr);
    EXPECT_FALSE(dialog->resolutionFetched);
    EXPECT_EQ(CellText(dialog->sourcesList, 0, 0), Internal(FramePath("plain", "png", 2)));
    Settle(dialog);
    EXPECT_NE(dialog->metadata.Get(), nullptr);
}

TEST_F(MetaDataDlgTest, RescanTakesTheFramesAddedToTheSequence) {
    orvel::MetaDataDlg* dialog = Open({0});
    // The same name with seven frames: 0 to 4 are written again, 5 and 6 are new.
    WriteSequence("plain", "png", 7, 64, 48, [](int32_t, uint32_t, uint32_t) { return kFixture; });
    // The rescan has to update the item in place. A second item for the longer sequence would
    // raise this count.
    const size_t items = project->Items.size();
    project->NeedsSaving = 0;
    dialog->sourcesList->SetTags(orvel::ListTag::CurrentRow, 0, 0);
    dialog->OnListMenu(0);
    auto* menu = dynamic_cast<orvel::ContextMenu*>(tool->menu.Get());
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->children.size(), 2u);
    EXPECT_STREQ(menu->children[0]->GetTitle(), "Open Media...");
    EXPECT_FALSE(menu->children[1]->disabled);
    dialog->OnRescanMedia(0);
    // The new length has to arrive in three places: the loader's file list, the end of its node
    // and the default end of the render that the dialog shows.
    EXPECT_EQ(GetObjectLoader(plain)->sequence->GetCount(), 7);
    EXPECT_EQ(GetNodeLibB(GetObjectLoader(plain)->node)->GetEnd(), 7);
    EXPECT_EQ(dialog->renders.front()->defaultEnd, 7);
    EXPECT_EQ(project->Items.size(), items);
    ExpectEditedWithoutUndo("rescan");
}

TEST_F(MetaDataDlgTest, OpenMediaRevealsTheFolderOfTheFrameFile) {
    // The desktop's opener is replaced by a script that writes down its arguments, so nothing
    // opens on the display.
    SetDesktopOpener(WriteOpenerRecorder(folder.Path()).c_str());
    // The stereo clip has source rows 0 and 1. Row 1 is the right eye's file, and row 2 is the
    // first one past the end.
    orvel::MetaDataDlg* dialog = Open({1});
    dialog->OnOpenMedia(1);
    // The argument is the folder that holds the frame, not the frame's own path.
    EXPECT_EQ(TakeOpenerRecord(folder.Path()), folder.Path() + "\n--\n");
    // No file at that row: nothing starts (the opener answered above within the short wait).
    dialog->OnOpenMedia(2);
    // An empty result can only be told by waiting, so the wait is cut to one second here.
    EXPECT_EQ(TakeOpenerRecord(folder.Path(), std::chrono::seconds(1)), "<none>");
    SetDesktopOpener(nullptr);
}

class MetaDataRefsTest : public MetaDataDlgTest {
protected:
    // Column 0 holds the comp's name, so the list gives the order of the references as the user
    // sees it.
    std::vector<std::string> Comps(orvel::MetaDataDlg* dialog) {
        std::vector<std::string> names;
        for (int32_t r = 0; r < dialog->compList->rowCount; ++r)
            names.push_back(CellText(dialog->compList, r, 0));
        return names;
    }
    void Select(orvel::MetaDataDlg* dialog, int32_t row) {
        dialog->compList->SetTags(orvel::ListTag::CurrentRow, row, 0);
    }
};

TEST_F(MetaDataRefsTest, RowsShowEachReferencesSaverRangeAndOutput) {
    orvel::MetaDataDlg* dialog = Open({2});
    EXPECT_TRUE(dialog->compGroup->shown);
    ASSERT_EQ(Comps(dialog), (std::vector<std::string>{"a.comp", "b.comp", "c.comp"}));
    // The Saver's name is followed by its position and the number of Savers in the comp: c.comp
    // has two and shows its first as 1/2.
    EXPECT_EQ(CellText(dialog->compList, 0, 1), "Main (1/1)");
    EXPECT_EQ(CellText(dialog->compList, 1, 1), "");
    EXPECT_EQ(CellText(dialog->compList, 2, 1), "First (1/2)");
    // Searching backwards from position 0 only matches at the very start, so this asks whether the
    // text begins with that path. "Comp:" has become the folder of the comp.
    EXPECT_EQ(CellText(dialog->compList, 0, 3).rfind(Internal(folder.Path() + "/out_"), 0), 0u);
    EXPECT_EQ(CellText(dialog->compList, 1, 3), "");
    // The range column holds a menu button in place of text. Its second item is the range read
    // from c.comp, frames 3 to 7.
    auto* range = dynamic_cast<orvel::MenuButton*>(dialog->compList->GetCell(2, 2)->widget);
    ASSERT_NE(range, nullptr);
    ASSERT_EQ(range->ItemCount(), 2);
    EXPECT_STREQ(range->dropDown->children[1]->GetTitle(), "3..7");

    // The range choice stores the own-range flag; the stored item changes nothing.
    LoaderRef* ref = GetObjectLoader(comped)->refs[2];
    project->NeedsSaving = 0;
    // Choosing the item that is already set must not mark the project as changed.
    Choose(range, range->selection);
    EXPECT_FALSE(project->NeedsSaving);
    // The flag is read first and then turned over, so the test holds for either starting value.
    // The second choice brings it back.
    const uint8_t before = ref->useCompRange;
    Choose(range, before ? 0 : 1);
    EXPECT_EQ(ref->useCompRange, before ? 0 : 1);
    ExpectEditedWithoutUndo("range");
    Choose(range, before ? 1 : 0);
    EXPECT_EQ(ref->useCompRange, before);
}

TEST_F(MetaDataRefsTest, ButtonsKeepTheFirstRowAndSelectWhereTheRowWent) {
    ScriptedRequester requests;
    SetRequester(&requests);
    orvel::MetaDataDlg* dialog = Open({2});
    // The steps build on each other in one dialog: comps is the order after the step, and the next
    // step starts from it. "row 1 down" leaves a, c, b, and "row 2 up" brings b back to row 1. Row
    // 0 cannot be moved or deleted, and row 1 cannot go up because that would push row 0 away.
    struct Step {
        const char* name;
        int32_t selected;
        void (orvel::MetaDataDlg::*press)();
        std::vector<std::string> comps;
        int32_t selectedAfter;
    } const steps[] = {
        {"row 0 up", 0, &orvel::MetaDataDlg::OnRefUp, {"a.comp", "b.comp", "c.comp"}, 0},
        {"row 0 down", 0, &orvel::MetaDataDlg::OnRefDown, {"a.comp", "b.comp", "c.comp"}, 0},
        {"row 0 delete", 0, &orvel::MetaDataDlg::OnRefDelete, {"a.comp", "b.comp", "c.comp"}, 0},
        {"row 1 up", 1, &orvel::MetaDataDlg::OnRefUp, {"a.comp", "b.comp", "c.comp"}, 1},
        {"row 1 down", 1, &orvel::MetaDataDlg::OnRefDown, {"a.comp", "c.comp", "b.comp"}, 2},
        {"row 2 up", 2, &orvel::MetaDataDlg::OnRefUp, {"a.comp", "b.comp", "c.comp"}, 1},
        {"last down", 2, &orvel::MetaDataDlg::OnRefDown, {"a.comp", "b.comp", "c.comp"}, 2},
        {"add", 0, &orvel::MetaDataDlg::OnRefAdd, {"a.comp", "b.comp", "c.comp", "b.comp"}, 3},
        {"delete last", 3, &orvel::MetaDataDlg::OnRefDelete, {"a.comp", "b.comp", "c.comp"}, 2},
        {"add cancelled", 1, &orvel::MetaDataDlg::OnRefAdd, {"a.comp", "b.comp", "c.comp"}, 1},
    };
    // One answer for two steps that ask. The first add uses it up and appends b.comp as row 3. The
    // second finds no answer, which counts as cancelled and leaves list and selection alone.
    requests.Answer(folder / "b.comp");
    for (const Step& step : steps) {
        Select(dialog, step.selected);
        (dialog->*step.press)();
        EXPECT_EQ(Comps(dialog).size(), step.comps.size()) << step.name;
        // The size check above does not stop the test, so the loop is bounded by both lengths. The
        // name only has to occur in the row's text, whatever else the row shows with it.
        for (size_t i = 0; i < step.comps.size() && i < Comps(dialog).size(); ++i)
            EXPECT_NE(Comps(dialog)[i].find(step.comps[i]), std::string::npos) << step.name << " " << i;
        EXPECT_EQ(dialog->compList->currentRow, step.selectedAfter) << step.name;
    }
    // Both add steps have to have asked. A cancelled one that never opened the requester would
    // also leave the list unchanged.
    ASSERT_EQ(requests.requests.size(), 2u);
    EXPECT_EQ(GetObjectLoader(comped)->refs.size(), 3u);
    EXPECT_EQ(UndoRecords().size(), undoRecords);
    // The scripted requester is a local object, so it is taken out before it goes.
    SetRequester(nullptr);
}

TEST_F(MetaDataRefsTest, TheMenuNeedsASourcesRowAndOffersEditCompOnTheCompList) {
    orvel::MetaDataDlg* dialog = Open({2});
    // A selected comp alone is not enough: with no current source row even the comp list's menu
    // stays away.
    dialog->sourcesList->SetTags(orvel::ListTag::CurrentRow, -1, 0);
    dialog->compList->SetTags(orvel::ListTag::CurrentRow, 1, 0);
    dialog->OnListMenu(1);
    EXPECT_EQ(tool->menu.Get(), nullptr);
    dialog->sourcesList->SetTags(orvel::ListTag::CurrentRow, 0, 0);
    dialog->OnListMenu(1);
    auto* menu = dynamic_cast<orvel::ContextMenu*>(tool->menu.Get());
    ASSERT_NE(menu, nullptr);
    // The comp list adds one entry after the two that the sources list offers.
    ASSERT_EQ(menu->children.size(), 3u);
    EXPECT_STREQ(menu->children[2]->GetTitle(), "Edit Comp");
    // With references "Open Media..." reveals the chosen reference's first output.
    SetDesktopOpener(WriteOpenerRecorder(folder.Path()).c_str());
    dialog->OnOpenMedia(0);
    // The Savers in these comps write next to the comps themselves, so the folder revealed is the
    // test's own.
    EXPECT_EQ(TakeOpenerRecord(folder.Path()), folder.Path() + "\n--\n");
    SetDesktopOpener(nullptr);
}

TEST_F(MetaDataDlgTest, ThePlayerMakesItAsViewFourAimedAtTheVersionOfTheClip) {
    orvel::View* made = MakePlayerDialog(4);
    ASSERT_NE(dynamic_cast<orvel::MetaDataDlg*>(made), nullptr);
    held.Reset(made);
    // The view's id is the number it was asked for, so the player can recognise it again.
    EXPECT_EQ(made->id, 4);
    tool->AddView(made, true, -1, -1, -1, -1);
    // The last two arguments are clip 1 and version 0. The dialog gets that one version as its
    // target and shows the stereo pair's two files.
    ThePlayerHost().SetDialogTargets(made, project, track, 1, 0);
    auto* dialog = static_cast<orvel::MetaDataDlg*>(made);
    ASSERT_EQ(dialog->targets.size(), 1u);
    EXPECT_EQ(dialog->targets[0], Version(1));
    EXPECT_EQ(dialog->sourcesList->rowCount, 2);
}

TEST_F(MetaDataDlgTest, TheCutViewOpensItOnTheGivenVersionOrTheSelectedOnes) {
    RecordingCut cut;
    cut.toolWindow = tool;
    auto opened = [&] {
        std::vector<orvel::MetaDataDlg*> dialogs;
        // Only open dialogs are counted, so one that was closed but is still among the window's
        // children does not disturb the next check.
        for (orvel::View* child : tool->GetRootView()->children)
            if (auto* dialog = dynamic_cast<orvel::MetaDataDlg*>(child); dialog && dialog->open)
                dialogs.push_back(dialog);
        return dialogs;
    };
    cut.selection.push_back({.clip = 0, .version = 0, .track = track, .project = project});
    cut.selection.push_back(
        {.clip = 2, .version = -1, .track = track, .project = project}); // a whole clip: no version
    cut.selection.push_back({.clip = 1, .version = 0, .track = track, .project = project});
    // The warning goes to standard output, so the output is caught for this one call and handed
    // back by GetCapturedStdout.
    testing::internal::CaptureStdout();
    cut.OpenMetaData(nullptr);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("WARNING: Item media not found\n"),
              std::string::npos);
    ASSERT_EQ(opened().size(), 1u);
    // The whole clip is left out with a warning, and the others keep the order of the selection.
    // Two targets then show the message in place of the sources.
    EXPECT_EQ(opened()[0]->targets, (std::vector<RenderNode*>{Version(0), Version(1)}));
    EXPECT_TRUE(opened()[0]->messageGroup->shown);
    opened()[0]->Close();

    // A version given by the caller comes before the selection, which still holds the three
    // entries from above.
    cut.OpenMetaData(Version(2));
    ASSERT_EQ(opened().size(), 1u);
    EXPECT_EQ(opened()[0]->targets, (std::vector<RenderNode*>{Version(2)}));
    opened()[0]->Close();
}

TEST_F(MetaDataDlgTest, OnTheDisplayTheThumbnailAndTheSourceRowsShowTheirColours) {
    constexpr int kWidth = 1000, kHeight = 600;
    // The skin's files go into a temporary working folder, which is declared first so that it
    // outlasts the window and the dialog.
    TempCurrentFolder here;
    ASSERT_TRUE(test_skin::WriteTestSkin(here));
    // With the right eye's file gone there is one white and one red row to compare.
    std::filesystem::remove(FramePath("eye_R", "png", 0));

    DeviceShot screen;
    ASSERT_TRUE(screen.Open(engine->GetRenderDevice(), "metadata", kWidth, kHeight, 0, 0, 0));

    // Built with the skin loaded, so that its texts are measured in the skin's font.
    orvel::MetaDataDlg* dialog = Open({1});
    Settle(dialog);
    // One more tick after the record was taken, so that the picture shows what the dialog does
    // with it.
    dialog->Notify(0);
    // The dialog fills the picture from its corner, so a view's x and y can be used directly as
    // pixel positions.
    tool->SetViewBounds(dialog, 0, 0, kWidth, kHeight);
    std::vector<uint8_t> rgb;
    const bool settled = screen.Grab([&] { dialog->Draw(); }, rgb);
    ASSERT_TRUE(settled);
    Picture shot{rgb, kWidth, kHeight};

    // The thumbnail's centre shows the frames' colour.
    const Rgb centre = shot.At(dialog->thumb->x + 96, dialog->thumb->y + 72);
    // Each channel may be off by up to 8, which leaves room for scaling and colour conversion on
    // the way to the display.
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(centre[size_t(c)], int(kFixture[size_t(c)]), 8) << ::Text(centre);
    // The right eye's row (the second) is drawn in red, the left eye's in white: every white text
    // pixel of the Sources column (header and first row) lies above every red one.
    orvel::ListColumn* names = dialog->sourcesList->GetColumn(0);
    // Bright red with green and blue below a third of it: (240, 30, 30) passes, (240, 100, 30)
    // does not since 100 is over 80.
    auto red = [](const Rgb& p) { return p[0] > 150 && p[1] < p[0] / 3 && p[2] < p[0] / 3; };
    // Bright and nearly grey: (200, 195, 205) passes. The dim edges of the letters count neither
    // as white nor as red.
    auto white = [](const Rgb& p) {
        return p[0] > 150 && std::abs(p[0] - p[1]) < 12 && std::abs(p[0] - p[2]) < 12;
    };
    // The start values lie outside the picture. With no white found, -1 fails the check against
    // firstText. With no red found, 600 would let the last comparison pass, which is why the red
    // pixels are counted as well.
    int32_t lowestWhite = -1, highestRed = kHeight, redPixels = 0;
    const int32_t firstText = names->RowTop(0);
    for (int32_t y = firstText; y < names->RowTop(3); ++y) // clear of the frame below
        for (int32_t x = names->x + 2; x < names->x + names->width - 2; ++x) {
            const Rgb p = shot.At(x, y);
            if (white(p)) lowestWhite = std::max(lowestWhite, y);
            if (red(p)) highestRed = std::min(highestRed, y), ++redPixels;
        }
    EXPECT_GT(redPixels, 20);
    EXPECT_GT(lowestWhite, firstText);
    // y grows downwards, so this says that the lowest white text ends before the red text begins.
    EXPECT_LT(lowestWhite, highestRed);

    // The parameter column alone: the thumbnail and the file names differ from run to run.
    orvel::View* grid = dialog->grid;
    // The copy below works with plain offsets into the pixels, so the grid has to lie wholly
    // inside the picture or it would read past the end or wrap into the next line.
    ASSERT_TRUE(grid->x >= 0 && grid->y >= 0 && grid->x + grid->width <= kWidth &&
                grid->y + grid->height <= kHeight);
    std::vector<uint8_t> column;
    for (int32_t y = grid->y; y < grid->y + grid->height; ++y)
        column.insert(column.end(), rgb.begin() + (size_t(y) * kWidth + size_t(grid->x)) * 3,
                      rgb.begin() + (size_t(y) * kWidth + size_t(grid->x + grid->width)) * 3);
    EXPECT_TRUE(MatchesGoldenPicture(std::string(PLX_GOLDEN_DIR) + "/metadata_parameters.png", column,
                                     grid->width, grid->height));

    held.Reset(); // before the window and the skin go
}

} // namespace
