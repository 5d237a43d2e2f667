/*
 * Keeps the current host pointer, which is never null because null selects s_Default.
 */
#include "settings/pages/PrefsHost.h"

namespace {
PrefsHost s_Default;
PrefsHost* s_Current = &s_Default;
} // namespace

PrefsHost& GetPrefsHost() {
    return *s_Current;
}

void SetPrefsHost(PrefsHost* host) {
    s_Current = host ? host : &s_Default;
}
