// The reply text of a farm server's batch: job and slave entries and their row texts.
#include "FuzzSupport.h"
#include "farm/FarmLists.h"
#include "farm/FarmProtocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const FarmReply reply = DecodeFarmReply(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const FarmJob& job : reply.jobs)
        JobRowTexts(job);
    int32_t row = 0;
    for (const FarmSlave& slave : reply.slaves)
        SlaveRowTexts(slave, row++);
    IsCompRunning(reply.jobs, "comp");
    CompFarmPercent(reply.jobs, "comp");
    return 0;
}
