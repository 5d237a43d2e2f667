#pragma once
// The movie state QT_Msg: what a client holds for one movie, and at the same time the message
// that the request handlers post to the worker, carrying a request's inputs in and its results
// out. A state owns its frame mapping: POSIX shared memory with a random name (mode 0600), which
// the client opens by that name to read or write one frame's pixels.
//
// Threads: the handler writes the fields before it posts, the worker while the handler waits, the
// handler reads them after the answer; no lock guards them. The registry of live states has a
// lock of its own.
#include "script/core/KsID.h"
#include "script/core/ScriptVal.h"
#include "vorezevo/QTMessages.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct CodecRow;
struct QTMovie;       // the open movie of the reading code
struct QTMovieWriter; // the movie being written

struct QTCodecInfo {
    uint32_t compressFlags = 0;
    uint32_t formatFlags = 0;
};

class QT_Msg : public KsQTMessage {
public:
    QT_Msg();
    ~QT_Msg() override;

    // The live state that value holds as a local object; null for anything else (the application
    // object, numbers, states already destroyed).
    static QT_Msg* FromValue(const ScriptVal& value);
    static int LiveCount();

    // Set once the client gave back the creation reference: a repeated ReleaseState must not
    // take a reference that the scripting library still holds.
    bool creationReleased = false;
    KsID fileName;
    QTMovie* movie = nullptr;
    QTMovieWriter* writer = nullptr; // from SaveHeader until the movie is finished
    bool writeFailed = false;        // finishing the written movie failed: DisposeState answers false
    uint32_t timecodeType = 0;
    uint32_t curFrame = 0;
    int32_t curTime = 0;
    int32_t curDuration = 0;
    uint32_t framesWritten = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t depth = 0;
    double xScale = 1.0;
    double yScale = 1.0;
    int32_t numChannels = 0, sampleBits = 0, sampleRate = 0, numSamples = 0;
    uint32_t numFrames = 0;
    double rate = 0.0;
    uint32_t pixelFormat = 0;
    uint32_t pixMapPixelFormat = 0;
    uint32_t rowModulo = 0;
    uint32_t codecType = FourCC("cvid");
    const CodecRow* codecComponent = nullptr; // null: any codec of codecType
    int32_t quality = 75;
    bool doDataRate = false;
    int32_t dataRate = 300;
    int32_t keyRate = 15;
    int32_t timeScale = 1000000;
    int32_t frameRate = 0;
    bool doAlpha = true;
    uint32_t frameNumber = 0;
    int32_t frameTime = -1;
    std::vector<const CodecRow*>* codecList = nullptr; // owned while set
    KsID codecId;
    QTCodecInfo codecInfo;
    bool hasCodecSettings = false;
    int16_t dialogRect[4] = {0, 0, 0, 0}; // top, left, bottom, right
    std::optional<std::vector<uint8_t>> codecSettings;
    std::optional<std::vector<uint32_t>> codecPixelFormats;
    ScriptVal* rawDataIn = nullptr;
    ScriptVal* rawDataOut = nullptr;
    ScriptVal* rawAudioIn = nullptr;
    bool hasAudio = false;
    uint32_t compressedSize = 0;
    bool isWriter = false;
    int32_t videoTrackCount = 0;
    int32_t videoTrackNum = 1;
    int32_t separateFields = 0;
    int32_t primaries = 0;
    int32_t transfer = 0;
    int32_t colorMatrix = 0;
    double gamma = 0.0;
    KsID pixelFormatName;
    ScriptVal metadata;
    std::string mapName; // the name the client opens, empty without a mapping
    int mapHandle = -1;  // the shared-memory descriptor, -1 without a mapping
    void* mapView = nullptr;
    uint32_t mapSize = 0;
};

// Hooks of the reading and writing code, called by DisposeMovieState while a movie is open (on
// the worker): finish a movie being written, then close the movie. Null: nothing to do.
extern void (*g_FinishWriterHook)(QT_Msg& state);
extern void (*g_CloseMovieHook)(QT_Msg& state);

// Frees what the state holds (movie, codec list and settings, frame mapping); result true, or
// false when the movie being written could not be finished.
void DisposeMovieState(QT_Msg& state);
// Makes the state's frame mapping of at least size bytes: a mapping as large is kept, a smaller
// one is replaced. Without a free name or with another error the state has no mapping; when the
// view cannot be made it keeps the descriptor with no view. Worker thread.
void CreateFrameMapping(QT_Msg& state, uint32_t size);
// Unmaps, closes and unlinks the state's mapping; nothing without one.
void ReleaseFrameMapping(QT_Msg& state);
// Releases the mappings of every live state: at the end of the process, so that no name is left
// in /dev/shm for states that clients never released.
void ReleaseAllFrameMappings();
// The source of mapping names: "/orvelVORezevo.", the server's process id, "." and 32 hex digits
// from getrandom. Tests replace it (null restores it).
constexpr const char* kMapNamePrefix = "orvelVORezevo.";
void SetMapNameSource(std::string (*source)());
std::string RandomMapName();
// Unlinks the mappings this user's servers left behind when they were killed or crashed: every
// name of the form above whose process no longer exists. Run at the server's start; the number
// removed.
int RemoveStaleFrameMappings();

// The worker codes of this file: "QTRM" and "QTDS".
class QTWorker;
void RegisterStateCodes(QTWorker& worker);
