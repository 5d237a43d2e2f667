#pragma once
// The edit scripts' fixture: a project built through the model on a render engine without a
// device (one sub "Reel" with the tracks "Main" and "Other"; items dropped from files in a
// temporary folder, with loaders and references; clips and versions inserted by the project's own
// operations, with statuses, assignees, UUIDs, frames and colour, stereo and crop values), and a
// recording Lua App: every method of every object it hands out records its call and answers a new
// object named after the method.
#include "app/App_Plx.h"
#include "graph/GraphLib.h"
#include "graph/LoaderRef.h"
#include "graph/NodeKinds.h"
#include "graph/RenderLib.h"
#include "graph/TrackNodes.h"
#include "graph/Tracks.h"
#include "media/items/ThumbItem.h"
#include "project/EditHistory.h"
#include "project/EditScripts.h"
#include "project/document/ItemScript.h"
#include "project/document/tests/ProjectTestSupport.h"
#include "project/operations/tests/VersionLooksTestSupport.h"
#include "script/testing/TempFolder.h"
#include "scripting/ScriptRunners.h"
#include "scripting/luaapi/LuaApp.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace editscripts {

// ---- The recording App ----

// "object:Method(arg, ...)": strings as "s:" and their bytes, numbers as "n:%.14g" ("n:nan",
// "n:inf", "n:-inf"), objects as "o:" and the method that made them, then "true", "false", "nil".
inline std::vector<std::string>& Calls() {
    static std::vector<std::string> calls;
    return calls;
}

inline int RecordCall(lua_State* L) {
    std::string text = std::string(lua_tostring(L, 1)) + ":" + lua_tostring(L, 2) + "(";
    for (int i = 3; i <= lua_gettop(L); ++i) {
        if (i > 3) text += ", ";
        switch (lua_type(L, i)) {
        case LUA_TSTRING: {
            size_t length = 0;
            const char* bytes = lua_tolstring(L, i, &length);
            text += "s:" + std::string(bytes, length);
            break;
        }
        case LUA_TNUMBER: {
            const double value = lua_tonumber(L, i);
            char number[64];
            if (std::isnan(value))
                std::snprintf(number, sizeof number, "n:nan");
            else if (std::isinf(value))
                std::snprintf(number, sizeof number, value > 0 ? "n:inf" : "n:-inf");
            else
                std::snprintf(number, sizeof number, "n:%.14g", value);
            text += number;
            break;
        }
        case LUA_TBOOLEAN:
            text += lua_toboolean(L, i) ? "true" : "false";
            break;
        case LUA_TTABLE:
            lua_rawgeti(L, i, 1);
            text += "o:" + std::string(lua_isstring(L, -1) ? lua_tostring(L, -1) : "?");
            lua_pop(L, 1);
            break;
        default:
            text += "nil";
        }
    }
    Calls().push_back(text + ")");
    return 0;
}

// Length() answers 48, InPoint() 100 and VersionInPoint(n) 7, so that the frame arithmetic of the
// texts runs; os.exit only records.
inline const char kRecordingApi[] = R"lua(
local labels = setmetatable({}, {__mode = "k"})
local function object(label)
    local o = {}
    labels[o] = label
    return setmetatable(o, {__index = function(self, method)
        return function(me, ...)
            local n = select("#", ...)
            local args = {}
            for i = 1, n do
                local v = select(i, ...)
                if type(v) == "table" and labels[v] then v = {labels[v]} end
                args[i] = v
            end
            RecordCall(labels[me] or "?", method, unpack(args, 1, n))
            if method == "Length" then return 48 end
            if method == "InPoint" and n == 0 then return 100 end
            if method == "VersionInPoint" and n == 1 then return 7 end
            return object(method)
        end
    end})
end
local app = object("App")
function App(...)
    if select("#", ...) > 0 then return nil end
    return app
end
if os then os.exit = function(...) RecordCall("os", "exit", ...) end end
)lua";

inline void RecordingBinder(lua_State* L) {
    lua_register(L, "RecordCall", RecordCall);
    if (luaL_loadbuffer(L, kRecordingApi, sizeof kRecordingApi - 1, "recording") == 0) lua_pcall(L, 0, 0, 0);
    lua_settop(L, 0);
}

// ---- The fixture project ----

class EditScriptsFixture : public ProjectFixture {
protected:
    EditScriptsFixture() {
        SetLuaRawApiBinder(RecordingBinder);
        Calls().clear();
        testing::internal::CaptureStdout();
        engine = new RenderLib("sys/", 0); // no device: libraries and graphs only
        project = NewEngineProject("Proj");
        side = NewEngineProject("Side");
        app->activeProject = project;
        sub = project->SubCreate("Reel");
        main = project->TrackCreate(sub, "Main");
        other = project->TrackCreate(sub, "Other");
        itemA = Drop(project, "shotA", "ShotA");
        itemB = Drop(project, "shotB", "ShotB");
        itemX = Drop(side, "shotX", "ShotX");
        testing::internal::GetCapturedStdout();
        // Item A's loader has a comp file and a reference without a file.
        AddRef(itemA, "C:\\comps\\a.comp");
        AddRef(itemA, "");
        BuildClips();
    }
    ~EditScriptsFixture() override {
        TruncateUndoHistory(0);
        testing::internal::CaptureStdout();
        app->activeProject = nullptr;
        app->projects.clear();
        for (PlxProject* each : made)
            each->DecRef();
        made.clear();
        delete engine;
        testing::internal::GetCapturedStdout();
        SetLuaRawApiBinder(BindLuaRawApi);
    }

