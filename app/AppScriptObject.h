#pragma once
// The application as a script object: the class "Pallex" of App_Plx, whose methods scripts reach
// through App() and other processes through the remote-object machinery, and the class
// "FarmControl", registered but carried by no object. Both are registered at static
// initialisation by AppScriptObject.cpp, which lives in an object library so that every program
// that links the application core gets the classes whether or not it names them.
//
// Threads: every handler runs on the main thread (remote calls arrive through the script window).
#include "orvel/base/Object.h"

#include <cstdint>

class App_Plx;

// The descriptor that the application's constructor binds the application to.
ScriptInfo& PallexScriptInfo();
// The "FarmControl" descriptor (no object carries it).
ScriptInfo& FarmControlScriptInfo();

// A message dialog's result hook for a deferred call: the hook's data is the deferred call
// (ScriptArgs, owned until answered); answers it with the pressed button's number (0 when the
// dialog went without a button) and deletes it. Returns 0; nothing without a call.
intptr_t MessageDlgReplyHook(void* target, orvel::Object* dialog, uint32_t message, int32_t id, void* data,
                             orvel::TagList* tags);

// Opens a tool or window by its script name, or requests the cut or player view ("cut", "thumbs",
// "storyboard", "sub", "player"); false for any other name. ignoreCase: names match without
// regard to letter case.
bool OpenViewByName(const char* name, bool ignoreCase);

// Exit: queues every top-level window for closing, so that the next pass of the main loop closes
// the projects and the loop ends into the normal shutdown.
void QueueAppExit(App_Plx* application);
