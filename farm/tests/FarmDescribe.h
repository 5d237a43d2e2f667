#pragma once
// The decoded farm records as text, for comparing them in tables of cases.
#include "farm/FarmProtocol.h"

#include <string>

// One line per record: "job <id> <first>-<last> s<state> p<percent> t<elapsed>/<eta> '<file>'
// '<finished>' [log|lines]" and "slave '<name>' s<status> <first>-<last>", then the done flags.
inline std::string Describe(const FarmReply& reply) {
    std::string text;
    for (const FarmJob& job : reply.jobs) {
        text += "job " + std::to_string(job.id) + " " + std::to_string(job.firstFrame) + "-" +
                std::to_string(job.lastFrame) + " s" + std::to_string(job.state) + " p" +
                std::to_string(job.percent) + " t" + std::to_string(int(job.elapsedSeconds)) + "/" +
                std::to_string(int(job.estimatedSeconds)) + " '" + job.fileName + "' '" + job.finishedFrames +
                "' [";
        for (size_t i = 0; i < job.logLines.size(); ++i)
            text += (i ? "|" : "") + job.logLines[i];
        text += "]\n";
    }
    for (const FarmSlave& slave : reply.slaves)
        text += "slave '" + slave.name + "' s" + std::to_string(slave.status) + " " +
                std::to_string(slave.firstFrame) + "-" + std::to_string(slave.lastFrame) + "\n";
    if (reply.jobsDone) text += "jobs done\n";
    if (reply.slavesDone) text += "slaves done\n";
    return text;
}
