#pragma once
// DropList: one request to drop files into a project: the names in drop order with the folder they
// came from and the two flags of the drop gesture. ScanFolderToDropLists gathers the files of a
// folder into such lists.
//
// Threads: main thread (the lists belong to the caller).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct DropList {
    std::string text;               // the folder the names came from; empty for a plain list
    std::vector<std::string> names; // file names (paths) in drop order
    // Files dropped one by one onto a window, or the file named on the command line: a dropped
    // still brings its whole sequence.
    uint8_t fileDrop = 0;
    // Ctrl alone held while dropping: with fileDrop, every dropped file is an item of its own.
    uint8_t eachStillAlone = 0;
};

// The files of the folder (path-map prefixes allowed), without its subfolders: one list per folder
// walked, in the scanner's walk order, each with the folder as its text, the files' full paths as
// its names and the file-drop flag set. Folders without files give no list.
std::vector<std::unique_ptr<DropList>> ScanFolderToDropLists(const char* folder);
