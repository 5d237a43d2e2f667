#pragma once
// What the file layer's path mapping needs of the application and of the project document: the
// current project and the map tables. The application object installs its host when it is made
// and removes it before it is destroyed; while no host is installed there is no application
// object, and path mapping behaves as it must before start-up (nothing is mapped).
//
// Map tables are ScriptVal tables of from-prefix → to-prefix (see script/util/PathMaps.h), built
// afresh for each use. The application's table holds its built-in prefixes, then one entry for
// each extra map (AddExtraPathMapsTo), then the preference store's maps; a project's table is the
// application's plus "PROJECT:"/"Project:" and "PROJECTDATA:"/"ProjectData:" for the folders the
// project has.
class KsPath;
class PlxProject; // the project document; opaque here
class ScriptVal;
class StrBuf;

class PathMapHost {
public:
    virtual ~PathMapHost() = default;
    // The application's current project, null when there is none. Called from any thread without
    // a lock.
    virtual PlxProject* CurrentProject() = 0;
    // Makes `table` the map table of the project, or the application's for null. Any thread.
    virtual void BuildMapTable(PlxProject* project, ScriptVal& table) = 0;
};

// Installs (null: removes) the host. Call on the main thread while no worker maps paths.
void SetPathMapHost(PathMapHost* host);
PathMapHost* GetPathMapHost();

// The application's mapping of a path (App_Plx::MapPath): maps it with the application's table;
// the number of replacements. 0, with the path unchanged, while there is no application object.
int AppMapPath(KsPath& path);

// The project document's map-and-pick: maps a path (or list) with the project's table (the
// application's for null) and gives `out` the candidate that exists, else the one under which the
// longest leading part exists (at most 259 characters), else the first candidate in full.
// Returns out.
StrBuf& MapProjectPath(PlxProject* project, StrBuf& out, const char* path);
// Maps the path with the project's table (the application's for null); the number of replacements.
int MapProjectTest(PlxProject* project, KsPath& path);
// Reverse-maps the text with the project's table (the application's for null); out receives the
// first segment.
StrBuf& ReverseMapProjectPath(PlxProject* project, StrBuf& out, const char* text);

// The same two on a table the caller built (any thread, the table unchanged). The existence
// search looks at candidates of at most 259 characters; a longer candidate is never cut, it is
// the result whole when it comes first.
StrBuf& MapPathWithTable(StrBuf& out, const char* path, const ScriptVal& table);
StrBuf& UnmapPathWithTable(StrBuf& out, const char* path, const ScriptVal& table);
