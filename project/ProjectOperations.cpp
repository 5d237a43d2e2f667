#include "project/ProjectOperations.h"

namespace {
ProjectOperations s_None;
ProjectOperations* s_Current = &s_None;
} // namespace

ProjectOperations& ProjectOps() {
    return *s_Current;
}

void SetProjectOperations(ProjectOperations* operations) {
    s_Current = operations ? operations : &s_None;
}
