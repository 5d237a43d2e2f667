#pragma once
// MovieServerWriter: writes one movie (".mov", ".mp4" and every other kind that is not AVI)
// through the movie server. The movie export drives it in this order: Open, SetCodec,
// SetAudioFormat (only with sound), SaveHeader, then SaveFrame and SaveAudio per frame, then
// FinishAudio (only with sound) and Finish, then deletion. Open, the set-up and the finish run
// on the export worker; SaveFrame and SaveAudio on the thread that renders, never at the same
// time as the worker's calls.
//
// The movie server is not part of this build yet: Open answers false with
// "WARNING: movie server not available\n", so such an export fails the way a file that cannot be
// created fails. Tests install a factory that makes fakes (the members are virtual for them).
#include "media/formats/ImageFormat.h"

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

using MovieServerWriterFactory = std::function<std::unique_ptr<MovieServerWriter>()>;
// Installs the factory (an empty one restores the movie server's writer). Called from any thread.
void SetMovieServerWriterFactoryForTest(MovieServerWriterFactory factory);
