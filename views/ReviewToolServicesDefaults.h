#pragma once
// The ReviewToolServices members that the installed object still answers with the interface's own
// do-nothing bodies, each as "ReviewToolServices::member"; the program lists them on request
// (app/ServiceListing.h).
#include <string>
#include <vector>

std::vector<std::string> ReviewToolServicesOnDefault();
