// The PrefsHost members that the installed object still answers with the interface's own bodies.
#include "settings/pages/PrefsHost.h"
#include "settings/pages/PrefsHostDefaults.h"
#include "script/util/DefaultMembers.h"

// Hands the installed host and a plain PrefsHost to MembersOnDefault, together with the members to
// look at. The list is kept by hand: a virtual function added to PrefsHost is not reported until
// it gets a line here.
std::vector<std::string> PrefsHostOnDefault() {
    // An object of the base class itself, so its members are the interface's own bodies; being
    // static, it is built once, at the first call.
    static PrefsHost own;
    return MembersOnDefault("PrefsHost", &GetPrefsHost(), &own,
                            {
                                PLX_DEFAULT_MEMBER(PrefsHost, Store),
                                PLX_DEFAULT_MEMBER(PrefsHost, CopyMiconTable),
                                PLX_DEFAULT_MEMBER(PrefsHost, SetMiconTable),
                                PLX_DEFAULT_MEMBER(PrefsHost, SavePreferences),
                                PLX_DEFAULT_MEMBER(PrefsHost, SetThumbnailLimit),
                                PLX_DEFAULT_MEMBER(PrefsHost, HasProgramOut),
                                PLX_DEFAULT_MEMBER(PrefsHost, OpenProgramOut),
                                PLX_DEFAULT_MEMBER(PrefsHost, CloseProgramOut),
                                PLX_DEFAULT_MEMBER(PrefsHost, SetProgramOutFramed),
                                PLX_DEFAULT_MEMBER(PrefsHost, SetProgramOutMode),
                            });
}
