#pragma once
// The crash report's dialog and message boxes in GTK 3, for the orvelScript program's "-c" mode.
// Linking GtkCrashReport.cpp into a program installs it as the report's back end
// (SetCrashReportUIFactory). Main thread only.
#include "script/crash/CrashReport.h"

#include <functional>

typedef struct _GtkWidget GtkWidget;

// A new back end, or null when GTK finds no display.
KsExceptionHandler::CrashReportUI* MakeGtkCrashReportUI();

// For tests: called with the dialog once it is shown, from inside its loop.
extern std::function<void(GtkWidget* dialog)> g_GtkCrashReportShown;

// The open-folder picture of the attachment buttons, 24 x 24, as palette indices (row by row):
// 0 black, 1 dark yellow, 2 grey, 3 background, 4 light grey, 5 yellow, 6 white.
extern const char* const kGtkCrashReportFolderPicture[24];
