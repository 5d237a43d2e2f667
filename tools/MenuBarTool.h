#pragma once
// MenuBar_Tool: the 30-pixel bar along the bottom of the pane it is bound to (the cut view, or the
// main player view). It carries the menu titles ("Load media...", "Project", "Selection" and one
// menu per script folder), five LUT slots and five guide slots, the mute icon and, while the main
// player view has its window, six icons that toggle the viewer and clip dialogs. A title opens its
// menu in the popup menu (Menu_Tool); the pane that owns the popup menu hands the choice to
// RunMenuBarCommand (MenuBarCommands.h). The script menus run Lua or Python files through the
// script host.
//
// One global instance is made when the user interface opens, and its content is built once then.
// Threads: main thread only.
#include "tools/brelTool.h"

#include <cstdint>
#include <string>
#include <vector>

class Engine2D;
class Menu_Tool;
class Sprite;

// One menu of the bar: its item texts, for script menus the file of each item, and for the
// "Project" menu the enable flags that apply while the bar is bound to the main player view
// (empty: every item enabled).
struct MenuBarSubmenu {
    std::vector<std::string> items;
    std::vector<std::string> scripts;
    std::vector<uint8_t> playerEnable;
};

// The titles and, at the same index, their menus.
struct MenuBarContent {
    std::vector<std::string> titles;
    std::vector<MenuBarSubmenu> menus;
};

// The content indices of the fixed menus.
namespace menubar {
constexpr int32_t kLoadMedia = 0, kProject = 1, kSelection = 2, kFirstScriptMenu = 3;
// The popup-menu kinds of the bar: a title's menu, a LUT slot's and a guide slot's.
constexpr int32_t kTitleMenu = 5, kLutMenu = 6, kGuideMenu = 7;
} // namespace menubar

// The fixed menus, then one menu per first-level folder of the folders that the path text names
// (merged by name ignoring ASCII case; "Project" and "Selection" skipped) listing its ".lua", ".py",
// ".py2" and ".py3" files, then the configured entries (name, script) in the menu "Scripts".
// Folders and files are taken sorted by name with ASCII case folded (ties bytewise). Missing
// folders give no script menu and no message.
struct ScriptMenuEntryText {
    std::string name, script;
};
MenuBarContent BuildMenuBarContentFrom(const char* scriptFolders,
                                       const std::vector<ScriptMenuEntryText>& configured);

class MenuBar_Tool : public brelTool {
public:
    MenuBar_Tool() = default;
    ~MenuBar_Tool() override = default;

    // Binds the bar to the pane and makes it active.
    void Init(brelView* pane);
    // The input pass: nothing (false) while the popup menu is open on the bar's pane.
    bool Input(brelView* pane);
    void Draw(brelView* pane) { Process(pane, 1); }
    // One pass: mode 0 input (true when the pointer is over the band), 1 draw.
    bool Process(brelView* pane, int32_t mode);
    // Runs (left click) or opens in a script editor (right click) the script of an item of the
    // script menu at the content index.
    void RunScript(int32_t title, int32_t item, bool rightClick);
    // The slot menus: "Load LUT..." / "Load Guide...", "Remove", then the active project's LUT
    // file names or guide names, built anew at each opening.
    void OpenLutMenu(int32_t slot);
    void OpenGuideMenu(int32_t slot);
    // A 30 x 30 icon box: in mode 1 the outline (red when on, grey when off, brighter when hot) and
    // the picture centred in it. Answers whether it is hot.
    bool IconButton(int32_t mode, int32_t left, int32_t top, bool on, Sprite* picture, bool hotAllowed);

    bool IsActive() const { return active; }
    bool BoundTo(brelView* pane) const { return active && view == pane; }
    // Unbinds: the pane that handles its next input binds it again.
    void Close();
    // The bar is bound to the application's main player view (its "Selection" title is hidden and
    // its "Project" menu has "Preferences..." disabled).
    bool BoundToMainPlayer() const;

    // The shown titles' content indices, in order, for the bound pane.
    std::vector<int32_t> ShownTitles() const;

    MenuBarContent content;
    brelView* view = nullptr;
    Engine2D* engine = nullptr;
    bool active = false;

private:
    void OpenMenu(int32_t kind, int32_t id, const std::vector<std::string>& items, const uint8_t* enable);
};

// The global bar's content from "Scripts:toolbar\" and the application's "SCRIPT_MENU=" entries.
void BuildMenuBarContent(MenuBar_Tool& bar);

// The global bar (null while none exists).
MenuBar_Tool* TheMenuBar();
