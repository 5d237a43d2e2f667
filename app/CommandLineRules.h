#pragma once
// The main program's command line: which action the arguments ask for, and the Lua text that
// loads a dropped image or a project file. The options are looked for in the arguments joined
// with single blanks (the shell has already removed the quoting), anywhere and in any letter
// case; the first matching rule wins:
//   1 "/file=" path      the rest after the option, blanks, line breaks and quotes trimmed
//   2 "/script=" text    the rest after the option, unchanged
//   3 "/rtest=" folder   the rest after the option, unchanged (the read test trims it itself)
//   4 "/rdtest=" folder  the same, for the read-and-decode test
//   5 plain arguments    only the first, in the internal path form: an image file name gives the
//                        drop script, a name ending in ".plxprj" the project script
// Pure functions; any thread.
#include <string>
#include <vector>

struct CommandLineAction {
    enum Kind {
        None,
        ScriptFile,     // text: the file's path
        ScriptText,     // text: Lua text
        ReadTest,       // text: the folder
        ReadDecodeTest, // text: the folder
        DropImage,      // text: the Lua text that loads the image into the first sub and the player
        LoadProject,    // text: the Lua text that loads and activates the project
    };
    Kind kind = None;
    std::string text;
    // The file the user named: the script file, the image or project, or for None the first
    // plain argument, which is neither ("" without one).
    std::string named;
};

// The action of the program's arguments (without the program name).
CommandLineAction ParseCommandLine(const std::vector<std::string>& arguments);

// The generated Lua texts; the name is written as one quoted Lua string, so that any bytes of a
// file name stay a name.
std::string DropImageScript(const std::string& file);
std::string LoadProjectScript(const std::string& file);
