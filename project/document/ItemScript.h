#pragma once
// Media items as Lua text: how a loader's media is described (a file, a frame pattern or a movie),
// the one drop call that makes the item again, and the variable name a library's item gets in
// generated text. The project's AppendItemScript (PlxProject.h) gives the complete lines.
//
// Threads: main thread.
#include "platform/StrBuf.h"
#include "project/GraphServices.h"

#include <memory>
#include <string>

enum class MediaDescription { None, File, Pattern, Movie };

// The media of a loader record, as the item's script lines and the project file both give it: the
// first reference's sequence, else the loader's; one file gives its real folder and name, several
// files the pattern of ProjectFramePattern (ProjectDocument.h); else a movie gives its reader's file
// name. The text gets every '/' turned into '\'. None leaves text empty.
MediaDescription DescribeLoaderMedia(const LoaderMedia& media, std::string& text);

// The loader's settings beyond its media, as both the script lines and the project file keep them:
// whether the aspect or speed differs from 1, 1, 0; the stereo setting as call arguments (empty
// when it is one character or less, or cannot be formatted); and the output index of reference n
// (the selected reference output for the first, the reference's own for the others).
bool LoaderHasSettings(const LoaderMedia& media);
std::string LoaderStereoArgs(const LoaderMedia& media);
int32_t LoaderReferenceOutput(const LoaderMedia& media, size_t n);

// One drop call without receiver ("DropFiles( ... )" or "DropPattern( ... )"); empty text for a
// loader without media or a node that is no loader.
std::unique_ptr<StrBuf> BuildItemDropScript(BaseNode* loader);

// The Lua variable for a library's item: the name itself when it is an identifier that is no Lua
// keyword and none of the generated texts' own names (App, app, proj, sub, track, clip, item,
// tempitem); otherwise "item_" followed by the name with every byte that is no ASCII letter, digit
// or '_' made '_'.
std::string LuaItemVariable(const char* name);
