// The farm protocol's decoders on reply texts: entries and markers, block keys, numbers, flags and
// log lines; and the mutation loop over recorded replies through the farm client's decoder.
#include "farm/FarmClient.h"
#include "farm/FarmProtocol.h"
#include "farm/tests/FakeFarmServer.h"
#include "farm/tests/FarmDescribe.h"
#include "script/testing/MutationLoop.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// Feeds reply texts straight to the decoders, without a socket, and compares the records, mostly
// as the text Describe makes of them. The table covers whole replies, the cursor test covers the
// small functions that cut blocks, tags and bracket values out of a text, and two further tests
// cover very long and damaged input. The last one goes through the client's OnData into a link
// state, the path received bytes take.
TEST(FarmProtocol, RequestTexts) {
    EXPECT_EQ(FarmJobDeleteRequest(42), "JOBDELSTART[42]JOBDELEND");
    EXPECT_EQ(FarmJobRushRequest(-7), "JOBRUSHSTART[-7]JOBRUSHEND");
    EXPECT_STREQ(kFarmJobListRequest, "GETCOMPLISTSTARTGETCOMPLISTEND");
    EXPECT_STREQ(kFarmSlaveListRequest, "GETSLAVELISTSTARTGETSLAVELISTEND");
    // The decoder leaves fields that were not sent at these defaults, which is why a job without a
    // flag is described as "s1".
    const FarmJob job;
    EXPECT_EQ(job.state, kFarmJobActive);
    const FarmSlave slave;
    EXPECT_EQ(slave.firstFrame, -100);
    EXPECT_EQ(slave.lastFrame, -99);
}

