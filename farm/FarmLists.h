#pragma once
// What the farm manager panel does with the farm lists apart from drawing them: asking the client
// thread for fresh lists, taking over complete lists from the link state, the row texts of jobs and
// slaves, and the comp queries that tell the cut view whether a comp file is on the farm.
//
// Threads: main thread (the panel's side of FarmLinkState).
#include "farm/FarmClient.h"

#include <string>
#include <vector>

// Queues a job list request (and a slave list request when withSlaves) and wakes the client
// thread, after dropping what the received lists held. Nothing happens, and false is answered,
// while earlier requests still wait in the queue.
bool RequestFarmLists(FarmLink& link, bool withSlaves);

// Takes the received job list into jobs when its end marker arrived, and the same for the slaves:
// a list is only ever replaced by a complete one. Answers which lists were replaced.
struct FarmListsTaken {
    bool jobs = false;
    bool slaves = false;
};
FarmListsTaken TakeFarmLists(FarmLinkState& state, std::vector<FarmJob>* jobs,
                             std::vector<FarmSlave>* slaves);

// A time of the job list: "%d:%d", minutes and seconds of the seconds rounded half up (the seconds
// without a leading zero).
std::string FarmTimeText(float seconds);

// The texts of a job row, empty where the row shows nothing.
struct FarmJobRowTexts {
    std::string name;      // "<id>    <file name, abbreviated>"
    std::string frames;    // "<first>-<last>"
    std::string finished;  // the finished frames as sent
    std::string elapsed;   // only when the elapsed time is above 0
    std::string estimated; // the same, and not for a completed job
};
FarmJobRowTexts JobRowTexts(const FarmJob& job);
// A slave row: "<row + 1>    <name>", and "<first>-<last>" unless the slave reports no frames.
struct FarmSlaveRowTexts {
    std::string name;
    std::string frames;
};
FarmSlaveRowTexts SlaveRowTexts(const FarmSlave& slave, int32_t row);

// The comp queries over the panel's job records; names compare ignoring ASCII letter case, and a
// job without a file name matches nothing. Farming: some job of the name is not completed.
// Running: some job of the name is active. Percent: that of the first active job of the name, else
// 0.
bool IsCompFarming(const std::vector<FarmJob>& jobs, const char* name);
bool IsCompRunning(const std::vector<FarmJob>& jobs, const char* name);
int32_t CompFarmPercent(const std::vector<FarmJob>& jobs, const char* name);
