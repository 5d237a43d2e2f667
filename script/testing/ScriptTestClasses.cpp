/*
 * Defines small script classes for other tests to call, with their handlers and the configuration
 * that scripting runs with. Static symbols tie a name or special id to a handler and register it
 * on a class descriptor, which the constructors attach to their objects. A handler receives its
 * object as a plain pointer, takes arguments from numbered keys and puts results into the same
 * ScriptArgs; where a handler serves both directions, its last parameter tells writing from
 * reading. InitTestScripting has to run before the host object is needed, since g_TestApp is null
 * until then.
 */
#include "script/testing/ScriptTestClasses.h"

#include "script/core/MessageLayer.h"

bool g_TestAllowRestricted = false;
Job* g_TestApp = nullptr;

namespace {

bool AllowRestricted(void*) {
    // Read at each call, so a test can switch the permission without setting up scripting again.
    return g_TestAllowRestricted;
}
ScriptObject* GetHostObject(void*) {
    return g_TestApp;
}

ScriptConfig s_Config{1,       0,       "ScriptTests", nullptr, &AllowRestricted, &GetHostObject,
                      nullptr, nullptr, nullptr,       nullptr, nullptr};

// ---- Job

void JobName(void* object, ScriptArgs& args, ScriptSymbol*, bool set) {
    // Also serves Job's Key and SubJob's Go, both registered for reading without SSF_WRITE.
    auto* job = static_cast<Job*>(object);
    if (set)
        job->m_Name = args.FindKeyConst(1.0).ToString("");
    else
        args.ReturnString(job->m_Name.c_str());
}

void JobGo(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    auto* job = static_cast<Job*>(object);
    ++job->m_GoCalls;
    job->m_LastThread = GetMsgThreadId();
    args.ReturnString("went");
}

void JobUnnamed(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    args.ReturnString("unnamed");
}

void JobTwo(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    args.ReturnNumber(1);
    args.ReturnNumber(2);
}

// Returns its arguments 1..n as one text, and key 0 when present.
void JobEcho(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    // The loop stops at the first nil key, so arguments behind a gap are left out. Numbers lose
    // their fraction: "a" and 2.9 give "a,2,", and a key 0 holding "x" adds "[0]=x".
    std::string text;
    for (double k = 1; !args.FindKeyConst(k).IsNil(); ++k) {
        const ScriptVal& v = args.FindKeyConst(k);
        text += v.IsString() ? v.ToString("") : std::to_string(static_cast<long>(v.ToNumber()));
        text += ",";
    }
    if (!args.FindKeyConst(0.0).IsNil()) text += std::string("[0]=") + args.FindKeyConst(0.0).ToString("?");
    args.ReturnString(text.c_str());
}

void JobAttrs(void* object, ScriptArgs& args, ScriptSymbol*, bool set) {
    auto* job = static_cast<Job*>(object);
    if (set) {
        const ScriptVal& values = args.FindKeyConst(1.0);
        // The present value is handed over as the fallback, so that a table naming just Width can
        // leave Height alone.
        job->m_Width = values.FindKeyConst("Width").ToNumber(job->m_Width);
        job->m_Height = values.FindKeyConst("Height").ToNumber(job->m_Height);
        return;
    }
    // Reading fills the caller's table, argument 1, in place and returns no value of its own.
    ScriptVal& table = args.FindKey(1.0);
    table.FindKey("Width") = job->m_Width;
    table.FindKey("Height") = job->m_Height;
}

void Nothing(void*, ScriptArgs&, ScriptSymbol*, bool) {}

void MakerCreate(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    args.ReturnString("made");
}

void WorkerRun(void* object, ScriptArgs& args, ScriptSymbol*, bool set) {
    auto* worker = static_cast<Worker*>(object);
    // Recorded in both directions, so a test can check the thread that the owner flags of Run and
    // Value led to. The stored number comes back one higher: after setting Value to 4, reading it
    // gives 5.
    worker->m_RanOn = GetMsgThreadId();
    if (set)
        worker->m_Value = args.FindKeyConst(1.0).ToNumber();
    else
        args.ReturnNumber(worker->m_Value + 1);
}

} // namespace

