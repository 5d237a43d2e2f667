/*
 * Runs the preferences dialog over the pages that the class registry can create. The constructor
 * makes and sorts the pages and builds the layout, Open fills them, a choice in the title list
 * switches the page stack, and the buttons commit or revert all pages before closing. `pages` ties
 * this together: its order is also the order of the title list, and its references keep the pages
 * alive until the destructor.
 */
#include "settings/pages/Preferences.h"

#include "orvel/Button.h"
#include "orvel/Gap.h"
#include "orvel/GroupView.h"
#include "orvel/Skin.h"
#include "orvel/ZGroup.h"
#include "settings/pages/PrefsHost.h"
#include "settings/pages/PrefsPage.h"

#include <algorithm>
#include <cstring>

namespace orvel {

namespace {

SkinBorder s_Separator("View.Separator");

constexpr int32_t kOk = 1, kCancel = 2;

// A page without a title counts as "", so the sort and the start page search never compare a null
// pointer.
const char* TitleOf(PrefsPage* page) {
    const char* text = page->GetTitle();
    return text ? text : "";
}

} // namespace

Preferences::Preferences(TagList* creation) : Dialog(creation) {
    SetTitle("Preferences");
    modal = true;
    removeOnClose = true;

    // Every class of the group that creates a page; anything else it creates is let go.
    if (g_ClassRegistry)
        for (ClassDef* definition : *g_ClassRegistry) {
            if (!definition->InGroup(kPrefsPageGroup)) continue;
            Object* made = definition->CreateTags(0);
            if (!made) continue;
            // Taken before the type test: a page keeps this reference through `pages`, while the
            // DecRef below gives it up for any other object.
            made->IncRef();
            if (auto* page = dynamic_cast<PrefsPage*>(made))
                pages.push_back(page);
            else
                made->DecRef();
        }
    // Byte order of the titles as unsigned characters (strcmp compares so).
    std::sort(pages.begin(), pages.end(),
              [](PrefsPage* a, PrefsPage* b) { return std::strcmp(TitleOf(a), TitleOf(b)) < 0; });

    TagList listTags;
    // Each item is a title followed by its page pointer. Items follow the sorted order, so item i
    // stands for pages[i], and Open relies on that when it sets the list's index.
    for (PrefsPage* page : pages) {
        listTags.Append(ButtonTag::ItemTitle, TitleOf(page));
        listTags.AddPtr(ButtonTag::ItemPointer, page);
    }
    Hook chosen{this, &Preferences::PageChosen, 0, nullptr};
    listTags.AddPtr(ButtonTag::Hook, &chosen);
    pageList = CreateFromList<RadioButtons>(&listTags);

    View* leftColumn = NewVGroup(ViewTag::Weight, 0.0, ViewTag::MinWidth, 110, 0);
    leftColumn->AddChild(pageList);
    leftColumn->AddChild(NewGap(ViewTag::Weight, 100.0, 0));

    // The border is read in the next statement, so it has to be resolved first.
    s_Separator.Resolve();
    View* separator =
        NewGap(ViewTag::MinWidth, 2, ViewTag::Weight, 0.0, ViewTag::BorderCold, s_Separator.border, 0);

    pageStack = NewObject<ZGroup>(0);
    for (PrefsPage* page : pages)
        pageStack->AddChild(page);

    View* top = NewHGroup(0);
    top->AddChild(leftColumn);
    top->AddChild(separator);
    top->AddChild(NewObject<HGap>(ViewTag::FixedWidth, 10, ViewTag::Weight, 1.0, 0));
    top->AddChild(pageStack);

    Hook ok{this, &Preferences::ButtonPressed, kOk, nullptr};
    Hook cancel{this, &Preferences::ButtonPressed, kCancel, nullptr};
    View* buttons = NewHGroup(ViewTag::FixedHeight, 22, GroupTag::Spacing, 10, 0);
    buttons->AddChild(NewGap(0));
    buttons->AddChild(NewButton(ViewTag::Title, "OK", ViewTag::FixedWidth, 100, ButtonTag::Hook, &ok, 0));
    buttons->AddChild(
        NewButton(ViewTag::Title, "Cancel", ViewTag::FixedWidth, 100, ButtonTag::Hook, &cancel, 0));

    View* column = NewVGroup(0);
    column->AddChild(top);
    column->AddChild(NewObject<VGap>(ViewTag::FixedHeight, 15, 0));
    column->AddChild(buttons);
    content = column;
    AddChild(column);

    if (creation)
        if (const char* start = creation->GetString(PreferencesTag::StartPage, nullptr)) {
            startPage = start;
            hasStartPage = true;
        }
    preferredWidth = 580;
    preferredHeight = 640;
    x = 200;
}

Preferences::~Preferences() {
    for (PrefsPage* page : pages) {
        // Retire comes while this reference still keeps the page alive; after the DecRef the page
        // may be gone.
        page->Retire();
        page->DecRef();
    }
    pages.clear();
}

void Preferences::Open() {
    // Pages are filled before the dialog opens, so it comes up with the stored values.
    for (PrefsPage* page : pages)
        page->LoadPrefs();
    Dialog::Open();
    if (!hasStartPage) return;
    // The match is exact and the first one wins. With the titles "Assign", "Custom" and "Filter",
    // a start page "Custom" gives i = 1, which selects both the page in the stack and the item in
    // the list. Without a match no page is chosen here.
    for (size_t i = 0; i < pages.size(); ++i)
        if (startPage == TitleOf(pages[i])) {
            ShowPage(pages[i]);
            pageList->SetTags(ButtonTag::Index, int32_t(i), 0);
            return;
        }
}

void Preferences::ShowPage(PrefsPage* page) {
    if (pageStack) pageStack->Select(page);
}

void Preferences::Confirm() {
    // All pages commit before the one save, so that it covers the changes of each of them.
    for (PrefsPage* page : pages)
        page->Commit();
    GetPrefsHost().SavePreferences();
    Close();
}

void Preferences::Cancel() {
    for (PrefsPage* page : pages)
        page->Revert();
    Close();
}

intptr_t Preferences::PageChosen(void* target, Object*, uint32_t, int32_t, void*, TagList* tags) {
    auto* dialog = static_cast<Preferences*>(target);
    // The pointer arrives untyped, so it is only compared until it is found in `pages`. A missing
    // tag gives null, which is never in that list.
    auto* page = static_cast<PrefsPage*>(tags ? tags->GetPtr(ButtonTag::ItemPointer, nullptr) : nullptr);
    // Only a page of this dialog is shown.
    if (std::find(dialog->pages.begin(), dialog->pages.end(), page) != dialog->pages.end())
        dialog->ShowPage(page);
    return 0;
}

intptr_t Preferences::ButtonPressed(void* target, Object*, uint32_t, int32_t id, void*, TagList*) {
    auto* dialog = static_cast<Preferences*>(target);
    // Any id other than kOk cancels.
    if (id == kOk)
        dialog->Confirm();
    else
        dialog->Cancel();
    return 0;
}

} // namespace orvel
