#pragma once
// Media items as the project keeps them: Thumb_Item is one entry of a project's item list (a
// dropped file, a made item or a sub), shown as a card of 192 x 144 pixels times a scale with a
// current frame, its thumbnail picture and the metadata of that frame; Thumb_Render is the item
// that renders its media through a graph library of its own in the render engine. A sub is a
// Thumb_Render whose main graph holds a track. Whether an item is a Thumb_Render is told by its
// run-time type.
//
// Ownership: reference counted (orvel::Object). The constructor takes the first reference, which
// the creator hands to the owner (a project holds one reference to each item of its list) or
// releases. The project pointer is not counted. A Thumb_Render holds one use of its own graph
// library (and of its desktop library when it has one) and destroys its render instance when it
// goes. An item's thumbnail picture is lent by the process-wide pool of ThumbPicturePool.h.
//
// Threads: main thread only, except that the metadata worker may render the temporary item it
// made (flag 8) on its own thread.
#include "graph/GPULib.h"
#include "orvel/ThumbView.h"
#include "orvel/base/Object.h"
#include "platform/DateTime.h"
#include "platform/Stopwatch.h"
#include "platform/StrBuf.h"
#include "script/util/LiveObjects.h"

#include <optional>
#include <string>
#include <vector>

class AnimCurve;
class _Loader;
class BaseGraph;
class BaseNode;
class GraphLibB;
class MediaSource;
class MetaData;
class RenderLib;
class RenderPicture;
class RenderSystem;
class RenderTexture;
class brelView;
struct RenderInstance;
template <class T> class PtrArray;

class Thumb_Item : public orvel::Object, public orvel::ThumbViewItem {
public:
    // Position 0, 0, scale 1, render state 1 (processing), last saved frame -1, everything else
    // zero, null or empty; one reference taken for the creator. The item belongs to the project
    // (may be null).
    explicit Thumb_Item(PlxProject* owner = nullptr);
    // Releases the metadata, the thumbnail picture, the own texture, the media source with its
    // cache id, the name and the frame outputs; the scrubbing item forgets it.
    ~Thumb_Item() override;

    // ---- The rendering interface (the bare item has none of it) ----
    // File of the current frame ("_<frame>" before the extension for movies): a heap copy freed
    // with free(), or null.
    virtual char* GetFrameName() { return nullptr; }
    virtual char* GetFrameFile() { return nullptr; }
    virtual void SetTimeOffset(int32_t value) { timeOffset = value; }
    // Clamps (or wraps) the frame into the item's length and drops the old frame's images.
    virtual void SetFrame(int64_t frame, bool wrap) {}
    virtual void RequestRender() {}
    virtual void PrevFrame(bool wrap) {}
    virtual void NextFrame(bool wrap) {}
    virtual int32_t GetWidth() { return 0; }
    virtual int32_t GetHeight() { return 0; }
    virtual int32_t GetCardWidth() { return 0; }
    virtual int32_t GetCardHeight() { return 0; }
    int32_t GetLength() override { return 0; }
    virtual Thumb_Item* GetItem() { return this; }
    // Renders the current frame: flag 2 into the thumbnail picture, flag 8 only its metadata.
    // Answers the render state (0 shown, 1 processing, 2 missing); *isMovie (when given) is set
    // when the frame's first output is a movie file.
    virtual int32_t Render(brelView* view, bool* isMovie, int32_t flags) { return 0; }
    // Drops the render instance's GPU state.
    virtual void FreeRender() {}

    // ---- What orvel::ThumbView asks of its item ----
    void SetFrame(int32_t frame, bool wrap) override { SetFrame(int64_t(frame), wrap); }
    // The view's window does not name a pane: the render continues no view. output, when given,
    // is a bool that receives the is-movie answer.
    void Render(NativeHandle window, void* output, uint32_t flags) override;
    // The touch time becomes the current UTC time.
    void StampTime() override;
    // The card through DrawThumbItem (ThumbCard.h): flag selects, a mode other than 0 adds the
    // details.
    void DrawCard(float opacity, bool flag, int32_t mode) override;

