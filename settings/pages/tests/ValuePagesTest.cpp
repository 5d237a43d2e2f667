// The pages that bind controls to preference keys: Micon, UI, Program Out and Email. Each is
// driven through the Preferences dialog as the user would: open, change controls, OK or Cancel.
#include "orvel/Button.h"
#include "orvel/GlobalView.h"
#include "orvel/Label.h"
#include "orvel/Menus/ContextMenu.h"
#include "orvel/Menus/MenuButton.h"
#include "orvel/StringEdit.h"
#include "settings/PasswordScramble.h"
#include "settings/PrefDefaults.h"
#include "settings/pages/PrefsEmail.h"
#include "settings/pages/PrefsMicon.h"
#include "settings/pages/PrefsProgramOut.h"
#include "settings/pages/PrefsUI.h"
#include "settings/pages/tests/PrefsFixture.h"

#include <string>

using namespace orvel;

namespace {

// The store outlives each dialog a test opens, so a test can save through one dialog and look at
// the result in the next. Tests set the keys they are about and rely on the defaults for the rest.
class ValuePages : public prefs_test::PrefsFixture {
protected:
    // Wide enough that the ">>" menu opens beside its button, not under the pointer.
    void SetUp() override {
        OpenTool(false, 0, 0, 1000, 760);
        FillPrefDefaults(host.store);
        // The listener is added after the defaults are filled in, so those are not recorded. The
        // lambda captures nothing and gets the fixture back through its owner argument.
        host.store.AddListener(
            this, "UI.Skin",
            [](void* owner, PrefsListener*, const char*, const ScriptVal&, const ScriptVal& value) {
                static_cast<ValuePages*>(owner)->skinsLoaded.push_back(value.ToString(""));
            });
    }

    // The first page with the title decides: the answer is null when no page has it or when that
    // page is of another type. Tests look the page up again after reopening the dialog instead of
    // keeping the old pointer.
    template <class T> T* Page(const char* title) {
        for (PrefsPage* page : dialog->pages)
            if (std::string(page->GetTitle()) == title) return dynamic_cast<T*>(page);
        return nullptr;
    }
    std::string Text(const char* key) {
        ScriptVal value;
        host.store.Get(key, value);
        // The marker keeps a number or a missing value from passing as an empty text.
        return value.IsString() ? value.ToString("") : "<not a text>";
    }
    bool Bool(const char* key) {
        ScriptVal value;
        host.store.Get(key, value);
        // True needs a stored boolean, while false also covers a value of any other type.
        return value.IsBoolean() && value.ToBoolean();
    }
    void Confirm() { Click(DialogButton("OK")); }
    void Cancel() { Click(DialogButton("Cancel")); }
    // Sends a key code together with the character it yields. A lower-case letter uses the code of
    // its capital, so 'r' goes out as code 'R' with character 'r'; '@' uses the code of '2', and
    // other characters use their own.
    void Type(const std::string& text) {
        for (char c : text) {
            const uint64_t code =
                c >= 'a' && c <= 'z' ? uint64_t(c - 'a' + 'A') : uint64_t(c == '@' ? '2' : c);
            Key(code, 0, uint32_t(c));
        }
    }

