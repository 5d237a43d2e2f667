#pragma once
// App_Plx: the one application object of the main program. So far only its path-map table,
// which start-up needs before any application exists: "Name:" prefixes of the program's paths
// turned into folders.
//
// Threads: the static functions may run on any thread; each call builds its own table.
#include "platform/StrBuf.h"

class KsPath;
class ScriptVal;

namespace orvel {
class TagList;
}

class App_Plx {
public:
    // Empties table and fills it with the application's maps: the program folder ("PALLEX:",
    // "Pallex:"), the project names onto "Projects:", "Temp:", "AllData:", "Profiles:",
    // "Profile:" and the extra maps of "PATHMAP=" lines, in this order. The tag list is accepted
    // for the callers that pass one and is not used. A project's table starts from this one.
    static void BuildPathMap(App_Plx* application, ScriptVal& table, const orvel::TagList* tags = nullptr);
    // Maps the path with the application's table; the number of replacements.
    static int MapPath(KsPath& path);
    // The name mapped with the application's table: the closest existing alternative, else the
    // first mapped alternative in full. Returns out.
    static StrBuf& ResolvePath(StrBuf& out, const char* name);
};
