#include "media/movies/MovieServerClient.h"

#include "platform/Log.h"
#include "platform/ProgramFolders.h"
#include "platform/Thread.h"
#include "script/core/RemoteApp.h"
#include "script/core/RemoteObject.h"
#include "script/core/ScriptArgs.h"
#include "script/core/ScriptConfig.h"
#include "script/core/ScriptConnect.h"
#include "script/core/ScriptLifecycle.h"
#include "script/core/TableEntry.h"
#include "script/util/DataFolders.h"
#include "script/util/NativePath.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

using namespace std::chrono_literals;

// The server object and its start: one start at a time. Calls to the server take a copy of the
// object and are made outside the lock.
std::mutex g_ClientServerLock;
std::string g_ClientHostName; // made on the first start, kept for the life of the process
ScriptVal g_ClientServer;     // the movie server's application object, or nil
int32_t g_ClientStartCount = 0;
bool g_ClientEverConnected = false;

// The start-up phase. g_ClientInitLock makes the start decision and the thread's last step
// (outcome, running, done) one step each, so that a waiter never sees "not running, not done".
std::mutex g_ClientInitLock;
LockedFlag g_InitStarted, g_InitRunning, g_InitFailed, g_InitDone;
std::unique_ptr<Thread> g_InitThread; // under g_ClientInitLock

struct MovieCodec {
    std::string name; // the codec's name
    std::string id;   // the name, "_" and the four-character compressor code
};
std::vector<MovieCodec> g_Codecs; // written by the start-up thread before done, read after

bool ClientConnected(const ScriptVal& value) {
    RemoteObject* remote = value.ToRemoteObject();
    return remote && remote->GetApp() && remote->GetApp()->Connected();
}

// The program's command line for "StartHost": the server program in the program folder and the
// host name. The path is quoted so that folders with blanks stay one argument.
std::string ClientServerCommandLine(const std::string& host) {
    std::string folder = ProgramFolder[0] ? NativePath(ProgramFolder) : ProgramFolderPath();
    if (folder.empty() || folder.back() != '/') folder += '/';
    return "\"" + folder + "VORezevo/orvelVORezevo\" " + host;
}

ScriptVal ConnectTo(const char* host, double timeout) {
    return ScriptApp(host, nullptr, ScriptVal(), "127.0.0.1", timeout);
}

// The start itself, with g_ClientServerLock held.
bool StartLocked() {
    if (g_ClientHostName.empty())
        g_ClientHostName = std::string("orvelVORezevo-") + CreateUUID().ToString("");
    if (g_ClientStartCount > 0) {
        if (!g_ClientEverConnected) return false;
        if (g_ClientServer.IsRemoteObject() && !ClientConnected(g_ClientServer)) g_ClientServer = ScriptVal();
        if (g_ClientServer.IsRemoteObject()) return false;
    }
    const bool wasActive = g_ScriptingActive.exchange(true);

    ScriptVal scriptServer = ConnectTo(nullptr, 0.01);
    for (int start = 0; start < 10 && !scriptServer.IsRemoteObject(); ++start) {
        // A process that does not register with the script server cannot start it.
        if (!g_ScriptConfig || !g_ScriptConfig->Name || !g_ScriptConfig->Name[0]) break;
        StartServer();
        std::this_thread::sleep_for(100ms);
        for (int attempt = 0; attempt < 10 && !scriptServer.IsRemoteObject(); ++attempt) {
            scriptServer = ConnectTo(nullptr, 1.0);
            if (!scriptServer.IsRemoteObject()) std::this_thread::sleep_for(100ms);
        }
    }

    const char* host = g_ClientHostName.c_str();
    if (RemoteObject* remote = scriptServer.ToRemoteObject()) {
        remote->GetApp()->SetTimeOut(1.0);
        g_ClientServer = ConnectTo(host, 0.01);
        for (int request = 0; request < 10 && !g_ClientServer.IsRemoteObject(); ++request) {
            ScriptArgs args;
            args.FindKey(1.0) = host;
            args.FindKey(2.0) = ClientServerCommandLine(g_ClientHostName).c_str();
            // The reply is (started, process id); the process id is not needed.
            if (!scriptServer.CallMemberA("StartHost", args).ToBoolean(false)) continue;
            std::this_thread::sleep_for(100ms);
            for (int attempt = 0; attempt < 10 && !g_ClientServer.IsRemoteObject(); ++attempt) {
                g_ClientServer = ConnectTo(host, 1.0);
                if (!g_ClientServer.IsRemoteObject()) std::this_thread::sleep_for(100ms);
            }
        }
    }

    bool result = false;
    if (RemoteObject* remote = g_ClientServer.ToRemoteObject()) {
        remote->GetApp()->Use();
        remote->GetApp()->SetTimeOut(0); // calls wait for their reply without limit
        ScriptVal state = g_ClientServer.CallMember("NewState");
        if (state.IsRemoteObject()) {
            g_ClientServer.CallMember("ReleaseState", state);
            result = true;
        }
    }
    if (!result) g_ClientServer = ScriptVal();
    ++g_ClientStartCount;
    g_ScriptingActive = wasActive;
    return result;
}

