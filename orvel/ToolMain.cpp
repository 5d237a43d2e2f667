#include "orvel/ToolMain.h"

#include "orvel/MainWindowParts.h"
#include "orvel/Toolbar.h"

orvel_ToolMain* MainToolWindow = nullptr;

namespace orvel {

BoolPreferenceReader ReadBoolPreference = nullptr;

void ViewCutMenuBar::Notify(uint32_t counter) {
    if (blinkCounter > 0) --blinkCounter;
    View::Notify(counter);
}

TrackView::TrackView(TagList* creation) : Dialog(creation) {
    hasCloseButton = false;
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
    menuBar = orvel::NewViewCutMenuBar();
    menuBar->IncRef();
    trackView = orvel::NewTrackView();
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
    static_cast<orvel::ViewCutMenuBar*>(menuBar)->blinkCounter = 12;
}
