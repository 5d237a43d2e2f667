/*
 * Turns dropped file names, folders and frame patterns into media items of a project. The entry
 * points reduce their input to a list of names for DropItems, which groups them into sequences,
 * builds a loader graph for each accepted one and hands the item to AddItem. A dropped image can
 * take a detour: DropItems calls DropSequence to find the rest of its sequence on disk, which
 * comes back into DropItems through DropFileList. New items are appended to the caller's vector,
 * and DropItems returns whether that vector is non-empty, so items already in it count too.
 */
#include "RenderDevices/LowLevel2/Files.h"
#include "RenderDevices/LowLevel2/FramePattern.h"
#include "RenderDevices/LowLevel2/PathMapHost.h"
#include "RenderDevices/LowLevel2/PathMapping.h"
#include "RenderDevices/LowLevel2/PathStrings.h"
#include "RenderDevices/LowLevel2/SequenceList.h"
#include "app/App_Plx.h"
#include "media/formats/ImageTypes.h"
#include "media/items/ThumbItem.h"
#include "platform/StringUtil.h"
#include "project/GraphServices.h"
#include "project/document/PlxProject.h"
#include "project/document/ProjectDrops.h"
#include "script/core/ScriptVal.h"
#include "settings/ConfigKeys.h"
#include "views/DropLists.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

// A heap path from the path layer as a string (freed here); empty for null.
std::string DropTakeText(char* text) {
    std::string out = text ? text : "";
    std::free(text);
    return out;
}

std::string DropSlashes(std::string text) {
    for (char& c : text)
        if (c == '/') c = '\\';
    return text;
}

constexpr int64_t kDropMaxPatternFrames = 100000;
constexpr int32_t kDropProbeLimit = 500;

} // namespace

bool IsDropAccepted(const char* name) {
    if (!name) return false;
    return ImageTypeFromName(name) != 0 || MovieTypeFromName(name) != 0 || FindNoCase(name, ".mov") ||
           FindNoCase(name, ".mp4") || FindNoCase(name, ".avi") || FindNoCase(name, ".r3d") ||
           CompTypeFromName(name) != 0;
}

// Known is not the same as accepted: the .plxprj extension is tested here but not in
// IsDropAccepted. A name without a dot is refused at once, so strcasecmp gets a real extension.
bool IsDropKnown(const char* name) {
    if (!name) return false;
    const char* dot = std::strrchr(name, '.');
    if (!dot) return false;
    return ImageTypeFromName(name) != 0 || MovieTypeFromName(name) != 0 || CompTypeFromName(name) != 0 ||
           EdlTypeFromName(name) != 0 || ScriptTypeFromName(name) != 0 || strcasecmp(dot, ".plxprj") == 0;
}

