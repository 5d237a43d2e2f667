// The media-item table (kind 3) and the playlist table (kind 7). Most item methods work on the
// item's media loader ("Loader1" of a rendered item's graph); an item that renders nothing, or has
// no loader, answers nothing. The loader's values change under the engine lock of its graph, and
// every change that the render threads must see frees the item's render so that a new one is
// made with the new values.
#include "app/LastScriptResult.h"
#include "graph/LoaderRef.h"
#include "graph/NodeKinds.h"
#include "graph/RenderLib.h"
#include "graph/Tracks.h"
#include "media/items/ThumbItem.h"
#include "platform/Log.h"
#include "project/EditHistory.h"
#include "project/ProjectServices.h"
#include "scripting/luaapi/LuaObjectFrame.h"
#include "scripting/luaapi/LuaRecording.h"
#include "scripting/luaapi/LuaTables.h"
#include "settings/base/StereoModes.h"

#include <lua.hpp>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Null when argument 1 is refused; callers then return at once, or pass the null on to
// LuaItemLoader, which accepts it.
Thumb_Item* LuaItemSelf(lua_State* L, int minArgs, bool keepLast = false) {
    return static_cast<Thumb_Item*>(MethodSelf(L, minArgs, LuaObjClass::MediaItem, keepLast));
}

int LuaItemDone() {
    LastScriptResult = 0;
    return 0;
}

// The loader of a rendered item; null (and LastScriptResult 0 unless keepLast) without one.
_Loader* LuaItemLoader(Thumb_Item* item, bool keepLast = false) {
    // Accepts a null item, so a method can fetch item and loader in a row and test the loader
    // alone.
    _Loader* loader = item ? GetObjectLoader(item) : nullptr;
    if (!loader && !keepLast) LastScriptResult = 0;
    return loader;
}

// Pushes the text and makes its address the last result.
int LuaItemReturnText(lua_State* L, const std::string& text) {
    lua_pushlstring(L, text.data(), text.size());
    // The address is that of Lua's own copy, not of the parameter: the caller's string may be a
    // temporary that is gone when the method returns.
    SetLastResultObject(lua_tostring(L, -1));
    return 1;
}

// Takes the length from Lua, so a text with zero bytes inside is kept whole. Anything that is not
// a text gives an empty string.
std::string LuaItemArgText(lua_State* L, int index) {
    size_t length = 0;
    const char* text = IsTextArg(L, index) ? lua_tolstring(L, index, &length) : nullptr;
    return text ? std::string(text, length) : std::string();
}

int LuaItemMLength(lua_State* L) {
    Thumb_Item* item = LuaItemSelf(L, 1);
    if (!item) return 0;
    if (lua_gettop(L) != 1) return LuaItemDone();
    const int32_t length = ItemLength(item);
    SetLastResultNumber(length);
    lua_pushinteger(L, length);
    return 1;
}

int LuaItemMName(lua_State* L) {
    const int n = lua_gettop(L);
    // Reading the name leaves the last result alone; a call with a new name sets it to 0.
    Thumb_Item* item = LuaItemSelf(L, 1, n == 1);
    if (!item) return 0;
    if (n == 1) {
        lua_pushstring(L, item->Name() ? item->Name() : "");
        return 1;
    }
    LastScriptResult = 0;
    if (!IsTextArg(L, 2)) return 0;
    const char* wanted = lua_tostring(L, 2);
    if (!item->project) {
        LogPrintf(1, "WARNING: lua item:Name no project defined\n");
        return 0;
    }
    // The name answered is the one this call gives back, which can differ from the wanted one when
    // that is already taken.
    std::string now = Projects().UniqueItemName(item->project, item, wanted, true);
    // An empty result falls back to the item's present name, so the script still learns what the
    // item is called.
    if (now.empty() && item->Name()) now = item->Name();
    lua_pushlstring(L, now.data(), now.size());
    return 1;
}

