#pragma once
// Crop masks that the player can lay over a view, defined by "CROPMASK=" configuration lines:
// a name, the aspect ratio of the kept rectangle, its position and scale and the opacity of the
// mask around it.
//
// Threads: main thread only; the table has no lock. Masks belong to the table until
// FreeCropMasks.
#include "platform/StrBuf.h"

#include <memory>
#include <vector>

class App_Plx;

struct CropMask {
    StrBuf name;                      // at most 255 characters
    float aspectWidth = 16.0f / 9.0f; // 0 and above
    float aspectHeight = 1.0f;        // 0 and above
    float horizontalPosition = 0.5f;  // 0..1
    float verticalPosition = 0.5f;    // 0..1
    float widthScale = 1.0f;          // 0..1
    float heightScale = 1.0f;         // 0..1
    float maskOpacity = 1.0f;         // 0.05..1; exactly 1 draws no mask
};

extern std::vector<std::unique_ptr<CropMask>> CropMaskTable;

// A "CROPMASK=" value (unquoted): name, aspect width, aspect height, horizontal and vertical
// position, width and height scale, mask opacity, separated by commas (the last field runs to the
// end). Missing fields keep their defaults, values are held within their ranges, and a mask of
// the same name (case ignored) is replaced. A value without a comma defines nothing (null).
CropMask* ReadCropMaskLine(const char* value);
// The first mask of that name (case ignored); null for a null or empty name or none.
CropMask* FindCropMask(const App_Plx* application, const char* name);
void FreeCropMasks();
