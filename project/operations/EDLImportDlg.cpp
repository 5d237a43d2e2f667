// The EDL import dialog: its layout, the list of events, the keys, the preview with its metadata,
// and the import itself.
#include "project/operations/EDLImportDlg.h"

#include "RenderDevices/LowLevel2/PathStrings.h"
#include "app/App_Plx.h"
#include "media/items/ThumbItem.h"
#include "media/metadata/MetaData.h"
#include "orvel/Button.h"
#include "orvel/Gap.h"
#include "orvel/GridView.h"
#include "orvel/GroupView.h"
#include "orvel/Label.h"
#include "orvel/ListView.h"
#include "orvel/Menus/ContextMenu.h"
#include "orvel/Menus/MenuButton.h"
#include "orvel/ScriptValList.h"
#include "orvel/ThumbView.h"
#include "orvel/Tool.h"
#include "orvel/ToolMain.h"
#include "orvel/VirtualSlider.h"
#include "orvel/base/ClassDef.h"
#include "orvel/base/ObjRef.h"
#include "project/document/PlxProject.h"
#include "project/operations/ProjectOps.h"
#include "views/PaneViews.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace orvel {

namespace {

// Shown for media in and offset as long as an event's media in is not set.
constexpr const char* kEdlUnknownTimecode = "??:??:??:??";
constexpr const char* kEdlNoTrack = "---";

// Keys of the dialog (pressed without Shift, Ctrl or Alt).
constexpr uint32_t kEdlKeyDelete = 46;
constexpr uint32_t kEdlKeyF = 'F';
constexpr uint32_t kEdlKeyL = 'L';
constexpr uint32_t kEdlKeyM = 'M';

// Thumb_Item::Render flags: the thumbnail and the frame's metadata.
constexpr int32_t kEdlPreviewRenderFlags = 10;

// The hook ids of the context menu's items.
enum EdlMenuAction : int32_t {
    // The value travels as the id of the item's hook and comes back as the action in EdlMenuHook,
    // which ties each menu title to its case there.
    EdlActionSourceRelative,
    EdlActionRecordRelative,
    EdlActionMediaTimecode,
    EdlActionLoadMedia,
    EdlActionFindMedia,
    EdlActionFindRed,
};

// A column has either a fixed width or, with width 0, a weight and a minimum width of 40.
struct EdlColumnSpec {
    const char* title;
    int32_t width; // fixed width, 0 for a share
    float share;   // weight of a shared column
    bool editable;
};

// The order is shared with the EdlColumn constants and with the cells that RefreshList adds by
// position; a column moved here alone would put texts under the wrong titles.
const EdlColumnSpec kEdlColumns[EdlColumnCount] = {
    {"#", 40, 0, false},         {"Rec In", 70, 0, false},     {"Rec Out", 70, 0, false},
    {"Source In", 70, 0, false}, {"Source Out", 70, 0, false}, {"Reel Name", 0, 1, true},
    {"Clip Name", 0, 1, true},   {"Media In", 70, 0, false},   {"Media Path", 0, 3, false},
    {"Offset", 70, 0, false},    {"Import At", 70, 0, false},
};

// Each hook stores the dialog's own pointer as its target, so the cast has to go back to exactly
// that class.
EDLImportDlg* EdlDialogOf(void* target) {
    return static_cast<EDLImportDlg*>(target);
}

intptr_t EdlTrackHook(void* target, Object*, uint32_t, int32_t, void*, TagList* tags) {
    // Without tags the index is -1, which OnTrackChosen ignores.
    EdlDialogOf(target)->OnTrackChosen(tags ? tags->GetInt(MenuButtonTag::Selection, -1) : -1);
    return 0;
}

intptr_t EdlRateHook(void* target, Object*, uint32_t, int32_t, void*, TagList* tags) {
    EdlDialogOf(target)->OnFrameRateChanged(tags ? tags->GetDouble(SliderTag::Value, 24.0) : 24.0);
    return 0;
}

intptr_t EdlStartHook(void* target, Object*, uint32_t, int32_t, void*, TagList* tags) {
    EdlDialogOf(target)->OnStartModeChanged(tags ? tags->GetInt(MenuButtonTag::Selection, 0) : 0);
    return 0;
}

// The column is the hook id that the constructor gave each column; the row comes from the tags, so
// without them there is nothing to edit.
intptr_t EdlCellHook(void* target, Object*, uint32_t, int32_t column, void*, TagList* tags) {
    if (tags) EdlDialogOf(target)->OnCellEdited(column, tags->GetInt(ListTag::ColumnCurrentRow, -1));
    return 0;
}

intptr_t EdlRowHook(void* target, Object*, uint32_t, int32_t, void*, TagList*) {
    EdlDialogOf(target)->OnRowSelected();
    return 0;
}

intptr_t EdlRightClickHook(void* target, Object*, uint32_t, int32_t, void*, TagList*) {
    EdlDialogOf(target)->OnListRightClick();
    return 0;
}

intptr_t EdlPreviewHook(void* target, Object*, uint32_t, int32_t, void*, TagList*) {
    EdlDialogOf(target)->OnPreviewChanged();
    return 0;
}

// The ids are set where the buttons are made: 2 loads, 1 is OK, and whatever else arrives acts as
// Cancel.
intptr_t EdlButtonHook(void* target, Object*, uint32_t, int32_t id, void*, TagList*) {
    auto* dialog = EdlDialogOf(target);
    if (id == 2)
        dialog->OnLoadEdl();
    else
        dialog->OnDialogButton(id == 1);
    return 0;
}

// A menu item's data is the row that was current when the menu opened.
intptr_t EdlMenuHook(void* target, Object*, uint32_t, int32_t action, void* data, TagList*) {
    auto* dialog = EdlDialogOf(target);
    switch (action) {
    case EdlActionSourceRelative:
        dialog->SetMediaInSourceRelative();
        break;
    case EdlActionRecordRelative:
        dialog->SetMediaInRecordRelative();
        break;
    case EdlActionMediaTimecode:
        dialog->SetMediaInMediaTimecode();
        break;
    case EdlActionLoadMedia:
        // The pointer carries a row number, not an address, and is turned back into one here. The
        // other actions do not use it.
        dialog->OnLoadMedia(int32_t(reinterpret_cast<intptr_t>(data)));
        break;
    case EdlActionFindMedia:
        dialog->OnFindMedia();
        break;
    case EdlActionFindRed:
        dialog->FindRedForMovs();
        break;
    default:
        break;
    }
    return 0;
}

} // namespace

