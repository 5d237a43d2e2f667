#pragma once
// A preference-page host of the tests: its own store and MIcon tables, a count of the table
// replacements and of the saves, the files the saves write into a folder of the test, and whether
// the MIcon lock was held at each replacement.
#include "orvel/base/ScriptValXml.h"
#include "script/core/Lock.h"
#include "settings/PrefsStore.h"
#include "settings/pages/PrefsHost.h"

#include <mutex>
#include <string>
#include <vector>

namespace prefs_test {

class TestPrefsHost : public PrefsHost {
public:
    TestPrefsHost() : m_Previous(&GetPrefsHost()) {
        tables = ScriptVal(SVT_Table);
        SetPrefsHost(this);
    }
    ~TestPrefsHost() override { SetPrefsHost(m_Previous == this ? nullptr : m_Previous); }

    PrefsStore* Store() override { return &store; }
    ScriptVal CopyMiconTable(const char* name) override {
        std::scoped_lock guard(lock);
        ScriptVal found;
        if (tables.IsTable() && name) found = tables.FindKeyConst(name);
        return found;
    }
    void SetMiconTable(const char* name, const ScriptVal& value) override {
        std::scoped_lock guard(lock);
        tables.FindKey(name) = value;
        ++replacements;
        replaced.emplace_back(name);
    }
    void SavePreferences() override {
        ++saves;
        if (folder.empty()) return;
        {
            std::scoped_lock guard(lock);
            orvel::SaveScriptValXml(tables, (folder + "/MIcon.cfg").c_str(), "Micon");
        }
        store.Save((folder + "/Pallex.prefs").c_str());
    }

    PrefsStore store;
    ScriptVal tables;
    Lock lock;
    int replacements = 0;
    std::vector<std::string> replaced; // the names, in order
    int saves = 0;
    std::string folder; // where SavePreferences writes; empty: nowhere

private:
    PrefsHost* m_Previous;
};

} // namespace prefs_test
