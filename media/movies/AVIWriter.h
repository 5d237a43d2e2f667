#pragma once
// AVIWriter: writes a movie of 24-bit frames to an AVI file through the AVI file services. Used
// by the movie export worker in this order: Open, SetFormat once, WriteFrame per frame,
// CloseStreams, deletion. The codec is chosen once per writer through the compression options
// requester (SetAviOptionsRequester), on the thread that calls SetFormat. No lock of its own.
#include "media/formats/PixelBuf.h"
#include "media/movies/AviFileApi.h"

#include <cstdint>
#include <memory>

class AVIWriter {
public:
    AVIWriter();
    ~AVIWriter();
    AVIWriter(const AVIWriter&) = delete;
    AVIWriter& operator=(const AVIWriter&) = delete;

    // Replaces any file of that name with a new, empty movie. True on success.
    bool Open(const char* path);
    // Describes the video stream and sets its compression up. True also when the options were
    // cancelled (every frame write then fails); false for a frame rate that is not positive and
    // finite, and when the compressed stream refuses the format.
    bool SetFormat(uint32_t frameWidth, uint32_t frameHeight, double fps);
    // Writes the frame (at least the movie's size) as the next sample, bottom-up 24-bit.
    bool WriteFrame(const PixelBuf& frame);
    // Releases the uncompressed, then the compressed stream: this ends the movie.
    void CloseStreams();

    AviFile* file = nullptr;
    AviStream* stream = nullptr;     // uncompressed
    AviStream* compressed = nullptr; // what the samples go to
    double frameRate = 25.0;
    float quality = 0.9f;
    uint32_t width = 0, height = 0;
    int32_t framesWritten = 0;
    bool optionsChosen = false;
    AviCompressOptions options;
    AviStreamInfo streamInfo;

private:
    std::unique_ptr<uint8_t[]> m_Buffer; // width x 3 x height
};
