#pragma once
// The render-farm manager's text protocol: the request texts the farm client sends, the job and
// slave records it reads back, and the decoders of the reply text. The stream has no framing:
// requests follow one another as bare bytes, and the reply is scanned for tagged entries and end
// markers, everything else between them being skipped.
//
// Pure functions on text; any thread.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Requests. Every connection starts with the hello, sent alone; a batch of the others follows.
inline constexpr const char* kFarmHello = "DIVOZOVUDADIV";
inline constexpr const char* kFarmHandshakeReply = "CONNECTED";
inline constexpr const char* kFarmAcknowledgement = "GOTACKL";
inline constexpr const char* kFarmJobListRequest = "GETCOMPLISTSTARTGETCOMPLISTEND";
inline constexpr const char* kFarmSlaveListRequest = "GETSLAVELISTSTARTGETSLAVELISTEND";
std::string FarmJobDeleteRequest(int32_t id); // "JOBDELSTART[id]JOBDELEND"
std::string FarmJobRushRequest(int32_t id);   // "JOBRUSHSTART[id]JOBRUSHEND"

// One job of the farm's queue (the farm calls them comps).
enum FarmJobState : int32_t { kFarmJobActive = 1, kFarmJobCrashed = 2, kFarmJobCompleted = 3 };
struct FarmJob {
    std::string fileName; // empty: none sent
    int32_t firstFrame = 0;
    int32_t lastFrame = 0;
    int32_t id = 0;
    int32_t state = kFarmJobActive;
    std::string finishedFrames; // shown as sent; empty: none
    int32_t percent = 0;
    float elapsedSeconds = 0;   // whole seconds
    float estimatedSeconds = 0; // whole seconds
    std::vector<std::string> logLines;
};

// One render slave. A first frame of kFarmSlaveNoFrames means the slave reports no frames.
inline constexpr int32_t kFarmSlaveNoFrames = -100;
inline constexpr int32_t kFarmSlaveError = 2;
struct FarmSlave {
    std::string name; // empty: none sent
    int32_t status = 0;
    int32_t firstFrame = kFarmSlaveNoFrames;
    int32_t lastFrame = -99;
};

// A decimal number as the farm writes it: leading white space, an optional sign, digits up to the
// first other character; 0 without digits. Long digit runs saturate to the int32 range.
int32_t ReadFarmNumber(std::string_view text);

// The text between the first "[" of text and the first "]" after it; false (and value empty) when
// either is missing or nothing lies between them.
bool ExtractBracketValue(std::string_view text, std::string* value);

// Cursor functions over the reply text: rest is the unread text and moves on when they match.
// ReadTaggedBlock: when rest begins with startTag and endTag follows, block becomes the text
// between them (empty when there is none), rest moves past endTag, and the result is the number of
// bytes passed; otherwise 0. SkipTag: when rest begins with tag, passes it and answers its length.
size_t ReadTaggedBlock(std::string_view* rest, std::string_view startTag, std::string_view endTag,
                       std::string_view* block);
size_t SkipTag(std::string_view* rest, std::string_view tag);

// Block decoders: each valued key is looked up at its first occurrence anywhere in the block.
FarmJob DecodeFarmJob(std::string_view block);
FarmSlave DecodeFarmSlave(std::string_view block);

// The whole reply text of a batch, decoded as the client does at the end of an exchange.
struct FarmReply {
    std::vector<FarmJob> jobs;
    std::vector<FarmSlave> slaves;
    bool jobsDone = false;   // "JOBENTRIESDONE" was read
    bool slavesDone = false; // "SLAVEENTRIESDONE" was read
    size_t usedBytes = 0;    // bytes of the entries and markers decoded (skipped bytes not counted)
};
FarmReply DecodeFarmReply(std::string_view text);
