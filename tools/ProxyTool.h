#pragma once
// Proxy_Tool: the proxy panel drawn over the cut view or the player. It lists the project's proxy
// groups and the paths of the active group with their free space, activates a group, adds and
// removes paths of a project group, chooses the render source and the decode quality, switches the
// project's proxy mode, and makes the mirror or one of the four proxy levels of the clips in view.
// It renders nothing itself: it writes a Lua script that makes one render queue per clip version
// in the application's render control and queues it for the main loop's next pass, which then
// renders those queues. Closing the panel cancels every render of the application's control.
//
// Levels: 0 proxies off, 1 the mirror, 2 to 5 proxy levels 1 to 4 (the "PROXY1=".."PROXY4="
// definitions).
//
// Ownership: one instance, made on first use by the review-tools services and kept until
// shutdown. The project is borrowed.
// Threads: main thread only.
#include "tools/brelTool.h"

#include <cstdint>
#include <string>
#include <vector>

class PlxProject;
class RenderLib;
class RenderSystem;
struct _proxyGroup;

// What the proxy script is built from.
struct ProxyScriptRequest {
    std::string project;
    int32_t level = 1; // 1..5
    bool force = false;
    int32_t quality = 0;
    int32_t source = 0;
    int32_t extra = 0; // "PROXYEXTRAFRAMES"
    // The cut view shows a sub: its selection, else every version of every clip of its track.
    bool cutView = false;
    // The player: one run per viewer whose source resolves.
    struct PlayerRun {
        bool track = false;
        // A track: its sub and name, and the clips from the first to the last with the version
        // the viewer shows for each.
        std::string sub, trackName;
        std::vector<std::pair<int32_t, int32_t>> clips;
        // A single media item: its name, the viewer's start frame, the player's in and out points
        // (0 or below: unset) and the item's frame count.
        std::string item;
        int32_t start = 0, in = 0, out = 0, frames = 0;
    };
    std::vector<PlayerRun> player;
};

// The proxy render script; every name goes in through the Lua quoting helper.
std::string ProxyScriptText(const ProxyScriptRequest& request);

// The names of the process-wide choices.
const char* ProxyRenderSourceName(int32_t index); // 0..5
const char* ProxyQualityName(int32_t index);      // 0..4

class Proxy_Tool : public brelTool {
public:
    Proxy_Tool() = default;
    // Cancels the renders and refreshes the file-cache paths of the active project.
    ~Proxy_Tool() override;

    void Open(RenderSystem* system);
    // Remembers the project and library and measures the free space of every path of every group.
    void Init(PlxProject* project, RenderLib* library, RenderSystem* system);
    void Draw(brelView* pane);
    // Mode 1 draws and takes the clicks, mode 0 only the keys. True when the pass removed a path or
    // closed the panel.
    bool Process(brelView* pane, int32_t mode);
    // Inactive, every render of the application's control cancelled, the cache paths refreshed.
    void Close();
    bool IsActive() const { return active; }
    // A render of the application's control runs while the panel is open.
    bool IsBusy() const;

    // Level 0 turns the proxies off; otherwise the script is queued and the project shows the
    // level at once.
    void BuildProxyScript(int32_t level, bool force);
    void AddProxyPath(_proxyGroup* group);
    void RemoveProxyPath(_proxyGroup* group, size_t index);

    // The process-wide choices, kept across openings.
    static int32_t renderSource;
    static int32_t quality;

    // The panel rectangle of the last pass (pane pixels).
    RectI Panel() const { return {panelLeft, panelTop, panelRight, panelBottom}; }
    int32_t KeyboardLevel() const { return keyboardLevel; }
    int32_t ProgressMaximum() const { return progressMaximum; }
    PlxProject* Project() const { return project; }

private:
    void Layout(brelView* pane);
    // The request of the current views (the cut view's form, else the player's).
    ProxyScriptRequest GatherRequest(int32_t level, bool force);

    bool active = false;
    PlxProject* project = nullptr;
    RenderLib* renderLibrary = nullptr;
    RenderSystem* renderSystem = nullptr;
    brelView* view = nullptr;
    int32_t panelLeft = 0, panelTop = 0, panelRight = 0, panelBottom = 0;
    int32_t keyboardLevel = 0;
    int32_t progressMaximum = 0;
};
