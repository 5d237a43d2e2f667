#pragma once
// MetaData: the metadata record of an image or clip: a Data table of values and a Schema table
// describing them. Reference counted: made with one reference; Release frees it with the last.
// Any thread may add and release references.
#include "script/core/ScriptVal.h"

#include <atomic>
#include <cstdint>

class MetaData {
public:
    MetaData();
    void AddRef() { m_References.fetch_add(1); }
    void Release();
    int32_t References() const { return m_References.load(); }

    ScriptVal data;
    ScriptVal schema;

private:
    ~MetaData() = default;
    std::atomic<int32_t> m_References{1};
};
