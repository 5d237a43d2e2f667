// The media items of a project: adding, naming and deleting them, and the lookups from a name, a
// graph library, a node or a cut-view cell to an item.
#include "app/App_Plx.h"
#include "media/items/ThumbItem.h"
#include "platform/Log.h"
#include "platform/StringUtil.h"
#include "project/GraphServices.h"
#include "project/ProjectServices.h"
#include "project/document/PlxProject.h"
#include "views/ReviewToolServices.h"
#include "views/PaneViews.h"

#include <algorithm>

namespace {

Thumb_Render* ItemsAsRender(Thumb_Item* item) {
    return dynamic_cast<Thumb_Render*>(item);
}

// Renames the rendered item's library after the item when the two names differ (case counts).
// The render engine may pick another unique name; the item keeps its own.
void ItemsFollowName(Thumb_Item* item) {
    Thumb_Render* rendered = ItemsAsRender(item);
    if (!rendered || !rendered->library || !item->name) return;
    const char* libraryName = Graph().LibraryName(rendered->library);
    if (libraryName && *item->name == libraryName) return;
    Graph().RenameLib(rendered->renderEngine, rendered->library, item->name->c_str());
}

} // namespace

std::string PlxProject::UniqueItemText(const char* wanted, bool exactFirst) const {
    std::string base = wanted;
    ToIdentifier(base.data());
    auto taken = [this](const std::string& text, bool exact) {
        return std::any_of(Items.begin(), Items.end(), [&](const Thumb_Item* item) {
            if (!item->name) return false;
            return exact ? *item->name == text : EqualsNoCase(item->name->c_str(), text.c_str());
        });
    };
    if (!taken(base, exactFirst)) return base;
    std::string unique;
    for (size_t n = Items.size();; ++n) {
        unique = base + std::to_string(n);
        if (!taken(unique, false)) return unique;
    }
}

void PlxProject::AddItem(Thumb_Item* item, void* page) {
    if (!item || std::find(Items.begin(), Items.end(), item) != Items.end()) return;
    Items.push_back(item);
    if (!item->name) {
        const char* wanted = nullptr;
        if (Thumb_Render* rendered = ItemsAsRender(item); rendered && rendered->library)
            wanted = Graph().LibraryName(rendered->library);
        item->name = UniqueItemText(wanted ? wanted : "newitem", true);
        ItemsFollowName(item);
    }
    MarkChanged();
}

const char* PlxProject::UniqueItemName(Thumb_Item* item, const char* name, bool exact) {
    if (!item) return nullptr;
    if (!name || (item->name && *item->name == name)) return item->Name();
    item->name = UniqueItemText(name, exact);
    ItemsFollowName(item);
    MarkChanged();
    return item->Name();
}

bool PlxProject::RefuseInUse(Thumb_Item* item) const {
    Thumb_Render* rendered = ItemsAsRender(item);
    GraphLibB* user = rendered && rendered->library ? Graph().LibraryUser(rendered->library) : nullptr;
    if (!user) return false;
    // Named by the item that owns the using library, in whichever open project holds it.
    PlxProject* owner = Projects().FindProjectOfGraph(user);
    Thumb_Item* showing = owner ? owner->FindItemByGraph(user) : FindItemByGraph(user);
    const char* name = showing && showing->name ? showing->Name() : Graph().LibraryName(user);
    LogPrintf(2, "ERROR: Item in use by sub '%s'\n", name ? name : "");
    return true;
}

bool PlxProject::DeleteItem(Thumb_Item* item) {
    // The project holds no reference to an item that is not in its list.
    if (!item || std::find(Items.begin(), Items.end(), item) == Items.end()) return true;
    if (RefuseInUse(item)) return false;
    const auto kept = std::remove(Items.begin(), Items.end(), item);
    Items.erase(kept, Items.end());
    ReviewTools().RemoveMouseItem(item);
    item->DecRef();
    return true;
}

Thumb_Item* PlxProject::FindItem(const char* name, bool exact) const {
    if (!name) return nullptr;
    for (Thumb_Item* item : Items)
        if (item->name && (exact ? *item->name == name : EqualsNoCase(item->name->c_str(), name)))
            return item;
    return nullptr;
}

Thumb_Item* PlxProject::GetItem(int32_t index) const {
    if (Items.empty()) return nullptr;
    return Items[size_t(std::clamp<int64_t>(index, 0, int64_t(Items.size()) - 1))];
}

Thumb_Item* PlxProject::NextItem(int32_t& cursor) const {
    if (cursor < 0 || size_t(cursor) >= Items.size()) return nullptr;
    return Items[size_t(cursor++)];
}

Thumb_Item* PlxProject::FindItemByGraph(GraphLibB* library) const {
    if (!library) return nullptr;
    for (Thumb_Item* item : Items)
        if (Thumb_Render* rendered = ItemsAsRender(item); rendered && rendered->library == library)
            return item;
    return nullptr;
}

Thumb_Item* PlxProject::FindItemByNodeGraph(BaseNode* node) const {
    GraphLibB* library = node ? Graph().GetNodeLibB(node) : nullptr;
    return library ? FindItemByGraph(library) : nullptr;
}

Thumb_Item* PlxProject::ItemOfNode(RenderNode* node) const {
    if (!node) return nullptr;
    BaseNode* base = Graph().NodeOf(node);
    if (base)
        for (Thumb_Item* item : Items)
            if (Thumb_Render* rendered = ItemsAsRender(item); rendered && rendered->node == base) return item;
    if (Graph().IsVersionNode(node)) {
        _TrackM* track = nullptr;
        int32_t clip = -1, version = -1;
        if (!Graph().LocateVersion(node, &track, &clip, &version) || !track) return nullptr;
        View_Cut* cut = ThePlx ? ThePlx->cutView : nullptr;
        return cut ? cut->GridItem(clip, version) : nullptr;
    }
    if (Graph().IsLoaderNode(node)) return base ? FindItemByNodeGraph(base) : nullptr;
    return nullptr;
}

Thumb_Item* PlxProject::FindOriginalItem(Thumb_Item* item) const {
    Thumb_Render* rendered = ItemsAsRender(item);
    if (!rendered) return nullptr;
    GraphLibB* owner = rendered->node ? Graph().GetNodeLibB(rendered->node) : nullptr;
    if (!owner) return item;
    const char* ownerName = Graph().LibraryName(owner);
    if (!ownerName) return nullptr;
    for (Thumb_Item* candidate : Items) {
        Thumb_Render* other = ItemsAsRender(candidate);
        const char* name = other && other->library ? Graph().LibraryName(other->library) : nullptr;
        if (name && std::string_view(name) == ownerName) return candidate;
    }
    return nullptr;
}

bool PlxProject::LocateItem(Thumb_Item* item, int32_t* clip, int32_t* version) const {
    View_Cut* cut = ThePlx ? ThePlx->cutView : nullptr;
    if (!item || !App_Plx::IsShown(cut)) return false;
    int32_t foundClip = 0, foundVersion = 0;
    if (!cut->FindGridItem(item, &foundClip, &foundVersion)) return false;
    if (clip) *clip = foundClip;
    if (version) *version = foundVersion;
    return true;
}