int LuaItemMFilename(lua_State* L) {
    Thumb_Item* item = LuaItemSelf(L, 1);
    _Loader* loader = LuaItemLoader(item);
    if (!loader) return 0;
    LastScriptResult = 0;
    const int64_t frame = lua_gettop(L) >= 2 && IsNumberArg(L, 2) ? IntegerArg(L, 2) : 0;
    // Clamped to the 32-bit range, so a frame far outside it stays at the nearest end and does not
    // wrap round.
    const int32_t index = frame > INT32_MAX ? INT32_MAX : frame < INT32_MIN ? INT32_MIN : int32_t(frame);
    const std::string file = loader->GetFrameFilename(index);
    if (file.empty()) return 0;
    // The loader's file name is completed with the help of the item's project. An empty result,
    // here or in the step before, answers nothing.
    const std::string full = Projects().MakeFullPath(item->project, file.c_str(), false);
    if (full.empty()) return 0;
    lua_pushlstring(L, full.data(), full.size());
    return 1;
}

// Checks its arguments and does no more: whatever is passed, nothing is answered and the last
// result is 0.
int LuaItemMFilename4Proxy(lua_State* L) {
    LuaItemSelf(L, 2);
    return LuaItemDone();
}

// The uuid read and set here is kept in the loader, not in the item, so an item without a loader
// has none to answer.
int LuaItemMUUID(lua_State* L) {
    Thumb_Item* item = LuaItemSelf(L, 1, true);
    _Loader* loader = LuaItemLoader(item, true);
    if (!loader) return 0;
    if (lua_gettop(L) >= 2 && IsTextArg(L, 2)) {
        const std::string text = lua_tostring(L, 2);
        GraphEditLock edit(loader->node);
        loader->uuid = ScriptVal(text.c_str());
        return 0;
    }
    const std::string uuid = loader->uuid.IsString() ? loader->uuid.ToString("") : "";
    lua_pushlstring(L, uuid.data(), uuid.size());
    return 1;
}

int LuaItemMCreationInfo(lua_State* L) {
    Thumb_Item* item = LuaItemSelf(L, 1);
    if (!item) return 0;
    // With the item alone the answer is the creating user, the same as CreationUser gives; the
    // time has to be read through CreationTime.
    if (lua_gettop(L) == 1) return LuaItemReturnText(L, Projects().GetItemCreationUser(item));
    const std::string stamp = LuaItemArgText(L, 2);
    const bool hasStamp = IsTextArg(L, 2);
    // Time and user are set independently: passing nil and then a name changes the user and leaves
    // the time alone.
    const bool hasUser = lua_gettop(L) >= 3 && IsTextArg(L, 3);
    const std::string user = hasUser ? LuaItemArgText(L, 3) : std::string();
    if (hasStamp) Projects().SetItemCreationTime(item, stamp.c_str());
    if (hasUser) Projects().SetItemCreationUser(item, user.c_str());
    return LuaItemDone();
}

int LuaItemMCreationTime(lua_State* L) {
    Thumb_Item* item = LuaItemSelf(L, 1);
    if (!item) return 0;
    if (lua_gettop(L) == 1) {
        const std::string stamp = Projects().GetItemCreationTime(item);
        lua_pushlstring(L, stamp.data(), stamp.size());
        // The last result is the creating user's name, as the creation info leaves it.
        SetLastResultObject(item->creationUser.c_str());
        return 1;
    }
    if (IsTextArg(L, 2)) Projects().SetItemCreationTime(item, lua_tostring(L, 2));
    return LuaItemDone();
}

int LuaItemMCreationUser(lua_State* L) {
    Thumb_Item* item = LuaItemSelf(L, 1);
    if (!item) return 0;
    if (lua_gettop(L) == 1) return LuaItemReturnText(L, Projects().GetItemCreationUser(item));
    if (IsTextArg(L, 2)) Projects().SetItemCreationUser(item, lua_tostring(L, 2));
    return LuaItemDone();
}

// Argument index as a number, else the default.
double LuaItemNumberOr(lua_State* L, int index, double fallback) {
    // The count is tested first, so an index past the last argument is not looked at and gives the
    // fallback.
    return lua_gettop(L) >= index && IsNumberArg(L, index) ? lua_tonumber(L, index) : fallback;
}

