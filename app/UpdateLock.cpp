#include "app/UpdateLock.h"

#include "app/App_Plx.h"

namespace {
ScriptInfoT<UpdateLockRef> s_UpdateLockInfo(1, "UpdateLockRef", "", "");
} // namespace

UpdateLockRef::UpdateLockRef(App_Plx* lockOwner) : owner(lockOwner) {
    _SetScriptInfo(this, s_UpdateLockInfo);
    if (owner) ++owner->updateLockCount;
}

UpdateLockRef::~UpdateLockRef() {
    Release();
}

void UpdateLockRef::Release() {
    if (!held) return;
    held = false;
    // A token that outlives its application (a peer still holds it at exit) has no count to give
    // back.
    if (owner && owner == ThePlx) --owner->updateLockCount;
}

ScriptInfo& UpdateLockRef::Info() {
    return s_UpdateLockInfo;
}

UpdateLockRef* UpdateLockRef::FromValue(const ScriptVal& value) {
    ScriptObject* object = value.IsLocalObject() ? value.ToLocalObject() : nullptr;
    if (!object || object->GetScriptInfo() != &s_UpdateLockInfo) return nullptr;
    return static_cast<UpdateLockRef*>(s_UpdateLockInfo.FromObj(object));
}
