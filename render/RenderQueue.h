#pragma once
// _Queue3 and _Queue3Out: a render queue (one source to render, with a decode quality) and the
// outputs it writes (movie or image sequence, size, codec, burn-ins, frame range, or the proxy
// level it makes). Both are script classes ("Queue", "QueueOutput"); the project file and the
// Lua tables set them up through the operations below. The run-time half of an output (render
// pipelines, writers, target) is filled by the render step.
//
// Ownership: reference counted (orvel::Object). A new queue or output holds one reference, its
// owner's: the render control keeps its queues, a queue its outputs, and each drops its reference
// when it deletes one. Sources, the audio entry and the render library are borrowed from the
// project. Scripts of the Lua tables hold both by the handles of their live marks.
// Threads: main thread only.
#include "orvel/base/Object.h"
#include "script/util/LiveObjects.h"

#include <cstdint>
#include <string>
#include <vector>

class AudioClip;
class OutputWriter;
class PlxProject;
struct RenderInstance;
class RenderLib;
class RenderPicture;
class RenderSystem;
class RenderTexture;
class _Queue3;

// The naming of queues and outputs: the name (the fallback when null or empty) with every byte
// that is not an ASCII letter or digit made '_'; when a taken name equals it (ASCII case ignored),
// "%s%d" with the first number from 1 that none equals.
std::string UniqueQueueName(const char* wanted, const char* fallback, const std::vector<std::string>& taken);

// Script numbers as the setters take them: truncated toward zero, NaN 0, and a value outside
// low..high the nearer bound.
int32_t QueueClampNumber(double value, int32_t low, int32_t high);

enum QueueInterface : int32_t {
    kQueueQuicktime = 0,
    kQueueAvi = 1,
    kQueueDShow = 2,
    kQueueSequence = 3,
};

class _Queue3Out : public orvel::Object {
public:
    explicit _Queue3Out(_Queue3* owner);
    ~_Queue3Out() override;

    // ---- Names as the project file holds them ----
    // "Quicktime", "AVI", "DShow", "Sequence"; empty for any other code.
    const char* InterfaceName() const;
    // The Quicktime codec name on the Quicktime interface; else "avi", "jpg", "tif", "png", "dpx"
    // for formats 1 to 5, empty for 0.
    const char* FormatName() const;
    // "ASPECT", "FIT", "NOSCALE".
    const char* RescaleModeName() const;
    // "None", "Anaglyph", "Horizontal", "Vertical", "Flickerx2", "Dualstream", "HorizScaled",
    // "VertScaled", "Interlaced", "Checkboard", "Difference".
    const char* StereoModeName() const;

    // ---- Setters (names compared ignoring ASCII case) ----
    // "QUICKTIME" 0, "AVI" 1, "DSHOW" 2, any other text 3 (an image sequence). Null: nothing.
    void SetInterface(const char* text);
    // Stores the name (cut at 255 bytes on a UTF-8 boundary) as the current interface's codec
    // name and derives the format: "xvid"/"avi" 1, "avc1" 0 (Quicktime's codec becomes "H.264"),
    // "tif" 3, "png" 4, "jpg" 2, "cin"/"dpx" 5, any other 0. Null: nothing.
    void SetFormat(const char* text);
    // Single precision; a value that is not finite or beyond float's range is ignored.
    void SetFrameRate(double rate);
    void SetAspect(double value);
    // "FIT" 1, "NOSCALE" 2, any other 0.
    void SetRescaleMode(const char* text);
    // The accepted names and every saved name; any other 0.
    void SetStereoMode(const char* text);
    // Null turns the four burn-in options off; a known name turns its option on.
    void SetOption(const char* text);
    void SetProcessAudio(bool on) { processAudio = on; }
    void SetSaveRawAudio(bool on) { saveRawAudio = on; }
    void SetSourceProxy(int32_t level) { sourceProxy = level; }
    // The user's file name (null clears it); the output counts as user-named from then on.
    void SetFilename(const char* text);
    // The width as a script writes it: pixels stay pixels (0..8192), a percentage stays a
    // percentage (-100..0) until the width is 0 (then -100..8192).
    void SetScriptWidth(double value);
    // 0..8192.
    void SetScriptHeight(double value);
    // A percentage 10..100, stored as a fraction.
    void SetScriptQuality(double value);
    // 1..1000.
    void SetScriptKeyFrames(double value);
    // quality x 100, rounded half up.
    int32_t ScriptQuality() const;
    // Turns the output into a temporary proxy output of that level (0 the mirror) after the
    // application's proxy level definition; returns 10, or 0 when no definition fits.
    int32_t SetProxyMode(int32_t level, bool update);
    // Recomputes the default file name unless the output is user-named.
    void UpdateDefaultFilename();
    // bits := 10 for a dpx sequence, else 8; returns it.
    int32_t DefaultBits();
    // The render panel's cycles.
    void NextInterface();
    void NextFormat();
    void NextRescaleMode();
    void NextStereoMode();
    // Finishes and deletes the writers (waiting up to 5 seconds of the loop clock for each
    // movie's job), frees the target, the readback texture and the render pipelines, and unbinds
    // the render step's viewer when it renders this output. Safe on an output that never
    // rendered.
    void CloseOutput();
    // Opens the writer of slot 2 x eye + stream unless it exists (RenderStep.cpp); slot 0 also
    // gets the render target and the readback texture.
    void StartExport(int32_t eye, int32_t stream);
    // The first and last frame of the render (inclusive), from the frame range when set, else
    // from the queue.
    int32_t FirstFrame() const;
    int32_t LastFrame() const;

