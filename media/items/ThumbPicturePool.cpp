// The thumbnail picture pool and the moves of an item's thumbnail between a pool picture and its
// own texture in main memory.
#include "media/items/ThumbPicturePool.h"

#include "app/App_Plx.h"
#include "engine/RenderPicture.h"
#include "engine/RenderSystem.h"
#include "media/items/ThumbCache.h"
#include "media/items/ThumbItem.h"

#include <algorithm>
#include <cstring>

namespace {

ShaderProgram* g_ThumbProgram = nullptr;

// Samples the picture's texture and makes the result opaque: a thumbnail drawn over anything
// shows its colour whatever alpha its texture holds.
const char* const kThumbProgramText = "uniform sampler2D tex1;\n"
                                      "void main(){\n"
                                      " vec4 colorMedia = texture2D( tex1, gl_TexCoord[0].st );\n"
                                      " colorMedia.a = 1.0f;\n"
                                      " gl_FragColor = colorMedia;\n"
                                      "}\n";

void ThumbPoolMoveToFront(std::vector<ThumbPictureSlot*>& slots, size_t index) {
    ThumbPictureSlot* slot = slots[index];
    slots.erase(slots.begin() + ptrdiff_t(index));
    slots.insert(slots.begin(), slot);
}

void ThumbPoolMoveToEnd(std::vector<ThumbPictureSlot*>& slots, size_t index) {
    ThumbPictureSlot* slot = slots[index];
    slots.erase(slots.begin() + ptrdiff_t(index));
    slots.push_back(slot);
}

} // namespace

std::vector<ThumbPictureSlot*>& ThumbPicturePool::Slots() {
    static std::vector<ThumbPictureSlot*> slots;
    return slots;
}

ShaderProgram* ThumbPicturePool::Program() {
    return g_ThumbProgram;
}

int32_t ThumbPicturePool::Target() {
    if (ThePlx) return ThePlx->maxCachedThumbs;
    return 63;
}

ThumbPictureSlot* ThumbPicturePool::MakeSlot(RenderSystem* system) {
    auto* slot = new ThumbPictureSlot();
    if (!system) return slot;
    TextureDesc desc;
    desc.width = kWidth;
    desc.height = kHeight;
    desc.channels = 3;
    desc.bitsPerChannel = 8;
    desc.usage = kTextureUsageOffscreenTarget;
    slot->picture = system->CreateRenderPicture(desc);
    if (!slot->picture) return slot;
    if (DeviceMaterial* material = slot->picture->material) {
        // Source-alpha blending of the colour, destination alpha kept; whole-pixel positions.
        material->blendCode = 9;
        material->filterCode = 0;
        std::fill(std::begin(material->furtherWords), std::end(material->furtherWords), 0);
    }
    // A failed program is tried again with the next new picture.
    if (!g_ThumbProgram)
        g_ThumbProgram =
            system->CreateShader("thumb", kThumbProgramText, int(std::strlen(kThumbProgramText)));
    if (g_ThumbProgram) slot->picture->SetShader(g_ThumbProgram);
    return slot;
}

void ThumbPicturePool::GiveBack(RenderPicture* picture) {
    if (!picture) return;
    std::vector<ThumbPictureSlot*>& slots = Slots();
    for (size_t i = 0; i < slots.size(); ++i)
        if (slots[i]->picture == picture) {
            slots[i]->inUse = false;
            ThumbPoolMoveToFront(slots, i);
            return;
        }
}

void PurgeUnusedThumbPictures(RenderSystem* system) {
    ReleaseThumbLoadPicture(system);
    std::vector<ThumbPictureSlot*>& slots = ThumbPicturePool::Slots();
    bool systemKeepsSlots = false;
    for (auto it = slots.begin(); it != slots.end();) {
        ThumbPictureSlot* slot = *it;
        if (slot->inUse) {
            if (slot->picture && slot->picture->system == system) systemKeepsSlots = true;
            ++it;
            continue;
        }
        // Each picture goes back to the render system that made it.
        if (slot->picture && slot->picture->system)
            slot->picture->system->ReleaseRenderPicture(slot->picture);
        delete slot;
        it = slots.erase(it);
    }
    if (g_ThumbProgram && system && g_ThumbProgram->system == system && !systemKeepsSlots) {
        system->ReleaseShader(g_ThumbProgram);
        g_ThumbProgram = nullptr;
    }
}

// ---- The item's side ----

bool Thumb_Item::AcquireThumbPicture() {
    if (thumbPicture) return true;
    std::vector<ThumbPictureSlot*>& slots = ThumbPicturePool::Slots();
    for (size_t i = 0; i < slots.size(); ++i)
        if (!slots[i]->inUse) {
            ThumbPictureSlot* slot = slots[i];
            slot->inUse = true;
            ThumbPoolMoveToEnd(slots, i);
            thumbPicture = slot->picture;
            return thumbPicture != nullptr;
        }
    // Every slot is lent: one more for this item, and spares towards the target.
    ThumbPictureSlot* first = ThumbPicturePool::MakeSlot(renderSystem);
    first->inUse = true;
    slots.push_back(first);
    const int32_t target = ThumbPicturePool::Target();
    for (int32_t made = 0;
         first->picture && made < ThumbPicturePool::kGrowthStep && int64_t(slots.size()) < target; ++made) {
        ThumbPictureSlot* spare = ThumbPicturePool::MakeSlot(renderSystem);
        if (!spare->picture) {
            delete spare;
            break;
        }
        slots.push_back(spare);
    }
    // A slot without a picture could never be given back (the item holds no picture to name it)
    // and would stay in use for ever: it leaves the pool at once.
    thumbPicture = first->picture;
    if (!thumbPicture) {
        slots.erase(std::find(slots.begin(), slots.end(), first));
        delete first;
        return false;
    }
    return true;
}

void Thumb_Item::DetachThumbPicture() {
    if (!thumbPicture || !thumbPicture->texture) return;
    if (!ownPicture) {
        if (!renderSystem) return;
        TextureDesc desc;
        desc.width = ThumbPicturePool::kWidth;
        desc.height = ThumbPicturePool::kHeight;
        desc.channels = 4;
        desc.bitsPerChannel = 8;
        desc.usage = kTextureUsageCpu;
        ownPicture = renderSystem->CreateTexture(desc);
        if (!ownPicture) return;
    }
    thumbPicture->texture->CopyTo(ownPicture);
    ThumbPicturePool::GiveBack(thumbPicture);
    thumbPicture = nullptr;
}

void Thumb_Item::AdoptRenderedThumb() {
    if (!ownPicture) return;
    if (!thumbPicture) AcquireThumbPicture();
    if (thumbPicture && thumbPicture->texture) ownPicture->CopyTo(thumbPicture->texture);
    if (ownPicture->system) ownPicture->system->ReleaseTexture(ownPicture);
    ownPicture = nullptr;
}
