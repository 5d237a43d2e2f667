#pragma once
// Preferences tests: the menu tests' tool window (test skin on the device, a hidden window big
// enough for the whole dialog) with a test host that owns the store and the MIcon tables, and
// helpers that open the dialog as the cut view will (NewPreferences, AddView at the default
// place) and find its views.
#include "orvel/Button.h"
#include "orvel/ColorPickerDlg.h"
#include "orvel/ListView.h"
#include "orvel/GlobalView.h"
#include "orvel/Menus/ContextMenu.h"
#include "orvel/Menus/MenuButton.h"
#include "orvel/StringEdit.h"
#include "orvel/VirtualSlider.h"
#include "orvel/ZGroup.h"
#include "orvel/tests/ListFixture.h"
#include "settings/pages/EntryList.h"
#include "settings/pages/Preferences.h"
#include "settings/pages/PrefsPage.h"
#include "settings/pages/tests/TestPrefsHost.h"
#include "script/core/TableEntry.h"
#include "script/testing/ScriptValText.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace prefs_test {

// A value from its Lua text, for the tables of the tests.
inline ScriptVal Lua(const char* text) {
    return ScriptValFromText(text);
}
// A value's flat Lua text, for messages and for tables with number keys only.
inline std::string Flat(const ScriptVal& value) {
    return FlatScriptValText(value);
}
// Deep equality, whatever order the keys of a table come in.
inline bool Same(const ScriptVal& a, const ScriptVal& b) {
    if (!a.IsTable() || !b.IsTable()) return a == b;
    if (a.NumKeys() != b.NumKeys()) return false;
    TableEntry* cursor = nullptr;
    while (a.NextKey(cursor))
        if (!Same(cursor->GetValue(), b.FindKeyConst(cursor->GetKey()))) return false;
    return true;
}
#define EXPECT_SAME(value, text) EXPECT_TRUE(Same(value, Lua(text))) << Flat(value)

class PrefsFixture : public list_test::ListFixture {
protected:
    using ListFixture::Click;
    void Click(orvel::View* view) { MenuFixture::Click(view); }
    // Wide enough that a placeholder menu fits right of the dialog's ">>" buttons.
    void SetUp() override { OpenTool(false, 0, 0, 1100, 760); }
    void TearDown() override {
        if (dialog) dialog->DecRef();
        dialog = nullptr;
        ListFixture::TearDown();
    }

    // Builds and opens the dialog (start page: none when null); keeps one reference to it, so
    // that a test may look at it after it closed.
    orvel::Preferences* OpenDialog(const char* start = nullptr) {
        if (dialog) dialog->DecRef();
        dialog = start ? orvel::NewPreferences(orvel::PreferencesTag::StartPage, start, 0)
                       : orvel::NewPreferences(0);
        dialog->IncRef();
        tool->AddView(dialog, true, -1, -1, -1, -1);
        return dialog;
    }
    // Shows the page of that title through the page list, as a click on its item does.
    orvel::PrefsPage* ShowPage(const char* title) {
        for (size_t i = 0; i < dialog->pages.size(); ++i)
            if (std::strcmp(dialog->pages[i]->GetTitle(), title) == 0) {
                Click(dialog->pageList->items[i]);
                return dialog->pages[i];
            }
        return nullptr;
    }
    // The first view under root (depth first) of that class whose title is the text (any title
    // when null).
    template <class T> static T* Find(orvel::View* root, const char* title = nullptr, int skip = 0) {
        std::vector<orvel::View*> stack{root};
        while (!stack.empty()) {
            orvel::View* view = stack.back();
            stack.pop_back();
            if (auto* found = dynamic_cast<T*>(view)) {
                const char* text = view->GetTitle();
                if (!title || (text && std::strcmp(text, title) == 0)) {
                    if (skip-- == 0) return found;
                }
            }
            for (auto it = view->children.rbegin(); it != view->children.rend(); ++it)
                stack.push_back(*it);
        }
        return nullptr;
    }
    orvel::Button* DialogButton(const char* title) { return Find<orvel::Button>(dialog, title); }

