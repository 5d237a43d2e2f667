#pragma once
// The link to the compositing application, Kestrun, running on this machine: its application
// object is reached by name through the script server, asked for the comps it has open, and
// either the open comp gets the reference data or the application loads the comp. When it does
// not answer, the in-view message box (kind 1) starts it and retries until it answers.
//
// Threads: main thread; the remote calls block it while they wait (up to 60 s each).
#include <cstdint>

class Thumb_Render;

// Hands the reference data to every open comp whose file name equals the expanded comp path,
// else asks the application to load the comp; true when the application answered.
bool OpenCompInKestrun(const char* compPath, const char* projectName, const char* projectFile,
                       const char* referenceName, const char* chatFile, const char* annotationPath);
// Starts the compositing application ("ORVELKESTRUNPATH=", a name without a folder looked up in
// PATH) detached; true when it is running right after the start.
bool LaunchKestrun();
// "Edit Comp...": opens the comp item's first comp with the reference data of the item it was
// made from; when the application does not answer, the message box starts it and retries.
void EditComp(Thumb_Render* item);
// The retry of the message box: the same without warnings; true when the application answered.
bool EditCompLaunched(Thumb_Render* item);
