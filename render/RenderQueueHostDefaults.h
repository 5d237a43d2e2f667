#pragma once
// The RenderQueueHost members that the installed object still answers with the interface's own
// do-nothing bodies, each as "RenderQueueHost::member"; the program lists them on request
// (app/ServiceListing.h).
#include <string>
#include <vector>

std::vector<std::string> RenderQueueHostOnDefault();