// The return value is true on every path, so a caller has to look at item->library, which is null
// when the library or its main graph could not be made. A null sequence still gives a library,
// with no media in its loader.
bool BuildItemLoaderGraph(Thumb_Render* item, FileSequence* sequence, int32_t length) {
    if (!ThePlx || !ThePlx->activeProject || !item) return true;
    GraphServices& graph = Graph();
    char name[32];
    std::snprintf(name, sizeof name, "libi_%d", std::rand());
    GraphLibB* library = graph.libbAdd(ThePlx->activeProject->RenderEngine, name);
    BaseGraph* main = library ? graph.GraphAdd(library, "compi") : nullptr;
    if (!main) {
        if (library) graph.ReleaseLibrary(library);
        item->library = nullptr;
        return true;
    }
    BaseNode* loader =
        graph.GraphCreateNode(main, "Loader", nullptr); // named "Loader1", where lookups find it
    if (loader) graph.GraphConnectIO(loader, main, "out1", 3);
    int32_t mediaLength = 0;
    if (loader && sequence) {
        const LogLinConversion& conversion = GetLogLinConversion();
        graph.SetConversion(loader, conversion.bypass, conversion.blackLevel, conversion.whiteLevel,
                            conversion.stockGamma, conversion.conversionGamma);
        const char* first = sequence->Seek(0);
        bool hasMedia = false;
        if (first && CompTypeFromName(first) == 2) {
            std::string path = DropTakeText(sequence->GetFullPath(0));
            StrBuf expanded;
            ExpandPathMaps(expanded, path.c_str());
            if (expanded.Text() && *expanded.Text()) graph.AddRef(loader, expanded.Text(), path.c_str(), 0);
            LoaderMedia media;
            graph.ReadLoader(loader, &media);
            // The first reference's sequence is preferred and the loader's own is the fallback. If
            // its first file is a movie, that movie has to be opened on the loader as well.
            FileSequence* output = media.references.empty() ? nullptr : media.references.front().sequence;
            if (!output) output = media.sequence;
            if (output && output->Seek(0) && MovieTypeFromName(output->Seek(0)) != 0) {
                std::string moviePath = DropTakeText(output->GetFullPath(0));
                StrBuf movieExpanded;
                ExpandPathMaps(movieExpanded, moviePath.c_str());
                if (graph.OpenMovie(loader, movieExpanded.Text(), moviePath.c_str()))
                    graph.SetMovieOption(loader, 0);
            }
            hasMedia = output != nullptr || !media.references.empty();
        } else if (first && ImageTypeFromName(first) != 0) {
            // The loader gets its own copy, since the sequence passed in comes from a SequenceList
            // that is local to DropItems.
            graph.SetSequence(loader, new FileSequence(*sequence));
            hasMedia = true;
        } else if (first) {
            std::string path =
                std::string(sequence->GetRealFolder() ? sequence->GetRealFolder() : "") + first;
            StrBuf expanded;
            ExpandPathMaps(expanded, path.c_str());
            if (expanded.Text() && *expanded.Text() &&
                graph.OpenMovie(loader, expanded.Text(), path.c_str())) {
                graph.SetStartFrame(loader, length);
                if (length == 0) graph.SetMovieOption(loader, 0);
            }
            hasMedia = true;
        }
        if (hasMedia) mediaLength = graph.GetLength(loader);
    }
    // A positive length from the caller wins: 48 for media of length 100 sets the range 0 to 48,
    // while 0 sets 0 to 100.
    if (length <= 0) length = mediaLength;
    graph.SetLibRange(library, 0, length > 0 ? length : 0);
    // A library the item already had is released only now that the new one is complete.
    if (item->library && item->library != library) graph.ReleaseLibrary(item->library);
    item->library = library;
    item->node = loader;

    std::string libraryName = sequence && sequence->GetPrefix() ? sequence->GetPrefix() : "";
    // Without a prefix the file name is used. The temporary string lives until the end of the
    // statement, so FindFileName's pointer into it is still valid when copied.
    if (libraryName.empty() && sequence)
        libraryName = FindFileName(DropTakeText(sequence->GetFullPath(0)).c_str());
    // "0001.exr" becomes "_0001.exr", so the library name does not start with a digit.
    if (!libraryName.empty() && libraryName[0] >= '0' && libraryName[0] <= '9') libraryName.insert(0, "_");
    // AddItem names an unnamed item after its library, so the rename has to come before the item
    // is added.
    if (!libraryName.empty())
        graph.RenameLib(ThePlx->activeProject->RenderEngine, library, libraryName.c_str());
    return true;
}