    std::vector<std::string> skinsLoaded;
};

// A name that matches no item exactly, even if only its case differs, selects item 0. OK then
// writes that item's name over the stored one, so "onhover" becomes "Always" without the menu
// being touched.
TEST_F(ValuePages, MiconModeReadsTheStoredNameExactly) {
    const struct {
        const char* stored;
        int32_t selection;
        const char* saved;
    } cases[] = {{"OnHover", 1, "OnHover"},
                 {"Never", 2, "Never"},
                 {"onhover", 0, "Always"},
                 {"Sometimes", 0, "Always"}};
    for (const auto& c : cases) {
        host.store.Set("Micon_Show_Mode", ScriptVal(c.stored));
        OpenDialog("Micon");
        auto* page = Page<PrefsMicon>("Micon");
        ASSERT_TRUE(page);
        EXPECT_EQ(page->modeMenu->selection, c.selection) << c.stored;
        Confirm();
        EXPECT_EQ(Text("Micon_Show_Mode"), c.saved) << c.stored;
    }
}

TEST_F(ValuePages, MiconChoicesReachTheStoreOnlyOnOk) {
    host.store.Set("Micon_Show_Key", ScriptVal(false));
    host.store.Set("Micon_Show_Proxy", ScriptVal(true));
    OpenDialog("Micon");
    auto* page = Page<PrefsMicon>("Micon");
    // Item 2 is "Never", so the "Always" found after Cancel is the untouched default and not the
    // choice made here.
    page->modeMenu->SetTags(MenuButtonTag::Selection, 2, 0);
    Click(page->showKeyBox);
    Cancel();
    EXPECT_EQ(Text("Micon_Show_Mode"), "Always");
    EXPECT_FALSE(Bool("Micon_Show_Key"));

    OpenDialog("Micon");
    page = Page<PrefsMicon>("Micon");
    page->modeMenu->SetTags(MenuButtonTag::Selection, 2, 0);
    Click(page->showKeyBox);
    Confirm();
    EXPECT_EQ(Text("Micon_Show_Mode"), "Never");
    EXPECT_TRUE(Bool("Micon_Show_Key"));
    EXPECT_TRUE(Bool("Micon_Show_Proxy")); // the other box kept its key
}

TEST_F(ValuePages, SkinMenuListsTheSkinFoldersAndReloadsOnOk) {
    // Beside the fixture's "test" skin: "classic" and "default" folders and a file.
    folder.MakeFolder("system/skins/default");
    folder.MakeFolder("system/skins/Classic");
    folder.Write("system/skins/notes.txt", "not a skin");
    // The file is left out and the folder names keep their case. The menu follows this order,
    // which gives the selections expected below: Classic 0, default 1, test 2.
    EXPECT_EQ(ListSkinFolders(), (std::vector<std::string>{"Classic", "default", "test"}));

    const struct {
        const char* stored;
        int32_t selection;
        const char* saved;
    } cases[] = {{"default", 1, "default"}, {"DEFAULT", 0, "Classic"}, {"test", 2, "test"}};
    // "DEFAULT" matches no folder because of its case, so the menu falls back to item 0 and OK
    // stores "Classic".
    for (const auto& c : cases) {
        host.store.Set("UI.Skin", ScriptVal(c.stored));
        // Cleared after the key is set above, so that only what OK stores is counted.
        skinsLoaded.clear();
        OpenDialog("UI");
        auto* page = Page<PrefsUI>("UI");
        ASSERT_TRUE(page);
        EXPECT_EQ(page->skinMenu->ItemCount(), 3);
        EXPECT_EQ(page->skinMenu->selection, c.selection) << c.stored;
        // OK without touching the page still stores the skin, which loads it again.
        Confirm();
        EXPECT_EQ(Text("UI.Skin"), c.saved);
        // Exactly one entry: the listener runs once for each OK, even when the stored name stays
        // the same, as with "default".
        EXPECT_EQ(skinsLoaded, std::vector<std::string>{c.saved});
    }

    host.store.Set("UI.Skin", ScriptVal("default"));
    skinsLoaded.clear();
    OpenDialog("UI");
    // Item 2 is "test"; after Cancel neither the key nor the listener may have seen it.
    Page<PrefsUI>("UI")->skinMenu->SetTags(MenuButtonTag::Selection, 2, 0);
    Cancel();
    EXPECT_EQ(Text("UI.Skin"), "default");
    EXPECT_TRUE(skinsLoaded.empty());
}

TEST_F(ValuePages, CheckBoxesOfUIAndProgramOutFollowTheirKeys) {
    // The order has to match the page's boxes, since the loop below compares key and box by index.
    const char* const uiKeys[] = {"UI.FullScreen",  "UI.ShowUserBar", "UI.Hover.Thumb", "UI.Hover.ThumbRect",
                                  "UI.Hover.Micon", "UI.Hover.Slot",  "UI.Hover.Dope"};
    const char* const outKeys[] = {"ProgramOut.DisplayFrame", "ProgramOut.ShowOverlays"};
    for (const char* key : uiKeys)
        host.store.Set(key, ScriptVal(false));
    for (const char* key : outKeys)
        host.store.Set(key, ScriptVal(false));
    // A single true among false values shows up a box that reads another box's key.
    host.store.Set("UI.Hover.Micon", ScriptVal(true));
    OpenDialog("UI");
    auto* ui = Page<PrefsUI>("UI");
    auto* out = Page<PrefsProgramOut>("Program Out");
    ASSERT_TRUE(ui && out);
    ASSERT_EQ(ui->boxes.size(), 7u);
    ASSERT_EQ(out->boxes.size(), 2u);
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_STREQ(ui->boxes[i].first, uiKeys[i]);
        EXPECT_EQ(ui->boxes[i].second->IsChecked(), std::string(uiKeys[i]) == "UI.Hover.Micon") << uiKeys[i];
    }
    EXPECT_STREQ(ui->boxes[2].second->GetTitle(), "Thumbs");
    ui->boxes[2].second->SetChecked(true);
    // Index 1 is "ProgramOut.ShowOverlays". One OK has to save this page and the UI page together.
    out->boxes[1].second->SetChecked(true);
    Confirm();
    EXPECT_TRUE(Bool("UI.Hover.Thumb"));
    // This box was ticked from the start and not touched, so saving must write its value back
    // unchanged.
    EXPECT_TRUE(Bool("UI.Hover.Micon"));
    EXPECT_FALSE(Bool("UI.FullScreen"));
    EXPECT_FALSE(Bool("ProgramOut.DisplayFrame"));
    EXPECT_TRUE(Bool("ProgramOut.ShowOverlays"));
}

