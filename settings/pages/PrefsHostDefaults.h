#pragma once
// The PrefsHost members that the installed object still answers with the interface's own
// do-nothing bodies, each as "PrefsHost::member"; the program lists them on request
// (app/ServiceListing.h).
#include <string>
#include <vector>

std::vector<std::string> PrefsHostOnDefault();
