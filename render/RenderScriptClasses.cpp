// The script classes of the render queues: "QueueControls", "Queue", "QueueOutput" and "PlayList",
// each descriptor before its members (they register into it in this order).
#include "graph/NodeKinds.h"
#include "graph/ScriptClassSupport.h"
#include "render/ProxyGroups.h"
#include "render/QueueControls.h"
#include "render/RenderQueueHost.h"
#include "render/TrackPlaylist.h"

#include <strings.h>

namespace {

using orvel::DocArgName;
using orvel::DocArgType;
using orvel::DocBody;
using orvel::DocOptional;
using orvel::DocReturnName;
using orvel::DocReturnType;
using orvel::DocScriptSymbol;
using orvel::DocShortHelp;
using orvel::DocUsage;

// Handlers registered with this still test their set flag, so a read that reached them would
// change nothing and return nothing.
constexpr uint32_t kRenderWriteOnly = SSF_ATTRIBUTE | SSF_WRITE; // 0x202

// ---- "QueueControls" ----

ScriptInfoT<QueueControls> s_ControlsInfo(1, "QueueControls", "", "");

// A cast from void* checks nothing and adjusts nothing. The handlers below rely on being called
// with the address of a QueueControls, the class they are registered under.
QueueControls* ControlsSelf(void* object) {
    return static_cast<QueueControls*>(object);
}

// The name is optional, so the text can be null here and is passed on unchecked; the other text
// handlers of this class stop on null.
void ControlsQueueCreate(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    args.ReturnObject(ControlsSelf(object)->QueueCreate(ScriptTextArg(args, 1)));
}

void ControlsQueueCount(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    args.ReturnNumber(double(ControlsSelf(object)->queues.size()));
}

// The type of the argument picks the lookup: a number is truncated and used as an index, a string
// is a name. An argument of another type, or none, returns nothing.
void ControlsQueueGet(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    const ScriptVal& which = ScriptArg(args, 1);
    if (which.IsNumber())
        args.ReturnObject(ControlsSelf(object)->GetQueue(ScriptTruncated(which.ToNumber())));
    else if (which.IsString())
        args.ReturnObject(ControlsSelf(object)->FindQueue(which.ToString(nullptr)));
}

// Takes the same two forms as QueueGet. An argument that is neither a number nor a string deletes
// nothing, so a call without arguments cannot remove a queue by accident.
void ControlsQueueDelete(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    const ScriptVal& which = ScriptArg(args, 1);
    if (which.IsNumber())
        ControlsSelf(object)->DeleteQueueAt(ScriptTruncated(which.ToNumber()));
    else if (which.IsString())
        ControlsSelf(object)->DeleteQueueByName(which.ToString(nullptr));
}

void ControlsRender(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    const ScriptVal& queue = ScriptArg(args, 1);
    // dynamic_cast gives null both for a null pointer and for an object of another class, so one
    // test covers a missing argument, a plain value and a wrong object. Render is reached only
    // with a real queue.
    if (auto* found = dynamic_cast<_Queue3*>(queue.IsLocalObject() ? queue.ToLocalObject(nullptr) : nullptr))
        ControlsSelf(object)->Render(found);
}

void ControlsPostControl(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    // A call without text leaves the post script as it was.
    if (const char* path = ScriptTextArg(args, 1)) ControlsSelf(object)->SetPostScript(path);
}

void ControlsProxyGroupGet(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    PlxProject* project = ControlsSelf(object)->project;
    const char* name = ScriptTextArg(args, 1);
    if (!project || !name) return;
    // FindProxyGroup falls back to the first group when none has the name, so a returned group
    // does not prove that the name exists. That fallback also repairs the project's active name,
    // which means this getter can change the project.
    args.ReturnObject(RenderHost().FindProxyGroup(project, name));
}

void ControlsProxyGroupActivate(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    PlxProject* project = ControlsSelf(object)->project;
    const char* name = ScriptTextArg(args, 1);
    if (!project || !name) return;
    // The lookup comes before the activation, so when the project yields no group its active
    // choice stays untouched and the script gets nothing back.
    _proxyGroup* group = RenderHost().FindProxyGroup(project, name);
    if (!group) return;
    RenderHost().SetActiveProxyGroup(project, name);
    args.ReturnObject(group);
}

// Statics of one source file are initialised in the order of their definitions. The constructor
// takes s_ControlsInfo, so the descriptor has to stay above its symbols. The trailing arguments
// are pairs of a tag and its value, and DocOptional stands before the arguments a caller may leave
// out.
DocScriptSymbol s_ControlsQueueCreate(1, "QueueCreate", SSF_METHOD, &ControlsQueueCreate, s_ControlsInfo,
                                      DocShortHelp, "", DocUsage, "", DocReturnType, "Queue", DocReturnName,
                                      "queue", DocOptional, 1, DocArgType, "string", DocArgName, "name",
                                      DocBody, "");
DocScriptSymbol s_ControlsQueueCount(1, "QueueCount", SSF_METHOD, &ControlsQueueCount, s_ControlsInfo,
                                     DocShortHelp, "", DocUsage, "", DocReturnType, "number", DocReturnName,
                                     "numqueues", DocBody, "");
// Each DocUsage starts another form of the call: here one by index and one by name, matching the
// two branches of ControlsQueueGet. Change both places together.
DocScriptSymbol s_ControlsQueueGet(1, "QueueGet", SSF_METHOD, &ControlsQueueGet, s_ControlsInfo, DocShortHelp,
                                   "", DocUsage, "", DocReturnType, "Queue", DocReturnName, "queue",
                                   DocArgType, "number", DocArgName, "index", DocUsage, "", DocReturnType,
                                   "Queue", DocReturnName, "queue", DocArgType, "string", DocArgName, "name",
                                   DocBody, "");
DocScriptSymbol s_ControlsQueueDelete(1, "QueueDelete", SSF_METHOD, &ControlsQueueDelete, s_ControlsInfo,
                                      DocShortHelp, "", DocUsage, "", DocArgType, "number", DocArgName,
                                      "index", DocUsage, "", DocArgType, "string", DocArgName, "name",
                                      DocBody, "");
DocScriptSymbol s_ControlsRender(1, "Render", SSF_METHOD, &ControlsRender, s_ControlsInfo, DocShortHelp, "",
                                 DocUsage, "", DocArgType, "Queue", DocArgName, "queue", DocBody, "");
DocScriptSymbol s_ControlsPostControl(1, "PostControl", SSF_METHOD, &ControlsPostControl, s_ControlsInfo,
                                      DocShortHelp, "", DocUsage, "", DocArgType, "string", DocArgName,
                                      "command", DocBody, "");
DocScriptSymbol s_ControlsProxyGroupGet(1, "ProxyGroupGet", SSF_METHOD, &ControlsProxyGroupGet,
                                        s_ControlsInfo, DocShortHelp, "", DocUsage, "", DocReturnType,
                                        "ProxyGroup", DocReturnName, "grp", DocArgType, "string", DocArgName,
                                        "name", DocBody, "");
DocScriptSymbol s_ControlsProxyGroupActivate(1, "ProxyGroupActivate", SSF_METHOD, &ControlsProxyGroupActivate,
                                             s_ControlsInfo, DocShortHelp, "", DocUsage, "", DocReturnType,
                                             "ProxyGroup", DocReturnName, "grp", DocArgType, "string",
                                             DocArgName, "name", DocBody, "");

// ---- "Queue" ----

ScriptInfoT<_Queue3> s_QueueInfo(1, "Queue", "", "");

_Queue3* QueueSelf(void* object) {
    return static_cast<_Queue3*>(object);
}

void QueueSourceSet(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    const ScriptVal& source = ScriptArg(args, 1);
    ScriptObject* local = source.IsLocalObject() ? source.ToLocalObject(nullptr) : nullptr;
    // Clips and tracks are tested before the general RenderNode case, because they are to be
    // stored as the source node itself. The branch below would store the media item of a node
    // instead.
    if (dynamic_cast<_Clip*>(local) || dynamic_cast<_TrackM*>(local)) {
        QueueSelf(object)->SetSourceNode(local);
    } else if (auto* node = dynamic_cast<RenderNode*>(local)) {
        // A node that belongs to no media item is ignored, and the queue keeps the source it had.
        if (void* item = node->GetItem()) QueueSelf(object)->SetSourceItem(item);
    }
}

void QueueQuality(void* object, ScriptArgs& args, ScriptSymbol*, bool set) {
    const ScriptVal& quality = ScriptArg(args, 1);
    // A write that is not a number is dropped without touching the stored quality, and a write
    // returns no value in either case.
    if (set) {
        if (quality.IsNumber()) QueueSelf(object)->SetScriptQuality(quality.ToNumber());
        return;
    }
    args.ReturnNumber(QueueSelf(object)->GetQuality());
}

// Why the last render stopped before its end; nil after one that ended well.
void QueueError(void* object, ScriptArgs& args, ScriptSymbol*, bool set) {
    const std::string& error = QueueSelf(object)->error;
    // The text is also empty while a render is running, so nil alone does not tell a script that
    // the render has finished.
    if (!set && !error.empty()) args.ReturnString(error.c_str());
}

void QueueOutputCreate(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    // The output's final name can differ from the one asked for. "shot 1" becomes "shot_1", and a
    // second request for it becomes "shot_11", the first free number being appended. Without a
    // name the outputs are called "out", then "out1", then "out2".
    args.ReturnObject(QueueSelf(object)->OutputCreate(ScriptTextArg(args, 1)));
}

// An index is clamped to the list while a name must match. With three outputs, index 7 gives the
// last one and -1 the first. A script therefore cannot find the end of the list by counting up
// until nothing comes back; it needs OutputCount.
void QueueOutputGet(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    const ScriptVal& which = ScriptArg(args, 1);
    if (which.IsNumber())
        args.ReturnObject(QueueSelf(object)->GetOutput(ScriptTruncated(which.ToNumber())));
    else if (which.IsString())
        args.ReturnObject(QueueSelf(object)->FindOutput(which.ToString(nullptr)));
}

void QueueOutputCount(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    args.ReturnNumber(double(QueueSelf(object)->outputs.size()));
}

// The help lists two kinds of source, but the handler also takes any other node that reports a
// media item.
DocScriptSymbol s_QueueSourceSet(1, "SourceSet", SSF_METHOD, &QueueSourceSet, s_QueueInfo, DocShortHelp, "",
                                 DocUsage, "", DocArgType, "ClipM", DocArgName, "source", DocUsage, "",
                                 DocArgType, "TrackM", DocArgName, "source", DocBody, "");
DocScriptSymbol s_QueueQuality(1, "Quality", SSF_ATTRIBUTE | SSF_READ | SSF_WRITE, &QueueQuality, s_QueueInfo,
                               DocShortHelp, "", DocUsage, "", DocReturnType, "number", DocReturnName,
                               "quality", DocUsage, "", DocArgType, "number", DocArgName, "quality", DocBody,
                               "");
DocScriptSymbol s_QueueError(1, "Error", SSF_ATTRIBUTE | SSF_READ, &QueueError, s_QueueInfo, DocShortHelp, "",
                             DocUsage, "", DocReturnType, "string", DocReturnName, "error", DocBody, "");
DocScriptSymbol s_QueueOutputCreate(1, "OutputCreate", SSF_METHOD, &QueueOutputCreate, s_QueueInfo,
                                    DocShortHelp, "", DocUsage, "", DocReturnType, "QueueOutput",
                                    DocReturnName, "out", DocOptional, 1, DocArgType, "string", DocArgName,
                                    "name", DocBody, "");
DocScriptSymbol s_QueueOutputGet(1, "OutputGet", SSF_METHOD, &QueueOutputGet, s_QueueInfo, DocShortHelp, "",
                                 DocUsage, "", DocReturnType, "QueueOutput", DocReturnName, "out", DocArgType,
                                 "number", DocArgName, "index", DocUsage, "", DocReturnType, "QueueOutput",
                                 DocReturnName, "out", DocArgType, "string", DocArgName, "name", DocBody, "");
DocScriptSymbol s_QueueOutputCount(1, "OutputCount", SSF_METHOD, &QueueOutputCount, s_QueueInfo, DocShortHelp,
                                   "", DocUsage, "", DocReturnType, "number", DocReturnName, "numout",
                                   DocBody, "");

// ---- "QueueOutput" ----

ScriptInfoT<_Queue3Out> s_OutputInfo(1, "QueueOutput", "", "");

_Queue3Out* OutputSelf(void* object) {
    return static_cast<_Queue3Out*>(object);
}

// The first argument's number; false when it is none.
bool OutputNumberArg(ScriptArgs& args, double* value) {
    const ScriptVal& first = ScriptArg(args, 1);
    // On failure *value keeps what the caller put there, so the setters below must go by the
    // result and not by the number.
    if (!first.IsNumber()) return false;
    *value = first.ToNumber();
    return true;
}

void OutputFilename(void* object, ScriptArgs& args, ScriptSymbol*, bool set) {
    _Queue3Out* output = OutputSelf(object);
    if (set) {
        // SetFilename would take null as a request to clear the name, so a write without text is
        // stopped here. A written name marks the output as user-named, which ends the automatic
        // naming.
        if (const char* name = ScriptTextArg(args, 1)) output->SetFilename(name);
        return;
    }
    // Reading can change the output: the default name is computed anew first, so that it fits the
    // settings made since the last read. A name given by the user is left alone.
    output->UpdateDefaultFilename();
    if (!output->fileName.empty()) args.ReturnString(output->fileName.c_str());
}

void OutputSetProxyMode(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    const ScriptVal& level = ScriptArg(args, 1);
    const ScriptVal& update = ScriptArg(args, 2);
    // A missing level counts as 1, because 0 already means the mirror. Update mode needs a real
    // boolean true; a number or a text counts as false. The result of SetProxyMode is not passed
    // on to the script.
    OutputSelf(object)->SetProxyMode(level.IsNumber() ? ScriptTruncated(level.ToNumber()) : 1,
                                     update.IsBoolean() && update.ToBoolean(false));
}

void OutputSourceProxy(void* object, ScriptArgs& args, ScriptSymbol*, bool set) {
    if (!set) return;
    const ScriptVal& level = ScriptArg(args, 1);
    // Unlike most setters here, a value that is not a number is not ignored: it sets level 1.
    OutputSelf(object)->SetSourceProxy(level.IsNumber() ? ScriptTruncated(level.ToNumber()) : 1);
}

void OutputInterface(void* object, ScriptArgs& args, ScriptSymbol*, bool set) {
    // A read and a missing text both end as null and change nothing. Any text that is not one of
    // the known names selects the image sequence, so a misspelt name still changes the interface.
    if (const char* text = set ? ScriptTextArg(args, 1) : nullptr) OutputSelf(object)->SetInterface(text);
}

// Scripts should write Interface before Format, since the name is stored for the interface current
// at that moment. With the default sequence interface, "png" goes into codecNames[3] and sets
// format 4; after a later switch to AVI, CodecName() reads codecNames[1] instead.
void OutputFormat(void* object, ScriptArgs& args, ScriptSymbol*, bool set) {
    if (const char* text = set ? ScriptTextArg(args, 1) : nullptr) OutputSelf(object)->SetFormat(text);
}

void OutputProcessAudio(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    _Queue3Out* output = OutputSelf(object);
    // This is registered as a method, not as an attribute, so the number of arguments decides
    // between reading and writing.
    const int32_t count = ScriptArgCount(args);
    if (count < 1) {
        args.ReturnBoolean(output->processAudio);
        return;
    }
    output->SetProcessAudio(ScriptArg(args, 1).ToBoolean(false));
    // With a single argument the raw audio setting keeps its earlier value.
    if (count >= 2) output->SetSaveRawAudio(ScriptArg(args, 2).ToBoolean(false));
}

void OutputFrameRate(void* object, ScriptArgs& args, ScriptSymbol*, bool set) {
    double rate = 0.0;
    // The rate is kept in single precision, so 23.976 is stored as the nearest float and not as
    // the exact double the script passed.
    if (set && OutputNumberArg(args, &rate)) OutputSelf(object)->SetFrameRate(rate);
}

// The value read is the stored one, so a percentage comes back negative: -50 means half the source
// width. Changing between pixels and percentages takes two writes. At width 640, writing -50 is
// clamped to 0; writing -50 again is then accepted, because a width of 0 allows both kinds.
void OutputWidth(void* object, ScriptArgs& args, ScriptSymbol*, bool set) {
    double value = 0.0;
    if (!set)
        args.ReturnNumber(OutputSelf(object)->width);
    else if (OutputNumberArg(args, &value))
        OutputSelf(object)->SetScriptWidth(value);
}

// Height has no percentage form, so a negative value written by a script becomes 0.
void OutputHeight(void* object, ScriptArgs& args, ScriptSymbol*, bool set) {
    double value = 0.0;
    if (!set)
        args.ReturnNumber(OutputSelf(object)->height);
    else if (OutputNumberArg(args, &value))
        OutputSelf(object)->SetScriptHeight(value);
}

void OutputBits(void* object, ScriptArgs& args, ScriptSymbol*, bool set) {
    // The depth follows from the interface and format; a written value is not used.
    const int32_t bits = OutputSelf(object)->DefaultBits();
    // DefaultBits stores the depth as well as returning it, so even a read brings the output's
    // bits up to date, for example from 8 to 10 after the format of a sequence became dpx.
    if (!set) args.ReturnNumber(bits);
}

void OutputRescaleMode(void* object, ScriptArgs& args, ScriptSymbol*, bool set) {
    // An unknown name is not ignored but selects mode 0, "ASPECT".
    if (const char* text = set ? ScriptTextArg(args, 1) : nullptr) OutputSelf(object)->SetRescaleMode(text);
}

void OutputStereoMode(void* object, ScriptArgs& args, ScriptSymbol*, bool set) {
    // As with RescaleMode, an unknown name falls back to mode 0, here "None".
    if (const char* text = set ? ScriptTextArg(args, 1) : nullptr) OutputSelf(object)->SetStereoMode(text);
}

void OutputSetOptions(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    _Queue3Out* output = OutputSelf(object);
    // Clearing first makes each call replace the whole set of options instead of adding to it. A
    // call without arguments therefore turns all four off. Placed after the loop, this line would
    // undo what the loop had set.
    output->SetOption(nullptr);
    const int32_t count = ScriptArgCount(args);
    // Script arguments count from 1. An argument without text is skipped and the ones after it are
    // still used.
    for (int32_t n = 1; n <= count; ++n)
        if (const char* text = ScriptTextArg(args, n)) output->SetOption(text);
}

void OutputAspect(void* object, ScriptArgs& args, ScriptSymbol*, bool set) {
    double value = 0.0;
    if (!set)
        args.ReturnNumber(OutputSelf(object)->aspect);
    else if (OutputNumberArg(args, &value))
        OutputSelf(object)->SetAspect(value);
}

// Scripts see a percentage while the output holds a fraction. The default 0.9f is slightly below
// 0.9, so times 100 it is just under 90, and only the rounding in ScriptQuality makes it read as
// 90 and not 89. Writing 5 stores 0.1, as the lowest percentage is 10.
void OutputQuality(void* object, ScriptArgs& args, ScriptSymbol*, bool set) {
    double value = 0.0;
    if (!set)
        args.ReturnNumber(OutputSelf(object)->ScriptQuality());
    else if (OutputNumberArg(args, &value))
        OutputSelf(object)->SetScriptQuality(value);
}

// Written values are held to 1..1000, so 0 reads back as 1 and 5000 as 1000.
void OutputKeyFrames(void* object, ScriptArgs& args, ScriptSymbol*, bool set) {
    double value = 0.0;
    if (!set)
        args.ReturnNumber(OutputSelf(object)->keyFrames);
    else if (OutputNumberArg(args, &value))
        OutputSelf(object)->SetScriptKeyFrames(value);
}

void OutputCloning(void* object, ScriptArgs& args, ScriptSymbol*, bool set) {
    const ScriptVal& cloning = ScriptArg(args, 1);
    // Only a real boolean is accepted; nil or a number leaves the flag as it was.
    if (set && cloning.IsBoolean()) OutputSelf(object)->cloning = cloning.ToBoolean(false);
}

bool OutputIsReset(const ScriptVal& value) {
    // The type is tested first, so only strings are compared. Letter case does not matter: "Reset"
    // works like "reset".
    return value.IsString() && strcasecmp(value.ToString(""), "reset") == 0;
}

void OutputFrameStart(void* object, ScriptArgs& args, ScriptSymbol*, bool set) {
    _Queue3Out* output = OutputSelf(object);
    const ScriptVal& value = ScriptArg(args, 1);
    if (!set) {
        // An unset start reads as 0, the same as a start set to frame 0. The script cannot tell
        // the two apart from this value.
        args.ReturnNumber(output->frameStart);
    } else if (value.IsNumber()) {
        output->frameStart = ScriptTruncated(value.ToNumber());
        // The flag is needed because 0 is a valid frame number. Without it FirstFrame would go on
        // using the start of the queue.
        output->frameStartSet = true;
        // Keeps start <= end whenever both are set; the bound written last wins and moves the
        // other. With an end of 20, writing a start of 30 moves the end to 30, which leaves one
        // frame as the range is inclusive. An unset end is not touched, since it comes from the
        // queue.
        if (output->frameEndSet && output->frameEnd < output->frameStart)
            output->frameEnd = output->frameStart;
    } else if (OutputIsReset(value)) {
        // After a reset the first frame comes from the queue again. The end keeps its own setting,
        // and any text other than "reset" changes nothing.
        output->frameStart = 0;
        output->frameStartSet = false;
    }
}

// Mirrors OutputFrameStart. The end is the last frame rendered, whereas endFrame of the queue is
// one past its last frame, so the two numbers must not be copied into each other unchanged.
void OutputFrameEnd(void* object, ScriptArgs& args, ScriptSymbol*, bool set) {
    _Queue3Out* output = OutputSelf(object);
    const ScriptVal& value = ScriptArg(args, 1);
    if (!set) {
        args.ReturnNumber(output->frameEnd);
    } else if (value.IsNumber()) {
        output->frameEnd = ScriptTruncated(value.ToNumber());
        output->frameEndSet = true;
        // The same rule from the other side: with a start of 100, writing an end of 50 moves the
        // start to 50. A script can write both bounds in either order. To move 10..20 to 30..40,
        // start first passes through 30..30 and end first through 10..40, and both finish at
        // 30..40.
        if (output->frameStartSet && output->frameStart > output->frameEnd)
            output->frameStart = output->frameEnd;
    } else if (OutputIsReset(value)) {
        output->frameEnd = 0;
        output->frameEndSet = false;
    }
}

// One handler serves both directions of such an attribute and tells them apart by its set
// argument.
constexpr uint32_t kRW = SSF_ATTRIBUTE | SSF_READ | SSF_WRITE;

// A read-write property documented with its number (or string) in both directions.
#define RENDER_RW_NUMBER(symbol, member, handler, type, arg)                                                 \
    DocScriptSymbol symbol(1, member, kRW, handler, s_OutputInfo, DocShortHelp, "", DocUsage, "",            \
                           DocReturnType, type, DocReturnName, arg, DocUsage, "", DocArgType, type,          \
                           DocArgName, arg, DocBody, "")
// A write property documented with its written value.
#define RENDER_W(symbol, member, handler, type, arg)                                                         \
    DocScriptSymbol symbol(1, member, kRenderWriteOnly, handler, s_OutputInfo, DocShortHelp, "", DocUsage,   \
                           "", DocArgType, type, DocArgName, arg, DocBody, "")

RENDER_RW_NUMBER(s_OutputFilename, "Filename", &OutputFilename, "string", "filename");
DocScriptSymbol s_OutputSetProxyMode(1, "SetProxyMode", SSF_METHOD, &OutputSetProxyMode, s_OutputInfo,
                                     DocShortHelp, "", DocUsage, "", DocArgType, "number", DocArgName,
                                     "proxytype", DocOptional, 1, DocArgType, "boolean", DocArgName,
                                     "updatemode", DocBody, "");
RENDER_W(s_OutputSourceProxy, "SourceProxy", &OutputSourceProxy, "number", "proxytype");
RENDER_W(s_OutputInterface, "Interface", &OutputInterface, "string", "interface");
RENDER_W(s_OutputFormat, "Format", &OutputFormat, "string", "format");
DocScriptSymbol s_OutputProcessAudio(1, "ProcessAudio", SSF_METHOD, &OutputProcessAudio, s_OutputInfo,
                                     DocShortHelp, "", DocUsage, "", DocReturnType, "boolean", DocReturnName,
                                     "process", DocUsage, "", DocArgType, "boolean", DocArgName, "process",
                                     DocOptional, 1, DocArgType, "boolean", DocArgName, "saveraw", DocBody,
                                     "");
RENDER_W(s_OutputFrameRate, "FrameRate", &OutputFrameRate, "number", "quality");
RENDER_RW_NUMBER(s_OutputWidth, "Width", &OutputWidth, "number", "width");
RENDER_RW_NUMBER(s_OutputHeight, "Height", &OutputHeight, "number", "height");
RENDER_RW_NUMBER(s_OutputBits, "Bits", &OutputBits, "number", "bits");
RENDER_W(s_OutputRescaleMode, "RescaleMode", &OutputRescaleMode, "string", "mode");
RENDER_W(s_OutputStereoMode, "StereoMode", &OutputStereoMode, "string", "mode");
// The help shows a single option, but the handler goes through all the arguments it is given.
DocScriptSymbol s_OutputSetOptions(1, "SetOptions", SSF_METHOD, &OutputSetOptions, s_OutputInfo, DocShortHelp,
                                   "", DocUsage, "", DocOptional, 1, DocArgType, "string", DocArgName, "opt1",
                                   DocBody, "");
RENDER_RW_NUMBER(s_OutputAspect, "Aspect", &OutputAspect, "number", "aspect");
RENDER_RW_NUMBER(s_OutputQuality, "Quality", &OutputQuality, "number", "quality");
RENDER_RW_NUMBER(s_OutputKeyFrames, "KeyFrames", &OutputKeyFrames, "number", "keyframes");
RENDER_W(s_OutputCloning, "Cloning", &OutputCloning, "boolean", "cloning");
// Written out in full because this attribute has a third form, the text 'reset', which the macro
// for read-write properties has no place for.
DocScriptSymbol s_OutputFrameStart(1, "FrameStart", kRW, &OutputFrameStart, s_OutputInfo, DocShortHelp, "",
                                   DocUsage, "", DocReturnType, "number", DocReturnName, "frame", DocUsage,
                                   "", DocArgType, "number", DocArgName, "frame", DocUsage, "", DocArgType,
                                   "string", DocArgName, "'reset'", DocBody, "");
DocScriptSymbol s_OutputFrameEnd(1, "FrameEnd", kRW, &OutputFrameEnd, s_OutputInfo, DocShortHelp, "",
                                 DocUsage, "", DocReturnType, "number", DocReturnName, "frame", DocUsage, "",
                                 DocArgType, "number", DocArgName, "frame", DocUsage, "", DocArgType,
                                 "string", DocArgName, "'reset'", DocBody, "");

#undef RENDER_RW_NUMBER
#undef RENDER_W

// ---- "PlayList" ----

ScriptInfoT<_trackPlaylist> s_PlaylistInfo(1, "PlayList", "", "");

// Scripts work with playlists through the Lua tables: the attribute neither reads nor writes.
void PlaylistName(void*, ScriptArgs&, ScriptSymbol*, bool) {}

// The name is registered without help texts. Its handler is empty, so a read returns no value and
// a write is dropped.
ScriptSymbol s_PlaylistName(1, "Name", kRW, &PlaylistName, s_PlaylistInfo);

} // namespace

// The descriptors are private to this file, and these four functions are the way to reach them
// from outside. They must not be called while the statics of another file are being initialised,
// because the descriptor may not be constructed yet.
ScriptInfo& QueueControls::ScriptClass() {
    return s_ControlsInfo;
}

ScriptInfo& _Queue3::ScriptClass() {
    return s_QueueInfo;
}

ScriptInfo& _Queue3Out::ScriptClass() {
    return s_OutputInfo;
}

ScriptInfo& _trackPlaylist::ScriptClass() {
    return s_PlaylistInfo;
}
