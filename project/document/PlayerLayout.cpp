// The least player-layout tool: layouts, viewers and their stored values.
#include "project/document/PlayerLayout.h"

#include "media/items/ThumbItem.h"
#include "platform/StringUtil.h"
#include "project/GraphServices.h"
#include "project/document/PlxProject.h"

#include <algorithm>

namespace {

// The name made an identifier; when an entry of the list (skip excepted) has it with ASCII case
// ignored, "%s%d" with the first number from the list's size up that none has.
template <class List, class Entry>
std::string PlayerLayoutUniqueName(const char* wanted, const List& list, const Entry* skip) {
    // The name is made an identifier before the search, so the comparison sees the form that will
    // be stored. With "viewer" and "viewer1" in the list, a wish for "viewer" is taken, counting
    // starts at the size 2, and "viewer2" is returned. The loop ends because a finite list can
    // only hold so many numbered names.
    std::string base = wanted;
    ToIdentifier(base.data());
    auto taken = [&](const std::string& text) {
        return std::any_of(list.begin(), list.end(), [&](const auto& entry) {
            return entry.get() != skip && EqualsNoCase(entry->name.c_str(), text.c_str());
        });
    };
    std::string unique = base;
    for (size_t n = list.size(); taken(unique); ++n)
        unique = base + std::to_string(n);
    return unique;
}

// Lets a null name from the graph services be assigned to a std::string, which must not be given a
// null pointer.
const char* PlayerLayoutText(const char* text) {
    return text ? text : "";
}

} // namespace

// ---- LayoutViewport ----

void LayoutViewport::GetWorldRangeX(float* left, float* right) const {
    // Either pointer may be null when the caller wants only one edge.
    if (left) *left = m_Left;
    if (right) *right = m_Right;
}

void LayoutViewport::GetWorldRangeY(float* first, float* second) const {
    // The first value is the top edge and the second the bottom, in the order SetWorldRange stores
    // them; no sorting is done.
    if (first) *first = m_Top;
    if (second) *second = m_Bottom;
}

void LayoutViewport::SetWorldRange(float left, float top, float right, float bottom) {
    m_Left = left;
    m_Top = top;
    m_Right = right;
    m_Bottom = bottom;
}

bool LayoutViewport::HasRange() const {
    // Four zeros stand for "no range", so one edge other than zero is enough: 0, 0, 1, 1 counts as
    // a range.
    return m_Left != 0 || m_Right != 0 || m_Top != 0 || m_Bottom != 0;
}

// ---- Viewers ----

layoutViewer::layoutViewer(PlayerLayout_Layout* owner, std::string viewerName)
    : layout(owner), name(std::move(viewerName)) {}

void layoutViewer::GetPosition(int32_t* columnOut, int32_t* rowOut) const {
    if (columnOut) *columnOut = column;
    if (rowOut) *rowOut = row;
}

void layoutViewer::SetPosition(int32_t newColumn, int32_t newRow) {
    column = newColumn;
    row = newRow;
}

// The item is looked up anew on each call by its library's name, so no item pointer is kept that
// could outlive the item. The first rendered item in project order whose library has exactly the
// stored name, case included, is returned. The stored project, graph and node names play no part
// in the search.
Thumb_Item* layoutViewer::GetSourceItem(bool* isTrack) {
    // Written before the first return, so the caller gets a defined value even when nothing is
    // found.
    if (isTrack) *isTrack = false;
    PlxProject* owner = layout->tool->project;
    if (!owner || sourceLibrary.empty()) return nullptr;
    for (Thumb_Item* item : owner->Items) {
        auto* rendered = dynamic_cast<Thumb_Render*>(item);
        if (!rendered || !rendered->library) continue;
        const char* libraryName = Graph().LibraryName(rendered->library);
        if (!libraryName || sourceLibrary != libraryName) continue;
        if (isTrack) *isTrack = Graph().GraphHasTrack(Graph().MainGraph(rendered->library));
        return item;
    }
    return nullptr;
}

// Stores names instead of the pointer, which GetSourceItem later resolves through the library
// name. The old source is cleared first, so null, an item that is no Thumb_Render or one without a
// library leaves the viewer with no source. The frame offset goes back to 0 because it belonged to
// the former source.
void layoutViewer::SetSourceItem(Thumb_Item* item) {
    PlxProject* owner = layout->tool->project;
    sourceProject.clear();
    sourceLibrary.clear();
    sourceGraph.clear();
    sourceNode.clear();
    frameOffset = 0;
    if (auto* rendered = dynamic_cast<Thumb_Render*>(item); rendered && rendered->library) {
        sourceProject = owner ? owner->Name : "";
        sourceLibrary = PlayerLayoutText(Graph().LibraryName(rendered->library));
        sourceGraph = PlayerLayoutText(Graph().GraphName(Graph().MainGraph(rendered->library)));
        sourceNode = PlayerLayoutText(Graph().NodeName(rendered->node));
    }
    layout->tool->MarkProjectChanged();
}

// An unknown name, or a tool without a project, returns false and keeps the present source. True
// means that the item was found, not that it has a library to show.
bool layoutViewer::SetSourceItemName(const char* itemName) {
    PlxProject* owner = layout->tool->project;
    Thumb_Item* item = owner ? owner->FindItem(itemName, false) : nullptr;
    if (!item) return false;
    SetSourceItem(item);
    return true;
}

// ---- Layouts ----

PlayerLayout_Layout::PlayerLayout_Layout(PlayerLayout_Tool* owner, std::string layoutName)
    : tool(owner), name(std::move(layoutName)) {}