// The field shows the password itself whether the stored text is plain or scrambled, and nothing
// when the text cannot be read back. OK stores the scrambled form in all three cases, so an old
// plain password is converted by the first save.
TEST_F(ValuePages, EmailPasswordIsShownPlainAndStoredScrambled) {
    const std::string scrambled = ScramblePassword("from-the-page");
    const struct {
        std::string stored;
        std::string shown;
    } cases[] = {
        {"typed-into-the-file", "typed-into-the-file"}, // an old file's plain password
        {scrambled, "from-the-page"},
        {std::string(40, 'x'), ""}, // does not check out
    };
    for (const auto& c : cases) {
        host.store.Set("Email.SMTP.Password", ScriptVal(c.stored.c_str()));
        OpenDialog("Email");
        auto* page = Page<PrefsEmail>("Email");
        ASSERT_TRUE(page);
        EXPECT_TRUE(page->passwordField->password);
        EXPECT_EQ(page->passwordField->GetText(), c.shown);
        Confirm();
        const std::string stored = Text("Email.SMTP.Password");
        // The length holds for the empty password of the last case too, so the stored text does
        // not shrink to nothing with it.
        EXPECT_GE(stored.size(), 54u);
        EXPECT_EQ(PasswordFromStored(stored.c_str()), c.shown);
    }
    // Saving the same password again gives another stored text that reads back the same.
    const std::string first = Text("Email.SMTP.Password");
    // The last case left an empty password, so this OK saves the empty password a second time. The
    // stored texts must differ although both read back as empty.
    OpenDialog("Email");
    Confirm();
    EXPECT_NE(Text("Email.SMTP.Password"), first);
    EXPECT_EQ(PasswordFromStored(Text("Email.SMTP.Password").c_str()), "");
}

TEST_F(ValuePages, EmailFieldsAuthenticationAndPort) {
    host.store.Set("Email.SMTP.Authenticate", ScriptVal(true));
    host.store.Set("Email.SMTP.Username", ScriptVal("ann"));
    host.store.Set("Email.SMTP.Port", ScriptVal(587));
    OpenDialog("Email");
    auto* page = Page<PrefsEmail>("Email");
    // The port is stored as a number but edited as text.
    EXPECT_EQ(page->portField->GetText(), "587");
    EXPECT_FALSE(page->usernameField->AnyDisabled());
    // Unticking disables the account rows together; their values are still saved.
    Click(page->authBox);
    EXPECT_TRUE(page->usernameField->AnyDisabled());
    EXPECT_TRUE(page->passwordField->AnyDisabled());
    EXPECT_TRUE(page->secureBox->AnyDisabled());
    // The server is needed with or without a login, so it stays enabled when the account rows go
    // grey.
    EXPECT_FALSE(page->serverField->AnyDisabled());
    const struct {
        const char* port;
        // Only leading digits count: "2525abc" saves 2525, while "abc25" has none and saves 0.
        double saved;
    } ports[] = {{"2525abc", 2525}, {"abc25", 0}, {"465", 465}};
    for (const auto& c : ports) {
        // Selecting the whole text first makes each case replace the one before; otherwise "abc25"
        // would be joined to "2525abc".
        page->portField->SetSelection({-1, -1}, {-1, -1});
        page->portField->InsertText(c.port);
        // Saves through the page itself, so the dialog stays open for the next case.
        page->SavePrefs();
        ScriptVal value;
        host.store.Get("Email.SMTP.Port", value);
        EXPECT_EQ(value.ToNumber(), c.saved) << c.port;
    }
    Confirm();
    EXPECT_FALSE(Bool("Email.SMTP.Authenticate"));
    // The name field was disabled when OK was pressed, and its text is still stored.
    EXPECT_EQ(Text("Email.SMTP.Username"), "ann");
}

TEST_F(ValuePages, SenderAddressWarningAndPlaceholderMenu) {
    host.store.Set("Email.Sender.Address", ScriptVal(""));
    host.store.Set("Email.Sender.Name", ScriptVal("Pallex on PC"));
    OpenDialog("Email");
    auto* page = Page<PrefsEmail>("Email");
    EXPECT_TRUE(page->warningLabel->shown);
    // The click gives the field the keyboard, which the typed keys below need.
    Click(page->senderAddressField);
    Type("review");
    // The address is no longer empty but has no '@' yet, so the warning stays. It goes once
    // "@studio" is typed, without waiting for OK.
    EXPECT_TRUE(page->warningLabel->shown);
    Type("@studio");
    EXPECT_FALSE(page->warningLabel->shown);

    // "PC" selected, then "[Computer]" from the ">>" menu replaces it.
    page->senderNameField->SetSelection({10, 0}, {12, 0});
    // "Pallex on " is 10 characters long, so columns 10 to 12 hold exactly "PC". The selection has
    // to survive this click for the placeholder to replace it.
    Click(page->placeholderButton);
    // The menu is searched for from the tool's root view and not inside the page.
    ContextMenu* menu = Find<ContextMenu>(tool->rootView);
    ASSERT_TRUE(menu);
    auto* computer = Find<MenuItem>(menu, "[Computer]");
    ASSERT_TRUE(computer);
    Click(computer);
    EXPECT_EQ(page->senderNameField->GetText(), "Pallex on [Computer]");
    Confirm();
    EXPECT_EQ(Text("Email.Sender.Name"), "Pallex on [Computer]");
    EXPECT_EQ(Text("Email.Sender.Address"), "review@studio");
}

} // namespace
