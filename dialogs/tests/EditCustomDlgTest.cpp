// The custom fields editor: its working copy of the MIcon list "Custom", the field list's edits,
// the metadata of a fake render item whose record completes after two ticks, and the list stored
// on every way of closing.
#include "dialogs/EditCustomDlg.h"
#include "dialogs/tests/DialogTestSupport.h"
#include "media/items/ThumbItem.h"
#include "media/metadata/MetaData.h"
#include "orvel/Button.h"
#include "orvel/ListView.h"
#include "orvel/PickerTags.h"
#include "script/core/TableEntry.h"
#include "script/testing/ScriptValText.h"

#include <gtest/gtest.h>

namespace {

using dialogtests::List;

// A render item whose render answers "processing" twice, then "ready", and whose metadata record
// the test fills.
class FakeRenderItem : public Thumb_Item {
public:
    // The item holds a reference of its own on the record, given back in the destructor, so the
    // record lives at least as long as the item.
    FakeRenderItem() : record(new MetaData) { record->IncRef(); }
    ~FakeRenderItem() override { record->DecRef(); }
    int32_t Render(brelView*, bool*, int32_t flags) override {
        lastFlags = flags;
        // The count goes up before the comparison: calls one and two answer 1, the third and later
        // ones answer 0.
        return ++renders <= 2 ? 1 : 0;
    }
    bool GetMetaData(MetaData** out) override {
        // The pointer goes out with a reference of its own, apart from the one the item holds, so
        // a receiver that releases it leaves the item's record alive.
        record->IncRef();
        *out = record;
        return true;
    }
    MetaData* record;
    int32_t renders = 0;
    int32_t lastFlags = 0;
};

// A metadata list that counts the tables handed to it.
class CountingList : public orvel::ScriptValList {
public:
    bool SetAttrs(orvel::TagList* tags) override {
        // Only calls that carry the Value tag count. The base class still does the work, so the
        // list's value can be checked as well.
        if (tags && tags->Has(orvel::ScriptValListTag::Value)) ++handed;
        return ScriptValList::SetAttrs(tags);
    }
    int32_t handed = 0;
};

// A table of one key.
ScriptVal Table(const char* key, const ScriptVal& value) {
    // Calls can be nested to build a path, as Table("Camera", Table("Make", ...)) gives
    // Camera.Make.
    ScriptVal table(SVT_Table);
    table.FindKey(key) = value;
    return table;
}

ScriptVal Field(const char* name, const char* key) {
    ScriptVal entry(SVT_Table);
    // No "Color" key is set, so a test can tell an entry that was never given a colour by its nil
    // value.
    entry.FindKey("Name") = ScriptVal(name);
    entry.FindKey("Metadata") = ScriptVal(key);
    return entry;
}

class EditCustomDlgTest : public dialogtests::DialogFixture {
protected:
    EditCustomDlgTest() {
        // The list is in place before any dialog is made. A test that needs another one calls
        // SetMicon again before Make, which replaces the whole list under that name.
        SetMicon("Custom", List({Field("Lens", "Camera.Lens"), Field("Reel", "Tape.Reel")}));
    }

    orvel::EditCustomDlg* Make() {
        auto* dialog = orvel::NewEditCustomDlg(0);
        // The fixture's reference keeps the dialog object alive past Close, although removeOnClose
        // is set, so tests may still read IsOpen, renderItem or record afterwards.
        held.Reset(dialog);
        dialog->Open();
        return dialog;
    }
    static std::string Text(orvel::EditCustomDlg* dialog, int32_t row, int32_t column) {
        orvel::ListCell* cell = dialog->fields->GetCell(row, column);
        return cell && cell->text.Text() ? cell->text.Text() : "<none>";
    }

