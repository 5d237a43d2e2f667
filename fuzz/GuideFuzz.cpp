// A guide file's text: parsed into shapes, each placed over a few frames.
#include "FuzzSupport.h"
#include "views/guides/ProjectGuide.h"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = FuzzText(data, size);
    std::vector<GuideShape> shapes;
    std::string name;
    if (!ParseGuideText(text.c_str(), shapes, name)) return 0;
    for (const GuideShape& shape : shapes) {
        PlaceGuideShape(shape, GuideFrame{});
        GuideFrame frame;
        frame.right = 1920;
        frame.bottom = 1080;
        frame.pixelX = 2;
        PlaceGuideShape(shape, frame);
    }
    return 0;
}
