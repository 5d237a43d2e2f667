#pragma once
// The pure rules behind the application's start-up limits: the frame cache's memory budget and
// the process priority class.
#include <cstdint>

// The frame cache budget in bytes: total (bytes of physical memory) capped at forcedMegabytes
// when that is above 0 and smaller, minus the reserve, times percentage / 100 (truncated), at
// most total minus reserve, and never below 200,000,000. forced (optional) tells whether the cap
// applied; cappedTotal (optional) receives the total after the cap.
int64_t ComputeMemoryBudget(int64_t total, int64_t forcedMegabytes, int64_t reserve, int32_t percentage,
                            bool* forced = nullptr, int64_t* cappedTotal = nullptr);

enum class PriorityClass { Normal, AboveNormal, High };
// The class the "PRIORITY" setting selects: 0 normal, 1 above normal, 2 high; any other value
// high.
PriorityClass SelectPriorityClass(int32_t setting);
// The nice value of a class on Linux: 0, -5 and -10.
int PriorityNiceValue(PriorityClass priority);
// Sets the process's nice value to the class's; a refused change keeps the current value and
// logs one diagnostic line. True when the process runs at the class afterwards.
bool ApplyPriorityClass(PriorityClass priority);
