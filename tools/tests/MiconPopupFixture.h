#pragma once
// The mini-icon popups' test fixture: the real cut view (CutViewFixture) on a target of a window
// whose engine records what the device is asked to draw, input injected into that window, passes
// run as the view's normal mode runs them (the open popups first, then the grid), the
// application's Lua runs noted, and the mini-icon tables set by the test.
#include "views/cut/tests/CutViewFixture.h"

#include "engine/Engine2D.h"
#include "engine/tests/RecordingSink.h"
#include "graph/RenderNode.h"
#include "orvel/Tool.h"
#include "platform/InputState.h"
#include "platform/StrBuf.h"
#include "platform/Window.h"
#include "project/EditHistory.h"
#include "project/EditScripts.h"
#include "script/core/ScriptVal.h"
#include "tools/MiconPopups.h"
#include "tools/ReviewToolsInstall.h"
#include "tools/tests/MiconPopupTestSupport.h"
#include "views/cut/VersionValues.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using Tool = ReviewToolServices::Tool;
inline constexpr Tool kPopups[] = {Tool::Status, Tool::Assign, Tool::Custom, Tool::Info};

inline ScriptVal Entry(const char* name, std::vector<double> colour = {}) {
    ScriptVal entry(SVT_Table);
    if (name) entry.FindKey("Name") = name;
    if (!colour.empty()) {
        ScriptVal table(SVT_Table);
        for (size_t i = 0; i < colour.size(); ++i)
            table.FindKey(double(i + 1)) = colour[i];
        entry.FindKey("Color") = table;
    }
    return entry;
}

inline ScriptVal List(const std::vector<ScriptVal>& entries) {
    ScriptVal table(SVT_Table);
    for (size_t i = 0; i < entries.size(); ++i)
        table.FindKey(double(i + 1)) = entries[i];
    return table;
}

struct DrawnLabel {
    std::string text;
    int32_t x, y;
    float r, g, b;
};

// The texts of a recorded drawing with the text colour each was drawn in.
inline std::vector<DrawnLabel> Texts(const std::vector<RecordedOp>& ops) {
    std::vector<DrawnLabel> out;
    float colour[3] = {0, 0, 0};
    for (const RecordedOp& op : ops) {
        if (op.opcode == 26)
            for (int i = 0; i < 3; ++i)
                colour[i] = float(op.args[size_t(i)]);
        if (op.opcode == 28)
            out.push_back(
                {op.text, int32_t(op.args[0]), int32_t(op.args[1]), colour[0], colour[1], colour[2]});
    }
    return out;
}

inline const DrawnLabel* Find(const std::vector<DrawnLabel>& texts, const std::string& text,
                              int32_t y = INT32_MIN) {
    for (const DrawnLabel& t : texts)
        if (t.text == text && (y == INT32_MIN || t.y == y)) return &t;
    return nullptr;
}

