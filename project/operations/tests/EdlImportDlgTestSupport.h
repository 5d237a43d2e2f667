#pragma once
// The EDL import dialog's fixture: the application (configuration read, no main window) with a
// real project on a render engine, a main tool window over a pane of a real (hidden) window with
// the test skin, whose input slots the tests set before offering events through the window's
// dispatch, a cut view shown in a second pane, and the scripted requester. The dialog is made and
// opened the way the program does it, through App_Plx::OpenEdlImport.
#include "app/App_Plx.h"
#include "engine/RenderDevice.h"
#include "engine/RenderSystem.h"
#include "engine/WinView.h"
#include "graph/RenderLib.h"
#include "media/cache/base/FileCache.h"
#include "orvel/ListView.h"
#include "orvel/Menus/MenuButton.h"
#include "orvel/ToolMain.h"
#include "orvel/tests/DeviceEngine.h"
#include "orvel/tests/TestSkin.h"
#include "platform/InputState.h"
#include "platform/Window.h"
#include "platform/WindowServices.h"
#include "platform/dialogs/Requester.h"
#include "project/EditHistory.h"
#include "project/document/PlxProject.h"
#include "project/operations/EDLImportDlg.h"
#include "script/testing/TempFolder.h"
#include "scripting/ScriptRunners.h"
#include "scripting/luaapi/LuaApp.h"
#include "settings/base/tests/SettingsTestSupport.h"
#include "views/PaneViews.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace edl_dialog_test {

inline std::vector<std::string>& Notes() {
    static std::vector<std::string> notes;
    return notes;
}

// Note(...): the arguments as text joined by "|" ("nil" for nil).
inline int NoteCall(lua_State* L) {
    std::string line;
    for (int i = 1; i <= lua_gettop(L); ++i) {
        if (i > 1) line += "|";
        line += lua_isnil(L, i)       ? "nil"
                : lua_isboolean(L, i) ? (lua_toboolean(L, i) ? "true" : "false")
                : lua_tostring(L, i)  ? lua_tostring(L, i)
                                      : "?";
    }
    Notes().push_back(line);
    return 0;
}

inline void NoteBinder(lua_State* L) {
    BindLuaRawApi(L);
    lua_register(L, "Note", NoteCall);
}

struct PaneStandIn : brelView {};

// A cut view that is shown (it has a target) and keeps nothing.
struct ShownCut : View_Cut {};

// Engine stand-in: a window makes its input slots only when it has an engine.
inline Engine2D* EdlEngineStandIn() {
    static int standIn;
    return reinterpret_cast<Engine2D*>(&standIn);
}

class EdlDialogFixture : public ::testing::Test {
protected:
    static constexpr int32_t kWidth = 1600, kHeight = 1000;

    void SetUp() override {
        std::filesystem::current_path(folder.Path());
        install.Start();
        testing::internal::CaptureStdout();
        app = std::make_unique<App_Plx>();
        testing::internal::GetCapturedStdout();
        SetLuaRawApiBinder(NoteBinder);
        SetRequester(&requester);

        ASSERT_TRUE(test_skin::WriteTestSkin(folder));
        ASSERT_TRUE(display.Open());
        DeviceEngine::LoadSkin("test");
        ASSERT_TRUE(window.Open("edl", 0, 0, uint32_t(kWidth), uint32_t(kHeight), false, 0));
        target = std::make_unique<WinView>(&window, "Full", true);
        target->engine = nullptr;
        target->x = 0, target->y = 0, target->width = kWidth, target->height = kHeight;
        pane.Bind(target.get());
        tool = new orvel_ToolMain();
        tool->IncRef();
        MainToolWindow = tool;
        tool->Attach(&pane);
        pane.UpdateLayout();
        cutTarget = std::make_unique<WinView>(&window, "Cut", false);
        cutTarget->engine = nullptr;
        cut.Bind(cutTarget.get());
        app->cutView = &cut;

        StartEngine();
    }

    // The project's render engine, made after the frame-cache maker that the test wants.
    void StartEngine(FileCacheFactory factory = &MakeFileCache) {
        SetFileCacheFactory(factory);
        testing::internal::CaptureStdout();
        engine = new RenderLib("sys/", int32_t(kRenderDeviceOpenGL));
        app->renderLibs.push_back(engine);
        project = new PlxProject(app.get(), nullptr, engine, "EdlProj");
        app->projects.push_back(project);
        app->activeProject = project;
        project->SetFPS(24);
        project->ReadOnly = 0;
        testing::internal::GetCapturedStdout();
    }
    void StopEngine() {
        testing::internal::CaptureStdout();
        app->activeProject = nullptr;
        app->projects.clear();
        if (project) project->DecRef();
        project = nullptr;
        app->renderLibs.clear();
        delete engine;
        engine = nullptr;
        testing::internal::GetCapturedStdout();
        SetFileCacheFactory(nullptr);
    }

