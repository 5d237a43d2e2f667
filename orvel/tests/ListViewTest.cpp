// The list view through real dispatch: rows and cells, removal with the current row, clicks with
// Shift and Ctrl, in-place editing with Tab and Escape, the wheel and the scroll bar, hover help
// and the cell attributes.
#include "orvel/Button.h"
#include "orvel/ListView.h"
#include "orvel/ScrollBar.h"
#include "orvel/StringEdit.h"
#include "orvel/tests/ListFixture.h"
#include "orvel/tests/PointerTool.h"
#include "platform/StrBuf.h"

#include <functional>
#include <string>
#include <vector>

using namespace orvel;
using list_test::ListFixture;

namespace {

constexpr int kRow = 12;      // h + 2 with the synthetic font
constexpr int kFirstRow = 19; // h + 9 below the column's top
constexpr int kColumnWidth = 80;

class ListViewTest : public ListFixture {
protected:
    // A list at (10, 10) with one column of each kind given, 80 pixels wide each, titled "C0", ...
    ListView* Make(std::vector<int32_t> kinds, int32_t rowsShown = 5, bool multi = true) {
        std::vector<uint64_t> words;
        for (size_t i = 0; i < kinds.size(); ++i) {
            titles.push_back("C" + std::to_string(i));
            ListColumn* column = NewListColumn(ListTag::Kind, kinds[i], ViewTag::Title, titles.back().c_str(),
                                               ListTag::ChangeHook, &changeHook, 0);
            words.insert(words.end(), {ViewTag::Child, uint64_t(reinterpret_cast<uintptr_t>(column))});
        }
        words.insert(words.end(),
                     {ListTag::SelectionHook, uint64_t(reinterpret_cast<uintptr_t>(&selectionHook)),
                      ListTag::MultiSelect, multi ? 1u : 0u, 0});
        TagList creation(words.data(), false);
        ListView* list = CreateFromList<ListView>(&creation);
        // Header, the rows and 2 pixels below the last one.
        tool->AddView(list, true, 10, 10, int32_t(kinds.size()) * kColumnWidth + 12,
                      kFirstRow + rowsShown * kRow);
        return list;
    }
    // The middle of a row's hit band in a column.
    void ClickRow(ListView* list, int32_t column, int32_t row, uint32_t modifiers = 0,
                  uint64_t button = INPUT_LEFT) {
        ListColumn* c = list->GetColumn(column);
        Click(c->x + 5, c->RowTop(row - c->firstVisible) + 4, modifiers, button);
    }
    std::vector<int> Marks(ListView* list) {
        std::vector<int> marks;
        for (int32_t row = 0; row < list->GetIntAttr(ListTag::RowCount, 0); ++row)
            marks.push_back(list->IsRowSelected(row));
        return marks;
    }
    void AddRows(ListView* list, int count) {
        for (int i = 0; i < count; ++i) {
            const std::string text = "row " + std::to_string(i);
            list->AddRow(ListTag::TextCell, text.c_str(), ListTag::TextCell, text.c_str(), 0);
        }
    }

    std::vector<std::string> titles;
    std::vector<HookCall> selections, changes;
    Hook selectionHook = RecordingHook(&selections);
    Hook changeHook = RecordingHook(&changes);
};

std::string CellText(ListView* list, int32_t row, int32_t column) {
    ListCell* cell = list->GetCell(row, column);
    return cell ? cell->text.Text() : "<none>";
}

} // namespace

