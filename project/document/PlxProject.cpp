// The project document: construction and destruction, the folder rules, the edit guard, the
// project-layer settings, the proxy mode, the filter, the pages and the lock's release.
#include "project/document/PlxProject.h"
#include "project/document/ProjectNotifications.h"

#include "RenderDevices/LowLevel2/Files.h"
#include "RenderDevices/LowLevel2/PathStrings.h"
#include "RenderDevices/LowLevel2/Process.h"
#include "app/App_Plx.h"
#include "graph/RenderLib.h"
#include "engine/Engine2D.h"
#include "media/items/ThumbItem.h"
#include "orvel/ToolMain.h"
#include "platform/Log.h"
#include "platform/ProgramFolders.h"
#include "platform/StringUtil.h"
#include "project/ProjectOperations.h"
#include "project/ProjectServices.h"
#include "project/document/ProjectChat.h"
#include "project/document/ProjectWatcher.h"
#include "render/ProxyGroups.h"
#include "render/QueueControls.h"
#include "render/RenderQueueHost.h"
#include "render/TrackPlaylist.h"
#include "script/core/RemoteApp.h"
#include "script/util/CanonicalPath.h"
#include "script/util/NativePath.h"
#include "settings/ProxyGroup.h"
#include "settings/base/SettingsRegistry.h"
#include "views/ReviewToolServices.h"
#include "views/guides/ProjectGuide.h"
#include "views/layout/PlayerLayout.h"
#include "views/lut/LutEntry.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <strings.h>
#include <unistd.h>

namespace {

// The path-map free folder part of a stored path ("" when it has none), as GetFolder gives it.
std::string FolderOfText(const char* path) {
    char* folder = GetFolder(path, false);
    std::string result = folder ? folder : "";
    free(folder);
    return result;
}

// The base made an identifier (every byte but an ASCII letter or digit becomes '_'); when an
// element of the list has that name exactly, the first of "%s%d" with 1, 2, ... that none has.
template <class List> std::string UniqueIdentifier(const char* base, const List& list) {
    std::string candidate = base;
    ToIdentifier(candidate.data());
    auto taken = [&list](const std::string& text) {
        return std::any_of(list.begin(), list.end(),
                           [&](const auto& element) { return element->name == text; });
    };
    std::string unique = candidate;
    for (int n = 1; taken(unique); ++n)
        unique = candidate + std::to_string(n);
    return unique;
}

} // namespace

PlxProject::PlxProject(App_Plx* application, Engine2D* engine, RenderLib* renderEngine, const char* name) {
    // Step 1: the creator's reference and the script class.
    IncRef();
    _SetScriptInfo(this, Info());
    // Step 2: event scripts hear of the new project later, on the event worker.
    if (ThePlx) ThePlx->PostAction(0, "New", this, nullptr, nullptr);
    // Step 3.
    App = application;
    Engine = engine;
    RenderEngine = renderEngine;
    Name = name ? name : "";
    MediaPath.Set("Media:", this);
    // Step 4: the render queues and the player layouts.
    RenderControl = new QueueControls(this);
    RenderControl->IncRef();
    Layouts = new PlayerLayout_Tool(this);
    Layouts->IncRef();
    // Step 5: a copy of each application group, then "local" and "network".
    if (App) {
        for (const _proxyGroup* group : App->proxyGroups) {
            _proxyGroup* copy = NewProxyGroup(this, group->name.c_str());
            copy->pathDepth = group->pathDepth;
            for (const auto& path : group->paths)
                copy->AddPath(path->path.c_str());
            ProxyGroups.push_back(copy);
        }
    }
    ProxyGroups.push_back(NewProxyGroup(this, "local"));
    // Kept as text so that project files keep their form; it resolves only through a user's
    // "C:" path map.
    ProxyGroups.push_back(NewProxyGroup(this, "network"));
    ProxyGroups.back()->AddPath("C:\\Plx_Proxy\\");
}

