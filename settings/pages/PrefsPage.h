#pragma once
// orvel::PrefsPage: the base of every page of the Preferences dialog. A page is a class
// registered in the group "Dialog.PrefsPage" (class name "orvel." and its own name); the dialog
// creates one of each when it is built. A page fills its controls from the store in LoadPrefs and
// writes them back in SavePrefs; the dialog calls Commit on every page for OK and Revert for
// Cancel. A page's controls sit in its one content view, which gets the page's whole rectangle.
//
// Ownership: the dialog holds one reference to each page (and its page stack another, as a
// child). Dialogs that a page opens (colour picker, filter editor) hold one more while they are
// open, so a page outlives its dialog until they close; Retire marks that state.
//
// Main thread only.
#include "orvel/View.h"

namespace orvel {

// The class-registry group of the pages.
constexpr const char* kPrefsPageGroup = "Dialog.PrefsPage";

class PrefsPage : public View {
public:
    explicit PrefsPage(TagList* creation = nullptr);

    // Places the page, then gives its content view the same rectangle.
    void SetBounds(int32_t newX, int32_t newY, int32_t w, int32_t h) override;

    // Fills the controls from the store; empty here.
    virtual void LoadPrefs();
    // Writes the controls' values into the store; empty here.
    virtual void SavePrefs();
    // OK of the dialog: SavePrefs.
    virtual void Commit();
    // Cancel of the dialog: LoadPrefs.
    virtual void Revert();

    // The dialog that showed the page has gone: results of dialogs the page opened change nothing
    // from now on.
    virtual void Retire();
    bool IsRetired() const { return retired; }

    // Stores the view as the content view and adds it as the page's only child.
    void SetContent(View* view);

    View* content = nullptr; // held as the child

protected:
    bool retired = false;
};

} // namespace orvel
