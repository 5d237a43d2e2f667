#pragma once
// The cut view's test fixture: the application with its main window on the test display, a project
// built through the real model (one sub "Reel" with one track "Main") on a render engine without a
// device, whose clips and versions are small PNG sequences written here in a colour per clip and
// version, the cut view made through the installed maker at a chosen content size, a real timeline
// panel with its player controls, and recording fakes for the review-tool services. Later cut-view issues
// extend this fixture. A fixture that asks for the program's order gets the application's render
// library (with its device and frame cache) as the project's render engine instead, so that the
// cards render their media as they do in the program.
#include "app/tests/MainWindowFixture.h"
#include "engine/WinView.h"
#include "graph/GraphLib.h"
#include "graph/NodeKinds.h"
#include "graph/RenderLib.h"
#include "graph/TrackNodes.h"
#include "graph/Tracks.h"
#include "media/items/ThumbItem.h"
#include "media/items/ThumbPicturePool.h"
#include "platform/InputState.h"
#include "platform/Window.h"
#include "project/document/PlxProject.h"
#include "scripting/panes/View_Script.h"
#include "script/testing/ScreenPicture.h"
#include "script/testing/TempFolder.h"
#include "views/cut/CutView.h"
#include "views/cut/tests/CutGridTestSupport.h"
#include "views/cut/CutViewInstall.h"
#include "views/cut/MouseItems.h"
#include "views/timeline/PlayerControls.h"
#include "views/timeline/TrackView.h"

#include <string>
#include <vector>

// The carried-item services as installed, with each call recorded.
class RecordingCutTools : public CutViewToolServices {
public:
    void ClearMouseItems() override {
        log.push_back("clear");
        CutViewToolServices::ClearMouseItems();
    }
    void RemoveMouseItem(void* item) override {
        log.push_back("remove");
        CutViewToolServices::RemoveMouseItem(item);
    }
    std::vector<std::string> log;
};

// The application's Lua runs, each text noted on its way to the real runner.
struct NotedLuaRunner : LanguageRunner {
    bool RunString(const char* text, bool undo) override {
        texts.push_back(text);
        return real->RunString(text, undo);
    }
    bool RunFile(const char* path, bool undo) override { return real->RunFile(path, undo); }
    void StartString(const char* text, bool undo, DebugState* debug) override {
        real->StartString(text, undo, debug);
    }
    void StartFile(const char* path, bool undo, DebugState* debug) override {
        real->StartFile(path, undo, debug);
    }
    LanguageRunner* real = nullptr;
    std::vector<std::string> texts;
};

class CutViewFixture : public MainWindowFixture {
public:
    explicit CutViewFixture(int32_t contentWidth = 1000, int32_t contentHeight = 600,
                            bool onRenderLib = false)
        : MainWindowFixture(contentWidth, contentHeight, onRenderLib), m_ContentWidth(contentWidth),
          m_ContentHeight(contentHeight) {}

    void SetUp() override {
        MainWindowFixture::SetUp();
        if (HasFatalFailure()) return;
        testing::internal::CaptureStdout();
        // Without the program's order: no device, libraries and graphs only.
        engine = renderLib ? renderLib : new RenderLib("sys/", 0);
        project = new PlxProject(&app, nullptr, engine, "Proj");
        app.projects.push_back(project);
        app.activeProject = project;
        sub = project->SubCreate("Reel");
        track = project->TrackCreate(sub, "Main");
        panel = orvel::NewTrackView();
        panel->IncRef();
        app.trackView = panel;
        SetReviewToolServices(&tools);
        app.CreateModeViews(1);
        cut = dynamic_cast<CutView*>(app.cutView);
        testing::internal::GetCapturedStdout();
        ASSERT_NE(sub, nullptr);
        ASSERT_NE(track, nullptr);
        ASSERT_NE(cut, nullptr) << "the installed maker makes the cut view";
        SetContentSize(m_ContentWidth, m_ContentHeight);
    }
    void TearDown() override {
        testing::internal::CaptureStdout();
        MouseItems::Clear();
        MouseItems::FreeDeferred();
        if (cut) {
            cut->Shutdown();
            delete cut;
        }
        app.cutView = nullptr;
        cut = nullptr;
        // The chat panes that making the mode views made too.
        delete app.chatLogView;
        delete app.chatEntryView;
        app.chatLogView = nullptr;
        app.chatEntryView = nullptr;
        app.trackView = nullptr;
        if (panel) panel->DecRef();
        SetReviewToolServices(&InstalledCutViewServices());
        app.activeProject = nullptr;
        app.projects.clear();
        for (PlxProject* each : made)
            each->DecRef();
        made.clear();
        project->DecRef();
        if (engine != renderLib)
            delete engine;
        else
            PurgeUnusedThumbPictures(engine->GetRenderSystem()); // before the library goes
        testing::internal::GetCapturedStdout();
        MainWindowFixture::TearDown();
    }

    // The content rectangle of the pane, as the window's lay-out gives it.
    void SetContentSize(int32_t width, int32_t height) {
        cut->mainViewport.contentRect = {0, 0, width, height};
        cut->mainViewport.windowRect = {0, 0, width, height};
    }

