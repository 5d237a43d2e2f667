#pragma once
// The application's open projects as the project document keeps them: making, finding, renaming
// and saving projects, and the application's reference to each. The project services answer
// through these.
//
// Threads: main thread only.
#include <cstdint>

class PlxProject;
class BaseGraph;
class Thumb_Item;

// Makes a project named name ("emptyProject" for null) as an identifier, made unique among the
// open projects (ASCII case ignored) with "%s%d" from the open count; the path set when given.
// Appended to the open list with the application's reference, its first page made, writable,
// attached to the recent list. Null without an application.
PlxProject* CreateProject(const char* name, const char* path = nullptr);
// The first open project whose name equals name, ASCII case ignored; null when none.
PlxProject* FindProject(const char* name);
// The open project at the cursor, advancing it; null past the end.
PlxProject* NextProject(int32_t& cursor);
// Gives the project the unique identifier made from name (its own name counts as taken), then
// updates the window title (also without a name).
void RenameProject(PlxProject* project, const char* name);
// Writes the recent list, then saves every open project that has a path, unsaved changes, is
// writable and holds its lock.
void WriteRecentProjects();
// The "Save" command: without force, a project without a path asks for a file; one without its
// lock, or read-only, asks whether to save over it and writes nothing.
void SaveProject(PlxProject* project, bool force);
// The "Save as" command: asks for a file (nothing without force when the project has a path).
void SaveProjectAs(PlxProject* project, bool force);
// Saves the project under the path: a name without ".plxprj" gets it appended (ASCII case
// ignored); the project is named after the file, takes its lock with force and is saved.
void SaveProjectTo(PlxProject* project, const char* path);
// The first media item of an open project whose graph library's main graph is graph; null.
Thumb_Item* FindItemOfGraph(BaseGraph* graph);
// Asks for a project file, loads it and shows it.
void OpenProject();
// Runs the script that makes a project, shows it and gives it the sub "empty" with "Track1".
void NewProjectWithEmptySub();
