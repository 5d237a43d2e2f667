#pragma once
// Media items as the project keeps them: Thumb_Item is one entry of a project's item list (a
// dropped file, a made item or a sub), shown as a thumbnail; Thumb_Render is the item that renders
// its media through a graph library of its own in the render engine. A sub is a Thumb_Render whose
// main graph holds a track. Whether an item is a Thumb_Render is told by its run-time type.
//
// Ownership: reference counted (orvel::Object): a new item has count 0 and whoever keeps it takes
// a reference; a project holds one reference to each item of its list. The project pointer is not
// counted. A Thumb_Render holds one use of its own graph library and gives it back when it goes.
//
// Threads: main thread only.
#include "orvel/base/Object.h"
#include "platform/DateTime.h"
#include "script/util/LiveObjects.h"

#include <optional>
#include <string>

class BaseNode;
class GraphLibB;
class RenderLib;

class Thumb_Item : public orvel::Object {
public:
    // The creation time (local) and the creating user are taken now; the item belongs to the
    // project (may be null) and has no name yet.
    explicit Thumb_Item(PlxProject* owner = nullptr);
    ~Thumb_Item() override;

    // Frees the item's render instance (force: also one that is in use). Nothing to free yet.
    virtual void ReleaseRender(bool force) {}

    // The name, null until the project names the item.
    const char* Name() const { return name ? name->c_str() : nullptr; }

    std::optional<std::string> name;
    DateTime creationTime;
    std::string creationUser;

    // Scripts hold items by the handle of this mark, under the class name "Thumb_Item".
    static constexpr const char* LiveClassName = "Thumb_Item";
    LiveMark liveMark{this, LiveClassName};
};

class Thumb_Render : public Thumb_Item {
public:
    // An item that renders through the render engine, with no library yet.
    Thumb_Render(RenderLib* engine, PlxProject* owner);
    // Gives back the use of the item's library.
    ~Thumb_Render() override;

    // Makes the item's own library with a "comp" graph as its main graph (the render engine makes
    // the library's name unique) and names the item after the library. False when no library was
    // made. An older library of the item is given back first.
    bool CreateLibrary(RenderLib* engine);

    RenderLib* renderEngine = nullptr;
    GraphLibB* library = nullptr; // one use; null when none
    BaseNode* node = nullptr;     // the node under which the media lies; null when none
};
