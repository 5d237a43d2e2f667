#pragma once
// The version dialogs' fixture: the edit scripts' project (sub "Reel", track "Main": clip 0 with
// versions 0 and 1, clip 1 with three versions, clip 2 a gap) under the application, its MIcon
// tables set by the test, and the active project's answer to "may it change" chosen by the test.
#include "app/App_Plx.h"
#include "dialogs/ClipDialogProtocol.h"
#include "orvel/ScriptValList.h"
#include "project/operations/tests/EditScriptsTestSupport.h"

#include <mutex>
#include <string>
#include <vector>

namespace dialogtests {

// One MIcon entry: a name and a colour (alpha 1).
inline ScriptVal Entry(const char* name, float r, float g, float b) {
    ScriptVal entry(SVT_Table);
    entry.FindKey("Name") = ScriptVal(name);
    ScriptVal color(SVT_Table);
    color.FindKey(1.0) = ScriptVal(double(r));
    color.FindKey(2.0) = ScriptVal(double(g));
    color.FindKey(3.0) = ScriptVal(double(b));
    entry.FindKey("Color") = color;
    return entry;
}

inline ScriptVal List(const std::vector<ScriptVal>& entries) {
    ScriptVal list(SVT_Table);
    for (size_t i = 0; i < entries.size(); ++i)
        list.FindKey(double(i + 1)) = entries[i];
    return list;
}

// The hub as the clip dialogs use it, recorded, still filling the application's target table.
struct RecordingHub : ClipDialogHub {
    struct Sent {
        uint32_t control;
        float value;
        bool isDefault;
    };
    void SetMode(uint32_t mode) override {
        modes.push_back(mode);
        ClipDialogHub::SetMode(mode);
    }
    void UpdateMode() override {
        modes.push_back(0); // back to the view's word
        ClipDialogHub::UpdateMode();
    }
    void SendValue(uint32_t control, float value, bool isDefault) override {
        sent.push_back({control, value, isDefault});
    }
    std::vector<Sent> sent;
    std::vector<uint32_t> modes;
};

inline bool& ProjectAllowsChanges() {
    static bool allows = true;
    return allows;
}

class DialogFixture : public editscripts::EditScriptsFixture {
protected:
    DialogFixture() {
        ProjectAllowsChanges() = true;
        previousAnswer = orvel::ActiveProjectAllowsChanges;
        orvel::ActiveProjectAllowsChanges = [](bool) { return ProjectAllowsChanges(); };
    }
    ~DialogFixture() override { orvel::ActiveProjectAllowsChanges = previousAnswer; }

    void SetMicon(const char* name, const ScriptVal& list) {
        std::scoped_lock guard(app->lock);
        if (!app->miconTables.IsTable()) app->miconTables = SVT_Table;
        app->miconTables.FindKey(name) = list;
    }
    ScriptVal Micon(const char* name) {
        std::scoped_lock guard(app->lock);
        return app->miconTables.FindKeyConst(name);
    }

    bool (*previousAnswer)(bool) = nullptr;
};

} // namespace dialogtests
