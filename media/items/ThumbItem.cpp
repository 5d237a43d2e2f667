// Media items: the card geometry and scrubbing, creation stamp, the loader's media settings and
// the images of the shown frame.
#include "media/items/ThumbItem.h"

#include "engine/RenderSystem.h"
#include "engine/WinView.h"
#include "graph/NodeKinds.h"
#include "graph/RenderNode.h"
#include "graph/RenderLib.h"
#include "graph/Tracks.h"
#include "media/cache/base/FileCache.h"
#include "media/items/ThumbCard.h"
#include "media/items/ThumbPicturePool.h"
#include "media/metadata/MetaData.h"
#include "orvel/DragValue.h"
#include "platform/DateTime.h"
#include "platform/Window.h"
#include "project/ProjectServices.h"
#include "settings/base/StereoModes.h"

#include <cmath>
#include <ctime>
#include <memory>

namespace {

// The one item that runs the scrub drag (drag id 4) of the process.
Thumb_Item* g_ScrubbingItem = nullptr;
// Scrub compares the active drag with this id and g_ScrubbingItem together, since the id alone
// does not tell which item is being scrubbed.
constexpr int32_t kScrubDragId = 4;

} // namespace

Thumb_Item::Thumb_Item(PlxProject* owner) {
    project = owner;
    IncRef(); // the creator's reference
}

Thumb_Item::~Thumb_Item() {
    // A drag that this item ran must not be taken over by a later item at the same address.
    if (g_ScrubbingItem == this) g_ScrubbingItem = nullptr;
    if (metaData) metaData->DecRef();
    metaData = nullptr;
    ReleasePictures();
    // A cache id whose source was never made (a refused cached thumbnail) still names an entry of
    // the frame cache's table: give it back too.
    if (cacheId) {
        // The item's render system names the cache that gets the id back; an item without one uses
        // the shared cache. With no cache at all the id is just forgotten.
        if (FileCache* cache = renderSystem ? renderSystem->frameCache : SharedFileCache())
            cache->FreeCacheId(cacheId);
        cacheId = 0;
    }
    name.reset();
    frameResult.Clear();
}

void Thumb_Item::Render(NativeHandle, void* output, uint32_t flags) {
    // The casts select the brelView overload, the virtual one that does the rendering, instead of
    // calling this method again.
    Render(static_cast<brelView*>(nullptr), static_cast<bool*>(output), int32_t(flags));
}

void Thumb_Item::DrawCard(float opacity, bool flag, int32_t mode) {
    DrawThumbItem(this, opacity, flag, mode != 0);
}

void Thumb_Item::StampTime() {
    touchTime = UtcNow();
}

// ---- Frame images ----

void Thumb_Item::ReleaseRender(bool force) {
    if (force || renderState != 1) FreeRender();
}

// Clears each pointer and id as it lets go, so a second call finds nothing left to release. The
// cache id goes back only together with a media source; an id without one stays until the
// destructor returns it.
void Thumb_Item::ReleasePictures() {
    if (thumbPicture) ThumbPicturePool::GiveBack(thumbPicture);
    thumbPicture = nullptr;
    // The texture goes back to the system recorded in the texture itself, which need not be read
    // from the item.
    if (ownPicture && ownPicture->system) ownPicture->system->ReleaseTexture(ownPicture);
    ownPicture = nullptr;
    if (mediaSource) {
        if (renderSystem) renderSystem->ReleaseMediaSource(mediaSource);
        mediaSource = nullptr;
        if (cacheId) {
            if (FileCache* cache = renderSystem ? renderSystem->frameCache : SharedFileCache())
                cache->FreeCacheId(cacheId);
            cacheId = 0;
        }
    }
}

// Afterwards GetMetaData answers false until a new record is set.
void Thumb_Item::ReleaseImages() {
    ReleasePictures();
    if (metaData) metaData->DecRef();
    metaData = nullptr;
}

