/*
 * Runs the movie server process: it joins the scripting system under the host name given on the
 * command line, answers script requests on the main thread and hands the movie work to one
 * process-wide worker. A client first calls NewState and then passes the returned QT_Msg as
 * argument 1 of later requests. A typical handler copies its arguments into that state, runs a
 * four-letter code on the worker, waits, and builds the reply from the fields the worker left
 * behind. GetCodecSettings differs: it makes its own state and defers the reply. Meanwhile a timer
 * thread posts a tick to the main thread, where the idle rule decides whether to close the message
 * loop.
 */
#include "vorezevo/VORezevoApp.h"

#include "platform/Thread.h"
#include "script/core/MemBlock.h"
#include "script/core/MessageLayer.h"
#include "script/core/RemoteApp.h"
#include "script/core/ScriptArgs.h"
#include "script/core/ScriptConfig.h"
#include "script/core/ScriptLifecycle.h"
#include "vorezevo/Codecs.h"
#include "vorezevo/FrameCompression.h"
#include "vorezevo/MovieFramework.h"
#include "vorezevo/MovieReader.h"
#include "vorezevo/MovieWriter.h"
#include "vorezevo/QTState.h"
#include "vorezevo/QTWorker.h"

#include <chrono>
#include <cmath>
#include <cstdlib>

KsVORezevoApp* g_VORezevoApp = nullptr;

