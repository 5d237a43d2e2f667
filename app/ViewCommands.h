#pragma once
// The application's view and tool commands as scripts and menus reach them: opening the tools and
// windows by name, closing them, and opening the main window. The defaults carry each command out
// on the application (nothing without one); tests install recording fakes.
//
// Threads: main thread only.
#include <cstdint>

class ViewCommands {
public:
    virtual ~ViewCommands() = default;
    virtual void OpenProxyTool();
    // The render tool for the cut view's selection.
    virtual void OpenRenderTool();
    // The edit-decision-list import dialog.
    virtual void OpenEdlImport();
    virtual void OpenLayoutTool();
    virtual void OpenPaintTool();
    virtual void OpenScriptEditor();
    virtual void OpenScriptWatch();
    // The script console window.
    virtual void OpenLog();
    virtual void OpenProgramOut();
    // "RenderOut", "ProxyTool", "LayoutTool", "PaintTool", "EDLTool" or "ProgramOut" closes that
    // tool or window, any other name nothing; null or "" closes every tool, the import dialog and
    // the popups.
    virtual void CloseTool(const char* name);
    // Opens the main window, not full screen, at that place and size (-1: the default).
    virtual void OpenMainWindow(int32_t x, int32_t y, int32_t width, int32_t height);
};

// The installed commands (the defaults until Set is called).
ViewCommands& Views();
// Installs commands (null: the defaults again); the caller keeps ownership.
void SetViewCommands(ViewCommands* commands);