// Reads the server's codec list into the codec table (the start-up thread, before the phase is
// over), printing a line per codec.
void ReadCodecList(ScriptVal server) {
    ScriptVal state = server.CallMember("NewState");
    if (!state.IsRemoteObject()) return;
    ScriptVal list = server.CallMember("GetCodecList", state);
    if (list.IsTable()) {
        const int count = int(list.NumKeys());
        for (int i = 1; i <= count; ++i) {
            const ScriptVal& entry = list.FindKeyConst(double(i));
            MovieCodec codec;
            codec.name = entry.FindKeyConst("Name").ToString("");
            std::string compressor = entry.FindKeyConst("Compressor").ToString("");
            compressor.resize(4, ' ');
            codec.id = codec.name + "_" + compressor;
            // The table's fields hold at most 255 characters.
            if (codec.name.size() > 255) codec.name.resize(255);
            if (codec.id.size() > 255) codec.id.resize(255);
            printf(" codec '%s' ('%4.4s')\n", codec.name.c_str(), compressor.c_str());
            g_Codecs.push_back(std::move(codec));
        }
        fflush(stdout);
    }
    server.CallMember("DisposeCodecList", state);
    server.CallMember("ReleaseState", state);
}

uint32_t MovieServerInitThread(Thread*, void*) {
    g_InitStarted.Set(true);
    bool failed = true;
    if (StartMovieServer()) {
        ScriptVal server = MovieServerObject();
        if (server.IsRemoteObject()) {
            {
                std::scoped_lock lock(g_ClientServerLock);
                g_ClientEverConnected = true;
            }
            ReadCodecList(server);
        }
        failed = false;
    }
    std::scoped_lock lock(g_ClientInitLock);
    if (!g_InitDone.Get()) g_InitFailed.Set(failed); // a waiter that gave up has decided already
    g_InitRunning.Set(false);
    g_InitDone.Set(true);
    return 0;
}

// With g_ClientInitLock held: starts the thread unless the phase is over or it exists.
void StartInitLocked() {
    if (g_InitDone.Get() || g_InitFailed.Get()) return;
    g_InitRunning.Set(true);
    if (g_InitThread) return;
    printf("Movie server init\n");
    fflush(stdout);
    g_InitStarted.Set(false);
    g_InitThread = std::make_unique<Thread>(&MovieServerInitThread, nullptr, false, "movie server up");
}

} // namespace

// ---- MovieFrameBuffer

MovieFrameBuffer::~MovieFrameBuffer() {
    free(pixels);
    free(spare);
    for (uint8_t* block : retired)
        free(block);
}

void MovieFrameBuffer::Alloc(uint32_t newWidth, int32_t newHeight) {
    if (pixels && newWidth == width && newHeight == height) return;
    if (!IsBusy()) {
        if (owner) {
            owner->invalid.Set(true);
            owner->hasBuffer.Set(false);
        }
        free(pixels);
        pixels = nullptr;
        owner = nullptr;
    } else if (pixels) {
        // Somebody still reads the old pixels: they stay until the buffer is no longer busy.
        retired.push_back(pixels);
        pixels = nullptr;
    }
    free(spare); // of the old size
    spare = nullptr;
    retiredSized = retired.size();
    width = newWidth;
    height = newHeight;
    rowBytes = RowBytesFor(newWidth);
    if (!pixels && newHeight > 0 && rowBytes > 0)
        pixels = static_cast<uint8_t*>(malloc(size_t(newHeight) * rowBytes));
}

bool MovieFrameBuffer::Renew() {
    if (!pixels || height <= 0 || rowBytes <= 0) return false;
    uint8_t* block = spare ? spare : static_cast<uint8_t*>(malloc(size_t(height) * size_t(rowBytes)));
    if (!block) return false;
    spare = nullptr;
    retired.push_back(pixels);
    pixels = block;
    return true;
}

