#include "tools/ReviewTools.h"

DlgBox_Tool::Shown DlgBox_Tool::lastShown;

const std::string* KeyHelp::FindPage(int32_t context) const {
    auto found = pages.find(context);
    return found == pages.end() ? nullptr : &found->second;
}

void DlgBox_Tool::Show(int32_t kind, brelView* over, PlxProject* project) {
    lastShown.kind = kind;
    lastShown.over = over;
    lastShown.project = project;
    ++lastShown.count;
}
