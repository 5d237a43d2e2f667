#pragma once
// orvel::ViewCutMenuBar: the menu bar of the main tool window. Left to right: the pending
// notifications, the proxy mode and group, the clip filter's Filter, Status and Assign selections,
// the project's edit state (viewing, locked, editing; it blinks after a refused edit), and, pushed
// to the right edge, the active project, the sub loaded in the cut view and the cut view's
// playlist, each with its list (CutMenuLists.h).
//
// The bar follows the active project through the application's project hooks and five project
// listeners (proxy, lock, status, selection, content), and the MIcon tables through the MIcon
// hooks; it never changes the model itself but calls project and application operations or runs
// generated Lua text. The Filter, Status and Assign selections are compiled into the project's
// clip filter (BuildMenuFilter).
//
// Ownership: reference counted (made by the maker that linking the cut view installs into the
// main tool window); the entries are its child tree, the bar keeps plain pointers to them.
// Threads: main thread only.
#include "orvel/Menus/Menu.h"
#include "platform/StrBuf.h"

#include <cstdint>

class PlxProject;

namespace orvel {

class NotifyListItem;
class ProjectListItem;
class SubListItem;
class PlaylistListItem;

class ViewCutMenuBar : public MenuBar {
public:
    explicit ViewCutMenuBar(TagList* creation = nullptr);
    ~ViewCutMenuBar() override;

    // The edit-state entry blinks for the next 12 ticks.
    void StartBlink() { blinkCount = 12; }
    // The background (red while viewing with "SHOWREDBAR"), then the bar.
    void DrawSelf() override;
    // Each tick of a running blink counts down and refreshes the edit-state entry.
    void Notify(uint32_t counter) override;

    void RebuildAssignMenu();
    void RebuildStatusMenu();
    void RebuildFilterMenu();
    void SelectAssign(int32_t index);
    void SelectStatus(int32_t index);
    void SelectFilter(int32_t index);
    void UpdateEditState();
    // The project hooks' message: 0x60020000 going away, 0x60020001 activated, 0x30020000 renamed.
    void OnProjectEvent(uint32_t message, TagList* tags);
    void OnMiconChanged();
    void OnProxyChanged();
    void OnSelectionChanged();
    void OnContentChanged();
    void OnNotificationsChanged();

    // The process-wide proxy labels: "Base", "Mirror", then levels 2 to 5 (made by the constructor).
    static char ProxyLabels[6][80];
    // The label of a proxy level ("Proxy 1 (50% DPX@90)"); "Proxy n (?]" without one.
    static void FormatProxyLabel(char* out, size_t size, int32_t levelId);

    MenuItem* proxyItem = nullptr;
    MenuItem* assignItem = nullptr;
    MenuItem* statusItem = nullptr;
    MenuItem* filterItem = nullptr;
    MenuItem* editStateItem = nullptr;
    MenuItem* notifyItem = nullptr;
    NotifyListItem* notifyList = nullptr;
    Menu* proxyMenu = nullptr;
    Menu* editStateMenu = nullptr;
    Menu* filterMenu = nullptr;
    Menu* statusMenu = nullptr;
    Menu* assignMenu = nullptr;
    int32_t assignIndex = 0;
    int32_t statusIndex = 0;
    int32_t filterIndex = 0;
    StrBuf statusName;
    StrBuf assignName;
    StrBuf filterName;
    MenuItem* projectItem = nullptr;
    MenuItem* subItem = nullptr;
    MenuItem* playlistItem = nullptr;
    ProjectListItem* projectList = nullptr;
    SubListItem* subList = nullptr;
    PlaylistListItem* playlistList = nullptr;
    int32_t blinkCount = 0;

private:
    struct Selection;
    Selection SelectionOf(int32_t which);
    void RebuildMenu(int32_t which);
    void ShowSelection(int32_t which);
    void AddListeners(PlxProject* project);
    void RemoveListeners(PlxProject* project);
    // The submenu entries' actions (hook id = the action).
    static intptr_t MenuAction(void* target, Object* sender, uint32_t message, int32_t id, void* data,
                               TagList* tags);
    static intptr_t SelectRow(void* target, Object* sender, uint32_t message, int32_t id, void* data,
                              TagList* tags);
    static intptr_t ProjectHook(void* target, Object* sender, uint32_t message, int32_t id, void* data,
                                TagList* tags);
    static intptr_t ListenerHook(void* target, Object* sender, uint32_t message, int32_t id, void* data,
                                 TagList* tags);
    // The project the listeners are on (null: none).
    PlxProject* listenedProject = nullptr;
};

template <class... A> ViewCutMenuBar* NewViewCutMenuBar(const A&... args) {
    return NewObject<ViewCutMenuBar>(args...);
}

} // namespace orvel
