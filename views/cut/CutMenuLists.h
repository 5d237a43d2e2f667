#pragma once
// The lists of the cut view's menu bar: the recent projects, the subs of the active project, its
// playlists (one view each that draws its rows itself and hit-tests them by row height) and the
// pending status and assignment notifications (a four-column list view in a menu row).
//
// The row lists never change the model themselves: a click, or an item of a row's action menu
// (opened from the rightmost 20 pixels of the row), calls project and application operations or
// runs generated Lua text. Their entries are rebuilt at every refresh and, for the sub and
// playlist lists, at every opening; an action menu that outlives a rebuild does nothing.
//
// Ownership: tag-list factories as the toolkit's; the menu bar holds them in its child tree.
// Threads: main thread only.
#include "orvel/Menus/Menu.h"
#include "platform/StrBuf.h"

#include <cstdint>
#include <string>
#include <vector>

class PlxProject;
class Thumb_Item;
class _trackPlaylist;
struct RecentProject;

namespace orvel {

class ListView;

// The rows, the pointer and the action menu that the three row lists share.
class MenuRowList : public View {
public:
    explicit MenuRowList(TagList* creation = nullptr);

    // The text line of row k: y + 5 + h + k * (h + 12), with h the row text height.
    int32_t RowTextY(int32_t row) const;
    // The row under a window y (the division truncates toward zero); -1 for none.
    int32_t RowAt(int32_t py) const;
    // The window x lies in the action zone (the rightmost 20 pixels).
    bool InActionZone(int32_t px) const;

    void DrawSelf() override;
    // The hot row follows the pointer. Both input operations answer handled.
    bool MouseMove(uint32_t modifiers) override;
    // In the action zone: the row's action menu at (x + w, y + row * (h + 12) + 5); elsewhere
    // on a row its click, then the hosting bar closes its menus.
    bool LeftButtonDown(uint32_t modifiers) override;

    virtual int32_t RowCount() const = 0;
    // "Load"/the project name, the sub or playlist name.
    virtual std::string RowText(int32_t row) const = 0;
    // The project list's path column; empty for the others.
    virtual std::string RowPath(int32_t row) const { return {}; }
    virtual bool IsCurrentRow(int32_t row) const = 0;
    virtual void ClickRow(int32_t row) = 0;
    // The labels of the row's action menu, and whether they are disabled.
    virtual std::vector<const char*> ActionLabels() const = 0;
    virtual bool ActionsDisabled() const { return false; }
    // An action of the row's menu, still for the entries it was opened on.
    virtual void RunAction(int32_t row, int32_t action) = 0;

    // The window position of the last action menu (tests).
    int32_t menuX = 0, menuY = 0;
    int32_t textHeight = 1; // measured at every draw
    int32_t nameWidth = 70;
    int32_t hotRow = -1;
    bool overAction = false;
    // Raised at every rebuild: an action menu remembers the generation it was opened on.
    uint32_t generation = 0;

protected:
    // The width of a text in the list font; 0 without a drawing context.
    static int32_t MeasureText(const char* text);
    // The window's pointer position; false without a window.
    bool PointerPos(int32_t& px, int32_t& py);
    void Rebuilt() {
        ++generation;
        hotRow = -1;
        overAction = false;
    }

private:
    static intptr_t ActionChosen(void* target, Object* sender, uint32_t message, int32_t id, void* data,
                                 TagList* tags);
    int32_t menuRow = -1;
    uint32_t menuGeneration = 0;
};

class ProjectListItem : public MenuRowList {
public:
    struct Entry {
        StrBuf path;
        StrBuf displayPath;
        PlxProject* project = nullptr; // open project or null
        RecentProject* recent = nullptr;
    };
    explicit ProjectListItem(TagList* creation = nullptr);
    // The recent-project list, in order; minimum width path column + name column + 70.
    void Refresh();
    // Opens, then takes the focus of its tool window.
    void Open() override;
    bool LeftButtonDown(uint32_t modifiers) override;

    int32_t RowCount() const override { return int32_t(entries.size()); }
    std::string RowText(int32_t row) const override;
    std::string RowPath(int32_t row) const override;
    bool IsCurrentRow(int32_t row) const override;
    void ClickRow(int32_t row) override;
    std::vector<const char*> ActionLabels() const override;
    void RunAction(int32_t row, int32_t action) override;

    std::vector<Entry> entries;
    int32_t pathWidth = 70;

private:
    // The entry's project when it is still open, else null.
    PlxProject* OpenProject(const Entry& entry) const;
    void QueueLoad(const Entry& entry, bool lock, bool readOnly);
};

class SubListItem : public MenuRowList {
public:
    explicit SubListItem(TagList* creation = nullptr);
    // The subs of the active project; minimum width name column + 60.
    void Refresh();
    // No entries (the project goes away).
    void Clear();
    void Open() override;

    int32_t RowCount() const override { return int32_t(entries.size()); }
    std::string RowText(int32_t row) const override;
    bool IsCurrentRow(int32_t row) const override;
    void ClickRow(int32_t row) override;
    std::vector<const char*> ActionLabels() const override;
    bool ActionsDisabled() const override;
    void RunAction(int32_t row, int32_t action) override;

    std::vector<Thumb_Item*> entries;
};

class PlaylistListItem : public MenuRowList {
public:
    explicit PlaylistListItem(TagList* creation = nullptr);
    // The playlists of the active project; minimum width name column + 60.
    void Refresh();
    void Clear();
    void Open() override;

    int32_t RowCount() const override { return int32_t(entries.size()); }
    std::string RowText(int32_t row) const override;
    bool IsCurrentRow(int32_t row) const override;
    void ClickRow(int32_t row) override;
    std::vector<const char*> ActionLabels() const override;
    bool ActionsDisabled() const override;
    void RunAction(int32_t row, int32_t action) override;

    std::vector<_trackPlaylist*> entries;
};

// The notification menu's first row: "Clip", "Changed", "Old", "New".
class NotifyListItem : public ContainerItem {
public:
    explicit NotifyListItem(TagList* creation = nullptr);
    // The pending changes of the active project, the old and new values coloured from the MIcon
    // "Assign" or "Status" entry (white for other kinds and entries without a colour).
    void Refresh();
    void Clear();

    ListView* list = nullptr; // the hosted view
};

// The sub whose script a sub-list click runs, and the playlist "Create" script of the menu bar.
std::string LoadSubClickScript(const char* subName);
std::string CreatePlaylistScript(const char* subName, const char* trackName);

// The active project's playlist the cut view shows (its play path), else null.
_trackPlaylist* CurrentCutPlaylist();
// The sub loaded in the cut view, else null.
Thumb_Item* LoadedCutSub();

template <class... A> ProjectListItem* NewProjectListItem(const A&... args) {
    return NewObject<ProjectListItem>(args...);
}
template <class... A> SubListItem* NewSubListItem(const A&... args) {
    return NewObject<SubListItem>(args...);
}
template <class... A> PlaylistListItem* NewPlaylistListItem(const A&... args) {
    return NewObject<PlaylistListItem>(args...);
}
template <class... A> NotifyListItem* NewNotifyListItem(const A&... args) {
    return NewObject<NotifyListItem>(args...);
}

} // namespace orvel
