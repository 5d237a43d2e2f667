#pragma once
// MovieServerWriter: writes one movie (".mov", ".mp4" and every other kind that is not AVI)
// through the movie server. The movie export drives it in this order: Open, SetCodec,
// SetAudioFormat (only with sound), SaveHeader, then SaveFrame and SaveAudio per frame, then
// FinishAudio (only with sound) and Finish, then deletion. Open, the set-up and the finish run
// on the export worker; SaveFrame and SaveAudio on the thread that renders, never at the same
// time as the worker's calls.
//
// NewMovieServerWriter makes the writer that works through the movie server (MovieServerClient.h):
// each frame is converted into the pixel format the server's codec expects and handed over through
// the server's shared frame. This base class is the interface and a writer without a server: its
// Open answers false with "WARNING: movie server not available\n". Tests install a factory that
// makes fakes (the members are virtual for them).
#include "media/formats/ImageFormat.h"
#include "script/core/ScriptVal.h"

#include <cstdint>
#include <functional>
#include <memory>

class MovieServerWriter {
public:
    MovieServerWriter() = default;
    virtual ~MovieServerWriter() = default;
    MovieServerWriter(const MovieServerWriter&) = delete;
    MovieServerWriter& operator=(const MovieServerWriter&) = delete;

    // Replaces any file of that name with a new movie. False when the movie server is not there.
    virtual bool Open(const char* fileName);
    // The codec by its name in the server's codec list; quality 0 to 1.
    virtual void SetCodec(const char* codecName, float quality, int32_t keyFrameRate) {}
    virtual void SetAudioFormat(int32_t sampleBits, int32_t channels, int32_t sampleRate) {}
    virtual void SaveHeader(int32_t width, int32_t height, double frameRate) {}
    // The frame's rows (top or bottom first and its channel order as its layout says).
    virtual bool SaveFrame(const ImageInfo& frame) { return false; }
    virtual void SaveAudio(const void* bytes, int32_t count) {}
    virtual void FinishAudio() {}
    virtual void Finish() {}
};

// A new writer: the test factory's when one is installed, else the movie server's.
std::unique_ptr<MovieServerWriter> NewMovieServerWriter();

// The header attributes the server-backed writer sends with "SaveHeader": "CodecID" is the id of
// the codec-table row whose name equals codecName in any letter case, else "H.264_avc1"; quality
// (at most 1) and the frame rate are sent as whole percent and thousandths; the sound keys only
// with a sample rate above 0.
ScriptVal MovieHeaderAttributes(const char* codecName, float quality, int32_t keyFrameRate, int32_t width,
                                int32_t height, double frameRate, int32_t sampleBits, int32_t channels,
                                int32_t sampleRate);
// Sample frames in a block of sound bytes; 0 without a sound format.
int32_t MovieSoundSampleFrames(int32_t byteCount, int32_t sampleBits, int32_t channels);

using MovieServerWriterFactory = std::function<std::unique_ptr<MovieServerWriter>()>;
// Installs the factory (an empty one restores the movie server's writer). Called from any thread.
void SetMovieServerWriterFactoryForTest(MovieServerWriterFactory factory);
