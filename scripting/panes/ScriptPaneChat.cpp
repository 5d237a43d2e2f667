// The chat mode of the script pane: the log pane renders one chat of a project (the project's own
// or a media item's) with the date, the writer and the text of each line in their own styles, and
// renders it again about once a second when its line count changed; Shift+Enter posts the entry
// pane's text as a new line. The chat lives in the project document, reached through the project
// services by the project's name, so that a closed project or a removed chat is noticed at the
// next refresh instead of being used after it was freed.
//
// Threads: main thread only.
#include "engine/WinView.h"
#include "platform/VirtualKeys.h"
#include "platform/Window.h"
#include "project/ProjectServices.h"
#include "scripting/panes/ScriptPaneHost.h"
#include "scripting/panes/View_Script.h"

#include <cstring>
#include <string>

namespace {

constexpr const char* kGlobalChat = "project_global_chat";

// Styles of the rendered chat: the date, the writer and the text.
constexpr int kDateStyle = 1, kWriterStyle = 2, kTextStyle = STYLE_DEFAULT;

intptr_t ChatText(const char* text) {
    return reinterpret_cast<intptr_t>(text);
}

// The stored date "YYYYMMDD-HHMMSS" as "YYYY-MM-DD HH:MM:SS"; characters missing from a shorter
// date are left out, the separators stay.
std::string ShownDate(const std::string& date) {
    auto part = [&](size_t from, size_t count) {
        return from < date.size() ? date.substr(from, count) : std::string();
    };
    return part(0, 4) + "-" + part(4, 2) + "-" + part(6, 2) + " " + part(9, 2) + ":" + part(11, 2) + ":" +
           part(13, 2);
}

// The chat that the target names: the item's chat when there is one, else the project's own,
// made when missing.
ProjectChat* TargetChat(PlxProject* project, const std::string& chatName, bool create) {
    ProjectServices& projects = Projects();
    if (chatName.empty()) return projects.GetChat(project, kGlobalChat);
    return create ? projects.GetChat(project, chatName.c_str())
                  : projects.FindChat(project, chatName.c_str());
}

} // namespace

View_Script* View_Script::FindPaneScript(Window* window, const char* paneName) {
    if (!window) return nullptr;
    int index = 0;
    while (WinView* pane = window->NextWinView(&index)) {
        if (!pane->name || strcmp(pane->name, paneName) != 0) continue;
        if (auto* view = dynamic_cast<View_Script*>(static_cast<brelView*>(window->GetWinViewView(pane))))
            return view;
    }
    return nullptr;
}

void View_Script::ResetChat() {
    chatName.clear();
    projectName.clear();
    lastChatProject = nullptr;
    lastChatItem = nullptr;
    chatShownLines = -1;
    chatRefreshCountdown = 0;
    chatSeen = false;
}

void View_Script::SetChat(PlxProject* chatProject, void* chatItem) {
    if (chatProject != lastChatProject || chatItem != lastChatItem) {
        chatShownLines = -1;
        chatSeen = false;
        lastChatProject = chatProject;
        lastChatItem = chatItem;
    }
    chatName = chatItem ? Projects().ItemName(chatItem) : std::string();
    projectName = chatProject ? Projects().ProjectName(chatProject) : std::string();
}

void View_Script::UpdateChat(float seconds) {
    chatRefreshCountdown -= seconds;
    if (chatRefreshCountdown < 0) {
        RefreshChat();
        chatRefreshCountdown = 1;
    }
}

void View_Script::RefreshChat() {
    CreateControl();
    PlaceControl();
    if (projectName.empty()) return;
    PlxProject* chatProject = Projects().FindProject(projectName.c_str());
    ProjectChat* chat = chatProject ? TargetChat(chatProject, chatName, false) : nullptr;
    if (!chat) {
        // A separate chat window goes with its project, and with its chat once that was shown: an
        // item whose chat has no line yet keeps its window open for the first line. The main
        // window's chat panes stay as they are.
        if (!owner && target) owner = target->owner;
        ScriptPaneHost* host = GetScriptPaneHost();
        if (host && owner && (!chatProject || chatSeen) && !host->IsMainWindow(owner))
            host->CloseWindow(owner);
        return;
    }
    chatSeen = true;
    if (int64_t(chat->lines.size()) == chatShownLines) return;

    const bool locked = SendEditor(SCI_GETREADONLY) != 0;
    LiftReadOnly(locked);
    SendEditor(SCI_CLEARALL);
    SendEditor(SCI_STARTSTYLING, uintptr_t(SendEditor(SCI_GETLENGTH)), 31);
    auto append = [this](const std::string& piece, int style) {
        SendEditor(SCI_APPENDTEXT, piece.size(), ChatText(piece.c_str()));
        SendEditor(SCI_SETSTYLING, piece.size(), style);
    };
    for (ChatLine& line : chat->lines) {
        if (line.text.empty()) continue;
        // Files hold UTC; the pane shows the machine's local time.
        if (const char* local = line.LocalDate())
            append("(" + ShownDate(local) + ")", kDateStyle);
        else if (!line.date.empty())
            append("(" + ShownDate(line.date) + ")", kDateStyle);
        std::string writer;
        if (!line.user.empty()) writer = " " + line.user;
        if (!line.computer.empty()) writer += "@" + line.computer;
        if (!writer.empty()) append(writer, kWriterStyle);
        append((writer.empty() ? "" : " : ") + line.text + "\n", kTextStyle);
    }
    SendEditor(SCI_APPENDTEXT, 3, ChatText("\n\n\n"));
    if (locked) SendEditor(SCI_SETREADONLY, 1);
    SendEditor(SCI_GOTOPOS, uintptr_t(SendEditor(SCI_GETLENGTH)));
    chatShownLines = int32_t(chat->lines.size());
    redraw = true;
}

void View_Script::HandleChatMouse() {
    if (!control || !target || !target->owner) return;
    const PointI p = target->owner->GetMousePos();
    if (p.x >= target->x && p.x < target->x + target->width && p.y >= target->y &&
        p.y < target->y + target->height)
        control->HandleMouse();
}

bool View_Script::HandleChatKeys() {
    const bool navigated = HandleNavigation();
    if (!owner && target) owner = target->owner;
    if (!owner) return navigated;
    ScriptPaneHost* host = GetScriptPaneHost();
    if (owner->KeyHit(VK_ESCAPE, 0) && host) host->CloseChatPanes(owner);
    if (host) {
        if (owner->KeyHit(VK_RIGHT, 2)) host->PlayerCommand(6);
        if (owner->KeyHit(VK_LEFT, 2)) host->PlayerCommand(2);
        if (owner->KeyHit(VK_RIGHT, 3)) host->PlayerCommand(10);
        if (owner->KeyHit(VK_LEFT, 3)) host->PlayerCommand(9);
    }
    if (!projectName.empty() && owner->KeyHit(VK_RETURN, 1)) PostChatEntry();
    return navigated;
}

void View_Script::PostChatEntry() {
    View_Script* entry = FindPaneScript(owner, "ChatEntry");
    if (!entry) return;
    const std::string text = entry->GetText();
    if (text.empty()) return;
    if (PlxProject* chatProject = Projects().FindProject(projectName.c_str())) {
        if (ProjectChat* chat = TargetChat(chatProject, chatName, true))
            Projects().AddChatLine(chatProject, chat, text.c_str());
    }
    entry->ClearText();
    RefreshChat();
}
