#include "orvel/dialogs/ListFiles.h"

#include "RenderDevices/LowLevel2/Files.h"
#include "orvel/dialogs/XmlAccess.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The file's document when the parser reported no error and no warning at all; these files come
// from other people, so anything the parser complains about is refused. libxml2 prints nothing.
class ListFileDocument {
public:
    explicit ListFileDocument(const char* path) {
        char* text = nullptr;
        if (ReadTextFile(path, &text, false) <= 0 || !text) {
            std::free(text);
            return;
        }
        xmlResetLastError();
        m_Document = XmlParseMemory(text, std::strlen(text), true);
        std::free(text);
        if (m_Document && xmlGetLastError()) {
            XmlFreeDoc(m_Document);
            m_Document = nullptr;
        }
    }
    ~ListFileDocument() { XmlFreeDoc(m_Document); }
    ListFileDocument(const ListFileDocument&) = delete;
    ListFileDocument& operator=(const ListFileDocument&) = delete;

    xmlNodePtr Root() const { return m_Document ? XmlRootElement(m_Document) : nullptr; }

private:
    xmlDocPtr m_Document = nullptr;
};

// The values a dialog can hold: its sliders stop at the 32-bit integer limits, and those of gamma
// and saturation at 0. Stereo and crop values are shown as percents, a hundred times the file's
// fraction. A file with a value outside (an infinity, a NaN, 1e300) is refused as damaged: such a
// value would reach the version and the project file.
struct ListFileRange {
    double low, high;
};
constexpr double kListFileSliderLow = -2147483648.0, kListFileSliderHigh = 2147483647.0;
constexpr ListFileRange kListFileColour{kListFileSliderLow, kListFileSliderHigh};
constexpr ListFileRange kListFileSaturation{0.0, kListFileSliderHigh};
constexpr ListFileRange kListFileFraction{kListFileSliderLow / 100, kListFileSliderHigh / 100};

// Marks the read refused when one of the count values is not finite or outside the range.
void ListFileCheck(const float* values, int count, ListFileRange range, bool& refused) {
    for (int i = 0; i < count; ++i)
        if (!std::isfinite(values[i]) || double(values[i]) < range.low || double(values[i]) > range.high)
            refused = true;
}

// Scans the text of the node's first child of that name into count floats (1 or 3). An absent
// child counts as read and leaves the values alone; a present one must give all count numbers
// (more are ignored). What a failed scan stored stays; a number it stored outside the range
// refuses the whole read.
bool ListFileScan(xmlNodePtr node, const char* name, float* values, int count, ListFileRange range,
                  bool& refused) {
    char* text = XmlGetChildText(node, name);
    if (!text) return true;
    int scanned = count == 3 ? std::sscanf(text, "%f %f %f", &values[0], &values[1], &values[2])
                             : std::sscanf(text, "%f", &values[0]);
    xmlFree(text);
    ListFileCheck(values, std::max(scanned, 0), range, refused);
    return scanned == count;
}

// Gamma and power are each other's reciprocal, the divisor held at least at 0.001 (a NaN too).
float ListFileReciprocal(float value) {
    return 1.0f / (value > 0.001f ? value : 0.001f);
}

// The document a writer builds, saved to the file as indented UTF-8 without a declaration line; an
// existing file is replaced only by a whole document.
bool SaveListFile(XmlWriter& writer, const char* path) {
    std::string text;
    return path && XmlFinish(writer, text) && WriteWholeFile(path, text.data(), int64_t(text.size()), false);
}

// The description is one line of text, often an item name from someone else's project: a control
// byte (a line break among them) would let it start lines of its own in a file that other tools
// may read line by line, so the writers refuse it rather than change it behind the caller's back.
bool ListFileDescriptionAllowed(const char* description) {
    for (const char* at = description ? description : ""; *at; ++at)
        if (static_cast<unsigned char>(*at) < 0x20 || *at == 0x7f) return false;
    return true;
}

// The corners of an eye in a stereo crop list, each holding its X then its Y.
constexpr const char* kSclCorners[4] = {"TopLeft", "TopRight", "BottomLeft", "BottomRight"};
constexpr const char* kSclEyes[2] = {"Left", "Right"};

