#include "orvel/ToolMain.h"

#include "orvel/MainWindowParts.h"
#include "orvel/Toolbar.h"

orvel_ToolMain* MainToolWindow = nullptr;

namespace orvel {

BoolPreferenceReader ReadBoolPreference = nullptr;

namespace {

TrackViewMaker s_TrackViewMaker = nullptr;
TrackViewJog s_TrackViewJog = nullptr;
MenuBarMaker s_MenuBarMaker = nullptr;
MenuBarBlink s_MenuBarBlink = nullptr;

// The panel's place while no timeline library installed its maker: no close button, and every
// key passes on to the main window (a dialog's own rule would swallow them all).
class PlainTrackPanel : public Dialog {
public:
    explicit PlainTrackPanel(TagList* creation = nullptr) : Dialog(creation) { hasCloseButton = false; }
    bool KeyDown(uint32_t, uint32_t) override { return false; }
};

} // namespace

void SetTrackViewMaker(TrackViewMaker maker, TrackViewJog jog) {
    s_TrackViewMaker = maker;
    s_TrackViewJog = jog;
}

Dialog* MakeTrackView() {
    return s_TrackViewMaker ? s_TrackViewMaker() : NewObject<PlainTrackPanel>();
}

void JogTrackView(Dialog* panel, int32_t step) {
    if (panel && s_TrackViewJog) s_TrackViewJog(panel, step);
}

void SetMainMenuBarMaker(MenuBarMaker maker, MenuBarBlink blink) {
    s_MenuBarMaker = maker;
    s_MenuBarBlink = blink;
}

MenuBar* MakeMainMenuBar() {
    return s_MenuBarMaker ? s_MenuBarMaker() : NewMenuBar();
}

void BlinkMainMenuBar(MenuBar* bar) {
    if (bar && s_MenuBarBlink) s_MenuBarBlink(bar);
}

} // namespace orvel

orvel_ToolMain::orvel_ToolMain() {
    bool show = true;
    if (orvel::ReadBoolPreference && !orvel::ReadBoolPreference("UI.ShowUserBar", &show)) show = true;
    userBarOpen = show;
    // The window keeps a reference on its three views, so that they live until it goes even when
    // it was never attached.
    userBar = orvel::NewToolbar();
    userBar->IncRef();
    menuBar = orvel::MakeMainMenuBar();
    menuBar->IncRef();
    trackView = orvel::MakeTrackView();
    trackView->IncRef();
}

orvel_ToolMain::~orvel_ToolMain() {
    if (MainToolWindow == this) MainToolWindow = nullptr;
    userBar->DecRef();
    menuBar->DecRef();
    trackView->DecRef();
}

void orvel_ToolMain::Attach(brelView* pane) {
    orvel_Tool::Attach(pane);
    AddView(userBar, userBarOpen, -1, -1, -1, -1);
    AddView(menuBar, true, -1, -1, -1, -1);
    AddEdgeView(trackView, 4);
}

void orvel_ToolMain::ShowTrackView(bool show) {
    Invalidate();
    trackView->SetTags(orvel::ViewTag::Shown, show);
}

void orvel_ToolMain::ShowUserBar(bool show) {
    userBar->SetTags(orvel::ViewTag::Shown, show);
}

bool orvel_ToolMain::ToggleUserBar() {
    if (userBarOpen)
        userBar->Close();
    else
        userBar->Open();
    userBarOpen = userBar->IsOpen();
    return userBarOpen;
}

void orvel_ToolMain::BlinkEditState() {
    orvel::BlinkMainMenuBar(dynamic_cast<orvel::MenuBar*>(menuBar));
}
