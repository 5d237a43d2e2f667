#pragma once
// A path-map host for tests: no project is ever current, and the application's table maps each
// given prefix to its folder (internal form, closing backslash). It is installed while it lives;
// the host installed before it comes back when it goes.
#include "RenderDevices/LowLevel2/PathMapHost.h"
#include "script/core/ScriptVal.h"

#include <string>
#include <utility>
#include <vector>

class TestPathMapHost : public PathMapHost {
public:
    explicit TestPathMapHost(std::vector<std::pair<std::string, std::string>> prefixes)
        : m_Prefixes(std::move(prefixes)), m_Previous(GetPathMapHost()) {
        SetPathMapHost(this);
    }
    ~TestPathMapHost() override { SetPathMapHost(m_Previous); }
    TestPathMapHost(const TestPathMapHost&) = delete;
    TestPathMapHost& operator=(const TestPathMapHost&) = delete;

    PlxProject* CurrentProject() override { return nullptr; }
    void BuildMapTable(PlxProject*, ScriptVal& table) override {
        table = SVT_Table;
        for (const auto& [prefix, folder] : m_Prefixes)
            table.FindKey(prefix.c_str()) = folder.c_str();
    }

private:
    std::vector<std::pair<std::string, std::string>> m_Prefixes;
    PathMapHost* m_Previous;
};