EDLImportDlg::EDLImportDlg(TagList* creation) : Dialog(creation) {
    SetTitle("Import EDL");
    modal = true;
    resizable = true;

    // Header: five titles over the five controls.
    View* header = NewGridView(GridTag::Rows, 2, GridTag::Columns, 5, GridTag::ColumnSpacing, 10,
                               ViewTag::FixedHeight, 44, ViewTag::MinWidth, 600, 0);
    // The titles fill the first row of the grid and the controls the second, so both loops have to
    // keep the same order for each control to stand under its title.
    for (const char* title : {"Track", "FPS", "Length", "Frames", "Start"})
        header->AddChild(NewLabel(ViewTag::Title, title, 0));
    Hook trackHook{this, &EdlTrackHook, 0, nullptr};
    trackSelector =
        NewObject<MenuButton>(MenuButtonTag::ItemTitle, kEdlNoTrack, MenuButtonTag::Hook, &trackHook, 0);
    Hook rateHook{this, &EdlRateHook, 0, nullptr};
    fpsSlider = NewVirtualSlider(SliderTag::Minimum, 1.0, SliderTag::Maximum, 1000.0, SliderTag::IntegerMode,
                                 1, SliderTag::Value, 24.0, SliderTag::ChangeHook, &rateHook, 0);
    lengthLabel = NewLabel(ViewTag::Title, kEdlNoTrack, 0);
    framesLabel = NewLabel(ViewTag::Title, kEdlNoTrack, 0);
    Hook startHook{this, &EdlStartHook, 0, nullptr};
    // The item order counts: OnStartModeChanged takes index 1 as "As is" and any other as starting
    // from 0.
    startSelector =
        NewObject<MenuButton>(MenuButtonTag::ItemTitle, "Start from 0", MenuButtonTag::ItemTitle, "As is",
                              MenuButtonTag::Selection, 0, MenuButtonTag::Hook, &startHook, 0);
    // The casts give the braces a single element type; with the different pointer types the loop
    // would not compile.
    for (View* control :
         {static_cast<View*>(trackSelector), static_cast<View*>(fpsSlider), static_cast<View*>(lengthLabel),
          static_cast<View*>(framesLabel), static_cast<View*>(startSelector)})
        header->AddChild(control);

    // The event list.
    TagList listTags;
    Hook rightClick{this, &EdlRightClickHook, 0, nullptr};
    for (int32_t c = 0; c < EdlColumnCount; ++c) {
        const EdlColumnSpec& spec = kEdlColumns[c];
        // The column number is the hook's id, which is how OnCellEdited learns which text was
        // changed.
        Hook edited{this, &EdlCellHook, c, nullptr};
        ListColumn* column = NewListColumn(ViewTag::Title, spec.title, ListTag::Kind,
                                           int32_t(spec.editable ? ListKindEditText : ListKindText),
                                           ViewTag::RightClickHook, &rightClick, 0);
        if (spec.editable) column->SetTags(ListTag::ChangeHook, &edited, 0);
        if (spec.width > 0)
            column->SetTags(ViewTag::FixedWidth, spec.width, 0);
        else
            column->SetTags(ViewTag::Weight, double(spec.share), ViewTag::MinWidth, 40, 0);
        // The columns are gathered as child tags, so the list is created with all of them in
        // place.
        listTags.AddPtr(ViewTag::Child, column);
    }
    Hook rowHook{this, &EdlRowHook, 0, nullptr};
    listTags.AddPtr(ListTag::SelectionHook, &rowHook);
    // Lets the Delete key remove several events at once.
    listTags.SetInt(ListTag::MultiSelect, 1, true);
    eventList = CreateFromList<ListView>(&listTags);
    eventList->SetTags(ViewTag::Weight, 1.0, 0);

    // The preview and the metadata view.
    Hook previewHook{this, &EdlPreviewHook, 0, nullptr};
    preview = NewThumbView(ViewTag::FixedWidth, 192, ViewTag::FixedHeight, 144, ThumbViewTag::FrameHook,
                           &previewHook, 0);
    metaView = NewScriptValList(ViewTag::Weight, 1.0, 0);
    View* previewRow = NewHGroup(ViewTag::FixedHeight, 144, 0);
    previewRow->AddChild(preview);
    previewRow->AddChild(NewObject<HGap>(ViewTag::FixedWidth, 10, 0));
    previewRow->AddChild(metaView);

    // The buttons.
    Hook load{this, &EdlButtonHook, 2, nullptr};
    Hook ok{this, &EdlButtonHook, 1, nullptr};
    Hook cancel{this, &EdlButtonHook, 0, nullptr};
    View* buttons = NewHGroup(ViewTag::FixedHeight, 22, GroupTag::Spacing, 10, 0);
    buttons->AddChild(
        NewButton(ViewTag::Title, "Load EDL...", ViewTag::FixedWidth, 100, ButtonTag::Hook, &load, 0));
    buttons->AddChild(NewGap(ViewTag::Weight, 1.0, 0));
    // Kept in a member because Open disables it when the project cannot be changed.
    okButton = NewButton(ViewTag::Title, "OK", ViewTag::FixedWidth, 100, ButtonTag::Hook, &ok, 0);
    buttons->AddChild(okButton);
    buttons->AddChild(
        NewButton(ViewTag::Title, "Cancel", ViewTag::FixedWidth, 100, ButtonTag::Hook, &cancel, 0));

    View* column = NewVGroup(0);
    column->AddChild(header);
    column->AddChild(NewObject<VGap>(ViewTag::FixedHeight, 10, 0));
    column->AddChild(eventList);
    column->AddChild(NewObject<VGap>(ViewTag::FixedHeight, 20, 0));
    column->AddChild(previewRow);
    column->AddChild(NewObject<VGap>(ViewTag::FixedHeight, 10, 0));
    column->AddChild(buttons);
    content = column;
    AddChild(column);

    // Half the main tool window's client area, centred in it.
    int32_t clientWidth = 0, clientHeight = 0;
    // Without a main window both sizes stay 0.
    if (MainToolWindow) MainToolWindow->GetClientSize(clientWidth, clientHeight);
    PlaceCentred(clientWidth / 2, clientHeight / 2);
}