// The eight values of one eye; true only when every corner gave both of its numbers.
bool SclReadEye(xmlNodePtr eye, float* values, bool& refused) {
    if (!eye) return false;
    int counted = 0;
    for (int corner = 0; corner < 4; ++corner) {
        xmlNodePtr node = XmlFindChild(eye, kSclCorners[corner]);
        if (!node) continue;
        const char* axes[2] = {"X", "Y"};
        for (int axis = 0; axis < 2; ++axis) {
            char* text = XmlGetChildText(node, axes[axis]);
            if (!text) continue;
            float& value = values[2 * corner + axis];
            if (std::sscanf(text, "%f", &value) == 1) {
                ++counted;
                ListFileCheck(&value, 1, kListFileFraction, refused);
            }
            xmlFree(text);
        }
    }
    return counted == 8;
}

} // namespace

bool ReadCdlFile(const char* path, float values[kCdlValueCount]) {
    if (!values) return false;
    ListFileDocument document(path);
    xmlNodePtr root = document.Root();
    xmlNodePtr correction = nullptr;
    if (XmlIsElement(root, "ColorCorrection"))
        correction = root;
    else if (XmlIsElement(root, "ColorDecisionList") || XmlIsElement(root, "ColorDecisionCollection"))
        correction = XmlFindChild(XmlFindChild(root, "ColorDecision"), "ColorCorrection");
    if (!correction) return false;

    float slope[3] = {1, 1, 1}, offset[3] = {0, 0, 0}, power[3] = {1, 1, 1}, saturation = 1;
    bool readSop = false, readSat = false, refused = false;
    for (xmlNodePtr node = XmlFirstChild(correction); node; node = XmlNextSibling(node)) {
        if (!readSop && XmlIsElement(node, "SOPNode")) {
            // All three are scanned, whatever the first gives.
            bool slopeRead = ListFileScan(node, "Slope", slope, 3, kListFileColour, refused);
            bool offsetRead = ListFileScan(node, "Offset", offset, 3, kListFileColour, refused);
            bool powerRead = ListFileScan(node, "Power", power, 3, kListFileColour, refused);
            readSop = slopeRead && offsetRead && powerRead;
        } else if (!readSat && XmlIsElement(node, "SatNode")) {
            readSat = ListFileScan(node, "Saturation", &saturation, 1, kListFileSaturation, refused);
        }
    }
    if (!readSop || refused) return false;

    for (int channel = 0; channel < 3; ++channel) {
        values[3 * channel + 0] = slope[channel];
        values[3 * channel + 1] = offset[channel];
        values[3 * channel + 2] = ListFileReciprocal(power[channel]);
    }
    values[9] = saturation;
    values[10] = 0; // temperature; the eye switches (11, 12) stay
    return true;
}

bool WriteCdlFile(const char* path, const char* description, const float values[kCdlValueCount]) {
    if (!values || !ListFileDescriptionAllowed(description)) return false;
    XmlWriter writer(false);
    XmlStartElement(writer, "ColorDecisionList");
    XmlWriteAttribute(writer, "xmlns", "urn:ASC:CDL:v1.2");
    XmlStartElement(writer, "ColorDecision");
    XmlStartElement(writer, "ColorCorrection");
    XmlStartElement(writer, "SOPNode");
    XmlWriteElementF(writer, "Description", "%s", description ? description : "");
    XmlWriteElementF(writer, "Slope", "%g %g %g", values[0], values[3], values[6]);
    XmlWriteElementF(writer, "Offset", "%g %g %g", values[1], values[4], values[7]);
    XmlWriteElementF(writer, "Power", "%g %g %g", ListFileReciprocal(values[2]),
                     ListFileReciprocal(values[5]), ListFileReciprocal(values[8]));
    XmlEndElement(writer); // SOPNode
    XmlStartElement(writer, "SatNode");
    XmlWriteElementF(writer, "Saturation", "%g", values[9]);
    XmlEndElement(writer); // SatNode
    XmlEndElement(writer); // ColorCorrection
    XmlEndElement(writer); // ColorDecision
    XmlEndElement(writer); // ColorDecisionList
    return SaveListFile(writer, path);
}

