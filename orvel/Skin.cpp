/*
 * Keeps the current skin's table and the list of items that cache values from it. Loading a skin
 * replaces the table, releases the linked items and raises SkinRevision; an item then looks its
 * key up again through FindSkinValue when it is next resolved. Sprites belong to an engine and go
 * back to it when an item is released or that engine closes, while fonts live in a shared cache
 * until UnloadSkins. The skin's name must be set before pictures resolve, because their paths are
 * built from it.
 */
#include "orvel/Skin.h"

#include "orvel/ToolMain.h"

#include "RenderDevices/LowLevel2/Files.h"
#include "RenderDevices/RDevice_OpenGL/SkinName.h"
#include "engine/DrawContext.h"
#include "engine/Engine2D.h"
#include "engine/EngineTexture.h"
#include "platform/Log.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

namespace orvel {

ScriptVal SkinTable;
// Starts at the same value as an item's seenRevision, so before the first load there is nothing to
// release.
uint32_t SkinRevision = 0;
// Static items in other source files link themselves in while the program starts, in no fixed
// order between files. Constant initialization makes the head null before the first of those
// constructors runs; a later dynamic initialization could wipe items already linked.
constinit SkinItem* SkinItemList = nullptr;
// Owns the entries; a SkinFont just points at one. Two items with the same name and size share an
// entry.
std::vector<SkinFontEntry*> SkinFontCache;

namespace {

// A function-local static is built on first use, so engines can be added even while other static
// objects are still being constructed.
std::vector<Engine2D*>& EngineList() {
    static std::vector<Engine2D*> engines;
    return engines;
}

std::string SkinFilePath(const char* skin, const char* file) {
    return std::string("system/skins/") + (skin ? skin : "") + "/" + (file ? file : "");
}

// A colour table's elements 1 to 4 over the current values; all four divided by 255 when any is
// above 1.9. missing: what an absent element becomes (negative: keep the current value).
void ReadColor(const ScriptVal& table, float rgba[4], float missing) {
    for (int i = 0; i < 4; ++i) {
        const ScriptVal& element = table.FindKeyConst(static_cast<double>(i + 1));
        if (element.IsNumber())
            rgba[i] = static_cast<float>(element.ToNumber());
        else if (missing >= 0)
            rgba[i] = missing;
    }
    // Tells byte colours from fractions: {255, 128, 0, 255} becomes about {1, 0.5, 0, 1}, while
    // {1, 0.5, 0, 1} stays as it is. One large component is enough to scale the whole colour.
    if (std::any_of(rgba, rgba + 4, [](float c) { return c > 1.9f; }))
        for (int i = 0; i < 4; ++i)
            rgba[i] /= 255.0f;
}

// The L, T, R, B fields of an inset table, truncated; missing fields 0.
void ReadInsets(const ScriptVal& table, int32_t out[4]) {
    const char* names[4] = {"L", "T", "R", "B"};
    for (int i = 0; i < 4; ++i) {
        const ScriptVal& field = table.FindKeyConst(names[i]);
        out[i] = field.IsNumber() ? static_cast<int32_t>(field.ToNumber()) : 0;
    }
}

// Loads a picture file of the current skin as a sprite of the current engine; logs a failure.
Sprite* LoadSkinSprite(const char* file) {
    // The path uses the name set by SetSkinName, not the name of a load in progress, so
    // LoadSkinFile sets it before it resolves items.
    std::string path = SkinFilePath(SkinName(), file);
    Sprite* sprite = CurrentEngine ? CurrentEngine->LoadSprite(path.c_str()) : nullptr;
    if (!sprite) LogPrintf(2, "ERROR: Skin bitmap not found: '%s'\n", path.c_str());
    return sprite;
}

void ReleaseSkinSprite(Sprite*& sprite) {
    // The sprite goes back to the engine that made it, which need not be CurrentEngine.
    if (sprite && sprite->engine) sprite->engine->ReleaseSprite(sprite);
    sprite = nullptr;
}

bool IsSpriteOf(const PlxPicture* picture, const Engine2D* engine) {
    return picture && picture->sprite && picture->sprite->engine == engine;
}

// The skin items are process-wide and outlive engines: a closing engine takes back the sprites
// they hold of it (they load again from the next engine when next resolved), and no longer loads
// the skin's fonts.
void ReleaseSkinSpritesOf(Engine2D* engine) {
    // Release leaves seenRevision alone but clears resolved, and that is enough for the next
    // Resolve to look the key up and load again.
    for (SkinItem* item = SkinItemList; item; item = item->next)
        if (item->HoldsSpriteOf(engine)) item->Release();
    RemoveSkinEngine(engine);
}

// The variable exists for its initializer: the comma expression installs the closing hook during
// static initialization and yields true.
[[maybe_unused]] const bool installedClosingHook = (SetEngineClosingHook(&ReleaseSkinSpritesOf), true);

} // namespace

// ---- Pictures ------------------------------------------------------------------------------------

void PlxPicture::SetSprite(Sprite* newSprite) {
    sprite = newSprite;
    if (sprite && sprite->texture) {
        // The anchor is a fraction and the pivot is in pixels: a 64 x 48 texture with anchor 0.5,
        // 1 gets the pivot 32, 48.
        sprite->pivotX = static_cast<float>(sprite->texture->width) * anchorX;
        sprite->pivotY = static_cast<float>(sprite->texture->height) * anchorY;
    }
}

// ---- Items ---------------------------------------------------------------------------------------

SkinItem::SkinItem(const char* itemKey) : key(itemKey) {
    next = SkinItemList;
    SkinItemList = this;
}

// An item that ends before the program (a function's or an object's own) leaves the list, so that
// loading a skin or closing an engine never reaches it.
SkinItem::~SkinItem() {
    // Walks the links rather than the items, so unlinking the head needs no case of its own.
    for (SkinItem** link = &SkinItemList; *link; link = &(*link)->next)
        if (*link == this) {
            *link = next;
            break;
        }
}

// A changed revision means that the cached value comes from an earlier table: it is released
// through the virtual Release, and the new revision is recorded so that this happens once per
// load. The result is false for an item that has not resolved yet, so such an item is looked up
// again at each Resolve.
bool SkinItem::IsCurrent() {
    if (SkinRevision != seenRevision) {
        Release();
        seenRevision = SkinRevision;
    }
    return resolved;
}

bool SkinItem::Resolve() {
    return IsCurrent();
}

void SkinItem::Release() {
    resolved = false;
}

bool SkinItem::HoldsSpriteOf(const Engine2D*) const {
    return false;
}

bool SkinItem::Finish() {
    // An item whose key stays missing logs this at each Resolve, since nothing marks the failure
    // as final.
    if (!resolved) LogPrintf(2, "ERROR: Skin item not found: '%s'\n", key);
    return resolved;
}

SkinColor::SkinColor(const char* itemKey, float r, float g, float b, float a)
    : SkinItem(itemKey), red(r), green(g), blue(b), alpha(a), m_Default{r, g, b, a} {}

// Release on its own clears just the resolved flag and leaves the components as they were; the
// defaults come back here.
void SkinColor::Reset() {
    Release();
    red = m_Default[0], green = m_Default[1], blue = m_Default[2], alpha = m_Default[3];
}

bool SkinColor::Resolve() {
    if (IsCurrent()) return true;
    const ScriptVal* value = FindSkinValue(key);
    if (value && value->IsTable()) {
        // Starting from the current components lets a table that gives only some elements change
        // just those, since ReadColor is told to keep the others.
        float rgba[4] = {red, green, blue, alpha};
        ReadColor(*value, rgba, -1);
        red = rgba[0], green = rgba[1], blue = rgba[2], alpha = rgba[3];
        resolved = true;
    }
    return Finish();
}

SkinNumber::SkinNumber(const char* itemKey, double defaultValue)
    : SkinItem(itemKey), value(defaultValue), m_Default(defaultValue) {}

void SkinNumber::Reset() {
    Release();
    value = m_Default;
}

bool SkinNumber::Resolve() {
    if (IsCurrent()) return true;
    const ScriptVal* found = FindSkinValue(key);
    if (found && found->IsNumber()) {
        value = found->ToNumber();
        resolved = true;
    }
    return Finish();
}

SkinFont::SkinFont(const char* itemKey) : SkinItem(itemKey) {}

// Expects a table of name and size. An entry of the cache with the same name and size is used
// again; otherwise a new one is made, and it joins the cache only after the engines have loaded
// it. On failure the item stays unresolved and font stays null.
bool SkinFont::Resolve() {
    if (IsCurrent()) return true;
    const ScriptVal* value = FindSkinValue(key);
    if (value && value->IsTable() && value->FindKeyConst(1.0).IsString() &&
        value->FindKeyConst(2.0).IsNumber()) {
        const char* name = value->FindKeyConst(1.0).ToString("");
        auto size = static_cast<int32_t>(value->FindKeyConst(2.0).ToNumber());
        SkinFontEntry* entry = nullptr;
        for (SkinFontEntry* cached : SkinFontCache)
            if (cached->size == size && std::strcmp(cached->name, name) == 0) entry = cached;
        bool isNew = !entry;
        // The name is duplicated because the string belongs to the skin table, which the next load
        // replaces while the entry lives on.
        if (isNew) entry = new SkinFontEntry{strdup(name), size};
        bool loaded = true;
        for (Engine2D* engine : SkinEngines()) // every engine is asked, even after one failed
            if (!engine->Context() || !engine->Context()->LoadFont(entry)) loaded = false;
        if (loaded) {
            if (isNew) SkinFontCache.push_back(entry);
            font = entry;
            resolved = true;
        } else {
            LogPrintf(2, "ERROR: Skin font not found: %s %d\n", name, size);
            // Only an entry made in this call is freed. One found in the cache may be in use by
            // other SkinFont items.
            if (isNew) {
                std::free(const_cast<char*>(entry->name));
                delete entry;
            }
        }
    }
    return Finish();
}

// Forgets the pointer without freeing it, because the cache owns the entry and other items may
// share it.
void SkinFont::Release() {
    font = nullptr;
    resolved = false;
}

// The PlxPicture stays the same object for the item's whole life and a skin change swaps just the
// sprite inside it, so a pointer to the picture stays good across loads.
SkinPicture::SkinPicture(const char* itemKey, float anchorX, float anchorY)
    : SkinItem(itemKey), picture(new PlxPicture(anchorX, anchorY)) {
    picture->IncRef();
}

SkinPicture::~SkinPicture() {
    picture->DecRef();
}

bool SkinPicture::Resolve() {
    if (IsCurrent()) return true;
    const ScriptVal* value = FindSkinValue(key);
    if (value && value->IsString()) {
        // No earlier sprite can be lost here: an unresolved item holds none, since both Release
        // and a failed load leave the picture's sprite null.
        Sprite* sprite = LoadSkinSprite(value->ToString(""));
        picture->SetSprite(sprite);
        resolved = sprite != nullptr;
    }
    return Finish();
}

Sprite* SkinPicture::GetSprite() {
    Resolve();
    return picture && picture->sprite && picture->sprite->texture ? picture->sprite : nullptr;
}

bool SkinPicture::HoldsSpriteOf(const Engine2D* engine) const {
    return IsSpriteOf(picture, engine);
}

void SkinPicture::Release() {
    if (picture->sprite) {
        Sprite* sprite = picture->sprite;
        ReleaseSkinSprite(sprite);
        picture->SetSprite(nullptr);
    }
    resolved = false;
}

// As with SkinPicture, one Border object serves across skin changes; Resolve and Release rewrite
// its contents. Views can therefore keep the pointer.
SkinBorder::SkinBorder(const char* itemKey) : SkinItem(itemKey), border(new Border()) {
    border->IncRef();
}

SkinBorder::~SkinBorder() {
    border->DecRef();
}

bool SkinBorder::Resolve() {
    if (IsCurrent()) return true;
    // A border with a missing picture stays unresolved but keeps the sprites that did load. They
    // must go back to their engine before SetPictures replaces them, and Release also resets the
    // style, so values from the last attempt do not linger.
    Release();
    const ScriptVal* value = FindSkinValue(key);
    if (value && value->IsTable()) {
        // Set early and withdrawn below by a picture that fails to load. The rest of the border is
        // still filled in, so it can be drawn without that picture.
        resolved = true;
        const ScriptVal& style = value->FindKeyConst("Style");
        const char* styles[] = {"None", "Single", "Double", "Bevel", "Bitmap"};
        int32_t number = 0;
        // The index in the list is the style number, so the order of the names must match Border's
        // styles. An unknown or absent name leaves 0, "None".
        for (int32_t i = 0; i < 5 && style.IsString(); ++i)
            if (std::strcmp(style.ToString(""), styles[i]) == 0) number = i;
        border->SetStyle(number);
        if (number == Border::Bitmap) {
            // These names must follow the slot order of Border. A slot that the skin does not name
            // stays null and is no failure.
            const char* slots[Border::SlotCount] = {"TL", "T", "TR", "L", "M", "R", "BL", "B", "BR"};
            Sprite* sprites[Border::SlotCount] = {};
            const ScriptVal& bitmaps = value->FindKeyConst("Bitmaps");
            for (int i = 0; i < Border::SlotCount && bitmaps.IsTable(); ++i) {
                const ScriptVal& file = bitmaps.FindKeyConst(slots[i]);
                if (!file.IsString()) continue;
                sprites[i] = LoadSkinSprite(file.ToString(""));
                if (!sprites[i]) resolved = false;
            }
            border->SetPictures(sprites);
        }
        int32_t insets[4];
        // Fill, Margin, Padding and the two colours are set only when the skin has a table for
        // them; otherwise they keep what Border's Reset left.
        if (value->FindKeyConst("Fill").IsTable()) {
            ReadInsets(value->FindKeyConst("Fill"), insets);
            border->SetFill(insets[0], insets[1], insets[2], insets[3]);
        }
        if (value->FindKeyConst("Margin").IsTable()) {
            ReadInsets(value->FindKeyConst("Margin"), insets);
            border->SetMargin(insets[0], insets[1], insets[2], insets[3]);
        }
        if (value->FindKeyConst("Padding").IsTable()) {
            ReadInsets(value->FindKeyConst("Padding"), insets);
            border->SetPadding(insets[0], insets[1], insets[2], insets[3]);
        }
        // Has no initial values, so ReadColor must be given a missing value of 0 or more: it then
        // writes all four components, and an absent alpha becomes 0.
        float rgba[4];
        if (value->FindKeyConst("Color").IsTable()) {
            ReadColor(value->FindKeyConst("Color"), rgba, 0);
            border->SetColor(rgba[0], rgba[1], rgba[2], rgba[3]);
        }
        if (value->FindKeyConst("BgColor").IsTable()) {
            ReadColor(value->FindKeyConst("BgColor"), rgba, 0);
            border->SetBgColor(rgba[0], rgba[1], rgba[2], rgba[3]);
        }
    }
    return Finish();
}

bool SkinBorder::HoldsSpriteOf(const Engine2D* engine) const {
    return std::any_of(std::begin(border->pictures), std::end(border->pictures),
                       [engine](const PlxPicture* picture) { return IsSpriteOf(picture, engine); });
}

void SkinBorder::Release() {
    // The border's sprites belong to the skin: give them back to their engine.
    for (PlxPicture* picture : border->pictures) {
        // Taken before SetSprite clears the picture's pointer, as it is still needed to give the
        // sprite back.
        Sprite* sprite = picture->sprite;
        picture->SetSprite(nullptr); // before Reset tints what is left
        ReleaseSkinSprite(sprite);
    }
    border->Reset();
    resolved = false;
}

// ---- Lookup --------------------------------------------------------------------------------------

const ScriptVal* FindSkinValue(const char* key) {
    // The result points into SkinTable, so it must not be kept past a load or an unload, which
    // replace the table's contents.
    if (!key || !SkinTable.IsTable()) return nullptr;
    // Treats a nil value as absent, so that the search goes on to the shorter paths.
    auto found = [](const ScriptVal* value) { return value && !value->IsNil() ? value : nullptr; };
    if (const ScriptVal* whole = found(SkinTable.FindKeyNestConst(key))) return whole;
    std::string path = key;
    size_t dot = path.rfind('.');
    if (dot == std::string::npos) return nullptr;
    std::string leaf = path.substr(dot + 1), parent = path.substr(0, dot);
    // For "StringEdit.Border.Cold" the leaf is "Cold" and the parent "StringEdit.Border"; the
    // first cut tries "Cold" in "StringEdit", then the loop ends and the root is tried. With a
    // single dot the loop does not run and the root follows at once.
    for (size_t cut = parent.rfind('.'); cut != std::string::npos; cut = parent.rfind('.')) {
        parent.resize(cut);
        const ScriptVal* table = found(SkinTable.FindKeyNestConst(parent.c_str()));
        if (table && table->IsTable())
            if (const ScriptVal* value = found(&table->FindKeyConst(leaf.c_str()))) return value;
    }
    return found(&SkinTable.FindKeyConst(leaf.c_str()));
}

// ---- Loading -------------------------------------------------------------------------------------

namespace {

void LoadSkinFile(const char* name, bool resolveNow, bool takeName) {
    std::string path = SkinFilePath(name, "pallex.skin");
    LogPrintf(0, "Loading skin '%s' (%s) - ", name ? name : "", path.c_str());
    char* text = nullptr;
    // A file that cannot be read leaves the table, the items and the skin name as they were.
    if (ReadTextFile(path.c_str(), &text, false) <= 0 || !text) {
        std::free(text);
        LogPrintf(2, "ERROR: unable to open file.\n");
        return;
    }
    char error[1000] = "";
    if (!SkinTable.FromTextByName(text, "Skin", error, sizeof error, true) || !SkinTable.IsTable()) {
        LogPrintf(2, "ERROR: %s\n", error);
        // Lookups need a table at the root, so a failed parse that left something else is replaced
        // by an empty one. The items are not released on this path and keep their cached values.
        if (!SkinTable.IsTable()) SkinTable = SVT_Table;
        return;
    }
    // Released now rather than at their next Resolve, so that items which are not used again do
    // not hold sprites of the old skin.
    for (SkinItem* item = SkinItemList; item; item = item->next)
        item->Release();
    ++SkinRevision;
    // Must come before the items resolve, because LoadSkinSprite asks SkinName for the folder.
    if (takeName) SetSkinName(name);
    if (resolveNow)
        for (SkinItem* item = SkinItemList; item; item = item->next)
            item->Resolve();
    // Floating views are clamped to their new minimum sizes.
    if (MainToolWindow) MainToolWindow->FitAllViews();
    LogPrintf(0, "done.\n");
}

} // namespace

void LoadSkin(const char* name, bool resolveNow) {
    LoadSkinFile(name, resolveNow, true);
}

void ReloadSkin() {
    // A copy of the name is passed on. The name is already the current one, so the load does not
    // set it again.
    std::string name = SkinName();
    LoadSkinFile(name.c_str(), true, false);
}

void UnloadSkins() {
    // The items go first: SkinFont pointers must be null before the cache entries they point at
    // are deleted. The revision does not need to change, as Reset also clears resolved.
    for (SkinItem* item = SkinItemList; item; item = item->next)
        item->Reset();
    SkinTable = SVT_Table;
    while (!SkinFontCache.empty()) {
        SkinFontEntry* entry = SkinFontCache.back();
        SkinFontCache.pop_back();
        // The name came from strdup and the entry from new, so they are released in different
        // ways.
        std::free(const_cast<char*>(entry->name));
        delete entry;
    }
}

void AddSkinEngine(Engine2D* engine) {
    // Null and an engine already in the list are ignored, so a font is not loaded twice into the
    // same engine.
    if (engine && std::find(EngineList().begin(), EngineList().end(), engine) == EngineList().end())
        EngineList().push_back(engine);
}

void RemoveSkinEngine(Engine2D* engine) {
    auto& list = EngineList();
    list.erase(std::remove(list.begin(), list.end(), engine), list.end());
}

// Returns a copy, so a caller's loop is not disturbed when the list changes. CurrentEngine stands
// in only while the list is empty; after the first AddSkinEngine it counts only if it was added
// too.
std::vector<Engine2D*> SkinEngines() {
    if (!EngineList().empty()) return EngineList();
    if (CurrentEngine) return {CurrentEngine};
    return {};
}

} // namespace orvel
