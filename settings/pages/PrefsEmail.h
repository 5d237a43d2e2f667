#pragma once
// orvel::PrefsEmail: the page "Email" of the Preferences dialog: the SMTP server and port, the
// account (shown while "SMTP server requires authentication" is ticked), the secure connection,
// and the sender's name and address and the reply-to address that the mail thread reads. The
// password goes into the store only in its scrambled form; the field shows "*" for each
// character. A sender address without "@" shows a warning, which never stops the save.
//
// Main thread only.
#include "settings/pages/PrefsPage.h"

namespace orvel {

class CheckBox;
class Label;
class StringEdit;

class PrefsEmail : public PrefsPage {
public:
    explicit PrefsEmail(TagList* creation = nullptr);

    void LoadPrefs() override;
    void SavePrefs() override;

    // Hooks: the authentication box's change, the sender address's change, the ">>" button and
    // each item of its placeholder menu (data: the item's text).
    static intptr_t OnAuthToggled(void* target, Object* sender, uint32_t message, int32_t id, void* data,
                                  TagList* tags);
    static intptr_t OnSenderAddressChanged(void* target, Object* sender, uint32_t message, int32_t id,
                                           void* data, TagList* tags);
    static intptr_t OnPlaceholderButton(void* target, Object* sender, uint32_t message, int32_t id,
                                        void* data, TagList* tags);
    static intptr_t OnPlaceholderChosen(void* target, Object* sender, uint32_t message, int32_t id,
                                        void* data, TagList* tags);

    // Shows the warning while the sender address holds no "@".
    void CheckSenderAddress();

    View* column = nullptr;
    StringEdit* serverField = nullptr;
    StringEdit* portField = nullptr;
    StringEdit* usernameField = nullptr;
    StringEdit* passwordField = nullptr;
    StringEdit* senderNameField = nullptr;
    StringEdit* senderAddressField = nullptr;
    StringEdit* replyToField = nullptr;
    Label* warningLabel = nullptr;
    CheckBox* authBox = nullptr;
    CheckBox* secureBox = nullptr;
    View* userGroup = nullptr;
    View* placeholderButton = nullptr;
};

} // namespace orvel
