/*
 * Chooses who answers a dialog, an installed back end before the GTK chooser, and plays back
 * queued answers in order for tests.
 */
#include "platform/dialogs/Requester.h"

Requester* GetGtkRequester(); // GtkRequester.cpp

namespace {
Requester* g_Installed = nullptr;
}

void SetRequester(Requester* requester) {
    g_Installed = requester;
}

Requester* GetRequester() {
    return g_Installed ? g_Installed : GetGtkRequester();
}

RequesterAnswer ScriptedRequester::Ask(const RequesterRequest& request) {
    // Recorded before the queue is checked, so cancelled requests are kept too.
    requests.push_back(request);
    if (answers.empty()) return {};
    RequesterAnswer answer = answers.front();
    answers.pop_front();
    return answer;
}