PlxProject::~PlxProject() {
    // Step 1: no remote peer may reach the project any more.
    RemoteApp::ClearObjectReferences(this);
    for (ProjectChange* change : Changes)
        delete change;
    Changes.clear();
    // Step 2.
    for (ProjectGuide* guide : Guides)
        delete guide;
    Guides.clear();
    // Step 3: a LUT's texture goes back to the render system first.
    for (LutEntry* lut : Luts) {
        if (RenderSystem* system = RenderEngine ? RenderEngine->GetRenderSystem() : nullptr;
            lut->texture && system)
            system->ReleaseTexture(lut->texture);
        lut->texture = nullptr;
        delete lut;
    }
    Luts.clear();
    // Step 4.
    if (Layouts) Layouts->DecRef();
    Layouts = nullptr;
    if (RenderControl) RenderControl->DecRef();
    RenderControl = nullptr;
    // Step 5: the subs' sounds, then those of other items, so that none is left to the engine.
    RemoveSubAudio();
    for (const auto& entry : Audio) {
        if (entry->sound && Engine) Engine->ReleaseSound(entry->sound);
        entry->sound = nullptr;
    }
    Audio.clear();
    // Step 6.
    Name.clear();
    LutFolder.reset();
    GuideFolder.reset();
    // Step 7: every render freed, also one in use, before any item goes.
    for (Thumb_Item* item : Items)
        item->ReleaseRender(true);
    for (Thumb_Item* item : Items)
        item->DecRef();
    Items.clear();
    itemSet.clear();
    itemsByFoldedName.clear();
    itemsByLibrary.clear();
    itemsByMainGraph.clear();
    // Step 8.
    for (_trackPlaylist* playlist : Playlists)
        playlist->DecRef();
    Playlists.clear();
    for (_proxyGroup* group : ProxyGroups)
        group->DecRef();
    ProxyGroups.clear();
    // Step 9: pages and chats, the last first.
    CurrentPage = nullptr;
    while (!Pages.empty())
        Pages.pop_back();
    // The watcher's merge must not reach a project that goes; the chat list is the watch list's.
    ProjectWatcherForget(this);
    {
        std::scoped_lock guard(WatchListLock());
        chatsByFoldedName.clear();
        while (!Chats.empty()) {
            DestroyProjectChat(Chats.back());
            Chats.pop_back();
        }
    }
    // Step 10.
    RenderEngine = nullptr;
    ReleaseLock();
    LoadedSub.clear();
    LoadedTrack.clear();
    // Step 11: the listener lists and the rest go with the members.
    if (Filter) Filter->DecRef();
    Filter = nullptr;
}

// ---- Name, path and folders ----

void PlxProject::SetName(const char* name) {
    Name = name ? name : "";
    MarkChanged();
    if (App) App->ShowProjectTitle(this);
}

void PlxProject::SetPath(const char* path) {
    // Step 1: the previous file's real path, for copying its chats and annotations on save.
    OldPath.clear();
    if (!Path.IsEmpty()) {
        const char* real = Path.GetMapped();
        OldPath = real ? real : "";
    }
    // Steps 2 to 6.
    Path.Set(path, this);
    const std::string folder = FolderOfText(Path.GetPath());
    Folder.Set(folder.c_str(), this);
    const std::string dataFolder = folder + GetBaseName() + ".data\\";
    DataFolder.Set(dataFolder.c_str(), this);
    AnnotationFolder.Set((dataFolder + "annotation\\").c_str(), this);
    ChatFolder.Set((dataFolder + "chat\\").c_str(), this);
    ThumbCacheFolder.Set((dataFolder + "thumbcache\\").c_str(), this);
    HistoryFolder.Set((dataFolder + "history\\").c_str(), this);
    // Step 7: a mapped media path resolves through the maps, a relative one below the data
    // folder.
    App_Plx::ProjectFolders current;
    if (ThePlx) current = ThePlx->CurrentFolders();
    const std::string resolved = current.resolvedMediaFolder.value_or("");
    if (current.mediaPath && isPathMapped(current.mediaPath->c_str()))
        MediaFolder.Set(resolved.c_str(), this);
    else if (current.mediaPath && IsRelativePath(current.mediaPath->c_str(), false))
        MediaFolder.Set((dataFolder + *current.mediaPath).c_str(), this);
    else
        MediaFolder.Set(resolved.c_str(), this);
    // Step 8.
    MarkChanged();
    if (App) App->ShowProjectTitle(this);
}

std::string PlxProject::GetBaseName() {
    if (Path.IsEmpty()) return {};
    char* base = ::GetBaseName(Path.GetMapped());
    std::string result = base ? base : "";
    free(base);
    return result;
}

void PlxProject::MakeDataFolders() {
    // CreateFolders makes the folder part: each folder ends in a backslash.
    for (MappedPath* folder : {&ChatFolder, &HistoryFolder})
        if (!folder->IsEmpty()) CreateFolders(folder->GetMapped(), false);
}

