// The compositor link: remote calls to the compositing application and its start.
#include "farm/link/CompositorLink.h"

#include "RenderDevices/LowLevel2/PathMapping.h"
#include "graph/LoaderRef.h"
#include "graph/NodeKinds.h"
#include "graph/Tracks.h"
#include "media/items/ThumbItem.h"
#include "platform/Log.h"
#include "project/ProjectServices.h"
#include "project/document/PlxProject.h"
#include "script/core/RemoteApp.h"
#include "script/core/RemoteObject.h"
#include "script/core/ScriptConnect.h"
#include "script/core/ScriptLifecycle.h"
#include "script/core/ScriptVal.h"
#include "script/core/TableEntry.h"
#include "script/util/NativePath.h"
#include "script/util/Spawn.h"
#include "settings/ConfigKeys.h"
#include "tools/DlgBoxTool.h"
#include "tools/ReviewToolsInstall.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

// Null and empty paths answer an empty string without reaching ExpandPathMaps. The check on Text()
// matters because building a std::string from a null pointer is undefined.
std::string LinkExpanded(const char* path) {
    if (!path || !*path) return {};
    StrBuf expanded;
    ExpandPathMaps(expanded, path);
    return expanded.Text() ? expanded.Text() : "";
}

// Adds no line end, so callers pass their own. The flush brings the line out before the remote
// call that follows, which may block.
void LinkPrint(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

// Owns its strings, so the pointers OpenEditComp passes on stay valid for the whole remote
// exchange.
struct EditCompArgs {
    std::string comp, project, location, reference, chat, annotation;
};

// Steps 1 to 3 of "Edit Comp...": the comp and the reference data; false (with a warning when
// asked) for an item that is no comp item or whose source item is not in the current project.
bool GatherEditCompArgs(Thumb_Render* item, bool warn, EditCompArgs& out) {
    // A null item, a missing loader, an empty list and a null first entry all end as a null ref,
    // so one test covers them. Only the first ref is used.
    _Loader* loader = item ? GetItemLoader(static_cast<Thumb_Item*>(item)) : nullptr;
    const LoaderRef* ref = loader && !loader->refs.empty() ? loader->refs[0] : nullptr;
    if (!ref || ref->file.empty()) {
        if (warn) LogPrintf(1, "WARNING: not a comp item\n");
        return false;
    }
    // Without an active project source stays null too, so past the next check project is known to
    // be non-null.
    PlxProject* project = Projects().ActiveProject();
    Thumb_Item* source = project ? project->FindOriginalItem(item) : nullptr;
    if (!source) {
        if (warn) LogPrintf(1, "WARNING: orig item not found\n");
        return false;
    }
    const char* name = source->Name() ? source->Name() : "";
    // out is written only from here on, after both checks, so a false answer leaves it untouched.
    out.comp = LinkExpanded(ref->file.c_str());
    out.project = project->Name;
    out.location = LinkExpanded(project->Path.GetPath());
    out.reference = name;
    project->ChatFilePath(out.chat, name);
    // Nothing is put between folder and name: "P:\notes\" and "sh010" give "P:\notes\sh010\". The
    // backslash form stays as it is, since OpenCompInKestrun converts only the comp path.
    out.annotation = LinkExpanded(project->AnnotationFolder.GetPath()) + name + "\\";
    return true;
}

bool OpenEditComp(const EditCompArgs& args) {
    return OpenCompInKestrun(args.comp.c_str(), args.project.c_str(), args.location.c_str(),
                             args.reference.c_str(), args.chat.c_str(), args.annotation.c_str());
}

} // namespace

