#pragma once
// A LUT file of a project as the viewers use it: the file's path and, once loaded, a 3-D texture
// (n x n x n texels: x the red input, y the green, z the blue; components blue, green, red, 0)
// that the viewer shaders sample.
//
// Ownership: the project owns its entries and deletes them with itself; the texture belongs to
// the project's render system, and the project gives it back before deleting the entry. Main
// thread only.
#include "platform/DateTime.h"

#include <cstdint>
#include <string>

#include "views/lut/LutFiles.h"

class PlxProject;
class RenderSystem;
class RenderTexture;
struct TextureLock;

class LutEntry {
public:
    explicit LutEntry(PlxProject* owner, const char* path = nullptr);
    ~LutEntry();
    LutEntry(const LutEntry&) = delete;
    LutEntry& operator=(const LutEntry&) = delete;

    // Replaces the path by a copy of the argument.
    void SetFile(const char* path);
    // The text after the last '/', '\\' or ':' of the path.
    const char* Name() const;

    // Makes the texture current: the first call with a path builds it; later calls rebuild it
    // only when a reload was requested and the file is newer than the last read. A file no
    // reader accepts leaves the entry without texture ("WARNING: Lut failed to load"), and the
    // next call tries again.
    void Load();

    PlxProject* owner;
    std::string path;
    // Set to ask the next Load to compare the file's time; cleared by every Load.
    uint8_t reload = 0;
    RenderTexture* texture = nullptr;
    DateTime fileTime;
};

// Writes the three channels (red, green, blue output) into mapped texels of 8 or 16 bits per
// channel: slice i, row j, texel k take entry i*n*n + j*n + k, components blue, green, red, 0.
// Values out of range are held to the texel's range.
void WriteLutTexels(const LutChannel* channels, uint8_t* base, const TextureLock& layout);

// The 3-D texture of a loaded table: n x n x n texels of 16 bits per channel, cleared to white
// and then written from the channels. Null, with "LUT texture failed, size n" on the console, when
// the render system cannot make it; a texture that cannot be mapped stays white. The caller gives
// it back through the render system.
RenderTexture* CreateLutTexture(RenderSystem* system, const LutChannels& channels);

// For tests: called with the mapped texels and their layout after Load wrote them, before the
// upload (null: none).
using LutTexelObserver = void (*)(const uint8_t* base, const TextureLock& layout);
void SetLutTexelObserver(LutTexelObserver observer);