int LuaItemMConversion(lua_State* L) {
    Thumb_Item* item = LuaItemSelf(L, 1);
    if (!item) return 0;
    _Loader* loader = GetObjectLoader(item);
    // Setting takes all five values after the item, six arguments in all. Conversion(1, 95, 685,
    // 1) has five and is therefore a read.
    if (lua_gettop(L) <= 5) {
        bool bypass = true;
        int32_t black = 95, white = 685;
        float stock = 1.0f, conversion = 1.0f;
        // Without a loader the defaults above are answered, so a script gets five values in either
        // case.
        if (loader) loader->GetConversion(&bypass, &black, &white, &stock, &conversion);
        lua_pushinteger(L, bypass ? 1 : 0);
        lua_pushinteger(L, black);
        lua_pushinteger(L, white);
        lua_pushnumber(L, stock);
        lua_pushnumber(L, conversion);
        LastScriptResult = 1;
        return 5;
    }
    // The flag arrives as a number: 0 turns the bypass off and 1 turns it on. An argument that is
    // not a number counts as 1.
    const bool bypass = float(LuaItemNumberOr(L, 2, 1.0)) > 0.1f;
    const double black = double(IntegerArg(L, 3));
    const double white = double(IntegerArg(L, 4));
    const double blackLevel = IsNumberArg(L, 3) ? black : 95.0;
    const double whiteLevel = IsNumberArg(L, 4) ? white : 685.0;
    const float stock = float(LuaItemNumberOr(L, 5, 1.0));
    const float conversion = float(LuaItemNumberOr(L, 6, 1.0));
    if (loader) {
        {
            GraphEditLock edit(loader->node);
            loader->SetConversion(bypass, blackLevel, whiteLevel, stock, conversion);
        }
        // Comes after the block that holds the graph lock, once the new values are complete, so
        // that the next render is made from them.
        item->ReleaseRender(false);
    }
    return LuaItemDone();
}

int LuaItemMSettings(lua_State* L) {
    Thumb_Item* item = LuaItemSelf(L, 1);
    if (!item) return 0;
    _Loader* loader = GetObjectLoader(item);
    // The same rule as in Conversion: up to three arguments read, and four, the item and its three
    // values, set. The speed's default of 0 differs from the 1 of the two aspects.
    if (lua_gettop(L) <= 3) {
        float aspectX = 1.0f, aspectY = 1.0f, speed = 0.0f;
        if (loader) loader->GetSettings(&aspectX, &aspectY, &speed);
        lua_pushnumber(L, aspectX);
        lua_pushnumber(L, aspectY);
        lua_pushnumber(L, speed);
        LastScriptResult = 1;
        return 3;
    }
    const double aspectX = float(LuaItemNumberOr(L, 2, 1.0));
    const double aspectY = float(LuaItemNumberOr(L, 3, 1.0));
    const double speed = float(LuaItemNumberOr(L, 4, 0.0));
    if (loader) {
        {
            GraphEditLock edit(loader->node);
            loader->SetSettings(aspectX, aspectY, speed);
        }
        item->ReleaseRender(false);
    }
    return LuaItemDone();
}

int LuaItemMLUT(lua_State* L) {
    const int n = lua_gettop(L);
    Thumb_Item* item = LuaItemSelf(L, 1, n == 1);
    if (!item) return 0;
    _Loader* loader = GetObjectLoader(item);
    if (n == 1) {
        // An item without a loader answers nil here, where most of the loader methods answer
        // nothing.
        if (!loader) {
            lua_pushnil(L);
            return 1;
        }
        const std::string lut = loader->GetLUT();
        lua_pushlstring(L, lut.data(), lut.size());
        return 1;
    }
    // An argument that is not a text becomes an empty name, which is passed on like any other.
    const std::string name = LuaItemArgText(L, 2);
    if (loader) Projects().SetItemLUT(item, name.c_str());
    return LuaItemDone();
}

