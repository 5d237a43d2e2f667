/*
 * Shows a copied script table as rows, folds its subtables and edits their entries in place.
 * SetAttrs stores the table and builds one fold flag and one size per string key; Recount turns
 * these into a row count, and Upkeep derives the visible rows, text width and scroll position from
 * it. Drawing, hit testing and editor placement each walk the table again with the same row
 * arithmetic, so a change to the layout has to be made in all three. An edit runs from StartEdit,
 * which consults the schema, to EndEdit, which writes into the selected entry and calls the change
 * hook.
 */
#include "orvel/ScriptValList.h"

#include "engine/DrawContext.h"
#include "engine/Engine2D.h"
#include "orvel/ScrollBar.h"
#include "orvel/Skin.h"
#include "orvel/StringEdit.h"
#include "orvel/Tool.h"
#include "script/core/TableEntry.h"
#include "script/util/Utf8.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace orvel {

bool (*ActiveProjectAllowsChanges)(bool showMessage) = nullptr;

bool AskActiveProjectAllowsChanges(bool showMessage) {
    return ActiveProjectAllowsChanges && ActiveProjectAllowsChanges(showMessage);
}

namespace {

SkinColor s_TextColor("Tool.Micon.Assign.TitleColor", 1, 1, 1, 1);
SkinColor s_BackColor("Tool.Micon.Assign.BackColor", 1, 1, 1, 1);
SkinBorder s_BorderCold("StringEdit.Border.Cold");
SkinBorder s_BorderHot("StringEdit.Border.Hot");

// Counted in bytes, not characters, as it is compared with std::string sizes.
constexpr size_t kSummaryLimit = 200;

std::string Format(const char* format, double number) {
    char text[64];
    std::snprintf(text, sizeof text, format, number);
    return text;
}

// A number as a whole number when it is one, else with "%g".
std::string NumberText(double number) {
    // The magnitude test keeps the cast to int in range. 3.0 becomes "3" and 2.5 stays "2.5",
    // while 3000000000 goes through "%g" and becomes "3e+09"; infinities and NaN also end up
    // there.
    if (std::floor(number) == number && std::fabs(number) < 2147483648.0) {
        char text[16];
        std::snprintf(text, sizeof text, "%d", int(number));
        return text;
    }
    return Format("%g", number);
}

// The text a key has in paths and summaries; empty for keys without a string form.
std::string KeyText(const ScriptVal& key) {
    if (key.IsString()) return key.ToString("");
    return {};
}

// The value column's text of a row; a table inside a subtable is shown by its summary in braces.
std::string ValueText(const ScriptVal& value, bool inSubtable) {
    if (value.IsString()) return value.ToString("");
    if (value.IsNumber()) return NumberText(value.ToNumber());
    if (value.IsBoolean()) return value.ToBoolean() ? "true" : "false";
    // No space is needed before the closing brace, because a summary that was not cut ends in one:
    // "{ a = 1 }".
    if (value.IsTable() && inSubtable) return "{ " + ScriptValList::Summary(value) + "}";
    return {};
}

// The schema entry's "Type" string decides how a value is edited. Without a schema entry, or
// without that string, the answer is "String", so the edited text is stored as a string.
std::string TypeOf(const ScriptVal* schemaEntry) {
    if (schemaEntry && schemaEntry->IsTable()) {
        const ScriptVal& type = schemaEntry->FindKeyConst("Type");
        if (type.IsString()) return type.ToString("");
    }
    return "String";
}

} // namespace

