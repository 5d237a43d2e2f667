#pragma once
// Tables of script values stored as small XML files ("AllData:Pallex.prefs", "AllData:MIcon.cfg",
// metadata tables): a root "orvelPallex" holding one element named after the value. Numbers are
// written as FormatValueNumber writes them ("%.15g", or "%.17g" where that is needed to read back
// the same double; "%g" or "%.9g" for float-flagged ones), strings in double quotes, booleans as
// words, tables as one child element per entry: "li" for number keys (with "Index" unless the key
// is the next of 1, 2, 3 ... and the table has no explicit-keys flag), the key's name for string
// keys that are plain element names (ASCII letters, digits, "_", "-", "." from a letter or "_";
// not "li"), else "li" with the key in "Key"; "li" with "Boolean" for boolean keys; the
// constructor name with a "Name" attribute for a typed table under a string key, else a
// "Constructor" attribute. An entry whose key, constructor or text holds what XML cannot carry
// (control characters other than tab and line ends) is marked Escaped="1" and has those bytes and
// every backslash written as "\xHH". Bytes that are not UTF-8 are carried by the XML layer and
// read back as they were. The reader also takes the scripting library's own text form of a
// value. Paths go through the file layer's path map.
#include "orvel/dialogs/XmlAccess.h"
#include "script/core/ScriptVal.h"

namespace orvel {

// Writes value under the element name (null: the table's constructor name, else "Unknown").
// False, with the old file kept, when the value cannot be written whole (a key that is neither a
// number, a text nor a boolean; an element name that is no plain name), no document text came out
// or the file could not be written.
// mode: the file's permission bits, as WriteWholeFile takes them (-1: the usual ones).
bool SaveScriptValXml(const ScriptVal& value, const char* path, const char* name, int mode = -1);

// Which form LoadScriptValXml found.
enum class ValueFileForm {
    NotRead, // missing, unreadable or empty file
    Xml,     // the XML form
    Text,    // anything else, taken as a value text
};

// Reads the file's first element under "orvelPallex" (which must be called name when a name is
// given) into value, with that element's name as the constructor name. A file that is not of this
// form is read as a value text. False when the file cannot be read (value unchanged) or neither
// form parses. form (null: not wanted) receives the form that was read. With dataOnly, the value
// text is read as data (ScriptVal::FromDataText: no globals, bounded time and memory), for files
// that come from outside.
bool LoadScriptValXml(ScriptVal& value, const char* path, const char* name, ValueFileForm* form = nullptr,
                      bool dataOnly = false);

// The content of one value into the element the caller opened; scratch holds 64 bytes. False
// when a writer call failed or a key has no element form: the document is then incomplete.
bool ScriptValToXml(const ScriptVal& value, XmlWriter& writer, char* scratch);
// One element's content into value. A leaf is a number, a quoted string, true or false; any
// other text (or none) leaves value as it was. An element with child elements is a table.
bool XmlToScriptVal(ScriptVal& value, xmlNodePtr element);

} // namespace orvel
