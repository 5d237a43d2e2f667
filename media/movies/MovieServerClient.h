#pragma once
// The client side of the movie server (the program orvelVORezevo, started through the script
// server under a host name of its own): reaching or starting it, the start-up thread that checks
// it and reads its codec list, the per-movie server state with its recovery after a lost
// connection, and the pixel conversions between the server's frames and ours.
//
// Threads: the start-up thread, the export worker, the video reader threads and the frame cache's
// threads call in at once. The server object and its start are guarded by one mutex; calls to the
// server are made outside it and block the caller until the reply comes (no time limit).
#include "media/formats/ImageFormat.h"
#include "platform/Locked.h"
#include "script/core/ScriptVal.h"

#include <cstdint>
#include <string>
#include <vector>

class MovieClientState;

// The frame of one reader: top row first, 3 bytes per pixel in the order red, green, blue, rows
// padded to 4 bytes. Busy while a frame is prepared or read out: it is then never freed.
struct MovieFrameBuffer {
    ~MovieFrameBuffer();
    // Sizes the buffer; nothing when the size is unchanged and pixels exist.
    void Alloc(uint32_t newWidth, int32_t newHeight);
    // Frees the pixels unless busy.
    void Free();
    // Puts the pixels aside (they are lent out) and gives the buffer another block of the same
    // size: the spare one when there is one, else a new one; false, keeping the old block, when
    // there is no memory for it.
    bool Renew();
    // Lets go of the blocks put aside: one is kept as the spare (its pages are mapped already,
    // where a new block's first writes would fault each page in), the others are freed.
    void DropRetired();
    bool IsBusy() const { return busy.Get(); }
    void SetBusy(bool value) { busy.Set(value); }
    // (3 × width + 3) rounded down to a multiple of 4.
    static int32_t RowBytesFor(uint32_t width) { return int32_t((3 * uint64_t(width) + 3) & ~uint64_t(3)); }

    uint32_t width = 0;
    int32_t height = 0;
    uint8_t* pixels = nullptr;
    int32_t rowBytes = 0;
    LockedFlag busy;
    MovieClientState* owner = nullptr;
    std::vector<uint8_t*> retired; // blocks replaced while busy or lent, freed once they are not
    size_t retiredSized = 0;       // retired blocks from this index on have the current size
    uint8_t* spare = nullptr;      // a block of the current size that nobody reads, for Renew
};

// One movie open in the server (owned by a movie reader or a movie writer).
class MovieClientState {
public:
    MovieClientState();
    ~MovieClientState();
    MovieClientState(const MovieClientState&) = delete;
    MovieClientState& operator=(const MovieClientState&) = delete;

    // The server closes (or, being written, finishes) the movie: "DisposeState" when there is a
    // server, a state and an open movie. Clears opened.
    void Dispose();

    ScriptVal serverState; // the server's state object, or nil
    bool opened = false;   // the server holds an open movie for this state
    LockedFlag hasBuffer;  // the frame buffer is attached to this state
    LockedFlag invalid;    // the shown frame must be fetched again
    MovieFrameBuffer frameBuffer;
    ScriptVal lastMetadata; // "Metadata" of the last "LoadFrame" reply
};

// Reaches the movie server, starting the script server and then the movie server when needed.
// True only when this call produced a working connection. After a first start that never
// connected, every later call answers false at once.
bool StartMovieServer();
// Starts the start-up thread once, without waiting (the application's start).
void StartMovieServerInit();
// Starts the start-up thread when nobody has, waits for it (at most 15 s) and prints
// "Movie server OK\n" or "Movie server FAILED\n".
void WaitMovieServerInit();
// Tests: makes `server` (a connected server object, or a stand-in for one) the movie server of
// this process as if a start had reached it, reads its codec list as the start-up thread does and
// ends the start-up phase as succeeded. Not while a start-up thread runs.
void UseMovieServerForTest(const ScriptVal& server);
// True once the start-up phase recorded that no connection came about.
bool MovieServerInitFailed();
// Lets go of the server object (the application's shutdown); the server then ends by itself.
void DropMovieServer();
// The codec table (filled by the start-up thread before the start-up phase is over).
int32_t MovieServerCodecCount();
const char* MovieServerCodecName(int32_t index); // "None" past the end
const char* MovieServerCodecId(int32_t index);   // "" past the end
// The server object (a copy, nil without a connection) and the number of starts made.
ScriptVal MovieServerObject();
// The host name the server is started under ("" before the first start).
std::string MovieServerHostName();
int32_t MovieServerStartCount();

// Asks the server for a state object when there is a server and the state has none, and has it
// use the first video track.
void NewServerState(MovieClientState& state);
// StartMovieServer, then replaces a state whose connection is gone (true) or makes a missing one.
bool EnsureServerState(MovieClientState& state);
// The server object, the state and the state's connection are all alive.
bool IsServerStateAlive(const MovieClientState& state);

// ---- Pixel conversions of the protocol

// Pixel format codes: 24, 32, or a four-character code as a big-endian number.
constexpr uint32_t MovieFourCC(const char (&code)[5]) {
    return uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 |
           uint32_t(uint8_t(code[2])) << 8 | uint32_t(uint8_t(code[3]));
}
// Bytes per pixel of a delivered frame that the reader converts; 0 for any other format.
int32_t DeliveredBytesPerPixel(uint32_t format);
// Converts `height` rows of a delivered frame (rows `rowModulo` bytes apart, `sourceSize` bytes in
// all) into top-down RGB rows of `rgbRowBytes`. False, touching nothing, for an unknown format or
// rows that do not fit the source.
bool ConvertDeliveredFrame(const uint8_t* source, uint64_t sourceSize, uint32_t format, int64_t rowModulo,
                           uint32_t width, uint32_t height, uint8_t* rgb, int32_t rgbRowBytes);
// Bytes per pixel the writer fills for a server format; 0 for any other format.
int32_t ServerFrameBytesPerPixel(uint32_t format);
// Fills `height` rows of the server format (rows `rowModulo` bytes apart, `destinationSize` bytes
// in all) from a frame image of 8 bits per channel (3 or 4 channels, its layout giving the row and
// channel order). False, touching nothing, for an unknown format, a frame image of another kind,
// or rows that do not fit the destination. `depth` is the state's "Depth" (alpha of 'b64a').
bool FillServerFrame(const ImageInfo& frame, uint32_t format, int32_t depth, int64_t rowModulo,
                     uint8_t* destination, uint64_t destinationSize);