int LuaItemMStereoMode(lua_State* L) {
    const int n = lua_gettop(L);
    Thumb_Item* item = LuaItemSelf(L, 1);
    if (!item) return 0;
    _Loader* loader = LuaItemLoader(item);
    if (!loader) return 0;
    if (n == 1) {
        LastScriptResult = 1;
        const std::string mode = loader->GetStereoMode();
        if (mode.empty()) return 0;
        // A mode that starts with "$" is one text and is answered whole; any other is a list of
        // pairs and is answered as left, right, left, right.
        if (mode[0] == '$') {
            lua_pushlstring(L, mode.data(), mode.size());
            return 1;
        }
        std::vector<StrBuf> left, right;
        SplitPairList(mode.c_str(), left, right);
        const size_t pairs = left.size() < right.size() ? left.size() : right.size();
        // The number of pairs depends on the stored mode, and Lua promises a C function just 20
        // free slots, so room is asked for before the pushes.
        if (!lua_checkstack(L, int(pairs * 2) + 1)) return 0;
        for (size_t i = 0; i < pairs; ++i) {
            lua_pushstring(L, left[i].Text() ? left[i].Text() : "");
            lua_pushstring(L, right[i].Text() ? right[i].Text() : "");
        }
        return int(pairs * 2);
    }
    std::vector<std::string> texts;
    // An argument that is not a text still takes its place as an empty string; leaving it out
    // would shift the pairs after it.
    for (int i = 2; i <= n; ++i)
        texts.push_back(LuaItemArgText(L, i));
    std::unique_ptr<StereoModeEntry> entry;
    // One text is taken as a complete mode, two or more as pairs. An odd one at the end is
    // dropped: five texts make two pairs.
    if (texts.size() == 1) {
        entry = std::make_unique<StereoModeEntry>(texts[0].c_str());
    } else {
        entry = std::make_unique<StereoModeEntry>();
        for (size_t i = 0; i + 1 < texts.size(); i += 2)
            AddStereoPair(*entry, texts[i].c_str(), texts[i + 1].c_str());
    }
    // The entry is moved into the registry and the local pointer is empty afterwards, so the text
    // below is read through the pointer that comes back.
    const StereoModeEntry* registered = RegisterStereoMode(std::move(entry));
    const char* stored = registered && registered->pairText.Text() ? registered->pairText.Text() : "";
    {
        GraphEditLock edit(loader->node);
        loader->SetStereoMode(stored);
    }
    item->ReleaseRender(false);
    return LuaItemDone();
}

// The reference at the index (past the end: the last); null below 0 or without references.
LoaderRef* LuaItemRefAt(_Loader* loader, int64_t index) {
    // The sign is tested before the cast below: as an unsigned number, -1 would be larger than any
    // size and would answer the last reference.
    if (index < 0 || loader->refs.empty()) return nullptr;
    if (uint64_t(index) >= loader->refs.size()) return loader->refs.back();
    return loader->refs[size_t(index)];
}

int LuaItemReturnRef(lua_State* L, LoaderRef* ref) {
    if (!ref) return LuaItemDone();
    return LuaItemReturnText(L, ref->name);
}

int LuaItemMRefFilename(lua_State* L) {
    const int n = lua_gettop(L);
    Thumb_Item* item = LuaItemSelf(L, 1);
    _Loader* loader = LuaItemLoader(item);
    if (!loader) return 0;
    if (n == 1) return LuaItemReturnRef(L, LuaItemRefAt(loader, 0));
    // A number as second argument reads the reference at that index, while a text adds a new one.
    // A script that passes a numeric file name as a number therefore reads.
    if (IsNumberArg(L, 2)) return LuaItemReturnRef(L, LuaItemRefAt(loader, IntegerArg(L, 2)));
    if (!IsTextArg(L, 2)) return LuaItemDone();
    const int64_t output = n >= 3 && IsNumberArg(L, 3) ? IntegerArg(L, 3) : 0;
    const bool rangeFlag = n >= 4 && IsNumberArg(L, 4) && IntegerArg(L, 4) > 0;
    // The range counts only when both ends are given as numbers; one end alone is ignored.
    const bool hasRange = n >= 6 && IsNumberArg(L, 5) && IsNumberArg(L, 6);
    const int64_t start = hasRange ? IntegerArg(L, 5) : 0;
    const int64_t end = hasRange ? IntegerArg(L, 6) : 0;
    const std::string given = lua_tostring(L, 2);
    LastScriptResult = 0;
    // The reference gets both forms of the name, the completed path and the text as the script
    // gave it.
    const std::string full = Projects().MakeFullPath(item->project, given.c_str(), true);
    const int32_t wanted = output > INT32_MAX ? INT32_MAX : output < INT32_MIN ? INT32_MIN : int32_t(output);
    LoaderRef* made = nullptr;
    {
        GraphEditLock edit(loader->node);
        made = loader->AddRef(full.c_str(), given.c_str(), wanted);
        // The range flag and the range itself are applied on their own, so one can be given
        // without the other. Both are written under the same lock as the new reference.
        if (made && n >= 4) {
            if (rangeFlag) made->useCompRange = 1;
            if (hasRange) {
                made->globalStart = TrackClampFrame(double(start));
                made->globalEnd = TrackClampFrame(double(end));
            }
        }
    }
    // Adding answers nothing, whether or not a reference was made; a script can follow the result
    // through RefCount.
    return 0;
}

