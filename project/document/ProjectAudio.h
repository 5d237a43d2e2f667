#pragma once
// One sound of a project: a wave file loaded for a media item (in practice a sub) and shifted
// against its pictures by a slip in seconds. The project keeps these in its audio list and matches
// an entry to an item by the item's name, exactly.
//
// Ownership: the project's list owns its entries; the sound belongs to the 2D engine's clip list
// and must be given back (Engine2D::ReleaseSound) before the entry goes.
//
// Threads: main thread only.
#include <string>

class AudioClip;

struct ProjectAudio {
    ProjectAudio() = default;
    // Warns when the sound was not given back; the engine keeps it then.
    ~ProjectAudio();
    ProjectAudio(const ProjectAudio&) = delete;
    ProjectAudio& operator=(const ProjectAudio&) = delete;

    std::string fileName;  // mapped form: path-map prefixes put back
    double slip = 0.0;     // seconds
    std::string ownerName; // the media item's name
    AudioClip* sound = nullptr;
};