bool ReadSalFile(const char* path, float values[kSalValueCount]) {
    if (!values) return false;
    ListFileDocument document(path);
    xmlNodePtr root = document.Root();
    if (!XmlIsElement(root, "StereoAdjustList") && !XmlIsElement(root, "StereoAdjustCollection"))
        return false;
    xmlNodePtr correction = XmlFindChild(XmlFindChild(root, "StereoAdjust"), "StereoCorrection");
    if (!correction) return false;

    float working[kSalValueCount] = {0, 0, 1};
    bool read = false, refused = false;
    for (xmlNodePtr node = XmlFirstChild(correction); node && !read; node = XmlNextSibling(node)) {
        if (!XmlIsElement(node, "SZNode")) continue;
        bool shiftXRead = ListFileScan(node, "ShiftX", &working[0], 1, kListFileFraction, refused);
        bool shiftYRead = ListFileScan(node, "ShiftY", &working[1], 1, kListFileFraction, refused);
        bool zoomRead = ListFileScan(node, "Zoom", &working[2], 1, kListFileFraction, refused);
        read = shiftXRead && shiftYRead && zoomRead;
    }
    if (!read || refused) return false;
    std::memcpy(values, working, sizeof working);
    return true;
}

bool WriteSalFile(const char* path, const char* description, const float values[kSalValueCount]) {
    if (!values || !ListFileDescriptionAllowed(description)) return false;
    XmlWriter writer(false);
    XmlStartElement(writer, "StereoAdjustList");
    XmlWriteAttribute(writer, "xmlns", "urn:Plx:SAL:v1.0");
    XmlStartElement(writer, "StereoAdjust");
    XmlStartElement(writer, "StereoCorrection");
    XmlStartElement(writer, "SZNode");
    XmlWriteElementF(writer, "Description", "%s", description ? description : "");
    XmlWriteElementF(writer, "ShiftX", "%.8g", values[0]);
    XmlWriteElementF(writer, "ShiftY", "%.8g", values[1]);
    XmlWriteElementF(writer, "Zoom", "%.8g", values[2]);
    XmlEndElement(writer); // SZNode
    XmlEndElement(writer); // StereoCorrection
    XmlEndElement(writer); // StereoAdjust
    XmlEndElement(writer); // StereoAdjustList
    return SaveListFile(writer, path);
}

bool ReadSclFile(const char* path, float values[kSclValueCount]) {
    if (!values) return false;
    ListFileDocument document(path);
    xmlNodePtr root = document.Root();
    if (!XmlIsElement(root, "StereoCropList")) return false;
    xmlNodePtr crop = XmlFindChild(root, "StereoCrop");
    if (!crop) return false;
    float working[kSclValueCount] = {};
    bool refused = false;
    for (int eye = 0; eye < 2; ++eye)
        if (!SclReadEye(XmlFindChild(crop, kSclEyes[eye]), working + 8 * eye, refused) || refused)
            return false;
    std::memcpy(values, working, sizeof working);
    return true;
}

bool WriteSclFile(const char* path, const char* description, const float values[kSclValueCount]) {
    if (!values || !ListFileDescriptionAllowed(description)) return false;
    XmlWriter writer(false);
    XmlStartElement(writer, "StereoCropList");
    XmlWriteAttribute(writer, "xmlns", "urn:Plx:SCL:v1.0");
    XmlStartElement(writer, "StereoCrop");
    XmlWriteElementF(writer, "Description", "%s", description ? description : "");
    for (int eye = 0; eye < 2; ++eye) {
        XmlStartElement(writer, kSclEyes[eye]);
        for (int corner = 0; corner < 4; ++corner) {
            XmlStartElement(writer, kSclCorners[corner]);
            XmlWriteElementF(writer, "X", "%.8g", double(values[8 * eye + 2 * corner]));
            XmlWriteElementF(writer, "Y", "%.8g", double(values[8 * eye + 2 * corner + 1]));
            XmlEndElement(writer); // corner
        }
        XmlEndElement(writer); // eye
    }
    XmlEndElement(writer); // StereoCrop
    XmlEndElement(writer); // StereoCropList
    return SaveListFile(writer, path);
}
