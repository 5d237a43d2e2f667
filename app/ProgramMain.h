#pragma once
// The main program's run: the process entry's steps (ProgramMain), RunApplication, which owns
// the whole run from the crash handler to the teardown, the version texts and the program's
// lines of a crash report.
//
// Threads: everything here runs on the main thread, except WriteCrashInfo, which a crash handler
// calls on the crashing thread.
#include <cstddef>

struct CrashContext;

// "Pallex 3.2".
extern char VersionText[40];
// The build date as the compiler gives it ("Dec 13 2013", a blank before a one-digit day).
extern char BuildDateText[40];
// The build date as "2013.12.13".
extern char VersionBuildText[40];

// VersionBuildText's form of a compiler date text: "%4d.%02d.%02d" of its year, month and day
// (month 0 for an unknown month name). Writes at most size bytes, always terminated.
void FormatVersionBuildText(const char* dateText, char* out, size_t size);
// Fills the three version texts from the compiler date text.
void BuildVersionTexts(const char* dateText);

// Appends the program's version line and memory figures to the open crash report file, every
// line ending "\r\n". Uses only open, read and write on static buffers: safe inside a crash
// handler. The crash's context is not used (null for a snapshot).
void WriteCrashInfo(int file, const CrashContext* context);

class App_Plx;
class FileCache;

// Crash handler, scripting, configuration, application object, script server registration,
// version texts, splash, render library and engine. The application's current engine is null when
// no engine opened (the failure line is written then). The frame cache is made by the factory
// (null: the program's own).
App_Plx* StartApplication(FileCache* (*cacheFactory)(int loaderThreads, int threadCount) = nullptr);
// Scripting stopped, the application and the render libraries deleted, the console, scripting and
// crash handler closed.
void EndApplication(App_Plx* application);
// StartApplication; then the application's hooks (or, without an engine, a ten-second wait); then
// EndApplication.
void RunApplication();
// The process entry's steps around RunApplication; always 0.
int ProgramMain(int argc, const char* const* argv);
