#pragma once
// _Queue3 and _Queue3Out: a render queue and one of its outputs, in the least form that the
// project file reads and writes. Rendering, the script classes and the output's default file
// name come with the render queue itself.
//
// Ownership: a queue owns its outputs; the queue controls own their queues.
// Threads: main thread only.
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

    std::string name;
    int32_t interfaceKind = 0;
    int32_t format = 0;
    std::string codecName;
    double quality = 1.0; // a fraction
    int32_t keyFrames = 0;
    int32_t width = 0; // negative: a percentage of the source
    int32_t height = 0;
    int32_t bits = 8;
    double aspect = 1.0;
    int32_t rescaleMode = 0;
    int32_t stereoMode = 0;
    double frameRate = 24.0;
    bool processAudio = false;
    bool burnPaint = false, burnComments = false, burnTimecode = false, burnLoop = false;
    std::string fileName; // as the user gave it; empty when none
};

class _Queue3 {
public:
    std::string name;
    std::vector<std::unique_ptr<_Queue3Out>> outputs; // in order
};
