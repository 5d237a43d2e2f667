// Chats: reading a chat file (XML or the plain-text form), wrapping lines for display, the annotated frames
// of a media item, and writing lines into the chat file on the project save thread.
#include "project/document/ProjectChat.h"

#include "RenderDevices/LowLevel2/Files.h"
#include "RenderDevices/LowLevel2/LockFiles.h"
#include "app/App_Plx.h"
#include "engine/DrawContext.h"
#include "engine/Engine2D.h"
#include "orvel/dialogs/XmlAccess.h"
#include "platform/LongestFitting.h"
#include "project/document/PlxProject.h"
#include "project/document/ProjectDocument.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string_view>
#include <thread>

namespace {

// How long a writer waits for another program's hold on the chat file's lock while the file does
// not change.
constexpr std::chrono::milliseconds kChatLockWaitLimit = std::chrono::seconds(10);
std::atomic<std::chrono::milliseconds::rep> g_ChatLockWaitLimit{kChatLockWaitLimit.count()};
constexpr auto kChatLockWaitStep = std::chrono::milliseconds(10);
constexpr int32_t kChatDefaultWrapWidth = 175;

// ---- Reading ----

std::string ChatXmlText(char* text) {
    std::string result = text ? text : "";
    if (text) xmlFree(text);
    return result;
}

void ChatParseXml(xmlNodePtr root, std::vector<ChatLine>& lines) {
    if (!XmlIsElement(root, "PlxChat")) return;
    xmlNodePtr list = XmlFindChild(root, "Lines");
    if (!list) return;
    for (xmlNodePtr node = XmlFirstChild(list); node; node = XmlNextSibling(node)) {
        if (!XmlIsElement(node, "Line")) continue;
        ChatLine line;
        line.user = ChatXmlText(XmlGetAttribute(node, "User"));
        line.computer = ChatXmlText(XmlGetAttribute(node, "Computer"));
        line.date = ChatXmlText(XmlGetAttribute(node, "Date"));
        line.text = ChatXmlText(XmlGetContent(node));
        lines.push_back(std::move(line));
    }
}

bool ChatIsDateText(const std::string& value) {
    return value.size() == 15 &&
           std::all_of(value.begin(), value.end(), [](char c) { return (c >= '0' && c <= '9') || c == '-'; });
}

// The plain-text form: headers "[date]" or "[computer]" for the next message, message lines of
// two or more bytes.
void ChatParsePlain(const std::string& data, std::vector<ChatLine>& lines) {
    ChatLine pending;
    bool hasPending = false;
    size_t start = 0;
    while (start < data.size()) {
        size_t end = data.find('\n', start);
        if (end == std::string::npos) end = data.size();
        const std::string line = data.substr(start, end - start);
        start = end + 1;
        if (line.size() < 2) continue;
        if (!hasPending) {
            pending = ChatLine();
            hasPending = true;
        }
        const size_t close = line[0] == '[' ? line.find(']') : std::string::npos;
        if (close != std::string::npos) {
            const std::string value = line.substr(1, close - 1);
            if (ChatIsDateText(value)) {
                pending.date = value;
            } else {
                pending.computer = value;
                pending.user = "?";
            }
            continue;
        }
        pending.text = line;
        lines.push_back(std::move(pending));
        hasPending = false;
    }
}

bool ChatSameLine(const ChatLine& a, const ChatLine& b) {
    return a.date == b.date && a.user == b.user && a.computer == b.computer && a.text == b.text;
}

// ---- Write results ----

struct ChatWriteResult {
    ProjectChat* chat;
    uint64_t job;
    bool ok;
};

// Lines of a chat whose write found the lock held by another writer for longer than the wait
// allows, oldest first, with the jobs they came in: the chat's next write on the save thread takes
// them first, so that every line reaches the file, in the order it was added.
struct ChatHeldLines {
    std::vector<ChatLine> lines;
    std::vector<uint64_t> jobs;
};

// Results of finished writes, the chats that may still receive one and the lines held back for
// them. A write left running at exit may still add a result: the store is never destroyed.
struct ChatWriteState {
    std::mutex lock;
    std::vector<ChatWriteResult> results;
    std::set<ProjectChat*> live;
    std::map<ProjectChat*, ChatHeldLines> held;
};
ChatWriteState& ChatWrites() {
    static ChatWriteState* state = new ChatWriteState;
    return *state;
}
std::atomic<uint64_t> g_ChatWriteJobs{0};

void ChatApplyPosted(void*) {
    ApplyChatWriteResults();
}

// ---- Measuring ----

int ChatFixedMeasure(const char* text, int length) {
    int characters = 0;
    for (int i = 0; i < length; ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++characters;
    return characters * 8;
}

int ChatEngineMeasure(const char* text, int length) {
    Engine2D* engine = ThePlx ? ThePlx->currentEngine : nullptr;
    if (!engine && ThePlx && !ThePlx->engines.empty()) engine = ThePlx->engines.front();
    DrawContext* context = engine ? engine->Context() : nullptr;
    if (!context) return ChatFixedMeasure(text, length);
    int left = 0, top = 0, width = 0, height = 0;
    context->TextRectangle(text, length, -1, 0, &left, &top, &width, &height, 0);
    return width;
}

std::atomic<ChatTextMeasure> g_ChatMeasure{&ChatEngineMeasure};

// The length of the UTF-8 character that starts at text[at] (a stray byte counts as one).
size_t ChatCharLength(std::string_view text, size_t at) {
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    length = std::min(length, text.size() - at);
    for (size_t i = 1; i < length; ++i)
        if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return i;
    return length;
}

// The length of the longest whole-character front part of the token that, after the piece of
// pieceLength bytes just before it, measures within the limit; 0 when not even one character
// does. Characters are found from the token's start only as far as the measuring asks.
size_t ChatFittingPart(std::string_view token, size_t pieceLength, int limit, ChatTextMeasure measure) {
    const char* piece = token.data() - pieceLength;
    // ends[n - 1]: where the token's n-th character ends. The byte count bounds the character
    // count; asking for more characters than the token has asks for all of them.
    std::vector<size_t> ends;
    const size_t asked = LongestFitting(token.size(), [&](size_t n) {
        while (ends.size() < n && (ends.empty() ? 0 : ends.back()) < token.size()) {
            const size_t at = ends.empty() ? 0 : ends.back();
            ends.push_back(at + ChatCharLength(token, at));
        }
        const size_t characters = std::min(n, ends.size());
        return measure(piece, int(pieceLength + ends[characters - 1])) <= limit;
    });
    const size_t characters = std::min(asked, ends.size());
    return characters == 0 ? 0 : ends[characters - 1];
}

} // namespace

namespace {
// The parser's complaints about a plain-text chat are no news: it is read in its other form.
void ChatQuietXmlError(void*, xmlErrorPtr) {}
} // namespace

xmlDocPtr ReadChatXml(const char* text) {
    if (!text || !*text) return nullptr;
    void* previousContext = xmlStructuredErrorContext;
    xmlStructuredErrorFunc previous = xmlStructuredError;
    xmlSetStructuredErrorFunc(nullptr, &ChatQuietXmlError);
    xmlResetLastError();
    xmlDocPtr document = XmlParseDoc(text);
    const bool clean = document && !xmlGetLastError();
    xmlResetLastError();
    xmlSetStructuredErrorFunc(previousContext, previous);
    if (clean) return document;
    XmlFreeDoc(document);
    return nullptr;
}

bool IsSafeChatName(const char* name) {
    if (!name || !*name) return false;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
    return std::strpbrk(name, "/\\:") == nullptr;
}

// ---- ProjectChat: reading and wrapping ----

void ProjectChat::Parse(const char* data, int64_t size) {
    // Lines of ours still on their way into the file.
    std::vector<ChatLine> pending;
    for (ChatLine& line : lines)
        if (line.pendingWrite) pending.push_back(std::move(line));
    lines.clear();

    const std::string text = data && size > 0 ? std::string(data, size_t(size)) : std::string();
    xmlDocPtr document = ReadChatXml(text.c_str());
    if (document)
        ChatParseXml(XmlRootElement(document), lines);
    else
        ChatParsePlain(text, lines);
    XmlFreeDoc(document);

    // The file may hold some of them already (written before their result came back).
    std::vector<bool> matched(lines.size(), false);
    for (ChatLine& line : pending) {
        bool held = false;
        for (size_t i = 0; i < lines.size() && !held; ++i)
            if (!matched[i] && ChatSameLine(lines[i], line)) held = matched[i] = true;
        if (!held) lines.push_back(std::move(line));
    }
}

void ProjectChat::WrapLines(std::vector<std::string>& out, int32_t width) const {
    const int limit = width == 0 ? kChatDefaultWrapWidth : width;
    const ChatTextMeasure measure = g_ChatMeasure.load();
    for (size_t index = 0; index < lines.size(); ++index) {
        const std::string& text = lines[index].text;
        // The piece being filled is text[start, at): whole tokens, or the front of one too wide.
        // The token at `at` ends at `end`; its end is found once, however many pieces it takes.
        size_t start = 0, at = 0, end = 0;
        while (at < text.size()) {
            if (at >= end) end = text[at] == ' ' ? at + 1 : std::min(text.find(' ', at), text.size());
            const std::string_view token(text.data() + at, end - at);
            const size_t fitting = ChatFittingPart(token, at - start, limit, measure);
            if (fitting == token.size()) {
                at = end;
            } else if (at > start) {
                out.emplace_back(text, start, at - start);
                start = at;
            } else {
                // Too wide on its own: as many whole characters as fit, one at least.
                at += fitting > 0 ? fitting : ChatCharLength(token, 0);
            }
        }
        out.emplace_back(text, start, at - start);
        if (index + 1 < lines.size()) out.emplace_back();
    }
}

void SetChatTextMeasure(ChatTextMeasure measure) {
    g_ChatMeasure.store(measure ? measure : &ChatEngineMeasure);
}

// ---- ProjectChat: annotated frames ----

std::string ProjectChat::AnnotationFile(int32_t frame) const {
    if (!project || project->AnnotationFolder.IsEmpty() || !IsSafeChatName(name.c_str())) return {};
    const char* folder = project->AnnotationFolder.GetMapped();
    if (!folder || !*folder) return {};
    char file[32];
    std::snprintf(file, sizeof file, "anno_%04d.tif", frame);
    return std::string(folder) + name + "\\" + file;
}

void ProjectChat::AddAnnotation(int32_t frame) {
    if (FindAnnotation(frame)) return;
    annotations.push_back(std::make_unique<AnnotationFrame>(AnnotationFrame{frame}));
}

AnnotationFrame* ProjectChat::FindAnnotation(int32_t frame) const {
    for (const auto& entry : annotations)
        if (entry->frame == frame) return entry.get();
    return nullptr;
}

AnnotationFrame* ProjectChat::NextAnnotation(int32_t frame) const {
    for (const auto& entry : annotations)
        if (entry->frame > frame) return entry.get();
    return nullptr;
}

AnnotationFrame* ProjectChat::PrevAnnotation(int32_t frame) const {
    for (auto entry = annotations.rbegin(); entry != annotations.rend(); ++entry)
        if ((*entry)->frame < frame) return entry->get();
    return nullptr;
}

void ProjectChat::DeleteAnnotation(AnnotationFrame* entry) {
    auto found = std::find_if(annotations.begin(), annotations.end(),
                              [entry](const auto& held) { return held.get() == entry; });
    if (found == annotations.end()) return;
    // Only a path built here is deleted: it stays inside the annotation folder.
    const std::string file = AnnotationFile(entry->frame);
    if (!file.empty()) FileDelete(file.c_str());
    annotations.erase(found);
}

void ProjectChat::ClearAnnotations() {
    annotations.clear();
}

// ---- Writing ----

std::string ChatDocumentText(const std::vector<ChatLine>& lines) {
    XmlWriter writer;
    XmlStartElement(writer, "PlxChat");
    XmlStartElement(writer, "Lines");
    for (const ChatLine& line : lines) {
        XmlStartElement(writer, "Line");
        if (!line.date.empty()) XmlWriteAttribute(writer, "Date", line.date.c_str());
        if (!line.computer.empty()) XmlWriteAttribute(writer, "Computer", line.computer.c_str());
        if (!line.user.empty()) XmlWriteAttribute(writer, "User", line.user.c_str());
        XmlWriteString(writer, line.text.c_str());
        XmlEndElement(writer);
    }
    std::string text;
    XmlFinish(writer, text);
    return text;
}

bool AppendChatFileLines(const std::string& path, const std::vector<ChatLine>& lines) {
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    CreateFolders(path.c_str(), false);
    const std::string lockPath = path + ".lock";
    FileHandle held = nullptr;
    // Another writer that holds the lock and keeps adding to the file may hold it again and again
    // however busy the machine is: the wait runs out only after the limit without a change to the
    // file, so no line is given up while the others make progress. A lock file that cannot be
    // opened at all is no use waiting for.
    const std::chrono::milliseconds limit(g_ChatLockWaitLimit.load());
    auto end = std::chrono::steady_clock::now() + limit;
    int64_t seenLength = GetFileLength(path.c_str());
    while (!(held = CreateLockFile(lockPath.c_str()))) {
        if (errno != EWOULDBLOCK && errno != EAGAIN) return false;
        const auto now = std::chrono::steady_clock::now();
        if (const int64_t length = GetFileLength(path.c_str()); length != seenLength) {
            seenLength = length;
            end = now + limit;
        }
        if (now >= end) {
            errno = EWOULDBLOCK;
            return false;
        }
        std::this_thread::sleep_for(kChatLockWaitStep);
    }
    bool ok = false;
    int error = 0;
    if (GetFileLength(path.c_str()) > kMaxChatFileBytes) {
        // Rewriting would lose what it holds.
        error = EFBIG;
    } else {
        char* data = nullptr;
        const int64_t size = ReadBinaryFile(path.c_str(), &data, 0);
        ProjectChat current;
        current.Parse(data, size);
        free(data);
        for (const ChatLine& line : lines) {
            current.lines.push_back(line);
            current.lines.back().pendingWrite = 0;
        }
        // A document the XML writer could not make whole is never written: the file keeps its lines.
        const std::string text = ChatDocumentText(current.lines);
        ok = !text.empty() && WriteWholeFile(path.c_str(), text.data(), int64_t(text.size()), false);
        error = ok ? 0 : (text.empty() || !errno ? EIO : errno);
    }
    CloseFileHandle(held);
    errno = error;
    return ok;
}

namespace {

// A chat write on the save thread: the lines held back for the chat, then the job's own (none for
// a retry). A writer that found the lock held too long by another, which is at work on the file
// however slowly, gives up no line: the lines are held for the chat's next write and a retry is
// queued behind the other save jobs. Any other failure is final for this write: its lines wait in
// memory for the next added line.
void ChatWriteOnSaveThread(ProjectChat* chat, uint64_t job, const std::string& path,
                           const std::vector<ChatLine>& carried) {
    ChatWriteState& state = ChatWrites();
    ChatHeldLines lines;
    {
        std::scoped_lock guard(state.lock);
        if (auto found = state.held.find(chat); found != state.held.end()) {
            lines = std::move(found->second);
            state.held.erase(found);
        }
    }
    lines.lines.insert(lines.lines.end(), carried.begin(), carried.end());
    if (job) lines.jobs.push_back(job);
    if (lines.lines.empty()) return; // a retry whose lines a later write took
    const bool ok = AppendChatFileLines(path, lines.lines);
    const bool busy = !ok && (errno == EWOULDBLOCK || errno == EAGAIN);
    if (busy) {
        std::scoped_lock guard(state.lock);
        // A chat destroyed meanwhile takes no more lines.
        if (state.live.count(chat)) {
            ChatHeldLines& held = state.held[chat];
            held.lines.insert(held.lines.begin(), lines.lines.begin(), lines.lines.end());
            held.jobs.insert(held.jobs.begin(), lines.jobs.begin(), lines.jobs.end());
            SaveTaskMadeNoProgress();
            QueueSaveTask(path, [chat, path]() { ChatWriteOnSaveThread(chat, 0, path, {}); });
            return;
        }
    }
    if (!ok) std::printf("Error writing '%s'\n", path.c_str());
    {
        std::scoped_lock guard(state.lock);
        for (const uint64_t written : lines.jobs)
            state.results.push_back({chat, written, ok});
    }
    App_Plx::PostToMainWindow(&ChatApplyPosted, nullptr, false);
}

} // namespace

void SetChatLockWaitLimit(std::chrono::milliseconds limit) {
    g_ChatLockWaitLimit = (limit.count() < 0 ? kChatLockWaitLimit : limit).count();
}

void QueueChatWrite(ProjectChat* chat) {
    if (!chat || chat->filePath.empty()) return;
    const uint64_t job = ++g_ChatWriteJobs;
    std::vector<ChatLine> carried;
    for (ChatLine& line : chat->lines) {
        if (line.pendingWrite != kChatWaitingWrite) continue;
        line.pendingWrite = job;
        carried.push_back(line);
        carried.back().localDate.clear();
    }
    if (carried.empty()) return;
    {
        ChatWriteState& state = ChatWrites();
        std::scoped_lock guard(state.lock);
        state.live.insert(chat);
    }
    const std::string path = chat->filePath;
    QueueSaveTask(path, [chat, job, path, carried = std::move(carried)]() {
        ChatWriteOnSaveThread(chat, job, path, carried);
    });
}

void ApplyChatWriteResults() {
    std::vector<ChatWriteResult> results;
    ChatWriteState& state = ChatWrites();
    std::scoped_lock guard(state.lock);
    results.swap(state.results);
    for (const ChatWriteResult& result : results) {
        // A chat destroyed meanwhile is not touched.
        if (!state.live.count(result.chat)) continue;
        for (ChatLine& line : result.chat->lines)
            if (line.pendingWrite == result.job) line.pendingWrite = result.ok ? 0 : kChatWaitingWrite;
    }
}

void DestroyProjectChat(ProjectChat* chat) {
    if (!chat) return;
    {
        ChatWriteState& state = ChatWrites();
        std::scoped_lock guard(state.lock);
        state.live.erase(chat);
        state.held.erase(chat);
        std::erase_if(state.results, [chat](const ChatWriteResult& result) { return result.chat == chat; });
    }
    delete chat;
}

DateTime ChatUtcTime(time_t seconds, long nanoseconds) {
    return UtcDateTime(seconds, nanoseconds);
}