std::string PlxProject::MakeFullPath(const char* path, bool keepMapped) {
    if (!path) return {};
    std::string full = path;
    if (isPathMapped(path)) {
        if (keepMapped) return full;
        StrBuf expanded;
        full = ExpandPathMaps(expanded, path).Text();
    }
    if (IsRelativePath(full.c_str(), !keepMapped)) {
        std::string base;
        if (!MediaFolder.IsEmpty()) {
            const char* real = MediaFolder.GetMapped();
            base = real ? real : "";
        } else if (std::optional<std::string> resolved = UpdateMediaFolder()) {
            base = *resolved;
            if (isPathMapped(base.c_str())) {
                StrBuf expanded;
                base = ExpandPathMaps(expanded, base.c_str()).Text();
            }
        } else {
            base = ProgramFolder;
        }
        if (!base.empty() && base.back() != '\\' && base.back() != '/') base += '\\';
        full = base + full;
    }
    if (IsRelativePath(full.c_str(), false)) {
        char current[4096];
        if (getcwd(current, sizeof current)) {
            std::string folder = InternalPath(current);
            if (!folder.empty() && folder.back() != '\\') folder += '\\';
            full = folder + full;
        }
    }
    return CanonicalPath(full.c_str());
}

std::optional<std::string> PlxProject::UpdateMediaFolder() {
    if (!ThePlx) return std::nullopt;
    std::optional<std::string> resolved;
    const std::optional<std::string> mediaPath = ThePlx->CurrentFolders().mediaPath;
    if (mediaPath) {
        if (IsRelativePath(mediaPath->c_str(), true) && !DataFolder.IsEmpty()) {
            const char* real = DataFolder.GetMapped();
            resolved = std::string(real ? real : "") + *mediaPath;
        }
        if (!resolved) resolved = mediaPath;
    }
    ThePlx->SetResolvedMediaFolder(resolved);
    return resolved;
}

// ---- Edit guard and change state ----

bool PlxProject::AllowChanges(bool report) {
    // Without an application nothing lifted the protection.
    const bool enforce = !ThePlx || ThePlx->projectLocking;
    const bool allowed = ReadOnly == 0 || !enforce;
    if (!allowed && report && MainToolWindow) MainToolWindow->BlinkEditState();
    return allowed;
}

void PlxProject::SetNeedsSaving(bool needsSaving) {
    if (needsSaving)
        MarkChanged();
    else
        NeedsSaving = 0;
}

void PlxProject::MarkChanged() {
    NeedsSaving = 1;
    ++m_EditSerial;
}

// ---- Project-layer settings ----

namespace {
constexpr int kProjectLayer = 2;
constexpr int32_t kMinProjectSize = 160;
constexpr int32_t kMaxProjectSize = 8192;

void SetProjectSize(const char* key, int32_t size) {
    if (size < kMinProjectSize)
        ClearSettingOverride(kProjectLayer, key);
    else
        SetSettingInt(kProjectLayer, key, std::min(size, kMaxProjectSize));
}

int32_t EffectiveInt(const char* key) {
    int32_t value = 0;
    GetSettingInt(key, value);
    return value;
}
} // namespace

void PlxProject::SetWidth(int32_t width) {
    SetProjectSize("PROJECTWIDTH", width);
}

void PlxProject::SetHeight(int32_t height) {
    SetProjectSize("PROJECTHEIGHT", height);
}

void PlxProject::SetFPS(double fps) {
    if (fps < 0.001)
        ClearSettingOverride(kProjectLayer, "PROJECTFPS");
    else
        SetSettingFloat(kProjectLayer, "PROJECTFPS", float(std::min(fps, 1000.0)));
}

void PlxProject::SetFrameHold(int32_t frames) {
    SetSettingInt(kProjectLayer, "FRAMEHOLD", frames < 0 ? 1 : frames);
}

void PlxProject::SetHoldPrevious(bool hold) {
    SetSettingBool(kProjectLayer, "HOLDPREVIOUS", hold);
}

int32_t PlxProject::Width() {
    return EffectiveInt("PROJECTWIDTH");
}

int32_t PlxProject::Height() {
    return EffectiveInt("PROJECTHEIGHT");
}

double PlxProject::FPS() {
    float fps = 0.0f;
    GetSettingFloat("PROJECTFPS", fps);
    return fps;
}

int32_t PlxProject::FrameHold() {
    return EffectiveInt("FRAMEHOLD");
}

bool PlxProject::HoldPrevious() {
    bool hold = false;
    GetSettingBool("HOLDPREVIOUS", hold);
    return hold;
}

// ---- Proxy mode, filter and pages ----

void PlxProject::SetProxyMode(int32_t mode) {
    ProxyMode = mode;
    if (Layouts) {
        Layouts->ResetViewers();
        Layouts->FreeRenders();
    }
    if (App) App->FlushCaches(true);
    orvel::CallHookList(this, 0, &ProxyListeners);
    MarkChanged();
}

void PlxProject::SetFilter(orvel::Object* filter) {
    if (filter != Filter) {
        if (Filter) Filter->DecRef();
        Filter = filter;
        if (Filter) Filter->IncRef();
    }
    ReviewTools().MarkOverviewDirty();
    if (filter) filter->DecRef();
}

