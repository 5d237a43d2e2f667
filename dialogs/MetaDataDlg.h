#pragma once
// orvel::MetaDataDlg: the media settings of one or more versions. It shows the first version's
// thumbnail with its picture resolution and edits the settings of the loader behind each
// version's media (aspect, speed, Lin or Log conversion, stereo mode, LUT) on every target at
// once; beside them the first version's metadata table, which "OK" stores when it was edited,
// and, for a single version, the files of the shown frame ("Sources") and the loader's comp
// references in rendering order.
//
// Edits change the loaders directly and mark the project as needing saving: nothing is written
// as script and nothing goes into the undo history; "Cancel" only closes.
//
// Ownership: one reference on each target version node (released at Close or destruction), one
// on each render item and one on the held metadata record. The loader is borrowed from the media
// item behind the single render and refreshed by UpdateLists.
//
// Built with NewMetaDataDlg (the base dialog's tags; the player passes the view id 4), added open
// to a tool window at the default place, then given its targets once with SetTarget. Main thread
// only; the metadata record is read and written under its own lock.
#include "orvel/Dialog.h"
#include "orvel/base/ObjRef.h"

#include <cstdint>
#include <string>
#include <vector>

class PlxProject;
class RenderNode;
class Thumb_Render;
class _Loader;
struct LoaderRef;

namespace orvel {

class Button;
class GridView;
class Label;
class ListView;
class MenuButton;
class ScriptValList;
class ThumbView;
class VirtualSlider;

class MetaDataDlg : public Dialog {
public:
    explicit MetaDataDlg(TagList* creation = nullptr);
    // Releases the renders, the targets and the metadata record.
    ~MetaDataDlg() override;

    // Takes the targets (one reference each), makes a render item for each whose media resolves,
    // fills the fields from the first render's loader and refills the lists.
    void SetTarget(const std::vector<RenderNode*>& newTargets);
    // The toolkit's tick: the resolution and the metadata record once the first render's picture
    // is ready, the record's tables whenever its serial moved.
    void Notify(uint32_t counter) override;
    // Adds the lock listener and the project hook, and applies the lock state.
    void Open() override;
    // Lets the renders go, renews the cut view's cards of the targets still placed and the
    // players' renders, and leaves the window.
    void Close() override;

    // ---- Parameter edits (every render's loader) ----
    void OnParamSlider(const char* param, double value);
    void OnColorspace(int32_t index);
    void OnStereoMode(int32_t index);
    void OnLut(int32_t index);
    // The speed text: "Project (%.3f fps)" for 0, " fps" appended otherwise.
    void FormatSpeed(double value, StrBuf* text);

    // ---- Metadata table, buttons, thumbnail, project ----
    void OnMetadataEdited();
    // 1 "OK": an edited table goes into the record, which is stored; then either closes.
    void OnOkCancel(int32_t ok);
    void OnThumbFrame();
    void OnLockChanged();
    void OnProjectChanged(PlxProject* previous, PlxProject* next);

    // ---- Sources and comp references ----
    void UpdateLists();
    void OnRangeChoice(LoaderRef* ref, int32_t item);
    void OnRefUp();
    void OnRefDown();
    void OnRefAdd();
    void OnRefDelete();
    // list 0 Sources, 1 comp references: the context menu of the selected Sources row.
    void OnListMenu(int32_t list);
    void OnOpenMedia(int32_t row);
    void OnRescanMedia(int32_t row);
    void OnEditComp();

    // The first render's media item's loader (FindOriginalItem, then its loader); null.
    _Loader* FindMediaLoader();

    std::vector<RenderNode*> targets;   // one reference each
    std::vector<Thumb_Render*> renders; // one reference each
    _Loader* loader = nullptr;          // borrowed
    ObjRef metadata;                    // a MetaData
    int32_t metadataSerial = 0;

    ScriptValList* tableEditor = nullptr;
    ListView* sourcesList = nullptr;
    ListView* compList = nullptr;
    ThumbView* thumb = nullptr;
    Button* okButton = nullptr;
    View* sourcesGroup = nullptr;
    View* compGroup = nullptr;
    View* messageGroup = nullptr;
    VirtualSlider* resolution[2] = {};
    // aspect x, aspect y, speed, black level, white level, stock gamma, conversion gamma
    VirtualSlider* params[7] = {};
    MenuButton* colorspaceChoice = nullptr;
    MenuButton* stereoChoice = nullptr;
    MenuButton* lutChoice = nullptr;
    Label* conversionLabels[4] = {};
    GridView* grid = nullptr;

    bool resolutionFetched = false;
    bool hasReferences = false;
    bool metadataEdited = false;

    // The choice lists' texts: "None" first.
    std::vector<std::string> stereoNames;
    std::vector<std::string> lutNames;

private:
    // Every render freed (not forced) and asked for a new render.
    void RenewRenders();
    // Marks the active project and, with viewers, the players' viewers for a new render.
    void MarkChanged(bool viewers);
    void SetConversionEnabled(bool enabled);
    void ForgetMetadata();
    // The selected comp row (-1: none).
    int32_t SelectedRef() const;
    void RefsChanged(int32_t select);
    void ReleaseTargets();
    // Choice lists select without calling their hooks while SetTarget fills them.
    bool filling = false;
    PlxProject* lockProject = nullptr; // the project whose lock listener this dialog is
};

template <class... A> MetaDataDlg* NewMetaDataDlg(const A&... args) {
    return NewObject<MetaDataDlg>(args...);
}

} // namespace orvel
