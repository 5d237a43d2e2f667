/*
 * Keeps the last dialog message asked for and the review-tools services in force, both as
 * process-wide state. A do-nothing object stands in whenever no services are installed, so
 * ReviewTools always has an object to return.
 */
#include "tools/ReviewTools.h"
#include "tools/ReviewToolServices.h"

DlgBox_Tool::Shown DlgBox_Tool::lastShown;

const std::string* KeyHelp::FindPage(int32_t context) const {
    auto found = pages.find(context);
    return found == pages.end() ? nullptr : &found->second;
}

void DlgBox_Tool::Show(int32_t kind, brelView* over, PlxProject* project) {
    Show(kind, over, project, "");
}

void DlgBox_Tool::Show(int32_t kind, brelView* over, PlxProject* project, const char* text) {
    lastShown.text = text ? text : "";
    lastShown.kind = kind;
    lastShown.over = over;
    lastShown.project = project;
    // The count rises even when the same message is shown twice, so a caller can tell a repeat
    // from an old message.
    ++lastShown.count;
}

namespace {
ReviewToolServices s_NoTools;
// Set from a constant address, so it holds its value before other files' static initialisers run,
// and services installed from one of them are not overwritten later.
ReviewToolServices* s_Tools = &s_NoTools;
} // namespace

ReviewToolServices& ReviewTools() {
    return *s_Tools;
}

void SetReviewToolServices(ReviewToolServices* services) {
    s_Tools = services ? services : &s_NoTools;
}
