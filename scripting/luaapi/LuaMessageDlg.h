#pragma once
// The raw object API's message dialog: opens a message dialog in the main tool window and waits
// on the main thread, with the windows kept working, until it is answered.
//
// Threads: main thread only.
#include <string>
#include <vector>

// The number of the pressed button (from 1); 0 when the dialog went without a button or could not
// be opened (no main tool window, no application).
int32_t AskMessageDlg(const char* title, const char* message, const std::vector<std::string>& buttons);
