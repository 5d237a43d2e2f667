#pragma once
// The preference pages that edit lists: Assign (artists and the assignment notifications),
// Custom (the footage and clip metadata fields), Filter (the clip filters), Path Map (the user's
// path maps) and Status (the statuses and their notifications). Each registers itself in the
// group "Dialog.PrefsPage" from its own file; the lists are EntryLists (see EntryList.h), the
// MIcon tables and the store are reached through the installed PrefsHost.
//
// Main thread only.
#include "settings/pages/EntryList.h"
#include "settings/pages/PrefsPage.h"

#include <memory>

namespace orvel {

class CheckBox;
class StringEdit;

class PrefsAssign : public PrefsPage {
public:
    explicit PrefsAssign(TagList* creation = nullptr);
    ~PrefsAssign() override;
    void LoadPrefs() override;
    void SavePrefs() override;
    void Retire() override;

    StringEdit* assignEditor = nullptr;
    StringEdit* unassignEditor = nullptr;
    CheckBox* notifySend = nullptr;
    CheckBox* notifyEdit = nullptr;
    std::unique_ptr<EntryList> artists;
};

class PrefsCustom : public PrefsPage {
public:
    explicit PrefsCustom(TagList* creation = nullptr);
    ~PrefsCustom() override;
    void LoadPrefs() override;
    void SavePrefs() override;
    void Retire() override;

    std::unique_ptr<EntryList> lists[2]; // 0 footage ("File"), 1 clip ("Clip")
};

class PrefsFilter : public PrefsPage {
public:
    explicit PrefsFilter(TagList* creation = nullptr);
    ~PrefsFilter() override;
    void LoadPrefs() override;
    void SavePrefs() override;
    void Retire() override;

    std::unique_ptr<EntryList> filters;
};

class PrefsPathMap : public PrefsPage {
public:
    explicit PrefsPathMap(TagList* creation = nullptr);
    ~PrefsPathMap() override;
    void LoadPrefs() override;
    void SavePrefs() override;
    void Retire() override;

    std::unique_ptr<EntryList> maps;
};

class StatusList;

class PrefsStatus : public PrefsPage {
public:
    explicit PrefsStatus(TagList* creation = nullptr);
    ~PrefsStatus() override;
    void LoadPrefs() override;
    void SavePrefs() override;
    void Retire() override;

    // The selection hook's work: the editor's text goes to the entry of the message row, the
    // new row's message comes into the editor.
    void OnSelectionChanged(int32_t row);
    // Stores the editor's text as the message of the message row's entry (when there is one).
    void StoreMessage();
    // The status list as an entry list.
    EntryList& Statuses();

    CheckBox* notifySend = nullptr;
    CheckBox* notifyEdit = nullptr;
    StringEdit* messageEditor = nullptr;
    int32_t messageRow = -1;
    std::unique_ptr<StatusList> statuses;
};

} // namespace orvel