EDLImportDlg::~EDLImportDlg() {
    foundFiles.clear();
    foundFolders.clear();
    lastFolder.clear();
    // The events' probes give their media sources and cache ids back as the events go.
    edl.ClearTracks();
    // The preview item and the dropped item can be the same object, held by one reference for each
    // member. Each is given back separately, first the preview's and then the dropped one's.
    ReleaseMetaData();
    ReleasePreview();
    if (Thumb_Item* item = droppedItem) {
        droppedItem = nullptr;
        item->DecRef();
    }
}

// Gives back the reference taken in OnRowSelected. The view lets go of the item first, and the
// member is cleared before DecRef, so a call that comes back during the release finds no
// half-released item. Does nothing to the count when no item is shown.
void EDLImportDlg::ReleasePreview() {
    if (preview) preview->SetTags(ThumbViewTag::Item, static_cast<void*>(nullptr), 0);
    if (Thumb_Item* item = previewItem) {
        previewItem = nullptr;
        item->DecRef();
    }
}

// Callers use this to ask for fresh metadata as well as to drop the old: once metaDataTaken is
// false, the next Notify with a preview item tries to fetch the record again.
void EDLImportDlg::ReleaseMetaData() {
    if (MetaData* record = previewMetaData) {
        previewMetaData = nullptr;
        record->DecRef();
    }
    if (metaView) {
        ScriptVal none;
        metaView->SetTags(ScriptValListTag::Value, &none, ScriptValListTag::Schema, &none, 0);
    }
    metaDataTaken = false;
    metaDataSerial = 0;
}