// Joins the entries in table order: a = 1 and b = "x" give "a = 1, b = x ". An entry whose key is
// not a string contributes its value alone, and nested tables are not descended into.
std::string ScriptValList::Summary(const ScriptVal& table) {
    std::string text;
    TableEntry* entry = nullptr;
    bool more = table.NextKey(entry);
    // The limit is tested before an entry is added, so the last one can overshoot it; the cut
    // after the loop deals with that.
    while (more && text.size() < kSummaryLimit) {
        const std::string key = KeyText(entry->GetKey());
        if (entry->GetKey().IsString()) text += key + " = ";
        const ScriptVal& v = entry->GetValue();
        if (v.IsString())
            text += v.ToString("");
        else if (v.IsNumber())
            text += Format("%g", v.ToNumber());
        else if (v.IsBoolean())
            text += v.ToBoolean() ? "true" : "false";
        else if (v.IsTable())
            text += "<subtable>";
        else
            text += "<unknown>";
        // Advances before the separator is chosen, so that a comma is written only when another
        // entry follows.
        more = table.NextKey(entry);
        text += more ? ", " : " ";
    }
    // At most the limit, cut at a character start.
    if (text.size() > kSummaryLimit) {
        // Steps over whole characters and remembers the last end within the limit. A two-byte
        // character that would end at byte 201 is left out, and the text is cut at 199.
        size_t cut = 0;
        for (const char* at = text.c_str(); *at;) {
            const size_t next = size_t(NextUtf8Char(at) - text.c_str());
            if (next > kSummaryLimit) break;
            cut = next;
            at = text.c_str() + next;
        }
        text.resize(cut);
    }
    return text;
}

ScriptValList::ScriptValList(TagList* creation) : InPlaceEditHost(creation) {
    DrawContext* dc = CurrentContext();
    int h = 0;
    if (dc) {
        dc->SetFont(font);
        dc->TextRectangle(" ", 1, 0, 0, nullptr, nullptr, nullptr, &h, 0);
    }
    // Text height plus two pixels. Without a drawing context h stays 0 and the rows are 2 high,
    // which still keeps the divisions by rowHeight valid.
    rowHeight = h + 2;
    Hook hook{this, &ScriptValList::ScrollBarHook, 0, nullptr};
    scrollBar = NewScrollBar(ViewTag::Shown, 0, ScrollBarTag::Orientation, 1, ScrollBarTag::WholeSteps, 1,
                             ScrollBarTag::Range, 1.0, ScrollBarTag::Page, 1.0, ScrollBarTag::Position, 0.0,
                             ScrollBarTag::Hook, &hook, 0);
    AddChild(scrollBar);
    scrollBar->SetSize(12, scrollBar->height);
    s_BorderCold.Resolve();
    s_BorderHot.Resolve();
    borderCold = s_BorderCold.border;
    borderHot = s_BorderHot.border;
}

ScriptValList::~ScriptValList() = default;

// ---- Value and upkeep ------------------------------------------------------------------------------

void ScriptValList::Recount() {
    rowCount = 0;
    if (!value.IsTable()) return;
    TableEntry* entry = nullptr;
    size_t index = 0;
    while (value.NextKey(entry)) {
        if (!entry->GetKey().IsString()) continue;
        ++rowCount;
        if (entry->GetValue().IsTable() && index < collapsed.size() && !collapsed[index])
            rowCount += subtableSizes[index];
        ++index;
    }
}

// Works from rowCount, so Recount has to run first whenever the table or a fold flag has changed.
void ScriptValList::Upkeep() {
    textWidth = width;
    // With a height of 106 and rows of 20, (106 - 6) / 20 = 5 rows fit. Eight rows then show the
    // scroll bar, and the text gives up the bar's width.
    const int32_t fit = rowHeight > 0 ? (height - 6) / rowHeight : 0;
    visibleRows = std::min(fit, rowCount);
    const bool shown = visibleRows < rowCount;
    scrollBar->SetTags(ViewTag::Shown, shown ? 1 : 0, ScrollBarTag::Range, double(rowCount),
                       ScrollBarTag::Page, double(visibleRows), 0);
    if (shown) textWidth -= scrollBar->width;
    if (open) {
        // Folding a block can leave topRow beyond the end. With 8 rows and 5 fitting, the largest
        // topRow is 3; the outer max keeps it at 0 when all the rows fit.
        topRow = std::max(0, std::min(topRow, rowCount - fit));
        if (shown) scrollBar->SetTags(ScrollBarTag::Position, double(topRow), 0);
    }
}

