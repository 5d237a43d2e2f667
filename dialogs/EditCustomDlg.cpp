#include "dialogs/EditCustomDlg.h"

#include "app/App_Plx.h"
#include "graph/BaseGraph.h"
#include "graph/GraphLib.h"
#include "graph/NodeKinds.h"
#include "graph/RenderNode.h"
#include "graph/Tracks.h"
#include "media/items/ThumbItem.h"
#include "media/metadata/MetaData.h"
#include "orvel/Button.h"
#include "orvel/ColorPickerDlg.h"
#include "orvel/Gap.h"
#include "orvel/GroupView.h"
#include "orvel/Label.h"
#include "orvel/ListView.h"
#include "orvel/ScriptValList.h"
#include "orvel/Skin.h"
#include "orvel/Tool.h"
#include "orvel/base/ClassDef.h"
#include "project/document/PlxProject.h"
#include "script/core/TableEntry.h"
#include "views/MiconTables.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>

namespace orvel {

namespace {

constexpr int32_t kEditCustomWidth = 1000, kEditCustomHeight = 600;
// The tables this dialog makes (entries and colours) carry this flag.
constexpr uint32_t kCustomTableFlag = 0x100;
// The render request that asks for the frame's metadata (8) with the picture (2).
constexpr int32_t kMetadataRender = 10;

enum CustomButton : int32_t { kAddFromList = 0, kUp = 1, kDown = 2, kAdd = 3, kDelete = 4 };
enum CustomColumn : int32_t { kNameColumn = 0, kMetadataColumn = 1 };

SkinPicture s_CustomAddFromListImage("Dialogs.EditCustom.AddFromListImage", 0.5, 0.5);
SkinPicture s_CustomUpImage("Dialogs.EditCustom.ArrowUpImage", 0.5, 0.5);
SkinPicture s_CustomDownImage("Dialogs.EditCustom.ArrowDownImage", 0.5, 0.5);
SkinPicture s_CustomAddImage("Dialogs.EditCustom.AddImage", 0.5, 0.5);
SkinPicture s_CustomDelImage("Dialogs.EditCustom.DelImage", 0.5, 0.5);
SkinFont s_CustomSmallFont("Dialogs.EditCustom.SmallFont");

ScriptVal NewCustomTable() {
    ScriptVal table(SVT_Table);
    table.SetFlags(kCustomTableFlag);
    return table;
}

ScriptVal NewCustomEntry(const std::string& name, const std::string& key) {
    ScriptVal entry = NewCustomTable();
    entry.FindKey("Name") = ScriptVal(name.c_str());
    entry.FindKey("Metadata") = ScriptVal(key.c_str());
    return entry;
}

Button* NewCustomPictureButton(SkinPicture& picture, const Hook& hook, int32_t width) {
    picture.Resolve();
    return NewButton(ButtonTag::ColdPicture, picture.picture, ViewTag::MinWidth, width, ViewTag::MinHeight,
                     24, ViewTag::Weight, 0.0, ButtonTag::Hook, &hook, 0);
}

} // namespace

EditCustomDlg::EditCustomDlg(TagList* creation) : Dialog(creation) {
    SetTitle("Edit Custom");
    modal = true;
    resizable = true;
    removeOnClose = true;

    metadata = NewScriptValList(ViewTag::Weight, 2.0, 0);
    auto pictureButton = [this](SkinPicture& picture, int32_t id, int32_t width) {
        return NewCustomPictureButton(picture, Hook{this, &EditCustomDlg::ButtonPressed, id, nullptr}, width);
    };

    View* addRow = NewHGroup(ViewTag::Weight, 0.0, 0);
    addRow->AddChild(NewGap(ViewTag::Weight, 1.0, 0));
    addRow->AddChild(pictureButton(s_CustomAddFromListImage, kAddFromList, 72));
    addRow->AddChild(NewGap(ViewTag::Weight, 1.0, 0));

    View* editRow = NewHGroup(ViewTag::Weight, 0.0, 0);
    editRow->AddChild(NewGap(ViewTag::Weight, 1.0, 0));
    editRow->AddChild(pictureButton(s_CustomUpImage, kUp, 24));
    editRow->AddChild(pictureButton(s_CustomDownImage, kDown, 24));
    editRow->AddChild(pictureButton(s_CustomAddImage, kAdd, 24));
    editRow->AddChild(pictureButton(s_CustomDelImage, kDelete, 24));

    Hook nameEdited{this, &EditCustomDlg::CellEdited, kNameColumn, nullptr};
    Hook keyEdited{this, &EditCustomDlg::CellEdited, kMetadataColumn, nullptr};
    ListColumn* names =
        NewListColumn(ViewTag::Title, "Display Name", ListTag::Kind, int32_t(ListKindEditText),
                      ViewTag::Weight, 1.0, ListTag::ChangeHook, &nameEdited, 0);
    ListColumn* keys = NewListColumn(ViewTag::Title, "Metadata", ListTag::Kind, int32_t(ListKindEditText),
                                     ViewTag::Weight, 2.0, ListTag::ChangeHook, &keyEdited, 0);
    ListColumn* colors = NewListColumn(ViewTag::Title, "Color", ListTag::Kind, int32_t(ListKindView),
                                       ViewTag::Weight, 0.25, 0);
    fields = NewListView(ViewTag::Child, names, ViewTag::Child, keys, ViewTag::Child, colors, 0);

    View* inner = NewVGroup(ViewTag::Weight, 10.0, 0);
    inner->AddChild(NewLabel(ViewTag::Title, "Metadata", ViewTag::MinHeight, 22, ViewTag::Weight, 0.0, 0));
    inner->AddChild(metadata);
    inner->AddChild(NewGap(ViewTag::FixedHeight, 20, ViewTag::Weight, 1.0, 0));
    inner->AddChild(addRow);
    inner->AddChild(editRow);
    inner->AddChild(fields);

    View* middle = NewHGroup(ViewTag::Weight, 10.0, 0);
    middle->AddChild(inner);

    Hook ok{this, &EditCustomDlg::ButtonPressed, -1, nullptr};
    View* buttons = NewHGroup(ViewTag::MinHeight, 22, ViewTag::Weight, 0.0, 0);
    buttons->AddChild(NewGap(ViewTag::Weight, 1.0, 0));
    buttons->AddChild(NewButton(ViewTag::Title, "OK", ViewTag::MinWidth, 100, ViewTag::Weight, 0.0,
                                ButtonTag::Hook, &ok, 0));

    View* column = NewVGroup(0);
    column->AddChild(middle);
    column->AddChild(NewGap(ViewTag::FixedHeight, 20, ViewTag::Weight, 1.0, 0));
    column->AddChild(buttons);
    content = column;
    AddChild(column);
    PlaceCentred(kEditCustomWidth, kEditCustomHeight);

    if (ThePlx) {
        std::scoped_lock guard(ThePlx->lock);
        const ScriptVal& custom = ThePlx->miconTables.FindKeyConst("Custom");
        TableEntry* cursor = nullptr;
        if (custom.IsTable())
            while (custom.NextKey(cursor))
                entries.push_back(cursor->GetValue());
    }
    RebuildList();
}

EditCustomDlg::~EditCustomDlg() {
    entries.clear();
    record.Reset();
    renderItem.Reset();
}

int32_t EditCustomDlg::SelectedRow() const {
    return fields->currentRow;
}

void EditCustomDlg::Select(int32_t row) {
    fields->SetTags(ListTag::CurrentRow, row, 0);
}

void EditCustomDlg::RebuildList() {
    while (fields->RemoveRow(0)) {
    }
    s_CustomSmallFont.Resolve();
    for (size_t i = 0; i < entries.size(); ++i) {
        const ScriptVal& entry = entries[i];
        float color[4];
        MiconEntryColor(entry, color);
        Hook pick{this, &EditCustomDlg::PickPressed, int32_t(i), nullptr};
        Button* button = NewButton(ViewTag::Title, "Pick...", ViewTag::Margins, 1, ViewTag::TitleColors,
                                   color, ButtonTag::Hook, &pick, 0);
        if (s_CustomSmallFont.font) button->SetTags(ViewTag::Font, s_CustomSmallFont.font, 0);
        fields->AddRow(ListTag::TextCell, MiconEntryText(entry, "Name", "?"), ListTag::CellColdColor, color,
                       ListTag::TextCell, MiconEntryText(entry, "Metadata", "?"), ListTag::ViewCell, button,
                       0);
    }
}

ScriptVal EditCustomDlg::StoredList() const {
    ScriptVal list(SVT_Table);
    for (size_t i = 0; i < entries.size(); ++i)
        list.FindKey(double(i + 1)) = entries[i];
    return list;
}

void EditCustomDlg::SetTarget(RenderNode* version) {
    BaseNode* source = version && version->node ? GetSourceNode(version->node) : nullptr;
    BaseGraph* graph = source ? source->refGraph : nullptr;
    _Loader* loader = graph ? GetGraphLoader(graph) : nullptr;
    GraphLibB* library = graph && graph->lib ? graph->lib->owner : nullptr;
    PlxProject* project = ThePlx ? ThePlx->activeProject : nullptr;
    RenderLib* engine = project && project->RenderEngine ? project->RenderEngine
                        : library                        ? GetLibRenderLib(library)
                                                         : nullptr;
    if (!loader || !loader->node || !library || !engine) {
        TakeRenderItem(nullptr);
        return;
    }
    auto* item = new Thumb_Render(engine, project); // the creator's reference, handed over below
    item->SetNode(project, library, graph, loader->node);
    item->defaultStart = library->GetStart();
    item->defaultEnd = library->GetEnd();
    TakeRenderItem(item);
    item->DecRef();
}

void EditCustomDlg::TakeRenderItem(Thumb_Item* item) {
    renderItem.Reset(item);
    if (item) {
        item->RequestRender();
        item->Render(static_cast<brelView*>(nullptr), nullptr, kMetadataRender);
    }
    record.Reset();
    lastSerial = 0;
}

void EditCustomDlg::Notify(uint32_t counter) {
    Dialog::Notify(counter);
    auto* item = static_cast<Thumb_Item*>(renderItem.Get());
    if (item && !record) {
        if (item->Render(static_cast<brelView*>(nullptr), nullptr, kMetadataRender) == 0) {
            MetaData* taken = nullptr;
            if (item->GetMetaData(&taken) && taken) {
                record.Reset(taken);
                taken->DecRef(); // the reference GetMetaData gave is now the holder's
            }
        }
    }
    if (auto* held = static_cast<MetaData*>(record.Get())) {
        held->ObtainLock();
        const int32_t serial = held->GetSerial();
        if (serial != lastSerial) {
            lastSerial = serial;
            if (ScriptVal* data = held->GetData(nullptr)) metadata->SetTags(ScriptValListTag::Value, data, 0);
        }
        held->ReleaseLock();
    }
}

void EditCustomDlg::AddFromList() {
    std::string path;
    ScriptVal value;
    if (!metadata->GetSelected(path, value)) return;
    const size_t dot = path.rfind('.');
    entries.push_back(NewCustomEntry(dot == std::string::npos ? path : path.substr(dot + 1), path));
    RebuildList();
    Select(int32_t(entries.size()) - 1);
}

void EditCustomDlg::MoveUp() {
    const int32_t row = SelectedRow();
    if (row <= 0 || row >= int32_t(entries.size())) return;
    std::swap(entries[size_t(row)], entries[size_t(row - 1)]);
    RebuildList();
    Select(row - 1);
}

void EditCustomDlg::MoveDown() {
    const int32_t row = SelectedRow();
    if (row < 0 || row >= int32_t(entries.size()) - 1) return;
    std::swap(entries[size_t(row)], entries[size_t(row + 1)]);
    RebuildList();
    Select(row + 1);
}

void EditCustomDlg::AddEntry() {
    entries.push_back(NewCustomEntry("Name", "Metadata"));
    RebuildList();
    const int32_t last = int32_t(entries.size()) - 1;
    Select(last);
    fields->EditCell(last, kNameColumn);
}

void EditCustomDlg::DeleteEntry() {
    const int32_t row = SelectedRow();
    if (row < 0 || row >= int32_t(entries.size())) return;
    entries.erase(entries.begin() + row);
    RebuildList();
    Select(std::min(row, int32_t(entries.size()) - 1));
}

void EditCustomDlg::PickColor(int32_t row) {
    if (row < 0 || row >= int32_t(entries.size()) || !window) return;
    float color[4];
    MiconEntryColor(entries[size_t(row)], color);
    Hook picked{this, &EditCustomDlg::ColorPicked, row, nullptr};
    ColorPickerDlg* picker =
        NewColorPickerDlg(PickerTag::Value, static_cast<void*>(color), DialogTag::ResultHook, &picked,
                          PickerTag::Owner, static_cast<Object*>(this), 0);
    window->AddView(picker, true, -1, -1, -1, -1);
}

void EditCustomDlg::OnColorPicked(int32_t row, TagList* result) {
    // The picker holds this dialog while it lives; a row that went meanwhile changes nothing.
    if (row < 0 || row >= int32_t(entries.size()) || !result) return;
    if (result->GetInt(PickerTag::Result, 0) != 1) return;
    const auto* picked = static_cast<const float*>(result->GetPtr(PickerTag::Value, nullptr));
    if (!picked) return;
    ScriptVal color = NewCustomTable();
    for (int i = 0; i < 4; ++i)
        color.FindKey(double(i + 1)) = ScriptVal(double(picked[i]));
    ScriptVal& entry = entries[size_t(row)];
    if (!entry.IsTable()) entry = NewCustomTable();
    entry.FindKey("Color") = color;
    RebuildList();
}

void EditCustomDlg::Close() {
    ObjRef keep(this); // leaving the window may release the last reference
    if (ThePlx) ThePlx->SetMiconTable("Custom", StoredList());
    renderItem.Reset();
    record.Reset();
    Dialog::Close();
}

intptr_t EditCustomDlg::ButtonPressed(void* target, Object*, uint32_t, int32_t id, void*, TagList*) {
    auto* dialog = static_cast<EditCustomDlg*>(target);
    switch (id) {
    case kAddFromList:
        dialog->AddFromList();
        break;
    case kUp:
        dialog->MoveUp();
        break;
    case kDown:
        dialog->MoveDown();
        break;
    case kAdd:
        dialog->AddEntry();
        break;
    case kDelete:
        dialog->DeleteEntry();
        break;
    default:
        dialog->Close();
        break;
    }
    return 0;
}

intptr_t EditCustomDlg::CellEdited(void* target, Object*, uint32_t, int32_t column, void*, TagList* tags) {
    auto* dialog = static_cast<EditCustomDlg*>(target);
    const int32_t row = tags ? tags->GetInt(ListTag::ColumnCurrentRow, -1) : -1;
    ListCell* cell = dialog->fields->GetCell(row, column);
    if (!cell || row >= int32_t(dialog->entries.size())) return 0;
    ScriptVal& entry = dialog->entries[size_t(row)];
    if (!entry.IsTable()) entry = NewCustomTable();
    entry.FindKey(column == kNameColumn ? "Name" : "Metadata") =
        ScriptVal(cell->text.Text() ? cell->text.Text() : "");
    return 0;
}

intptr_t EditCustomDlg::PickPressed(void* target, Object*, uint32_t, int32_t row, void*, TagList*) {
    static_cast<EditCustomDlg*>(target)->PickColor(row);
    return 0;
}

intptr_t EditCustomDlg::ColorPicked(void* target, Object*, uint32_t, int32_t row, void*, TagList* tags) {
    static_cast<EditCustomDlg*>(target)->OnColorPicked(row, tags);
    return 0;
}

} // namespace orvel
