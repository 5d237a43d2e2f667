/*
 * Turns the program's arguments into one action record. ParseCommandLine joins the arguments and
 * tries the options in a fixed order through TextAfter; only when none is found does it judge the
 * first argument as a file name and have one of the script builders write the Lua text. Nothing is
 * run here: the result is just a kind with its texts.
 */
#include "app/CommandLineRules.h"

#include "media/formats/ImageTypes.h"
#include "platform/StringUtil.h"
#include "script/util/LuaQuote.h"
#include "script/util/NativePath.h"

#include <cstring>

namespace {

// The text after the option, when the joined command line holds it (any letter case).
bool TextAfter(const std::string& line, const char* option, std::string& rest) {
    const char* found = FindNoCase(line.c_str(), option);
    if (!found) return false;
    // Copies from behind the match to the end of the line: "x /FILE=a.lua" leaves "a.lua", and any
    // later arguments come along too.
    rest.assign(found + std::strlen(option));
    return true;
}

} // namespace

CommandLineAction ParseCommandLine(const std::vector<std::string>& arguments) {
    CommandLineAction action;
    if (arguments.empty()) return action;
    std::string line;
    for (const std::string& argument : arguments) {
        // An argument split at a blank is made whole again: "/file=my" and "clip.lua" become
        // "/file=my clip.lua".
        if (!line.empty()) line += ' ';
        line += argument;
    }
    std::string rest;
    if (TextAfter(line, "/file=", rest)) {
        // The trimming edits a C string in place, so it gets a writable, terminated copy; reading
        // it back stops at the terminator.
        std::vector<char> path(rest.begin(), rest.end());
        path.push_back(0);
        TrimQuotesAndSpace(path.data());
        action.kind = CommandLineAction::ScriptFile;
        action.text = path.data();
        action.named = action.text;
    } else if (TextAfter(line, "/script=", rest)) {
        action.kind = CommandLineAction::ScriptText;
        action.text = rest;
    } else if (TextAfter(line, "/rtest=", rest)) {
        action.kind = CommandLineAction::ReadTest;
        action.text = rest;
    } else if (TextAfter(line, "/rdtest=", rest)) {
        action.kind = CommandLineAction::ReadDecodeTest;
        action.text = rest;
    } else {
        const std::string file = InternalPath(arguments[0].c_str());
        // Keeps the user's own spelling, while the type tests and the script use the converted
        // path.
        action.named = arguments[0];
        if (ImageTypeFromName(file.c_str()) != 0) {
            action.kind = CommandLineAction::DropImage;
            action.text = DropImageScript(file);
        } else if (EndsWithNoCase(file.c_str(), ".plxprj")) {
            action.kind = CommandLineAction::LoadProject;
            action.text = LoadProjectScript(file);
        }
    }
    return action;
}

std::string DropImageScript(const std::string& file) {
    return "proj = App():Project()\n"
           "item = proj:DropSequence( " +
           LuaQuoteString(file) +
           " )\n"
           "sub = proj:SubGet()\n"
           "track = sub:TrackGet()\n"
           "clip = track:ItemInsert( item )\n"
           "clip:OutPoint( item:Length() )\n"
           "App():LoadPlayer( sub )\n";
}

std::string LoadProjectScript(const std::string& file) {
    return "proj = App():ProjectLoad( " + LuaQuoteString(file) + " )\nApp():ProjectActivate( proj )\n";
}