bool ScriptValList::SetAttrs(TagList* tags) {
    if (tags) {
        using namespace ScriptValListTag;
        if (tags->Has(Value)) {
            // The entry under an open editor is about to go: its edit is dropped.
            EndEdit(false);
            // A Value tag that carries a null pointer empties the list, whereas a missing tag
            // leaves the table alone.
            if (const auto* given = static_cast<const ScriptVal*>(tags->GetPtr(Value, nullptr)))
                value = *given;
            else
                value = ScriptVal();
            // The selection points at an entry of the table just replaced, so it cannot be kept.
            selected = nullptr;
            schemaEntry = nullptr;
            collapsed.clear();
            subtableSizes.clear();
            TableEntry* entry = nullptr;
            while (value.IsTable() && value.NextKey(entry)) {
                if (!entry->GetKey().IsString()) continue;
                // New tables start with their blocks expanded. Values that are not tables get a
                // flag and a size too, so that one index serves both vectors.
                collapsed.push_back(0);
                const ScriptVal& v = entry->GetValue();
                subtableSizes.push_back(v.IsTable() ? v.NumKeys() : 0);
            }
            Recount();
            Upkeep();
        }
        if (tags->Has(Schema)) {
            // schemaEntry points into the schema, so it is cleared before the schema is
            // overwritten.
            schemaEntry = nullptr;
            if (const auto* given = static_cast<const ScriptVal*>(tags->GetPtr(Schema, nullptr)))
                schema = *given;
            else
                schema = ScriptVal();
        }
        if (tags->Has(Editable)) editable = tags->GetBool(Editable, editable);
        if (tags->Has(ReadOnlyNotice)) readOnlyNotice = tags->GetBool(ReadOnlyNotice, readOnlyNotice);
        if (const auto* hook = static_cast<const Hook*>(tags->GetPtr(ChangeHook, nullptr)))
            changeHook = *hook;
    }
    return Control::SetAttrs(tags);
}

bool ScriptValList::GetAttr(uint32_t tag, void* out) {
    if (tag == ScriptValListTag::Value) {
        *static_cast<ScriptVal**>(out) = &value;
        return true;
    }
    return Control::GetAttr(tag, out);
}

void ScriptValList::SetSize(int32_t w, int32_t h) {
    View::SetSize(w, h);
    // The value column keeps its share of the width, rounded down: a width of 410 at 0.35 gives an
    // offset of 143. Upkeep follows because the number of rows that fit depends on the new height.
    valueOffset = int32_t(float(w) * valueFraction);
    Upkeep();
}

void ScriptValList::SetBounds(int32_t newX, int32_t newY, int32_t w, int32_t h) {
    View::SetBounds(newX, newY, w, h);
    const int32_t barWidth = scrollBar->width;
    // Uses x, y, width and height as they stand after the base call, which puts the bar against
    // the list's right edge.
    scrollBar->SetBounds(x + width - barWidth, y, barWidth, height);
}

// ---- Drawing ---------------------------------------------------------------------------------------

