/*
 * Connects the farm panel to the review tools by filling their farm slot and a table of entries,
 * each a small function that casts the generic tool pointer and forwards to the panel. Comp
 * submission and editing go to their own functions instead and need no panel. The same call
 * registers the hook that launches the compositing application.
 */
#include "farm/link/FarmToolInstall.h"

#include "farm/link/CompositorLink.h"
#include "farm/link/FarmSubmit.h"
#include "farm/link/FarmTool.h"
#include "media/items/ThumbItem.h"
#include "tools/DlgBoxTool.h"
#include "tools/ReviewToolsInstall.h"

namespace {

// Unchecked cast: the entries may only be given the tool made for the farm slot.
Farm_Tool* AsFarmTool(brelTool* tool) {
    return static_cast<Farm_Tool*>(tool);
}

} // namespace

bool InstallFarmTool() {
    ReviewToolsInstalled& tools = InstalledReviewTools();
    ToolSlot& slot = tools.Slot(ReviewToolServices::Tool::Farm);
    slot.kind = ToolClassOf<Farm_Tool>("Farm_Tool", tool_pages::kFarmKeys, tool_pages::kFarmManual);
    // While open the title animates and the lists come in from the client thread.
    slot.kind.animating = [](brelTool* tool) { return AsFarmTool(tool)->IsActive(); };
    FarmToolEntries& farm = tools.farm;
    farm.open = [](brelTool* tool, brelView* over) {
        AsFarmTool(tool)->Open(over);
        return true;
    };
    farm.refresh = [](brelTool* tool) { AsFarmTool(tool)->Refresh(); };
    farm.markStandalone = [](brelTool* tool) { AsFarmTool(tool)->standalone = true; };
    farm.isCompFarming = [](brelTool* tool, const char* name) {
        return AsFarmTool(tool)->IsCompFarming(name);
    };
    farm.isCompRunning = [](brelTool* tool, const char* name) {
        return AsFarmTool(tool)->IsCompRunning(name);
    };
    farm.compFarmPercent = [](brelTool* tool, const char* name) {
        return AsFarmTool(tool)->CompFarmPercent(name);
    };
    // The void pointer must have been made from a Thumb_Item; the dynamic cast then turns away
    // null and items of other kinds, answering false.
    farm.submitComps = [](View_Cut* cutView, void* item, int32_t clip, int32_t version) {
        auto* comp = dynamic_cast<Thumb_Render*>(static_cast<Thumb_Item*>(item));
        return comp && SubmitCompsToFarm(cutView, comp, clip, version);
    };
    farm.editComp = [](void* card) {
        if (auto* comp = dynamic_cast<Thumb_Render*>(static_cast<Thumb_Item*>(card))) EditComp(comp);
    };
    // The message box's kind 1 starts the compositing application and retries through the link.
    static const CompositorLaunchHook launch{&LaunchKestrun, &EditCompLaunched};
    // The hook is passed by address, so it is a static object that outlives this call.
    SetCompositorLaunchHook(&launch);
    return true;
}

// The constant exists for its initialiser, which runs the installation before main.
const bool plxFarmToolInstalled = InstallFarmTool();
