// Undo and redo: the replay of an edit record's texts through the application's script runs.
#include "app/App_Plx.h"
#include "platform/Log.h"
#include "project/EditHistory.h"
#include "project/document/PlxProject.h"
#include "project/operations/ProjectOps.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kHistoryOpsUndoing = 4;
constexpr uint32_t kHistoryOpsRedoing = 8;

void HistoryOpsPrint(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

// Runs the texts (copies: a replayed text may empty the history and free the record) in the
// given order with the flag set, then marks the active project and moves the position past the
// record when the history still holds it.
void HistoryOpsReplay(App_Plx& app, const UndoRecord& record, bool undo) {
    const uint64_t serial = record.serial;
    const std::vector<char*>& source = undo ? record.undoScripts : record.redoScripts;
    std::vector<std::string> texts(source.begin(), source.end());
    if (undo) std::reverse(texts.begin(), texts.end());

    const uint32_t flag = undo ? kHistoryOpsUndoing : kHistoryOpsRedoing;
    app.flags |= flag;
    const uint64_t droppedBefore = UndoReplayDroppedTexts();
    BeginUndoReplay();
    for (const std::string& text : texts)
        app.RunScript(1, text.c_str(), false, false);
    EndUndoReplay();
    if (UndoReplayDroppedTexts() != droppedBefore)
        LogPrintf(1, "WARNING: the %s scripts recorded edits of their own; those were not kept\n",
                  undo ? "undo" : "redo");
    if (PlxProject* project = app.activeProject) project->SetNeedsSaving(true);
    app.flags &= ~flag;
    SettleUndoPosition(serial, undo);
}

} // namespace

void PlxProjectOperations::Undo() {
    const std::vector<UndoRecord*>& records = UndoRecords();
    const int32_t position = UndoPosition();
    if (position <= 0 || records.empty() || !ThePlx) {
        HistoryOpsPrint("Can't undo\n");
        return;
    }
    HistoryOpsReplay(*ThePlx, *records[position - 1], true);
}

void PlxProjectOperations::Redo() {
    const std::vector<UndoRecord*>& records = UndoRecords();
    const int32_t position = UndoPosition();
    if (position < 0 || static_cast<size_t>(position) >= records.size() || !ThePlx) {
        HistoryOpsPrint("Can't redo\n");
        return;
    }
    HistoryOpsReplay(*ThePlx, *records[position], false);
}
