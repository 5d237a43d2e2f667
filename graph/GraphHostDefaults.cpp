// The GraphHost members that the installed object still answers with the interface's own bodies.
#include "graph/GraphHost.h"

#include "graph/GraphHostDefaults.h"
#include "script/util/DefaultMembers.h"

// Passes the installed host and a plain GraphHost to MembersOnDefault, with one entry for each
// virtual member. A virtual added to GraphHost needs an entry here too, or it goes unreported.
// With no host installed, AppHost() is itself a plain GraphHost.
std::vector<std::string> GraphHostOnDefault() {
    static GraphHost own;
    return MembersOnDefault("GraphHost", &AppHost(), &own,
                            {
                                PLX_DEFAULT_MEMBER(GraphHost, PostAction),
                                PLX_DEFAULT_MEMBER(GraphHost, ProjectLoading),
                                PLX_DEFAULT_MEMBER(GraphHost, MarkCutViewRebuild),
                                PLX_DEFAULT_MEMBER(GraphHost, HasCutView),
                                PLX_DEFAULT_MEMBER(GraphHost, RefreshCutThumb),
                                PLX_DEFAULT_MEMBER(GraphHost, PlayerViewShown),
                                PLX_DEFAULT_MEMBER(GraphHost, LoadedTrack),
                            });
}
