#pragma once
// The LUT files and guide files a project knows, one record per distinct file, which the
// project's LUT and guide slots pick for the player. These are their least forms: the player
// reads the table into a texture and the guide file into shapes when it first uses a record.
//
// Ownership: the project owns its records and deletes them with itself; a LUT's texture belongs
// to the render system and is given back before the record goes. Main thread only.
#include "platform/DateTime.h"

#include <cstdint>
#include <string>

class PlxProject;
class RenderTexture;

class LutEntry {
public:
    LutEntry(PlxProject* owner, const char* path);
    LutEntry(const LutEntry&) = delete;
    LutEntry& operator=(const LutEntry&) = delete;

    // The text after the last '/', '\\' or ':' of the path.
    const char* Name() const;

    PlxProject* owner;
    std::string path;
    // The next use compares the file's time with fileTime and reads the table again when it
    // changed.
    uint8_t reload = 0;
    RenderTexture* texture = nullptr;
    DateTime fileTime;
};

class ProjectGuide {
public:
    explicit ProjectGuide(PlxProject* owner) : owner(owner) {}
    ProjectGuide(const ProjectGuide&) = delete;
    ProjectGuide& operator=(const ProjectGuide&) = delete;

    // Stores the path and takes its file name as the display name; the guide file's own name
    // replaces it once the file is read. Reads nothing yet: true.
    bool Load(const char* path);

    std::string name; // display name
    std::string path;
    uint8_t reload = 0;
    PlxProject* owner;
    DateTime fileTime;
};
