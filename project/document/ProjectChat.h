#pragma once
// Chat files and their lines: the limits and rules shared by the project's chat operations
// (PlxProjectChats.cpp), the chat reader and writer (ProjectChat.cpp) and the project watcher.
//
// A chat file is replaced whole (WriteWholeFile) by one writer at a time: the writer holds the
// exclusive lock of "<chat file>.lock" (never removed) while it reads the current file, appends
// its lines and writes it back, so lines that other programs wrote meanwhile are kept. The
// writes run on the project save thread; their results come back to the main thread.
#include "orvel/dialogs/XmlAccess.h"
#include "project/ProjectServices.h"

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

// A chat file's text as an XML document (free it with XmlFreeDoc); null when it is no well-formed
// document or the parser recorded any error or warning. The parser's messages are not printed.
// Any thread.
xmlDocPtr ReadChatXml(const char* text);

// Chat files larger than this are read as if missing (and never rewritten).
constexpr int64_t kMaxChatFileBytes = int64_t(16) << 20;
// ChatLine::pendingWrite of a line added here that waits for its write and is in no job yet.
constexpr uint64_t kChatWaitingWrite = UINT64_MAX;
// The name of a project's own chat.
constexpr const char* kGlobalChatName = "project_global_chat";

// True when the name can name a file or folder inside the chat and annotation folders: not
// empty, no '/', '\\' or ':', and not "." or "..".
bool IsSafeChatName(const char* name);

// A moment as chat files and the watcher keep it: UTC, to the millisecond.
DateTime ChatUtcTime(time_t seconds, long nanoseconds);

// The chat file's text for the lines (UTF-8 XML, root "PlxChat"); empty when the XML writer fails.
// Dates are written as stored (UTC); an empty date, user or computer is left out.
std::string ChatDocumentText(const std::vector<ChatLine>& lines);

// Updates a chat file for the lines under its lock file: reads and parses the file, appends the
// lines and writes it. The lock is waited for while its holder changes the file, and for up to
// ten seconds more. False (with errno) when the lock file cannot be opened, the lock is not had in
// time (EWOULDBLOCK), the file is too large, or the write fails. Any thread.
bool AppendChatFileLines(const std::string& path, const std::vector<ChatLine>& lines);
// For tests: the wait for a lock whose holder does not change the file (negative: ten seconds).
void SetChatLockWaitLimit(std::chrono::milliseconds limit);

// Hands the lines of the chat that are waiting for their write (marked unwritten and not in a
// job yet) to the project save thread. A write that did not get the lock in time is tried again
// behind the other save jobs, its lines ahead of the chat's later ones, until it gets it (a stop
// of the save thread still ends after its wait limit). Main thread.
void QueueChatWrite(ProjectChat* chat);
// Applies the results of finished chat writes: on success the lines count as written; on failure
// "Error writing '%s'\n" has been printed and they wait for the next added line. Main thread;
// also run at each added line and each watcher merge.
void ApplyChatWriteResults();

// Destroys a chat of a destroyed project: its lines and annotation frames, and any pending write
// result for it.
void DestroyProjectChat(ProjectChat* chat);

// How wrapping measures a text: its width in pixels in the current font. Null installs the
// default: the drawing context of the application's current 2D engine, else a fixed 8 pixels per
// character.
using ChatTextMeasure = int (*)(const char* text, int length);
void SetChatTextMeasure(ChatTextMeasure measure);
