#include "tools/ContextHelp.h"

#include "app/App_Plx.h"
#include "app/Application.h"
#include "platform/StrBuf.h"

#include <string>

namespace {

constexpr const char* kUserManual = "PALLEX:Pallex User Manual.pdf";
constexpr const char* kScriptingManual = "PALLEX:Pallex Scripting Manual.pdf";

// The chapters' names stay with the topics they stand for, although the desktop's opener cannot
// open a document at one.
constexpr ContextHelpEntry kEntries[kContextHelpEntries] = {
    {nullptr, nullptr},                    // 0: title page
    {nullptr, nullptr},                    // 1: title page (set by the main loop)
    {nullptr, "projects"},                 // 2
    {nullptr, "subs"},                     // 3
    {nullptr, "clip"},                     // 4
    {nullptr, "timeline_view"},            // 5: cut view
    {nullptr, "management_controls"},      // 6: cut view, the mini-icons
    {nullptr, "media_notes_editor"},       // 7
    {nullptr, "items"},                    // 8: cut view
    {nullptr, "playback_view"},            // 9: player view
    {nullptr, "paint_annotations"},        // 10
    {nullptr, "time_ruler"},               // 11
    {nullptr, "time_ruler"},               // 12
    {nullptr, "time_ruler"},               // 13
    {nullptr, "time_ruler"},               // 14
    {nullptr, "time_ruler"},               // 15
    {nullptr, "metadata"},                 // 16
    {nullptr, "render_out_dialog"},        // 17: render-out panel
    {nullptr, "proxy_tool"},               // 18: proxy panel
    {nullptr, "compositor_comps"},         // 19: farm manager panel
    {nullptr, "comments_and_annotations"}, // 20: paint tool
    {nullptr, nullptr},                    // 21: title page
    {nullptr, "preferences"},              // 22
    {kScriptingManual, nullptr},           // 23: layout tool
    {kScriptingManual, nullptr},           // 24: audio comments panel
    {nullptr, "management_controls"},      // 25
    {nullptr, "management_controls"},      // 26
    {nullptr, "management_controls"},      // 27: status and custom popups
    {nullptr, "management_controls"},      // 28: assign popup
};

} // namespace

const ContextHelpEntry& ContextHelpEntryOf(int32_t index) {
    const uint32_t i = uint32_t(index);
    return kEntries[i < uint32_t(kContextHelpEntries) ? i : 0];
}

void ContextHelpDocument(int32_t index, std::string& out) {
    const ContextHelpEntry& entry = ContextHelpEntryOf(index);
    StrBuf resolved;
    App_Plx::ResolvePath(resolved, entry.document ? entry.document : kUserManual);
    out = resolved.Text() ? resolved.Text() : "";
}

void OpenContextHelp(int32_t index) {
    std::string document;
    ContextHelpDocument(index, document);
    // The path reaches the opener as one argument: no command line is built.
    OpenDocument(document.c_str());
}
