// A project file's bytes: the version line, and the translation of the document into the text
// that the restricted load runs (XML of any root, a damaged document, or Lua text as it stands).
#include "FuzzSupport.h"
#include "project/document/ProjectLoader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    if (auto version = FindProjectFileVersion(text, size)) IsProjectVersionNewer(*version);
    const std::string whole = FuzzText(data, size);
    ProjectScript script = TranslateProjectText(whole.c_str(), whole.size());
    (void)script;
    return 0;
}
