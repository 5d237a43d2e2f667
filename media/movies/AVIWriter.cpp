/*
 * Turns pixel buffers into the samples of an AVI movie. SetFormat creates a plain stream on the
 * open file and derives the compressed one from it; WriteFrame converts each frame into a reused
 * bottom-up buffer and sends that to the compressed stream. The compressed pointer is what tells
 * whether frames can be written: it stays null when the options are cancelled or the codec is
 * refused. Open must have succeeded before SetFormat, and the streams are closed before the file
 * handle goes.
 */
#include "media/movies/AVIWriter.h"

#include "media/formats/PixelConvert.h"
#include "media/movies/AVIImport.h"
#include "platform/Log.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

AVIWriter::AVIWriter() {
    AVILibraryUsers::Raise();
}

// Closes the streams first, so the movie is ended even when the caller never called CloseStreams,
// and lowers the library count only after the last service call.
AVIWriter::~AVIWriter() {
    CloseStreams();
    m_Buffer.reset();
    if (file) GetAviFileApi().FileRelease(file);
    file = nullptr;
    AVILibraryUsers::Lower();
}

bool AVIWriter::Open(const char* path) {
    AviFileApi& api = GetAviFileApi();
    if (file) api.FileRelease(file);
    // Creating replaces an existing file of that name.
    file = api.FileOpen(path, kAviOpenCreate);
    return file != nullptr;
}

bool AVIWriter::SetFormat(uint32_t frameWidth, uint32_t frameHeight, double fps) {
    // A rate of 0 would divide by zero, and a rate above 1000 would store a scale of 0 that no
    // reader can time.
    if (!(fps > 0) || !std::isfinite(fps)) {
        LogPrintf(2, "ERROR: frame rate %g\n", fps);
        return false;
    }
    AviFileApi& api = GetAviFileApi();
    width = frameWidth;
    height = frameHeight;
    frameRate = fps;
    const uint64_t frameBytes = uint64_t(width) * 3 * height;
    streamInfo = AviStreamInfo();
    streamInfo.type = kAviStreamTypeVideo;
    streamInfo.handler = AviFourCC('D', 'I', 'B', ' ');
    // One frame lasts scale / rate seconds with the rate fixed at 1000, so scale is the frame's
    // time in whole milliseconds, cut down: 25 fps gives 40. At 2000 fps the quotient 0.5 would
    // become 0, and the max makes it 1.
    streamInfo.scale = std::max<uint32_t>(1, uint32_t(1000.0 / fps));
    streamInfo.rate = 1000;
    streamInfo.quality = uint32_t(quality * 10000);
    streamInfo.suggestedBufferSize = uint32_t(std::min<uint64_t>(frameBytes, UINT32_MAX));
    streamInfo.frame = AviRect{0, 0, int32_t(width), int32_t(height)};
    std::strcpy(streamInfo.name, "Video Stream");
    if (stream) api.StreamRelease(stream);
    stream = api.FileCreateStream(file, streamInfo);

    if (!optionsChosen) {
        options = AviCompressOptions();
        options.type = kAviStreamTypeVideo;
        // Asks for a key frame at every frame, as a preset that the requester may change.
        options.keyFrameEvery = 1;
        // The default quality of 0.9 becomes 9000 on the 0..10000 scale.
        options.quality = uint32_t(quality * 10000);
        options.flags = kAviOptionKeyFrames | kAviOptionValid;
        if (api.SaveOptions(stream, options)) {
            compressed = api.MakeCompressedStream(stream, options);
            if (!compressed) LogPrintf(2, "ERROR: comp stream\n");
            optionsChosen = true;
        }
    }
    // Without a compressed stream there is no format to set. The call still succeeds, and
    // WriteFrame is where the absence shows.
    if (!compressed) return true;

    BitmapHeader format;
    format.width = int32_t(width);
    format.height = int32_t(height);
    format.bitCount = 24;
    format.sizeImage = streamInfo.suggestedBufferSize;
    if (!api.StreamSetFormat(compressed, 0, &format, sizeof format)) {
        printf("Comp format failed\n");
        api.StreamRelease(compressed);
        compressed = nullptr;
        api.StreamRelease(stream);
        stream = nullptr;
        return false;
    }
    return true;
}

bool AVIWriter::WriteFrame(const PixelBuf& frame) {
    if (!compressed) {
        LogPrintf(2, "ERROR: no Stream\n");
        return false;
    }
    // The frame must cover the movie: its rows are read up to the movie's height.
    if (!frame.data || frame.height < int32_t(height) || frame.width < width) {
        LogPrintf(2, "ERROR: frame %ux%d smaller than the movie %ux%u\n", frame.width, frame.height, width,
                  height);
        return false;
    }
    const size_t bytes = size_t(width) * 3 * size_t(height);
    if (bytes > size_t(INT32_MAX)) return false; // a sample's size is a 32-bit count
    // Allocated at the first frame and reused for the later ones, so the movie's size must stay
    // the same between writes.
    if (!m_Buffer) m_Buffer.reset(new (std::nothrow) uint8_t[bytes]);
    if (!m_Buffer) return false;
    // Bottom-up, as bitmaps are stored: destination row i is source row height - 1 - i.
    for (uint32_t i = 0; i < height; ++i) {
        PixelBuf source = frame;
        source.data = static_cast<uint8_t*>(frame.data) + size_t(frame.rowBytes) * (height - 1 - i);
        PixelBuf destination;
        destination.data = m_Buffer.get() + size_t(width) * 3 * i;
        // Rows are packed without padding to 4 bytes. The services can still find each row because
        // they divide the sample's size by the height.
        destination.rowBytes = width * 3;
        destination.width = width;
        destination.height = 1;
        destination.depth = 8;
        destination.channels = 3;
        destination.kind = kSampleUnsigned;
        destination.layout = kLayoutBlueFirst;
        ConvertRow(&source, 0, &destination);
    }
    const bool written =
        GetAviFileApi().StreamWrite(compressed, framesWritten, 1, m_Buffer.get(), int32_t(bytes), 0);
    // Counts attempts: a frame whose write failed still uses up its position.
    ++framesWritten;
    if (!written) {
        LogPrintf(2, "ERROR: stream write\n");
        return false;
    }
    return true;
}

// Safe to repeat, because each pointer is nulled after its release; the destructor calls it again
// after an explicit close.
void AVIWriter::CloseStreams() {
    AviFileApi& api = GetAviFileApi();
    if (stream) api.StreamRelease(stream);
    stream = nullptr;
    if (compressed) api.StreamRelease(compressed);
    compressed = nullptr;
}
