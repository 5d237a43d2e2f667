#pragma once
// Writing comps, the documents of the compositing application: the comp made for a clip, the
// Loader tools put on the clipboard, the reference data in a comp's custom data, and renumbered
// Saver output folders. The texts keep the internal path form (backslashes, "Comp:"); every string
// is written as a Lua literal that reads back byte for byte, so a quote in a name cannot break
// the comp the compositing application evaluates.
//
// The values come from the project and its graph through the callers: this layer sees neither.
// Rewritten comps go to a temporary file that replaces the comp when complete, so a failed write
// leaves the old comp.
//
// Threads: main thread (the Loader counter is process-wide).
#include <cstdint>
#include <string>
#include <vector>

// The project's side of a comp: its name and its stored paths (internal form, path maps not yet
// expanded). An empty path is one the project does not hold.
struct CompProjectInfo {
    std::string name;
    std::string file;
    std::string chatFolder;
    std::string annotationFolder;
};

// What the comp for a clip is made of.
struct ClipCompValues {
    bool hasClip = false; // the clip exists: its points give the comp's length
    double clipIn = 0, clipOut = 0;
    int32_t mediaLength = 0;       // frames of the movie, or files of the sequence
    int32_t mediaIn = 0;           // the version's media in point; 0 when the clip has no such version
    std::string mediaPath;         // the movie, or the first file of the sequence
    std::string compFolder;        // the folder the comp is written to, with its closing backslash
    int32_t width = 0, height = 0; // the project's frame size
    CompProjectInfo project;
};

// The comp's length in frames: the clip's out minus in point (both truncated) when the clip
// exists and they differ, else the media length.
int32_t ClipCompLength(const ClipCompValues& values);
// The whole comp text for a clip. A project without a chat or annotation folder (never saved)
// gets the custom data with four empty strings and a level-1 warning.
std::string BuildClipCompText(const ClipCompValues& values);

// What one Loader tool on the clipboard is made of.
struct LoaderToolValues {
    std::string file; // the movie, or the first file of the sequence (real path)
    bool movie = false;
    int32_t frames = 0; // frames of the movie, or files of the sequence
    double clipIn = 0, clipOut = 0;
    int32_t mediaIn = 0; // the version's media in point; 0 without that version
};

// Appends one Loader tool numbered by the process-wide counter, which goes back to 1 when the
// text is shorter than 10 characters as the call begins and rises by one after every tool.
void AppendLoaderTool(std::string& text, const LoaderToolValues& values);
// Puts the process-wide counter back to 1 when the text is shorter than 10 characters.
void ResetLoaderCounterFor(const std::string& text);
// The clipboard text around Loader tools (the header is 23 characters long: tools appended to it
// keep counting from the previous copy).
std::string LoaderClipboardText(const std::string& tools);
constexpr const char* kLoaderClipboardHeader = "{\n\tTools = ordered() {\n";

// Rewrites the six reference lines of the comp's custom data ("Pallex", "Project", "Location",
// "AnnotationPath", "ChatPath", "ReferenceName" on the lines after "CustomData", at most six lines
// after it) from the project and the reference name, prints the lines and writes the comp. A path
// the project does not hold keeps its line. False, the file untouched, when a key is missing or too
// far away, or the comp could not be written.
bool AddCompReferenceInfo(const char* compPath, const CompProjectInfo& project, const char* referenceName,
                          const std::string& text);

// Gives every Saver of each comp its next numbered output folder ("saver" becomes "saver01",
// "saver01" becomes "saver02") and creates the folders. False when any comp could not be read or
// written.
bool WriteCompSavers(const std::vector<std::string>& compPaths);
// The value of one Saver "Filename" with the next folder number (the value in its comp form,
// quotes included).
std::string NextSaverValue(const std::string& value);
