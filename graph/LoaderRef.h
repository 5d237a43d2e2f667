#pragma once
// One reference of a loader: another file that belongs to its media item (typically a comp file
// whose rendered output stands in for the item's own media). The loader owns its records.
#include "RenderDevices/LowLevel2/SequenceList.h"
#include "farm/CompFiles.h"
#include "platform/DateTime.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct LoaderRef {
    LoaderRef() = default;
    // Texts, outputs, ranges, the range flag, the output, a copy of the output sequence and the
    // file time; the missing-frame marks and the chat path start empty.
    LoaderRef(const LoaderRef& other)
        : file(other.file), name(other.name), renderStart(other.renderStart), renderEnd(other.renderEnd),
          globalStart(other.globalStart), globalEnd(other.globalEnd), useCompRange(other.useCompRange),
          output(other.output),
          outputSequence(other.outputSequence ? std::make_unique<FileSequence>(*other.outputSequence)
                                              : nullptr),
          fileTime(other.fileTime) {
        for (const std::unique_ptr<CompSaver>& saver : other.outputs)
            outputs.push_back(std::make_unique<CompSaver>(*saver));
    }
    LoaderRef& operator=(const LoaderRef&) = delete;

    // The file was written after it was last read (to the second); false without a file or when
    // it cannot be asked.
    bool FileChanged() const;

    std::string file;
    std::string name;
    CompSaverList outputs;                           // the comp's Saver outputs, as last read
    std::vector<std::vector<uint8_t>> missingFrames; // per output, one mark a frame (0 missing)
    int32_t renderStart = 0, renderEnd = 100;
    int32_t globalStart = 0, globalEnd = 100;
    uint8_t useCompRange = 0;
    std::string chatPath; // empty: none
    int32_t output = 0;
    std::unique_ptr<FileSequence> outputSequence;
    DateTime fileTime{};
};
