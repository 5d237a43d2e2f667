#include "project/ProjectServices.h"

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