void MovieFrameBuffer::DropRetired() {
    for (size_t i = 0; i < retired.size(); ++i) {
        if (!spare && i >= retiredSized)
            spare = retired[i];
        else
            free(retired[i]);
    }
    retired.clear();
    retiredSized = 0;
}

void MovieFrameBuffer::Free() {
    if (IsBusy()) return;
    if (owner) {
        owner->invalid.Set(true);
        owner->hasBuffer.Set(false);
    }
    free(pixels);
    free(spare);
    for (uint8_t* block : retired)
        free(block);
    retired.clear();
    retiredSized = 0;
    pixels = nullptr;
    spare = nullptr;
    width = 0;
    height = 0;
    rowBytes = 0;
    owner = nullptr;
}

// ---- MovieClientState

MovieClientState::MovieClientState() {
    invalid.Set(true);
}

MovieClientState::~MovieClientState() {
    if (!frameBuffer.IsBusy()) frameBuffer.Free();
    serverState = ScriptVal();
}

void MovieClientState::Dispose() {
    ScriptVal server = MovieServerObject();
    if (server.IsRemoteObject() && !serverState.IsNil() && opened)
        server.CallMember("DisposeState", serverState);
    opened = false;
}

// ---- The client functions

bool StartMovieServer() {
    std::scoped_lock lock(g_ClientServerLock);
    return StartLocked();
}

void StartMovieServerInit() {
    while (g_InitRunning.Get())
        std::this_thread::sleep_for(5ms);
    std::scoped_lock lock(g_ClientInitLock);
    StartInitLocked();
}

void WaitMovieServerInit() {
    if (g_InitDone.Get() || g_InitFailed.Get()) return;
    {
        std::scoped_lock lock(g_ClientInitLock);
        StartInitLocked();
    }
    const auto limit = std::chrono::steady_clock::now() + 15s;
    while (!g_InitStarted.Get() && !g_InitDone.Get() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(1ms);
    int waited = 0;
    while (g_InitRunning.Get() && waited < 15000) {
        std::this_thread::sleep_for(100ms);
        waited += 100;
        printf(".");
        fflush(stdout);
    }
    {
        std::scoped_lock lock(g_ClientInitLock);
        if (g_InitRunning.Get()) {
            // Given up: the thread is inside a call to a server that does not answer. It is left
            // to end by itself (it touches only these statics), never stopped inside a call.
            g_InitFailed.Set(true);
            (void)g_InitThread.release();
        } else {
            g_InitThread.reset();
        }
        g_InitDone.Set(true);
    }
    printf(g_InitFailed.Get() ? "Movie server FAILED\n" : "Movie server OK\n");
    fflush(stdout);
}

void UseMovieServerForTest(const ScriptVal& server) {
    {
        std::scoped_lock lock(g_ClientServerLock);
        if (g_ClientHostName.empty()) g_ClientHostName = "orvelVORezevo-test";
        g_ClientServer = server;
        g_ClientStartCount = std::max(g_ClientStartCount, 1);
        g_ClientEverConnected = true;
    }
    std::scoped_lock lock(g_ClientInitLock);
    g_Codecs.clear();
    ReadCodecList(server);
    g_InitFailed.Set(false);
    g_InitRunning.Set(false);
    g_InitDone.Set(true);
}

bool MovieServerInitFailed() {
    return g_InitFailed.Get();
}

void DropMovieServer() {
    ScriptVal old;
    {
        std::scoped_lock lock(g_ClientServerLock);
        old = g_ClientServer;
        g_ClientServer = ScriptVal();
    }
}

int32_t MovieServerCodecCount() {
    return g_InitDone.Get() ? int32_t(g_Codecs.size()) : 0;
}

const char* MovieServerCodecName(int32_t index) {
    if (!g_InitDone.Get() || index < 0 || size_t(index) >= g_Codecs.size()) return "None";
    return g_Codecs[size_t(index)].name.c_str();
}

const char* MovieServerCodecId(int32_t index) {
    if (!g_InitDone.Get() || index < 0 || size_t(index) >= g_Codecs.size()) return "";
    return g_Codecs[size_t(index)].id.c_str();
}

ScriptVal MovieServerObject() {
    std::scoped_lock lock(g_ClientServerLock);
    return g_ClientServer;
}

std::string MovieServerHostName() {
    std::scoped_lock lock(g_ClientServerLock);
    return g_ClientHostName;
}

int32_t MovieServerStartCount() {
    std::scoped_lock lock(g_ClientServerLock);
    return g_ClientStartCount;
}

void NewServerState(MovieClientState& state) {
    ScriptVal server = MovieServerObject();
    if (!server.IsRemoteObject() || !state.serverState.IsNil()) return;
    state.serverState = server.CallMember("NewState");
    if (state.serverState.IsNil()) return;
    ScriptVal attrs(SVT_Table);
    attrs.FindKey("use_vidtrack_num") = 1;
    server.CallMember("SetStateAttrs", state.serverState, attrs);
}

bool EnsureServerState(MovieClientState& state) {
    StartMovieServer();
    if (state.serverState.IsRemoteObject() && !ClientConnected(state.serverState)) {
        state.serverState = ScriptVal();
        state.opened = false;
        NewServerState(state);
        return true;
    }
    NewServerState(state);
    return false;
}

bool IsServerStateAlive(const MovieClientState& state) {
    return MovieServerObject().IsRemoteObject() && ClientConnected(state.serverState);
}

// ---- Pixel conversions

namespace {
#if defined(__x86_64__)
// Four 4-byte pixels per byte shuffle where the processor has one (the build targets the plain
// instruction set). Sixteen bytes are stored for twelve, so the loop stops while six pixels
// remain; returns how many pixels it converted.
template <int R, int G, int B>
__attribute__((target("ssse3"))) uint32_t MovieClientShuffled(const uint8_t* in, uint8_t* out,
                                                              uint32_t width) {
    const __m128i order = _mm_setr_epi8(R, G, B, R + 4, G + 4, B + 4, R + 8, G + 8, B + 8, R + 12, G + 12,
                                        B + 12, -1, -1, -1, -1);
    uint32_t x = 0;
    for (; x + 6 <= width; x += 4, in += 16, out += 12) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(pixels, order));
    }
    return x;
}
// Read during static initialisation: the processor table is filled first.
const bool g_ClientHasByteShuffle = (__builtin_cpu_init(), __builtin_cpu_supports("ssse3"));
#endif

