#pragma once
// Colour, stereo and crop values for a test's version, all derived from one seed, so that versions
// given different seeds differ in every value and a lost or crossed value shows in a comparison.
#include "graph/NodeKinds.h"

inline void SetSeededLooks(_Clip* version, float seed) {
    ColorAdjustValues color;
    for (int i = 0; i < 13; ++i)
        color[i] = seed + 0.125f * float(i);
    version->SetColorAdjust(color);
    const StereoAdjustValues stereo = {seed / 8, seed - 3, 1.0f + seed / 1024};
    version->SetStereoAdjust(stereo);
    CropValues crop;
    for (int i = 0; i < 16; ++i)
        crop[i] = float(i % 2) + seed / 100;
    version->SetCrop(crop);
}
