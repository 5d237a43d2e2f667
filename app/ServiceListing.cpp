/*
 * Collects the names of members still on their defaults from one table function per interface, and
 * prints them on request. PrintServiceListingIfAsked checks the environment first, so an ordinary
 * start builds no list. The tables are asked anew at each call, so the listing belongs after the
 * installations it is meant to reflect.
 */
#include "app/ServiceListing.h"

#include "app/AppServiceHooks.h"
#include "graph/GraphHostDefaults.h"
#include "platform/Log.h"
#include "project/GraphServicesDefaults.h"
#include "project/ProjectOperationsDefaults.h"
#include "project/ProjectServicesDefaults.h"
#include "render/RenderQueueHostDefaults.h"
#include "script/util/DefaultMembers.h"
#include "scripting/panes/ScriptPaneHostDefaults.h"
#include "settings/pages/PrefsHostDefaults.h"
#include "views/PlayerHostDefaults.h"
#include "views/ReviewToolServicesDefaults.h"

#include <algorithm>
#include <cstdlib>

std::vector<std::string> ServiceMembersOnDefault() {
    // The tables of the libraries below the application; those above register theirs.
    std::vector<std::string> names = RegisteredMembersOnDefault();
    // The functions share one signature, so a further table needs only its name here.
    for (std::vector<std::string> (*table)() :
         {&ProjectServicesOnDefault, &GraphServicesOnDefault, &ProjectOperationsOnDefault,
          &ReviewToolServicesOnDefault, &PlayerHostOnDefault, &PlayerDialogHooksOnDefault,
          &GraphHostOnDefault, &ScriptPaneHostOnDefault, &RenderQueueHostOnDefault, &PrefsHostOnDefault,
          &AppServiceHooksOnDefault, &CutViewMakerOnDefault}) {
        std::vector<std::string> some = table();
        names.insert(names.end(), some.begin(), some.end());
    }
    // Makes the output independent of the table order; a name given by two tables appears twice.
    std::sort(names.begin(), names.end());
    return names;
}

void PrintServiceListingIfAsked() {
    // Only the variable's presence counts: an empty value or "0" also prints the listing.
    if (!std::getenv("PALLEX_LIST_DEFAULT_SERVICES")) return;
    LogPrintf(0, "-services on default-\n");
    for (const std::string& name : ServiceMembersOnDefault())
        LogPrintf(0, "%s\n", name.c_str());
    LogPrintf(0, "-end of services on default-\n");
}
