#pragma once
// The ScriptPaneHost members that the installed host still answers with the interface's own
// bodies (every member while none is installed), each as "ScriptPaneHost::member", and
// "ScriptPanes::CaptureVarsLoader" while no loader is installed; the program lists them on
// request (app/ServiceListing.h).
#include <string>
#include <vector>

std::vector<std::string> ScriptPaneHostOnDefault();