// Rows of Bytes-byte pixels with red, green and blue at R, G and B into packed RGB; fixed offsets
// let the compiler vectorise the loop.
template <int R, int G, int B, int Bytes>
void MovieClientRows(const uint8_t* source, size_t step, uint32_t width, uint32_t height, uint8_t* rgb,
                     int32_t rgbRowBytes) {
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* in = source + size_t(y) * step;
        uint8_t* out = rgb + size_t(y) * size_t(rgbRowBytes);
        uint32_t x = 0;
#if defined(__x86_64__)
        if constexpr (Bytes == 4) {
            if (g_ClientHasByteShuffle) {
                x = MovieClientShuffled<R, G, B>(in, out, width);
                in += size_t(x) * 4;
                out += size_t(x) * 3;
            }
        }
#endif
        for (; x < width; ++x, in += Bytes, out += 3) {
            out[0] = in[R];
            out[1] = in[G];
            out[2] = in[B];
        }
    }
}
} // namespace

int32_t DeliveredBytesPerPixel(uint32_t format) {
    switch (format) {
    case 24:
    case MovieFourCC("24BG"):
        return 3;
    case 32:
    case MovieFourCC("ABGR"):
    case MovieFourCC("BGRA"):
    case MovieFourCC("RGBA"):
        return 4;
    default:
        return 0;
    }
}

namespace {

// True when `height` rows (at least one), `rowModulo` bytes apart and `rowSpan` bytes long (at
// least one), lie within `size` bytes: (height - 1) x step + span <= size, put so that no product
// or sum can wrap, whatever numbers the server's reply holds.
bool MovieRowsFit(uint32_t height, int64_t rowModulo, uint64_t rowSpan, uint64_t size) {
    if (rowModulo < 0 || uint64_t(rowModulo) < rowSpan || rowSpan > size) return false;
    return uint64_t(height) - 1 <= (size - rowSpan) / uint64_t(rowModulo);
}

} // namespace

