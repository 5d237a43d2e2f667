#pragma once
// What the preference pages ask of the application: the preference store, the MIcon tables under
// the MIcon lock, replacing one of those tables, and writing both files when the user confirms
// the Preferences dialog. The application installs its own host while it exists; without one the
// pages see no store and no tables, and tests install hosts of their own.
//
// Threads: main thread only (the pages and the dialog live there).
#include "script/core/ScriptVal.h"

#include <cstdint>

class PrefsStore;

class PrefsHost {
public:
    virtual ~PrefsHost() = default;
    // The store the pages read and write, or null.
    virtual PrefsStore* Store() { return nullptr; }
    // A copy of the named MIcon table ("Status", "Metadata", ...), taken while the MIcon lock is
    // held; nil when missing.
    virtual ScriptVal CopyMiconTable(const char* name) { return ScriptVal(); }
    // Replaces the named MIcon table by a copy of value while holding the MIcon lock; the
    // application then refreshes its projects and MIcon listeners once on the main thread.
    virtual void SetMiconTable(const char* name, const ScriptVal& value) {}
    // Writes the MIcon tables ("AllData:MIcon.cfg") and then the store ("AllData:Pallex.prefs").
    virtual void SavePreferences() {}

    // ---- What the Settings page puts in force at once ----
    // The thumbnail cache's limit (10 to 1000).
    virtual void SetThumbnailLimit(int32_t limit) {}
    // The program-out window: whether it is open; opening it at "SDIPOS"; closing it; its
    // caption and sizing frame shown (framed) or taken away (borderless).
    virtual bool HasProgramOut() { return false; }
    virtual void OpenProgramOut() {}
    virtual void CloseProgramOut() {}
    virtual void SetProgramOutFramed(bool framed) {}
    // The stereo mode that the program-out view forces ("SDIFORCEMODE").
    virtual void SetProgramOutMode(int32_t mode) {}
};

// The installed host (a do-nothing one until SetPrefsHost is called).
PrefsHost& GetPrefsHost();
// Installs a host (null: the do-nothing one again); the caller keeps ownership.
void SetPrefsHost(PrefsHost* host);