void ScriptValList::DrawSelf() {
    View::DrawSelf();
    DrawContext* dc = CurrentContext();
    if (!dc) return;
    s_TextColor.Resolve();
    s_BackColor.Resolve();
    const SkinColor& c = s_TextColor;
    dc->SetColor(c.red, c.green, c.blue, c.alpha);
    dc->SetTextColor(c.red, c.green, c.blue, c.alpha);
    dc->SetFont(font);
    if (!value.IsTable()) return;
    // Keeps the rows 4 pixels inside the edges. The loops below leave by break rather than return,
    // so the matching PopClip is still reached.
    if (window) window->PushClip(x + 4, y + 4, x + textWidth - 4, y + height - 4);

    int32_t mx = 0, my = 0;
    if (window) window->GetMousePos(mx, my);
    const bool isHot = IsHot();
    auto fillRow = [&](int32_t rowY, int r, int g, int b, int a) {
        CurrentEngine->SetFillColor(r, g, b, a);
        CurrentEngine->FillRect(float(x), float(rowY), float(x + textWidth), float(rowY + rowHeight));
    };
    auto text = [&](const std::string& t, int32_t at, int32_t rowY) {
        if (!t.empty()) dc->TextDrawAligned(t.c_str(), int(t.size()), float(at), float(rowY), 1);
    };

    const int32_t bottom = y + height;
    // Starts above the list by the rows scrolled away: with topRow 3 and rows of 20, at y + 4 -
    // 60. LeftButtonDown and EntryRowY start from the same expression.
    int32_t rowY = y + 4 - topRow * rowHeight;
    size_t index = 0;
    TableEntry* entry = nullptr;
    while (value.NextKey(entry)) {
        if (!entry->GetKey().IsString()) continue;
        if (rowY >= bottom) break;
        const ScriptVal& v = entry->GetValue();
        const bool isTable = v.IsTable();
        const bool folded = index < collapsed.size() && collapsed[index];
        // Rows that lie wholly above the list are stepped over without drawing, while a partly
        // visible one is drawn and left to the clip.
        if (rowY + rowHeight > y) {
            if (isTable) {
                const float s = isHot && my >= rowY && my < rowY + rowHeight ? 0.05f : 0.025f;
                const SkinColor& back = s_BackColor;
                fillRow(rowY, int((back.red + s) * 255), int((back.green + s) * 255),
                        int((back.blue + s) * 255), int((back.alpha + s) * 255));
                dc->SetTextColor(c.red, c.green, c.blue, c.alpha);
                text(folded ? "+" : "-", x + 4, rowY);
            }
            text(entry->GetKey().ToString(""), x + 14, rowY);
            // An expanded table leaves its value column empty, since its entries follow as rows of
            // their own; a collapsed one shows the summary there.
            text(isTable ? (folded ? Summary(v) : std::string()) : ValueText(v, false), x + valueOffset,
                 rowY);
        }
        rowY += rowHeight;
        if (isTable && !folded) {
            const int32_t blockTop = rowY;
            const int32_t size = index < subtableSizes.size() ? subtableSizes[index] : 0;
            // A block that ends above the list is passed over without walking its entries.
            if (blockTop + size * rowHeight > y) {
                TableEntry* sub = nullptr;
                while (v.NextKey(sub)) {
                    if (!sub->GetKey().IsString()) continue;
                    if (rowY >= bottom) break;
                    if (rowY + rowHeight > y) {
                        if (sub == selected) fillRow(rowY, 109, 120, 153, 255);
                        text(sub->GetKey().ToString(""), x + 24, rowY);
                        text(ValueText(sub->GetValue(), true), x + valueOffset, rowY);
                    }
                    rowY += rowHeight;
                }
            }
            if (rowY >= bottom) break;
            // Continues from the block's stored size rather than from the rows drawn, so the
            // position is right even when the inner walk was skipped.
            rowY = blockTop + size * rowHeight;
        }
        ++index;
    }
    if (window) window->PopClip();
}

// ---- Clicks and editing ----------------------------------------------------------------------------

bool ScriptValList::LeftButtonDown(uint32_t modifiers) {
    View::LeftButtonDown(modifiers);
    // Commits an open edit before the hit test, so a click anywhere in the list ends it.
    EndEdit(true);
    if (!value.IsTable() || !window || rowHeight <= 0) return true;
    int32_t mx = 0, my = 0;
    window->GetMousePos(mx, my);
    int32_t rowY = y + 4 - topRow * rowHeight;
    size_t index = 0;
    TableEntry* entry = nullptr;
    while (value.NextKey(entry)) {
        if (!entry->GetKey().IsString()) continue;
        const ScriptVal& v = entry->GetValue();
        const bool isTable = v.IsTable();
        const bool folded = index < collapsed.size() && collapsed[index];
        if (my >= rowY && my < rowY + rowHeight) {
            if (isTable && index < collapsed.size()) {
                // Flips the fold flag. The row count changes with it, so Recount runs first and
                // Upkeep then adjusts the scroll bar and topRow.
                collapsed[index] ^= 1;
                Recount();
                Upkeep();
            }
            return true;
        }
        rowY += rowHeight;
        if (isTable && !folded) {
            const int32_t size = index < subtableSizes.size() ? subtableSizes[index] : 0;
            if (my >= rowY && my < rowY + size * rowHeight) {
                // Row within the block, counted from 0: a click 45 pixels below its top with rows
                // of 20 gives 2.
                int32_t k = (my - rowY) / rowHeight;
                TableEntry* sub = nullptr;
                // NextKey is evaluated before the test of k, so for k = 2 it advances three times
                // and stops on the third entry.
                while (v.NextKey(sub) && k > 0)
                    --k;
                if (sub && k == 0) {
                    // The first click on an entry only selects it; a click on the entry already
                    // selected opens the editor.
                    if (sub == selected)
                        StartEdit(sub);
                    else
                        selected = sub;
                }
                return true;
            }
            rowY += size * rowHeight;
        }
        ++index;
    }
    return true;
}

