/*
 * Moves farm lists between the link state and the panel, and turns decoded jobs and slaves into
 * row texts and answers about comps. RequestFarmLists queues the requests and wakes the client
 * thread; once decoded replies have set the done flags, TakeFarmLists hands the lists over. The
 * remaining functions keep no state and work only from the records passed to them.
 */
#include "farm/FarmLists.h"

#include "RenderDevices/LowLevel2/PathStrings.h"
#include "platform/StringUtil.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

bool SameCompName(const FarmJob& job, const char* name) {
    return name && !job.fileName.empty() && EqualsNoCase(job.fileName.c_str(), name);
}

} // namespace

bool RequestFarmLists(FarmLink& link, bool withSlaves) {
    FarmLinkState& state = link.State();
    {
        std::scoped_lock lock(state.requestLock);
        if (!state.requestQueue.empty()) return false; // the earlier requests were not taken yet
        // OnData appends, so entries left from an earlier exchange would otherwise stand in front
        // of the new list.
        state.receivedJobs.clear();
        if (withSlaves) state.receivedSlaves.clear();
        state.requestQueue.emplace_back(kFarmJobListRequest);
        if (withSlaves) state.requestQueue.emplace_back(kFarmSlaveListRequest);
    }
    link.Wake();
    return true;
}

FarmListsTaken TakeFarmLists(FarmLinkState& state, std::vector<FarmJob>* jobs,
                             std::vector<FarmSlave>* slaves) {
    FarmListsTaken taken;
    std::scoped_lock lock(state.requestLock);
    // The target is written only when the flag is set. Resetting the flag makes later calls leave
    // jobs alone until another end marker is decoded.
    if (state.jobsDone) {
        state.jobsDone = false;
        *jobs = std::move(state.receivedJobs);
        // A moved-from vector has no promised content, so it is emptied explicitly before OnData
        // appends to it again.
        state.receivedJobs.clear();
        taken.jobs = true;
    }
    if (state.slavesDone) {
        state.slavesDone = false;
        *slaves = std::move(state.receivedSlaves);
        state.receivedSlaves.clear();
        taken.slaves = true;
    }
    return taken;
}

// For example, 59.5 rounds to 60 and gives "1:0", and 125 gives "2:5".
std::string FarmTimeText(float seconds) {
    // In 64 bits: a farm's clock can send any int32, and the rounding must not overflow.
    const int64_t whole = int64_t(std::floor(double(seconds) + 0.5));
    char text[48];
    snprintf(text, sizeof text, "%lld:%lld", static_cast<long long>(whole / 60),
             static_cast<long long>(whole % 60));
    return text;
}

FarmJobRowTexts JobRowTexts(const FarmJob& job) {
    FarmJobRowTexts row;
    std::string path;
    if (!job.fileName.empty()) {
        // Sized for the whole path: the display form is never longer than the path and "...".
        path.resize(job.fileName.size() + 8);
        AbbreviatePath(job.fileName.c_str(), path.data(), path.size());
        // Cuts the buffer at the terminator; otherwise the row name would carry trailing null
        // characters.
        path.resize(strlen(path.c_str()));
    }
    row.name = std::to_string(job.id) + "    " + path;
    row.frames = std::to_string(job.firstFrame) + "-" + std::to_string(job.lastFrame);
    row.finished = job.finishedFrames;
    if (job.elapsedSeconds > 0) {
        row.elapsed = FarmTimeText(job.elapsedSeconds);
        if (job.state != kFarmJobCompleted) row.estimated = FarmTimeText(job.estimatedSeconds);
    }
    return row;
}

FarmSlaveRowTexts SlaveRowTexts(const FarmSlave& slave, int32_t row) {
    FarmSlaveRowTexts texts;
    // Widened before the addition, so the largest int32 row does not overflow.
    texts.name = std::to_string(int64_t(row) + 1) + "    " + slave.name;
    if (slave.firstFrame != kFarmSlaveNoFrames)
        texts.frames = std::to_string(slave.firstFrame) + "-" + std::to_string(slave.lastFrame);
    return texts;
}

// A crashed job still counts as farming, because only the completed state is excluded.
bool IsCompFarming(const std::vector<FarmJob>& jobs, const char* name) {
    for (const FarmJob& job : jobs)
        if (job.state != kFarmJobCompleted && SameCompName(job, name)) return true;
    return false;
}

bool IsCompRunning(const std::vector<FarmJob>& jobs, const char* name) {
    for (const FarmJob& job : jobs)
        if (job.state == kFarmJobActive && SameCompName(job, name)) return true;
    return false;
}

// A result of 0 can mean no active job or an active job at 0 percent; IsCompRunning tells the two
// apart.
int32_t CompFarmPercent(const std::vector<FarmJob>& jobs, const char* name) {
    for (const FarmJob& job : jobs)
        if (job.state == kFarmJobActive && SameCompName(job, name)) return job.percent;
    return 0;
}