// A row number is also the event's index in the current track, because RefreshList adds one row
// for each event in order. The result is borrowed, stays valid only while the track keeps the
// event, and is null without a track or for a row out of range, including -1.
EdlEvent* EDLImportDlg::RowEvent(int32_t row) const {
    if (!edl.currentTrack || row < 0 || size_t(row) >= edl.currentTrack->events.size()) return nullptr;
    return edl.currentTrack->events[size_t(row)].get();
}

// Rebuilds the rows and the length labels from the current track. The selection survives only by
// way of the events' own marks, so keepSelection may be true only while the rows still match the
// events; after a load, a track change or a removal it has to be false.
void EDLImportDlg::RefreshList(bool keepSelection) {
    ReleasePreview();
    ReleaseMetaData();
    // Read before the rows go, as removing them can change it.
    const int32_t current = eventList->currentRow;
    if (edl.currentTrack) {
        int32_t row = 0;
        for (const std::unique_ptr<EdlEvent>& event : edl.currentTrack->events)
            event->selected = keepSelection && eventList->IsRowSelected(row++);
    }
    // Removing from the end leaves the numbers of the remaining rows unchanged.
    while (eventList->rowCount > 0)
        eventList->RemoveRow(eventList->rowCount - 1);
    if (!edl.currentTrack) {
        lengthLabel->SetTitle(kEdlNoTrack);
        framesLabel->SetTitle(kEdlNoTrack);
        return;
    }
    const float rate = edl.frameRate;
    // Subtracted from each record in for the last column: with an offset of 86400 at 24,
    // 01:00:10:00 becomes 86640 - 86400 = 240, shown as 00:00:10:00.
    const int64_t offset = edl.StartOffset();
    int32_t number = 0;
    for (const std::unique_ptr<EdlEvent>& event : edl.currentTrack->events) {
        ++number;
        char numberText[16];
        std::snprintf(numberText, sizeof numberText, "%d", number);
        const std::string recordIn = EdlTimecodeText(event->recordIn);
        const std::string recordOut = EdlTimecodeText(event->recordOut);
        const std::string sourceIn = EdlTimecodeText(event->sourceIn);
        const std::string sourceOut = EdlTimecodeText(event->sourceOut);
        std::string mediaIn = kEdlUnknownTimecode, offsetText = kEdlUnknownTimecode;
        if (event->mediaInSet) {
            mediaIn = EdlTimecodeText(event->mediaIn);
            // How far into its media the event starts: a source in of 10:00:00:00 and a media in
            // of 09:59:59:00 give 00:00:01:00.
            offsetText = EdlFramesText(event->sourceIn.ToFrames(rate) - event->mediaIn.ToFrames(rate), rate);
        }
        // Wide: a count minus the offset need not fit 32 bits; the text splits what fits.
        const int64_t importAt = int64_t(event->recordIn.ToFrames(rate)) - offset;
        const std::string importText = EdlFramesText(
            int32_t(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, importAt))), rate);
        // Cells are matched to columns by position, so these follow the order of kEdlColumns.
        const int32_t row = eventList->AddRow(
            ListTag::TextCell, numberText, ListTag::TextCell, recordIn.c_str(), ListTag::TextCell,
            recordOut.c_str(), ListTag::TextCell, sourceIn.c_str(), ListTag::TextCell, sourceOut.c_str(),
            ListTag::TextCell, event->reelName.Text(), ListTag::TextCell, event->clipName.Text(),
            ListTag::TextCell, mediaIn.c_str(), ListTag::TextCell, event->mediaPath.Text(), ListTag::TextCell,
            offsetText.c_str(), ListTag::TextCell, importText.c_str(), 0);
        if (event->selected) eventList->SetRowSelected(row, true);
    }
    const auto& events = edl.currentTrack->events;
    // Measured from the first record in to the last record out, so gaps count too: 01:00:00:00 to
    // 01:00:30:00 at 24 is 720 frames. A track without events has length 0, which also keeps front
    // and back from being called on an empty vector.
    const int32_t length =
        events.empty() ? 0
                       : events.back()->recordOut.ToFrames(rate) - events.front()->recordIn.ToFrames(rate);
    lengthLabel->SetTitle(EdlFramesText(length, rate).c_str());
    char frames[16];
    std::snprintf(frames, sizeof frames, "%d", length);
    framesLabel->SetTitle(frames);
    // Making a row current again runs OnRowSelected, which brings back the preview released at the
    // top. A row that no longer exists becomes -1.
    eventList->SetTags(ListTag::CurrentRow, current < eventList->rowCount ? current : -1, 0);
}

