#include "project/EditHistory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// The one history of the process; emptied by the application at shutdown.
std::vector<UndoRecord*> s_Records;
int32_t s_Position = 0;
int32_t s_Depth = 0;

void DeleteFrom(size_t index) {
    for (size_t i = index; i < s_Records.size(); ++i)
        s_Records[i]->Delete();
    s_Records.resize(index);
}

UndoRecord* CurrentRecord() {
    if (s_Position < 1 || static_cast<size_t>(s_Position) > s_Records.size()) return nullptr;
    return s_Records[s_Position - 1];
}

void AddScript(std::vector<char*> UndoRecord::*list, const char* text) {
    UndoRecord* record = CurrentRecord();
    if (text && record) {
        (record->*list).push_back(strdup(text));
        return;
    }
    DeleteFrom(0);
    s_Position = 0;
}

void DropLast(std::vector<char*>& list) {
    if (list.empty()) return;
    free(list.back());
    list.pop_back();
}

} // namespace

void UndoRecord::Delete() {
    for (char* text : redoScripts)
        free(text);
    for (char* text : undoScripts)
        free(text);
    delete this;
}

void BeginUndoRecord(const char* name) {
    if (s_Depth >= 1) {
        ++s_Depth;
        return;
    }
    s_Depth = 0;
    if (s_Position >= 0 && static_cast<size_t>(s_Position) < s_Records.size()) DeleteFrom(s_Position);
    auto* record = new UndoRecord;
    record->name.Set(name);
    s_Records.push_back(record);
    s_Position = static_cast<int32_t>(s_Records.size());
    s_Depth = 1;
}

void EndUndoRecord() {
    s_Depth = s_Depth - 1 > 0 ? s_Depth - 1 : 0;
}

void AddUndoScript(const char* text) {
    AddScript(&UndoRecord::undoScripts, text);
}

void AddRedoScript(const char* text) {
    AddScript(&UndoRecord::redoScripts, text);
}

void DropLastUndoPair() {
    if (UndoRecord* record = CurrentRecord()) {
        DropLast(record->redoScripts);
        DropLast(record->undoScripts);
    }
}

void TruncateUndoHistory(int32_t count) {
    if (count >= 0 && static_cast<size_t>(count) < s_Records.size()) DeleteFrom(count);
    // The position stays within 0 .. number of records, whatever the count.
    s_Position = count < 0 ? 0 : std::min<int32_t>(count, static_cast<int32_t>(s_Records.size()));
}

const std::vector<UndoRecord*>& UndoRecords() {
    return s_Records;
}

int32_t UndoPosition() {
    return s_Position;
}

int32_t UndoDepth() {
    return s_Depth;
}

void EmptyEditHistory() {
    AddUndoScript(nullptr);
    AddRedoScript(nullptr);
}
