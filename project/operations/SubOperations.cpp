// The sub menu's commands (new, clone, rename, delete), the render-farm entry points and the
// script menu. The sub commands run generated Lua text, so that they take the path of any
// script; every name in that text is a quoted Lua literal, as project, sub and track names come
// from shared project files.
#include "app/App_Plx.h"
#include "media/items/ThumbItem.h"
#include "orvel/ToolMain.h"
#include "orvel/base/ObjRef.h"
#include "project/ProjectServices.h"
#include "project/document/PlxProject.h"
#include "project/operations/ProjectOps.h"
#include "script/util/LuaQuote.h"
#include "views/PaneViews.h"
#include "views/player/View_Player.h"
#include "views/ReviewToolServices.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

namespace {

const char* SubOpsName(const Thumb_Item* item) {
    return item && item->Name() ? item->Name() : "";
}

std::string SubOpsProjectLine(PlxProject* project) {
    std::string text = "proj = App():Project( ";
    AppendLuaQuoted(text, project->Name);
    text += " )\n";
    return text;
}

// What the rename dialog carries until a button closes it: a counted reference, so that a sub
// deleted meanwhile is still there to be looked for (and found gone).
struct RenameSubRequest {
    orvel::ObjRef sub;
};

bool SubOpsLongEnough(const StrBuf& name) {
    return name.Length() > 2;
}

} // namespace

std::string NewSubScript(PlxProject* project) {
    return SubOpsProjectLine(project) + "sub = proj:SubCreate()\nsub:TrackCreate()\nApp():LoadSub( sub )\n";
}

std::string CloneSubScript(PlxProject* project, Thumb_Item* sub) {
    std::string text = SubOpsProjectLine(project);
    text += "sub = proj:SubGet( ";
    AppendLuaQuoted(text, SubOpsName(sub));
    text += " )\n";
    text += "subClone = proj:SubCreate( sub:Name() .. \"_Cloned\" )\n"
            "trackCount = sub:TrackCount()\n"
            "for t = 1, trackCount do\n"
            "\ttrack = sub:TrackGet( t - 1 )\n"
            "\tclipCount = track:ClipCount()\n"
            "\tuus = subClone:TrackCreate( track:Name() )\n"
            "\tfor c = 1, clipCount do\n"
            "\t\tclip = track:ClipGet( c - 1 )\n"
            "\t\t_in = clip:InPoint()\n"
            "\t\t_out = clip:OutPoint()\n"
            "\t\tversionCount = clip:VersionCount()\n"
            "\t\tnewclip = uus:ItemInsert( 0 )\n"
            "\t\tnewclip:InPoint( _in )\n"
            "\t\tnewclip:OutPoint( _out )\n"
            "\t\tfor v = 1, versionCount do\n"
            "\t\t\titem = clip:VersionGet( v - 1 )\n"
            "\t\t\tnewclip:VersionInsert( item, v - 1 )\n"
            "\t\t\tnewclip:VersionInPoint( v - 1, clip:VersionInPoint( v - 1 ) )\n"
            "\t\t\tnewclip:VersionStatus( v - 1, clip:VersionStatus( v - 1 ) )\n"
            "\t\t\tnewclip:VersionAssign( v - 1, clip:VersionAssign( v - 1 ) )\n"
            "\t\t\tnewclip:VersionPrevStatus( v - 1, clip:VersionPrevStatus( v - 1 ) )\n"
            "\t\t\tnewclip:VersionPrevAssign( v - 1, clip:VersionPrevAssign( v - 1 ) )\n"
            "\t\t\tnewclip:VersionUserFrame( v - 1, clip:VersionUserFrame( v - 1 ) )\n"
            "\t\t\tnewclip:VersionColorAdjust( v - 1, clip:VersionColorAdjust( v - 1 ) )\n"
            "\t\t\tnewclip:VersionStereoAdjust( v - 1, clip:VersionStereoAdjust( v - 1 ) )\n"
            "\t\t\tnewclip:VersionCrop( v - 1, clip:VersionCrop( v - 1 ) )\n"
            "\t\tend\n"
            // The new clip came with an empty version of its own, now behind the copied ones.
            "\t\tif newclip:VersionCount() > versionCount then newclip:VersionDelete( versionCount ) end\n"
            "\tend\n"
            "end\n"
            "App():LoadSub( subClone )\n";
    return text;
}

std::string DeleteSubScript(PlxProject* project, Thumb_Item* sub) {
    std::string text = SubOpsProjectLine(project);
    text += "if proj:SubCount() > 1 then\n\t\tproj:SubDelete( ";
    AppendLuaQuoted(text, SubOpsName(sub));
    text += " )\nend\n";
    return text;
}

