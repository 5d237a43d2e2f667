// A value file ("Pallex.prefs", "MIcon.cfg", metadata tables): the XML form, else a value text
// read as data only; a value read is written back in the XML form.
#include "FuzzSupport.h"
#include "orvel/base/ScriptValXml.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = FuzzInputFile("input.prefs", data, size);
    ScriptVal value;
    orvel::ValueFileForm form = orvel::ValueFileForm::NotRead;
    if (!orvel::LoadScriptValXml(value, path.c_str(), nullptr, &form, true)) return 0;
    XmlWriter writer;
    char scratch[64];
    if (XmlStartElement(writer, "Value") >= 0 && orvel::ScriptValToXml(value, writer, scratch)) {
        XmlEndElement(writer);
        std::string text;
        XmlFinish(writer, text);
    }
    return 0;
}