bool Thumb_Item::GetMetaData(MetaData** out) {
    if (!out) return false;
    *out = metaData;
    if (metaData) metaData->IncRef();
    return metaData != nullptr;
}

// ---- Geometry and pointer ----

bool Thumb_Item::IntersectsRect(int32_t x, int32_t y, int32_t width, int32_t height) const {
    const RectI card = GetRect();
    // The sums are made in 64 bits, so a rectangle near the top of the int32 range does not
    // overflow. With a card from 100 to 292, x = 50 and width = 50 reach exactly 100 and count as
    // meeting it.
    return int64_t(x) + width >= card.left && int64_t(y) + height >= card.top && card.right >= x &&
           card.bottom >= y;
}

bool Thumb_Item::ContainsPoint(PointI point) const {
    return PointInRect(point, GetRect());
}

Thumb_Item* Thumb_Item::ScrubbingItem() {
    return g_ScrubbingItem;
}

// Works in two steps: a hover test that may begin the drag, then the drag itself. A drag begun in
// the first step goes straight on to the second, so the press already moves the frame in the same
// call.
bool Thumb_Item::Scrub(brelView* view, PointI point, bool* hot, bool mayStart, bool* ended) {
    const int32_t length = GetLength();
    // Returns before *hot and scrubHot are reset, so both keep their earlier values for an item
    // without frames.
    if (length <= 0) return false;
    scrubHot = false;
    if (hot) *hot = false;
    const RectI card = GetRect();
    // Hovering is tested only while no drag runs, so dragging something else across the card
    // neither lights the strip nor starts a scrub.
    if (orvel::DragValue::ActiveId() == 0 && ContainsPoint(point)) {
        if (HitsScrubStrip(point.x, point.y)) {
            scrubHot = true;
            if (hot) *hot = true;
        } else if (hot) {
            *hot = scrubHot;
        }
        if (mayStart && scrubHot) {
            orvel::DragValue::Begin(kScrubDragId, 0, 0, view);
            orvel::DragValue::SetStart(0.0f, point.x, point.y);
            g_ScrubbingItem = this;
        }
    }
    if (orvel::DragValue::ActiveId() == kScrubDragId && g_ScrubbingItem == this) {
        WinView* target = view ? view->Target() : nullptr;
        Window* window = target ? target->owner : nullptr;
        // A missing view, target or window ends the drag just as a released button does. That call
        // leaves the frame alone and answers false.
        if (!window || !window->LeftDown()) {
            orvel::DragValue::End();
            g_ScrubbingItem = nullptr;
            if (ended) *ended = true;
            return false;
        }
        // The strip stays lit for the whole drag, even when the pointer has left the card.
        scrubHot = true;
        if (hot) *hot = true;
        orvel::DragValue::Track(float(point.x), float(point.y), 0);
        const int32_t width = card.right - card.left;
        // Rounds to the nearest frame. On a card 192 wide with 100 frames, 96 pixels in gives
        // floor(50.5) = 50. The right edge gives 100, one past the last frame, and a pointer left
        // of the card gives a negative number; SetFrame without wrapping has to clamp both. A card
        // without width gives frame 0.
        const double at = width > 0 ? std::floor(double(point.x - card.left) / width * length + 0.5) : 0.0;
        SetFrame(int64_t(at), false);
        touchTime = UtcNow();
        return true;
    }
    return false;
}

// ---- Creation information ----

void Thumb_Item::SetCreationTime(const char* text) {
    if (!text)
        creationTime = UtcNow();
    else
        ParseTimeStamp(text, creationTime);
}

char* Thumb_Item::GetCreationTime() const {
    return FormatTimeStamp(creationTime);
}

void Thumb_Item::SetCreationUser(const char* text) {
    creationUser = text ? text : "";
}

// ---- Media settings ----

void Thumb_Item::RefreshRender() {
    // A render still in progress is not dropped, but a new one is requested in either case. On a
    // bare item both calls do nothing.
    if (renderState != 1) FreeRender();
    RequestRender();
}

