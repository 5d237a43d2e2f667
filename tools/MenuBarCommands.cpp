#include "tools/MenuBarCommands.h"

#include "app/App_Plx.h"
#include "platform/Window.h"
#include "project/ProjectOperations.h"
#include "project/ProjectServices.h"
#include "project/document/PlxProject.h"
#include "scripting/panes/View_Script.h"
#include "tools/MenuBarTool.h"
#include "views/PlayerHost.h"
#include "views/cut/CutView.h"
#include "views/layout/PlayerDisplay.h"
#include "views/player/View_Player.h"

namespace {

MenuBarActions s_DefaultActions;
MenuBarActions* s_Actions = nullptr;

// The pointer on the screen: its position in the pane's window plus the window's screen origin.
void PointerOnScreen(brelView* pane, int32_t* x, int32_t* y) {
    *x = *y = 0;
    auto* view = dynamic_cast<PaneView*>(pane);
    if (!view) return;
    Window* window = view->GetNativeHandle();
    const PointI pointer = view->GetMousePos();
    *x = pointer.x + (window ? window->GetScreenX() : 0);
    *y = pointer.y + (window ? window->GetScreenY() : 0);
}

void ProjectMenu(brelView* pane, View_Player* player, CutView* cut, PlxProject* project, int32_t item) {
    switch (item) {
    case 0: // "Comments..."
        if (player) {
            // An unsaved project asks to be saved first.
            if (!player->AskSaveFirst()) player->OpenProjectNotes();
        } else if (project) {
            int32_t x = 0, y = 0;
            PointerOnScreen(pane, &x, &y);
            ThePlayerHost().OpenChat(project, nullptr, x, y);
        }
        break;
    case 1: // "Create new"
        Projects().NewProjectWithEmptySub();
        break;
    case 2: // "Load..."
        Projects().OpenProject();
        break;
    case 3: // "Save..."
        if (project) Projects().SaveProject(project, false);
        break;
    case 4: // "Save as..."
        if (project) Projects().SaveProjectAs(project, false);
        break;
    case 5: // "Preferences..." (disabled in the player)
        if (cut) cut->OpenPreferences();
        break;
    case 6: // "Open for edit"
        if (project) ProjectOps().ActivateProject(project, true, false);
        break;
    case 7: // "Lock read only"
        if (project) ProjectOps().ActivateProject(project, true, true);
        break;
    case 8: // "Release lock": the modified locked projects are saved first.
        Projects().WriteRecentProjects();
        if (project) Projects().ReleaseLock(project);
        break;
    case 9: // "Flush cache"
        ThePlayerHost().FlushCaches(true);
        break;
    default:
        break;
    }
}

void SelectionMenu(CutView* cut, PlxProject* project, int32_t item) {
    if (!cut) return;
    switch (item) {
    case 0: // "Cut": only a copy on a project that refuses changes.
        if (project && Projects().AllowChanges(project, true))
            cut->CutSelection();
        else
            cut->CopySelection();
        break;
    case 1: // "Copy"
        cut->CopySelection();
        break;
    case 2: // "Paste"
        cut->PasteClipsScript();
        break;
    case 3: // "Delete"
        if (project && Projects().AllowChanges(project, true)) cut->DeleteSelection();
        break;
    default:
        break;
    }
}

void LutMenu(PlxProject* project, bool inPlayer, int32_t slot, int32_t item) {
    if (!project || slot < 0 || slot > 4) return;
    PlayerLayout_Tool* layouts = project->Layouts;
    if (item == 0) {
        LutEntry* entry = project->BrowseLut();
        if (!entry) {
            // Cancelled: the slot keeps its LUT but is switched off.
            ClearLutSlot(project, layouts, slot);
            return;
        }
        project->LutSlots[slot] = entry;
        Projects().SetNeedsSaving(project);
        ActivateLutSlot(project, layouts, slot);
    } else if (item == 1) {
        ClearLutSlot(project, layouts, slot);
        project->LutSlots[slot] = nullptr;
        Projects().SetNeedsSaving(project);
    } else if (item >= 2) {
        // The list may have changed while the menu was open (the watcher reloaded the project):
        // an index past its end puts nothing into the slot.
        const size_t index = size_t(item - 2);
        if (index >= project->Luts.size()) return;
        project->LutSlots[slot] = project->GetLut(int32_t(index));
        Projects().SetNeedsSaving(project);
        if (inPlayer) ActivateLutSlot(project, layouts, slot);
    }
}

void GuideMenu(PlxProject* project, int32_t slot, int32_t item) {
    if (!project || slot < 0 || slot > 4) return;
    if (item == 0) {
        ProjectGuide* guide = project->BrowseGuide();
        if (!guide) {
            ClearGuideSlot(project, slot);
            return;
        }
        project->GuideSlots[slot] = guide;
        Projects().SetNeedsSaving(project);
        ActivateGuideSlot(project, slot);
    } else if (item == 1) {
        ClearGuideSlot(project, slot);
        project->GuideSlots[slot] = nullptr;
        Projects().SetNeedsSaving(project);
    } else if (item >= 2) {
        const size_t index = size_t(item - 2);
        if (index >= project->Guides.size()) return;
        project->GuideSlots[slot] = project->GetGuide(int32_t(index));
        Projects().SetNeedsSaving(project);
        ActivateGuideSlot(project, slot);
    }
}

} // namespace

void RunMenuBarCommand(brelView* pane, int32_t kind, int32_t id, int32_t item, bool rightClick) {
    if (item < 0) return;
    // The main player view or the cut view; the selection commands and the preferences are the
    // cut view's own members.
    auto* player = dynamic_cast<View_Player*>(pane);
    auto* cut = player ? nullptr : dynamic_cast<CutView*>(pane);
    PlxProject* project = Projects().ActiveProject();
    switch (kind) {
    case menubar::kTitleMenu:
        if (id == menubar::kProject)
            ProjectMenu(pane, player, cut, project, item);
        else if (id == menubar::kSelection)
            SelectionMenu(cut, project, item);
        else if (id >= menubar::kFirstScriptMenu)
            if (MenuBar_Tool* bar = TheMenuBar()) bar->RunScript(id, item, rightClick);
        break;
    case menubar::kLutMenu:
        LutMenu(project, player != nullptr, id, item);
        break;
    case menubar::kGuideMenu:
        GuideMenu(project, id, item);
        break;
    default:
        break;
    }
}

void MenuBarActions::ImportMedia() {
    if (ThePlx) ThePlx->ImportMedia(false);
}

void MenuBarActions::RunScriptFile(const char* path) {
    if (ThePlx) ThePlx->RunScriptFileAsync(path, true, false, nullptr);
}

void MenuBarActions::OpenScriptFile(const char* path) {
    if (!ThePlx) return;
    Window* window = ThePlx->OpenScriptEditor();
    if (View_Script* editor = window ? ThePlx->FindScriptEditor(window, nullptr) : nullptr)
        editor->LoadFile(path);
}

MenuBarActions& MenuBarActs() {
    return s_Actions ? *s_Actions : s_DefaultActions;
}

void SetMenuBarActions(MenuBarActions* actions) {
    s_Actions = actions;
}
