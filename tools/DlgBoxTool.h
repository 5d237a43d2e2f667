#pragma once
// DlgBox_Tool: the modal in-view message box. It darkens the whole pane it was shown for, shows a
// framed box with a title, one or two message lines, an optional action button and "Cancel", and
// takes the input of every pane of every window until it closes (the panes' navigation hands it
// their input and their overlays draw it; ReviewToolsInstall.cpp fills those entries).
//
// Kinds: 1 "Wait" while the compositing application starts, 3 a project that needs saving, 4 a
// failed render output, 5 a project file of a newer version, 6 a project not locked for this
// user, 7 unsaved changes that a reload would lose, 8 an error reported to the user (its text is
// the message line). 0 while hidden.
//
// The project and the comp item are held by pointer while other code may close the project:
// before an action runs (or the comp is asked for) the project must still be among the open ones,
// else nothing is done and the box just closes. A reload request holds its own counted reference.
// Threads: main thread only; the draw pass runs inside the window draw.
#include "platform/LoopClock.h"
#include "tools/brelTool.h"
#include "views/ReviewToolServices.h"

#include <cstdint>
#include <memory>
#include <string>

class Engine2D;
class PlxProject;
class Thumb_Render;

// What kind 1 needs of the compositor link: starting the compositing application (true when it
// started) and asking whether the comp item's comp opened in it. Installed by the link; until
// then every launch fails.
struct CompositorLaunchHook {
    bool (*launchKestrun)() = nullptr;
    bool (*editCompLaunched)(Thumb_Render* compItem) = nullptr;
};
// Installs the hook (null: none); the caller keeps the record alive while installed.
void SetCompositorLaunchHook(const CompositorLaunchHook* hook);

class DlgBox_Tool : public brelTool {
public:
    DlgBox_Tool() = default;
    // Cancels the renders when a failed-output box (kind 4) is still shown.
    ~DlgBox_Tool() override;

    // Binds the pane and shows the kind; the launch-failed flag clears and both stopwatches
    // restart. The message, version and project stay.
    void Show(brelView* pane, int32_t kind);
    // Kind 1 only: keeps the comp item and starts the compositing application.
    void Launch(Thumb_Render* compItem);
    // Kind 3 only. The object's own two-argument form stays callable beside it.
    using brelTool::SetProject;
    void SetProject(PlxProject* project);
    void SetTargetProject(PlxProject* project);
    // Kind 7: the reload that "Continue" runs.
    void SetReload(std::shared_ptr<ReviewToolServices::ReloadRequest> request);
    void SetVersionInfo(const char* version, const char* message);
    void SetMessage(const char* text);

    // Mode 0 handles input, mode 1 draws (the action button runs only then). True only in the
    // call that closed the box.
    bool Process(brelView* pane, int32_t mode);
    void Draw(brelView* pane) { Process(pane, 1); }
    // Hides the box as Cancel does.
    void Close() { CloseBox(); }
    bool IsActive() const { return active; }

    int32_t Kind() const { return kind; }
    const std::string& Message() const { return message; }
    // The first message line as the box shows it now (kind 1 counts its dots from the clock).
    std::string FirstLine() const;
    // The box rectangle of the last pass, in pane pixels.
    RectI Box() const { return {boxLeft, boxTop, boxRight, boxBottom}; }
    brelView* Pane() const { return view; }

private:
    void Layout(Engine2D* engine, brelView* pane);
    void RunAction();
    // Hides the box: kind 4 cancels every render first; the references go.
    void CloseBox();
    PlxProject* OpenProject() const;

    int32_t boxLeft = 0, boxTop = 0, boxRight = 0, boxBottom = 0;
    Engine2D* engine = nullptr;
    brelView* view = nullptr;
    bool active = false;
    int32_t kind = 0;
    LoopStopwatch shownTime;
    LoopStopwatch retryTime;
    Thumb_Render* compItem = nullptr;
    PlxProject* compProject = nullptr; // the comp item's project when it was given
    bool launchFailed = false;
    std::string message;
    std::string version;
    PlxProject* project = nullptr;
    std::shared_ptr<ReviewToolServices::ReloadRequest> reload;
};

// The kind 1 dots: whole part of (seconds since shown x 3.12), modulo 10.
int32_t DlgBoxDots(double seconds);
