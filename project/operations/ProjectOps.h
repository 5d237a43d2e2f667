#pragma once
// The project operations of the application: what ProjectOps() answers in a program that links
// plxProjectOps. Each operation fills its member as it comes; the rest keep the do-nothing form.
//
// Threads: main thread only.
#include "project/ProjectOperations.h"

class PlxProjectOperations : public ProjectOperations {
public:
};

// The installed instance (the one ProjectOps() answers once the library is linked).
PlxProjectOperations& InstalledProjectOperations();
