#include "project/EditHistory.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>

namespace {

// The one history of the process; emptied by the application at shutdown.
std::vector<UndoRecord*> s_Records;
int32_t s_Position = 0;
int32_t s_Depth = 0;
uint64_t s_LastSerial = 0;
uint64_t s_OpenSerial = 0; // the record opened at depth 0 last (it may be gone since)
int32_t s_ReplayDepth = 0;
uint64_t s_ReplayDropped = 0;
UndoRouteHook s_RouteHook = nullptr;
UndoThreadCheck s_ThreadCheck = nullptr;

void CheckThread() {
#ifndef NDEBUG
    assert(!s_ThreadCheck || s_ThreadCheck());
#endif
}

void DeleteFrom(size_t index) {
    for (size_t i = index; i < s_Records.size(); ++i)
        s_Records[i]->Delete();
    s_Records.resize(index);
}

void EmptyAll() {
    DeleteFrom(0);
    s_Position = 0;
}

UndoRecord* CurrentRecord() {
    if (s_Position < 1 || static_cast<size_t>(s_Position) > s_Records.size()) return nullptr;
    return s_Records[s_Position - 1];
}

// Records keep the order of their serials: a binary search finds one.
std::vector<UndoRecord*>::iterator FindSerial(uint64_t serial) {
    auto found =
        std::lower_bound(s_Records.begin(), s_Records.end(), serial,
                         [](const UndoRecord* record, uint64_t value) { return record->serial < value; });
    return found != s_Records.end() && (*found)->serial == serial ? found : s_Records.end();
}

// The record that the pairs added now belong to; null when there is none (or the routed one is
// gone).
UndoRecord* TargetRecord() {
    const uint64_t routed = s_RouteHook ? s_RouteHook() : 0;
    if (routed == 0) return CurrentRecord();
    auto found = FindSerial(routed);
    return found != s_Records.end() ? *found : nullptr;
}

void AddScript(std::vector<char*> UndoRecord::*list, const char* text) {
    CheckThread();
    if (text && s_ReplayDepth > 0) {
        ++s_ReplayDropped;
        return;
    }
    UndoRecord* record = text ? TargetRecord() : nullptr;
    if (record) {
        (record->*list).push_back(strdup(text));
        return;
    }
    EmptyAll();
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
    CheckThread();
    if (s_Depth >= 1) {
        ++s_Depth;
        // A named block opened inside a script run's record names it: a posted block ("Delete")
        // is opened by a run of its own, which made the record with the empty name.
        if (name && *name) {
            auto open = FindSerial(s_OpenSerial);
            if (open != s_Records.end() && (*open)->name.IsEmpty()) (*open)->name.Set(name);
        }
        return;
    }
    s_Depth = 0;
    if (s_Position >= 0 && static_cast<size_t>(s_Position) < s_Records.size()) DeleteFrom(s_Position);
    auto* record = new UndoRecord;
    record->name.Set(name);
    record->serial = ++s_LastSerial;
    s_Records.push_back(record);
    s_OpenSerial = record->serial;
    s_Position = static_cast<int32_t>(s_Records.size());
    s_Depth = 1;
}

void EndUndoRecord() {
    CheckThread();
    s_Depth = s_Depth - 1 > 0 ? s_Depth - 1 : 0;
}

void AddUndoScript(const char* text) {
    AddScript(&UndoRecord::undoScripts, text);
}

void AddRedoScript(const char* text) {
    AddScript(&UndoRecord::redoScripts, text);
}

void DropLastUndoPair() {
    CheckThread();
    if (s_ReplayDepth > 0) return;
    const uint64_t routed = s_RouteHook ? s_RouteHook() : 0;
    UndoRecord* record = CurrentRecord();
    if (routed != 0) {
        auto found = FindSerial(routed);
        if (found == s_Records.end()) {
            EmptyAll();
            return;
        }
        record = *found;
    }
    if (record) {
        DropLast(record->redoScripts);
        DropLast(record->undoScripts);
    }
}

void TruncateUndoHistory(int32_t count) {
    CheckThread();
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

uint64_t CurrentUndoSerial() {
    const UndoRecord* record = CurrentRecord();
    return record ? record->serial : 0;
}

void EmptyEditHistory() {
    AddUndoScript(nullptr);
    AddRedoScript(nullptr);
}

void BeginUndoReplay() {
    CheckThread();
    ++s_ReplayDepth;
}

void EndUndoReplay() {
    CheckThread();
    if (s_ReplayDepth > 0) --s_ReplayDepth;
}

bool UndoReplayRunning() {
    return s_ReplayDepth > 0;
}

uint64_t UndoReplayDroppedTexts() {
    return s_ReplayDropped;
}

bool SettleUndoPosition(uint64_t serial, bool undone) {
    CheckThread();
    auto found = FindSerial(serial);
    if (found == s_Records.end()) return false;
    const auto index = static_cast<int32_t>(found - s_Records.begin());
    s_Position = undone ? index : index + 1;
    return true;
}

void SetUndoRouteHook(UndoRouteHook hook) {
    s_RouteHook = hook;
}

void SetUndoThreadCheck(UndoThreadCheck check) {
    s_ThreadCheck = check;
}
