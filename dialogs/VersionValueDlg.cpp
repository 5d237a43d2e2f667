/*
 * Lets the user pick a name from a list and writes it as the assign or status value of one clip
 * version. The constructor builds the window and fills the rows from the application's tables;
 * SetTarget must follow, to say which version is meant and to select the row of its present value.
 * "OK" goes through WriteSelected, which runs a script for the change, and both buttons close the
 * dialog. AssignDlg and StatusDlg differ only in the Kind record they pass. The tables are read
 * under the application's lock.
 */
#include "dialogs/VersionValueDlg.h"

#include "app/App_Plx.h"
#include "graph/NodeKinds.h"
#include "graph/Tracks.h"
#include "orvel/Button.h"
#include "orvel/Gap.h"
#include "orvel/GroupView.h"
#include "orvel/ListView.h"
#include "orvel/ScriptValList.h"
#include "orvel/base/ClassDef.h"
#include "project/EditScripts.h"
#include "project/document/PlxProject.h"
#include "views/MiconTables.h"
#include "views/cut/VersionValues.h"

#include <cstring>
#include <mutex>
#include <string>

namespace orvel {

namespace {

constexpr int32_t kVersionValueWidth = 400, kVersionValueHeight = 600;

// The flag at the end chooses which value SetTarget reads and WriteSelected writes: true for the
// status, false for the assign value.
const VersionValueDlg::Kind kAssignKind{"Assign", "Assign", "assign", false};
const VersionValueDlg::Kind kStatusKind{"Status", "Status", "status", true};

} // namespace

VersionValueDlg::VersionValueDlg(TagList* creation, const Kind& dialogKind)
    : Dialog(creation), kind(dialogKind) {
    SetTitle(kind.title);
    modal = true;
    removeOnClose = true;
    resizable = false;

    ListColumn* names = NewListColumn(ViewTag::Title, "Name", ViewTag::Weight, 1.0, 0);
    list = NewListView(ViewTag::Title, "Artist List", ViewTag::Weight, 1.0, ViewTag::Child, names, 0);

    Hook ok{this, &VersionValueDlg::OnButton, 1, nullptr};
    Hook cancel{this, &VersionValueDlg::OnButton, 0, nullptr};
    okButton = NewButton(ViewTag::Title, "OK", ViewTag::MinWidth, 100, ViewTag::Weight, 0.0, ButtonTag::Hook,
                         &ok, 0);
    // The list can still be looked at when the project allows no changes. WriteSelected asks
    // again, because the answer may differ by the time "OK" is pressed.
    if (!AskActiveProjectAllowsChanges(false)) okButton->SetTags(ViewTag::Disabled, 1, 0);
    View* buttons = NewHGroup(ViewTag::MinHeight, 22, GroupTag::Spacing, 10, ViewTag::Weight, 0.0, 0);
    buttons->AddChild(NewGap(ViewTag::Weight, 1.0, 0));
    buttons->AddChild(okButton);
    buttons->AddChild(NewButton(ViewTag::Title, "Cancel", ViewTag::MinWidth, 100, ViewTag::Weight, 0.0,
                                ButtonTag::Hook, &cancel, 0));

    View* column = NewVGroup(0);
    column->AddChild(list);
    column->AddChild(NewGap(ViewTag::MinHeight, 20, ViewTag::Weight, 0.0, 0));
    column->AddChild(buttons);
    content = column;
    AddChild(column);
    PlaceCentred(kVersionValueWidth, kVersionValueHeight);
    // Comes last because it adds its rows to the list created above.
    FillRows();
}

void VersionValueDlg::FillRows() {
    if (!ThePlx) return;
    // Held for the whole walk, since the entries are references into the shared table.
    std::scoped_lock guard(ThePlx->lock);
    const ScriptVal& entries = ThePlx->miconTables.FindKeyConst(kind.list);
    if (!entries.IsTable()) return;
    for (int32_t n = 1;; ++n) {
        const ScriptVal& entry = entries.FindKeyConst(double(n));
        // The list ends at the first missing number: with entries 1, 2 and 4 only two rows appear.
        // This also keeps row and entry in step, entry n being row n - 1.
        if (entry.IsNil()) break;
        // Entries come from a shared file: a name or colour of another type reads as missing.
        float color[4];
        // One colour serves for both the cold and the hot state of the cell.
        MiconEntryColor(entry, color);
        list->AddRow(ListTag::TextCell, MiconEntryText(entry, "Name", "?"), ListTag::CellColdColor, color,
                     ListTag::CellHotColor, color, 0);
    }
}

void VersionValueDlg::SetTarget(_TrackM* targetTrack, int32_t clip, int32_t version) {
    // The track is held by reference, but clip and version only as indexes, which WriteSelected
    // looks up again before writing.
    track.Reset(static_cast<RenderNode*>(targetTrack));
    clipIndex = clip;
    versionIndex = version;
    StrBuf value;
    const bool found = kind.status ? GetVersionStatus(targetTrack, clip, version, value)
                                   : GetVersionAssign(targetTrack, clip, version, value);
    // Without a present value no row is selected here.
    if (!found || !ThePlx) return;
    int32_t row = -1;
    {
        // The lock covers only the search; the list is changed after this block ends.
        std::scoped_lock guard(ThePlx->lock);
        const ScriptVal& entries = ThePlx->miconTables.FindKeyConst(kind.list);
        if (entries.IsTable())
            for (int32_t n = 1;; ++n) {
                const ScriptVal& entry = entries.FindKeyConst(double(n));
                if (entry.IsNil()) break;
                // The default is null here, not the "?" that FillRows shows, so an entry without a
                // name never matches.
                const char* name = MiconEntryText(entry, "Name", nullptr);
                // Entry 3 gives row 2. The search does not stop at a match, so with duplicate
                // names the last one is selected.
                if (name && value.Text() && std::strcmp(value.Text(), name) == 0) row = n - 1;
            }
    }
    // A value that is no longer in the table leaves the selection as it is.
    if (row >= 0) list->SetTags(ListTag::CurrentRow, row, 0);
}

void VersionValueDlg::WriteSelected() {
    if (!AskActiveProjectAllowsChanges(false) || !ThePlx) return;
    // A negative row means that nothing is selected; the dialog then closes without writing.
    const int32_t row = list->currentRow;
    ListCell* cell = row >= 0 ? list->GetCell(row, 0) : nullptr;
    if (!cell) return;
    auto* trackNode = static_cast<_TrackM*>(static_cast<RenderNode*>(track.Get()));
    _ClipM* clip = TrackClipAt(trackNode, clipIndex);
    // A track that was unloaded or edited meanwhile: no clip or no version, nothing to write.
    if (!clip || !ClipFindVersion(clip, versionIndex)) return;
    const std::string name = cell->text.Text() ? cell->text.Text() : "";
    // Exactly one of the last two arguments carries the name: the first for a status, the second
    // for an assign value.
    const std::string text = kind.status
                                 ? ScriptVersionStatusAssign(clip, versionIndex, name.c_str(), nullptr)
                                 : ScriptVersionStatusAssign(clip, versionIndex, nullptr, name.c_str());
    // An empty script means there is nothing to run, and the project is then not marked as needing
    // saving.
    if (text.empty()) return;
    ThePlx->RunScript(1, text.c_str(), true, false);
    if (PlxProject* project = ThePlx->activeProject) project->SetNeedsSaving(true);
}

intptr_t VersionValueDlg::OnButton(void* target, Object*, uint32_t, int32_t ok, void*, TagList*) {
    auto* dialog = static_cast<VersionValueDlg*>(target);
    if (!dialog) return 0;
    // The list and the window may let the dialog go while it closes: hold it until done.
    ObjRef keep(dialog);
    // The id is 1 for "OK" and 0 for "Cancel". The write comes before Close, as it needs the
    // list's current row and the held track.
    if (ok) dialog->WriteSelected();
    dialog->Close();
    return 0;
}

AssignDlg::AssignDlg(TagList* creation) : VersionValueDlg(creation, kAssignKind) {}

StatusDlg::StatusDlg(TagList* creation) : VersionValueDlg(creation, kStatusKind) {}

} // namespace orvel
