/*
 * Converts timecodes to frame counts and back. Both directions take their whole-number rate from
 * EdlWholeRate, so a count split at one rate and rejoined at the same rate comes back unchanged,
 * negative counts included.
 */
#include "project/edl/EdlTimecode.h"

#include <cmath>
#include <cstdio>
#include <limits>

int32_t EdlWholeRate(float frameRate) {
    double rate = std::floor(static_cast<double>(frameRate) + 0.5);
    if (!(rate >= 1.0)) return 1; // also catches NaN
    // Checked before the cast, because converting a double outside the int32_t range is undefined.
    if (rate > static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(rate);
}

int32_t EdlTimecode::ToFrames(float frameRate) const {
    // Each product stays far inside 128 bits: |R| < 2^31, |seconds total| < 2^44.
    __int128 rate = EdlWholeRate(frameRate);
    __int128 total = rate * (static_cast<__int128>(hours) * 3600 + static_cast<__int128>(minutes) * 60 +
                             static_cast<__int128>(seconds)) +
                     frames;
    if (total > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (total < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(total);
}

void EdlTimecode::SetFromFrames(int32_t count, float frameRate) {
    int32_t rate = EdlWholeRate(frameRate);
    // With R = 1 and count = INT32_MIN the quotient is INT32_MIN itself: no division overflows.
    frames = count % rate;
    // At 24, a count of 86425 leaves frame 1 and 3601 seconds, which split into 01:00:01:01.
    int32_t totalSeconds = count / rate;
    seconds = totalSeconds % 60;
    minutes = (totalSeconds / 60) % 60;
    hours = (totalSeconds / 60) / 60;
}

std::string EdlTimecodeText(const EdlTimecode& timecode) {
    // Four fields of up to 11 characters, three colons and the terminator need 48 bytes at most.
    char text[64];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d:%02d", timecode.hours, timecode.minutes,
                  timecode.seconds, timecode.frames);
    return text;
}

std::string EdlFramesText(int32_t count, float frameRate) {
    EdlTimecode timecode;
    timecode.SetFromFrames(count, frameRate);
    return EdlTimecodeText(timecode);
}
