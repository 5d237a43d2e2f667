#pragma once
// _Queue3 and _Queue3Out: a render queue and one of its outputs, in the least form that the
// project file and the script tables read and write. Rendering, the script classes, the output's
// default file name, its proxy set-up and the source's audio binding come with the render queue
// itself.
//
// Ownership: a queue owns its outputs; the queue controls own their queues. Scripts hold both by
// the handles of their live marks.
// Threads: main thread only.
#include "script/util/LiveObjects.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class _Queue3Out {
public:
    // Interface kinds 0 "Quicktime", 1 "AVI", 2 "DShow", 3 "Sequence"; empty for any other.
    const char* InterfaceName() const;
    // The codec name for "Quicktime"; else "avi", "jpg", "tif", "png", "dpx" for formats 1 to 5;
    // empty for any other.
    const char* FormatName() const;
    // 10 for a "Sequence" output in "dpx", else 8; the output's bit depth takes that value.
    int32_t DefaultBits();
    // "ASPECT", "FIT", "NOSCALE" for modes 0 to 2; empty for any other.
    const char* RescaleModeName() const;
    // The eleven stereo mode names of modes 0 to 10; empty for any other.
    const char* StereoModeName() const;
    // Brings the default file name up to date. The name is kept as it is until outputs render.
    void UpdateDefaultFilename() {}

    // ---- Setters by name (letter case ignored) ----
    // Marks the file name as the user's and stores a copy; null clears it.
    void SetFilename(const char* text);
    // "QUICKTIME" 0, "AVI" 1, "DSHOW" 2, any other 3 (a sequence); then the default file name.
    void SetInterface(const char* text);
    // Stores the name as the current interface's format and derives the file kind: "xvid" and
    // "avi" 1, "avc1" 0 (the QuickTime codec becomes "H.264"), "tif" 3, "png" 4, "jpg" 2, "cin"
    // and "dpx" 5, any other 0; then the default file name.
    void SetFormat(const char* text);
    // Null clears the four burn-in options; "paint", "annotation" or "greasepaint" sets paint,
    // "comments" or "chat" comments, "timecode" or "tc" timecode, "loop" or "loopregion" loop.
    void SetOption(const char* text);
    // "ASPECT" 0, "FIT" 1, "NOSCALE" 2, any other 0.
    void SetRescaleMode(const char* text);
    // "NONE" 0, "ANAGLYPH" or "ANA" 1, "HORIZ" 2, "VERT" 3, "FLICKERx2" 4, "DUALSTREAM" 5,
    // "HORIZSCALED" 6, "VERTSCALED" 7, "INTERLACED" 8, "CHECKERBOARD" 9, "DIFFERENCE" 10, and the
    // names that StereoModeName gives (what the project file holds); any other 0.
    void SetStereoMode(const char* text);
    // Marks the output as a proxy output of that level; the size, interface and file naming of
    // the level come with the render queue.
    void SetProxyMode(int32_t level, bool flag);

    std::string name;
    int32_t interfaceKind = 0;
    int32_t format = 0;
    std::string codecName;
    double quality = 1.0; // a fraction
    // A key frame every n frames, 1 to 1000 (what the output table stores): a new output starts
    // at 1, so that its project file loads back the same.
    int32_t keyFrames = 1;
    int32_t width = 0; // negative: a percentage of the source
    int32_t height = 0;
    int32_t bits = 8;
    double aspect = 1.0;
    int32_t rescaleMode = 0;
    int32_t stereoMode = 0;
    double frameRate = 24.0;
    bool processAudio = false;
    bool secondAudio = false;
    bool burnPaint = false, burnComments = false, burnTimecode = false, burnLoop = false;
    std::string fileName; // as the user gave it; empty when none
    bool fileNameSet = false;
    std::string formatNames[4]; // the format name given for each interface (QuickTime's: codecName)
    bool cloning = false;
    int32_t sourceProxy = 0;
    int32_t proxyLevel = -1; // -1: no proxy output
    bool proxyFlag = false;
    // The frame range; unset (0, flag off) until a script or the render panel sets an end.
    int32_t frameStart = 0, frameEnd = 0;
    bool frameStartSet = false, frameEndSet = false;

    LiveMark liveMark{this, "_Queue3Out"};
};

// The naming of queues and outputs: the name (the fallback when null or empty) with every byte
// that is not an ASCII letter or digit made '_'; when a taken name equals it (ASCII case
// ignored), "%s%d" with the first number from 1 that none equals.
std::string UniqueQueueName(const char* wanted, const char* fallback, const std::vector<std::string>& taken);

class _Queue3 {
public:
    // A new output named by UniqueQueueName ("out"), appended.
    _Queue3Out* OutputCreate(const char* outputName);
    // Past the end the last, below 0 the first; null for an empty list.
    _Queue3Out* GetOutput(int64_t index) const;
    // The first output of that name (ASCII case ignored); null when none.
    _Queue3Out* FindOutput(const char* outputName) const;
    // Stores min(value, 5) and returns it.
    int32_t SetQuality(int32_t value);
    int32_t Quality() const { return quality; }
    // The source: a media item, or the graph node of a clip or track (the other is cleared).
    // Neither is counted: the render queue binds them with their audio when it renders.
    void SetSourceItem(void* item);
    void SetSourceNode(void* node);

    std::string name;
    std::vector<std::unique_ptr<_Queue3Out>> outputs; // in order
    int32_t quality = 0;
    void* sourceItem = nullptr;
    void* sourceNode = nullptr;
    bool active = false; // given to Render and not yet done

    LiveMark liveMark{this, "_Queue3"};
};
