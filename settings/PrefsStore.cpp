/*
 * Keeps preferences in one nested table and lets listeners hear of a write before it happens. Both
 * writing methods look up the entry, copy its old value, call the listeners, then look the entry
 * up again and assign. Loading replaces the table without telling listeners. The lock stays held
 * through the callbacks, so it has to be re-entrant for a callback that reads the store.
 */
#include "settings/PrefsStore.h"

#include "orvel/base/ScriptValXml.h"

#include <cstring>
#include <mutex>

namespace {

constexpr const char* kElement = "Preferences";
constexpr int kPrefsFileMode = 0600;

} // namespace

PrefsStore::PrefsStore() : m_Value(SVT_Table) {}

PrefsStore::~PrefsStore() = default;

bool PrefsStore::Load(const char* path) {
    std::scoped_lock lock(m_Lock);
    ScriptVal scratch;
    orvel::ValueFileForm form = orvel::ValueFileForm::NotRead;
    const bool read = orvel::LoadScriptValXml(scratch, path, kElement, &form);
    switch (form) {
    case orvel::ValueFileForm::NotRead:
        return false;
    case orvel::ValueFileForm::Xml:
        // An element without entries leaves the store as it was.
        if (scratch.IsTable()) m_Value = scratch;
        return true;
    case orvel::ValueFileForm::Text:
        break;
    }
    if (read && scratch.IsTable()) {
        m_Value = scratch;
        return true;
    }
    m_Value = SVT_Table;
    return false;
}

bool PrefsStore::Save(const char* path) {
    std::scoped_lock lock(m_Lock);
    return orvel::SaveScriptValXml(m_Value, path, kElement, kPrefsFileMode);
}

PrefsListener* PrefsStore::AddListener(void* owner, const char* prefix, PrefsCallback callback) {
    // Records are allocated singly, so handles already given out stay valid when the vector grows.
    m_Listeners.push_back(
        std::make_unique<PrefsListener>(PrefsListener{owner, callback, prefix ? prefix : ""}));
    return m_Listeners.back().get();
}

bool PrefsStore::Get(const char* key, ScriptVal& out) {
    std::scoped_lock lock(m_Lock);
    const ScriptVal* found = key ? m_Value.FindKeyNestConst(key) : nullptr;
    if (!found) return false;
    out = *found;
    return true;
}

bool PrefsStore::Has(const char* key) {
    std::scoped_lock lock(m_Lock);
    const ScriptVal* found = key ? m_Value.FindKeyNestConst(key) : nullptr;
    return found && !found->IsNil();
}

bool PrefsStore::Set(const char* key, const ScriptVal& value) {
    std::scoped_lock lock(m_Lock);
    const ScriptVal* stored = key ? m_Value.FindKeyNestConst(key) : nullptr;
    if (!stored || stored->Type() != value.Type()) return false;
    // The old value is copied: a callback may grow the table and move the entry, and the
    // listeners after it must still see the old value.
    const ScriptVal oldValue = *stored;
    Notify(key, oldValue, value);
    // Looked up afresh, since a callback may have moved the entry that the first look-up found.
    if (ScriptVal* entry = m_Value.FindKeyNest(key, false)) *entry = value;
    return true;
}

bool PrefsStore::Put(const char* key, const ScriptVal& value) {
    std::scoped_lock lock(m_Lock);
    // This look-up already creates a missing entry, which is why listeners get nil as the old
    // value of a new key.
    ScriptVal* entry = key ? m_Value.FindKeyNest(key, true) : nullptr;
    if (!entry) return false;
    const ScriptVal oldValue = *entry;
    Notify(key, oldValue, value);
    if ((entry = m_Value.FindKeyNest(key, true))) *entry = value;
    return true;
}

void PrefsStore::Notify(const char* key, const ScriptVal& oldValue, const ScriptVal& newValue) {
    // Listeners are called in the order they were added, even when old and new value are equal. A
    // prefix "Email." matches "Email.SMTP.Port" but not "UI.Skin"; an empty prefix matches every
    // key.
    for (const auto& listener : m_Listeners)
        if (strncmp(key, listener->prefix.c_str(), listener->prefix.size()) == 0)
            listener->callback(listener->owner, listener.get(), key, oldValue, newValue);
}
