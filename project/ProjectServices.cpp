#include "project/ProjectServices.h"

#include <algorithm>

namespace {
ProjectServices s_NoServices;
ProjectServices* s_CurrentServices = &s_NoServices;
} // namespace

ProjectServices& Projects() {
    return *s_CurrentServices;
}

void SetProjectServices(ProjectServices* services) {
    s_CurrentServices = services ? services : &s_NoServices;
}

PlxProject* ProjectServices::GetProject(int64_t index) {
    const std::vector<PlxProject*> open = OpenProjects();
    if (open.empty()) return nullptr;
    return open[static_cast<size_t>(std::clamp<int64_t>(index, 0, int64_t(open.size()) - 1))];
}