    // Opens the dialog on the page of that title and answers the page as its class.
    template <class P> P* OpenPage(const char* title) {
        OpenDialog(title);
        return dynamic_cast<P*>(dialog->pageStack->selected);
    }
    // A click on a row's cell (its left part) of a list view.
    void ClickRow(orvel::ListView* list, int32_t column, int32_t row) {
        orvel::ListColumn* c = list->GetColumn(column);
        Click(c->x + 5, c->RowTop(row - c->firstVisible) + 4);
    }
    // Selects the row as a user does: a click on its first cell (-1: nothing).
    void SelectRow(orvel::EntryList& list, int32_t row) {
        if (row >= 0) ClickRow(list.list, 0, row);
    }
    // A header button: 0 move up, 1 move down, 2 add, 3 delete.
    void Press(orvel::EntryList& list, int op) { Click(list.header->children[size_t(2 + op)]); }
    // A press on a button in a row's cell.
    void PressCell(orvel::EntryList& list, int32_t row, int32_t column) {
        Click(list.list->GetCell(row, column)->widget);
    }
    static std::string CellText(orvel::EntryList& list, int32_t row, int32_t column) {
        orvel::ListCell* cell = list.list->GetCell(row, column);
        return cell ? cell->text.Text() : "<none>";
    }
    // The texts of one column, top to bottom.
    static std::vector<std::string> ColumnTexts(orvel::EntryList& list, int32_t column = 0) {
        std::vector<std::string> texts;
        for (int32_t row = 0; row < list.list->rowCount; ++row)
            texts.push_back(CellText(list, row, column));
        return texts;
    }
    // Types the text into the view with the focus (ASCII letters, digits, space and punctuation).
    void Type(const char* text) {
        for (const char* c = text; *c; ++c) {
            // Letters, digits and space type on their own keys; punctuation on a key of its own
            // (the codes of '-' and '.' are Insert and Delete).
            uint64_t code = 0xBA;
            if (*c >= 'a' && *c <= 'z')
                code = uint64_t(*c - 32);
            else if ((*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') || *c == ' ')
                code = uint64_t(*c);
            Key(code, 0, uint32_t(uint8_t(*c)));
        }
    }
    // Opens the in-place editor of a cell as a user does: a click selects the row, a second click
    // on the selected row edits the cell.
    void StartEdit(orvel::EntryList& list, int32_t row, int32_t column) {
        if (list.Selected() != row) ClickRow(list.list, 0, row);
        if (list.list->GetColumn(0)->IsEditing()) Key(27);
        ClickRow(list.list, column, row);
    }
    // Chooses the item of a menu cell of the row, as a user's choice in its drop-down does.
    void ChooseMenuItem(orvel::EntryList& list, int32_t row, int32_t column, int32_t item) {
        auto* menu = dynamic_cast<orvel::MenuButton*>(list.list->GetCell(row, column)->widget);
        ASSERT_NE(menu, nullptr);
        Click(menu->entry);
        ASSERT_TRUE(menu->dropDown->IsOpen());
        Click(menu->dropDown->children[size_t(item)]);
    }
    static int32_t MenuSelection(orvel::EntryList& list, int32_t row, int32_t column) {
        auto* menu = dynamic_cast<orvel::MenuButton*>(list.list->GetCell(row, column)->widget);
        return menu ? menu->selection : -100;
    }
    // A colour picker's channel slider reports a new value, as after a drag or a typed entry.
    static void SetPickerChannel(orvel::ColorPickerDlg* picker, int32_t channel, double value) {
        orvel::VirtualSlider* slider = picker->sliders[channel];
        orvel::CallHookTags(slider, orvel::SliderTag::ChangeHook, &slider->changeHook,
                            orvel::SliderTag::Value, value, 0);
    }
    // The dialog of that class last added to the tool window, or null.
    template <class D> D* TopDialog() {
        for (auto it = tool->rootView->children.rbegin(); it != tool->rootView->children.rend(); ++it)
            if (auto* found = dynamic_cast<D*>(*it)) return found;
        return nullptr;
    }

    TestPrefsHost host;
    orvel::Preferences* dialog = nullptr;
};

} // namespace prefs_test
