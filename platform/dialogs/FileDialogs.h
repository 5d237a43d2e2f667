#pragma once
// The file and folder requesters of the main program. One function per kind of file sets the
// title, filter, start folder and preset name; the open and load kinds remember the folder the
// user chose last so that the next requester of the same kind starts there. Start folders and
// preset names may hold path-map prefixes; they are expanded before the requester opens.
//
// Paths are in the internal form (backslashes). Every file function returns DialogFile, holding
// the chosen path, or null when the user cancels; the text stays valid until the next requester,
// so callers copy it. After a requester the current folder is the program folder again.
//
// The open requesters let the user choose several files. Then DialogFile holds the
// multi-selection form: the folder without a closing separator, then each file name, each ended
// by a zero byte, and a second zero byte after the last ("\\shots\\seq\0a.dpx\0b.dpx\0\0"). Its
// text up to the first zero is the folder itself, so the remembered folder becomes the folder's
// parent. A selection that does not fit into DialogFile is refused like a path that is too long.
//
// Filters are lists of description and pattern pairs, each zero-terminated, the list ended by a
// second zero ("Lua (*.lua)\0*.lua\0\0").
//
// Main thread only: the buffers below are shared by all requesters without a lock.
#include <cstdint>

constexpr int kDialogPathSize = 1560;
constexpr int kRememberedFolderSize = 256;

extern char DialogFolder[kDialogPathSize];
extern char DialogFile[kDialogPathSize];
extern char LastProjectFolder[kRememberedFolderSize];
extern char LastCompFolder[kRememberedFolderSize];
extern char LastScriptFolder[kRememberedFolderSize];
extern char LastLutFolder[kRememberedFolderSize];
extern char LastEdlFolder[kRememberedFolderSize];
extern char LastMediaFolder[kRememberedFolderSize]; // shared by the media and audio requesters

// Flag sets of the requesters: open (several files may be chosen, they must exist) and save
// (overwrite prompt).
constexpr uint32_t kOpenDialogFlags = 0x881A00;
constexpr uint32_t kSaveDialogFlags = 0x80180A;

const char* AskOpenProject(const char* folder);
const char* AskSaveProject(const char* folder, const char* name);
const char* AskOpenComp(const char* folder);
const char* AskSaveComp(const char* folder, const char* name);
const char* AskLoadScript(const char* name, const char* folder);
const char* AskSaveScript(const char* name, const char* folder);
const char* AskLoadLut(const char* name, const char* folder);
const char* AskLoadEdl(const char* name, const char* folder);
const char* AskOpenMedia(const char* folder);
const char* AskSaveMedia(const char* folder, const char* name);
const char* AskOpenAudio(const char* folder);
const char* OpenFileDialog(const char* title, const char* filter, const char* folder);
const char* SaveFileDialog(const char* title, const char* filter, const char* folder, const char* name);
// A new heap string (free it with free) with the chosen folder, or null.
char* BrowseForFolder(const char* title, const char* folder);

// The shared core: shows the requester for DialogFolder and DialogFile with the title, filter
// and flags (kOpenDialogFlags for an open requester, anything else saves).
const char* RunFileDialog(const char* title, const char* filter, uint32_t flags);
