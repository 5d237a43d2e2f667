// The ScriptPaneHost members that the installed host still answers with the interface's own
// bodies (every member while no host is installed), and the variable-capture loader.
#include "scripting/panes/ScriptPaneHost.h"

#include "scripting/panes/ScriptPaneHostDefaults.h"
#include "script/util/DefaultMembers.h"

namespace {
// The interface's own bodies; the members it leaves to the host answer nothing.
class OwnScriptPaneHost final : public ScriptPaneHost {
public:
    // These seven overrides are needed because the interface declares the members pure, and
    // without them no object could be made. The other six members are deliberately not overridden
    // here: an override would replace the very bodies that the installed host is compared with.
    bool RunLuaAsync(const char*, DebugState*) override { return false; }
    void Echo(const char*) override {}
    uint32_t ConsoleLineCount() override { return 0; }
    // Null is the end of the console, in step with the line count of 0.
    const char* NextConsoleLine(uint32_t*) override { return nullptr; }
    bool AskFile(int32_t, const char*, std::string&) override { return false; }
    View_Script* OpenWatchPane() override { return nullptr; }
    void FocusMainWindow() override {}
};
} // namespace

// Lists the host's members first and the loader's name, if it is due, after them.
std::vector<std::string> ScriptPaneHostOnDefault() {
    static OwnScriptPaneHost own;
    // A virtual member added to ScriptPaneHost needs its own entry in this list to be reported,
    // and a pure one also needs an override in the class above.
    std::vector<std::string> names =
        MembersOnDefault("ScriptPaneHost", GetScriptPaneHost(), static_cast<ScriptPaneHost*>(&own),
                         {
                             PLX_DEFAULT_MEMBER(ScriptPaneHost, RunLuaAsync),
                             PLX_DEFAULT_MEMBER(ScriptPaneHost, Echo),
                             PLX_DEFAULT_MEMBER(ScriptPaneHost, ConsoleLineCount),
                             PLX_DEFAULT_MEMBER(ScriptPaneHost, NextConsoleLine),
                             PLX_DEFAULT_MEMBER(ScriptPaneHost, AskFile),
                             PLX_DEFAULT_MEMBER(ScriptPaneHost, OpenWatchPane),
                             PLX_DEFAULT_MEMBER(ScriptPaneHost, FocusMainWindow),
                             PLX_DEFAULT_MEMBER(ScriptPaneHost, FindScriptEditor),
                             PLX_DEFAULT_MEMBER(ScriptPaneHost, CloseWindow),
                             PLX_DEFAULT_MEMBER(ScriptPaneHost, SetSplitX),
                             PLX_DEFAULT_MEMBER(ScriptPaneHost, IsMainWindow),
                             PLX_DEFAULT_MEMBER(ScriptPaneHost, CloseChatPanes),
                             PLX_DEFAULT_MEMBER(ScriptPaneHost, PlayerCommand),
                         });
    // The loader is a plain function pointer and no member of the host, so it is checked as a
    // hook.
    const DefaultMember loader = PLX_DEFAULT_HOOK("CaptureVarsLoader", GetCaptureVarsLoader());
    for (std::string& hook : HooksOnDefault("ScriptPanes", {loader}))
        names.push_back(std::move(hook));
    return names;
}
