/*
 * Turns the scanner's callbacks into lists: a folder-begin call opens a list, and the file calls
 * after it fill that list through a scan state on the stack. Lists that got no file are removed at
 * the end.
 */
#include "views/DropLists.h"

#include "RenderDevices/LowLevel2/DirScanner.h"

namespace {

struct DropListsScan {
    std::vector<std::unique_ptr<DropList>> lists;
    // Points at the DropList itself, not into the vector, so it stays valid while lists grows.
    DropList* current = nullptr;
};

void DropListsFolderBegin(const char* fullName, const char*, void* userData) {
    auto* scan = static_cast<DropListsScan*>(userData);
    scan->lists.push_back(std::make_unique<DropList>());
    scan->current = scan->lists.back().get();
    scan->current->text = fullName ? fullName : "";
    scan->current->fileDrop = 1;
}

void DropListsFile(const char* fullName, const char*, void* userData) {
    auto* scan = static_cast<DropListsScan*>(userData);
    // A file reported before any folder still needs a list, so one with an empty folder text is
    // opened for it.
    if (!scan->current) DropListsFolderBegin("", "", userData);
    scan->current->names.emplace_back(fullName);
}

} // namespace

std::vector<std::unique_ptr<DropList>> ScanFolderToDropLists(const char* folder) {
    DropListsScan scan;
    if (!folder || !*folder) return {};
    DirScanner scanner(&scan);
    scanner.SetCallbacks(DropListsFile, DropListsFolderBegin, nullptr);
    scanner.Scan(folder, false);
    std::erase_if(scan.lists, [](const auto& list) { return list->names.empty(); });
    return std::move(scan.lists);
}
