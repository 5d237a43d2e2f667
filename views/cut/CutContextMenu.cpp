// The cut view's context menu: a right click on a card, a comp card or the empty grid opens the
// menu of what lies there at the pointer; while a play path is picked, the play path's own short
// menu. Every entry's hook acts on the menu slot that the opening stored (card, clip, version).
#include "app/App_Plx.h"
#include "graph/NodeKinds.h"
#include "graph/Tracks.h"
#include "media/items/ThumbItem.h"
#include "orvel/Menus/ContextMenu.h"
#include "orvel/Menus/Menu.h"
#include "orvel/Tool.h"
#include "platform/Window.h"
#include "project/ProjectOperations.h"
#include "project/ProjectServices.h"
#include "project/document/PlxProject.h"
#include "views/ReviewToolServices.h"
#include "views/cut/CutView.h"

#include <string>

namespace {

// What an entry does; the hook's integer is the action times 1000 plus its value.
enum CutMenuAction : int32_t {
    // Numbering starts at 1, so an entry's id is at least 1000 and an id of 0 falls through to the
    // default case of OnChosen.
    kMenuReset = 1,
    kMenuSetAsBase,
    kMenuExit,
    kMenuDelete,
    kMenuCut,
    kMenuCopy,
    kMenuPaste,
    kMenuScriptEditor,
    kMenuScriptEntry,
    kMenuLocate,
    kMenuMetadata,
    kMenuMediaNotes,
    kMenuAudioNotes,
    kMenuColorAdjust,
    kMenuStereoAdjust,
    kMenuStereoCrop,
    kMenuEditComp,
    kMenuSubmit,
    kMenuSaveIncrement,
    kMenuMakeComp,
    kMenuShowSources,
    kMenuComments,
    kMenuCreateNew,
    kMenuLoad,
    kMenuSaveAs,
    kMenuPreferences,
    kMenuOpenForEdit,
    kMenuLockReadOnly,
    kMenuReleaseLock,
    kMenuLoadMedia,
    kMenuRenderOut,
    kMenuEdlImport,
    kMenuFlushCache,
};

// The hooks get the view as their target and not the builder, because the builder is a local of
// OpenContextMenu and is gone by the time an entry is chosen. The view has to outlive the menu.
struct CutMenuBuilder {
    CutView* view;
    orvel::MenuItem* Entry(const char* title, int32_t action, int32_t value = 0) const {
        // The value must stay within 0 to 999, or it spills into the action part. Locate is action
        // 10, so its kind 3 becomes 10003, which OnChosen splits back into 10 and 3.
        const orvel::Hook hook{view, &CutMenuBuilder::OnChosen, action * 1000 + value, nullptr};
        return orvel::NewMenuItem(orvel::ViewTag::Title, title, orvel::MenuTag::Hook, &hook, 0);
    }
    static orvel::MenuItem* Sub(const char* title, orvel::Menu* menu) {
        return orvel::NewMenuItem(orvel::ViewTag::Title, title, orvel::MenuTag::SubMenu, menu, 0);
    }
    static intptr_t OnChosen(void* target, orvel::Object*, uint32_t, int32_t id, void*, orvel::TagList*);
};

// Looked up again on each call, so a chosen entry works on the project active at that moment, not
// the one active when the menu opened. Null without an application or an active project.
PlxProject* MenuProject() {
    return ThePlx ? ThePlx->activeProject : nullptr;
}

// The play path's playlist by the remembered names; without one the sub and track names are
// forgotten.
_trackPlaylist* FindPlayPathPlaylist(CutView* view) {
    PlxProject* project = MenuProject();
    auto* playlist = project ? project->FindPlaylist(view->playPath[0].Text(), view->playPath[1].Text(),
                                                     view->playPath[2].Text())
                             : nullptr;
    // The third name stays. Emptying the first one also matters to GridPass, which shows card
    // notes only while playPath[0] is empty.
    if (!playlist) {
        view->playPath[0].Set("");
        view->playPath[1].Set("");
    }
    return playlist;
}

} // namespace

