#pragma once
// The user's profile and the program's path-map table before any application object exists.
//
// SetupProfile chooses the profile folder ("PALLEX_PROFILE_DIR", else "AllData:Profiles\") and
// the profile name ("PALLEX_PROFILE", else "default"); blanks, tabs, line breaks and double quotes
// are dropped from both values. It installs the start-up path-map host, so that "AllData:" and
// "Profile:" names resolve from the first configuration pass on; the application object replaces
// that host with its own while it exists.
//
// Threads: SetupProfile and FreeProfileTexts run on the main thread at start-up and shutdown;
// the texts are read-only in between, and the map table may then be built on any thread.
#include "platform/StrBuf.h"

class ScriptVal;

void SetupProfile();
// The folder that holds the profiles, in the internal form with a closing backslash, or a
// path-map text ("AllData:Profiles\"); empty before SetupProfile.
const StrBuf& GetProfileFolder();
// The current profile's name; empty before SetupProfile.
const StrBuf& GetProfileName();
// "Profile:Pallex.cfg" after SetupProfile; the recent-project list takes its folder from it.
const StrBuf& GetProfileConfigPath();
// Empties the three texts (application shutdown).
void FreeProfileTexts();

// The application's built-in map table (App_Plx::BuildPathMap without an application): table is
// emptied and gets, in order, "PALLEX:"/"Pallex:" the program folder; "PROJECT:", "Project:",
// "PROJECTDATA:", "ProjectData:" "Projects:"; "Temp:" the temporary folder ($TMPDIR when set and
// absolute, else /tmp); "AllData:" the data folder; "Profiles:" and "Profile:"; then the extra
// maps of "PATHMAP=" lines. Folders in the internal form with a closing backslash.
void BuildStartupPathMap(ScriptVal& table);
