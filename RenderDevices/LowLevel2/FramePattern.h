#pragma once
// FramePattern: a file name that stands for a numbered sequence of files. A marker stands where the
// frame number goes ('#' for four digits, or a run of '@' giving the digit count) and a list of
// frame ranges may stand right before it: "shot.1-10,15#.exr" names shot.0001.exr to shot.0010.exr
// and shot.0015.exr. The pattern is parsed once; GetFileName then names the n-th frame of the list.
// A pattern belongs to one thread at a time.
#include <cstdint>
#include <vector>

struct FrameRange {
    int32_t first = 0;
    int32_t last = 0;
};

class FramePattern {
public:
    explicit FramePattern(const char* pattern);
    ~FramePattern();
    FramePattern(const FramePattern&) = delete;
    FramePattern& operator=(const FramePattern&) = delete;

    // The file name of the n-th frame (counted from 0 over all ranges; beyond the last range it is
    // the last frame). A new block from the C heap: the caller frees it with free().
    char* GetFileName(uint32_t n) const;
    int64_t GetFrameCount() const { return frameCount; }

    char* text = nullptr;            // copy of the pattern text (owned)
    const char* prefixEnd = nullptr; // where the frame list starts; null without a marker
    const char* suffix = nullptr;    // the text after the marker; null without a marker
    int32_t width = 4;               // least digit count of a frame number; callers may change it
    std::vector<FrameRange> ranges;  // in the order written
    int64_t frameCount = 0;          // sum of last - first + 1 over the ranges
};
