#pragma once
// Shared by the edit-list tests: list files written to a temporary folder, the console output of
// an operation, and events described as one line each.
#include "project/edl/EdlList.h"
#include "script/testing/TempFolder.h"

#include <gtest/gtest.h>
#include <libxml/xmlerror.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

// Writes the bytes as a file of the folder.
inline std::string EdlWriteFile(const TempFolder& folder, const std::string& name, const std::string& bytes) {
    std::string path = folder / name;
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), std::streamsize(bytes.size()));
    return path;
}

// What the operation writes to standard output (the console lines and the log). The operation
// makes no assertion: a failure message would be captured with the console. Standard error is
// never captured, so a sanitizer's report of a crash stays visible.
inline std::string EdlConsoleOf(const std::function<void()>& operation) {
    testing::internal::CaptureStdout();
    operation();
    return testing::internal::GetCapturedStdout();
}

// While it lives, libxml2's messages about damaged documents are dropped instead of going to
// standard error.
class EdlQuietXml {
public:
    EdlQuietXml() { xmlSetGenericErrorFunc(nullptr, &Drop); }
    ~EdlQuietXml() { xmlSetGenericErrorFunc(nullptr, nullptr); }
    EdlQuietXml(const EdlQuietXml&) = delete;
    EdlQuietXml& operator=(const EdlQuietXml&) = delete;

private:
    static void Drop(void*, const char*, ...) {}
};

// "srcIn srcOut recIn recOut reel|clip|media", timecodes as the dialog shows them.
inline std::string EdlDescribeSource(const EdlEvent& event) {
    return EdlTimecodeText(event.sourceIn) + " " + EdlTimecodeText(event.sourceOut) + " " +
           EdlTimecodeText(event.recordIn) + " " + EdlTimecodeText(event.recordOut) + " " +
           event.reelName.Text() + "|" + event.clipName.Text() + "|" + event.mediaPath.Text();
}

// "[in, out) dN name" in frame counts, with "gap" for gap events.
inline std::string EdlDescribeCut(const EdlEvent& event, float frameRate) {
    std::string text = "[" + std::to_string(event.recordIn.ToFrames(frameRate)) + ", " +
                       std::to_string(event.recordOut.ToFrames(frameRate)) + ")";
    if (event.dissolveFrames) text += " d" + std::to_string(event.dissolveFrames);
    if (event.clipName.Length()) text += std::string(" ") + event.clipName.Text();
    if (event.isGap) text += " gap";
    return text;
}

inline std::vector<std::string>
EdlDescribeTrack(const EdlTrack& track, const std::function<std::string(const EdlEvent&)>& describe) {
    std::vector<std::string> lines;
    for (const auto& event : track.events)
        lines.push_back(describe(*event));
    return lines;
}

inline EdlTimecode EdlFrames(int32_t count, float frameRate = 24) {
    EdlTimecode timecode;
    timecode.SetFromFrames(count, frameRate);
    return timecode;
}