layoutViewer* PlayerLayout_Layout::ViewerCreate(const char* viewerName) {
    // Null and empty both fall back to "viewer". The unique name is worked out before the new
    // entry joins the list, so the first viewer stays "viewer" and a second one becomes "viewer1".
    const char* wanted = viewerName && *viewerName ? viewerName : "viewer";
    viewers.push_back(std::make_unique<layoutViewer>(
        this, PlayerLayoutUniqueName(wanted, viewers, (layoutViewer*)nullptr)));
    tool->MarkProjectChanged();
    // The layout owns the viewer. The pointer stays valid while the vector grows, since only the
    // owning pointers move, and ends with DeleteViewer or the layout.
    return viewers.back().get();
}

void PlayerLayout_Layout::DeleteViewer(layoutViewer* viewer) {
    // The last viewer is kept, so deleting cannot empty a layout. The match is by address, so a
    // viewer of another layout is not found here and nothing is erased.
    if (viewers.size() >= 2) {
        auto found = std::find_if(viewers.begin(), viewers.end(),
                                  [viewer](const auto& entry) { return entry.get() == viewer; });
        if (found != viewers.end()) viewers.erase(found);
    }
    tool->MarkProjectChanged();
}

// Case is ignored as in PlayerLayoutUniqueName, so names given out there cannot be ambiguous here.
layoutViewer* PlayerLayout_Layout::FindViewer(const char* viewerName) const {
    if (!viewerName) return nullptr;
    for (const auto& viewer : viewers)
        if (EqualsNoCase(viewer->name.c_str(), viewerName)) return viewer.get();
    return nullptr;
}

layoutViewer* PlayerLayout_Layout::GetViewer(int32_t index) const {
    if (viewers.empty()) return nullptr;
    // An index out of range gives the first viewer: with three viewers, both -1 and 3 return
    // viewer 0. Null comes back only for an empty layout.
    if (index < 0 || size_t(index) >= viewers.size()) return viewers.front().get();
    return viewers[size_t(index)].get();
}

// ---- The tool ----

PlayerLayout_Tool::PlayerLayout_Tool(PlxProject* owner) {
    project = owner;
    // Added directly instead of through LayoutCreate, so building the tool does not mark the
    // project as changed.
    layouts.push_back(std::make_unique<PlayerLayout_Layout>(this, "default"));
    active = layouts.front().get();
}

PlayerLayout_Tool::~PlayerLayout_Tool() = default;

PlayerLayout_Layout* PlayerLayout_Tool::LayoutCreate(const char* layoutName) {
    // The layout joins the list under an empty name and is then named by RenameLayout, so it
    // already counts towards the size where numbering starts. Creating "default" beside the
    // initial layout therefore gives "default2".
    layouts.push_back(std::make_unique<PlayerLayout_Layout>(this, std::string()));
    RenameLayout(layouts.back().get(), layoutName ? layoutName : "");
    MarkProjectChanged();
    return layouts.back().get();
}

PlayerLayout_Layout* PlayerLayout_Tool::LayoutGet(const char* layoutName) const {
    if (!layoutName) return nullptr;
    for (const auto& layout : layouts)
        if (EqualsNoCase(layout->name.c_str(), layoutName)) return layout.get();
    return nullptr;
}

void PlayerLayout_Tool::LayoutDelete(PlayerLayout_Layout* layout) {
    // Protection goes by the current name, not by position: whichever layout is called "default",
    // in any case, cannot be deleted.
    if (!layout || EqualsNoCase(layout->name.c_str(), "default")) return;
    auto found = std::find_if(layouts.begin(), layouts.end(),
                              [layout](const auto& entry) { return entry.get() == layout; });
    if (found == layouts.end()) return;
    layouts.erase(found);
    // The active pointer does not own its layout, so it has to leave the erased one; it moves to
    // the first that remains, or to null when none does.
    if (active == layout) active = layouts.empty() ? nullptr : layouts.front().get();
    MarkProjectChanged();
}

PlayerLayout_Layout* PlayerLayout_Tool::LayoutActivate(PlayerLayout_Layout* layout) {
    // The layout is resolved by name within this tool, so active always points to an entry of its
    // own list. Null or an unknown name keeps the present layout, and the return value tells which
    // one is active.
    if (PlayerLayout_Layout* named = layout ? LayoutGet(layout->name.c_str()) : nullptr) active = named;
    return active;
}

PlayerLayout_Layout* PlayerLayout_Tool::LayoutAt(int32_t index) const {
    if (layouts.empty()) return nullptr;
    // Same fallback as GetViewer: an index out of range gives the first layout.
    if (index < 0 || size_t(index) >= layouts.size()) return layouts.front().get();
    return layouts[size_t(index)].get();
}

// A null name changes nothing, while an empty one becomes "layout". With "default" and "a" in the
// list, renaming "a" to "a" gives "a2".
void PlayerLayout_Tool::RenameLayout(PlayerLayout_Layout* layout, const char* layoutName) {
    if (!layout || !layoutName) return;
    // The layout's own name counts as taken: renaming to it gives a numbered name.
    layout->name =
        PlayerLayoutUniqueName(*layoutName ? layoutName : "layout", layouts, (PlayerLayout_Layout*)nullptr);
}

void PlayerLayout_Tool::MarkProjectChanged() {
    // A tool without a project can still be edited; there is then nothing to mark.
    if (project) project->SetNeedsSaving(true);
}