    void TearDown() override {
        // The dialog first: its probes give their sources back to the render system.
        if (orvel::View* dialog = app->edlImportDlg) {
            app->edlImportDlg = nullptr;
            if (dialog->window) dialog->window->RemoveView(dialog);
            dialog->DecRef();
        }
        TruncateUndoHistory(0);
        StopEngine();
        app->cutView = nullptr;
        cut.Bind(nullptr);
        if (tool) {
            MainToolWindow = nullptr;
            tool->DecRef();
        }
        tool = nullptr;
        cutTarget.reset();
        target.reset();
        SetRequester(nullptr);
        SetLuaRawApiBinder(BindLuaRawApi);
        testing::internal::CaptureStdout();
        app.reset();
        testing::internal::GetCapturedStdout();
        ResetConfigKeyValues();
        std::filesystem::current_path(previous);
    }

    // The dialog as the program opens it.
    orvel::EDLImportDlg* OpenDialog() {
        app->OpenEdlImport();
        auto* dialog = dynamic_cast<orvel::EDLImportDlg*>(app->edlImportDlg);
        if (dialog) tool->SetFocus(dialog);
        return dialog;
    }

    // ---- Input through the window ----
    InputSlot* Slots() { return window.GetInput()->Slots(); }
    bool Send(uint64_t code, int16_t amount = 0) {
        Slots()[code].amount = amount;
        Slots()[code].down = amount != 0;
        Slots()[code].doubleClick = 0;
        return DispatchWindowEvent(window.GetHandle(), Slots(), code, 0);
    }
    void MoveTo(int32_t px, int32_t py) {
        Slots()[INPUT_POINTER].x = float(px);
        Slots()[INPUT_POINTER].y = float(py);
        Send(INPUT_POINTER);
    }
    // modifiers: 1 Shift, 2 Ctrl, held while the button goes down and up.
    void Click(int32_t px, int32_t py, uint32_t modifiers = 0, uint64_t button = INPUT_LEFT) {
        MoveTo(px, py);
        Slots()[16].down = (modifiers & 1) != 0;
        Slots()[17].down = (modifiers & 2) != 0;
        Send(button, 10);
        Send(button, 0);
        Slots()[16].down = Slots()[17].down = false;
    }
    void Click(orvel::View* view, uint64_t button = INPUT_LEFT) {
        Click(view->x + view->width / 2, view->y + view->height / 2, 0, button);
    }
    // A key press and release; answers whether the press was taken.
    bool Key(uint64_t code, uint32_t modifiers = 0) {
        Slots()[16].down = (modifiers & 1) != 0;
        Slots()[17].down = (modifiers & 2) != 0;
        const bool taken = Send(code, 1);
        Send(code, 0);
        Slots()[16].down = Slots()[17].down = false;
        return taken;
    }
    void Tick(int times = 1) {
        for (int i = 0; i < times; ++i)
            DispatchWindowEvent(window.GetHandle(), nullptr, INPUT_TICK, 0);
    }
    // The middle of a row's cell in a column of the list.
    void ClickRow(orvel::EDLImportDlg* dialog, int32_t row, uint32_t modifiers = 0,
                  uint64_t button = INPUT_LEFT) {
        orvel::ListColumn* column = dialog->eventList->GetColumn(orvel::EdlColumnRecordIn);
        Click(column->x + column->width / 2, column->RowTop(row - column->firstVisible) + 4, modifiers,
              button);
    }

    // ---- Files ----
    std::string WriteFile(const std::string& name, const std::string& text) {
        const std::filesystem::path path = std::filesystem::path(folder.Path()) / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }
    // Loads the list through the key L and the requester.
    void LoadByKey(const std::string& path) {
        requester.Answer(path);
        Key('L');
    }

    static std::string Cell(orvel::EDLImportDlg* dialog, int32_t row, int32_t column) {
        orvel::ListCell* cell = dialog->eventList->GetCell(row, column);
        return cell ? cell->text.Text() : "<none>";
    }

    std::filesystem::path previous = std::filesystem::current_path();
    TempFolder folder;
    ConfigInstall install;
    std::unique_ptr<App_Plx> app;
    ScriptedRequester requester;
    DeviceEngine display;
    Window window{nullptr, EdlEngineStandIn()};
    std::unique_ptr<WinView> target, cutTarget;
    PaneStandIn pane;
    ShownCut cut;
    orvel_ToolMain* tool = nullptr;
    RenderLib* engine = nullptr;
    PlxProject* project = nullptr;
};

// Three events (the second overlapping the first by 12 frames at 24, a gap of 36 frames before the
// third), each with a clip-name comment.
inline const char kThreeEvents[] =
    "TITLE: EDL TEST\n"
    "FCM: NON-DROP FRAME\n"
    "\n"
    "001  ReelA    V     C        01:00:10:00 01:00:14:00 01:00:00:00 01:00:04:00\n"
    "* FROM CLIP NAME:  ShotA (1)\n"
    "002  ReelB    V     C        02:00:00:00 02:00:03:00 01:00:03:12 01:00:06:12\n"
    "* FROM CLIP NAME:  ShotB\n"
    "003  ReelC    V     C        03:00:00:00 03:00:02:00 01:00:08:00 01:00:10:00\n"
    "* FROM CLIP NAME:  ShotC\n";

} // namespace edl_dialog_test
