#pragma once
// One reference of a loader: another file that belongs to its media item (typically a comp file
// whose rendered output stands in for the item's own media). The loader owns its records.
#include "RenderDevices/LowLevel2/SequenceList.h"
#include "platform/DateTime.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct LoaderRef {
    LoaderRef() = default;
    // Texts, ranges, the range flag, the output, a copy of the output sequence and the file time;
    // the missing-frame marks and the chat path start empty.
    LoaderRef(const LoaderRef& other)
        : file(other.file), name(other.name), renderStart(other.renderStart), renderEnd(other.renderEnd),
          globalStart(other.globalStart), globalEnd(other.globalEnd), useCompRange(other.useCompRange),
          output(other.output),
          outputSequence(other.outputSequence ? std::make_unique<FileSequence>(*other.outputSequence)
                                              : nullptr),
          fileTime(other.fileTime) {}
    LoaderRef& operator=(const LoaderRef&) = delete;

    std::string file;
    std::string name;
    std::vector<std::vector<uint8_t>> missingFrames; // per output, one mark a frame (0 missing)
    int32_t renderStart = 0, renderEnd = 100;
    int32_t globalStart = 0, globalEnd = 100;
    uint8_t useCompRange = 0;
    std::string chatPath; // empty: none
    int32_t output = 0;
    std::unique_ptr<FileSequence> outputSequence;
    DateTime fileTime{};
};
