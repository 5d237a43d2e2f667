#pragma once
// Skins: colours, numbers, fonts, pictures and borders looked up by dotted keys in the table
// "Skin" of the current skin file ("system/skins/<name>/pallex.skin", relative to the program
// folder). Each value the interface draws with is a static SkinItem with a key and a default; it
// resolves lazily and again after every successful load (SkinRevision). A key that is missing
// falls back to the same leaf under shorter parent paths: A.B.C.D, A.B.D, A.D, D.
//
// Items are static objects: every library that defines them is linked whole (see
// orvel/CMakeLists.txt). Main thread only; nothing is locked.
#include "RenderDevices/RDevice_OpenGL/RDevice_OpenGL.h"
#include "orvel/Border.h"
#include "orvel/base/Object.h"
#include "script/core/ScriptVal.h"

#include <cstdint>
#include <vector>

class Engine2D;
class Sprite;

namespace orvel {

// A picture of the skin: a sprite of the current engine (or none) and its anchor.
class PlxPicture : public Object {
public:
    PlxPicture(float anchorX, float anchorY) : anchorX(anchorX), anchorY(anchorY) {}
    // Stores the sprite and puts its pivot at the anchor (0, 0 top-left; 1, 1 bottom-right).
    void SetSprite(Sprite* newSprite);

    Sprite* sprite = nullptr;
    float anchorX, anchorY;
};

class SkinItem {
public:
    explicit SkinItem(const char* key); // linked at the head of SkinItemList
    SkinItem(const SkinItem&) = delete;
    SkinItem& operator=(const SkinItem&) = delete;
    virtual ~SkinItem();
    // Makes the cached value current; true when it comes from the skin.
    virtual bool Resolve();
    // Drops what the cached value holds of the skin.
    virtual void Release();
    // Back to the value the item was made with, as with no skin loaded (UnloadSkins).
    virtual void Reset() { Release(); }
    // True while the cached value holds a sprite of the engine.
    virtual bool HoldsSpriteOf(const Engine2D* engine) const;

    SkinItem* next = nullptr;
    bool resolved = false;
    uint32_t seenRevision = 0;
    const char* key; // static text

protected:
    // Steps 1 and 2 of every Resolve: true when the value is current already.
    bool IsCurrent();
    // The closing step: logs a key that did not resolve.
    bool Finish();
};

// A colour component of 0..1 as a byte, truncated as the drawing calls take it.
inline int ColorByte(float component) {
    return int(component * 255.0f);
}

class SkinColor : public SkinItem {
public:
    SkinColor(const char* key, float r, float g, float b, float a);
    bool Resolve() override;
    void Reset() override;
    // The four components after resolving the item.
    void GetRGBA(float out[4]) {
        Resolve();
        out[0] = red;
        out[1] = green;
        out[2] = blue;
        out[3] = alpha;
    }
    float red, green, blue, alpha;

private:
    float m_Default[4];
};

class SkinNumber : public SkinItem {
public:
    SkinNumber(const char* key, double value);
    bool Resolve() override;
    void Reset() override;
    double value;

private:
    double m_Default;
};

// A font of the cache: the device's key (name a heap copy); lives until UnloadSkins.
using SkinFontEntry = FontKey;

class SkinFont : public SkinItem {
public:
    explicit SkinFont(const char* key);
    bool Resolve() override;
    void Release() override;
    SkinFontEntry* font = nullptr;
};

class SkinPicture : public SkinItem {
public:
    SkinPicture(const char* key, float anchorX, float anchorY);
    ~SkinPicture() override;
    bool Resolve() override;
    void Release() override;
    bool HoldsSpriteOf(const Engine2D* engine) const override;
    // The picture's sprite after resolving the item; null while it has no loaded texture.
    Sprite* GetSprite();
    PlxPicture* picture; // one reference held
};

class SkinBorder : public SkinItem {
public:
    explicit SkinBorder(const char* key);
    ~SkinBorder() override;
    bool Resolve() override;
    void Release() override;
    bool HoldsSpriteOf(const Engine2D* engine) const override;
    Border* border; // one reference held
};

// Process-wide skin state (main thread).
extern ScriptVal SkinTable;
extern uint32_t SkinRevision;
extern SkinItem* SkinItemList;
extern std::vector<SkinFontEntry*> SkinFontCache;

// The value for a dotted key with the parent fallbacks, or null.
const ScriptVal* FindSkinValue(const char* key);

void LoadSkin(const char* name, bool resolveNow);
void ReloadSkin();
// Drops the skin: every item is back to the value it was made with.
void UnloadSkins();

// The 2D engines that load the skin's fonts. Until the application keeps its own list, this one
// stands in; while nothing was added it holds CurrentEngine.
void AddSkinEngine(Engine2D* engine);
void RemoveSkinEngine(Engine2D* engine);
std::vector<Engine2D*> SkinEngines();

} // namespace orvel
