#pragma once
// Path mapping of the main program. Paths keep their "Name:" prefixes until a file is touched:
// ExpandPathMaps then turns one into a real path through the current map table (the current
// project's, else the application's; see PathMapHost.h), UnmapPath turns a real path back.
// Low-level file operations expect real paths and guard themselves with
// PLX_CHECK_PATH_NOT_MAPPED, which asks the assertion question once per site for a path that still
// holds a prefix and then goes on with the path as given.
//
// Threads: ExpandPathMaps, isPathMapped, UnmapPath and MappedPath::GetMapped may run on any
// thread; each call builds its own table. AddExtraPathMap runs at start-up only, before workers
// map paths. A MappedPath is used by one thread at a time.
#include "platform/StrBuf.h"

#include <atomic>
#include <cstdint>
#include <vector>

class PlxProject;
class ScriptVal;

// One "PATHMAP=" map of the configuration files.
struct ExtraPathMap {
    StrBuf from; // the from-prefix as written
    StrBuf to;   // one folder or a semicolon list
};

// The extra maps in the order of registration; records are never removed.
extern std::vector<ExtraPathMap> g_ExtraPathMaps;

// Fills out with the real path for a prefixed one (a path without a prefix comes back as it was,
// apart from list normalisation). Returns out.
StrBuf& ExpandPathMaps(StrBuf& out, const char* path);
// True when the current map table would change the path; false while there is no application.
bool isPathMapped(const char* path);
// Fills out with the prefixed form of a real path (a plain copy while there is no application).
StrBuf& UnmapPath(StrBuf& out, const char* path);
// Registers an extra map unless one with the same from-prefix (ASCII case ignored) exists: the
// first registration of a prefix wins.
void AddExtraPathMap(const char* from, const char* to);
// Adds one entry from → to for each extra map, in list order (for the application's table).
void AddExtraPathMapsTo(ScriptVal& table);

// A stored path with its project and a cache of its expansion.
class MappedPath {
public:
    MappedPath() = default;
    // Stores the path (null: empty) and the project whose table expands it (null: the
    // application's), and empties the cache.
    void Set(const char* path, PlxProject* project);
    bool IsEmpty() const { return m_Path.IsEmpty(); }
    const char* GetPath() const { return m_Path.Text(); }
    // The expansion, computed at the first call after Set (again while it comes out empty). A
    // change of the maps afterwards is not seen until the next Set.
    const char* GetMapped();
    PlxProject* GetProject() const { return m_Project; }

private:
    StrBuf m_Path;
    StrBuf m_Mapped;
    PlxProject* m_Project = nullptr;
};

// One guarded call site of the file layer: its source text, line and condition, and its flag,
// which the answer Disable clears for the rest of the process.
struct PathMapAssertion {
    const char* file;
    int line;
    const char* condition;
    std::atomic<uint8_t> enabled{1};
};

// The site texts of the file layer's checks.
inline constexpr const char* kFilesSite = "..\\RenderDevices\\LowLevel2\\Files";
inline constexpr const char* kFiles2Site = "..\\RenderDevices\\LowLevel2\\Files2";

// The check of one site: when the site is enabled and the path is mapped, asks the assertion
// question ("Unexpected path map: <path>"); the answer Disable turns the site off. Never stops the
// operation and never maps the path for it.
void CheckPathMapAssertion(PathMapAssertion& site, const char* path);

// Declares the site at this line and runs its check: PLX_CHECK_PATH_NOT_MAPPED(kFiles2Site,
// "!isPathMapped(fname)", fname).
#define PLX_CHECK_PATH_NOT_MAPPED(file, condition, path)                                                     \
    do {                                                                                                     \
        static PathMapAssertion plxPathMapSite_{(file), __LINE__, (condition)};                              \
        CheckPathMapAssertion(plxPathMapSite_, (path));                                                      \
    } while (0)
