/*
 * Turns guide XML into a flat list of shapes and draws them over the player's frame.
 * ParseGuideText walks the document and reads each known element into a GuideShape that keeps its
 * coordinates as a number and a unit letter, so the same shapes fit at every zoom. Only at drawing
 * does PlaceGuideShape resolve these against a GuideFrame, and DrawGuide then sends the points to
 * the engine. ProjectGuide::Load sits between the file and the parser and decides by the shapes
 * held, the reload flag and the file's time whether to read; DrawGuideSlots calls it just before
 * drawing a slot.
 */
#include "views/guides/ProjectGuide.h"

#include "RenderDevices/LowLevel2/Files.h"
#include "RenderDevices/LowLevel2/PathStrings.h"
#include "engine/DrawContext.h"
#include "engine/Engine2D.h"
#include "orvel/dialogs/XmlAccess.h"
#include "project/ProjectServices.h"
#include "script/core/AsciiCase.h"

#include <libxml/tree.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace {

// An attribute's value; empty (and false) when the attribute is missing.
bool GuideAttribute(xmlNodePtr node, const char* name, std::string& value) {
    char* text = XmlGetAttribute(node, name);
    if (!text) return false;
    value = text;
    xmlFree(text);
    return true;
}

// Hex digits of text[from, from + 2) as a value 0..255; false for a bad digit.
bool GuideHexPair(std::string_view text, size_t from, unsigned& value) {
    // The end pointer must be reached as well, since from_chars is content with one good digit:
    // "F?" would otherwise pass as 15. The caller makes sure that both characters exist.
    auto result = std::from_chars(text.data() + from, text.data() + from + 2, value, 16);
    return result.ec == std::errc() && result.ptr == text.data() + from + 2;
}

// "RRGGBB" or "RRGGBBAA": false (colour unchanged) for a shorter or malformed value.
bool GuideParseColour(std::string_view text, float colour[4]) {
    if (text.size() < 6) return false;
    unsigned parts[4];
    const int count = text.size() >= 8 ? 4 : 3;
    // All pairs are read before the first is stored, so a bad digit late in the text can't leave a
    // half-changed colour. With six digits the alpha is not touched: a line stays opaque, a fill
    // at 0.5.
    for (int i = 0; i < count; ++i)
        if (!GuideHexPair(text, size_t(i) * 2, parts[i])) return false;
    for (int i = 0; i < count; ++i)
        colour[i] = float(parts[i]) / 255.0f;
    return true;
}

// The leading decimal number of text (optional blanks and sign); 0 when it has none.
float GuideLeadingNumber(std::string_view text) {
    size_t i = 0;
    // from_chars takes neither leading blanks nor a plus sign, so both are stepped over by hand.
    // It stops by itself at the unit: "-3.5T" gives -3.5.
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r'))
        ++i;
    if (i < text.size() && text[i] == '+') ++i;
    double value = 0;
    auto result =
        std::from_chars(text.data() + i, text.data() + text.size(), value, std::chars_format::general);
    // Infinities and NaNs would place a shape nowhere.
    return result.ec == std::errc() && std::isfinite(value) ? float(value) : 0.0f;
}

// A coordinate attribute: its number and the unit letter that ends it (0 when it ends in a digit).
void GuideCoordinate(xmlNodePtr node, const char* name, float& value, char& unit) {
    std::string text;
    if (!GuideAttribute(node, name, text)) return;
    value = GuideLeadingNumber(text);
    unit = !text.empty() && !(text.back() >= '0' && text.back() <= '9') ? text.back() : 0;
}