// forcedLength reaches only the sequences given to makeItem in the second loop; single stills and
// images sent through DropSequence pass 0 and take the length of their media. The route for single
// stills posts no events either.
bool PlxProject::DropItems(DropList& list, std::vector<Thumb_Item*>& items, int32_t forcedLength, bool events,
                           bool preGrouped) {
    auto makeItem = [&](FileSequence* sequence, int32_t length) {
        auto* item = new Thumb_Render(RenderEngine, this); // our reference, handed to AddItem
        item->SetCreationTime(nullptr);
        item->SetCreationUser(UserName);
        BuildItemLoaderGraph(item, sequence, length);
        if (!item->library) {
            item->DecRef();
            return;
        }
        AddItem(item); // takes our reference
        items.push_back(item);
    };

    if (list.fileDrop && list.eachStillAlone) {
        std::printf("dropping still images\n");
        for (const std::string& name : list.names) {
            // A list of its own for each name keeps neighbours apart: shot.0001.exr and
            // shot.0002.exr become two items instead of one sequence.
            SequenceList single;
            single.AddName(name.c_str());
            single.Build();
            for (FileSequence* sequence = single.First(); sequence; sequence = single.Next()) {
                const char* first = sequence->Seek(0);
                if (first && IsDropAccepted(first)) makeItem(sequence, 0);
            }
        }
        return !items.empty();
    }

    SequenceList sequences;
    if (preGrouped) {
        sequences.BuildSingle(list.names);
    } else {
        for (const std::string& name : list.names)
            sequences.AddName(name.c_str());
        sequences.Build();
    }
    for (FileSequence* sequence = sequences.First(); sequence; sequence = sequences.Next()) {
        const char* first = sequence->Seek(0);
        if (!first) continue;
        std::string file = first;
        // Posted before the acceptance test, so scripts also hear of files that get no item.
        if (events && ThePlx) {
            ScriptVal event(SVT_Table);
            event["Filename"] = file.c_str();
            event["Path"] = sequence->GetFolder() ? sequence->GetFolder() : "";
            event["Count"] = static_cast<double>(sequence->GetCount());
            event["Known"] = IsDropKnown(file.c_str());
            ThePlx->PostAction(3, "DropFiles", this, nullptr, &event);
        }
        if (!IsDropAccepted(file.c_str())) {
            std::printf("Skipping file '%s'\n", file.c_str());
            continue;
        }
        // One dropped frame stands for its whole sequence, so its folder is searched for the
        // others. The nested DropItems call works on a new DropList from DropFileList, so this
        // list's flags do not carry over.
        if (list.fileDrop && !list.eachStillAlone && ImageTypeFromName(file.c_str()) != 0) {
            std::string path = DropTakeText(sequence->GetFullPath(0));
            DropSequence(path.c_str(), items);
            continue;
        }
        makeItem(sequence, forcedLength);
    }
    std::fflush(stdout);
    return !items.empty();
}

bool PlxProject::DropFileList(std::vector<std::string> names, std::vector<Thumb_Item*>& items,
                              int32_t forcedLength, bool preGrouped) {
    DropList list;
    list.names = std::move(names);
    return DropItems(list, items, forcedLength, false, preGrouped);
}

// Adds the sequence on disk that holds the file at path. The result is false when no sequence
// holds it, or when path has no folder part or is itself just a folder.
bool PlxProject::DropSequence(const char* path, std::vector<Thumb_Item*>& items) {
    if (!path) return false;
    ScriptVal table(SVT_Table);
    if (PathMapHost* host = GetPathMapHost()) host->BuildMapTable(this, table);
    std::string folder = DropTakeText(GetFolder(path, true));
    if (folder.empty() || folder == path) return false;
    std::vector<std::string> names;
    if (CompTypeFromName(path) != 0) {
        names.emplace_back(path);
    } else {
        StrBuf real;
        // The scan uses the real folder, while the names are kept under its unmapped form, so the
        // folder is converted both ways. A null result falls back to the folder as given.
        MapPathWithTable(real, folder.c_str(), table);
        StrBuf mapped;
        UnmapPathWithTable(mapped, real.Text() ? real.Text() : folder.c_str(), table);
        std::string stored = mapped.Text() && *mapped.Text() ? mapped.Text() : folder;
        for (const auto& list : ScanFolderToDropLists(real.Text() ? real.Text() : folder.c_str()))
            for (const std::string& name : list->names)
                names.push_back(stored + FindFileName(name.c_str()));
    }
    SequenceList sequences;
    for (const std::string& name : names)
        sequences.AddName(name.c_str());
    sequences.Build();
    const char* wanted = FindFileName(path);
    bool result = false;
    if (!wanted || !*wanted) return false;
    for (FileSequence* sequence = sequences.First(); sequence; sequence = sequences.Next()) {
        if (!sequence->HasFile(path)) continue;
        std::vector<std::string> files;
        for (int64_t n = 0; n < sequence->GetCount(); ++n)
            files.push_back(DropTakeText(sequence->GetFullPath(n)));
        result = DropFileList(std::move(files), items, 0, false);
    }
    return result;
}

