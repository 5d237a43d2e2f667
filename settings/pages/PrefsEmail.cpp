/*
 * Builds the mail page of the Preferences dialog, moves its values between the controls and the
 * PrefsStore, and reacts to the user in between. LoadPrefs and SavePrefs use the same nine
 * "Email." keys, so a key or value type changed in one has to change in the other. The static hook
 * functions get the page back as their target and work on its member controls. Those controls hold
 * the edited state: nothing typed here reaches the store until SavePrefs runs.
 */
#include "settings/pages/PrefsEmail.h"

#include "orvel/Button.h"
#include "orvel/Gap.h"
#include "orvel/GroupView.h"
#include "orvel/Label.h"
#include "orvel/Menus/ContextMenu.h"
#include "orvel/StringEdit.h"
#include "orvel/Tool.h"
#include "orvel/base/ClassDef.h"
#include "orvel/base/TagList.h"
#include "platform/StrBuf.h"
#include "settings/PasswordScramble.h"
#include "settings/PrefsStore.h"
#include "settings/pages/PrefsHost.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace orvel {

namespace {

ClassDefT<PrefsEmail> s_EmailPage(kPrefsPageGroup, "orvel.PrefsEmail", "Email");

// The texts serve both as menu titles and as what gets inserted into the sender name, so changing
// one changes both.
constexpr const char* kEmailPlaceholders[] = {"[User]", "[Computer]", "[IPAddress]"};

// Only the tags asked for go into the list; a plain field is created from an empty one.
StringEdit* NewField(bool password = false, const Hook* change = nullptr) {
    TagList tags;
    if (password) tags.SetInt(StringEditTag::Password, 1, true);
    if (change) tags.AddPtr(StringEditTag::ChangeHook, const_cast<Hook*>(change));
    return CreateFromList<StringEdit>(&tags);
}

// Replaces the whole text of the field.
void ReplaceText(StringEdit* field, const char* text) {
    // The pair of -1 positions selects the whole text, so the insert overwrites it instead of
    // adding to it.
    field->SetSelection({-1, -1}, {-1, -1});
    field->InsertText(text);
}

// Writes to out only on success. A missing key or a value that is no string returns false and
// leaves out as it was, so callers must test the result before using the text.
bool StoredText(PrefsStore& store, const char* key, std::string& out) {
    ScriptVal value;
    if (!store.Get(key, value) || !value.IsString()) return false;
    out = value.ToString("");
    return true;
}

} // namespace