    orvel::ObjRef held;
};

TEST_F(EditCustomDlgTest, TheWorkingCopyFillsTheFieldListAndOddEntriesReadAsMissing) {
    ScriptVal odd(SVT_Table);
    // This entry is wrong in three ways: the name is a number, the colour is a string and
    // "Metadata" is absent. It still has to take up a row, with "?" in both text columns.
    odd.FindKey("Name") = ScriptVal(12.0);
    odd.FindKey("Color") = ScriptVal("red");
    SetMicon("Custom", List({Field("Lens", "Camera.Lens"), odd}));
    orvel::EditCustomDlg* dialog = Make();
    EXPECT_STREQ(dialog->GetTitle(), "Edit Custom");
    EXPECT_EQ(dialog->preferredWidth, 1000);
    EXPECT_EQ(dialog->preferredHeight, 600);
    EXPECT_TRUE(dialog->modal && dialog->resizable && dialog->removeOnClose);
    ASSERT_EQ(dialog->fields->rowCount, 2);
    EXPECT_EQ(Text(dialog, 0, 0), "Lens");
    EXPECT_EQ(Text(dialog, 0, 1), "Camera.Lens");
    EXPECT_EQ(Text(dialog, 1, 0), "?");
    EXPECT_EQ(Text(dialog, 1, 1), "?");
    // A colour that is not a table falls back to white with full alpha, 1 in all four components.
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(dialog->fields->GetCell(1, 0)->coldColor[i], 1.0f);
    auto* pick = dynamic_cast<orvel::Button*>(dialog->fields->GetCell(1, 2)->widget);
    ASSERT_NE(pick, nullptr);
    EXPECT_STREQ(pick->GetTitle(), "Pick...");
}

TEST_F(EditCustomDlgTest, AddingFromANestedMetadataEntryTakesItsLastNameAndWholePath) {
    orvel::EditCustomDlg* dialog = Make();
    dialog->AddFromList(); // nothing selected
    EXPECT_EQ(dialog->entries.size(), 2u);

    const ScriptVal data = Table("Camera", Table("Lens", Table("Focal", ScriptVal(35.0))));
    dialog->metadata->SetTags(orvel::ScriptValListTag::Value, &data, 0);
    // The entry is looked up in the list's own value and not in data, because selected has to
    // point into the table that the list holds.
    ScriptVal& lens = dialog->metadata->value.FindKey("Camera").FindKey("Lens");
    TableEntry* focal = nullptr;
    // Starting from a null entry, NextKey gives the first key, and "Focal" is the only one in this
    // table.
    ASSERT_TRUE(lens.NextKey(focal));
    dialog->metadata->selected = focal;
    dialog->AddFromList();
    ASSERT_EQ(dialog->entries.size(), 3u);
    const ScriptVal& added = dialog->entries.back();
    EXPECT_TRUE(added.FindKeyConst("Name") == "Focal");
    EXPECT_TRUE(added.FindKeyConst("Metadata") == "Camera.Lens.Focal");
    EXPECT_TRUE(added.GetFlags(0x100));
    // Two entries were there before, so the added one is row 2, and it becomes the current row.
    EXPECT_EQ(dialog->fields->currentRow, 2);
    EXPECT_EQ(Text(dialog, 2, 0), "Focal");
}

TEST_F(EditCustomDlgTest, MovesStopAtTheEndsAndDeletingTheLastEntryStoresAnEmptyList) {
    orvel::EditCustomDlg* dialog = Make();
    auto select = [&](int32_t row) { dialog->fields->SetTags(orvel::ListTag::CurrentRow, row, 0); };
    // Up from row 0 and down from row 1, the last of two, have nowhere to go: neither the order
    // nor the current row may change.
    select(0);
    dialog->MoveUp();
    EXPECT_EQ(Text(dialog, 0, 0), "Lens");
    EXPECT_EQ(dialog->fields->currentRow, 0);
    select(1);
    dialog->MoveDown();
    EXPECT_EQ(Text(dialog, 1, 0), "Reel");
    // From here the selection follows the moved entry. "Reel" goes from row 1 to row 0 and stays
    // current, so the next MoveDown takes it back without a new select.
    dialog->MoveUp();
    EXPECT_EQ(Text(dialog, 0, 0), "Reel");
    EXPECT_EQ(dialog->fields->currentRow, 0);
    dialog->MoveDown();
    EXPECT_EQ(Text(dialog, 1, 0), "Reel");
    EXPECT_EQ(dialog->fields->currentRow, 1);

    // Deleting the last row selects the row above it, here 1 to 0. Deleting the only row leaves no
    // selection, which reads as -1.
    dialog->DeleteEntry();
    EXPECT_EQ(dialog->fields->rowCount, 1);
    EXPECT_EQ(dialog->fields->currentRow, 0);
    dialog->DeleteEntry();
    EXPECT_EQ(dialog->fields->rowCount, 0);
    EXPECT_EQ(dialog->fields->currentRow, -1);
    dialog->DeleteEntry(); // nothing selected: nothing happens
    dialog->Close();
    const ScriptVal stored = Micon("Custom");
    // An emptied list has to be stored as a table without keys. A nil value, or the old list left
    // in place, would fail one of the two checks.
    ASSERT_TRUE(stored.IsTable());
    TableEntry* any = nullptr;
    EXPECT_FALSE(stored.NextKey(any));
    EXPECT_FALSE(dialog->IsOpen());
}

TEST_F(EditCustomDlgTest, EveryWayOfClosingStoresTheEditsLikeOk) {
    struct Way {
        const char* what;
        void (*close)(orvel::EditCustomDlg*);
    };
    const Way ways[] = {
        {"OK",
         [](orvel::EditCustomDlg* d) {
             // The walk follows the last child at each level and casts it anew, so ok ends up as
             // the deepest last view. It is found only while the OK button is the last leaf of the
             // content.
             orvel::Button* ok = nullptr;
             for (orvel::View* v = d->content; v && !v->children.empty(); v = v->children.back())
                 ok = dynamic_cast<orvel::Button*>(v->children.back());
             // A failed ASSERT returns from this lambda only. The dialog then stays open, and the
             // IsOpen check in the loop fails too.
             ASSERT_NE(ok, nullptr);
             ASSERT_STREQ(ok->GetTitle(), "OK");
             orvel::CallHook(ok, 0, &ok->pressHook);
         }},
        {"Escape", [](orvel::EditCustomDlg* d) { EXPECT_TRUE(d->KeyDown(27, 0)); }},
        {"the close box",
         [](orvel::EditCustomDlg* d) { orvel::CallHook(d->closeButton, 0, &d->closeButton->pressHook); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        // The round before has stored three fields. Without this reset the new row would be row 3
        // and the checks on row 2 would look at an old entry.
        SetMicon("Custom", List({Field("Lens", "Camera.Lens"), Field("Reel", "Tape.Reel")}));
        orvel::EditCustomDlg* dialog = Make();
        dialog->AddEntry();
        EXPECT_EQ(dialog->fields->currentRow, 2);
        // Both text cells of the new row edited in place, then a refill.
        for (int32_t column = 0; column < 2; ++column) {
            // An edit in place is imitated in two steps: the text goes into the cell, then the
            // column's change hook is called with the row. The hook has to carry the text into the
            // working copy, or the refill below would lose it.
            orvel::ListColumn* cells = dialog->fields->GetColumn(column);
            cells->Cell(2)->text.Set(column == 0 ? "Shot \"A\"" : "Shot.Name");
            orvel::CallHookTags(cells, orvel::ListTag::ChangeHook, &cells->changeHook,
                                orvel::ListTag::ColumnCurrentRow, 2, 0);
        }
        dialog->RebuildList();
        EXPECT_EQ(Text(dialog, 2, 0), "Shot \"A\"");
        EXPECT_EQ(Text(dialog, 2, 1), "Shot.Name");
        // Taken while the dialog is still open, so that what closing stores is compared with the
        // state just before it.
        const ScriptVal expected = dialog->StoredList();
        way.close(dialog);
        EXPECT_FALSE(dialog->IsOpen());
        const ScriptVal stored = Micon("Custom");
        EXPECT_EQ(FlatScriptValText(stored), FlatScriptValText(expected));
        // Stored lists count from 1, so row 2 is found under key 3. The quotes inside the name
        // have to survive as they are.
        EXPECT_TRUE(stored.FindKeyConst(3.0).FindKeyConst("Name") == "Shot \"A\"");
        EXPECT_TRUE(stored.FindKeyConst(3.0).FindKeyConst("Metadata") == "Shot.Name");
    }
}

TEST_F(EditCustomDlgTest, APickedColourIsStoredWithFourComponents) {
    orvel::EditCustomDlg* dialog = Make();
    float picked[4] = {0.25f, 0.5f, 0.75f, 0.5f};
    orvel::TagList refused;
    // Result 0 stands for a picker that was left without a choice. No colour comes with it, and
    // entry 1 has to stay without one.
    refused.SetInt(orvel::PickerTag::Result, 0, true);
    dialog->OnColorPicked(1, &refused);
    EXPECT_TRUE(dialog->entries[1].FindKeyConst("Color").IsNil());
    orvel::TagList result;
    result.SetInt(orvel::PickerTag::Result, 1, true);
    // Only the pointer goes into the tags, so the four floats have to outlive both calls below.
    result.AddPtr(orvel::PickerTag::Value, picked);
    dialog->OnColorPicked(5, &result); // a row that no longer exists
    dialog->OnColorPicked(1, &result);
    const ScriptVal& color = dialog->entries[1].FindKeyConst("Color");
    ASSERT_TRUE(color.IsTable());
    EXPECT_TRUE(color.GetFlags(0x100));
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(float(color.FindKeyConst(double(i + 1)).ToNumber(-1)), picked[i]) << i;
    // The row's name cell takes the picked colour at once, before anything is stored.
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(dialog->fields->GetCell(1, 0)->coldColor[i], picked[i]) << i;
    dialog->Close();
    const ScriptVal stored = Micon("Custom").FindKeyConst(2.0).FindKeyConst("Color");
    // Alpha is stored under key 4. The value 0.5 is exact in binary, so it can be compared without
    // a tolerance.
    EXPECT_TRUE(stored.FindKeyConst(4.0) == 0.5);
}

TEST_F(EditCustomDlgTest, TheDataTableIsHandedOverOncePerSerialChange) {
    orvel::EditCustomDlg* dialog = Make();
    auto* item = new FakeRenderItem; // one reference, the test's
    *item->record->GetData("Camera") = Table("Make", ScriptVal("Arri"));
    // The table was filled behind the record's back, so the serial is raised by hand.
    item->record->BumpSerial();
    auto* counting = orvel::NewObject<CountingList>(0);
    orvel::ObjRef list(counting);
    dialog->metadata = counting;
    dialog->TakeRenderItem(item);
    // The test gives up its reference but goes on reading item, which works because the dialog
    // holds one until it closes.
    item->DecRef();
    // The flags are already set before the first tick, so TakeRenderItem renders once itself. That
    // is call one, Notify(1) is call two, both still processing, and Notify(2) is call three,
    // which is ready.
    EXPECT_EQ(item->lastFlags, 10);
    dialog->Notify(1);
    EXPECT_FALSE(dialog->record);
    EXPECT_EQ(counting->handed, 0);
    dialog->Notify(2);
    EXPECT_TRUE(dialog->record);
    EXPECT_EQ(counting->handed, 1);
    EXPECT_TRUE(counting->value.FindKeyConst("Camera").FindKeyConst("Make") == "Arri");
    // Five more ticks with an unchanged serial must not hand the table over again.
    for (uint32_t tick = 3; tick < 8; ++tick)
        dialog->Notify(tick);
    EXPECT_EQ(counting->handed, 1);
    // One raised serial gives one more handover: tick 8 makes it two, and tick 9 adds nothing.
    static_cast<MetaData*>(dialog->record.Get())->BumpSerial();
    dialog->Notify(8);
    dialog->Notify(9);
    EXPECT_EQ(counting->handed, 2);

    // Closing lets the render item and the record go.
    dialog->Close();
    EXPECT_FALSE(dialog->renderItem);
    EXPECT_FALSE(dialog->record);
}

TEST_F(EditCustomDlgTest, AVersionWithoutALoaderGivesNoRenderItem) {
    orvel::EditCustomDlg* dialog = Make();
    // A null version has to be accepted and leaves the dialog without a render item.
    dialog->SetTarget(nullptr);
    EXPECT_FALSE(dialog->renderItem);
    dialog->SetTarget(ClipFindVersion(clip0, 0));
    EXPECT_TRUE(dialog->renderItem) << "the version's media has a loader";
    dialog->Notify(1);
    dialog->Close();
}

} // namespace
