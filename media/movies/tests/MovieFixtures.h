#pragma once
// Movie fixtures for tests and benchmarks, written with libavformat and libavcodec. Each frame
// shows its number as 16 black or white blocks (bit 0 first, in rows of four from the top left)
// over a gradient, large enough to survive lossy coding; ReadFrameNumber reads it back.
#include <cstdint>
#include <string>

enum class FixtureCodec {
    Mjpeg,
    Ffv1,         // a key frame every 12
    X264Closed,   // B-frames in closed groups
    X264OpenGop,  // open-gop=1:bframes=3:b-pyramid=normal
    Mpeg4BFrames, // 3 B-frames
    RawBgr24,     // uncompressed rows
    RawUyvy,      // uncompressed 4:2:2 ('2vuy' in a movie)
    V210,         // 10-bit 4:2:2 packed
    V410,         // 10-bit 4:4:4 packed
    Ffv1Yuv422p10,
    Ffv1Rgb,  // lossless RGB pictures (0RGB32): every decode gives back the drawn bytes
    Png,      // with container "image2pipe": one PNG picture
    ProRes10, // 10-bit 4:2:2 ProRes (prores_ks, profile 2)
};

struct MovieFixture {
    FixtureCodec codec = FixtureCodec::Mjpeg;
    int width = 128, height = 96;
    int frames = 24;
    int fpsNum = 25, fpsDen = 1;
    const char* container = "avi";    // libavformat's muxer name ("mov" for a movie of another kind)
    int gop = 12;                     // key-frame interval of the inter-frame codecs
    int aspectNum = 0, aspectDen = 0; // sample aspect ratio ('pasp' in a movie); 0: none
    const char* timecode = nullptr;   // start time code of the video ("01:00:00:00")
    int videoTracks = 1;              // further video tracks show the same pictures
    bool sound = false;               // adds a silent 48 kHz sound track
};

// Writes the movie to a native path; false (with the reason in *error) when FFmpeg cannot.
bool WriteMovieFixture(const std::string& path, const MovieFixture& fixture, std::string* error = nullptr);

// Size of the number blocks for a frame size, and the picture of frame `number` as top-down BGR.
int FixtureBlockSize(int width, int height);
void DrawFixtureFrame(uint8_t* bgr, int rowBytes, int width, int height, int number);

// The number shown by a picture of blue-first pixels (3 or 4 bytes each); rows top-down unless
// bottomUp. -1 when a block is neither clearly dark nor clearly light.
int ReadFrameNumber(const uint8_t* pixels, int rowBytes, int width, int height, int bytesPerPixel,
                    bool bottomUp);

// Replaces every occurrence of a four-character code in a file (the codec tag of its headers).
// Returns how many were replaced.
int PatchFourCC(const std::string& path, const char from[4], const char to[4]);
