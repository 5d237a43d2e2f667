/*
 * Holds the current operations behind a pointer that is never null, so ProjectOps dereferences it
 * without a check.
 */
#include "project/ProjectOperations.h"

namespace {
ProjectOperations s_NoOperations;
ProjectOperations* s_CurrentOperations = &s_NoOperations;
} // namespace

ProjectOperations& ProjectOps() {
    return *s_CurrentOperations;
}

void SetProjectOperations(ProjectOperations* operations) {
    s_CurrentOperations = operations ? operations : &s_NoOperations;
}
