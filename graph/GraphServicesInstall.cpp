// The timeline graph's answers to the project document's GraphServices, installed when a program
// links the graph.
#include "graph/GraphServicesOfGraph.h"

GraphServicesOfGraph& GraphServicesInstalled() {
    static GraphServicesOfGraph services;
    return services;
}

namespace {
// Services derived from these (the media items') may have been installed first.
int InstallGraphServices() {
    if (!dynamic_cast<GraphServicesOfGraph*>(&Graph())) SetGraphServices(&GraphServicesInstalled());
    return 1;
}
} // namespace

const int plxGraphInstalled = InstallGraphServices();
