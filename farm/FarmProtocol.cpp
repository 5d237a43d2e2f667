/*
 * Builds the request texts for deleting and rushing a job, and decodes the tagged text of the
 * farm's replies. DecodeFarmReply walks a reply from front to back, cuts out job and slave blocks
 * with ReadTaggedBlock and passes them to DecodeFarmJob and DecodeFarmSlave. Those look up each
 * field by its key, take the text between the brackets that follow and, for numbers, convert it
 * with ReadFarmNumber. Nothing is kept between calls, and a field whose key is missing keeps its
 * default.
 */
#include "farm/FarmProtocol.h"

#include <cstdio>
#include <limits>

namespace {

constexpr std::string_view kJobEntryStart = "JOBENTRYSTART";
constexpr std::string_view kJobEntryEnd = "JOBENTRYEND";
constexpr std::string_view kJobEntriesDone = "JOBENTRIESDONE";
constexpr std::string_view kSlaveEntryStart = "SLAVEENTRYSTART";
constexpr std::string_view kSlaveEntryEnd = "SLAVEENTRYEND";
constexpr std::string_view kSlaveEntriesDone = "SLAVEENTRIESDONE";

bool IsFarmSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The value of key at its first occurrence in block; false when the key, its brackets or the
// value are missing.
bool FindKeyValue(std::string_view block, std::string_view key, std::string* value) {
    // Keys are found by plain text search, so their order in the block does not matter. The value
    // comes from the first '[' after the key, whether or not it follows directly.
    const size_t at = block.find(key);
    if (at == std::string_view::npos) {
        value->clear();
        return false;
    }
    return ExtractBracketValue(block.substr(at), value);
}

// A missing key or empty brackets leave the field as it was, so the caller's default survives.
// Brackets holding text without digits do overwrite it, with 0.
void ReadNumberKey(std::string_view block, std::string_view key, int32_t* field) {
    std::string value;
    if (FindKeyValue(block, key, &value)) *field = ReadFarmNumber(value);
}

void ReadTextKey(std::string_view block, std::string_view key, std::string* field) {
    std::string value;
    if (FindKeyValue(block, key, &value)) *field = std::move(value);
}

} // namespace

// The longest id, -2147483648, makes a text of 33 characters, so the buffer cannot cut it short.
std::string FarmJobDeleteRequest(int32_t id) {
    char text[64];
    snprintf(text, sizeof text, "JOBDELSTART[%d]JOBDELEND", id);
    return text;
}

std::string FarmJobRushRequest(int32_t id) {
    char text[64];
    snprintf(text, sizeof text, "JOBRUSHSTART[%d]JOBRUSHEND", id);
    return text;
}

// Skips leading white space, takes one optional sign and stops at the first character that is not
// a digit: " -12ab" gives -12, and text without digits gives 0. Values outside the int32 range are
// clamped to its nearer end.
int32_t ReadFarmNumber(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && IsFarmSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Accumulated as a negative number, whose range holds the int32 minimum.
    constexpr int64_t kLowest = std::numeric_limits<int32_t>::min();
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 - (text[i] - '0');
        // One below the minimum marks an overflow. Ten times that still fits in 64 bits and lies
        // below the range again, so a digit string of any length ends up clamped instead of
        // wrapping.
        if (value < kLowest) value = kLowest - 1; // saturated; stays below the range
    }
    if (negative) return value < kLowest ? std::numeric_limits<int32_t>::min() : int32_t(value);
    // 2147483648 is held as -2147483648, which the saturation above lets through, so the positive
    // side needs its own test and gives 2147483647.
    return -value > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                        : int32_t(-value);
}

// A value ends at the first ']' after its '[', so it cannot contain that character itself:
// "JOBID[7]" gives "7". Empty brackets count as a missing value, and value is left empty whenever
// the answer is false.
bool ExtractBracketValue(std::string_view text, std::string* value) {
    value->clear();
    const size_t open = text.find('[');
    if (open == std::string_view::npos) return false;
    const size_t close = text.find(']', open + 1);
    if (close == std::string_view::npos || close == open + 1) return false;
    value->assign(text.substr(open + 1, close - open - 1));
    return true;
}

// On success rest moves past the end tag and the result counts both tags: a job entry holding
// "JOBID[7]" gives 13 + 8 + 11 = 32. On 0, rest and block are untouched, so the caller can try
// another tag at the same place.
size_t ReadTaggedBlock(std::string_view* rest, std::string_view startTag, std::string_view endTag,
                       std::string_view* block) {
    // substr stops at the end of the text, so a rest shorter than the tag simply does not match.
    if (rest->substr(0, startTag.size()) != startTag) return 0;
    const size_t end = rest->find(endTag, startTag.size());
    if (end == std::string_view::npos) return 0;
    *block = rest->substr(startTag.size(), end - startTag.size());
    const size_t passed = end + endTag.size();
    rest->remove_prefix(passed);
    return passed;
}

