// The installed graph host.
#include "graph/GraphHost.h"

namespace {

// Built on first use, so AppHost has an object to return even before any host is installed.
GraphHost& GraphHostDefault() {
    static GraphHost host;
    return host;
}

GraphHost* g_GraphHost = nullptr;

} // namespace

GraphHost& AppHost() {
    return g_GraphHost ? *g_GraphHost : GraphHostDefault();
}

void SetGraphHost(GraphHost* host) {
    g_GraphHost = host;
}