PrefsEmail::PrefsEmail(TagList* creation) : PrefsPage(creation) {
    SetTitle("Email");
    // Each hook carries this page as its target, which the static functions cast back to
    // PrefsEmail.
    const Hook authChanged{this, &PrefsEmail::OnAuthToggled, 0, nullptr};
    const Hook addressChanged{this, &PrefsEmail::OnSenderAddressChanged, 0, nullptr};
    const Hook placeholders{this, &PrefsEmail::OnPlaceholderButton, 0, nullptr};

    serverField = NewField();
    portField = NewField();
    portField->SetTags(ViewTag::Weight, 0.2, 0);
    usernameField = NewField();
    passwordField = NewField(true);
    senderNameField = NewField();
    senderAddressField = NewField(false, &addressChanged);
    replyToField = NewField();
    authBox =
        NewCheckBox(ViewTag::Title, "SMTP server requires authentication", ButtonTag::Hook, &authChanged, 0);
    secureBox = NewCheckBox(ViewTag::Title, "Use secure connection", 0);
    warningLabel = NewLabel(ViewTag::Title, "A valid Sender Address is required", 0);

    View* serverRow = NewHGroup(GroupTag::Spacing, 5, 0);
    serverRow->AddChild(serverField);
    serverRow->AddChild(portField);

    // The account controls, secureBox included, share one group so that LoadPrefs and
    // OnAuthToggled can switch them together through its Disabled tag.
    userGroup = NewVGroup(ViewTag::MarginLeft, 20, GroupTag::Spacing, 5, 0);
    userGroup->AddChild(NewLabel(ViewTag::Title, "Username", 0));
    userGroup->AddChild(usernameField);
    userGroup->AddChild(NewLabel(ViewTag::Title, "Password", 0));
    userGroup->AddChild(passwordField);
    userGroup->AddChild(secureBox);

    View* nameRow = NewHGroup(0);
    nameRow->AddChild(senderNameField);
    nameRow->AddChild(NewObject<HGap>(ViewTag::FixedWidth, 5, 0));
    placeholderButton = NewButton(ViewTag::Title, ">>", ViewTag::MinWidth, 20, ViewTag::Weight, 0.0,
                                  ButtonTag::Hook, &placeholders, 0);
    nameRow->AddChild(placeholderButton);

    column = NewVGroup(ViewTag::Weight, 0.0, GroupTag::Spacing, 5, 0);
    column->AddChild(NewLabel(ViewTag::Title, "SMTP server", 0));
    column->AddChild(serverRow);
    column->AddChild(authBox);
    column->AddChild(userGroup);
    column->AddChild(NewLabel(ViewTag::Title, "Sender Name", 0));
    column->AddChild(nameRow);
    column->AddChild(NewLabel(ViewTag::Title, "Sender Address", 0));
    column->AddChild(senderAddressField);
    column->AddChild(NewLabel(ViewTag::Title, "Reply-To Address", 0));
    column->AddChild(replyToField);
    column->AddChild(NewObject<VGap>(ViewTag::MinHeight, 10, 0));
    column->AddChild(warningLabel);

    View* page = NewVGroup(0);
    page->AddChild(column);
    page->AddChild(NewGap(0));
    SetContent(page);
}

// Each control is filled only when its key is found with the expected type; otherwise it keeps
// what it shows. Without a store the whole page stays untouched.
void PrefsEmail::LoadPrefs() {
    PrefsStore* store = GetPrefsHost().Store();
    if (!store) return;
    std::string text;
    ScriptVal value;
    if (StoredText(*store, "Email.SMTP.Server", text)) ReplaceText(serverField, text.c_str());
    // The port is stored as a number, and the cast to int drops a fraction: 25.9 would show as
    // "25".
    if (store->Get("Email.SMTP.Port", value) && value.IsNumber())
        ReplaceText(portField, std::to_string(int(value.ToNumber())).c_str());
    if (store->Get("Email.SMTP.Authenticate", value) && value.IsBoolean()) {
        authBox->SetChecked(value.ToBoolean());
        // Set here directly, so the group agrees with the box whether or not SetChecked runs the
        // hook.
        userGroup->SetTags(ViewTag::Disabled, value.ToBoolean() ? 0 : 1, 0);
    }
    if (StoredText(*store, "Email.SMTP.Username", text)) ReplaceText(usernameField, text.c_str());
    // The stored form of the password; a short value is a password typed into the file.
    if (StoredText(*store, "Email.SMTP.Password", text))
        ReplaceText(passwordField, PasswordFromStored(text.c_str()).c_str());
    if (store->Get("Email.SMTP.UseSSL", value) && value.IsBoolean()) secureBox->SetChecked(value.ToBoolean());
    if (StoredText(*store, "Email.Sender.Name", text)) ReplaceText(senderNameField, text.c_str());
    if (StoredText(*store, "Email.Sender.Address", text)) ReplaceText(senderAddressField, text.c_str());
    if (StoredText(*store, "Email.ReplyTo.Address", text)) ReplaceText(replyToField, text.c_str());
    // Comes last so that the warning is judged by the final address, and is also right when no
    // address was stored.
    CheckSenderAddress();
}