// Tries to leave at least one item: a pattern that is skipped or yields no names gets an empty
// item, unless the caller's vector already held something.
bool PlxProject::DropPattern(const char* pattern, std::vector<Thumb_Item*>& items) {
    if (!pattern) pattern = "";
    if (App && App->loadTotal > 0) App->StepLoadProgress();
    std::string text = DropSlashes(pattern);
    FramePattern frames(text.c_str());
    // Checked before the names are collected, so a huge range never fills the vector: 100000
    // frames pass, 100001 are skipped.
    if (frames.GetFrameCount() > kDropMaxPatternFrames) {
        std::printf("\n\nWARNING: Pattern '%s' matches for %d files. Skipping.\n\n", text.c_str(),
                    static_cast<int>(frames.GetFrameCount()));
        std::fflush(stdout);
    } else {
        std::vector<std::string> names;
        for (int64_t n = 0; n < frames.GetFrameCount(); ++n)
            names.push_back(DropTakeText(frames.GetFileName(static_cast<uint32_t>(n))));
        if (!names.empty()) DropFileList(std::move(names), items, 0, true);
    }
    if (items.empty())
        if (Thumb_Item* item = CreateEmptyItem()) items.push_back(item);
    return !items.empty();
}

// Looks on disk for the frames of a pattern, with "Comp:" standing for the folder of compPath.
// Once files are found the result is true, whatever DropFileList makes of them.
bool PlxProject::DropPatternKestrun(const char* compPath, const char* pattern, int32_t startFrame,
                                    std::vector<Thumb_Item*>& items) {
    if (!compPath || !pattern) return !items.empty();
    std::string compFolder = DropTakeText(GetFolder(compPath, true));
    ScriptVal table(SVT_Table);
    table["Comp:"] = compFolder.c_str();
    StrBuf mapped;
    MapPathWithTable(mapped, pattern, table);
    std::string path = DropSlashes(mapped.Text() ? mapped.Text() : pattern);
    int32_t digits = 4;
    int32_t width = 0;
    std::string split = SplitFrameNumber(path.c_str(), &digits, &width);
    CompPathToPattern(split, nullptr);
    if (width > 0) digits = width;
    // Only the first # gives way to the number: "shot_#.exr" with four digits and frame 7 is
    // looked up as "shot_0007.exr". Without a # nothing is probed.
    size_t marker = split.find('#');
    std::vector<std::string> files;
    if (marker != std::string::npos) {
        std::string before = split.substr(0, marker), after = split.substr(marker + 1);
        bool found = false;
        // After the first hit the run ends at the first gap: from start 1, with files 10 to 20 and
        // 22 on disk, 10 to 20 are taken. The start frame is always tried, so a start of 1001
        // probes that one frame and stops if it is missing.
        for (int64_t frame = startFrame;; ++frame) {
            // Until a frame is found: up to frame 500, and never more frames than frames 1 to
            // 500 are, so that a start far below 0 does not probe for ever.
            if (!found && frame > startFrame &&
                (frame > kDropProbeLimit || frame - startFrame >= kDropProbeLimit))
                break;
            char number[32];
            std::snprintf(number, sizeof number, "%0*lld", digits, static_cast<long long>(frame));
            std::string file = before + number + after;
            if (PathExists(file.c_str())) {
                found = true;
                files.push_back(file);
            } else if (found) {
                break;
            }
        }
    }
    if (!files.empty()) {
        DropFileList(std::move(files), items, 0, false);
        return true;
    }
    return !items.empty();
}

// Only the first list of the scan is dropped, and its own flags decide how DropItems treats the
// names.
bool PlxProject::DropFolder(const char* folder, std::vector<Thumb_Item*>& items) {
    auto lists = ScanFolderToDropLists(folder);
    if (lists.empty()) return false;
    return DropItems(*lists.front(), items, 0, false, false);
}

// AddItem takes the one reference, so the returned pointer is borrowed from the project. Null
// means the library could not be created.
Thumb_Item* PlxProject::CreateEmptyItem() {
    auto* item = new Thumb_Render(RenderEngine, this); // our reference, handed to AddItem
    item->SetCreationTime(nullptr);
    item->SetCreationUser(UserName);
    if (!item->CreateLibrary(RenderEngine)) {
        item->DecRef();
        return nullptr;
    }
    AddItem(item);
    return item;
}