    // A sequence of frames PNG files of 8 x 6 pixels in one colour, dropped into the project.
    Thumb_Item* Media(const std::string& stem, int frames, uint8_t red, uint8_t green, uint8_t blue) {
        std::vector<std::string> files;
        std::vector<uint8_t> rgb;
        for (int i = 0; i < 8 * 6; ++i)
            rgb.insert(rgb.end(), {red, green, blue});
        for (int frame = 1; frame <= frames; ++frame) {
            char name[64];
            std::snprintf(name, sizeof name, "%s.%04d.png", stem.c_str(), frame);
            files.push_back(temp / name);
            EXPECT_TRUE(WritePng(files.back(), rgb, 8, 6));
        }
        std::vector<Thumb_Item*> items;
        testing::internal::CaptureStdout();
        project->DropFileList(files, items, 0, false);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(items.size(), 1u) << stem;
        return items.empty() ? nullptr : items[0];
    }

    // Clips of the shape: shape[c] versions in clip c, each its own sequence of 4 frames; clip c
    // covers [10 c, 10 c + 10).
    void Build(const std::vector<int>& shape) {
        for (size_t c = 0; c < shape.size(); ++c) {
            for (int v = 0; v < shape[c]; ++v) {
                Thumb_Item* media = Media("c" + std::to_string(c) + "v" + std::to_string(v), 4,
                                          uint8_t(40 * c), uint8_t(60 * v), 200);
                if (v == 0)
                    ASSERT_NE(project->ItemInsert(track, media, -1, true), nullptr);
                else
                    ASSERT_NE(project->VersionInsert(track, media, int32_t(c), -1), nullptr);
            }
            _ClipM* clip = TrackClipAt(track, int32_t(c));
            NodeSetValueAt(clip, kClipParamIn, float(10 * c));
            NodeSetValueAt(clip, kClipParamOut, float(10 * c + 10));
        }
    }

    // Loads the sub and builds the slots, quietly.
    void Show() {
        testing::internal::CaptureStdout();
        cut->LoadSub(sub);
        cut->BuildSlots(0);
        testing::internal::GetCapturedStdout();
    }
    void Rebuild() {
        testing::internal::CaptureStdout();
        cut->BuildSlots(0);
        testing::internal::GetCapturedStdout();
    }

    // Input through the window's input state, at a pane point (the pointer is remembered for the
    // keys).
    void Push(uint64_t code, int16_t amount, PointI p, bool doubleClick = false) {
        Window* window = cut->GetNativeHandle();
        InputState* input = window->GetInput();
        const ViewRect rect = cut->mainViewport.GetWindowRect();
        input->PushEvent(window->GetHandle(), code, amount, doubleClick, float(p.x + rect.x),
                         float(p.y + rect.y));
        while (input->QueueLength() != 0)
            input->ProcessPending();
        pointer = p;
    }
    void Key(uint32_t key, bool down) { Push(key, down ? 1 : 0, pointer); }
    // Points of the grid: the middle of a card, and the mini-icon zones (0 status to 3 info).
    PointI CardPoint(int32_t clip, int32_t row) {
        const ViewRect col = cut->ColumnRect(clip);
        int32_t top = 0, bottom = 0;
        cut->RowSpan(row, top, bottom);
        return {col.x + col.width / 2 + int32_t(CutView::MiconW * cut->GridZoom()), (top + bottom) / 2};
    }
    PointI IconPoint(int32_t clip, int32_t row, int32_t zone) { return CutIconPoint(cut, clip, row, zone); }

    // The view on a new target "Grid" of the main window over the whole content, the main window
    // the hover window; the caller removes the view from the target.
    WinView* BindGrid() {
        WinView* target = main->AddWinView("Grid", true);
        target->SetRect(0, 0, m_ContentWidth, m_ContentHeight);
        cut->AddToWinView(target);
        cut->Attach(target);
        SetContentSize(m_ContentWidth, m_ContentHeight);
        ResetSharedInputState();
        SetHoverWindow(main);
        return target;
    }
    // count columns across the pane from the column first on, row 0 just above the footer.
    void ShowGridColumns(float first, float count) {
        const float w = cut->ColumnWidth() * 0.01f;
        const float pixel = count * w / float(m_ContentWidth);
        cut->mainViewport.SetWorldRangeX(first * w, (first + count) * w);
        const float top = pixel * 51.0f + 1.62f;
        cut->mainViewport.SetWorldRangeY(top - pixel * float(m_ContentHeight), top);
    }

    float VisibleWidth() {
        float left, right;
        cut->mainViewport.GetWorldRangeX(left, right);
        return right - left;
    }

    TempFolder temp;
    RenderLib* engine = nullptr;
    PlxProject* project = nullptr;
    std::vector<PlxProject*> made; // further projects, released at the end
    Thumb_Item* sub = nullptr;
    _TrackM* track = nullptr;
    orvel::TrackView* panel = nullptr;
    CutView* cut = nullptr;
    RecordingCutTools tools;
    PointI pointer{0, 0};

private:
    int32_t m_ContentWidth, m_ContentHeight;
};
