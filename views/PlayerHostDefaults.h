#pragma once
// The PlayerHost members that the installed host still answers with the interface's own
// do-nothing bodies, each as "PlayerHost::member", and the player dialogs whose maker or targeter
// is not installed, each as "PlayerDialogMaker::<name>" or "PlayerDialogTargeter::<name>" with the
// dialog's name for its id; the program lists them on request (app/ServiceListing.h).
#include <string>
#include <vector>

std::vector<std::string> PlayerHostOnDefault();
// Defined in PlayerHost.cpp, beside the makers and targeters.
std::vector<std::string> PlayerDialogHooksOnDefault();
