#pragma once
// The commands of the in-view menu bar's menus, one function for both panes that open them (the
// cut view and the main player view): the pane's input pass asks its popup menu for a choice and
// hands every choice of kinds 5 (a title's menu), 6 (a LUT slot's menu) and 7 (a guide slot's
// menu) to RunMenuBarCommand, keeping no table of its own.
//
// The project commands go through the project services and operations, the chat and the caches
// through the player host, the selection commands and the preferences to the cut view's own
// members; what none of them reaches (the media import, the script files) goes through
// MenuBarActions, which tests replace.
//
// Threads: main thread only, inside the pane's input pass.
#include <cstdint>

class brelView;

// Runs the command of item (from 0) of the menu of that kind and id, chosen over the pane with
// the left or the right button.
void RunMenuBarCommand(brelView* pane, int32_t kind, int32_t id, int32_t item, bool rightClick);

class MenuBarActions {
public:
    virtual ~MenuBarActions() = default;
    // Asks for media files and drops them into the current view.
    virtual void ImportMedia();
    // Runs a script file on the script host's worker with undo on and echo off.
    virtual void RunScriptFile(const char* path);
    // Opens a script editor window and loads the file into its script pane.
    virtual void OpenScriptFile(const char* path);
};

// The installed actions (the application's until Set is called).
MenuBarActions& MenuBarActs();
// Installs actions (null: the application's again); the caller keeps ownership.
void SetMenuBarActions(MenuBarActions* actions);
