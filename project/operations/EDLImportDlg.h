#pragma once
// orvel::EDLImportDlg: the "Import EDL" dialog. The user loads an edit decision list (".edl") or
// an editing application's XML file (".xml"), looks over the events of one track in a list, fixes
// reel and clip names, finds each event's media and the timecode of its first frame, and confirms
// the import, which runs the Lua text of the edit list to make a new sub in the active project.
//
// The dialog holds the edit list (EdlList) from one load to the next; closing keeps it. The
// preview shows the media item of the current row at its source frame, and the metadata view the
// metadata of that frame. Every event whose media path is new is probed for the media's own
// start timecode, one poll per event per tick, without waiting.
//
// Made once by ProjectOperations::NewEDLImportDlg (reference count 0) and kept by the
// application. Main thread only: the widgets' hooks, the keys and the tick all run there.
#include "orvel/Dialog.h"
#include "project/edl/EdlList.h"

#include <cstdint>
#include <string>
#include <vector>

class MetaData;
class Thumb_Item;

namespace orvel {

class Button;
class Label;
class ListView;
class MenuButton;
class ScriptValList;
class ThumbView;
class VirtualSlider;

// The columns of the event list.
enum EdlColumn : int32_t {
    EdlColumnNumber = 0,
    EdlColumnRecordIn = 1,
    EdlColumnRecordOut = 2,
    EdlColumnSourceIn = 3,
    EdlColumnSourceOut = 4,
    EdlColumnReelName = 5,
    EdlColumnClipName = 6,
    EdlColumnMediaIn = 7,
    EdlColumnMediaPath = 8,
    EdlColumnOffset = 9,
    EdlColumnImportAt = 10,
    EdlColumnCount = 11,
};

class EDLImportDlg : public Dialog {
public:
    explicit EDLImportDlg(TagList* creation = nullptr);
    // Empties the found lists and the edit list (each running probe lets its media source and
    // cache id go with its event) and releases the preview's references.
    ~EDLImportDlg() override;

    // Opens as every dialog does; OK is enabled only when the active project may be changed (the
    // project shows its notice otherwise).
    void Open() override;
    // Lets the preview item go, then closes.
    void Close() override;
    // L, F, Delete and M without Shift, Ctrl or Alt; nothing else, and the dialog base's keys
    // (Escape, Tab) are not taken either.
    bool KeyDown(uint32_t key, uint32_t modifiers) override;
    // The base's tick, then the preview's metadata, then the media timecode probe.
    void Notify(uint32_t counter) override;

    // Rebuilds the rows and the Length and Frames labels from the current track; with
    // keepSelection each event keeps the selection of its row, else none stays selected.
    void RefreshList(bool keepSelection);

    // ---- The widgets' hooks ----
    void OnLoadEdl();
    void OnTrackChosen(int32_t index);
    void OnFrameRateChanged(double value);
    void OnStartModeChanged(int32_t index);
    void OnCellEdited(int32_t column, int32_t row);
    void OnRowSelected();
    void OnListRightClick();
    void OnPreviewChanged();
    // OK (true): runs the sub script of the current track, when it has events, and marks the cut
    // view to stamp its items on the next rebuild. OK and Cancel both close the dialog.
    void OnDialogButton(bool ok);

    // ---- Media of the selected events ----
    // "Set Media In": the version starts at the event's source in, at its place counted from the
    // first event's record in, or at the media's own timecode.
    void SetMediaInSourceRelative();
    void SetMediaInRecordRelative();
    void SetMediaInMediaTimecode();
    // "Load Media...": one media file for every selected event, the requester starting at the
    // media path of the row (none for -1).
    void OnLoadMedia(int32_t row);
    // "Find Media...": asks for a folder, remembers it and searches it.
    void OnFindMedia();
    // Searches the folder tree for the selected events' media, by folder name and then by file.
    void FindMedia(const char* folder);
    // Every event whose media is a ".mov" file takes the first camera file (".r3d") beside it.
    void FindRedForMovs();
    // One poll of every unprobed event's media source; the list is rebuilt when any ended.
    void ProbeMediaTimecodes();

    // The event of a row of the list, or null.
    EdlEvent* RowEvent(int32_t row) const;

    EdlList edl; // tracks, current track, frame rate and start mode
    MenuButton* trackSelector = nullptr;
    VirtualSlider* fpsSlider = nullptr;
    Label* lengthLabel = nullptr;
    Label* framesLabel = nullptr;
    MenuButton* startSelector = nullptr;
    ListView* eventList = nullptr;
    ThumbView* preview = nullptr;
    ScriptValList* metaView = nullptr;
    Button* okButton = nullptr;
    std::string lastFolder;              // start folder of the media folder requester
    Thumb_Item* previewItem = nullptr;   // one reference, or none
    Thumb_Item* droppedItem = nullptr;   // one reference: the item last dropped for the preview
    std::string droppedPath;             // the file it was dropped from
    MetaData* previewMetaData = nullptr; // one reference, or none
    bool metaDataTaken = false;
    int32_t metaDataSerial = 0;

    // What the searches found; each search empties the list it fills first.
    std::vector<std::string> foundFolders; // each ending in a backslash
    std::vector<std::string> foundFiles;
    std::vector<std::string> foundRedFiles;

private:
    // The project's item for the media file: the one last dropped for it while the active project
    // still holds it, else a new drop (null when the file makes no item).
    Thumb_Item* PreviewItemFor(const char* path);
    void ReleasePreview();
    void ReleaseMetaData();
    void ReplaceTrackItems();
};

} // namespace orvel