int LuaItemMRefCount(lua_State* L) {
    Thumb_Item* item = LuaItemSelf(L, 1);
    _Loader* loader = LuaItemLoader(item);
    if (!loader) return 0;
    const size_t count = loader->refs.size();
    // No references means no answer at all, not the number 0, so a script has to expect nil here.
    if (count == 0) return LuaItemDone();
    SetLastResultNumber(int64_t(count));
    lua_pushinteger(L, lua_Integer(count));
    return 1;
}

int LuaItemMRefGet(lua_State* L) {
    Thumb_Item* item = LuaItemSelf(L, 1);
    _Loader* loader = LuaItemLoader(item);
    if (!loader) return 0;
    const int64_t index = lua_gettop(L) >= 2 && IsNumberArg(L, 2) ? IntegerArg(L, 2) : 0;
    return LuaItemReturnRef(L, LuaItemRefAt(loader, index));
}

int LuaItemMKestrunActive(lua_State* L) {
    Thumb_Item* item = LuaItemSelf(L, 1);
    _Loader* loader = LuaItemLoader(item);
    if (!loader) return 0;
    // In a recording run the call empties the whole edit history, so earlier steps can no longer
    // be undone. The answer is 1 for each item with a loader.
    if (LuaRecordingOn(L)) EmptyEditHistory();
    LastScriptResult = 1;
    lua_pushinteger(L, 1);
    return 1;
}

int LuaItemMRefAudioFilename(lua_State* L) {
    const int n = lua_gettop(L);
    Thumb_Item* item = LuaItemSelf(L, 1);
    _Loader* loader = LuaItemLoader(item);
    if (!loader) return 0;
    if (n == 1) {
        if (!loader->refAudioFilename) return LuaItemDone();
        return LuaItemReturnText(L, loader->refAudioFilename);
    }
    if (!IsTextArg(L, 2)) return LuaItemDone();
    const char* text = lua_tostring(L, 2);
    {
        GraphEditLock edit(loader->node);
        // The name is a C string that the loader owns: the old one is freed and replaced by a
        // strdup copy within one lock, so that code holding the lock does not meet the freed
        // pointer.
        std::free(loader->refAudioFilename);
        loader->refAudioFilename = strdup(text);
    }
    // The project is marked as changed here, after the lock is gone; the item's render is kept.
    Projects().SetNeedsSaving(item->project);
    return LuaItemDone();
}

const luaL_Reg kLuaItemMethods[] = {
    {"Length", LuaItemMLength},
    {"Name", LuaItemMName},
    {"Filename", LuaItemMFilename},
    {"Filename4Proxy", LuaItemMFilename4Proxy},
    {"UUID", LuaItemMUUID},
    {"CreationInfo", LuaItemMCreationInfo},
    {"CreationTime", LuaItemMCreationTime},
    {"CreationUser", LuaItemMCreationUser},
    {"Conversion", LuaItemMConversion},
    {"Settings", LuaItemMSettings},
    {"LUT", LuaItemMLUT},
    {"StereoMode", LuaItemMStereoMode},
    {"RefFilename", LuaItemMRefFilename},
    {"RefCount", LuaItemMRefCount},
    {"RefGet", LuaItemMRefGet},
    {"KestrunActive", LuaItemMKestrunActive},
    {"RefAudioFilename", LuaItemMRefAudioFilename},
    {nullptr, nullptr},
};

// The playlist's one method is a placeholder: it answers nothing and changes nothing.
int LuaPlaylistName(lua_State* L) {
    // The result is not used; the call is made for its argument check, and the answer is the same
    // either way.
    MethodSelf(L, 1, LuaObjClass::Playlist);
    return LuaItemDone();
}

const luaL_Reg kLuaPlaylistMethods[] = {
    {"Name", LuaPlaylistName},
    {nullptr, nullptr},
};

} // namespace

// LuaClipMVersionGet also comes through here, so an item reached from a clip has the same methods
// as one reached any other way.
void PushLuaItem(lua_State* L, Thumb_Item* item) {
    PushObjectTable(L, item, LuaObjClass::MediaItem, kLuaItemMethods, LK_Item);
}

void PushLuaPlaylist(lua_State* L, _trackPlaylist* playlist) {
    PushObjectTable(L, playlist, LuaObjClass::Playlist, kLuaPlaylistMethods, LK_Playlist);
}