namespace {
uint32_t SteadyTicks() {
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
uint32_t (*s_Clock)() = &SteadyTicks;

// The main thread's target of the timer's tick.
MsgResult TickProc(MsgHandle, uint32_t message, MsgWParam wParam, MsgLParam lParam, void*) {
    // wParam carries the function to call and lParam its one argument, so the posting thread
    // chooses what runs but the call itself happens on the main thread.
    if (message == MSG_RUN_CALLBACK)
        reinterpret_cast<void (*)(void*)>(wParam)(reinterpret_cast<void*>(lParam));
    return 0;
}

uint32_t TimerLoop(Thread* self, void* data) {
    // Points at the application object's m_TimerTarget, so the handle must exist before the thread
    // starts and the object must outlive the thread.
    const MsgHandle target = *static_cast<const uint64_t*>(data);
    while (!self->ShouldQuit()) {
        self->WaitWake(1000);
        // A request to quit can arrive during the wait, so the flag is read again before a tick is
        // posted.
        if (!self->ShouldQuit()) PostMsg(target, MSG_RUN_CALLBACK, MsgWParam(&IdleTimerProc), 0);
    }
    return 0;
}
} // namespace

uint32_t VORezevoTicks() {
    return s_Clock();
}
void SetVORezevoClock(uint32_t (*clock)()) {
    s_Clock = clock ? clock : &SteadyTicks;
}

bool IdleRuleFires(int32_t connections, int32_t idleConnectionCount, double idleTimeout, uint32_t tick,
                   uint32_t lastActivity) {
    // With lastActivity 0xFFFFFF00 and tick 0x00000100 the difference is 0x200, that is 512 ms,
    // although the tick is the smaller number. A timeout of 5.0 fires from a difference of 5000
    // on.
    const uint32_t idle = tick - lastActivity;
    return connections == idleConnectionCount && idleTimeout > 0 && double(idle) >= idleTimeout * 1000.0;
}

void IdleTimerProc(void*) {
    KsVORezevoApp* app = g_VORezevoApp;
    if (app && IdleRuleFires(GetNumConnections(), app->idleConnectionCount, app->idleTimeout, VORezevoTicks(),
                             app->lastActivity))
        PostMsg(GetScriptWnd(), MSG_CLOSE, 0, 0);
}

ScriptInfoT<KsVORezevoApp> KsVORezevoApp::s_Info(1, "orvelVORezevo", "", "");

KsVORezevoApp::KsVORezevoApp() : lastActivity(VORezevoTicks()) {
    _SetScriptInfo(this, s_Info);
    g_VORezevoApp = this;
    // The message handle comes before the thread because TimerLoop reads it as its first step.
    m_TimerTarget = CreateMsgHandle(&TickProc, nullptr);
    m_Timer = std::make_unique<Thread>(&TimerLoop, &m_TimerTarget, false, "idle timer");
}

KsVORezevoApp::~KsVORezevoApp() {
    m_Timer.reset(); // stops it
    // Destroyed after the thread is gone, since the loop posts to this handle.
    DestroyMsgHandle(m_TimerTarget);
    if (g_VORezevoApp == this) g_VORezevoApp = nullptr;
}

// ---- The process worker ------------------------------------------------------------------------

QTWorker& ProcessQTWorker() {
    // The static's initialiser runs once, on the first call. All request codes are registered
    // before the worker is returned, and so before a caller can start it.
    static QTWorker* worker = [] {
        auto* made = new QTWorker([] {
            const uint32_t version = ProbeMovieFramework();
            g_QTVersionWord = version;
            return version;
        }); // stopped by StopQTWorker, never freed
        RegisterStateCodes(*made);
        RegisterCodecCodes(*made);
        RegisterReaderCodes(*made);
        RegisterWriterCodes(*made);
        RegisterCompressionCodes(*made);
        g_QTWorkerPort = &made->Port();
        return made;
    }();
    return *worker;
}

bool StartQTWorker() {
    return ProcessQTWorker().Start();
}
void StopQTWorker() {
    ProcessQTWorker().Stop();
}

// ---- Requests --------------------------------------------------------------------------------

namespace {
const ScriptVal& Arg(ScriptArgs& args, int position) {
    return args.FindKeyConst(double(position));
}
// Null when argument 1 holds no state; the handlers here test for that before they use the result.
QT_Msg* StateArg(ScriptArgs& args) {
    return QT_Msg::FromValue(Arg(args, 1));
}
// The array of 5 is four letters and the terminator, so a literal of another length does not
// compile.
bool RunOnWorker(QT_Msg& state, const char (&code)[5]) {
    return ProcessQTWorker().RunSync(state, QTCode(code));
}

void NewState(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    // The worker must be running before a client holds a state, because the later requests on it
    // go straight to RunSync. If it cannot start, the client gets nil instead of a state.
    if (!StartQTWorker()) {
        args.ReturnNil();
        return;
    }
    args.ReturnObject(new QT_Msg); // the creation reference goes to the client
}

void ReleaseState(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    QT_Msg* state = StateArg(args);
    // The flag makes a second ReleaseState do nothing. Without it a repeated call would drop a
    // reference that belongs to another holder.
    if (state && !state->creationReleased) {
        state->creationReleased = true;
        state->Release();
    }
}

void ReleaseMapFile(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    if (QT_Msg* state = StateArg(args)) RunOnWorker(*state, "QTRM");
}

void DisposeState(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    QT_Msg* state = StateArg(args);
    args.ReturnBoolean(state && RunOnWorker(*state, "QTDS"));
}

// The kinds IsThisFormat can test: a single picture is not a movie, and a movie is no picture.
constexpr char kKindMovies[] = "QuickTimeMovies";
constexpr char kKindPictures[] = "QuickDrawPictures";

void IsThisFormat(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    QT_Msg* state = StateArg(args);
    if (!state) return;
    state->fileName = KsID(Arg(args, 2).ToString(""), true);
    bool ok = RunOnWorker(*state, "QTIT");
    const ScriptVal& kind = Arg(args, 3);
    if (ok && state->movie && !kind.IsNil()) {
        const std::string text = kind.ToString(kKindMovies);
        // Several frames or several video tracks make a movie. One frame on one track fails the
        // movie test and passes the picture test; 24 frames on one track do the reverse. A kind
        // that is neither text leaves the probe's answer as it is.
        if (text == kKindMovies && state->numFrames <= 1 && state->videoTrackCount <= 1) ok = false;
        if (text == kKindPictures && (state->numFrames > 1 || state->videoTrackCount > 1)) ok = false;
        state->result = ok;
    }
    args.ReturnBoolean(ok);
}

void LoadHeader(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    QT_Msg* state = StateArg(args);
    if (!state) {
        args.ReturnBoolean(false);
        return;
    }
    // Counted before the worker runs, so headers that fail to load count too.
    g_QTMovieCount.fetch_add(1);
    state->fileName = KsID(Arg(args, 2).ToString(""), true);
    args.ReturnBoolean(RunOnWorker(*state, "QTLH"));
}

ScriptVal PixelFormatValue(uint32_t code) {
    // Widened first so that the pointer passed on refers to a full 64-bit payload.
    const uint64_t payload = code; // zero-extended
    return ScriptVal(SVT_Function, &payload);
}

void LoadFrame(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    QT_Msg* state = StateArg(args);
    if (!state || !state->movie) {
        args.ReturnNil();
        return;
    }
    // -1 means that the frame is chosen by number. It is reset for each request because the state
    // still holds the time of the previous one.
    state->frameTime = -1;
    const ScriptVal& time = Arg(args, 3);
    if (time.IsNil()) {
        // A negative or huge number is no frame: it stays out of range and answers false.
        const double number = Arg(args, 2).ToNumber(0);
        // NaN fails both comparisons and also becomes UINT32_MAX. A fraction is cut off, so 7.9
        // asks for frame 7.
        state->frameNumber = number >= 0 && number < 4294967295.0 ? uint32_t(number) : UINT32_MAX;
    } else if (const double t = time.ToNumber(-1); t >= 0) {
        // Rounds seconds to the nearest time unit: 0.5 s at a scale of 599 is 299.5 and gives 300.
        // The limit is applied while the value is still a double, because converting one that does
        // not fit int32_t is undefined.
        state->frameTime = int32_t(std::min(std::floor(t * state->timeScale + 0.5), double(INT32_MAX)));
    }
    ScriptVal raw;
    // The worker writes through this pointer into a local of this function. That holds because
    // RunOnWorker waits for the request; the pointer is cleared right after, so the state never
    // keeps the address of a dead local.
    state->rawDataOut = &raw;
    const bool result = RunOnWorker(*state, "QTLF");
    state->rawDataOut = nullptr;

    ScriptVal reply(SVT_Table);
    // A loaded frame arrives in one of two ways: in RawDataOut, or, when the state has a mapping,
    // as MapName and MapSize with RawDataOut nil. A failed load gives neither, but the size, rate
    // and format fields below are still filled in.
    reply.FindKey("RawDataOut") = result && !state->mapView ? raw : ScriptVal();
    if (result && state->mapView) {
        reply.FindKey("MapName") = state->mapName.c_str();
        reply.FindKey("MapSize") = state->mapSize;
    }
    if (state->metadata.IsTable()) reply.FindKey("Metadata") = state->metadata;
    reply.FindKey("Width") = state->width;
    reply.FindKey("Height") = state->height;
    reply.FindKey("XScale") = state->xScale;
    reply.FindKey("YScale") = state->yScale;
    reply.FindKey("NumFrames") = state->numFrames;
    reply.FindKey("use_vidtrack_num") = state->videoTrackNum;
    reply.FindKey("max_vidtrack_num") = state->videoTrackCount;
    reply.FindKey("Rate") = state->rate;
    reply.FindKey("CodecID") = state->codecId;
    reply.FindKey("PixelFormat") = PixelFormatValue(state->pixelFormat);
    reply.FindKey("PixMapPixelFormat") = PixelFormatValue(state->pixMapPixelFormat);
    reply.FindKey("Depth") = state->depth;
    reply.FindKey("RowModulo") = state->rowModulo;
    args.Return(reply);
}

void AnswerNothing(void*, ScriptArgs&, ScriptSymbol*, bool) {}

// The flags, settings mark and pixel formats come from the state, not from the row, so "QTCI" must
// have run for this same row just before.
ScriptVal CodecEntry(const QT_Msg& state, const CodecRow& row) {
    ScriptVal entry(SVT_Table);
    entry.FindKey("Compressor") = FourCCText(row.type).c_str();
    entry.FindKey("Name") = row.typeName;
    entry.FindKey("compressFlags") = double(state.codecInfo.compressFlags);
    entry.FindKey("formatFlags") = double(state.codecInfo.formatFlags);
    entry.FindKey("hasCodecSettings") = state.hasCodecSettings;
    if (state.codecPixelFormats) {
        const std::vector<uint32_t>& formats = *state.codecPixelFormats;
        MemBlock block{const_cast<uint32_t*>(formats.data()), uint32_t(formats.size() * sizeof(uint32_t))};
        entry.FindKey("pixelFormats") = block;
    }
    return entry;
}

void GetCodecList(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    QT_Msg* state = StateArg(args);
    if (!state) {
        args.ReturnNil();
        return;
    }
    if (!RunOnWorker(*state, "QTGC") || !state->codecList) return;
    ScriptVal list(SVT_Table);
    int n = 0;
    // Loops over a copy of the row pointers, so the loop does not depend on state->codecList while
    // "QTCI" works on the same state.
    const std::vector<const CodecRow*> rows = *state->codecList;
    for (const CodecRow* row : rows) {
        state->codecType = row->type;
        state->codecComponent = row;
        RunOnWorker(*state, "QTCI");
        // Keys start at 1, as script lists do: the first row is stored under 1.
        list.FindKey(double(++n)) = CodecEntry(*state, *row);
    }
    args.Return(list);
}

void DisposeCodecList(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    QT_Msg* state = StateArg(args);
    args.ReturnBoolean(state && RunOnWorker(*state, "QTDC"));
}

void GetCodecInfo(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    QT_Msg* state = StateArg(args);
    if (!state) {
        args.ReturnBoolean(false);
        return;
    }
    const char* id = args.FindKeyConst("codecID").ToString("");
    bool result = false;
    // The codec list is fetched just to select the codec by its id and is disposed of at once. If
    // a codec is then set, the answer comes from "QTCI" and replaces the result of the disposal.
    if (RunOnWorker(*state, "QTGC")) {
        SelectCodec(*state, id);
        result = RunOnWorker(*state, "QTDC");
    }
    if (!state->codecId.IsEmpty()) result = RunOnWorker(*state, "QTCI");
    args.ReturnBoolean(result);
}

void GetCodecSettings(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    if (!StartQTWorker()) return;
    const ScriptVal& attrs = Arg(args, 1);
    // Argument 1 is an attribute table here and not a state, so the request makes a state of its
    // own.
    auto* state = new QT_Msg;
    ApplyStateAttrs(*state, attrs);
    const ScriptVal& rect = attrs.FindKeyConst("Rect");
    const int16_t left = int16_t(rect.FindKeyConst(1.0).ToInteger(0)),
                  top = int16_t(rect.FindKeyConst(2.0).ToInteger(0));
    const int16_t right = int16_t(rect.FindKeyConst(3.0).ToInteger(0)),
                  bottom = int16_t(rect.FindKeyConst(4.0).ToInteger(0));
    // The script gives left, top, right, bottom and the state keeps top, left, bottom, right: {10,
    // 20, 110, 220} is stored as 20, 10, 220, 110.
    state->dialogRect[0] = top;
    state->dialogRect[1] = left;
    state->dialogRect[2] = bottom;
    state->dialogRect[3] = right;
    args.Return(attrs.FindKeyConst("CodecSettings"));
    state->deferredArgs = args.DeferReply(); // null for a call that expects no reply
    ProcessQTWorker().PostDeferred(state, QTCode("QTCS"));
}

void GetStateAttrs(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    if (QT_Msg* state = StateArg(args)) args.Return(GetStateAttrTable(*state));
}

void SetStateAttrs(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    if (QT_Msg* state = StateArg(args)) ApplyStateAttrs(*state, Arg(args, 2));
}

constexpr unsigned long kRequestFlags = SSF_METHOD | SSF_OWNER_GET | SSF_OWNER_SET;
// Defines one static symbol per request; #name turns the first argument into the name scripts
// call. The symbols refer to s_Info, which must stay defined above them, because statics with
// dynamic initialisation in one source file are constructed in order of definition.
#define VOREZEVO_REQUEST(name, handler)                                                                      \
    ScriptSymbol s_Request##name(1, #name, kRequestFlags, &handler, KsVORezevoApp::s_Info, "", "")
VOREZEVO_REQUEST(NewState, NewState);
VOREZEVO_REQUEST(ReleaseState, ReleaseState);
VOREZEVO_REQUEST(ReleaseMapFile, ReleaseMapFile);
VOREZEVO_REQUEST(DisposeState, DisposeState);
VOREZEVO_REQUEST(IsThisFormat, IsThisFormat);
VOREZEVO_REQUEST(LoadHeader, LoadHeader);
VOREZEVO_REQUEST(LoadFrame, LoadFrame);
VOREZEVO_REQUEST(SaveHeader, SaveHeaderRequest);
VOREZEVO_REQUEST(SaveFrame, SaveFrameRequest);
VOREZEVO_REQUEST(SaveAudio, SaveAudioRequest);
VOREZEVO_REQUEST(GetCodecList, GetCodecList);
VOREZEVO_REQUEST(DisposeCodecList, DisposeCodecList);
VOREZEVO_REQUEST(GetCodecInfo, GetCodecInfo);
VOREZEVO_REQUEST(GetCodecSettings, GetCodecSettings);
VOREZEVO_REQUEST(ShowCodecSettings, AnswerNothing); // no codec has a dialog to raise
VOREZEVO_REQUEST(GetStateAttrs, GetStateAttrs);
VOREZEVO_REQUEST(SetStateAttrs, SetStateAttrs);
VOREZEVO_REQUEST(PrefsPreview, PrefsPreviewRequest);
VOREZEVO_REQUEST(GetOutDevList, AnswerNothing);
VOREZEVO_REQUEST(OutDevConfig, AnswerNothing);
VOREZEVO_REQUEST(OutDevView, AnswerNothing);
VOREZEVO_REQUEST(OutDevCleanup, AnswerNothing);
VOREZEVO_REQUEST(AvidDVCompress, AvidDVCompressRequest);
VOREZEVO_REQUEST(AvidDVDecompress, AvidDVDecompressRequest);
#undef VOREZEVO_REQUEST

bool RefuseAll(void*) {
    return false;
}
ScriptObject* HostObject(void*) {
    return g_VORezevoApp;
}
void ConnectHook(void*, RemoteApp* app) {
    // The hooks are handed to InitScripting before the application object is made, hence the null
    // test.
    if (g_VORezevoApp) g_VORezevoApp->OnConnect(app);
}
void DisconnectHook(void*, RemoteApp* app) {
    if (g_VORezevoApp) g_VORezevoApp->OnDisconnect(app);
}
void ConnectFailedHook(void*, RemoteApp* app) {
    if (g_VORezevoApp) g_VORezevoApp->OnConnectFailed(app);
}
} // namespace

ScriptConfig& VORezevoConfig(const char* hostName) {
    // One static object is refilled on each call, so the returned reference stays valid, but a
    // later call changes what an earlier caller sees.
    static ScriptConfig config{};
    config.Reserved = 1;
    config.Flags = SCRIPTCONFIG_NETWORK;
    config.Name = hostName;
    config.UserData = nullptr;
    config.AllowRestricted = &RefuseAll;
    config.GetHostObject = &HostObject;
    config.OnConnect = &ConnectHook;
    config.OnDisconnect = &DisconnectHook;
    config.OnConnectFailed = &ConnectFailedHook;
    return config;
}

int VORezevoMain(int argc, char** argv) {
    if (argc < 2) return 0;
    KsExceptionHandler::Init(&WriteServerConfigInfo, nullptr, "6.4.0.0", false);
    if (const char* threads = std::getenv("ORVEL_VOREZEVO_DECODE_THREADS"))
        SetReaderDecodeThreads(std::atoi(threads));
    // A server killed earlier, or one that crashed, could not unlink its frame mappings.
    RemoveStaleFrameMappings();
    InitScripting(VORezevoConfig(argv[1]));
    auto* app = new KsVORezevoApp;
    // The count starts at 0; this reference keeps the object alive until the DecRef after the
    // message loop.
    app->IncRef();
    app->idleTimeout = 5.0;
    StartScripting(nullptr,
                   ScriptVal()); // a server that cannot be reached leaves no connection: no idle quit
    // The idle time counts from the registration: a start that took longer than the timeout (a
    // busy machine, a server started on demand) must still leave the client time to connect.
    app->lastActivity = VORezevoTicks();
    RunMsgLoop();
    // Requests enter through the scripting library, so it closes before the worker that serves
    // them. The frame mappings go after the worker has stopped, and the last DecRef deletes the
    // object and with it the timer thread.
    CleanupScripting();
    StopQTWorker();
    ReleaseAllFrameMappings();
    app->DecRef();
    KsExceptionHandler::CleanUp();
    return 0;
}
