#pragma once
// Loading a project file: the document is translated into Lua text that builds the project
// through the application's Lua object API, and that text runs in a restricted environment (only
// "App():Project()", the project being loaded, is reachable). A file that is not a document is
// taken as Lua text and runs the same way.
//
// Threads: main thread only.
#include "project/ProjectServices.h"
#include "render/TrackPlaylist.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class App_Plx;
class PlxProject;
struct _xmlNode;

// Larger files are refused before they are read.
constexpr int64_t kMaxProjectFileBytes = int64_t(256) << 20;

// One play path of the document's "Info" > "Playlists", applied after the script ran.
struct ProjectPlaylistRecord {
    std::string name;
    std::string sub;
    std::string track;
    std::vector<_trackPlaylist::PlayPathKey> keys;
};

// The info block's keys ("LoadedSub", "LUT", "LUTSLOT1", ...) with their values, in text order.
using ProjectInfoValues = std::vector<std::pair<std::string, std::string>>;

// What a project file becomes.
struct ProjectScript {
    enum Kind {
        Document, // a well-formed project document (any root): text is the generated text
        LuaText,  // not XML: text is the file's text
        Damaged,  // XML that is not well-formed or holds a document type: refused
    };
    Kind kind = LuaText;
    std::string text;
    // Where the info block begins in text (npos: search for it).
    size_t infoStart = std::string::npos;
    // The root's "Version" as written, for documents.
    std::optional<std::string> version;
    std::vector<ProjectPlaylistRecord> playlists;
    // A document's info block as the document holds it, byte for byte: applied in place of the
    // comment in text, which can hold no value with a line break, "[[" or "]]".
    ProjectInfoValues info;
    // Why a damaged file was refused.
    std::string problem;
};

// Translates the root element of a parsed project document: the generated text (empty for a root
// other than "PlxProj") with its info block and the play paths.
ProjectScript TranslateProjectDocument(_xmlNode* root);
// Parses length bytes of a project file and translates them (see ProjectScript).
ProjectScript TranslateProjectText(const char* text, size_t length);

// The version named by the text's "Project file version:" line (ASCII case ignored): the text
// between the next two single quotes, at most 99 characters; nullopt when there is none.
std::optional<std::string> FindProjectFileVersion(const char* text, size_t length);
// Whether the version is newer than kProjectFileVersion: split at the first "."; each part read as
// a decimal integer, a minor part of one character counting ten times ("3.1" is 3.10).
bool IsProjectVersionNewer(const std::string& version);

// Gives the project the info block's values: the first non-empty "LoadedSub", "LoadedTrack",
// "HistoryCount", "LUTPath" and "GuidePath", every "LUT" and "GUIDE" in order, then the first of
// "LUTSLOT1".."LUTSLOT5" and "GUIDESLOT1".."GUIDESLOT5" (keys compared ignoring ASCII case).
void ApplyProjectInfo(PlxProject* project, const ProjectInfoValues& values);

// Reads the project file (null: asks for one) into a new open project, which is returned; null
// when the user cancels, the file cannot be read, is damaged or too new. lock: take the project's
// lock (also when "AUTOLOCK" is on); readOnly: open it read-only. See ProjectLoader.cpp.
PlxProject* ReadProjectXml(App_Plx* application, const char* path, bool lock, bool readOnly);