    const std::string& CodecName() const { return codecNames[interfaceKind & 3]; }

    // ---- Settings ----
    bool userNamed = false;   // the file name is the user's
    bool derivedName = false; // a temporary proxy output, pruned when its queue is done
    bool updateMode = false;  // proxy outputs: skip frames whose proxies are up to date
    int32_t targetProxyLevel = 2;
    int32_t sourceProxy = 0;
    std::string name; // unique within the queue
    _Queue3* queue;   // borrowed
    bool cloning = false;
    int32_t bits = 8;
    std::string fileName; // empty: none
    int32_t interfaceKind = kQueueSequence;
    int32_t format = 3;
    std::string codecNames[4] = {"H.264", "None", "None", "tif"};
    double quality = 0.9f; // a fraction, single precision as the encoders take it
    int32_t keyFrames = 25;
    double frameRate = 25.0;
    int32_t width = 0; // negative: minus a percentage of the source size
    int32_t height = 0;
    double aspect = 1.0;
    bool burnPaint = false, burnComments = false, burnTimecode = false;
    int32_t stereoMode = 0;
    bool burnLoop = false; // render only the player's loop region
    int32_t rescaleMode = 0;
    bool processAudio = true;
    bool saveRawAudio = false;
    int32_t frameStart = 0, frameEnd = 0; // inclusive
    bool frameStartSet = false, frameEndSet = false;

    // ---- Run time (the render step) ----
    RenderSystem* renderSystem = nullptr;
    RenderInstance* pipelines[4] = {}; // 2 x eye + input
    int32_t currentFrame = 0;
    OutputWriter* writers[4] = {}; // 2 x eye + stream; owned
    RenderPicture* renderTarget = nullptr;
    RenderTexture* readback = nullptr;
    int32_t frameWidth = 640, frameHeight = 480;
    // The render target's size (the frame size, widened or heightened by the stereo mode).
    int32_t targetWidth = 0, targetHeight = 0;
    bool exportFailed = false; // refused at export start (rate, path, target): the output ends at once

    LiveMark liveMark{this, "_Queue3Out"};
    static ScriptInfo& ScriptClass();
};

// A project's audio entry as a queue borrows it: its slip in seconds and its clip.
struct QueueAudioEntry {
    double slip = 0.0;
    AudioClip* clip = nullptr;
};

class _Queue3 : public orvel::Object {
public:
    _Queue3();
    ~_Queue3() override;

    // A new output named by UniqueQueueName ("out"), appended.
    _Queue3Out* OutputCreate(const char* outputName);
    // The first output of that name (ASCII case ignored); null when none.
    _Queue3Out* FindOutput(const char* outputName) const;
    // Null when there are none; otherwise the index clamped to the list.
    _Queue3Out* GetOutput(int64_t index) const;
    // Deletes the output at that index and drops it from the list (nothing out of range).
    void DeleteOutputAt(size_t index);
    // The source: a media item, or the timeline node of a clip or track. Setting one keeps the
    // other; both bind the project's audio entry of the item's name, read from minus its slip.
    void SetSourceItem(void* item);
    void SetSourceNode(void* node);
    // Values above 5 become 5; lower ones are stored as they are.
    int32_t SetQuality(int32_t value);
    int32_t GetQuality() const { return quality; }
    int32_t Quality() const { return quality; }
    // The quality as a script writes it (NaN 0, beyond the 32-bit range the most negative value).
    int32_t SetScriptQuality(double value);
    // The source item's frame file name, the source node's name, or empty.
    std::string SourceName() const;
    // "<data folder>render\<source>\" ("render\" without a data folder, "out\" without a source).
    std::string OutputFolder() const;
    // Positions the audio entry's clip at the frame less the slip.
    void SeekSourceAudio(int32_t frame, double slip, double frameRate);
    // The project of the source item, else of the source node; null when none.
    PlxProject* SourceProject() const;

    bool active = false;
    RenderLib* renderLibrary = nullptr;
    int32_t sourceWidth = 0, sourceHeight = 0;
    int32_t quality = 0;
    int32_t startFrame = 0, endFrame = 0; // end is one past the last frame
    std::vector<_Queue3Out*> outputs;     // one reference each, in order
    std::string name;                     // unique within the render control
    void* sourceItem = nullptr;           // borrowed
    void* sourceNode = nullptr;           // borrowed: the clip's or track's RenderNode
    QueueAudioEntry audio;                // clip null: none
    bool stereoSource = false;
    // Why the last render of the queue stopped before its end ("Frame 4 cannot be rendered: ...");
    // empty while it renders and after a render that ended well. Scripts read it as "Error".
    std::string error;

    LiveMark liveMark{this, "_Queue3"};
    static ScriptInfo& ScriptClass();

private:
    void BindAudio(PlxProject* project, void* item);
};