// A key's value is the next bracket pair after the key, even when another key stands between:
// "JOBFRAMESTART JOBID[9]" gives 9 to both. In the same way a file name without its "]" runs on to
// the next one and becomes "abc JOBID[4".
TEST(FarmProtocol, DecodesReplies) {
    // Flags are looked for in the whole job block, log text included, and completed (3) wins over
    // crashed (2). A log line counts once its line feed is there, so "one\r\n\ntwo\n" gives three
    // lines, the middle one empty.
    const struct {
        const char* name;
        std::string reply;
        // In the form Describe writes, with defaults for everything not sent. Numbers outside
        // int32 stop at its ends: -2147483649 is expected as -2147483648.
        std::string expected;
    } cases[] = {
        {"an empty job block gives no job; the next entry is still read",
         "JOBENTRYSTARTJOBENTRYENDJOBENTRYSTARTJOBID[5]JOBENTRYENDJOBENTRIESDONEGOTACKL",
         "job 5 0-0 s1 p0 t0/0 '' '' []\njobs done\n"},
        {"frame range; empty brackets keep the default",
         "JOBENTRYSTARTJOBFRAMESTART[12]JOBFRAMEEND[]JOBENTRYEND", "job 0 12-0 s1 p0 t0/0 '' '' []\n"},
        {"a key without its own bracket takes the next bracket's value",
         "JOBENTRYSTARTJOBFRAMESTART JOBID[9]JOBENTRYEND", "job 9 9-0 s1 p0 t0/0 '' '' []\n"},
        {"times read as integers", "JOBENTRYSTARTJOBTIME[90.7]JOBETA[ +30s]JOBENTRYEND",
         "job 0 0-0 s1 p0 t90/30 '' '' []\n"},
        {"text values are copied as sent",
         "JOBENTRYSTARTJOBFILENAME[\\\\srv\\a b.comp]JOBFINISHEDFRAMES[1-5, 7]JOBPERCENT[-3x]JOBENTRYEND",
         "job 0 0-0 s1 p-3 t0/0 '\\\\srv\\a b.comp' '1-5, 7' []\n"},
        {"two log lines; a CR stays; an empty line between feeds",
         "JOBENTRYSTARTJOBLOG[one\r\n\ntwo\n]JOBENTRYEND", "job 0 0-0 s1 p0 t0/0 '' '' [one\r||two]\n"},
        {"a log line without a line feed gives none", "JOBENTRYSTARTJOBLOG[only line]JOBENTRYEND",
         "job 0 0-0 s1 p0 t0/0 '' '' []\n"},
        {"crashed and completed together give completed", "JOBENTRYSTARTJOBCOMPLETEDJOBCRASHEDJOBENTRYEND",
         "job 0 0-0 s3 p0 t0/0 '' '' []\n"},
        {"a log line holding a flag sets it",
         "JOBENTRYSTARTJOBLOG[JOBCRASHED? no, JOBCOMPLETED\n]JOBENTRYEND",
         "job 0 0-0 s3 p0 t0/0 '' '' [JOBCRASHED? no, JOBCOMPLETED]\n"},
        {"crashed alone", "JOBENTRYSTARTJOBID[3]JOBCRASHEDJOBENTRYEND", "job 3 0-0 s2 p0 t0/0 '' '' []\n"},
        {"a slave without a first frame keeps -100",
         "SLAVEENTRYSTARTSLAVENAME[r1]SLAVESTATUS[2]SLAVEFRAMEEND[8]SLAVEENTRYENDSLAVEENTRIESDONE",
         "slave 'r1' s2 -100-8\nslaves done\n"},
        {"slave frames", "SLAVEENTRYSTARTSLAVEFRAMESTART[4]SLAVEFRAMEEND[6]SLAVEENTRYEND",
         "slave '' s0 4-6\n"},
        {"numbers saturate to the int32 range",
         "JOBENTRYSTARTJOBID[99999999999999999999]JOBFRAMESTART[-2147483649]JOBFRAMEEND[2147483647]"
         "JOBENTRYEND",
         "job 2147483647 -2147483648-2147483647 s1 p0 t0/0 '' '' []\n"},
        {"an entry without its end tag is skipped; bytes between messages are ignored",
         "xxGOTACKLJOBENTRIESDONE yy SLAVEENTRYSTARTSLAVENAME[a]JOBENTRYSTARTJOBID[1]", "jobs done\n"},
        {"tags compare with case", "jobentrystartJOBID[1]jobentryendjobentriesdone", ""},
        {"a missing ']' leaves the value out", "JOBENTRYSTARTJOBFILENAME[abc JOBID[4]JOBENTRYEND",
         "job 4 0-0 s1 p0 t0/0 'abc JOBID[4' '' []\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Describe(DecodeFarmReply(c.reply)), c.expected);
    }
}

// The functions read from the front of a view and move it past what they used. The decoder's count
// of used bytes works likewise: the 14 in the last check is the length of "JOBENTRIESDONE", with
// the dots and the acknowledgement left out.
TEST(FarmProtocol, CursorFunctions) {
    std::string_view rest = "JOBENTRYSTARTabcJOBENTRYENDtail";
    std::string_view block;
    // No match returns 0 and leaves the view where it was, so the next call still finds the job
    // entry.
    EXPECT_EQ(ReadTaggedBlock(&rest, "SLAVEENTRYSTART", "SLAVEENTRYEND", &block), 0u);
    // The count includes both tags: 13 for the start, 3 for "abc" and 11 for the end make 27.
    EXPECT_EQ(ReadTaggedBlock(&rest, "JOBENTRYSTART", "JOBENTRYEND", &block), 27u);
    EXPECT_EQ(block, "abc");
    EXPECT_EQ(rest, "tail");
    EXPECT_EQ(SkipTag(&rest, "TAIL"), 0u);
    EXPECT_EQ(SkipTag(&rest, "ta"), 2u);
    EXPECT_EQ(rest, "il");
    std::string value;
    EXPECT_FALSE(ExtractBracketValue("no brackets", &value));
    // Empty brackets count as no value, which lets a field keep its default.
    EXPECT_FALSE(ExtractBracketValue("[]", &value));
    // A "]" before the "[" does not close it, and the open bracket has no end.
    EXPECT_FALSE(ExtractBracketValue("] [open", &value));
    // The value ends at the first "]" after the "[", so the stray ones on either side do not
    // matter.
    EXPECT_TRUE(ExtractBracketValue("x] [v]]", &value));
    EXPECT_EQ(value, "v");
    // The bytes used are those of the entries and markers, not the skipped ones.
    EXPECT_EQ(DecodeFarmReply("..JOBENTRIESDONE..GOTACKL").usedBytes, 14u);
}

// A long reply full of entries that never end stays linear.
TEST(FarmProtocol, UnendedEntriesStayCheap) {
    // Each round adds 28 bytes, so 4 MiB hold about 300000 start tags without an end. Searching
    // the whole remainder again at each of them would make the work grow with the square of the
    // length.
    std::string reply;
    while (reply.size() < (size_t(4) << 20))
        reply += "JOBENTRYSTARTSLAVEENTRYSTART";
    const FarmReply decoded = DecodeFarmReply(reply);
    EXPECT_TRUE(decoded.jobs.empty());
    EXPECT_TRUE(decoded.slaves.empty());
}

// Recorded replies, mutated, through the client's decoder into a link state.
TEST(FarmProtocol, MutationLoopThroughClientDecoder) {
    const FakeFarmScript demo = FakeFarmDemoScript();
    const std::string replies[] = {
        demo.jobReply + "GOTACKL" + demo.slaveReply + "GOTACKL",
        "JOBENTRYSTARTJOBID[7]JOBLOG[a\nb\n]JOBFRAMESTART[1]JOBENTRYENDJOBENTRIESDONEGOTACKL",
        "SLAVEENTRYSTARTSLAVENAME[x]SLAVEFRAMESTART[3]SLAVEENTRYENDSLAVEENTRIESDONEGOTACKLGOTACKL",
    };
    // The replies are copied as raw bytes, since a mutant need not be valid text.
    std::vector<MutationBytes> fixtures;
    for (const std::string& reply : replies)
        fixtures.emplace_back(reply.begin(), reply.end());
    // Hand-made faults besides the random ones: cut tags and a missing "]".
    const std::string cut = "JOBENTRYSTARTJOBID[7JOBENTRYENJOBENTRIESDONSLAVEENTRYSTARTSLAVENAME[";
    fixtures.emplace_back(cut.begin(), cut.end());

    // Lets the test hand bytes to OnData directly, so no connection is needed.
    struct Probe : _Client_Manager {
        using _Client_Manager::_Client_Manager;
        size_t Decode(const MutationBytes& bytes) {
            const char* start = reinterpret_cast<const char*>(bytes.data());
            return OnData(start, start + bytes.size());
        }
    };
    MutationLoopOptions options;
    options.name = "farm reply";
    options.count = 2000;
    // Every mutant gets a new link state and client, so nothing left over from one can affect the
    // next.
    RunMutationLoop(options, fixtures, [](const MutationBytes& mutant) {
        FarmLinkState state;
        Probe client(state);
        const size_t used = client.Decode(mutant);
        // The decoder must not claim more bytes than it was given, however the tags are damaged.
        EXPECT_LE(used, mutant.size());
        std::scoped_lock lock(state.requestLock);
        // A job's state starts as active and flags can only raise it to crashed or completed, so
        // even a damaged entry must not fall below active.
        for (const FarmJob& job : state.receivedJobs)
            EXPECT_GE(job.state, kFarmJobActive);
    });
}

} // namespace