TEST_F(ListViewTest, RowsFillMissingCellsAndOfferRefusedCellsOnward) {
    std::vector<int32_t> kinds = {ListKindText, ListKindButton, ListKindCheck, ListKindView};
    // Per column: the cell's text, its widget, or <none>.
    auto describe = [](ListView* list) {
        std::vector<std::string> out;
        for (int32_t column = 0; column < 4; ++column) {
            ListCell* cell = list->GetCell(0, column);
            if (!cell) {
                out.push_back("<none>");
            } else if (auto* box = dynamic_cast<CheckBox*>(cell->widget)) {
                out.push_back(box->IsChecked() ? "[x]" : "[ ]");
            } else if (auto* button = dynamic_cast<Button*>(cell->widget)) {
                out.push_back("button '" + std::string(button->title ? button->title : "") + "'");
            } else if (cell->widget) {
                out.push_back("view");
            } else {
                out.push_back("'" + std::string(cell->text.Text()) + "'");
            }
        }
        return out;
    };
    struct Case {
        const char* what;
        std::function<int32_t(ListView*)> add;
        std::vector<std::string> cells;
    } cases[] = {
        {"one text cell",
         [](ListView* l) { return l->AddRow(ListTag::TextCell, "a", 0); },
         {"'a'", "button ''", "[ ]", "<none>"}},
        {"leading tags skipped, all given",
         [](ListView* l) {
             return l->AddRow(ListTag::CellDisabled, 1, ListTag::TextCell, "b", ListTag::TextCell, "go",
                              ListTag::CheckCell, 1, ListTag::ViewCell, NewView(0), 0);
         },
         {"'b'", "button 'go'", "[x]", "view"}},
        // The check cell is refused by the text and button columns and lands in the check column;
        // the columns it passed get nothing.
        {"a check cell only",
         [](ListView* l) { return l->AddRow(ListTag::CheckCell, 1, 0); },
         {"<none>", "<none>", "[x]", "<none>"}},
        {"no cells", [](ListView* l) { return l->AddRow(0); }, {"''", "button ''", "[ ]", "<none>"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ListView* list = Make(kinds);
        EXPECT_EQ(c.add(list), 0);
        EXPECT_EQ(describe(list), c.cells);
        EXPECT_EQ(list->GetIntAttr(ListTag::RowCount, 0), 1);
        if (ListCell* first = list->GetCell(0, 0)) {
            EXPECT_FALSE(first->disabled); // the leading tag modified no cell
        }
        tool->RemoveView(list);
    }
    ListView* list = Make(kinds);
    EXPECT_EQ(list->GetIntAttr(ListTag::ColumnCount, 0), 4);
    EXPECT_EQ(list->children.size(), 5u); // the columns and the scroll bar
    EXPECT_EQ(list->AddRow(ListTag::TextCell, "a", 0), 0);
    EXPECT_EQ(list->AddRow(ListTag::TextCell, "b", ListTag::TextCell, "c", ListTag::CheckCell, 1, 0), 1);
    EXPECT_EQ(list->GetCell(2, 0), nullptr);
    EXPECT_EQ(list->GetCell(0, 4), nullptr);
    EXPECT_EQ(list->GetColumn(4), nullptr);
    // Widgets sit in their rows: the check box of row 1 at x + 1, T - 1 with its own width.
    ListColumn* checks = list->GetColumn(2);
    View* box = list->GetCell(1, 2)->widget;
    EXPECT_EQ((std::vector<int32_t>{box->x, box->y, box->height}),
              (std::vector<int32_t>{checks->x + 1, checks->RowTop(1) - 1, 12}));
    EXPECT_EQ(list->GetCell(1, 1)->widget->width, kColumnWidth - 2);
}

TEST_F(ListViewTest, ACheckBoxCellReportsThroughTheColumn) {
    ListView* list = Make({ListKindText, ListKindCheck});
    list->AddRow(ListTag::TextCell, "first", ListTag::CheckCell, 0, 0);
    list->AddRow(ListTag::TextCell, "second", ListTag::CheckCell, 0, 0);
    selections.clear();
    View* box = list->GetCell(1, 1)->widget;
    Click(box->x + 3, box->y + 5);
    EXPECT_TRUE(static_cast<CheckBox*>(box)->IsChecked());
    EXPECT_EQ(list->GetIntAttr(ListTag::CurrentRow, -5), 1);
    EXPECT_EQ(selections, (std::vector<HookCall>{{ListTag::SelectionHook, {1}}}));
    EXPECT_EQ(changes, (std::vector<HookCall>{{ListTag::ChangeHook, {1, double(ButtonTag::Hook)}}}));
}

TEST_F(ListViewTest, ACallersViewReportsUnderTheHookTagItNames) {
    ListView* list = Make({ListKindText, ListKindView});
    CheckBox* box = NewCheckBox(0);
    // A hook tag that is no pointer tag cannot carry the hook and is passed over.
    list->AddRow(ListTag::TextCell, "a", ListTag::ViewCell, box, ListTag::CellHookTag, 0x10040000,
                 ListTag::CellHookTag, ButtonTag::Hook, 0);
    EXPECT_EQ(box->parent, list->GetColumn(1));
    EXPECT_FALSE(box->IsChecked());
    Click(box->x + 3, box->y + 5);
    EXPECT_TRUE(box->IsChecked());
    EXPECT_EQ(list->GetIntAttr(ListTag::CurrentRow, -5), 0);
    EXPECT_EQ(changes, (std::vector<HookCall>{{ListTag::ChangeHook, {0, double(ButtonTag::Hook)}}}));
}

TEST_F(ListViewTest, RemovingRowsKeepsTheCurrentRowInRange) {
    struct Case {
        int32_t current, removed;
        int32_t result, currentAfter;
        std::vector<HookCall> hooks;
        std::vector<std::string> left;
    } cases[] = {
        // Row 2 is now beyond the last row: it becomes 1 through the selection hook.
        {2, 0, 1, 1, {{ListTag::SelectionHook, {1}}}, {"row 1", "row 2"}},
        {0, 2, 1, 0, {}, {"row 0", "row 1"}},
        // The current index does not follow the rows that moved up.
        {1, 0, 1, 1, {}, {"row 1", "row 2"}},
        {1, 3, 0, 1, {}, {"row 0", "row 1", "row 2"}},
        {0, -1, 0, 0, {}, {"row 0", "row 1", "row 2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.current << " " << c.removed);
        ListView* list = Make({ListKindText, ListKindButton});
        AddRows(list, 3);
        list->SetTags(ListTag::CurrentRow, c.current, 0);
        selections.clear();
        EXPECT_EQ(list->RemoveRow(c.removed), c.result);
        EXPECT_EQ(list->GetIntAttr(ListTag::CurrentRow, -5), c.currentAfter);
        EXPECT_EQ(selections, c.hooks);
        std::vector<std::string> left;
        for (int32_t row = 0; row < list->GetIntAttr(ListTag::RowCount, 0); ++row) {
            left.push_back(CellText(list, row, 0));
            auto* button = static_cast<Button*>(list->GetCell(row, 1)->widget);
            EXPECT_EQ(std::string(button->title), CellText(list, row, 0));
        }
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(list->GetColumn(1)->children.size(), left.size());
        tool->RemoveView(list);
    }
    // The last row goes: the current row becomes -1.
    ListView* list = Make({ListKindText});
    AddRows(list, 1);
    list->SetTags(ListTag::CurrentRow, 0, 0);
    selections.clear();
    EXPECT_EQ(list->RemoveRow(0), 1);
    EXPECT_EQ(selections, (std::vector<HookCall>{{ListTag::SelectionHook, {-1}}}));
}

TEST_F(ListViewTest, ClicksWithShiftAndCtrlMarkRows) {
    ListView* list = Make({ListKindText, ListKindText}, 8);
    AddRows(list, 6);
    ClickRow(list, 0, 1);
    EXPECT_EQ(Marks(list), (std::vector<int>{0, 1, 0, 0, 0, 0}));
    ClickRow(list, 1, 4, 1); // Shift, in the second column
    EXPECT_EQ(Marks(list), (std::vector<int>{0, 1, 1, 1, 1, 0}));
    EXPECT_EQ(list->GetIntAttr(ListTag::CurrentRow, -5), 4);
    ClickRow(list, 0, 2, 2); // Ctrl
    EXPECT_EQ(Marks(list), (std::vector<int>{0, 1, 0, 1, 1, 0}));
    EXPECT_EQ(list->GetIntAttr(ListTag::CurrentRow, -5), 2);
    // Every column mirrors the current row; the marks live in every column's cells.
    EXPECT_EQ(list->GetColumn(1)->currentRow, 2);
    EXPECT_TRUE(list->GetCell(3, 1)->selected);
    // A right click on a marked row keeps the marks, on an unmarked one marks only it.
    ClickRow(list, 0, 3, 0, INPUT_RIGHT);
    EXPECT_EQ(Marks(list), (std::vector<int>{0, 1, 0, 1, 1, 0}));
    EXPECT_EQ(list->GetIntAttr(ListTag::CurrentRow, -5), 3);
    ClickRow(list, 0, 5, 0, INPUT_RIGHT);
    EXPECT_EQ(Marks(list), (std::vector<int>{0, 0, 0, 0, 0, 1}));
    // Ctrl+A marks every row and leaves the current row alone.
    selections.clear();
    Key(65, 2);
    EXPECT_EQ(Marks(list), (std::vector<int>{1, 1, 1, 1, 1, 1}));
    EXPECT_TRUE(selections.empty());
    // A click below the rows clears the marks and the current row; with Ctrl it does nothing.
    ListColumn* first = list->GetColumn(0);
    Click(first->x + 5, first->RowTop(6) + 4, 2);
    EXPECT_EQ(Marks(list), (std::vector<int>{1, 1, 1, 1, 1, 1}));
    Click(first->x + 5, first->RowTop(6) + 4);
    EXPECT_EQ(Marks(list), (std::vector<int>{0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(list->GetIntAttr(ListTag::CurrentRow, -5), -1);
    // Shift with no current row marks nothing; single-select mode never marks.
    ClickRow(list, 0, 2, 1);
    EXPECT_EQ(Marks(list), (std::vector<int>{0, 0, 0, 0, 0, 0}));
    list->SetTags(ListTag::MultiSelect, 0, 0);
    ClickRow(list, 0, 4, 2);
    EXPECT_EQ(Marks(list), (std::vector<int>{0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(list->GetIntAttr(ListTag::CurrentRow, -5), 4);
}

TEST_F(ListViewTest, ASecondClickEditsAndTabMovesToTheNextEditableColumn) {
    ListView* list = Make({ListKindEditText, ListKindText, ListKindEditText});
    list->AddRow(ListTag::TextCell, "one", ListTag::TextCell, "fixed", ListTag::TextCell, "two", 0);
    list->AddRow(ListTag::TextCell, "three", ListTag::TextCell, "x", ListTag::TextCell, "four", 0);
    ListColumn* first = list->GetColumn(0);
    ListColumn* last = list->GetColumn(2);
    ClickRow(list, 0, 1);
    EXPECT_FALSE(first->IsEditing());
    ClickRow(list, 0, 1);
    ASSERT_TRUE(first->IsEditing());
    StringEdit* editor = first->editor;
    EXPECT_EQ(editor->GetText(), "three");
    EXPECT_EQ(editor->SelectionAnchor(), (TextPos{0, 0}));
    EXPECT_EQ(editor->SelectionEnd(), (TextPos{5, 0}));
    EXPECT_EQ(tool->GetFocusView(), editor);
    EXPECT_EQ((std::vector<int32_t>{editor->x, editor->y, editor->width, editor->height}),
              (std::vector<int32_t>{first->x, first->y + 2 + 2 * kRow, first->width, 18}));

    // Typing replaces the selection; Tab commits and skips the plain column.
    changes.clear();
    Key('Q', 1, 'Q');
    Key(9);
    EXPECT_EQ(CellText(list, 1, 0), "Q");
    EXPECT_EQ(changes, (std::vector<HookCall>{{ListTag::ChangeHook, {1}}}));
    EXPECT_FALSE(first->IsEditing());
    ASSERT_TRUE(last->IsEditing());
    EXPECT_EQ(last->editRow, 1);
    EXPECT_EQ(last->editor->GetText(), "four");
    EXPECT_EQ(tool->GetFocusView(), last->editor);

    // Escape drops what was typed; Tab in the last editable column only ends the edit.
    Key('Z', 1, 'Z');
    Key(27);
    EXPECT_FALSE(last->IsEditing());
    EXPECT_EQ(CellText(list, 1, 2), "four");
    EXPECT_EQ(tool->GetFocusView(), last);
    list->EditCell(0, 2);
    Key(9);
    EXPECT_EQ(CellText(list, 0, 2), "two");
    EXPECT_FALSE(last->IsEditing() || first->IsEditing());

    // Plain columns and disabled cells never edit; a second EditCell commits the first edit.
    ClickRow(list, 1, 0);
    ClickRow(list, 1, 0);
    EXPECT_FALSE(list->GetColumn(1)->IsEditing());
    EXPECT_EQ(list->GetColumn(1)->EditCell(0), 0);
    list->SetCellAttrs(0, 0, ListTag::CellDisabled);
    ClickRow(list, 0, 0);
    ClickRow(list, 0, 0);
    EXPECT_FALSE(first->IsEditing());
    EXPECT_EQ(first->EditCell(1), 1);
    first->editor->InsertText("!"); // replaces the selected text
    changes.clear();
    EXPECT_EQ(first->EditCell(0), 1);
    EXPECT_EQ(CellText(list, 1, 0), "!");
    EXPECT_EQ(changes, (std::vector<HookCall>{{ListTag::ChangeHook, {1}}}));
    EXPECT_EQ(first->editRow, 0);
    EXPECT_EQ(first->children.size(), 1u);

    // A removed row takes its edit along uncommitted; a row that does not exist opens nothing.
    changes.clear();
    EXPECT_EQ(list->RemoveRow(0), 1);
    EXPECT_FALSE(first->IsEditing());
    EXPECT_TRUE(first->children.empty());
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(CellText(list, 0, 0), "!");
    list->EditCell(7, 0);
    list->EditCell(-1, 0);
    EXPECT_FALSE(first->IsEditing());
}

TEST_F(ListViewTest, TheWheelStopsWithTheLastRowAtTheBottom) {
    ListView* list = Make({ListKindText, ListKindEditText}, 5);
    AddRows(list, 12);
    EXPECT_EQ(list->visibleRows, 5);
    ListColumn* column = list->GetColumn(0);
    MoveTo(column->x + 5, column->RowTop(2));
    struct Step {
        int16_t notches;
        int32_t top;
    } steps[] = {{-2, 2}, {-100, 7}, {-1, 7}, {3, 4}, {100, 0}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.notches);
        Wheel(s.notches);
        EXPECT_EQ(list->topRow, s.top);
        EXPECT_EQ(column->firstVisible, s.top);
        EXPECT_EQ(list->GetColumn(1)->firstVisible, s.top);
        EXPECT_EQ(list->scrollBar->position, double(s.top));
    }
    EXPECT_EQ(list->scrollBar->range, 12.0);
    EXPECT_EQ(list->scrollBar->page, 5.0);
    // Making a row current scrolls it into view; the scroll bar moves the rows and ends an edit.
    list->SetTags(ListTag::CurrentRow, 9, 0);
    EXPECT_EQ(list->topRow, 5);
    list->EditCell(5, 1);
    ASSERT_TRUE(list->GetColumn(1)->IsEditing());
    CallHookTags(list->scrollBar, ScrollBarTag::Hook, &list->scrollBar->changeHook, ScrollBarTag::Position,
                 3.7, 0);
    EXPECT_EQ(list->topRow, 3);
    EXPECT_FALSE(list->GetColumn(1)->IsEditing());
    EXPECT_EQ(changes.size(), 1u);
}

TEST_F(ListViewTest, HoverHelpShowsTextsWiderThanTheColumn) {
    ListView* list = Make({ListKindText, ListKindButton});
    // 80 - 8 pixels hold ten characters of 7 pixels, not eleven.
    list->AddRow(ListTag::TextCell, "ten chars!", ListTag::TextCell, "a button with a long title", 0);
    list->AddRow(ListTag::TextCell, "eleven char", 0);
    ListColumn* column = list->GetColumn(0);
    struct Case {
        int32_t px, py;
        const char* help; // null: none
    } cases[] = {
        {column->x + 5, column->RowTop(0) + 4, nullptr},
        {column->x + 5, column->RowTop(1) + 4, "eleven char"},
        {column->x + 5, column->y + 4, nullptr},         // the header band
        {column->x + 5, column->RowTop(3) + 4, nullptr}, // below the rows
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.py);
        MoveTo(c.px, c.py);
        StrBuf text;
        const char* help = column->GetHelpText(&text);
        EXPECT_EQ(help != nullptr, c.help != nullptr);
        if (c.help) {
            EXPECT_STREQ(text.Text(), c.help);
        }
    }
    // Widget cells have no help of their own.
    ListColumn* buttons = list->GetColumn(1);
    MoveTo(buttons->x + 5, buttons->RowTop(0) + 4);
    EXPECT_EQ(buttons->GetHelpText(nullptr), nullptr);
}

TEST_F(ListViewTest, CellAttributesColourAndDisable) {
    ListView* list = Make({ListKindText, ListKindButton});
    float red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1}, blue[4] = {0, 0, 1, 0.5f};
    list->AddRow(ListTag::TextCell, "a", ListTag::CellColdColor, red, ListTag::CellSelectColor, blue,
                 ListTag::TextCell, "b", ListTag::CellDisabled, 1, 0);
    ListCell* a = list->GetCell(0, 0);
    ListCell* b = list->GetCell(0, 1);
    EXPECT_EQ(std::vector<float>(a->coldColor, a->coldColor + 4), std::vector<float>(red, red + 4));
    EXPECT_EQ(std::vector<float>(a->selectColor, a->selectColor + 4), std::vector<float>(blue, blue + 4));
    EXPECT_TRUE(b->disabled);
    EXPECT_TRUE(b->widget->disabled);
    // The hot colour starts as the skin's text colour.
    EXPECT_NE(std::vector<float>(a->hotColor, a->hotColor + 4), std::vector<float>(red, red + 4));

    list->SetCellAttrs(0, 1, ListTag::CellDisabled, 0, ListTag::CellHotColor, green);
    EXPECT_FALSE(b->disabled);
    EXPECT_FALSE(b->widget->disabled);
    EXPECT_EQ(std::vector<float>(b->hotColor, b->hotColor + 4), std::vector<float>(green, green + 4));
    // A last disabled tag without its value means true.
    list->SetCellAttrs(0, 1, ListTag::CellColdColor, green, ListTag::CellDisabled);
    EXPECT_TRUE(b->disabled);
    EXPECT_TRUE(b->widget->disabled);
    EXPECT_EQ(std::vector<float>(b->coldColor, b->coldColor + 4), std::vector<float>(green, green + 4));
    list->SetCellAttrs(0, 0, ListTag::CellDisabled);
    EXPECT_TRUE(a->disabled);
    list->SetCellAttrs(5, 0, ListTag::CellDisabled); // no such row: nothing
}

TEST_F(ListViewTest, LaterChildTagsDoNotAddColumns) {
    ListView* list = Make({ListKindText, ListKindText});
    ListColumn* extra = NewListColumn(ListTag::Kind, 0, 0);
    extra->IncRef();
    list->SetTags(ViewTag::Child, extra, ListTag::CurrentRow, -1, 0);
    EXPECT_EQ(list->GetIntAttr(ListTag::ColumnCount, 0), 2);
    EXPECT_EQ(list->children.size(), 3u);
    EXPECT_EQ(extra->parent, nullptr);
    extra->DecRef();
}

TEST_F(ListViewTest, ClosingTheListCommitsItsEdit) {
    ListView* list = Make({ListKindEditText});
    AddRows(list, 2);
    ListColumn* column = list->GetColumn(0);
    list->EditCell(1, 0);
    Key('K', 1, 'K');
    // The editor loses the focus inside its own Close: the text is kept and the editor goes
    // once the column opens again.
    list->Close();
    EXPECT_FALSE(column->IsEditing());
    EXPECT_EQ(CellText(list, 1, 0), "K");
    EXPECT_EQ(changes, (std::vector<HookCall>{{ListTag::ChangeHook, {1}}}));
    list->Open();
    EXPECT_TRUE(column->children.empty());
    EXPECT_EQ(column->EditCell(0), 1);
    EXPECT_EQ(column->children.size(), 1u);
}
