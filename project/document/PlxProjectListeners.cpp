// The project's five listener lists: proxy, lock, selection, content and status.
#include "project/document/PlxProject.h"

#include <algorithm>

namespace {

// Nothing checks for duplicates: a hook added twice sits in the list twice and needs two removals
// to be gone.
void AddListener(orvel::HookList& list, const orvel::Hook& hook) {
    list.push_back(hook);
}

// Entries are matched by target alone, so whatever else the hook holds plays no part. An unknown
// target leaves the list as it was; when one target is registered twice, the first entry goes and
// the second stays.
void RemoveListener(orvel::HookList& list, void* target) {
    auto first = std::find_if(list.begin(), list.end(),
                              [target](const orvel::Hook& hook) { return hook.target == target; });
    if (first != list.end()) list.erase(first);
}

} // namespace

void PlxProject::AddProxyListener(const orvel::Hook& hook) {
    AddListener(ProxyListeners, hook);
}

void PlxProject::RemoveProxyListener(void* target) {
    RemoveListener(ProxyListeners, target);
}

void PlxProject::AddLockListener(const orvel::Hook& hook) {
    AddListener(LockListeners, hook);
}

void PlxProject::RemoveLockListener(void* target) {
    RemoveListener(LockListeners, target);
}

void PlxProject::AddSelectionListener(const orvel::Hook& hook) {
    AddListener(SelectionListeners, hook);
}

void PlxProject::RemoveSelectionListener(void* target) {
    RemoveListener(SelectionListeners, target);
}

void PlxProject::AddContentListener(const orvel::Hook& hook) {
    AddListener(ContentListeners, hook);
}

void PlxProject::RemoveContentListener(void* target) {
    RemoveListener(ContentListeners, target);
}

void PlxProject::AddStatusListener(const orvel::Hook& hook) {
    AddListener(StatusListeners, hook);
}

void PlxProject::RemoveStatusListener(void* target) {
    RemoveListener(StatusListeners, target);
}

// The hooks get this project as the first argument. The status list is run from
// ProcessStatusChanges and the lock list from the locking code.
void PlxProject::NotifySelectionListeners() {
    orvel::CallHookList(this, 0, &SelectionListeners);
}