// Descriptors first, then their symbols.
ScriptInfoT<Job> Job::s_Info(1, "Job", "", "");
static ScriptSymbol s_JobGo(1, "Go", SSF_METHOD, &JobGo, Job::s_Info, "runs it", "Go long help");
static ScriptSymbol s_JobName(1, "Name", SSF_ATTRIBUTE | SSF_READ | SSF_WRITE, &JobName, Job::s_Info,
                              "the name");
static ScriptSymbol s_JobUnnamed(1, nullptr, SSF_METHOD, &JobUnnamed, Job::s_Info);
static ScriptSymbol s_JobTwo(1, "Two", SSF_METHOD | SSF_HIDDEN, &JobTwo, Job::s_Info);
static ScriptSymbol s_JobEcho(1, "Echo", SSF_METHOD | SSF_HIDDEN, &JobEcho, Job::s_Info);
static ScriptSymbol s_JobKey(1, "Key", SSF_ATTRIBUTE | SSF_READ | SSF_RESTRICTED, &JobName, Job::s_Info);
static ScriptSymbol s_JobAttrs(1, nullptr, SST_GetSetAttrs, &JobAttrs, Job::s_Info);

// Static objects of one source file are constructed from top to bottom, so a descriptor has to
// stand above the symbols that take it.
ScriptInfoT<Maker> Maker::s_Info(1, "Maker", "", "");
static ScriptSymbol s_MakerCreate(1, nullptr, SST_Create, &MakerCreate, Maker::s_Info);

ScriptInfoT<NamedOnly> NamedOnly::s_Info(1, "NamedOnly", "only named", "");
static ScriptSymbol s_NamedA(1, "A", SSF_METHOD, &Nothing, NamedOnly::s_Info);

ScriptInfoT<SubJob> SubJob::s_Info(1, "SubJob", "", "");
// Reading Go on a SubJob gives m_Name, "job1" at first, and leaves m_GoCalls alone, which shows
// whether the derived entry or Job's method was found.
static ScriptSymbol s_SubJobGo(1, "Go", SSF_ATTRIBUTE | SSF_READ, &JobName, SubJob::s_Info);

ScriptInfoT<Worker> Worker::s_Info(1, "Worker", "", "");
static ScriptSymbol s_WorkerRun(1, "Run", SSF_METHOD | SSF_OWNER_GET, &WorkerRun, Worker::s_Info);
static ScriptSymbol s_WorkerValue(1, "Value", SSF_ATTRIBUTE | SSF_READ | SSF_WRITE | SSF_OWNER_SET,
                                  &WorkerRun, Worker::s_Info);

Job::Job() {
    _SetScriptInfo(this, s_Info);
}
NamedOnly::NamedOnly() {
    _SetScriptInfo(this, s_Info);
}
SubJob::SubJob() {
    // Job's constructor has already attached Job's descriptor; this call puts SubJob's in its
    // place.
    _SetScriptInfo(this, s_Info);
}
Worker::Worker() {
    _SetScriptInfo(this, s_Info);
}

void InitTestScripting() {
    InitScripting(s_Config);
    // Never destroyed, as a program's host object lives as long as its process: a connection
    // thread still ending when a test program exits gives back its count on it.
    static Job& app = *new Job;
    // Later calls reuse the same Job, so its name, size and call count carry over from one test to
    // the next.
    g_TestApp = &app;
}

// Keys start at 0: the first value becomes args[0] and the second args[1], so a handler that reads
// key 1 sees the second one. Arguments and results share the returned object, and when the class
// has no such symbol the arguments come back as they were filled in.
ScriptArgs CallSpecial(ScriptObject* object, uint32_t id, std::initializer_list<ScriptVal> values, bool set) {
    ScriptArgs args;
    double key = 0;
    for (const ScriptVal& v : values)
        args.FindKey(key++) = v;
    if (ScriptSymbol* symbol = object->GetScriptInfo()->FindSymbol(nullptr, id))
        symbol->Call(object, args, set);
    return args;
}
