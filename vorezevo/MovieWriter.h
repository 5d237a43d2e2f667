#pragma once
// Writing movies on FFmpeg: the writer set-up of "SaveHeader" ("QTSH"), frames and audio of
// "SaveFrame" and "SaveAudio" ("QTSF", "QTSA"), and the finishing step that "DisposeState" runs
// for a writer. The file is created by the header step but is complete only after finishing:
// the container header goes out with the first frame (it carries that frame's time code), the
// index with the trailer. Sound keeps its PCM samples in a .mov; an .mp4, which holds no PCM, gets
// it encoded as AAC (the header is refused for rates and channel counts the encoder does not take).
//
// Threads: the steps run on the worker thread; the request handlers on the main thread.
#include <cstdint>
#include <string>

class QT_Msg;
class QTWorker;
class ScriptArgs;
class ScriptSymbol;
class ScriptVal;

// The encoder options the header step derived from the state, after the codec's corrections.
struct WriterSessionOptions {
    uint32_t quality = 0; // 1 to 1024
    int gopSize = -1;     // -1: not set
    int64_t bitRate = 0;  // 0: not set
    uint32_t pixelFormat = 0;
};
// Called by every header step once the options are known; tests record them. Null: nothing.
extern void (*g_WriterOptionsHook)(const WriterSessionOptions& options);

// The time code of a frame's metadata table: "TimeCode" read as hours, minutes, seconds and
// frames (digit groups from the end; missing groups read from the start of the text) at the
// table's "FrameRate" rounded (24 when missing). 0 without a non-empty "TimeCode".
uint32_t TimeCodeValue(const ScriptVal& metadata);
// "HH:MM:SS:FF" of a frame count at whole frames per second.
std::string TimeCodeText(uint32_t value, int framesPerSecond);
// The encoder options of a codec settings block: "key=value:key=value" text, up to the first 0
// byte. Keys that make an encoder read or write files of its own are dropped. False for text
// that does not parse (the block is then ignored).
bool ParseCodecSettings(const uint8_t* bytes, size_t size, std::string* dropped, void** dictionary);

// The encoder of a codec row for a state: its quality, key and data rates, colour tags and settings
// block. source is the AVPixelFormat of the pictures it will get. Null when it cannot be opened.
struct AVCodecContext;
struct CodecRow;
int EncoderPixelFormat(const CodecRow& row, int source);
AVCodecContext* OpenStateEncoder(const QT_Msg& state, const CodecRow& row, int width, int height, int source,
                                 bool globalHeader, const WriterSessionOptions& session);
// The session options of a state after the codec's corrections (no data rate without the codec's
// flag, a key frame every frame without temporal compression).
WriterSessionOptions StateSessionOptions(QT_Msg& state, const CodecRow* row);

// Closes the writer of a state: flush, trailer, file closed. The finish hook of DisposeMovieState.
void FinishWriterMovie(QT_Msg& state);

// Request handlers of the application object.
void SaveHeaderRequest(void*, ScriptArgs& args, ScriptSymbol*, bool);
void SaveFrameRequest(void*, ScriptArgs& args, ScriptSymbol*, bool);
void SaveAudioRequest(void*, ScriptArgs& args, ScriptSymbol*, bool);

// The worker codes "QTSH", "QTSF" and "QTSA"; installs the finish hook.
void RegisterWriterCodes(QTWorker& worker);
