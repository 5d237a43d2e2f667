#pragma once
// Update locks: a script that is about to make many changes takes a token with the application's
// UpdateLock method; while any token is held the main loop neither updates, lays out nor draws
// the windows and only keeps messages and queued actions going. A token is released by
// UpdateUnlock or, failing that, when its last reference goes.
//
// Threads: main thread only (script handlers and reference releases run there, and the main
// loop reads the count there).
#include "orvel/base/Object.h"

class App_Plx;

class UpdateLockRef : public orvel::Object {
public:
    // A held token: adds one to the owner's update-lock count. Reference count 0, as every new
    // object.
    explicit UpdateLockRef(App_Plx* lockOwner);
    // Releases the token when it is still held.
    ~UpdateLockRef() override;
    // Clears held and takes one from the owner's count; a token already released changes nothing.
    void Release();

    App_Plx* owner; // not counted
    bool held = true;

    // The class "UpdateLockRef" (no methods of its own).
    static ScriptInfo& Info();
    // The token that a script value holds (a local object of this class); null otherwise.
    static UpdateLockRef* FromValue(const ScriptVal& value);
};
