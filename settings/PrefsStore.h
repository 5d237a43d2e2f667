#pragma once
// PrefsStore: the user's preferences, one table of values addressed by dotted keys
// ("Email.SMTP.Server"; a part made of decimal digits is a number key, any other part a
// case-sensitive string key). Loaded from and saved to a value file with the element
// "Preferences" ("AllData:Pallex.prefs"); saved files are readable by the user alone, since the
// store holds the mail account's password. Components that must react to a change register a
// listener for a key prefix; listeners are told before the value changes.
//
// Threads: the main thread builds, loads, fills, saves, writes (Set, Put) and adds listeners;
// other threads only read (Get hands out a copy, Has). Every operation but AddListener holds the
// store's re-entrant lock for its whole duration; listener callbacks run inside it on the writing
// thread, so a callback may read the store but must not add listeners.
#include "script/core/Lock.h"
#include "script/core/ScriptVal.h"

#include <memory>
#include <string>
#include <vector>

struct PrefsListener;
// (owner, the listener's handle, key, old value (nil for a new key), new value).
using PrefsCallback = void (*)(void* owner, PrefsListener* handle, const char* key, const ScriptVal& oldValue,
                               const ScriptVal& newValue);

struct PrefsListener {
    void* owner;
    PrefsCallback callback;
    std::string prefix; // the store's own copy; matched as leading bytes of the key
};

class PrefsStore {
public:
    PrefsStore();
    ~PrefsStore();
    PrefsStore(const PrefsStore&) = delete;
    PrefsStore& operator=(const PrefsStore&) = delete;

    // Replaces the value with the file's table. A missing, unreadable or empty file: false, value
    // unchanged. A "Preferences" element without entries: true, value unchanged. A file in
    // neither the XML form nor the text form of a table: false, value an empty table.
    bool Load(const char* path);
    // Writes the value with the element "Preferences", mode 0600. False when nothing was written.
    bool Save(const char* path);

    // Appends a listener; the handle is the record, which lives as long as the store.
    PrefsListener* AddListener(void* owner, const char* prefix, PrefsCallback callback);

    // Copies the entry into out: true (nil for a missing last part) unless a group on the way is
    // missing or no table, when out is left untouched and the result is false.
    bool Get(const char* key, ScriptVal& out);
    // True when the entry exists and is not nil.
    bool Has(const char* key);
    // Changes an existing entry whose kind equals the value's; never creates a key or changes a
    // kind (false, nothing happens).
    bool Set(const char* key, const ScriptVal& value);
    // Makes missing groups (and replaces groups that are no table) and assigns without a kind
    // check.
    bool Put(const char* key, const ScriptVal& value);

private:
    void Notify(const char* key, const ScriptVal& oldValue, const ScriptVal& newValue);

    Lock m_Lock;
    ScriptVal m_Value; // always a table
    std::vector<std::unique_ptr<PrefsListener>> m_Listeners;
};
