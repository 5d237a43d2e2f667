// The chats of a project: finding and making them, their file paths (an item's own chat path only
// when it is safe to write), and adding a line.
#include "project/document/PlxProject.h"
#include "script/core/AsciiCase.h"

#include "RenderDevices/LowLevel2/Files.h"
#include "RenderDevices/LowLevel2/PathMapping.h"
#include "app/App_Plx.h"
#include "media/items/ThumbItem.h"
#include "orvel/dialogs/XmlAccess.h"
#include "platform/Log.h"
#include "platform/StringUtil.h"
#include "project/GraphServices.h"
#include "project/document/ProjectChat.h"
#include "project/document/ProjectWatcher.h"
#include "script/util/CanonicalPath.h"
#include "script/util/NativePath.h"

#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <set>
#include <vector>
#include <sys/stat.h>

namespace {

// A path with path maps expanded, '/' turned into '\\' and "." and ".." elements gone; empty when
// a prefix stays unexpanded.
std::string ChatsRealPath(const std::string& path) {
    std::string real = path;
    if (isPathMapped(real.c_str())) {
        StrBuf expanded;
        real = ExpandPathMaps(expanded, real.c_str()).Text();
        if (isPathMapped(real.c_str())) return {};
    }
    for (char& c : real)
        if (c == '/') c = '\\';
    return CanonicalPath(real.c_str());
}

// Why a chat path that came from a composition file may not be written; null when it may. A
// hostile comp must not turn an added line into the rewrite of any file: the path must lie in
// one of `roots` (the comp's own folder, the project's data folder), reach its file through no
// link below that root (the folders on the way are made when missing), and name a chat file or
// nothing yet.
const char* ChatsPathRefusal(const std::string& path, const std::vector<std::string>& roots) {
    static const char kNotChat[] = "is not a chat file";
    if (!EndsWithNoCase(path.c_str(), ".txt")) return kNotChat;
    const std::string real = ChatsRealPath(path);
    if (real.empty()) return kNotChat;
    const char* outside = "lies outside the comp's folder and the project's data folder";
    if (real[0] != '\\') return outside;
    size_t below = std::string::npos;
    for (const std::string& root : roots)
        if (!root.empty() && real.size() > root.size() &&
            AsciiEqual(std::string_view(real).substr(0, root.size()), root))
            below = root.size();
    if (below == std::string::npos) return outside;
    for (size_t at = real.find('\\', below);; at = real.find('\\', at + 1)) {
        const std::string step = real.substr(0, at);
        std::string native;
        if (!ResolveExistingPath(step.c_str(), native)) break;
        struct stat status {};
        if (lstat(native.c_str(), &status) != 0) return kNotChat;
        if (S_ISLNK(status.st_mode)) return "passes through a symbolic link";
        if (at == std::string::npos) break;
    }
    std::string native;
    if (!ResolveExistingPath(real.c_str(), native)) return nullptr;
    struct stat status {};
    if (lstat(native.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return kNotChat;
    if (status.st_size == 0) return nullptr;
    if (status.st_size > kMaxChatFileBytes) return kNotChat;
    char* data = nullptr;
    const int64_t size = ReadBinaryFile(native.c_str(), &data, 0);
    bool chat = false;
    if (data && size > 0) {
        xmlDocPtr document = ReadChatXml(data);
        chat = XmlIsElement(XmlRootElement(document), "PlxChat");
        XmlFreeDoc(document);
    }
    free(data);
    return chat ? nullptr : kNotChat;
}

// Warns once per refused path.
void ChatsWarnRefused(const std::string& path, const char* item, const char* why) {
    static std::mutex lock;
    static std::set<std::string> warned;
    std::scoped_lock guard(lock);
    if (!warned.insert(path).second) return;
    LogPrintf(1, "WARNING: the chat path '%s' of item '%s' %s; the chat folder's file is used\n",
              path.c_str(), item, why);
}

} // namespace

namespace {

std::string ChatsFoldedKey(std::string_view name) {
    std::string key(name);
    for (char& c : key)
        c = AsciiFold(c);
    return key;
}

} // namespace

ProjectChat* PlxProject::FindChat(const char* name) {
    if (Path.IsEmpty()) return nullptr;
    const char* wanted = name ? name : "";
    std::scoped_lock guard(WatchListLock());
    const auto found = chatsByFoldedName.find(ChatsFoldedKey(wanted));
    return found != chatsByFoldedName.end() ? found->second : nullptr;
}

ProjectChat* PlxProject::FindAnnotatedChat(const char* name) {
    ProjectChat* chat = FindChat(name);
    return chat && !chat->annotations.empty() ? chat : nullptr;
}

ProjectChat* PlxProject::GetChat(const char* name) {
    if (Path.IsEmpty()) return nullptr;
    if (ProjectChat* chat = FindChat(name)) return chat;
    // The path may read an item's chat file: not while the watcher thread waits for the lock.
    auto made = std::make_unique<ProjectChat>();
    made->project = this;
    made->name = name ? name : "";
    ChatFilePath(made->filePath, made->name.c_str());
    std::scoped_lock guard(WatchListLock());
    if (ProjectChat* chat = FindChat(name)) return chat;
    Chats.push_back(made.release());
    chatsByFoldedName.emplace(ChatsFoldedKey(Chats.back()->name), Chats.back());
    return Chats.back();
}

void PlxProject::ChatFilePath(std::string& out, const char* name) {
    const char* folder = ChatFolder.IsEmpty() ? nullptr : ChatFolder.GetMapped();
    if (name && *name) {
        std::string own;
        ChatPathOfItem(name, own);
        if (!own.empty()) {
            out = own;
        } else if (folder && *folder && IsSafeChatName(name)) {
            out = std::string(folder) + name + ".txt";
        }
    } else if (folder && *folder) {
        out = std::string(folder) + "global_chat.txt";
    }
}

void PlxProject::ChatPathOfItem(const char* itemName, std::string& path) {
    Thumb_Item* item = itemName ? FindItem(itemName, false) : nullptr;
    if (!item) return;
    BaseNode* loader = Graph().GetItemLoader(item);
    LoaderMedia media;
    if (!loader || !Graph().ReadLoader(loader, &media) || media.references.empty()) return;
    const LoaderReference& reference = media.references.front();
    const std::string& own = reference.chatPath;
    if (own.empty()) return;
    std::vector<std::string> roots;
    const std::string comp = ChatsRealPath(reference.fileName);
    if (comp.find('\\') != std::string::npos) roots.push_back(comp.substr(0, comp.rfind('\\') + 1));
    if (!DataFolder.IsEmpty()) roots.push_back(ChatsRealPath(DataFolder.GetMapped()));
    if (const char* why = ChatsPathRefusal(own, roots)) {
        ChatsWarnRefused(own, itemName, why);
        return;
    }
    path = own;
}

void PlxProject::AddChatLine(ProjectChat* chat, const char* text) {
    if (!chat) return;
    ApplyChatWriteResults();
    timespec clock{};
    clock_gettime(CLOCK_REALTIME, &clock);
    const DateTime now = ChatUtcTime(clock.tv_sec, clock.tv_nsec);
    ChatFilePath(chat->filePath, chat->name.c_str());
    if (!chat->filePath.empty()) {
        ChatLine line;
        line.text = text ? text : "";
        char* stamp = FormatTimeStamp(now);
        line.date = stamp ? stamp : "";
        free(stamp);
        if (ThePlx) {
            line.user = ThePlx->userName.Text() ? ThePlx->userName.Text() : "";
            line.computer = ThePlx->computerName.Text() ? ThePlx->computerName.Text() : "";
        }
        line.pendingWrite = kChatWaitingWrite;
        chat->lines.push_back(std::move(line));
        // This line, and any whose write failed before.
        QueueChatWrite(chat);
    }
    chat->changed = 1;
    chat->addedTime = now;
}