bool ConvertDeliveredFrame(const uint8_t* source, uint64_t sourceSize, uint32_t format, int64_t rowModulo,
                           uint32_t width, uint32_t height, uint8_t* rgb, int32_t rgbRowBytes) {
    const int32_t bytes = DeliveredBytesPerPixel(format);
    if (bytes == 0 || !rgb) return false;
    if (height == 0 || width == 0) return true;
    if (!source || rgbRowBytes < 3 * int64_t(width)) return false;
    const uint64_t rowSpan = uint64_t(width) * uint64_t(bytes);
    if (!MovieRowsFit(height, rowModulo, rowSpan, sourceSize)) return false;
    const size_t step = size_t(rowModulo);
    switch (format) {
    case 24:
        for (uint32_t y = 0; y < height; ++y)
            memcpy(rgb + size_t(y) * size_t(rgbRowBytes), source + y * step, size_t(width) * 3);
        break;
    case 32:
        MovieClientRows<1, 2, 3, 4>(source, step, width, height, rgb, rgbRowBytes);
        break;
    case MovieFourCC("24BG"):
        MovieClientRows<2, 1, 0, 3>(source, step, width, height, rgb, rgbRowBytes);
        break;
    case MovieFourCC("ABGR"):
        MovieClientRows<3, 2, 1, 4>(source, step, width, height, rgb, rgbRowBytes);
        break;
    case MovieFourCC("BGRA"):
        MovieClientRows<2, 1, 0, 4>(source, step, width, height, rgb, rgbRowBytes);
        break;
    case MovieFourCC("RGBA"):
        MovieClientRows<0, 1, 2, 4>(source, step, width, height, rgb, rgbRowBytes);
        break;
    }
    return true;
}

int32_t ServerFrameBytesPerPixel(uint32_t format) {
    switch (format) {
    case 24:
    case MovieFourCC("24BG"):
        return 3;
    case 32:
    case MovieFourCC("ABGR"):
    case MovieFourCC("BGRA"):
    case MovieFourCC("RGBA"):
        return 4;
    case MovieFourCC("b48r"):
        return 6;
    case MovieFourCC("b64a"):
        return 8;
    default:
        return 0;
    }
}

bool FillServerFrame(const ImageInfo& frame, uint32_t format, int32_t depth, int64_t rowModulo,
                     uint8_t* destination, uint64_t destinationSize) {
    const int32_t bytes = ServerFrameBytesPerPixel(format);
    if (bytes == 0 || !destination || !frame.data) return false;
    if (frame.depth != 8 || (frame.channels != 3 && frame.channels != 4)) return false;
    const uint32_t width = frame.width, height = frame.height;
    if (width == 0 || height == 0) return true;
    const uint64_t rowSpan = uint64_t(width) * uint64_t(bytes);
    if (!MovieRowsFit(height, rowModulo, rowSpan, destinationSize)) return false;
    if (frame.rowBytes < int64_t(width) * frame.channels) return false;

    const int channels = frame.channels;
    const bool redFirst = (frame.layout & kLayoutChannelOrderMask) != kLayoutBlueFirst;
    const bool bottomUp = (frame.layout & kLayoutRowOrderMask) == kLayoutBottomFirst;
    const int sr = redFirst ? 0 : 2, sg = 1, sb = redFirst ? 2 : 0;
    // The order in which a destination pixel takes R (0), G (1), B (2) and A (3).
    const char* order = "RGB";
    switch (format) {
    case 24:
        order = "RGB";
        break;
    case 32:
        order = "ARGB";
        break;
    case MovieFourCC("24BG"):
        order = "BGR";
        break;
    case MovieFourCC("ABGR"):
        order = "ABGR";
        break;
    case MovieFourCC("BGRA"):
        order = "BGRA";
        break;
    case MovieFourCC("RGBA"):
        order = "RGBA";
        break;
    case MovieFourCC("b48r"):
        order = "RGB";
        break;
    case MovieFourCC("b64a"):
        order = "ARGB";
        break;
    }
    const bool wide = bytes >= 6;
    const size_t samples = strlen(order);
    const auto* base = static_cast<const uint8_t*>(frame.data);
    for (uint32_t y = 0; y < height; ++y) {
        const uint32_t sourceRow = bottomUp ? height - 1 - y : y;
        const uint8_t* in = base + size_t(sourceRow) * size_t(frame.rowBytes);
        uint8_t* out = destination + uint64_t(y) * uint64_t(rowModulo);
        for (uint32_t x = 0; x < width; ++x, in += channels) {
            for (size_t s = 0; s < samples; ++s) {
                uint16_t value = 0;
                bool alpha = false;
                switch (order[s]) {
                case 'R':
                    value = in[sr];
                    break;
                case 'G':
                    value = in[sg];
                    break;
                case 'B':
                    value = in[sb];
                    break;
                default:
                    alpha = true;
                    value = channels == 4 ? in[3] : 255;
                }
                if (!wide) {
                    *out++ = uint8_t(value);
                    continue;
                }
                // 16-bit samples from 8-bit ones: v × 257, big-endian.
                uint16_t wideValue = uint16_t(value * 257);
                if (alpha && depth != 32) wideValue = 65535;
                *out++ = uint8_t(wideValue >> 8);
                *out++ = uint8_t(wideValue & 0xFF);
            }
        }
    }
    return true;
}