// Writes every control, empty fields included, so a cleared field replaces the stored text with
// "". The port goes in as a number, which LoadPrefs requires: "587abc" is saved as 587 and comes
// back as "587".
void PrefsEmail::SavePrefs() {
    PrefsStore* store = GetPrefsHost().Store();
    if (!store) return;
    store->Set("Email.SMTP.Server", ScriptVal(serverField->GetText().c_str()));
    // The leading decimal digits of the port text; none gives 0.
    store->Set("Email.SMTP.Port", ScriptVal(std::atoi(portField->GetText().c_str())));
    // Must stay paired with PasswordFromStored in LoadPrefs, which turns the stored form back into
    // the text of the field.
    store->Set("Email.SMTP.Password", ScriptVal(ScramblePassword(passwordField->GetText().c_str()).c_str()));
    store->Set("Email.SMTP.Username", ScriptVal(usernameField->GetText().c_str()));
    store->Set("Email.SMTP.Authenticate", ScriptVal(authBox->IsChecked()));
    store->Set("Email.SMTP.UseSSL", ScriptVal(secureBox->IsChecked()));
    store->Set("Email.Sender.Name", ScriptVal(senderNameField->GetText().c_str()));
    store->Set("Email.Sender.Address", ScriptVal(senderAddressField->GetText().c_str()));
    store->Set("Email.ReplyTo.Address", ScriptVal(replyToField->GetText().c_str()));
}

void PrefsEmail::CheckSenderAddress() {
    // Only the presence of "@" counts: "a@" hides the warning, while "a.example" or an empty field
    // shows it.
    warningLabel->SetShown(senderAddressField->GetText().find('@') == std::string::npos);
}

intptr_t PrefsEmail::OnAuthToggled(void* target, Object*, uint32_t, int32_t, void*, TagList* tags) {
    auto* page = static_cast<PrefsEmail*>(target);
    // When the hook brings tags, their Checked value decides, and a missing one counts as off;
    // without tags the box itself is asked.
    const bool on = tags ? tags->GetInt(ButtonTag::Checked, 0) != 0 : page->authBox->IsChecked();
    page->userGroup->SetTags(ViewTag::Disabled, on ? 0 : 1, 0);
    return 0;
}

intptr_t PrefsEmail::OnSenderAddressChanged(void* target, Object*, uint32_t, int32_t, void*, TagList*) {
    static_cast<PrefsEmail*>(target)->CheckSenderAddress();
    return 0;
}

intptr_t PrefsEmail::OnPlaceholderButton(void* target, Object*, uint32_t, int32_t, void*, TagList*) {
    auto* page = static_cast<PrefsEmail*>(target);
    // A page that is in no window has nowhere to put the menu, so the click does nothing.
    orvel_Tool* tool = page->window;
    if (!tool) return 0;
    ContextMenu* menu = NewContextMenu(0);
    for (const char* name : kEmailPlaceholders) {
        // The hook's data points at the string literal itself, which lives as long as the program
        // and so outlasts the menu.
        const Hook chosen{page, &PrefsEmail::OnPlaceholderChosen, 0, const_cast<char*>(name)};
        menu->AddChild(NewMenuItem(ViewTag::Title, name, MenuTag::Hook, &chosen, 0));
    }
    View* button = page->placeholderButton;
    // The menu opens at the button's right edge: a button at x 200 with width 20 puts it at x 220,
    // level with the button's top.
    tool->AddViewAtPos(menu, button->x + button->width, button->y);
    tool->SetFocus(page->senderNameField);
    return 0;
}

intptr_t PrefsEmail::OnPlaceholderChosen(void* target, Object*, uint32_t, int32_t, void* data, TagList*) {
    auto* page = static_cast<PrefsEmail*>(target);
    // Uses InsertText without the select-all of ReplaceText, so a placeholder can be added to a
    // name already typed.
    if (data) page->senderNameField->InsertText(static_cast<const char*>(data));
    if (page->window) page->window->SetFocus(page->senderNameField);
    return 0;
}

} // namespace orvel
