/*
 * Gives a message editor a ">>" button that opens a menu of placeholder texts. NewMessageRow ties
 * the button's hook to its editor, a press opens the menu beside the button, and each menu item
 * carries its own text as hook data, which is inserted into that editor when chosen.
 */
#include "orvel/Button.h"
#include "orvel/Gap.h"
#include "orvel/GroupView.h"
#include "orvel/Menus/ContextMenu.h"
#include "orvel/StringEdit.h"
#include "orvel/Tool.h"
#include "settings/pages/EntryList.h"

namespace orvel {

namespace {

// The texts the notification code replaces when it writes a message.
const char* const kPlaceholders[] = {"[Name]", "[Sender]",   "[ShotName]",  "[LinkToComp]",
                                     "[User]", "[Computer]", "[IPAddress]", "[Vadi]"};

intptr_t PlaceholderChosen(void* target, Object*, uint32_t, int32_t, void* data, TagList*) {
    auto* editor = static_cast<StringEdit*>(target);
    editor->InsertText(static_cast<const char*>(data));
    // Gives the editor the focus again after the menu, so typing can go on there.
    if (editor->window) editor->window->SetFocus(editor);
    return 0;
}

intptr_t MessageButtonPressed(void* target, Object* sender, uint32_t, int32_t, void*, TagList*) {
    // A sender that is not a Button becomes null here, and OpenPlaceholderMenu then returns at
    // once.
    OpenPlaceholderMenu(dynamic_cast<Button*>(sender), static_cast<StringEdit*>(target));
    return 0;
}

} // namespace

void OpenPlaceholderMenu(Button* button, StringEdit* editor) {
    if (!button || !editor || !button->window) return;
    ContextMenu* menu = NewContextMenu(0);
    for (const char* text : kPlaceholders) {
        // The cast only fits the hook's untyped data field; PlaceholderChosen reads the text as
        // const, and the literal lives as long as the program.
        Hook chosen{editor, &PlaceholderChosen, 0, const_cast<char*>(text)};
        menu->AddChild(NewMenuItem(ViewTag::Title, text, MenuTag::Hook, &chosen, 0));
    }
    orvel_Tool* tool = button->window;
    tool->AddViewAtPos(menu, button->x + button->width, button->y);
    tool->SetFocus(editor);
}

View* NewMessageRow(StringEdit** editor) {
    StringEdit* edit = NewStringEdit(StringEditTag::MultiLine, 1, 0);
    Hook pressed{edit, &MessageButtonPressed, 0, nullptr};
    View* row = NewHGroup(ViewTag::Weight, 5.0, 0);
    row->AddChild(edit);
    row->AddChild(NewObject<HGap>(ViewTag::FixedWidth, 5, 0));
    row->AddChild(NewButton(ViewTag::Title, ">>", ViewTag::MinWidth, 20, ViewTag::Weight, 0.0,
                            ButtonTag::Hook, &pressed, 0));
    if (editor) *editor = edit;
    return row;
}

} // namespace orvel