// Attributes that are missing or not understood leave the defaults of the GuideShape, so the
// caller must pass a fresh one. The name buffer is rewritten in place to X1, Y1 up to X4, Y4; its
// third byte stays the terminator.
void GuideReadShape(xmlNodePtr node, GuideShape& shape) {
    char name[3] = {0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        name[1] = char('1' + i);
        name[0] = 'X';
        GuideCoordinate(node, name, shape.x[i], shape.xUnits[i]);
        name[0] = 'Y';
        GuideCoordinate(node, name, shape.y[i], shape.yUnits[i]);
    }
    std::string text;
    if (GuideAttribute(node, "Color", text)) GuideParseColour(text, shape.colour);
    if (GuideAttribute(node, "FillColor", text)) GuideParseColour(text, shape.fillColour);
    if (GuideAttribute(node, "Pattern", text)) {
        std::string_view digits = text;
        // The prefix has to go because from_chars in base 16 would read only the 0 of "0x" and
        // stop at the x.
        if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
            digits.remove_prefix(2);
        uint64_t pattern = 0;
        auto result = std::from_chars(digits.data(), digits.data() + digits.size(), pattern, 16);
        if (result.ec == std::errc() && result.ptr != digits.data())
            shape.pattern = int32_t(uint32_t(pattern));
    }
    if (GuideAttribute(node, "BlendMode", text)) {
        if (AsciiEqual(text, "normal"))
            shape.blend = 10;
        else if (AsciiEqual(text, "xor"))
            shape.blend = 16;
    }
    if (GuideAttribute(node, "FillMode", text)) {
        if (AsciiEqual(text, "none"))
            shape.fillMode = 0;
        else if (AsciiEqual(text, "inside"))
            shape.fillMode = 1;
        else if (AsciiEqual(text, "outside"))
            shape.fillMode = 2;
    }
}

// The result is the index plus one and is stored as GuideShape::Kind, so the order of the names
// must match that enum. 0 means the element is no shape, as with the text nodes between elements.
int32_t GuideKindOf(xmlNodePtr node) {
    static const char* const kinds[] = {"HLine", "VLine", "Line", "Rectangle"};
    for (int i = 0; i < 4; ++i)
        if (XmlIsElement(node, kinds[i])) return i + 1;
    return 0;
}

// Percent is taken of the frame's width, the letters count frame pixels scaled by pixelX, and R
// counts inwards. In a frame from 20 to 220 with pixelX 1, 50% gives 120 and 10R gives 210. The
// default is 0 of the window, not the frame's left edge.
float GuidePlaceX(const GuideFrame& f, float v, char unit) {
    const float width = f.right - f.left;
    switch (unit) {
    case '%':
        return f.left + v * width * 0.01f;
    case 'L':
        return f.left + v * f.pixelX;
    case 'C':
        return f.left + width / 2 + v * f.pixelX;
    case 'R':
        return f.right - v * f.pixelX;
    default:
        return 0;
    }
}

float GuidePlaceY(const GuideFrame& f, float v, char unit) {
    const float height = f.bottom - f.top;
    switch (unit) {
    case '%':
        return f.top + v * height * 0.01f;
    case 'T':
        return f.top + v * f.pixelY;
    case 'C':
        return f.top + height / 2 + v * f.pixelY;
    case 'B':
        return f.bottom - v * f.pixelY;
    default:
        return 0;
    }
}

// Shapes hold colours as 0 to 1, the engine's fill takes 0 to 255; the fraction is cut off, so the
// default alpha of 0.5 becomes 127.
void GuideFill(Engine2D& engine, const float colour[4]) {
    engine.SetFillColor(int(colour[0] * 255), int(colour[1] * 255), int(colour[2] * 255),
                        int(colour[3] * 255));
}

} // namespace

// Both outputs are emptied first, so a failure never leaves shapes of an earlier call. Once the
// document is parsed, each way out has to free it. A guide without "Overlays" is valid and gives
// no shapes.
bool ParseGuideText(const char* text, std::vector<GuideShape>& shapes, std::string& name) {
    shapes.clear();
    name.clear();
    xmlDocPtr document = text ? XmlParseDoc(text) : nullptr;
    if (!document) return false;
    xmlNodePtr root = XmlRootElement(document);
    if (!root || !XmlIsElement(root, "Guide")) {
        XmlFreeDoc(document);
        return false;
    }
    GuideAttribute(root, "Name", name);
    xmlNodePtr overlays = nullptr;
    for (xmlNodePtr child = XmlFirstChild(root); child && !overlays; child = XmlNextSibling(child))
        if (XmlIsElement(child, "Overlays")) overlays = child;
    for (xmlNodePtr child = overlays ? XmlFirstChild(overlays) : nullptr;
         child && shapes.size() < kMaxGuideShapes; child = XmlNextSibling(child)) {
        const int32_t kind = GuideKindOf(child);
        // Unknown elements are passed over and do not count towards kMaxGuideShapes.
        if (!kind) continue;
        GuideShape shape;
        shape.kind = kind;
        GuideReadShape(child, shape);
        shapes.push_back(shape);
    }
    XmlFreeDoc(document);
    return true;
}

