#pragma once
// The service members that the linked program still answers with their interface's do-nothing
// bodies, and the hooks and openers that nothing installed. The program prints the listing to the
// console once start-up is done when the environment variable "PALLEX_LIST_DEFAULT_SERVICES" is
// set (to anything); nothing else changes.
//
// Threads: main thread.
#include <string>
#include <vector>

// Every such member, sorted, each as "Interface::member".
std::vector<std::string> ServiceMembersOnDefault();
// "App_Plx::CutViewMaker" while no cut-view maker is installed (App_Plx.cpp).
std::vector<std::string> CutViewMakerOnDefault();
// Prints the listing between the lines "-services on default-" and "-end of services on default-"
// when the environment asks for it.
void PrintServiceListingIfAsked();
