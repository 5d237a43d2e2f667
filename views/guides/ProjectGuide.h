#pragma once
// Guides: framing marks drawn over the player's pictures (safe areas, centre lines, masks). A
// guide is an XML file (root "Guide", its shapes under "Overlays") of lines and rectangles whose
// corners are given in percent of the frame or in frame pixels from its edges or centre.
//
// Ownership: the project owns its guides and deletes them with itself; a guide owns its shapes.
// Main thread only.
#include "platform/DateTime.h"

#include <cstdint>
#include <string>
#include <vector>

class DrawContext;
class Engine2D;
class PlxProject;

// One shape of a guide.
struct GuideShape {
    enum Kind : int32_t { kHLine = 1, kVLine = 2, kLine = 3, kRectangle = 4 };
    int32_t kind = 0;
    float colour[4] = {1, 1, 1, 1};        // lines and the rectangle's outline
    float fillColour[4] = {0, 0, 0, 0.5f}; // a rectangle's fill
    int32_t pattern = -1;                  // line stipple; its low 16 bits are used
    float x[4] = {};                       // X1 to X4
    float y[4] = {};                       // Y1 to Y4
    char xUnits[4] = {};                   // '%', 'L', 'C', 'R'; 0 without a unit
    char yUnits[4] = {};                   // '%', 'T', 'C', 'B'; 0 without a unit
    int32_t blend = 10;                    // line blend code: 10 normal, 16 inverting
    int32_t fillMode = 0;                  // 0 none, 1 inside, 2 outside
};

class ProjectGuide {
public:
    explicit ProjectGuide(PlxProject* owner) : owner(owner) {}
    ProjectGuide(const ProjectGuide&) = delete;
    ProjectGuide& operator=(const ProjectGuide&) = delete;

    // Takes the path and its file name as the display name, then reads the file when the guide
    // has no shapes yet, or when a reload was requested and the file is newer than the last read
    // (the shapes read replace the old ones). Clears the reload request. True when the file was
    // read.
    bool Load(const char* path);
    // Frees name, path and shapes.
    void Clear();

    std::string name; // display name: the file's "Name", else the path's file name
    std::string path;
    // Set to ask the next Load to compare the file's time; cleared by every Load.
    uint8_t reload = 0;
    PlxProject* owner;
    DateTime fileTime;
    std::vector<GuideShape> shapes; // in file order
};

// Shapes read from one guide file at most; the rest are ignored.
constexpr size_t kMaxGuideShapes = 10000;

// Reads guide text into shapes and the "Name" attribute (empty when none). False when the text is
// no XML or its root is not "Guide"; shapes is then left empty.
bool ParseGuideText(const char* text, std::vector<GuideShape>& shapes, std::string& name);

// Where the frame lies in the window: its edges and the size of one frame pixel across and down.
struct GuideFrame {
    float left = 0, top = 0, right = 0, bottom = 0;
    float pixelX = 1, pixelY = 1;
};

// A shape's coordinates as window points; a coordinate without a known unit is placed at 0.
struct GuidePoints {
    float x[4] = {};
    float y[4] = {};
};
GuidePoints PlaceGuideShape(const GuideShape& shape, const GuideFrame& frame);

// Draws one guide's shapes over the frame (line blend and stipple per shape), then switches
// stippling off and the line blend back to its default.
void DrawGuide(Engine2D& engine, const ProjectGuide& guide, const GuideFrame& frame);
// Draws the guides of the project's switched-on slots, in slot order. A guide whose reload was
// requested is loaded again first (read only when its file is newer).
void DrawGuideSlots(Engine2D& engine, PlxProject* project, const GuideFrame& frame);