    PlxProject* NewEngineProject(const char* name) {
        auto* opened = new PlxProject(app.get(), nullptr, engine, name);
        made.push_back(opened);
        app->projects.push_back(opened); // open, as the project list opens one
        return opened;
    }

    // An item of three frames "<stem>.000N.jpg" (empty files), dropped into the project and named.
    Thumb_Item* Drop(PlxProject* into, const char* stem, const char* name) {
        std::vector<std::string> files;
        for (int frame = 1; frame <= 3; ++frame) {
            char file[64];
            std::snprintf(file, sizeof file, "%s.%04d.jpg", stem, frame);
            const std::string path = temp / file;
            std::ofstream(path).put('\0');
            files.push_back(path);
        }
        PlxProject* was = app->activeProject;
        app->activeProject = into;
        std::vector<Thumb_Item*> items;
        into->DropFileList(files, items, 0, false);
        app->activeProject = was;
        if (items.size() != 1) {
            ADD_FAILURE() << "dropping " << stem << " made " << items.size() << " items";
            return nullptr;
        }
        items[0]->name = name;
        return items[0];
    }

    static void AddRef(Thumb_Item* item, const char* file) {
        _Loader* loader = GetObjectLoader(item);
        ASSERT_NE(loader, nullptr);
        auto* reference = new LoaderRef;
        reference->file = file;
        loader->refs.push_back(reference);
    }

    // The drop call that makes the item again (the project document's text).
    static std::string DropCall(Thumb_Item* item) {
        _Loader* loader = GetObjectLoader(item);
        return loader ? BuildItemDropScript(loader->node)->Text() : "<no loader>";
    }

    static void SetText(RenderNode* node, const char* name, const char* text) {
        if (ParamValue* param = node->FindParam(name)) param->SetString(text);
    }

    static void SetSpan(_ClipM* clip, float in, float out) {
        ClipSetRaw(clip, "inPoint", in);
        ClipSetRaw(clip, "outPoint", out);
    }

    // Main: clip 0 = versions A (with every attribute), B; clip 1 = versions B, X (an item of another
    // project), A; clip 2 = a gap of 12 frames.
    void BuildClips() {
        clip0 = project->ItemInsert(main, itemA, -1, true);
        ASSERT_NE(clip0, nullptr);
        ASSERT_NE(project->VersionInsert(main, itemB, 0, -1), nullptr);
        clip1 = project->ItemInsert(main, itemB, -1, true);
        ASSERT_NE(clip1, nullptr);
        ASSERT_NE(TrackInsertVersion(main, itemX, 1, -1), nullptr);
        ASSERT_NE(project->VersionInsert(main, itemA, 1, -1), nullptr);
        clip2 = TrackInsertClip(main, nullptr, -1, false);
        ASSERT_NE(clip2, nullptr);
        SetSpan(clip0, 0, 24);
        SetSpan(clip1, 24.4f, 60.5f);
        SetSpan(clip2, 61, 73);

        _ClipV* a = ClipFindVersion(clip0, 0);
        ASSERT_NE(a, nullptr);
        a->uuid = ScriptVal("uuid-0a");
        SetText(a, "status", "Approved");
        SetText(a, "prevstatus", "Pending");
        SetText(a, "assign", "ann");
        NodeSetValueAt(a, kClipParamMediaIn, 3.5f);
        NodeSetValueAt(a, 7, 5.7f);
        SetSeededLooks(a, 1.5f);
        _ClipV* b = ClipFindVersion(clip0, 1);
        ASSERT_NE(b, nullptr);
        b->uuid = ScriptVal("uuid-0b");
        SetSeededLooks(b, 2.0f);
        NodeSetValueAt(b, 7, -2.5f);

        for (int32_t n = 0; n < 3; ++n) {
            _ClipV* version = ClipFindVersion(clip1, n);
            ASSERT_NE(version, nullptr) << n;
            version->uuid = ScriptVal(("uuid-1" + std::to_string(n)).c_str());
            SetSeededLooks(version, float(n));
            NodeSetValueAt(version, kClipParamMediaIn, float(n));
            NodeSetValueAt(version, 7, float(n) + 10.0f);
        }
        SetText(ClipFindVersion(clip1, 1), "status", "Lost");
        SetText(ClipFindVersion(clip1, 2), "status", "Retake");
        SetText(ClipFindVersion(clip1, 2), "prevassign", "bob");
    }

    // Runs the text as the application runs a replayed one (Lua, no undo, no echo); false when it
    // failed.
    bool Run(const std::string& text, bool undo = false) {
        testing::internal::CaptureStdout();
        const bool ran = app->RunScript(1, text.c_str(), undo, false);
        testing::internal::GetCapturedStdout();
        return ran;
    }
    // The calls the text makes.
    std::vector<std::string> CallsOf(const std::string& text) {
        Calls().clear();
        EXPECT_TRUE(Run(text)) << text;
        return Calls();
    }

    TempFolder temp;
    RenderLib* engine = nullptr;
    PlxProject* project = nullptr;
    PlxProject* side = nullptr;
    Thumb_Item* sub = nullptr;
    _TrackM* main = nullptr;
    _TrackM* other = nullptr;
    Thumb_Item* itemA = nullptr;
    Thumb_Item* itemB = nullptr;
    Thumb_Item* itemX = nullptr;
    _ClipM* clip0 = nullptr;
    _ClipM* clip1 = nullptr;
    _ClipM* clip2 = nullptr;
};

} // namespace editscripts
