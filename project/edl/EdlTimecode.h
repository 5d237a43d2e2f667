#pragma once
// Timecodes of edit lists: hours, minutes, seconds and frames at a whole-number frame rate. There
// is no drop-frame arithmetic: 29.97 counts 30 frames a second, 23.976 counts 24.
#include <cstdint>
#include <string>

// The whole-number rate R of a project frame rate: floor(rate + 0.5), at least 1 (a rate below
// 0.5 or not a number would divide by zero) and at most INT32_MAX.
int32_t EdlWholeRate(float frameRate);

// Four signed fields; none is range-checked and hours do not wrap at 24.
struct EdlTimecode {
    int32_t hours = 0;
    int32_t minutes = 0;
    int32_t seconds = 0;
    int32_t frames = 0;

    // R * (hours * 3600 + minutes * 60 + seconds) + frames, worked out in wide arithmetic and
    // clamped to 32 bits (a count written at a low rate and read at a high one would overflow).
    int32_t ToFrames(float frameRate) const;
    // Splits a count at R, with division and remainder toward zero: -1 gives 0, 0, 0, -1.
    void SetFromFrames(int32_t count, float frameRate);
    // A timecode holding a plain frame count in its hours field (the XML reader's form).
    static EdlTimecode Count(int32_t count) { return EdlTimecode{count, 0, 0, 0}; }
};

// "%02d:%02d:%02d:%02d" of the four fields.
std::string EdlTimecodeText(const EdlTimecode& timecode);
// A frame count split at the rate, then as above.
std::string EdlFramesText(int32_t count, float frameRate);
