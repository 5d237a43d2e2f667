#include "project/ProjectServices.h"

#include <algorithm>

namespace {
ProjectServices s_None;
ProjectServices* s_Current = &s_None;
} // namespace

ProjectServices& Projects() {
    return *s_Current;
}

void SetProjectServices(ProjectServices* services) {
    s_Current = services ? services : &s_None;
}

PlxProject* ProjectServices::GetProject(int64_t index) {
    const std::vector<PlxProject*> open = OpenProjects();
    if (open.empty()) return nullptr;
    return open[static_cast<size_t>(std::clamp<int64_t>(index, 0, int64_t(open.size()) - 1))];
}
