/*
 * Works out the frame cache's budget by plain arithmetic, and turns a priority setting into a
 * class, then a nice value, which ApplyPriorityClass alone sets on the process.
 */
#include "app/AppLimits.h"

#include "platform/Log.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/resource.h>

int64_t ComputeMemoryBudget(int64_t total, int64_t forcedMegabytes, int64_t reserve, int32_t percentage,
                            bool* forced, int64_t* cappedTotal) {
    const bool cap = forcedMegabytes > 0 && total > forcedMegabytes * 1048576;
    if (cap) total = forcedMegabytes * 1048576;
    if (forced) *forced = cap;
    if (cappedTotal) *cappedTotal = total;
    // Total 16e9, reserve 4e9 and 75 percent give 9e9; 150 percent gives 18e9, cut to 12e9 below.
    // A reserve above the total goes negative and ends at the floor.
    int64_t budget = (total - reserve) * percentage / 100;
    budget = std::min(budget, total - reserve);
    return budget <= 200000000 ? 200000000 : budget;
}

PriorityClass SelectPriorityClass(int32_t setting) {
    switch (setting) {
    case 0:
        return PriorityClass::Normal;
    case 1:
        return PriorityClass::AboveNormal;
    default:
        return PriorityClass::High;
    }
}

int PriorityNiceValue(PriorityClass priority) {
    switch (priority) {
    case PriorityClass::Normal:
        return 0;
    case PriorityClass::AboveNormal:
        return -5;
    case PriorityClass::High:
        return -10;
    }
    return 0;
}

bool ApplyPriorityClass(PriorityClass priority) {
    const int nice = PriorityNiceValue(priority);
    // getpriority can return -1 as a real nice value, so errno, cleared first, is what tells a
    // failure; after one, the change is still tried.
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, 0);
    if (errno == 0 && current == nice) return true;
    if (setpriority(PRIO_PROCESS, 0, nice) == 0) return true;
    LogPrintf(4, "process priority stays at nice %d: nice %d refused (%s)\n", current, nice, strerror(errno));
    return false;
}
