// Linking the project operations installs them: every program that links plxProjectOps takes the
// whole library, this file with it, and its initializer makes these operations the ones that
// ProjectOps() answers.
#include "project/operations/ProjectOps.h"

PlxProjectOperations& InstalledProjectOperations() {
    static PlxProjectOperations operations;
    return operations;
}

extern const int plxProjectOpsInstalled;
const int plxProjectOpsInstalled = (SetProjectOperations(&InstalledProjectOperations()), 1);