// The answer tells whether the application was reached, not whether the comp opened: a failed
// LoadComp still gives true, which keeps EditComp from showing the box that starts the
// application.
bool OpenCompInKestrun(const char* compPath, const char* projectName, const char* projectFile,
                       const char* referenceName, const char* chatFile, const char* annotationPath) {
    // The application touches the file: it gets the native form, and names its comps so.
    const std::string path = NativePath(LinkExpanded(compPath).c_str());
    LinkPrint("connecting kestrun..\n");
    // Connecting by name needs this process's scripting: without it nobody can be asked.
    ScriptVal kestrun;
    if (g_ScriptingActive.load())
        kestrun = ScriptApp("Kestrun", "Interactive", ScriptVal(), "127.0.0.1", 0.1);
    RemoteObject* remote = kestrun.IsRemoteObject() ? kestrun.ToRemoteObject() : nullptr;
    if (!remote) {
        LinkPrint("couldn't connect kestrun\n");
        return false;
    }
    // The limit can be set only once the remote object exists, and it must come before
    // GetCompList, SetData and LoadComp, which are the calls that may take long.
    if (RemoteApp* app = remote->GetApp()) app->SetTimeOut(60.0);
    std::printf("Edit comp '%s'\n", path.c_str());
    std::fflush(stdout);
    // Built once and sent either to the comps already open or to the one just loaded. Null
    // arguments become "", so all five entries are set either way.
    ScriptVal data(SVT_Table);
    data["Project"] = projectName ? projectName : "";
    data["Location"] = projectFile ? projectFile : "";
    data["Reference"] = referenceName ? referenceName : "";
    data["ChatFile"] = chatFile ? chatFile : "";
    data["AnnotationPath"] = annotationPath ? annotationPath : "";
    const ScriptVal key("Pallex");
    bool open = false;
    const ScriptVal comps = kestrun.CallMember("GetCompList");
    if (comps.IsTable()) {
        TableEntry* entry = nullptr;
        while (comps.NextKey(entry)) {
            ScriptVal comp = entry->GetValue();
            if (!comp.IsRemoteObject()) continue;
            const ScriptVal attrs = comp.CallMember("GetAttrs");
            // When attrs is no table, name simply refers to attrs itself, so the reference is
            // valid in both cases; the next line then skips that comp.
            const ScriptVal& name = attrs.IsTable() ? attrs.FindKeyConst("COMPS_FileName") : attrs;
            // The comparison is exact, including case: an open "/mnt/A.comp" does not match
            // "/mnt/a.comp", and the comp is then loaded.
            if (!attrs.IsTable() || !name.IsString() || path != name.ToString("")) continue;
            // There is no break here, because the same file may be open more than once.
            comp.CallMember("SetData", key, data);
            open = true;
        }
    }
    if (open) {
        LinkPrint("Comp is already open\n");
    } else {
        // Also reached when GetCompList gave no table, which counts as having no comps open.
        ScriptVal comp = kestrun.CallMember("LoadComp", ScriptVal(path.c_str()));
        if (comp.IsRemoteObject())
            comp.CallMember("SetData", key, data);
        else
            LinkPrint("LoadComp failed\n");
    }
    return true;
}

bool LaunchKestrun() {
    std::string program = GetKestrunPath();
    // Drops a Windows suffix in any case, "Kestrun.EXE" becoming "Kestrun". The size test keeps
    // the subtraction from wrapping below zero on names shorter than four characters.
    if (program.size() >= 4 && strcasecmp(program.c_str() + program.size() - 4, ".exe") == 0)
        program.resize(program.size() - 4);
    const std::string native = NativePath(program.c_str());
    SpawnOptions options;
    options.detached = true;
    options.inheritStdio = false; // it must not hold our console
    // Tested on the native form, where folders are separated by "/".
    options.searchPath = native.find('/') == std::string::npos;
    // An empty path starts nothing and takes the same error exit as a failed start.
    const int pid = native.empty() ? -1 : SpawnProcess({native}, options);
    // A program that starts but has already ended by this check counts as failed, so a positive
    // pid alone is not enough.
    if (pid > 0 && WaitProcess(pid, false) == ProcessState::Running) {
        ReleaseProcess(pid);
        return true;
    }
    LogPrintf(2, "ERROR: Kestrun failed to start '%s'\n", program.c_str());
    return false;
}

void EditComp(Thumb_Render* item) {
    EditCompArgs args;
    if (!GatherEditCompArgs(item, true, args)) return;
    if (OpenEditComp(args)) return;
    ReviewToolsInstalled& tools = InstalledReviewTools();
    // A box already on screen keeps its own item; a second request is dropped rather than
    // replacing it.
    if (tools.DialogBoxShowing()) return;
    tools.ShowDialogBox(1, nullptr, nullptr, nullptr);
    // The slot is read after ShowDialogBox and may still be null. Launch receives the item because
    // the retries through EditCompLaunched need it.
    if (auto* box = static_cast<DlgBox_Tool*>(tools.DialogBoxSlot().instance)) box->Launch(item);
}

// Gathers everything again at each retry, so a changed project or item is noticed. False means
// either that the item no longer qualifies or that the application did not answer.
bool EditCompLaunched(Thumb_Render* item) {
    EditCompArgs args;
    return GatherEditCompArgs(item, false, args) && OpenEditComp(args);
}
