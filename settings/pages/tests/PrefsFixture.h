#pragma once
// Preferences tests: the menu tests' tool window (test skin on the device, a hidden window big
// enough for the whole dialog) with a test host that owns the store and the MIcon tables, and
// helpers that open the dialog as the cut view will (NewPreferences, AddView at the default
// place) and find its views.
#include "orvel/Button.h"
#include "orvel/tests/ListFixture.h"
#include "settings/pages/Preferences.h"
#include "settings/pages/PrefsPage.h"
#include "settings/pages/tests/TestPrefsHost.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace prefs_test {

class PrefsFixture : public list_test::ListFixture {
protected:
    using ListFixture::Click;
    void Click(orvel::View* view) { MenuFixture::Click(view); }
    void SetUp() override { OpenTool(false, 0, 0, 820, 760); }
    void TearDown() override {
        if (dialog) dialog->DecRef();
        dialog = nullptr;
        ListFixture::TearDown();
    }

    // Builds and opens the dialog (start page: none when null); keeps one reference to it, so
    // that a test may look at it after it closed.
    orvel::Preferences* OpenDialog(const char* start = nullptr) {
        if (dialog) dialog->DecRef();
        dialog = start ? orvel::NewPreferences(orvel::PreferencesTag::StartPage, start, 0)
                       : orvel::NewPreferences(0);
        dialog->IncRef();
        tool->AddView(dialog, true, -1, -1, -1, -1);
        return dialog;
    }
    // Shows the page of that title through the page list, as a click on its item does.
    orvel::PrefsPage* ShowPage(const char* title) {
        for (size_t i = 0; i < dialog->pages.size(); ++i)
            if (std::strcmp(dialog->pages[i]->GetTitle(), title) == 0) {
                Click(dialog->pageList->items[i]);
                return dialog->pages[i];
            }
        return nullptr;
    }
    // The first view under root (depth first) of that class whose title is the text (any title
    // when null).
    template <class T> static T* Find(orvel::View* root, const char* title = nullptr, int skip = 0) {
        std::vector<orvel::View*> stack{root};
        while (!stack.empty()) {
            orvel::View* view = stack.back();
            stack.pop_back();
            if (auto* found = dynamic_cast<T*>(view)) {
                const char* text = view->GetTitle();
                if (!title || (text && std::strcmp(text, title) == 0)) {
                    if (skip-- == 0) return found;
                }
            }
            for (auto it = view->children.rbegin(); it != view->children.rend(); ++it)
                stack.push_back(*it);
        }
        return nullptr;
    }
    orvel::Button* DialogButton(const char* title) { return Find<orvel::Button>(dialog, title); }

    TestPrefsHost host;
    orvel::Preferences* dialog = nullptr;
};

} // namespace prefs_test