// Packs the pointer's screen position into one integer, x in the low half and y in the high half.
// Pointer (100, 50) in a window at (200, 300) gives x 300 and y 350. Going through uint32_t first
// keeps a negative x, as on a monitor left of the main one, from sign-extending into y. Without a
// window the result is 0, the same as the position (0, 0).
uint64_t CutView::PointerScreenPosition() {
    Window* window = GetNativeHandle();
    if (!window) return 0;
    const PointI pointer = window->GetMousePos();
    return uint64_t(uint32_t(pointer.x + window->GetScreenX())) |
           (uint64_t(uint32_t(pointer.y + window->GetScreenY())) << 32);
}

// A null card means the empty grid and gets the project menu. Nothing opens while a modifier key
// is held or when the tool window is not an orvel_Tool.
void CutView::OpenContextMenu(Thumb_Render* card) {
    Window* window = GetNativeHandle();
    auto* host = dynamic_cast<orvel_Tool*>(toolWindow);
    if (!window || !host || !window->NoModifiers()) return;
    const CutMenuBuilder b{this};
    // This branch returns before the slot is stored, because its three entries work on the play
    // path and need no card, clip or version.
    if (IsPlayPathActive()) {
        orvel::ContextMenu* menu = orvel::NewContextMenu(0);
        menu->AddChild(b.Entry("Reset", kMenuReset));
        menu->AddChild(b.Entry("SetAsBase", kMenuSetAsBase));
        menu->AddChild(b.Entry("Exit", kMenuExit));
        host->AddViewAtMouse(menu);
        return;
    }
    // The hooks carry no more than an action and a small value, so the slot is kept in the view
    // until OnChosen reads it. The hover fields themselves can change while the menu is open.
    menuCard = card;
    menuClip = hoveredClip;
    menuVersion = hoveredVersion;
    _Loader* loader = card ? GetObjectLoader(static_cast<Thumb_Item*>(card)) : nullptr;
    // The comp test below reads the loader, so a card without one gets no menu. Leaving here,
    // before the first NewMenu, means that no half-built menu is left over.
    if (card && !loader) return;

    // The selection and script menus are built ahead of the card test because both variants of the
    // menu attach them.
    orvel::Menu* selectionMenu = orvel::NewMenu(0);
    selectionMenu->AddChild(b.Entry("Delete", kMenuDelete));
    selectionMenu->AddChild(b.Entry("Cut", kMenuCut));
    selectionMenu->AddChild(b.Entry("Copy", kMenuCopy));
    selectionMenu->AddChild(b.Entry("Paste", kMenuPaste));
    orvel::Menu* scripts = orvel::NewMenu(0);
    scripts->AddChild(b.Entry("Script Editor...", kMenuScriptEditor));
    scripts->AddChild(orvel::NewMenuSeparator(0));
    // The script's index travels as the entry's value: script 2 gets id 9002. RunScriptMenuEntry
    // receives that index later, so the order of scriptMenu must not change while the menu is
    // open.
    if (ThePlx)
        for (size_t index = 0; index < ThePlx->scriptMenu.size(); ++index)
            scripts->AddChild(
                b.Entry(ThePlx->scriptMenu[index].name.c_str(), kMenuScriptEntry, int32_t(index)));

    orvel::ContextMenu* menu = orvel::NewContextMenu(0);
    if (card) {
        orvel::Menu* locate = orvel::NewMenu(0);
        static const char* const kLocateTitles[6] = {"Original", "Mirrored", "Proxy 1",
                                                     "Proxy 2",  "Proxy 3",  "Proxy 4"};
        // The kind is handed to RevealItemFiles as it is, so the order of the titles is fixed:
        // "Proxy 2" is kind 3.
        for (int32_t kind = 0; kind < 6; ++kind)
            locate->AddChild(b.Entry(kLocateTitles[kind], kMenuLocate, kind));
        // A clip counts as a comp when its loader's first reference is set. The empty test has to
        // come first, since front() on an empty vector is undefined.
        const bool comp = !loader->refs.empty() && loader->refs.front();
        menu->AddChild(b.Entry("Metadata...", kMenuMetadata));
        menu->AddChild(b.Entry("Media Notes...", kMenuMediaNotes));
        menu->AddChild(b.Entry("Audio Notes...", kMenuAudioNotes));
        menu->AddChild(b.Entry("Color Adjust...", kMenuColorAdjust));
        menu->AddChild(b.Entry("Stereo Adjust...", kMenuStereoAdjust));
        menu->AddChild(b.Entry("Stereo Crop...", kMenuStereoCrop));
        if (comp) {
            menu->AddChild(b.Entry("Edit Comp...", kMenuEditComp));
            menu->AddChild(b.Entry("Submit...", kMenuSubmit));
            menu->AddChild(b.Entry("Save Increment...", kMenuSaveIncrement));
        } else {
            menu->AddChild(b.Entry("Make a Comp...", kMenuMakeComp));
        }
        menu->AddChild(CutMenuBuilder::Sub("Selection", selectionMenu));
        menu->AddChild(CutMenuBuilder::Sub("Locate Media", locate));
        menu->AddChild(CutMenuBuilder::Sub("Scripts", scripts));
        if (comp) menu->AddChild(b.Entry("ShowSources", kMenuShowSources));
    } else {
        orvel::Menu* projectMenu = orvel::NewMenu(0);
        projectMenu->AddChild(b.Entry("Comments...", kMenuComments));
        projectMenu->AddChild(b.Entry("Create New", kMenuCreateNew));
        projectMenu->AddChild(b.Entry("Load...", kMenuLoad));
        projectMenu->AddChild(b.Entry("Save As...", kMenuSaveAs));
        projectMenu->AddChild(b.Entry("Preferences...", kMenuPreferences));
        projectMenu->AddChild(b.Entry("Open for Edit", kMenuOpenForEdit));
        projectMenu->AddChild(b.Entry("Lock Read Only", kMenuLockReadOnly));
        projectMenu->AddChild(b.Entry("Release Lock", kMenuReleaseLock));
        menu->AddChild(b.Entry("Load Media...", kMenuLoadMedia));
        menu->AddChild(CutMenuBuilder::Sub("Project", projectMenu));
        menu->AddChild(b.Entry("Render Out...", kMenuRenderOut));
        menu->AddChild(b.Entry("EDL Import...", kMenuEdlImport));
        menu->AddChild(b.Entry("Show Sources", kMenuShowSources));
        menu->AddChild(CutMenuBuilder::Sub("Selection", selectionMenu));
        menu->AddChild(CutMenuBuilder::Sub("Scripts", scripts));
        menu->AddChild(b.Entry("Flush Cache", kMenuFlushCache));
    }
    host->AddViewAtMouse(menu);
}

