#pragma once
// orvel::Preferences: the modal dialog that edits the preference store through its pages. It
// creates one page of every class registered in the group "Dialog.PrefsPage", lists them by title
// on the left and shows the chosen one on the right. OK commits every page and writes the MIcon
// tables and the store; Cancel reverts every page; the close button and Escape only close.
//
// Built with NewPreferences and added to a tool window (AddView, open, default place and size);
// it leaves that window when it closes, which normally deletes it. Main thread only.
#include "orvel/Dialog.h"

#include <string>
#include <vector>

namespace orvel {

class PrefsPage;
class RadioButtons;
class ZGroup;

namespace PreferencesTag {
constexpr uint32_t StartPage = 0x30030000; // the title of the page to show first
} // namespace PreferencesTag

class Preferences : public Dialog {
public:
    // Creates and sorts the pages and builds the layout; no page is shown yet.
    explicit Preferences(TagList* creation = nullptr);
    // Retires and releases the pages.
    ~Preferences() override;

    // Loads every page, opens, and shows the start page when one title equals it.
    void Open() override;

    // Shows the page in the page stack (null: none).
    void ShowPage(PrefsPage* page);
    // What the buttons do. Both close the dialog as their last act (which may delete it).
    void Confirm();
    void Cancel();

    std::vector<PrefsPage*> pages; // one reference each, sorted by title
    RadioButtons* pageList = nullptr;
    ZGroup* pageStack = nullptr;
    std::string startPage;
    bool hasStartPage = false;

private:
    static intptr_t PageChosen(void* target, Object* sender, uint32_t message, int32_t id, void* data,
                               TagList* tags);
    static intptr_t ButtonPressed(void* target, Object* sender, uint32_t message, int32_t id, void* data,
                                  TagList* tags);
};

template <class... A> Preferences* NewPreferences(const A&... args) {
    return NewObject<Preferences>(args...);
}

} // namespace orvel
