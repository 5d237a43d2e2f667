#pragma once
// Readers of the four 3-D LUT file formats: 3DL, ALUT3, ITX and LOOK. Each format has a test
// that looks at a file's content and a loader that appends the table as three channels (red,
// green, blue output) to the caller's list. Paths may begin with a path-map prefix.
//
// The lattice: n x n x n entries, entry (r, g, b) at r + g*n + b*n*n (red fastest).
// A loader that fails appends nothing. Failures are silent, but for a file that holds fewer
// entries than its size claims: that is refused as damaged, with an error line, before its table
// is allocated. Main thread; the readers keep no state between calls.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

// One output channel of a loaded LUT: n^3 entries of one width, in lattice order. Entries the
// file did not supply are 0.
struct LutChannel {
    int32_t latticeSize = 0;
    // 1 (0..255 for 0..1), 2 (0..65535 for 0..1) or 4 (float, 1.0 full scale).
    int32_t bytesPerEntry = 0;
    // n^3 * bytesPerEntry bytes, zeroed when made.
    std::unique_ptr<uint8_t, decltype(&std::free)> entries{nullptr, &std::free};

    size_t EntryCount() const { return size_t(latticeSize) * size_t(latticeSize) * size_t(latticeSize); }
    uint8_t U8(size_t index) const { return entries.get()[index]; }
    uint16_t U16(size_t index) const;
    float F32(size_t index) const;
};

using LutChannels = std::vector<LutChannel>;

// Replaces the list by three zeroed channels of lattice size n and entry width; false (and an
// empty list) when memory runs out.
bool LutMakeChannels(LutChannels& channels, int32_t n, int32_t bytesPerEntry);

bool Is3dlLut(const char* path);
bool Load3dlLut(LutChannels& list, const char* path);
bool IsAlut3Lut(const char* path);
bool LoadAlut3Lut(LutChannels& list, const char* path);
bool IsItxLut(const char* path);
bool LoadItxLut(LutChannels& list, const char* path);
bool IsLookLut(const char* path);
bool LoadLookLut(LutChannels& list, const char* path);

// Largest lattice sizes the loaders accept.
constexpr int32_t kMaxLutLattice = 255;
constexpr int32_t kMaxLookLattice = 256;