bool ProjectGuide::Load(const char* guidePath) {
    // Copied before the member is assigned, so the argument may point into the guide's own path.
    const std::string newPath = guidePath ? guidePath : "";
    const bool samePath = newPath == path && !shapes.empty();
    path = newPath;
    const bool requested = reload != 0;
    reload = 0;
    // Without shapes the file is read whatever the flag says; with shapes it takes both the
    // request and a newer file.
    const bool read = shapes.empty() || (requested && IsFileNewerThanTime(path.c_str(), fileTime));
    // A guide that is not read again keeps the name its file gave it.
    if (!read && samePath) return false;
    name = FindFileName(path.c_str());
    if (!read || path.empty()) return false;

    // The time is taken before the text, so a change that lands between the two still counts as
    // newer at the next reload.
    GetFileModTime(path.c_str(), fileTime);
    char* text = nullptr;
    ReadTextFile(path.c_str(), &text, true);
    if (!text) return false;
    // The parser empties the name it is given; a local keeps the file name set above as the
    // fallback.
    std::string fileName;
    ParseGuideText(text, shapes, fileName);
    std::free(text);
    if (!fileName.empty()) name = fileName;
    return true;
}

// The file time and the reload flag stay, which does no harm: with no shapes left the next Load
// reads without asking either.
void ProjectGuide::Clear() {
    name.clear();
    path.clear();
    shapes.clear();
}

GuidePoints PlaceGuideShape(const GuideShape& shape, const GuideFrame& frame) {
    GuidePoints points;
    for (int i = 0; i < 4; ++i) {
        points.x[i] = GuidePlaceX(frame, shape.x[i], shape.xUnits[i]);
        points.y[i] = GuidePlaceY(frame, shape.y[i], shape.yUnits[i]);
    }
    return points;
}

// Blend, stipple and colour are state of the context and last from shape to shape, so each shape
// sets all three. The default pattern -1 masks to 0xFFFF, a solid line.
void DrawGuide(Engine2D& engine, const ProjectGuide& guide, const GuideFrame& frame) {
    DrawContext* context = engine.Context();
    if (!context) return;
    const float l = frame.left, t = frame.top, r = frame.right, b = frame.bottom;
    for (const GuideShape& shape : guide.shapes) {
        const GuidePoints p = PlaceGuideShape(shape, frame);
        context->SetLineBlend(shape.blend);
        context->SetLineStipple(1, shape.pattern & 0xFFFF);
        context->SetColor(shape.colour[0], shape.colour[1], shape.colour[2], shape.colour[3]);
        switch (shape.kind) {
        case GuideShape::kHLine:
            context->Line(l, p.y[0], r, p.y[0]);
            break;
        case GuideShape::kVLine:
            context->Line(p.x[0], t, p.x[0], b);
            break;
        case GuideShape::kLine:
            context->Line(p.x[0], p.y[0], p.x[1], p.y[1]);
            break;
        case GuideShape::kRectangle:
            if (shape.fillMode == 1) {
                GuideFill(engine, shape.fillColour);
                engine.FillRect(p.x[0], p.y[0], p.x[1], p.y[1]);
            } else if (shape.fillMode == 2) {
                GuideFill(engine, shape.fillColour);
                // Four bands around the rectangle: top and bottom over the full width, left and
                // right only between them. They meet without overlapping, so a translucent fill is
                // not laid twice at the corners.
                engine.FillRect(l, t, r, p.y[0]);
                engine.FillRect(l, p.y[1], r, b);
                engine.FillRect(l, p.y[0], p.x[0], p.y[1]);
                engine.FillRect(p.x[1], p.y[0], r, p.y[1]);
            }
            // The outline comes after the fill so that it lies on top of it.
            context->Rect(p.x[0], p.y[0], p.x[1], p.y[1]);
            break;
        default:
            break;
        }
    }
    context->SetLineStipple(0, 0);
    context->SetLineBlend(-1);
}

void DrawGuideSlots(Engine2D& engine, PlxProject* project, const GuideFrame& frame) {
    for (int32_t slot = 0; slot < 5; ++slot) {
        bool on = false;
        ProjectGuide* guide = Projects().GuideSlot(project, slot, &on);
        if (!on || !guide) continue;
        // Load assigns to the guide's path, so it is handed a copy that lives until the call
        // returns.
        if (guide->reload) guide->Load(std::string(guide->path).c_str());
        if (!guide->shapes.empty()) DrawGuide(engine, *guide, frame);
    }
}