// Repeats the row arithmetic of DrawSelf without drawing. Only direct entries of expanded
// subtables are compared, so top-level keys, deeper entries and entries of collapsed blocks give
// false. rowY is meaningful only when the result is true.
bool ScriptValList::EntryRowY(const TableEntry* wanted, int32_t& rowY) {
    rowY = y + 4 - topRow * rowHeight;
    size_t index = 0;
    TableEntry* entry = nullptr;
    while (value.IsTable() && value.NextKey(entry)) {
        if (!entry->GetKey().IsString()) continue;
        const ScriptVal& v = entry->GetValue();
        const bool folded = index < collapsed.size() && collapsed[index];
        rowY += rowHeight;
        if (v.IsTable() && !folded) {
            const int32_t blockTop = rowY;
            TableEntry* sub = nullptr;
            while (v.NextKey(sub)) {
                if (sub == wanted) return true;
                if (sub->GetKey().IsString()) rowY += rowHeight;
            }
            rowY = blockTop + (index < subtableSizes.size() ? subtableSizes[index] : 0) * rowHeight;
        }
        ++index;
    }
    return false;
}

// Compares entry addresses, not keys, because two subtables may hold the same key. path is written
// only on success, each level putting its own key in front of the rest, as in "Motor.Speed".
bool ScriptValList::FindEntryPath(const ScriptVal& table, const TableEntry* wanted, std::string& path) {
    TableEntry* entry = nullptr;
    while (table.NextKey(entry)) {
        if (entry == wanted) {
            path = KeyText(entry->GetKey());
            return true;
        }
        std::string rest;
        if (entry->GetValue().IsTable() && FindEntryPath(entry->GetValue(), wanted, rest)) {
            path = KeyText(entry->GetKey()) + "." + rest;
            return true;
        }
    }
    return false;
}

bool ScriptValList::StartEdit(TableEntry* entry) {
    if (!entry) return false;
    schemaEntry = nullptr;
    bool allowed = true;
    // With no schema table, only the editable flag decides. With one, editing is refused until an
    // "_Editable" flag on the entry's path permits it.
    if (schema.IsTable()) {
        allowed = false;
        std::string path;
        if (FindEntryPath(value, entry, path)) {
            const ScriptVal* at = &schema;
            size_t start = 0;
            for (;;) {
                const size_t dot = path.find('.', start);
                const std::string part =
                    path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
                if (!at->IsTable()) break;
                const ScriptVal& next = at->FindKeyConst(part.c_str());
                // A key the schema lacks ends the walk but keeps what was found so far. An
                // unlisted entry of an editable subtable can therefore be edited, and counts as a
                // string.
                if (next.IsNil()) break;
                at = &next;
                if (at->IsTable()) {
                    const ScriptVal& flag = at->FindKeyConst("_Editable");
                    if (flag.IsBoolean()) {
                        // Each flag met replaces the answer of the one above it, so the deepest
                        // flag on the path wins. For "Motor.Speed", a true flag in the schema's
                        // "Motor" table allows the edit and looks up "Speed" there as the schema
                        // entry.
                        allowed = flag.ToBoolean();
                        const ScriptVal& field = at->FindKeyConst(entry->GetKey());
                        schemaEntry = field.IsNil() ? nullptr : &field;
                    }
                }
                if (dot == std::string::npos) break;
                start = dot + 1;
            }
        }
    }
    if (!allowed) return false;
    // Checked after the schema, so an entry the schema refuses gives no read-only notice.
    if (!editable) {
        if (readOnlyNotice) AskActiveProjectAllowsChanges(true);
        return false;
    }
    int32_t rowY = 0;
    // Without a visible row there is no place for the editor, so nothing is opened for an entry in
    // a collapsed block.
    if (!EntryRowY(entry, rowY)) return false;
    if (editor) EndEdit(true);
    DropEndedEditor();
    // Set after EndEdit, which writes the previous editor's text into whatever selected points to.
    selected = entry;
    Hook hook{this, &ScriptValList::EditorFocusLostHook, 0, nullptr};
    StringEdit* edit = NewStringEdit(ViewTag::Fill, 1, StringEditTag::FocusLostHook, &hook, 0);
    AddChild(edit);
    // The editor reaches 4 pixels beyond the row above and below: a row of 20 gets an editor 28
    // high.
    edit->MoveTo(x + valueOffset - 4, rowY - 4);
    edit->SetSize(textWidth - valueOffset + 4, rowHeight + 8);
    editor = edit;
    const std::string type = TypeOf(schemaEntry);
    const ScriptVal& v = entry->GetValue();
    if (type == "String")
        edit->InsertText(v.ToString(""));
    else if (type == "Number")
        edit->InsertText(Format("%g", v.ToNumber()).c_str());
    edit->SetSelection({-1, -1}, {-1, -1});
    edit->Open();
    if (window) window->SetFocus(edit);
    return true;
}

