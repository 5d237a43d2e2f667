#pragma once
// A render picture's placement kept across a draw that places it elsewhere. The engine's pictures
// are shared (a pooled pass target, a cached result that a viewer draws next), so whoever places
// one for a draw of its own puts the placement back after it.
#include "engine/RenderPicture.h"

#include <algorithm>

// Saves the picture's position, pivot, scale and rotation and restores them when it goes out of
// scope. A null picture is left alone; the picture must outlive the keeper.
class PicturePlacementKeep {
public:
    explicit PicturePlacementKeep(RenderPicture* picture) : picture(picture) {
        if (!picture) return;
        std::copy(std::begin(picture->position), std::end(picture->position), position);
        std::copy(std::begin(picture->pivot), std::end(picture->pivot), pivot);
        std::copy(std::begin(picture->scale), std::end(picture->scale), scale);
        rotation = picture->rotation;
    }
    ~PicturePlacementKeep() {
        if (!picture) return;
        std::copy(std::begin(position), std::end(position), picture->position);
        std::copy(std::begin(pivot), std::end(pivot), picture->pivot);
        std::copy(std::begin(scale), std::end(scale), picture->scale);
        picture->rotation = rotation;
    }
    PicturePlacementKeep(const PicturePlacementKeep&) = delete;
    PicturePlacementKeep& operator=(const PicturePlacementKeep&) = delete;

private:
    RenderPicture* picture;
    float position[2] = {0, 0};
    float pivot[2] = {0, 0};
    float scale[2] = {1, 1};
    float rotation = 0;
};