ProjectPage* PlxProject::PageCreate(const char* name) {
    auto page = std::make_unique<ProjectPage>();
    page->owner = this;
    page->name = UniqueIdentifier(name ? name : "newPage", Pages);
    Pages.push_back(std::move(page));
    if (!CurrentPage) CurrentPage = Pages.back().get();
    MarkChanged();
    return Pages.back().get();
}

// ---- Copy buffer ----

void PlxProject::SetCopyBuffer(std::unique_ptr<StrBuf> text) {
    ForgetCopiedClips();
    if (text) CopyBuffer.push_back(std::move(text));
}

void PlxProject::ForgetCopiedClips() {
    CopyBuffer.clear();
}

// ---- Playlists ----

_trackPlaylist* PlxProject::CreatePlaylist(const char* name) {
    auto* playlist = new _trackPlaylist;
    playlist->name = UniqueIdentifier(name ? name : "Playlist", Playlists);
    playlist->IncRef();
    Playlists.push_back(playlist);
    return playlist;
}

_trackPlaylist* PlxProject::FindPlaylist(const char* subName, const char* trackName, const char* name) {
    if (!subName || !trackName || !name) return nullptr;
    for (_trackPlaylist* playlist : Playlists)
        if (playlist->subName == subName && playlist->trackName == trackName && playlist->name == name)
            return playlist;
    return nullptr;
}

_trackPlaylist* PlxProject::CopyPlaylist(const _trackPlaylist* source) {
    if (!source) return nullptr;
    auto* playlist = new _trackPlaylist;
    playlist->name = UniqueIdentifier(source->name.c_str(), Playlists);
    playlist->subName = source->subName;
    playlist->trackName = source->trackName;
    playlist->SetPlayPathKeys(source->PlayPathKeys());
    playlist->IncRef();
    Playlists.push_back(playlist);
    orvel::CallHookList(this, 0, &ContentListeners);
    return playlist;
}

void PlxProject::DeletePlaylist(_trackPlaylist* playlist) {
    // Only the list's own reference is dropped: a playlist it does not hold belongs to others.
    if (auto found = std::find(Playlists.begin(), Playlists.end(), playlist);
        playlist && found != Playlists.end()) {
        Playlists.erase(found);
        playlist->DecRef();
    }
    orvel::CallHookList(this, 0, &ContentListeners);
}

void PlxProject::RenamePlaylist(_trackPlaylist* playlist, const char* name) {
    if (!playlist || !name) return;
    playlist->name = UniqueIdentifier(name, Playlists);
    orvel::CallHookList(this, 0, &ContentListeners);
}

// ---- The cut view's selection ----

void PlxProject::SelectionClear() {
    if (!RenderHost().CutViewShowsSub()) return;
    RenderHost().ClearSelection();
    RenderHost().CommitSelection(0);
}

void PlxProject::SelectionAdd(int32_t clip, int32_t version) {
    if (!RenderHost().CutViewShowsSub()) return;
    RenderHost().AddToSelection(CutSlot{clip, version});
    RenderHost().CommitSelection(1);
}

bool PlxProject::IsSlotSelected(int32_t clip, int32_t version) {
    if (!RenderHost().CutViewShowsSub()) return false;
    for (const CutSlot& slot : RenderHost().SelectedSlots())
        if (slot.clip == clip && slot.version == version) return true;
    return false;
}

void PlxProject::SelectedThumbs(std::vector<void*>& out) {
    LogPrintf(0, "get selections\n");
    if (!RenderHost().ActiveProject() || !RenderHost().CutViewShowsSub()) return;
    for (const CutSlot& slot : RenderHost().SelectedSlots()) {
        if (slot.version == -1) continue;
        if (void* item = RenderHost().RowItem(slot.clip, slot.version)) out.push_back(item);
    }
}

_proxyGroup* PlxProject::FindProxyGroup(const char* name) {
    for (_proxyGroup* group : ProxyGroups)
        if (name && group->name == name) return group;
    // The repair: the active group becomes "global" and the cache follows. The refresh looks the
    // active group up again, which in a project without a "global" group repairs once more: that
    // inner repair does not refresh again, or it would never end.
    static bool repairing = false; // main thread only
    ActiveProxyGroupName.Set("global");
    if (!repairing) {
        repairing = true;
        ProjectOps().UpdateFileCachePaths(this);
        repairing = false;
    }
    return ProxyGroups.empty() ? nullptr : ProxyGroups.front();
}

_proxyGroup* PlxProject::ActiveProxyGroup() {
    return FindProxyGroup(ActiveProxyGroupName.IsEmpty() ? "" : ActiveProxyGroupName.Text());
}

void PlxProject::SetActiveProxyGroup(const char* name) {
    ActiveProxyGroupName.Set(name ? name : "");
    ProjectOps().UpdateFileCachePaths(this);
}