bool Thumb_Item::GetConversion(bool* bypass, int32_t* black, int32_t* white, float* stockGamma,
                               float* convGamma) {
    _Loader* loader = GetThumbItemLoader(this);
    // Without a loader the answer is false and the caller's variables are left untouched.
    return loader && loader->GetConversion(bypass, black, white, stockGamma, convGamma);
}

void Thumb_Item::SetConversion(bool bypass, int32_t black, int32_t white, float stockGamma, float convGamma) {
    _Loader* loader = GetThumbItemLoader(this);
    if (!loader) return;
    {
        // The inner block ends the edit lock before RefreshRender, so the refresh does not run
        // inside the graph edit. SetSettings and SetLUT keep the same order.
        GraphEditLock edit(loader->node);
        loader->SetConversion(bypass, black, white, stockGamma, convGamma);
    }
    RefreshRender();
}

bool Thumb_Item::GetSettings(float* aspectX, float* aspectY, float* speed) {
    _Loader* loader = GetThumbItemLoader(this);
    return loader && loader->GetSettings(aspectX, aspectY, speed);
}

void Thumb_Item::SetSettings(float aspectX, float aspectY, float speed) {
    _Loader* loader = GetThumbItemLoader(this);
    if (!loader) return;
    {
        GraphEditLock edit(loader->node);
        loader->SetSettings(aspectX, aspectY, speed);
    }
    RefreshRender();
}

std::string Thumb_Item::GetLUT() {
    _Loader* loader = GetThumbItemLoader(this);
    return loader ? loader->GetLUT() : std::string();
}

void Thumb_Item::SetLUT(const char* file) {
    _Loader* loader = GetThumbItemLoader(this);
    if (!loader) return;
    {
        GraphEditLock edit(loader->node);
        // Null and an empty text both reach the loader as an empty name; nothing is then
        // registered with the project, but the render is still refreshed.
        loader->SetLUT(file ? file : "");
    }
    if (file && *file) Projects().RegisterLut(project, file);
    RefreshRender();
}

void Thumb_Item::GetStereoMode(std::vector<StrBuf>& out) {
    _Loader* loader = GetThumbItemLoader(this);
    if (!loader) return;
    const std::string mode = loader->GetStereoMode();
    // A leading '$' marks a named mode, which is passed on whole; splitting it as pairs would lose
    // the single-text form that SetStereoMode takes back.
    if (!mode.empty() && mode[0] == '$') {
        out.emplace_back(mode.c_str());
        return;
    }
    std::vector<StrBuf> names, values;
    SplitPairList(mode.c_str(), names, values);
    // Stops at the shorter list, so a name without a value is dropped and the texts added stay in
    // twos. They are appended; what the caller already had in the vector remains.
    for (size_t i = 0; i < names.size() && i < values.size(); ++i) {
        out.push_back(names[i]);
        out.push_back(values[i]);
    }
}

void Thumb_Item::SetStereoMode(const std::vector<const char*>& texts) {
    _Loader* loader = GetThumbItemLoader(this);
    if (!loader) return;
    std::unique_ptr<StereoModeEntry> spec;
    if (texts.size() == 1) {
        spec = std::make_unique<StereoModeEntry>(texts[0] ? texts[0] : "");
    } else if (texts.size() >= 2) {
        spec = std::make_unique<StereoModeEntry>();
        // Testing i + 1 keeps the value's index inside the list: five texts give the pairs 0-1 and
        // 2-3, and the fifth is not read.
        for (size_t i = 0; i + 1 < texts.size(); i += 2)
            AddStereoPair(*spec, texts[i] ? texts[i] : "", texts[i + 1] ? texts[i + 1] : "");
    }
    // Ownership of the entry moves to the register, so from here on only the returned pointer may
    // be used. With no texts there is no entry, and the loader receives null.
    const StereoModeEntry* mode = spec ? RegisterStereoMode(std::move(spec)) : nullptr;
    GraphEditLock edit(loader->node);
    loader->SetStereoMode(mode ? mode->pairText.Text() : nullptr);
}