class MiconPopupTest : public CutViewFixture {
public:
    void SetUp() override {
        CutViewFixture::SetUp();
        if (HasFatalFailure()) return;
        testing::internal::CaptureStdout();
        ASSERT_TRUE(recordEngine.OpenWithSink(false, std::make_unique<RecordingSink>(&ops)));
        testing::internal::GetCapturedStdout();
        recordWindow = std::make_unique<Window>(nullptr, &recordEngine);
        SetReviewToolServices(&InstalledReviewTools());
        InstalledReviewTools().DeleteGlobalTools();
        InstalledReviewTools().CreateGlobalTools();
        project->ReadOnly = 0;
        app.projectLocking = true;
        TruncateUndoHistory(0);
        savedIcon[0] = CutView::MiconW;
        savedIcon[1] = CutView::MiconH;
        CutView::MiconW = 16;
        CutView::MiconH = 16;
        runner.real = app.languages[0]->runner;
        app.languages[0]->runner = &runner;
        SetMicon("Status", List({Entry("Pending", {1, 0, 0}), Entry("Approved", {0, 1, 0}),
                                 Entry("Approved", {0, 0, 1}), Entry("Retake", {1, 1, 0})}));
        SetMicon("Assign", List({Entry("ann", {0.5, 0.5, 0.5}), Entry("bob"), Entry(kHostile)}));
    }
    void TearDown() override {
        TruncateUndoHistory(0);
        if (runner.real) app.languages[0]->runner = runner.real;
        for (Tool tool : kPopups)
            SetMiconDialogHook(tool, nullptr);
        InstalledReviewTools().DeleteGlobalTools();
        CutView::MiconW = savedIcon[0];
        CutView::MiconH = savedIcon[1];
        SetHoverWindow(nullptr);
        if (bound && cut) bound->RemoveView(cut);
        if (cut) cut->toolWindow = nullptr;
        if (toolWindow) toolWindow->DecRef();
        CutViewFixture::TearDown();
        recordWindow.reset();
        testing::internal::CaptureStdout();
        recordEngine.Close();
        testing::internal::GetCapturedStdout();
    }