void PlxProjectOperations::NewSub(PlxProject* project) {
    if (!ThePlx || !project) return;
    ThePlx->RunScript(1, NewSubScript(project).c_str(), false, true);
}

void PlxProjectOperations::CloneSub(PlxProject* project, void* sub) {
    if (!ThePlx || !project || !sub) return;
    ThePlx->RunScript(1, CloneSubScript(project, static_cast<Thumb_Item*>(sub)).c_str(), false, true);
    if (ThePlx->activeProject) ThePlx->activeProject->SetNeedsSaving(true);
}

void PlxProjectOperations::DeleteSub(PlxProject* project, void* sub) {
    if (!ThePlx || !project || !sub) return;
    ThePlx->RunScript(1, DeleteSubScript(project, static_cast<Thumb_Item*>(sub)).c_str(), true, true);
    project->SetNeedsSaving(true);
}

void* MakeRenameSubRequest(Thumb_Item* sub) {
    auto* request = new RenameSubRequest;
    request->sub.Reset(sub);
    return request;
}

void PlxProjectOperations::AskRenameSub(orvel::View*, void* sub) {
    // Without the main tool window there is no dialog, and nothing would ever give the data back.
    if (!ThePlx || !sub || !MainToolWindow) return;
    auto* item = static_cast<Thumb_Item*>(sub);
    ThePlx->AskString("Rename Sub", SubOpsName(item), RenameSubDone, MakeRenameSubRequest(item));
}

void RenameSubDone(void* data, int32_t ok, const char* name) {
    std::unique_ptr<RenameSubRequest> request(static_cast<RenameSubRequest*>(data));
    if (!request || !ok || !name || !ThePlx) return;
    PlxProject* project = ThePlx->activeProject;
    auto* sub = static_cast<Thumb_Item*>(request->sub.Get());
    // A script may have deleted the sub, or another project may be active, while the dialog was
    // open: only an item of the active project is renamed.
    if (!project || !sub ||
        std::find(project->Items.begin(), project->Items.end(), sub) == project->Items.end())
        return;
    project->UniqueItemName(sub, name, true);
    project->UpdateLoadedSub();
    project->SetNeedsSaving(true);
}

// ---- The render farm ----

void PlxProjectOperations::OpenFarmManager() {
    App_Plx* app = ThePlx;
    if (!app) return;
    brelView* over = App_Plx::IsShown(app->playerView) ? static_cast<brelView*>(app->playerView)
                                                       : static_cast<brelView*>(app->cutView);
    ReviewTools().OpenFarmTool(over);
}

void PlxProjectOperations::SubmitToFarm(void* item) {
    App_Plx* app = ThePlx;
    if (!app || !app->cutView || !item) return;
    int32_t clip = -1, version = -1;
    if (!app->cutView->FindGridItem(static_cast<Thumb_Item*>(item), &clip, &version)) return;
    if (!dynamic_cast<Thumb_Render*>(static_cast<Thumb_Item*>(item))) return;
    ReviewTools().SubmitCompsToFarm(app->cutView, item, app->cutView->FindItemSlot(item), clip, version);
}

bool PlxProjectOperations::RunFarmManagerScript() {
    App_Plx* app = ThePlx;
    if (!app || !SubOpsLongEnough(app->farmManagerScript)) return false;
    return app->RunScriptFileAsync(app->farmManagerScript.Text(), true, false, nullptr);
}

bool PlxProjectOperations::RunFarmSubmitScript(PlxProject* project, void* item) {
    App_Plx* app = ThePlx;
    if (!app) return false;
    bool selected = false;
    if (app->cutView && project && item) {
        const int32_t slot = app->cutView->FindItemSlot(item);
        if (slot >= 0) {
            selected = true;
            if (!Projects().IsSlotSelected(project, slot)) {
                Projects().SelectionClear(project);
                Projects().SelectionAdd(project, slot);
            }
        }
    }
    if (!SubOpsLongEnough(app->farmSubmitScript)) return selected;
    return app->RunScriptFileAsync(app->farmSubmitScript.Text(), true, false, nullptr);
}

void PlxProjectOperations::RunScriptMenuEntry(int32_t index) {
    App_Plx* app = ThePlx;
    if (!app || index < 0 || size_t(index) >= app->scriptMenu.size()) return;
    const std::string script = app->scriptMenu[size_t(index)].script;
    std::printf("Executing '%s'\n", script.c_str());
    std::fflush(stdout);
    app->RunScriptFileAsync(script.c_str(), true, false, nullptr);
}
