#pragma once
// OutputWriter: writes one output (the frames of a render-queue output, a saved annotation, a
// thumbnail). The path decides: an image type makes an image sequence, written frame by frame
// through ImageWriter under the names of the path's frame pattern (at least 4 digits); any other
// path makes a movie, handed to a MovieExport. A movie output can also get a WAV sidecar: PCM
// written beside the movie while its frames are encoded, whose sizes are filled in at the end.
//
// The render queue's order of calls, which every user follows:
//   OutputWriter(path), SetFormat, quality and memoryMode set directly, SetDefaultCodec or
//   SetCodec, OpenOutput, optionally SetAudioFormat and SetAudioFileName, Start;
//   per frame: wait for IsReady (polling), WriteFrame, WriteAudio and/or WriteMovieAudio;
//   Finish, wait for IsDone, Close (or deletion).
// Frame and sidecar names are internal paths (backslashes, resolved case-insensitively when
// created). One thread uses a writer; the movie's slow steps run on the movie export worker.
#include "media/formats/ImageFormat.h"
#include "media/movies/MovieExport.h"
#include "RenderDevices/LowLevel2/FramePattern.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

class FileBuffer;

class OutputWriter {
public:
    // Marks a sidecar whose header is still to be written.
    static constexpr uint32_t kNoAudioYet = 0xFFFFFFFF;
    static constexpr uint32_t kWavHeaderBytes = 44;

    explicit OutputWriter(const char* outputPath);
    ~OutputWriter();
    OutputWriter(const OutputWriter&) = delete;
    OutputWriter& operator=(const OutputWriter&) = delete;

    // Frame size, rate, channels and bits; a movie gets all six (the movie name plays no part).
    void SetFormat(int32_t frameWidth, int32_t frameHeight, double rate, const char* movieName,
                   int32_t frameChannels, int32_t frameBits);
    // Movies only: the sidecar's format, and the movie's sound turned on. A sequence ignores it.
    void SetAudioFormat(int32_t rate, int32_t audioChannelCount, int32_t bitsPerSample);
    // The sidecar's file name; empty: no sidecar.
    void SetAudioFileName(const char* name);
    // Movies: the codec "avc1" with that quality and key-frame rate.
    void SetDefaultCodec(float codecQuality, int32_t keyFrameRate);
    void SetCodec(const char* codec, float codecQuality, int32_t keyFrameRate);

    // False without a path; a movie answers MovieExport::Open; a sequence needs no opening.
    bool OpenOutput();
    // Starts the movie and opens the sidecar (when named). A sidecar that cannot be created is
    // left out; the movie is still written.
    void Start();
    // A movie: ready for the next frame. A sequence: always.
    bool IsReady() const;

    // Writes the frame as frame `frame` of the sequence (or the next frame of the movie). False
    // with the system error number in *error when the file cannot be opened, written or closed.
    bool WriteFrame(const ImageInfo& image, int32_t frame, int* error);
    // The sequence's writing under the given file name; false for a movie.
    bool WriteFrameAs(const ImageInfo& image, const char* fileName, int* error);
    // Encodes the frame in the format that typeName names (".jpg"); the bytes arrive through
    // *result as a new FileBuffer that the caller releases. False for a movie, for a format
    // without a memory writer, and when the encoding failed (no buffer is handed out then).
    bool WriteFrameToMemory(const ImageInfo& image, const char* typeName, FileBuffer** result);
    // Movies: the sound block goes to the movie itself (movie-server movies keep it).
    bool WriteMovieAudio(const void* bytes, int32_t count);
    // Appends PCM to the sidecar, after its 44-byte header. Stops, with one warning, before the
    // file would pass the 4 GB that its 32-bit sizes can describe. False when there is no
    // sidecar or the bytes did not reach it (a full disk): then the sidecar has failed, with one
    // "ERROR: audio file '<name>' could not be written: <reason>" line, and takes no more sound.
    bool WriteAudio(const void* bytes, uint32_t count);
    // Whether the sidecar could not be created or written whole, its completion at Finish
    // included: its file is then no complete recording of what it was fed.
    bool AudioFailed() const { return m_AudioFailed; }

    // Queues the movie's end and completes the sidecar.
    void Finish();
    // True once the movie is finished (always for a sequence).
    bool IsDone() const;
    // Finish for a movie, then frees everything; the movie's deletion waits for its job.
    void Close();

    std::string path;
    int32_t type = 0; // image type of the path; 0: a movie
    std::unique_ptr<MovieExport> movie;
    std::unique_ptr<FramePattern> pattern;
    std::string frameName; // the file name of the last frame written
    int32_t audioRate = 44100;
    int32_t audioChannels = 2;
    int32_t audioBits = 16;
    std::string audioName;
    FILE* audioFile = nullptr;
    uint32_t audioBytes = kNoAudioYet;
    int32_t width = 0, height = 0;
    int32_t channels = 0;
    int32_t bits = 0;
    int32_t quality = 95;
    int32_t memoryMode = 0;
    double frameRate = 0;

private:
    bool WriteWavHeader();
    // Writes and flushes bytes into the sidecar; false (reported) when they did not all get there.
    bool PutAudioBytes(const void* bytes, size_t count);
    // Marks the sidecar failed, logging the first failure with the system error number; false.
    bool AudioWriteFailed(int error);
    // Writes the header of a sidecar that got no sound, closes it and patches its sizes.
    void CompleteSidecar();

    std::string m_AudioPath; // the sidecar's native path
    bool m_AudioFull = false;
    bool m_AudioFailed = false;
};