void EDLImportDlg::ReplaceTrackItems() {
    trackSelector->ClearItems();
    TagList items;
    for (const std::unique_ptr<EdlTrack>& track : edl.tracks)
        items.Append(MenuButtonTag::ItemTitle, track->name.Text());
    // With no tracks the menu still shows one entry. Choosing it does nothing, because
    // OnTrackChosen refuses index 0 when there are no tracks.
    if (edl.tracks.empty()) items.Append(MenuButtonTag::ItemTitle, kEdlNoTrack);
    items.SetInt(MenuButtonTag::Selection, 0, true);
    trackSelector->SetAttrs(&items);
}

void EDLImportDlg::OnLoadEdl() {
    // Holds a reference for the whole call, so the members stay valid even if the dialog is let go
    // while the file is being chosen.
    ObjRef keep(this);
    const char* chosen = ThePlx ? ThePlx->AskFile(5, nullptr, nullptr) : nullptr;
    if (!chosen) return;
    const std::string path = chosen;
    // Has to come before LoadList, which turns the frame counts of an XML list into timecodes at
    // this rate. Without an open project the present rate stays.
    if (ThePlx->activeProject) edl.frameRate = float(ThePlx->activeProject->FPS());
    edl.LoadList(path.c_str());
    // The load has replaced every track, so the menu and the rows both have to be rebuilt; the old
    // selection belonged to other events and is not kept.
    ReplaceTrackItems();
    RefreshList(false);
    // The folder text is allocated for the caller and freed here after the copy. If there is none,
    // the last folder stays.
    if (char* folder = GetFolder(path.c_str(), false)) {
        lastFolder = folder;
        std::free(folder);
    }
}

void EDLImportDlg::OnTrackChosen(int32_t index) {
    if (index < 0 || size_t(index) >= edl.tracks.size()) return;
    EdlTrack* chosen = edl.tracks[size_t(index)].get();
    // Choosing the current track again would otherwise rebuild the list and lose the selection.
    if (chosen == edl.currentTrack) return;
    edl.currentTrack = chosen;
    RefreshList(false);
}

void EDLImportDlg::OnFrameRateChanged(double value) {
    edl.frameRate = float(value);
}

void EDLImportDlg::OnStartModeChanged(int32_t index) {
    edl.startMode = index == 1 ? EdlStartMode::AsIs : EdlStartMode::FromZero;
    // The events are the same as before and only the Import At column changes, so the selection
    // can be kept.
    RefreshList(true);
}

void EDLImportDlg::OnCellEdited(int32_t column, int32_t row) {
    EdlEvent* event = RowEvent(row);
    ListCell* cell = eventList->GetCell(row, column);
    if (!event || !cell) return;
    if (column == EdlColumnReelName)
        event->reelName.Set(cell->text.Text());
    else if (column == EdlColumnClipName)
        event->clipName.Set(cell->text.Text());
    // The rebuild removes the edited row, so the cell must not be used after this.
    RefreshList(true);
}

