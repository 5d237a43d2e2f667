#pragma once
// TableEntry: one node of the singly linked entry list of a table or args value. Nodes have one
// size and come from a private, thread-safe node heap (operator new returns null when it has no
// room). An entry keeps its address while it is in the list: lists are never restructured, so a
// caller may hold a pointer to an entry while the value lives.
#include "script/ScriptApi.h"
#include "script/core/ScriptVal.h"

#include <cstddef>
#include <cstdint>

class ORVEL_API TableEntry {
public:
    TableEntry() : m_Next(nullptr) {}
    explicit TableEntry(const ScriptVal& key) : m_Next(nullptr), m_Key(key) {}
    explicit TableEntry(double key) : m_Next(nullptr), m_Key(key) {}
    TableEntry(const char* key, uint32_t length) : m_Next(nullptr), m_Key(key, length) {}
    TableEntry(const TableEntry& other) = default;
    TableEntry& operator=(const TableEntry& other) = default;
    ~TableEntry() = default; // releases the value, then the key

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* node) noexcept;
    // Gives the node heap's memory back to the system when no node is in use.
    static void HeapCompact();

    TableEntry* GetNext() const { return m_Next; }
    const ScriptVal& GetKey() const { return m_Key; }
    ScriptVal& GetValue() { return m_Value; }
    const ScriptVal& GetValue() const { return m_Value; }

    TableEntry* m_Next;
    ScriptVal m_Key;
    ScriptVal m_Value;
};
