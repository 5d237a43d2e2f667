#pragma once
// The restricted run of a project file's script. A project file comes from outside, so its
// script sees nothing but "App():Project()" (the project being loaded), runs a bounded number
// of steps for a bounded time in a bounded amount of memory, and may call only the object API's
// methods that build the model or read it: any other call is refused and stops the script.
//
// Threads: main thread (the flag may be read from any thread).
#include <cstddef>
#include <cstdint>
#include <string>

// How the last restricted run ended.
enum class RestrictedRunEnd {
    NotRun,    // no runner for the language
    Finished,  // the script ran to its end
    LoadError, // the text is no valid script: nothing ran
    RunError,  // a script error stopped it (what it built stays)
    StepLimit, // stopped at the step bound (what it built stays)
    TimeLimit, // stopped at the time bound, ProjectLoadSeconds (the load fails)
    Refused,   // it called a method a project file may not call (RestrictedRefusedCall)
};

// Steps (virtual-machine instructions) a project script may take: far above what a project of
// 10,000 clips needs. Tests lower it.
constexpr int64_t kRestrictedLoadStepLimit = 400'000'000;
// Memory the script's state may hold.
constexpr size_t kRestrictedLoadMemoryLimit = size_t(1) << 30;

// Whether a restricted run is active now.
bool RestrictedLoadActive();
// The step bound in force (kRestrictedLoadStepLimit until set; 0 or less: the constant again).
int64_t RestrictedLoadStepLimit();
void SetRestrictedLoadStepLimit(int64_t steps);
// The end of the last restricted run.
RestrictedRunEnd LastRestrictedRunEnd();

// The call that the last restricted run was refused ("Clip:VersionSaveCDL"); empty when none.
std::string RestrictedRefusedCall();

// For the runner and App_Plx::RunScript: marks the run's span and records its end.
void SetRestrictedLoadActive(bool active);
void SetLastRestrictedRunEnd(RestrictedRunEnd end);
// For the object tables and the runner: records a refused call (the first of a run counts), and
// forgets it when a run begins.
void NoteRestrictedRefusal(const char* call);
void ClearRestrictedRefusal();