void EDLImportDlg::OnRowSelected() {
    ReleasePreview();
    int32_t frame = 0;
    if (EdlEvent* event = RowEvent(eventList->currentRow)) {
        // The preview counts frames from the start of the media, so the media in is taken off the
        // source in: 864000 - 863976 shows frame 24.
        frame = event->sourceIn.ToFrames(edl.frameRate) - event->mediaIn.ToFrames(edl.frameRate);
        if (!event->mediaPath.IsEmpty()) previewItem = PreviewItemFor(event->mediaPath.Text());
        // PreviewItemFor returns a borrowed pointer; this reference belongs to the preview and
        // goes back in ReleasePreview.
        if (previewItem) previewItem->IncRef();
    }
    // The cast to ThumbViewItem has to come before the one to void, since a void pointer cannot be
    // adjusted to a base class later.
    if (previewItem)
        preview->SetTags(ThumbViewTag::Item, static_cast<void*>(static_cast<ThumbViewItem*>(previewItem)),
                         ThumbViewTag::Frame, frame, 0);
    // Makes Notify fetch the metadata of the item now shown.
    ReleaseMetaData();
}

// Returns the item for a media file, dropping the file into the project when needed. The dialog
// keeps its own reference to the last one dropped; the caller gets none and has to add its own.
// Null without a project or when the drop gives no item.
Thumb_Item* EDLImportDlg::PreviewItemFor(const char* path) {
    PlxProject* project = ThePlx ? ThePlx->activeProject : nullptr;
    if (!project) return nullptr;
    // Every rebuild of the list selects its current row again: the item dropped for the same file
    // is shown again while the project still holds it, rather than a new copy of it each time.
    if (droppedItem && droppedPath == path) {
        int32_t cursor = 0;
        // Compares addresses, which is sound because the dialog's reference keeps the dropped item
        // alive, so no other item can take its address. If the project no longer lists it, the
        // file is dropped again.
        while (Thumb_Item* each = project->NextItem(cursor))
            if (each == droppedItem) return droppedItem;
    }
    std::vector<Thumb_Item*> items;
    project->DropFileList({path}, items, 0, false);
    // A failed drop leaves the earlier item and its path as they were.
    if (items.empty() || !items.front()) return nullptr;
    if (droppedItem) droppedItem->DecRef();
    droppedItem = items.front();
    droppedItem->IncRef();
    // The path and the item are a pair: a path that did not belong to the item would make the next
    // call return the wrong media.
    droppedPath = path;
    return droppedItem;
}

void EDLImportDlg::OnListRightClick() {
    const int32_t row = eventList->currentRow;
    if (row < 0 || !window) return;
    // The row is packed into the hook's data as a plain number, so Load Media works on the row the
    // menu was opened for even if the current row changes meanwhile.
    void* rowData = reinterpret_cast<void*>(intptr_t(row));
    auto item = [&](const char* title, EdlMenuAction action) {
        Hook hook{this, &EdlMenuHook, action, rowData};
        return NewMenuItem(ViewTag::Title, title, MenuTag::Hook, &hook, 0);
    };
    Menu* setMediaIn = NewMenu(ViewTag::Child, item("Source Relative", EdlActionSourceRelative),
                               ViewTag::Child, item("Record Relative", EdlActionRecordRelative),
                               ViewTag::Child, item("Media TimeCode", EdlActionMediaTimecode), 0);
    ContextMenu* menu = NewContextMenu(0);
    menu->AddChild(NewMenuItem(ViewTag::Title, "Set Media In", MenuTag::SubMenu, setMediaIn, 0));
    menu->AddChild(item("Load Media...", EdlActionLoadMedia));
    menu->AddChild(item("Find Media...", EdlActionFindMedia));
    menu->AddChild(item("Find RED for FCP MOVs", EdlActionFindRed));
    window->AddViewAtMouse(menu);
}

void EDLImportDlg::OnPreviewChanged() {
    // The metadata belongs to the frame shown, so a new frame drops it and Notify fetches the
    // next.
    ReleaseMetaData();
}