void ScriptValList::EndEdit(bool commit) {
    if (!editor) return;
    // Detached first: the editor's focus-lost hook then finds nothing to do.
    StringEdit* edit = editor;
    editor = nullptr;
    // An editor that loses the focus while it closes is still inside its own Close.
    const bool closing = !edit->IsOpen();
    // Holds the editor through GetText and the change hook, whatever the hook's receiver does to
    // the list's children.
    edit->IncRef();
    if (commit && selected) {
        const std::string text = edit->GetText();
        const std::string type = TypeOf(schemaEntry);
        // Only these two types write a value back. For "Number", strtod reads the leading part, so
        // "12abc" stores 12 and text without a number stores 0.
        if (type == "String")
            selected->GetValue() = text.c_str();
        else if (type == "Number")
            selected->GetValue() = std::strtod(text.c_str(), nullptr);
        // Called after the value is stored, so the receiver reads the new one through GetAttr. It
        // is called for each commit, even when the text is unchanged, and not for a dropped edit.
        CallHook(this, ScriptValListTag::ChangeHook, &changeHook);
    }
    RetireEditor(edit, closing);
}

intptr_t ScriptValList::EditorFocusLostHook(void* target, Object*, uint32_t, int32_t, void*, TagList*) {
    // Losing the focus commits the text rather than dropping it.
    static_cast<ScriptValList*>(target)->EndEdit(true);
    return 0;
}

// key and entryValue are left untouched when the result is false.
bool ScriptValList::GetSelected(std::string& key, ScriptVal& entryValue) {
    if (!value.IsTable() || !selected) return false;
    std::string path;
    if (!FindEntryPath(value, selected, path)) return false;
    key = path;
    entryValue = selected->GetValue();
    return true;
}

bool ScriptValList::KeyDown(uint32_t key, uint32_t modifiers) {
    if (!editor) {
        if (key == 113 && modifiers == 0 && selected) StartEdit(selected);
        return false;
    }
    // Commits and moves on to the next entry of the same subtable. After the last one the
    // selection is cleared and editing ends; if StartEdit refuses the next entry, that entry stays
    // selected without an editor.
    if (key == 9) {
        TableEntry* edited = selected;
        EndEdit(true);
        TableEntry* next = edited ? edited->GetNext() : nullptr;
        selected = next;
        if (next) StartEdit(next);
        return true;
    }
    if (key == 27) {
        EndEdit(false);
        return true;
    }
    return false;
}

bool ScriptValList::MouseWheel(int32_t notches, uint32_t) {
    if (open && rowHeight > 0) {
        // Positive notches move towards the top. With 8 rows and 5 fitting, topRow stays between 0
        // and 3, and the outer max yields 0 when the rows fit.
        topRow = std::max(0, std::min(topRow - notches, rowCount - (height - 6) / rowHeight));
        if (scrollBar->shown) scrollBar->SetTags(ScrollBarTag::Position, double(topRow), 0);
    }
    return true;
}

intptr_t ScriptValList::ScrollBarHook(void* target, Object*, uint32_t, int32_t, void*, TagList* tags) {
    auto* list = static_cast<ScriptValList*>(target);
    // Rounds the bar's position to the nearest row, so 2.6 gives 3. If the tags carry no position,
    // the current topRow is the default and nothing moves.
    if (tags) list->topRow = int32_t(std::floor(tags->GetDouble(ScrollBarTag::Position, list->topRow) + 0.5));
    return 0;
}

} // namespace orvel
