// A comp file: its ranges and Savers, the chat path of its custom data and its Loader files, as
// the farm panel and the cut view read them.
#include "FuzzSupport.h"
#include "farm/CompFiles.h"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = FuzzInputFile("input.comp", data, size);
    CompRange render, global;
    CompSaverList savers;
    ReadCompRanges(path.c_str(), &render, &global, &savers);
    CompSaverList parsed;
    ParseCompSavers(path.c_str(), FuzzText(data, size), parsed);
    ReadCompChatPath(path.c_str());
    std::vector<std::string> files;
    ReadCompLoaderFiles(path.c_str(), files);
    return 0;
}
