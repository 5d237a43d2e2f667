#pragma once
// Fitting a picture into a box with its aspect kept, as the thumbnails and the render queue's
// outputs place their frames.
#include <cmath>
#include <cstdint>

struct FittedRect {
    int32_t x = 0, y = 0, width = 0, height = 0;
};

// The source (width x height) scaled to fill the box on one axis and centred on the other; every
// value rounded as floor(v + 0.5). A source without area fills the box.
inline FittedRect FitAspectRect(int32_t sourceWidth, int32_t sourceHeight, int32_t boxWidth,
                                int32_t boxHeight) {
    auto round = [](double v) { return int32_t(std::floor(v + 0.5)); };
    FittedRect r{0, 0, boxWidth, boxHeight};
    if (sourceWidth <= 0 || sourceHeight <= 0 || boxWidth <= 0 || boxHeight <= 0) return r;
    const double sourceAspect = double(sourceWidth) / sourceHeight;
    const double boxAspect = double(boxWidth) / boxHeight;
    if (sourceAspect >= boxAspect) {
        const double height = boxWidth / sourceAspect;
        r.height = round(height);
        r.y = round((boxHeight - height) / 2.0);
    } else {
        const double width = boxHeight * sourceAspect;
        r.width = round(width);
        r.x = round((boxWidth - width) / 2.0);
    }
    return r;
}