    // ---- Frame images ----
    // FreeRender when forced or when the render state is not 1 (processing).
    virtual void ReleaseRender(bool force);
    // Gives the pool picture back, releases the own texture, the media source (and with it the
    // cache id) and the metadata.
    void ReleaseImages();
    // *out receives the metadata record of the shown frame, with a reference for the caller when
    // it is not null; true when it is not null.
    virtual bool GetMetaData(MetaData** out);

    // ---- Geometry and pointer, in the calling view's canvas coordinates ----
    // The rectangle x, y, width, height meets the card; touching edges count.
    bool IntersectsRect(int32_t x, int32_t y, int32_t width, int32_t height) const;
    bool ContainsPoint(PointI point) const;
    // The card's scrub interaction (drag id 4): true when it changed the frame in this call. *hot
    // tells whether the pointer is over the scrub strip; *ended (when given) is set when the drag
    // ended because the left button was up.
    bool Scrub(brelView* view, PointI point, bool* hot, bool mayStart, bool* ended);
    // The item that runs the scrub drag of the process; null when none.
    static Thumb_Item* ScrubbingItem();

    // ---- Creation information ----
    // Null: the current UTC time; otherwise "YYYYMMDD-HHMMSS", read by position.
    void SetCreationTime(const char* text);
    // "%04d%02d%02d-%02d%02d%02d" of the creation time, freed by the caller with free().
    char* GetCreationTime() const;
    // Null empties it.
    void SetCreationUser(const char* text);

    // ---- Media settings of the item's loader (nothing without a loader) ----
    bool GetConversion(bool* bypass, int32_t* black, int32_t* white, float* stockGamma, float* convGamma);
    void SetConversion(bool bypass, int32_t black, int32_t white, float stockGamma, float convGamma);
    bool GetSettings(float* aspectX, float* aspectY, float* speed);
    void SetSettings(float aspectX, float aspectY, float speed);
    // The loader's LUT file name; empty without a loader or LUT.
    std::string GetLUT();
    // A name that is not empty is also registered with the item's project.
    void SetLUT(const char* file);
    // A named mode ("$...") as one text, a pair mode as name, value, name, value, ...
    void GetStereoMode(std::vector<StrBuf>& out);
    // One text names a mode; more are taken two at a time as pairs (an odd last one is ignored);
    // none clears the mode. The render is not refreshed.
    void SetStereoMode(const std::vector<const char*>& texts);

    // ---- The thumbnail picture pool (ThumbPicturePool.cpp) ----
    // Makes sure the item holds a pool picture; true when it then holds one.
    bool AcquireThumbPicture();
    // The own texture (a thumbnail kept in main memory) goes back into a pool picture.
    void AdoptRenderedThumb();
    // The pool picture's pixels move into the own texture and the slot goes back.
    void DetachThumbPicture();

    // ---- The thumbnail cache (ThumbCache.cpp) ----
    // Writes the pool picture to the item's cache file as a 192 x 144 JPEG, once per shown frame;
    // nothing while the cache is off ("THUMBCACHE="). A failed write is reported and ignored.
    void SaveThumb();

    // The name, null until the project names the item.
    const char* Name() const { return name ? name->c_str() : nullptr; }

    RenderTexture* ownPicture = nullptr; // one reference; null when none
    std::optional<std::string> name;
    RenderSystem* renderSystem = nullptr;  // not owned
    RenderPicture* thumbPicture = nullptr; // lent by the pool; null when none
    bool cacheFailed = false;
    // The card's centre and scale are orvel::ThumbViewItem's positionX, positionY and scale.
    int32_t currentFrame = 0;
    int32_t lastRenderedFrame = 0;
    int32_t timeOffset = 0;
    int32_t chatLineOffset = 0;
    bool scrubHot = false;
    int32_t renderState = 1; // 0 shown, 1 processing, 2 missing
    bool used = false;
    DateTime creationTime; // UTC
    std::string creationUser;
    DateTime touchTime; // UTC
    int32_t mediaWidth = 0, mediaHeight = 0;
    uint32_t nextCheckTime = 0;
    FrameResult frameResult;
    MetaData* metaData = nullptr; // counted: the frame result's metadata record
    uint64_t cacheId = 0;
    MediaSource* mediaSource = nullptr; // one reference; null when none
    int32_t lastSavedFrame = -1;