    void SetMicon(const char* list, const ScriptVal& value) {
        std::scoped_lock guard(app.lock);
        if (!app.miconTables.IsTable()) app.miconTables = SVT_Table;
        app.miconTables.FindKey(list) = value;
    }
    // The view on a target of the recording window (the hover window): columns 0 to 4.
    void Bind() {
        bound = recordWindow->AddWinView("Grid", true);
        bound->SetRect(0, 0, 1000, 600);
        cut->AddToWinView(bound);
        cut->Attach(bound);
        SetContentSize(1000, 600);
        ResetSharedInputState();
        SetHoverWindow(recordWindow.get());
        ShowGridColumns(0.0f, 5.0f);
    }
    void Push(uint64_t code, int16_t amount, PointI p) {
        InputState* input = recordWindow->GetInput();
        input->PushEvent(recordWindow->GetHandle(), code, amount, false, float(p.x), float(p.y));
        while (input->QueueLength() != 0)
            input->ProcessPending();
        pointer = p;
    }
    // One input pass as the normal mode runs it: the open popups first, then the grid.
    // popupLog: what the popups' input step wrote to the log.
    bool Pass() {
        bool used = false;
        testing::internal::CaptureStdout();
        for (Tool tool : kPopups)
            if (ReviewTools().ToolActive(tool)) used |= ReviewTools().ProcessTool(tool, cut, 0);
        popupLog = testing::internal::GetCapturedStdout();
        cut->leftClick = recordWindow->LeftClicked(6);
        cut->doubleClick = false;
        cut->rightClick = recordWindow->RightClicked(6);
        testing::internal::CaptureStdout();
        used |= cut->GridPass(nullptr, nullptr, nullptr, 0);
        testing::internal::GetCapturedStdout();
        // The draw pass's grid ends with the same closes.
        for (Tool tool : kPopups)
            ReviewTools().ClosePopupIfRequested(tool);
        return used;
    }
    bool Click(PointI p, uint64_t button = INPUT_LEFT) {
        Push(INPUT_POINTER, 0, p);
        Push(button, 10, p);
        const bool used = Pass();
        Push(button, 0, p);
        return used;
    }
    bool RightClickAt(PointI p) { return Click(p, INPUT_RIGHT); }
    bool Move(PointI p) {
        Push(INPUT_POINTER, 0, p);
        return Pass();
    }
    bool KeyPress(uint32_t key) {
        Push(key, 1, pointer);
        const bool used = Pass();
        Push(key, 0, pointer);
        return used;
    }
    // The draw of the first active popup, recorded.
    std::vector<RecordedOp> Draw() {
        recordEngine.Context()->renderStart();
        EXPECT_TRUE(cut->RenderStart());
        ops.clear();
        testing::internal::CaptureStdout();
        for (Tool tool : kPopups)
            if (ReviewTools().ToolActive(tool)) {
                ReviewTools().ProcessTool(tool, cut, 1);
                break;
            }
        drawLog = testing::internal::GetCapturedStdout();
        std::vector<RecordedOp> drawn = ops;
        cut->RenderEnd();
        recordEngine.Context()->renderEnd();
        return drawn;
    }
    PointI IconPoint(int32_t clip, int32_t row, int32_t zone) { return CutIconPoint(cut, clip, row, zone); }
    // A point of the cell that no label of the popup covers (its bottom right corner).
    PointI EmptyPoint(int32_t clip, int32_t row) {
        const ViewRect col = cut->ColumnRect(clip);
        int32_t top = 0, bottom = 0;
        cut->RowSpan(row, top, bottom);
        return {col.x + col.width - 3, bottom - 3};
    }
    PointI CardPoint(int32_t clip, int32_t row) {
        const ViewRect col = cut->ColumnRect(clip);
        int32_t top = 0, bottom = 0;
        cut->RowSpan(row, top, bottom);
        return {col.x + col.width / 2 + int32_t(CutView::MiconW * cut->GridZoom()), (top + bottom) / 2};
    }
    MiconListPopup* Popup(Tool tool) { return dynamic_cast<MiconListPopup*>(Frame(tool)); }
    MiconPopup_Tool* Frame(Tool tool) {
        return dynamic_cast<MiconPopup_Tool*>(InstalledReviewTools().Slot(tool).instance);
    }
    // The icon of the popup in a cell's strip, from the top.
    static size_t IconZone(Tool tool) {
        return size_t(std::find(std::begin(kPopups), std::end(kPopups), tool) - std::begin(kPopups));
    }
    bool Targets(Tool tool, int32_t clip, int32_t version) {
        return ReviewTools().PopupTargets(tool, cut->ownerItem, track, clip, version);
    }
    // The row of the popup's list at index i (from 0): a point on its name.
    PointI RowPoint(Tool tool, int32_t i) {
        const MiconPopup_Tool::Layout& box = Frame(tool)->LastLayout();
        return {box.left + 22, box.firstRow + i * box.rowHeight + 2};
    }
    PointI SubPoint(Tool tool, int32_t i) {
        const MiconPopup_Tool::Layout& box = Frame(tool)->LastLayout();
        return {box.right - 28, box.firstRow + i * box.rowHeight + 2};
    }
    std::string Value(int32_t clip, int32_t version, const char* param) {
        StrBuf out;
        if (std::string(param) == "status")
            GetVersionStatus(track, clip, version, out);
        else
            GetVersionAssign(track, clip, version, out);
        return out.Text();
    }
    void Run(const std::string& text) {
        testing::internal::CaptureStdout();
        EXPECT_TRUE(app.RunScript(1, text.c_str(), false, false)) << text;
        testing::internal::GetCapturedStdout();
    }
    void SetValue(int32_t clip, int32_t version, const char* status, const char* assign) {
        Run(ScriptVersionStatusAssign(TrackClipAt(track, clip), version, status, assign));
    }
    // Opens a popup on a slot through the grid and lays it out once.
    void OpenOn(Tool tool, int32_t clip, int32_t version) {
        Click(IconPoint(clip, version, int32_t(IconZone(tool))));
        ASSERT_TRUE(ReviewTools().ToolActive(tool));
        Draw();
    }

    static constexpr const char* kHostile = "Ann \"x\" ) os.exit(1) --";
    Engine2D recordEngine;
    std::vector<RecordedOp> ops;
    std::unique_ptr<Window> recordWindow;
    std::string drawLog;  // what the last Draw wrote to the log
    std::string popupLog; // what the popups' input step of the last Pass wrote
    WinView* bound = nullptr;
    orvel_Tool* toolWindow = nullptr;
    PointI pointer{0, 0};
    NotedLuaRunner runner;
    int32_t savedIcon[2] = {0, 0};
};