size_t SkipTag(std::string_view* rest, std::string_view tag) {
    if (rest->substr(0, tag.size()) != tag) return 0;
    rest->remove_prefix(tag.size());
    return tag.size();
}

FarmJob DecodeFarmJob(std::string_view block) {
    FarmJob job;
    ReadTextKey(block, "JOBFILENAME", &job.fileName);
    ReadNumberKey(block, "JOBFRAMESTART", &job.firstFrame);
    ReadNumberKey(block, "JOBFRAMEEND", &job.lastFrame);
    int32_t seconds = 0;
    ReadNumberKey(block, "JOBTIME", &seconds);
    job.elapsedSeconds = float(seconds);
    // Reset because ReadNumberKey leaves the variable alone when the key is missing; without this,
    // a job with JOBTIME[90] and no JOBETA would get 90 as its estimate too.
    seconds = 0;
    ReadNumberKey(block, "JOBETA", &seconds);
    job.estimatedSeconds = float(seconds);
    ReadNumberKey(block, "JOBID", &job.id);
    ReadTextKey(block, "JOBFINISHEDFRAMES", &job.finishedFrames);
    ReadNumberKey(block, "JOBPERCENT", &job.percent);
    // The flags count anywhere in the block, inside a log line too; completed wins over crashed.
    if (block.find("JOBCRASHED") != std::string_view::npos) job.state = kFarmJobCrashed;
    if (block.find("JOBCOMPLETED") != std::string_view::npos) job.state = kFarmJobCompleted;
    std::string log;
    if (FindKeyValue(block, "JOBLOG", &log)) {
        // Every piece ended by a line feed is a line; what follows the last one is dropped.
        size_t start = 0;
        // A log of "a", feed, "b", feed, "c" gives the lines "a" and "b". Two feeds in a row give
        // an empty line.
        for (size_t feed = log.find('\n'); feed != std::string::npos; feed = log.find('\n', start)) {
            job.logLines.emplace_back(log, start, feed - start);
            start = feed + 1;
        }
    }
    return job;
}

FarmSlave DecodeFarmSlave(std::string_view block) {
    FarmSlave slave;
    ReadTextKey(block, "SLAVENAME", &slave.name);
    ReadNumberKey(block, "SLAVEFRAMESTART", &slave.firstFrame);
    ReadNumberKey(block, "SLAVEFRAMEEND", &slave.lastFrame);
    ReadNumberKey(block, "SLAVESTATUS", &slave.status);
    return slave;
}

// Tries the known tags at the front of rest and drops one character when none matches. Each pass
// therefore shortens rest, so the loop ends for any input and stray text between entries is passed
// over.
FarmReply DecodeFarmReply(std::string_view text) {
    FarmReply reply;
    std::string_view rest = text;
    // Once an end tag is missing from some point on, it is missing after every later point: the
    // start tags that follow are skipped without searching the rest of the text again, which
    // would make a long reply full of unended entries quadratic.
    bool jobEndsLeft = true;
    bool slaveEndsLeft = true;
    auto readEntry = [&rest](std::string_view startTag, std::string_view endTag, bool* endsLeft,
                             std::string_view* block) -> size_t {
        if (!*endsLeft || rest.substr(0, startTag.size()) != startTag) return 0;
        const size_t n = ReadTaggedBlock(&rest, startTag, endTag, block);
        // The start tag was already matched above, so 0 here can only mean that the end tag is
        // missing.
        if (n == 0) *endsLeft = false;
        return n;
    };
    while (!rest.empty()) {
        std::string_view block;
        if (size_t n = readEntry(kJobEntryStart, kJobEntryEnd, &jobEndsLeft, &block)) {
            // An entry with nothing between its tags is consumed and counted but adds no job.
            if (!block.empty()) reply.jobs.push_back(DecodeFarmJob(block));
            reply.usedBytes += n;
        } else if (size_t n = readEntry(kSlaveEntryStart, kSlaveEntryEnd, &slaveEndsLeft, &block)) {
            if (!block.empty()) reply.slaves.push_back(DecodeFarmSlave(block));
            reply.usedBytes += n;
        } else if (size_t n = SkipTag(&rest, kJobEntriesDone)) {
            reply.jobsDone = true;
            reply.usedBytes += n;
        } else if (size_t n = SkipTag(&rest, kSlaveEntriesDone)) {
            reply.slavesDone = true;
            reply.usedBytes += n;
        } else {
            // An entry without its end tag comes here as well and is passed over character by
            // character, so tags that follow its start tag are still recognised.
            rest.remove_prefix(1);
        }
    }
    return reply;
}
