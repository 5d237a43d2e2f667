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

namespace {

// The key of a name in the project's name index: folded as EqualsNoCase compares.
std::string ItemsFoldedKey(const std::string& name) {
    std::string key(name.c_str());
    ToLowerFolded(key.data());
    return key;
}

} // namespace

void PlxProject::SyncItemIndexes() const {
    if (itemSet.size() == Items.size()) return;
    itemSet.clear();
    itemsByFoldedName.clear();
    itemsByLibrary.clear();
    itemsByMainGraph.clear();
    for (Thumb_Item* item : Items) {
        itemSet.insert(item);
        IndexItemName(item, true);
    }
}

void PlxProject::IndexItemName(Thumb_Item* item, bool add) const {
    if (!item || !item->name || !itemSet.count(item)) return;
    const std::string key = ItemsFoldedKey(*item->name);
    if (add) {
        itemsByFoldedName[key].push_back(item);
        return;
    }
    const auto entry = itemsByFoldedName.find(key);
    if (entry == itemsByFoldedName.end()) return;
    std::vector<Thumb_Item*>& list = entry->second;
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
    if (list.empty()) itemsByFoldedName.erase(entry);
}

std::string PlxProject::UniqueItemText(const char* wanted, bool exactFirst) const {
    std::string base = wanted;
    ToIdentifier(base.data());
    SyncItemIndexes();
    auto taken = [this](const std::string& text, bool exact) {
        const auto entry = itemsByFoldedName.find(ItemsFoldedKey(text));
        if (entry == itemsByFoldedName.end()) return false;
        return std::any_of(entry->second.begin(), entry->second.end(),
                           [&](const Thumb_Item* item) { return !exact || *item->name == text; });
    };
    if (!taken(base, exactFirst)) return base;
    std::string unique;
    for (size_t n = Items.size();; ++n) {
        unique = base + std::to_string(n);
        if (!taken(unique, false)) return unique;
    }
}

void PlxProject::AddItem(Thumb_Item* item, void* page) {
    SyncItemIndexes();
    if (!item || itemSet.count(item)) return;
    Items.push_back(item);
    itemSet.insert(item);
    if (!item->name) {
        const char* wanted = nullptr;
        if (Thumb_Render* rendered = ItemsAsRender(item); rendered && rendered->library)
            wanted = Graph().LibraryName(rendered->library);
        item->name = UniqueItemText(wanted ? wanted : "newitem", true);
        ItemsFollowName(item);
    }
    IndexItemName(item, true);
    if (Thumb_Render* rendered = ItemsAsRender(item); rendered && rendered->library)
        itemsByLibrary.emplace(rendered->library, item);
    MarkChanged();
}

const char* PlxProject::UniqueItemName(Thumb_Item* item, const char* name, bool exact) {
    if (!item) return nullptr;
    if (!name || (item->name && *item->name == name)) return item->Name();
    SyncItemIndexes();
    // The item's own name counts as taken while the new one is found.
    std::string unique = UniqueItemText(name, exact);
    IndexItemName(item, false);
    item->name = std::move(unique);
    IndexItemName(item, true);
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
    SyncItemIndexes();
    if (!item || !itemSet.count(item)) return true;
    if (RefuseInUse(item)) return false;
    IndexItemName(item, false);
    itemSet.erase(item);
    // An entry left behind (the item's library changed since) is never used: a found entry counts
    // only for an item of the project.
    if (Thumb_Render* rendered = ItemsAsRender(item); rendered && rendered->library) {
        const auto known = itemsByLibrary.find(rendered->library);
        if (known != itemsByLibrary.end() && known->second == item) itemsByLibrary.erase(known);
    }
    Items.erase(std::remove(Items.begin(), Items.end(), item), Items.end());
    ReviewTools().RemoveMouseItem(item);
    item->DecRef();
    return true;
}

Thumb_Item* PlxProject::FindItem(const char* name, bool exact) const {
    if (!name) return nullptr;
    auto matches = [&](const Thumb_Item* item) {
        return item->name && (exact ? *item->name == name : EqualsNoCase(item->name->c_str(), name));
    };
    // Through the name index: the chats' paths look up every card's item by name, and a scan of
    // the list for each made showing a large sub quadratic. Only one match is surely the first of
    // the list; several, or none (a name set behind the index's back), are looked for in the list.
    SyncItemIndexes();
    if (const auto entry = itemsByFoldedName.find(ItemsFoldedKey(name)); entry != itemsByFoldedName.end()) {
        Thumb_Item* found = nullptr;
        int count = 0;
        for (Thumb_Item* item : entry->second)
            if (matches(item)) found = item, ++count;
        if (count == 1) return found;
    }
    for (Thumb_Item* item : Items)
        if (matches(item)) return item;
    return nullptr;
}

bool PlxProject::HoldsItem(Thumb_Item* item) const {
    SyncItemIndexes();
    return item && itemSet.count(item) != 0;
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
    SyncItemIndexes();
    if (const auto known = itemsByLibrary.find(library); known != itemsByLibrary.end()) {
        if (itemSet.count(known->second))
            if (Thumb_Render* rendered = ItemsAsRender(known->second);
                rendered && rendered->library == library)
                return known->second;
        itemsByLibrary.erase(known);
    }
    for (Thumb_Item* item : Items)
        if (Thumb_Render* rendered = ItemsAsRender(item); rendered && rendered->library == library) {
            itemsByLibrary[library] = item;
            return item;
        }
    return nullptr;
}

Thumb_Item* PlxProject::FindItemByMainGraph(BaseGraph* graph) const {
    if (!graph) return nullptr;
    auto mainGraphOf = [](Thumb_Item* item) {
        Thumb_Render* rendered = ItemsAsRender(item);
        return rendered && rendered->library ? Graph().MainGraph(rendered->library) : nullptr;
    };
    SyncItemIndexes();
    if (const auto known = itemsByMainGraph.find(graph); known != itemsByMainGraph.end()) {
        if (itemSet.count(known->second) && mainGraphOf(known->second) == graph) return known->second;
        itemsByMainGraph.erase(known);
    }
    for (Thumb_Item* item : Items)
        if (mainGraphOf(item) == graph) {
            itemsByMainGraph[graph] = item;
            return item;
        }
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