    // Scripts hold items by the handle of this mark, under the class name "Thumb_Item".
    static constexpr const char* LiveClassName = "Thumb_Item";
    LiveMark liveMark{this, LiveClassName};

protected:
    // FreeRender (when needed) and RequestRender after a loader setting changed.
    void RefreshRender();
    // The three first steps of ReleaseImages.
    void ReleasePictures();
};

class Thumb_Render : public Thumb_Item {
public:
    // An item that renders through the render engine (may be null), with no library yet; the
    // render system is the engine's.
    Thumb_Render(RenderLib* engine, PlxProject* owner);
    // Releases the render, the desktop and comp libraries and the render instance.
    ~Thumb_Render() override;

    // Makes the item's own library "comp" (the render engine makes the name unique) with a graph
    // "comp" as its main graph, and names the item after the library. False when no library was
    // made. An older library of the item is given back first.
    bool CreateLibrary(RenderLib* engine);
    // The item is shown under a node (a clip version) of a library's graph.
    void SetNode(PlxProject* project, GraphLibB* ownerLib, BaseGraph* graph, BaseNode* ownerNode);
    // Builds the render instance: stand-alone through the "desktop" library's "linked" graph,
    // under a version from the owner node through a time curve.
    void CreateRenderInstance(int32_t flags);

    using Thumb_Item::Render;
    using Thumb_Item::SetFrame;
    char* GetFrameName() override;
    char* GetFrameFile() override;
    void SetFrame(int64_t frame, bool wrap) override;
    void RequestRender() override;
    void PrevFrame(bool wrap) override { SetFrame(int64_t(currentFrame) - 1, wrap); }
    void NextFrame(bool wrap) override { SetFrame(int64_t(currentFrame) + 1, wrap); }
    int32_t GetWidth() override { return 192; }
    int32_t GetHeight() override { return 144; }
    int32_t GetCardWidth() override { return GetWidth(); }
    int32_t GetCardHeight() override { return GetHeight(); }
    int32_t GetLength() override;
    int32_t Render(brelView* view, bool* isMovie, int32_t flags) override;
    void FreeRender() override;
    // The item's media changed on disk (its comp references were read again): the render is
    // dropped and the shown frame rendered anew. The kind (11 from the comp scan) is the caller's
    // reason; every kind does the same.
    virtual void Reload(int32_t kind);

    GraphLibB* desktopLibrary = nullptr; // one use; null until built
    BaseGraph* linkedGraph = nullptr;
    PlxProject* ownerProject = nullptr;
    GraphLibB* ownerLibrary = nullptr; // null: stand-alone
    BaseGraph* ownerGraph = nullptr;
    BaseNode* node = nullptr; // the owner node under which the media lies; null when none
    int32_t defaultStart = 0, defaultEnd = 0;
    RenderLib* renderEngine = nullptr;
    GraphLibB* library = nullptr;            // the comp library: one use; null when none
    PtrArray<BaseNode>* nodeArray = nullptr; // owned
    BaseNode* rootNode = nullptr;
    bool updatePending = false;
    bool farming = false;
    int32_t farmPercent = 0;
    bool needsRender = false; // a comp of the item has frames left to render
    bool renderWait = false;
    Stopwatch renderTimer;
    int32_t proxyMask = 0;
    RenderInstance* renderInstance = nullptr;
};

// The loader node behind a rendered item: down the owner node's inputs to a loader or a
// reference, else in the main graph of the item's own library. Null for a bare item.
_Loader* GetThumbItemLoader(Thumb_Item* item);
// The file-name part of the item's frame name (empty when it has none).
void GetFrameDisplayName(Thumb_Item* item, StrBuf& out);
// The short form of the path of the first reference of the item's loader (from its first "..."
// when abbreviated); empty when the loader has no reference with an output.
void GetRefDisplayName(Thumb_Item* item, StrBuf& out);
// The active project's frame size (0 by 0 without one); the item is not read.
void ActiveProjectSize(Thumb_Item* item, int32_t size[2]);
