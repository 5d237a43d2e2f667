// The script class "Loader": a media item's loader as scripts see it, its media, references and
// the item settings it reaches through the project services. Members that change something ask
// the project's edit guard (without a message) and do nothing on a refusal; wrong arguments make a
// member return nothing.
#include "graph/LoaderRef.h"
#include "graph/ScriptClassSupport.h"
#include "graph/NodeKinds.h"
#include "graph/RenderLib.h"
#include "media/movies/VideoStream.h"
#include "orvel/base/DocScriptSymbol.h"
#include "project/EditHistory.h"
#include "project/ProjectServices.h"
#include "script/core/ScriptArgs.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Defined here, before the members that register into it.
ScriptInfoT<_Loader> _Loader::s_Info(1, "Loader", "", "");

// A namespace of its own: the script-class files of the graph share unity batches.
namespace loaderscript {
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

// The cast is unchecked: the members rely on being called with a _Loader, the class they are
// registered on.
_Loader* LoaderScriptSelf(void* object) {
    return static_cast<_Loader*>(object);
}

// A record index: truncated, negative read as 0, past the end the last record.
size_t LoaderScriptIndex(const _Loader* loader, double value) {
    // The list must not be empty, or size() - 1 would wrap to a huge index; callers test that
    // first. With three records, 7.9 gives 2 and -2 gives 0.
    const int32_t index = ScriptTruncated(value);
    if (index <= 0) return 0;
    return std::min<size_t>(size_t(index), loader->refs.size() - 1);
}

// Script arguments count from 1. A value of another type gives the fallback without an error.
double LoaderScriptNumber(const ScriptArgs& args, int index, double fallback) {
    const ScriptVal& value = args[index];
    return value.IsNumber() ? value.ToNumber() : fallback;
}

// Shared by the filename members: an empty name leaves the script without a return value, and
// other names are completed against the loader's project.
void LoaderScriptReturnPath(_Loader* loader, ScriptArgs& args, const std::string& file) {
    if (file.empty()) return;
    const std::string full = Projects().MakeFullPath(loader->project, file.c_str());
    args.ReturnString(full.c_str());
}

// ---- Members ----

void Name(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    void* item = LoaderScriptSelf(object)->GetItem();
    if (!item) return;
    args.ReturnString(Projects().ItemName(item).c_str());
}

void Length(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    args.ReturnNumber(LoaderScriptSelf(object)->GetLength());
}

void Filename(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    _Loader* loader = LoaderScriptSelf(object);
    std::string file;
    // A movie takes precedence over a sequence. With neither, file stays empty and the script gets
    // nothing back.
    if (loader->videoStream) {
        file = loader->videoStream->GetFilename() ? loader->videoStream->GetFilename() : "";
    } else if (FileSequence* media = loader->MediaSequence()) {
        // GetFullPath hands out memory that the caller must free, so the text is copied first. The
        // same holds for a null result, since free accepts null.
        char* path = media->GetFullPath(0);
        file = path ? path : "";
        std::free(path);
    }
    LoaderScriptReturnPath(loader, args, file);
}

void GetFilename(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    _Loader* loader = LoaderScriptSelf(object);
    // Without a numeric argument the name of frame 0 is asked for; fractions are cut off, so 12.8
    // asks for frame 12.
    const double frame = LoaderScriptNumber(args, 1, 0);
    LoaderScriptReturnPath(loader, args, loader->GetFrameFilename(ScriptTruncated(frame)));
}

void Filename4Proxy(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    // The frame and proxy kind are read and not used.
    (void)LoaderScriptNumber(args, 1, 0);
    (void)LoaderScriptNumber(args, 2, 0);
}

void RefFilename(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    _Loader* loader = LoaderScriptSelf(object);
    // The type of the first argument selects the form. No argument or a number reads a reference's
    // name and needs no edit permission; a text appends a new reference.
    if (ScriptArgCount(args) < 1 || args[1].IsNumber()) {
        // Must come before LoaderScriptIndex, which needs at least one record.
        if (loader->refs.empty()) return;
        const size_t index = ScriptArgCount(args) < 1 ? 0 : LoaderScriptIndex(loader, args[1].ToNumber());
        args.ReturnString(loader->refs[index]->name.c_str());
        return;
    }
    const char* text = ScriptTextArg(args, 1);
    if (!text || !ScriptAllowed(loader)) return;
    const std::string name = text;
    // The reference keeps both texts: the full path for reading the file, and the name as the
    // script gave it, which is what the reading form returns.
    const std::string file = Projects().MakeFullPath(loader->project, name.c_str(), true);
    const int32_t output = args[2].IsNumber() ? ScriptTruncated(args[2].ToNumber()) : 0;
    // MakeRef reads the file at once and limits the output number to the outputs found. The
    // optional arguments below are applied on top of what it read. For example, the arguments
    // "a.comp", 1, true, 10, 50 ask for output 1, set useCompRange and replace the render range
    // with 10 to 50.
    LoaderRef* ref = _Loader::MakeRef(file.c_str(), name.c_str(), output);
    if (args[3].IsBoolean()) ref->useCompRange = args[3].ToBoolean() ? 1 : 0;
    // Both ends are needed; a single one is ignored and the range from MakeRef stays.
    if (args[4].IsNumber() && args[5].IsNumber()) {
        ref->renderStart = ScriptTruncated(args[4].ToNumber());
        ref->renderEnd = ScriptTruncated(args[5].ToNumber());
    }
    // Taken after the file has been read, so the lock covers just the change to the list. It is
    // held until the function returns, and from the push on the loader owns the record.
    GraphEditLock edit(loader->node);
    loader->refs.push_back(ref);
}

void RefGet(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    _Loader* loader = LoaderScriptSelf(object);
    // An empty list returns nothing. Otherwise a missing or non-numeric index reads the first
    // name, and one past the end reads the last.
    if (loader->refs.empty()) return;
    args.ReturnString(loader->refs[LoaderScriptIndex(loader, LoaderScriptNumber(args, 1, 0))]->name.c_str());
}

void RefCount(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    args.ReturnNumber(double(LoaderScriptSelf(object)->refs.size()));
}

void KestrunActive(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    // This is more than a query: each call empties the edit history before answering true.
    EmptyEditHistory();
    (void)LoaderScriptNumber(args, 1, 0);
    args.ReturnBoolean(true);
}

void RefAudioFilename(void* object, ScriptArgs& args, ScriptSymbol*, bool assign) {
    _Loader* loader = LoaderScriptSelf(object);
    // A read/write member serves both directions through one function; assign tells them apart,
    // and the new value then arrives as argument 1. Reading needs no edit permission.
    if (!assign) {
        if (loader->refAudioFilename) args.ReturnString(loader->refAudioFilename);
        return;
    }
    const char* text = ScriptTextArg(args, 1);
    if (!text || !ScriptAllowed(loader)) return;
    // The copy is made before the old text is freed, which stays correct even if text points into
    // the old one. The field is released with free, so it must hold memory from strdup or malloc.
    char* copy = strdup(text);
    std::free(loader->refAudioFilename);
    loader->refAudioFilename = copy;
    // The name is written straight into the loader, so the project has to be marked as changed
    // here.
    Projects().SetNeedsSaving(loader->project);
}

void Conversion(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    _Loader* loader = LoaderScriptSelf(object);
    // All five values must be passed. The fallbacks below therefore apply to values of the wrong
    // type, not to a shorter call.
    if (ScriptArgCount(args) < 5 || !ScriptAllowed(loader)) return;
    void* item = loader->GetItem();
    if (!item) return;
    const ScriptVal& first = args[1];
    // A boolean is taken as it is, and a number bypasses when above 0.1, so 1 bypasses while 0 and
    // 0.05 do not. Values of other types bypass.
    const bool bypass = first.IsBoolean()  ? first.ToBoolean()
                        : first.IsNumber() ? first.ToNumber() > 0.1
                                           : true;
    // Arguments 2 and 3 are cut to whole numbers, while the two gammas keep their fractions as
    // floats.
    Projects().SetItemConversion(item, bypass, ScriptTruncated(LoaderScriptNumber(args, 2, 95)),
                                 ScriptTruncated(LoaderScriptNumber(args, 3, 685)),
                                 float(LoaderScriptNumber(args, 4, 1)),
                                 float(LoaderScriptNumber(args, 5, 1)));
}

void Settings(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    _Loader* loader = LoaderScriptSelf(object);
    // As in Conversion, a short call changes nothing, but a value of the wrong type is replaced: 1
    // for either aspect and 0 for the speed.
    if (ScriptArgCount(args) < 3 || !ScriptAllowed(loader)) return;
    void* item = loader->GetItem();
    if (!item) return;
    Projects().SetItemSettings(item, float(LoaderScriptNumber(args, 1, 1)),
                               float(LoaderScriptNumber(args, 2, 1)), float(LoaderScriptNumber(args, 3, 0)));
}

void LUT(void* object, ScriptArgs& args, ScriptSymbol*, bool assign) {
    _Loader* loader = LoaderScriptSelf(object);
    void* item = loader->GetItem();
    // The setting belongs to the media item, not to the loader, so without an item neither reading
    // nor assigning does anything.
    if (!item) return;
    if (!assign) {
        args.ReturnString(Projects().GetItemLUT(item).c_str());
        return;
    }
    const char* text = ScriptTextArg(args, 1);
    // The guard is asked just on the assigning path, so a script can still read the value when
    // edits are refused.
    if (!text || !ScriptAllowed(loader)) return;
    const std::string file = text;
    Projects().SetItemLUT(item, file.c_str());
}

void StereoMode(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    _Loader* loader = LoaderScriptSelf(object);
    if (!ScriptAllowed(loader)) return;
    void* item = loader->GetItem();
    if (!item) return;
    // The list stays empty unless the first two arguments are both non-empty texts. It is passed
    // on even then, so a call without arguments still reaches the project services, with no texts.
    std::vector<std::string> texts;
    const char* left = ScriptTextArg(args, 1);
    const char* right = ScriptTextArg(args, 2);
    // Once both are present, the whole argument list is passed on. Values that are not strings
    // become empty texts instead of being left out, so later ones keep their place: "L", "R", 3,
    // "x" gives "L", "R", "", "x".
    if (ScriptArgCount(args) >= 2 && left && *left && right && *right)
        for (int i = 1; i <= ScriptArgCount(args); ++i)
            texts.emplace_back(args[i].IsString() ? args[i].ToString("") : "");
    Projects().SetItemStereoMode(item, texts);
}

void CreationTime(void* object, ScriptArgs& args, ScriptSymbol*, bool assign) {
    _Loader* loader = LoaderScriptSelf(object);
    void* item = loader->GetItem();
    if (!item) return;
    if (!assign) {
        args.ReturnString(Projects().GetItemCreationTime(item).c_str());
        return;
    }
    const char* text = ScriptTextArg(args, 1);
    if (!text || !ScriptAllowed(loader)) return;
    const std::string stamp = text;
    // The text is handed over as the script wrote it; no date format is checked at this point.
    Projects().SetItemCreationTime(item, stamp.c_str());
}

void CreationUser(void* object, ScriptArgs& args, ScriptSymbol*, bool assign) {
    _Loader* loader = LoaderScriptSelf(object);
    void* item = loader->GetItem();
    if (!item) return;
    // Follows the same pattern as CreationTime: item first, then reading without the guard, then
    // assigning with it.
    if (!assign) {
        args.ReturnString(Projects().GetItemCreationUser(item).c_str());
        return;
    }
    const char* text = ScriptTextArg(args, 1);
    if (!text || !ScriptAllowed(loader)) return;
    const std::string user = text;
    Projects().SetItemCreationUser(item, user.c_str());
}

using namespace ScriptFlagNames;

// The symbols below call this while they are being constructed. Statics of one file are
// constructed in the order of their definitions, so s_Info has to stay above them.
ScriptInfo& Cls() {
    return _Loader::s_Info;
}

// The members, in registration order.
DocScriptSymbol s_Name(1, "Name", R, &Name, Cls(), DocShortHelp, "", DocUsage, "", DocReturnType, "string",
                       DocReturnName, "name", DocBody, "");
// Constructing a symbol ties the script name to its function. The arguments after the class
// alternate between a Doc tag and its value, so a pair must be added or removed as a whole.
DocScriptSymbol s_Length(1, "Length", R, &Length, Cls(), DocShortHelp, "", DocUsage, "", DocReturnType,
                         "number", DocReturnName, "length", DocBody, "");
DocScriptSymbol s_Filename(1, "Filename", R, &Filename, Cls(), DocShortHelp, "", DocUsage, "", DocReturnType,
                           "string", DocReturnName, "filename", DocBody, "");
DocScriptSymbol s_GetFilename(1, "GetFilename", M, &GetFilename, Cls(), DocShortHelp, "", DocUsage, "",
                              DocReturnType, "string", DocReturnName, "filename", DocOptional, 1, DocArgType,
                              "number", DocArgName, "frame", DocBody, "");
DocScriptSymbol s_Filename4Proxy(1, "Filename4Proxy", M, &Filename4Proxy, Cls(), DocShortHelp, "", DocUsage,
                                 "", DocOptional, 1, DocArgType, "number", DocArgName, "frame", DocArgType,
                                 "number", DocArgName, "proxytype", DocBody, "");
// Three usages are described, each opened by DocUsage: no argument, an index, and a text with its
// options. The argument order of the last must match args[1] to args[5] in RefFilename.
DocScriptSymbol s_RefFilename(1, "RefFilename", M, &RefFilename, Cls(), DocShortHelp, "", DocUsage, "",
                              DocReturnType, "string", DocReturnName, "firstref", DocUsage, "", DocReturnType,
                              "string", DocReturnName, "ref", DocArgType, "number", DocArgName, "index",
                              DocUsage, "", DocArgType, "string", DocArgName, "refname", DocOptional, 1,
                              DocArgType, "number", DocArgName, "index", DocArgType, "boolean", DocArgName,
                              "usecomprange", DocArgType, "number", DocArgName, "renderstart", DocArgType,
                              "number", DocArgName, "renderend", DocBody, "");
DocScriptSymbol s_RefGet(1, "RefGet", M, &RefGet, Cls(), DocShortHelp, "", DocUsage, "", DocReturnType,
                         "string", DocReturnName, "ref", DocArgType, "number", DocArgName, "index", DocBody,
                         "");
DocScriptSymbol s_RefCount(1, "RefCount", M, &RefCount, Cls(), DocShortHelp, "", DocUsage, "", DocReturnType,
                           "number", DocReturnName, "numrefs", DocBody, "");
// A plain ScriptSymbol without the Doc pairs, as for StereoMode below.
ScriptSymbol s_KestrunActive(1, "KestrunActive", M, &KestrunActive, Cls(), nullptr, nullptr);
// RW marks the members that can also be assigned to; their functions look at the assign flag,
// which the R and M members ignore.
DocScriptSymbol s_RefAudioFilename(1, "RefAudioFilename", RW, &RefAudioFilename, Cls(), DocShortHelp, "",
                                   DocUsage, "", DocReturnType, "string", DocReturnName, "filename", DocUsage,
                                   "", DocArgType, "string", DocArgName, "filename", DocBody, "");
// The names follow the order in which Conversion reads args[1] to args[5].
DocScriptSymbol s_Conversion(1, "Conversion", M, &Conversion, Cls(), DocShortHelp, "", DocUsage, "",
                             DocArgType, "boolean", DocArgName, "bypass", DocArgType, "number", DocArgName,
                             "black", DocArgType, "number", DocArgName, "white", DocArgType, "number",
                             DocArgName, "sgamma", DocArgType, "number", DocArgName, "cgamma", DocBody, "");
DocScriptSymbol s_Settings(1, "Settings", M, &Settings, Cls(), DocShortHelp, "", DocUsage, "", DocArgType,
                           "number", DocArgName, "aspectx", DocArgType, "number", DocArgName, "aspecty",
                           DocArgType, "number", DocArgName, "speed", DocBody, "");
DocScriptSymbol s_LUT(1, "LUT", RW, &LUT, Cls(), DocShortHelp, "", DocUsage, "", DocReturnType, "string",
                      DocReturnName, "lut", DocUsage, "", DocArgType, "string", DocArgName, "lut", DocBody,
                      "");
ScriptSymbol s_StereoMode(1, "StereoMode", M, &StereoMode, Cls(), nullptr, nullptr);
DocScriptSymbol s_CreationTime(1, "CreationTime", RW, &CreationTime, Cls(), DocShortHelp, "", DocUsage, "",
                               DocReturnType, "string", DocReturnName, "time", DocUsage, "", DocArgType,
                               "string", DocArgName, "time", DocBody, "");
DocScriptSymbol s_CreationUser(1, "CreationUser", RW, &CreationUser, Cls(), DocShortHelp, "", DocUsage, "",
                               DocReturnType, "string", DocReturnName, "user", DocUsage, "", DocArgType,
                               "string", DocArgName, "user", DocBody, "");

} // namespace
} // namespace loaderscript
