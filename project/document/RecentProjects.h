#pragma once
// The recent-project list: the project files used lately, most recent first, kept in
// App_Plx::recentProjects and stored as "recentPlxProjects.txt" beside the profile's settings
// file. An entry either follows an open project or keeps the path of one that is closed.
//
// Threads: main thread only.
#include "platform/DateTime.h"

#include <optional>
#include <string>
#include <vector>

class PlxProject;

struct RecentProject {
    PlxProject* project = nullptr;   // the open project of this entry, or null
    std::optional<std::string> path; // used while no project is attached
    DateTime checked;                // UTC; zero for an entry made by attaching a new project
    DateTime spare;
};

// The entries in list order (the application's list; empty without an application).
std::vector<RecentProject*> RecentEntries();
// The entry's path: the attached project's real path, else its stored one ("" for none).
std::string RecentPath(const RecentProject* entry);
// The first entry whose path equals the path (ASCII case ignored), or null.
RecentProject* FindRecentByPath(const char* path);
// The entry attached to the project, or null.
RecentProject* FindRecentRecord(PlxProject* project);
// The list file: "recentPlxProjects.txt" in the folder of "Profile:Pallex.cfg", else "recent.txt"
// in the current folder.
std::string RecentListFile();
// Reads the list file into the list: missing files and repeated paths are dropped, and expired
// entries once ten are kept ("RECENTTIMEOUT=" days; 0 keeps every one).
void ReadRecentProjects();
// Writes the list file (nothing when the list is empty). A path that the file cannot hold (with a
// double quote or a line break) is left out with one warning.
void SaveRecentList();
// Frees every entry, the last first.
void FreeRecentProjects();
// Sets the project's entry check time to now and writes the file.
void TouchRecentProject(PlxProject* project);
// Makes the project's entry the front entry (see the activation of projects).
void MoveRecentToFront(PlxProject* project);
// A project just made, with the path it was made for (or null): attached to the entry of that
// path, else of its real path, else to a new front entry.
void AttachNewProject(PlxProject* project, const char* path);
// The entry attached to the project forgets it and keeps a copy of its real path.
void DetachRecentProject(PlxProject* project);
// Removes (and frees) every entry attached to the project.
void RemoveRecentOf(PlxProject* project);
// The current UTC time.
DateTime RecentNowUtc();