// Returns true when the key was used, which includes a Delete with no track loaded.
bool EDLImportDlg::KeyDown(uint32_t key, uint32_t modifiers) {
    if (modifiers & 7u) return false;
    // The actions below can open other windows, so the dialog is held until they return.
    ObjRef keep(this);
    switch (key) {
    case kEdlKeyL:
        OnLoadEdl();
        return true;
    case kEdlKeyF:
        OnFindMedia();
        return true;
    case kEdlKeyDelete: {
        if (!edl.currentTrack) return true;
        auto& events = edl.currentTrack->events;
        std::vector<std::unique_ptr<EdlEvent>> kept;
        // Selected rows are looked up by event index, so this has to run before the list is
        // rebuilt. The events kept are moved over in their order.
        for (size_t i = 0; i < events.size(); ++i)
            if (!eventList->IsRowSelected(int32_t(i))) kept.push_back(std::move(events[i]));
        // The removed events go here, each with its probe's media source.
        events.swap(kept);
        // After the swap this holds the old vector: empty pointers where events were moved out,
        // and the events to be removed. Clearing destroys those before the rows are rebuilt.
        kept.clear();
        RefreshList(false);
        return true;
    }
    case kEdlKeyM:
        OnLoadMedia(eventList->currentRow);
        return true;
    default:
        return false;
    }
}

void EDLImportDlg::Notify(uint32_t counter) {
    View::Notify(counter);
    // The frame is asked for on each call until Render returns 0; any other result just leaves the
    // work to the next call. Once a record has been taken, the flag stops further requests until
    // ReleaseMetaData resets it.
    if (previewItem && !metaDataTaken &&
        previewItem->Render(static_cast<brelView*>(nullptr), static_cast<bool*>(nullptr),
                            kEdlPreviewRenderFlags) == 0) {
        MetaData* record = nullptr;
        previewItem->GetMetaData(&record);
        // The dialog keeps this reference and gives it back in ReleaseMetaData. It can be null, in
        // which case the flag still prevents asking again for this frame.
        previewMetaData = record;
        metaDataTaken = true;
    }
    if (MetaData* record = previewMetaData) {
        // The serial, data and schema are read under one lock so that they belong to the same
        // state of the record.
        record->ObtainLock();
        const int32_t serial = record->GetSerial();
        // The record can change after it was taken, so the serial is compared on each call and the
        // view is filled again only when it differs.
        if (serial != metaDataSerial) {
            metaDataSerial = serial;
            metaView->SetTags(ScriptValListTag::Value, record->GetData(nullptr), ScriptValListTag::Schema,
                              record->GetSchema(nullptr), 0);
        }
        record->ReleaseLock();
    }
    // Runs on each call, with or without a preview.
    ProbeMediaTimecodes();
}

void EDLImportDlg::Open() {
    Dialog::Open();
    PlxProject* project = ThePlx ? ThePlx->activeProject : nullptr;
    // OK stays disabled without an open project or when the project does not allow changes, since
    // the import runs a script that builds a sub in it. Load and Cancel remain usable.
    const bool allowed = project && project->AllowChanges(true);
    okButton->SetTags(ViewTag::Disabled, allowed ? 0 : 1, 0);
}

void EDLImportDlg::Close() {
    // The base class may drop the last outside reference while closing, so the dialog holds itself
    // until the call ends.
    ObjRef keep(this);
    ReleasePreview();
    Dialog::Close();
}

void EDLImportDlg::OnDialogButton(bool ok) {
    ObjRef keep(this);
    if (ok && ThePlx) {
        // Empty when there is no current track or it has no events; then nothing is run and the
        // dialog just closes.
        const std::string script = edl.BuildSubScript();
        if (!script.empty()) {
            ThePlx->RunScript(1, script.c_str(), false, true);
            // Set only after a script was actually run, and the view is looked up afterwards
            // because the script may have changed what is open.
            if (ThePlx->cutView) ThePlx->cutView->stampItemsOnRebuild = true;
        }
    }
    // The script can have closed the dialog already, so it is closed only if still open. Cancel
    // takes this path alone.
    if (IsOpen()) Close();
}

} // namespace orvel

orvel::View* PlxProjectOperations::NewEDLImportDlg() {
    // The 0 ends the creation tags, here an empty list, so the dialog starts with the defaults set
    // in its constructor.
    return orvel::NewObject<orvel::EDLImportDlg>(0);
}