// Runs when an entry is chosen, possibly long after the opening, so it resolves the stored slot
// again instead of relying on nodes found back then. It returns 0 whatever the action did.
intptr_t CutMenuBuilder::OnChosen(void* target, orvel::Object*, uint32_t, int32_t id, void*,
                                  orvel::TagList*) {
    auto* view = static_cast<CutView*>(target); // the hook holds the view itself
    const int32_t action = id / 1000, value = id % 1000;
    PlxProject* project = MenuProject();
    // This is the track loaded now, which need not be the one the menu was opened on. That is why
    // the stored indices are checked against its present counts.
    auto* track = static_cast<_TrackM*>(view->LoadedTrack());
    auto* card = static_cast<Thumb_Render*>(view->menuCard);
    const int32_t clip = view->menuClip, version = view->menuVersion;
    // The slot's version node and media item, while the track still has the slot.
    const bool slotShown = track && clip >= 0 && clip < TrackClipCount(track) && version >= 0 &&
                           version < ClipVersionCount(TrackClipAt(track, clip));
    // The bounds above are tested from left to right, so TrackClipAt is not asked for a clip
    // outside the track. If the slot has gone, the node and item are null and the entries that
    // need them do nothing.
    _ClipV* versionNode = slotShown ? ClipFindVersion(TrackClipAt(track, clip), version) : nullptr;
    auto* item =
        static_cast<Thumb_Item*>(slotShown ? GetVersionItem(project, track, clip, version) : nullptr);
    switch (action) {
    // The playlist is found by name at this point. If it no longer exists, the entry does nothing
    // except that the lookup forgets the sub and track names.
    case kMenuReset:
        if (_trackPlaylist* playlist = FindPlayPathPlaylist(view)) view->ResetPlayPath(playlist);
        break;
    case kMenuSetAsBase:
        if (_trackPlaylist* playlist = FindPlayPathPlaylist(view)) view->ConformPlayPath(playlist);
        break;
    case kMenuExit:
        view->ClearPlayPath();
        break;
    case kMenuDelete:
        view->DeleteSelection();
        break;
    case kMenuCut:
        view->CutSelection();
        break;
    case kMenuCopy:
        view->CopySelection();
        break;
    case kMenuPaste:
        view->PasteClipsScript();
        break;
    case kMenuScriptEditor:
        if (ThePlx) ThePlx->OpenScriptEditor();
        break;
    case kMenuScriptEntry:
        ProjectOps().RunScriptMenuEntry(value);
        break;
    case kMenuLocate:
        if (item) view->RevealItemFiles(item, value);
        break;
    case kMenuMetadata:
        if (versionNode) view->OpenMetaData(versionNode);
        break;
    case kMenuMediaNotes:
        if (ThePlx) ThePlx->OpenChat(project, view->menuCard, view->PointerScreenPosition());
        break;
    case kMenuAudioNotes:
        if (item) view->InsertAudio(item);
        break;
    case kMenuColorAdjust:
        if (versionNode) view->OpenColorAdjust(versionNode);
        break;
    case kMenuStereoAdjust:
        if (versionNode) view->OpenStereoAdjust(versionNode);
        break;
    case kMenuStereoCrop:
        if (versionNode) view->OpenCrop(versionNode);
        break;
    case kMenuEditComp:
        if (view->menuCard) ReviewTools().EditComp(view->menuCard);
        break;
    case kMenuSubmit:
        if (track && card) ProjectOps().RunFarmSubmitScript(project, view->menuCard);
        break;
    case kMenuSaveIncrement:
        if (card) view->NewCompVersion(card, clip);
        break;
    case kMenuMakeComp:
        if (track && clip >= 0) view->ConvertClipToComp(track, clip, version, card);
        break;
    case kMenuShowSources:
        view->ShowSources();
        break;
    // The same call as for Media Notes, but with no card, at the pointer's position when the entry
    // is chosen.
    case kMenuComments:
        if (ThePlx) ThePlx->OpenChat(project, nullptr, view->PointerScreenPosition());
        break;
    case kMenuCreateNew:
        Projects().NewProjectWithEmptySub();
        break;
    case kMenuLoad:
        if (ThePlx) ThePlx->LoadProjectFromDialog();
        break;
    case kMenuSaveAs:
        if (project) Projects().SaveProjectAs(project, false);
        break;
    case kMenuPreferences:
        view->OpenPreferences();
        break;
    // Both entries activate the project again and differ in the last argument alone, which is true
    // for the read-only lock.
    case kMenuOpenForEdit:
    case kMenuLockReadOnly:
        if (project) ProjectOps().ActivateProject(project, true, action == kMenuLockReadOnly);
        break;
    // The recent projects are written before the lock is released, and also when no project is
    // active.
    case kMenuReleaseLock:
        Projects().WriteRecentProjects();
        if (project) Projects().ReleaseLock(project);
        break;
    // AllowChanges is asked last, once the application and project are known to exist, and the
    // import starts only if it agrees.
    case kMenuLoadMedia:
        if (ThePlx && project && Projects().AllowChanges(project, true)) ThePlx->ImportMedia(false);
        break;
    case kMenuRenderOut:
        if (ThePlx) ThePlx->OpenRenderTool();
        break;
    case kMenuEdlImport:
        if (ThePlx) ThePlx->OpenEdlImport();
        break;
    case kMenuFlushCache:
        if (ThePlx) ThePlx->FlushCaches(true);
        break;
    default:
        break;
    }
    return 0;
}
