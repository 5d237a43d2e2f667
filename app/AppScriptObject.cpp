// The script classes "Pallex" (the application) and "FarmControl", with their documented
// symbols and their handlers. The descriptors are defined before their symbols: within this file
// static objects are built in order, and no other file registers into them.
//
// Handlers never raise script errors: an argument of the wrong kind makes a method do nothing and
// return nothing (nil in Lua).
#include "app/AppScriptObject.h"

#include "RenderDevices/LowLevel2/PathMapHost.h"
#include "app/App_Plx.h"
#include "app/ProgramMain.h"
#include "app/UpdateLock.h"
#include "app/ViewCommands.h"
#include "orvel/MessageDlg.h"
#include "orvel/base/DocScriptSymbol.h"
#include "platform/Log.h"
#include "platform/NativeWindowId.h"
#include "platform/StrBuf.h"
#include "platform/Window.h"
#include "project/EditHistory.h"
#include "project/GraphServices.h"
#include "project/ProjectOperations.h"
#include "project/ProjectServices.h"
#include "render/QueueControls.h"
#include "script/core/ScriptArgs.h"
#include "script/util/KsPath.h"
#include "script/util/Spawn.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using orvel::DocArgName;
using orvel::DocArgType;
using orvel::DocBody;
using orvel::DocOptional;
using orvel::DocReturnName;
using orvel::DocReturnType;
using orvel::DocShortHelp;
using orvel::DocUsage;

// Lets scripts drive the application by tying member names to handler functions through static
// symbol objects. A handler takes its arguments from ScriptArgs, counted from 1, checks their kind
// with the small helpers, hands the work to the project, graph, view or application services and
// puts a result back with a Return call. The project handlers that load, activate, create or
// delete empty the edit history first. MessageDlg and UpdateLock may take over their reply and
// must then see that it is sent and deleted. GetHelpRaw walks the registered symbols to describe
// them.
constexpr uint32_t kSymbolHidden = 0x400000;
// A symbol with the hidden or the debug flag appears in the help only while
// ScriptAllowRestricted() says so.
constexpr uint32_t kSymbolDebug = 0x80000000;
// Keeps a symbol out of the help in every case, even when restricted symbols are allowed.
constexpr uint32_t kSymbolSpecial = 0x80;

// ---- Argument helpers ----

const char* TextArg(const ScriptArgs& args, int index) {
    // Numbers are not turned into text: null tells the handler that the argument is missing or of
    // another kind.
    const ScriptVal& value = args[index];
    return value.IsString() ? value.ToString("") : nullptr;
}

bool SameNoCase(const char* a, const char* b) {
    // Null on either side is no match, so the result of TextArg can be passed in without a test.
    return a && b && strcasecmp(a, b) == 0;
}

// A value as the text of a dialog line: texts as they are, numbers as Lua writes them.
std::string AsText(const ScriptVal& value) {
    if (value.IsString()) return value.ToString("");
    if (value.IsNumber()) {
        char number[64];
        // Fourteen significant digits without trailing zeros: 3 becomes "3" and 0.5 becomes "0.5".
        std::snprintf(number, sizeof number, "%.14g", value.ToNumber());
        return number;
    }
    if (value.IsBoolean()) return value.ToBoolean() ? "true" : "false";
    // Nil, tables and objects give an empty text, so a button made from one still takes its place
    // and keeps the numbering of the others.
    return "";
}

// Lock mode texts, without regard to case: "READONLYLOCK" asks for a read-only lock, "EDITLOCK"
// for an edit lock; anything else (or none) for neither.
struct LockWish {
    bool lock = false;
    // Set only together with lock: an edit lock is {true, false}, a read-only lock {true, true},
    // and no wish {false, false}.
    bool readOnly = false;
};
LockWish ReadLockMode(const ScriptArgs& args, int index) {
    LockWish wish;
    // A missing or non-text mode is null here, matches neither word and leaves both wishes false.
    const char* mode = TextArg(args, index);
    if (SameNoCase(mode, "EDITLOCK")) wish.lock = true;
    if (SameNoCase(mode, "READONLYLOCK")) wish.lock = wish.readOnly = true;
    return wish;
}

void ReturnProject(ScriptArgs& args, PlxProject* project) {
    // A null project is passed on as a null object, so callers need not test the result of a
    // search first.
    args.ReturnObject(project ? Projects().ProjectObject(project) : nullptr);
}

ScriptObject* LocalObject(const ScriptArgs& args, int index) {
    const ScriptVal& value = args[index];
    // A value of another kind gives null just as a missing argument does. LoadPlayer and LoadSub
    // take null as "no object given" and act on it, while the other callers stop.
    return value.IsLocalObject() ? value.ToLocalObject() : nullptr;
}

void PrintToStdout(const char* text) {
    std::fputs(text, stdout);
    // Flushed at once, because stdout is usually buffered in blocks when it goes to a pipe or a
    // file and the line would otherwise appear late.
    std::fflush(stdout);
}

// ---- Handlers ----

void GetAppInfo(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    ScriptVal info(SVT_Table);
    info["Name"] = "Pallex";
    info["ShortName"] = "Pallex";
    info["FullName"] = "Pallex";
    info["FileName"] = "Pallex.exe";
    info["Platform"] = "x64";
    // Version and Build are numbers that scripts can compare. They are written out here, while the
    // two texts below come from shared constants, so a version change has to touch both.
    info["Version"] = 3.2;
    info["Build"] = 347;
    info["VersionBuild"] = VersionBuildText;
    char versionString[96];
    // Text beyond 95 characters is cut off; snprintf always ends the buffer with a zero.
    std::snprintf(versionString, sizeof versionString, "%s build %s", VersionText, BuildDateText);
    info["VersionString"] = versionString;
    args.Return(info);
}

void Exit(void* object, ScriptArgs&, ScriptSymbol*, bool) {
    // The handler's object is the application, because s_PallexInfo is declared for App_Plx. The
    // other handlers of this class that use their object rely on the same unchecked cast.
    QueueAppExit(static_cast<App_Plx*>(object));
}

void System(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    if (const char* command = TextArg(args, 1)) RunShellCommand(command);
}

void ActiveProject(void*, ScriptArgs& args, ScriptSymbol*, bool set) {
    // The symbol is declared readable only; a call with set true is ignored.
    if (!set) ReturnProject(args, Projects().ActiveProject());
}

void ProjectGet(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    // The kind of the argument picks the search: nil or nothing means the active project, a number
    // an index and a text a name. An index loses its fraction, so 2.9 asks for project 2. A search
    // without a result returns a null object through ReturnProject.
    const ScriptVal& which = args[1];
    if (which.IsNil())
        ReturnProject(args, Projects().ActiveProject());
    else if (which.IsNumber())
        ReturnProject(args, Projects().GetProject(int64_t(which.ToNumber())));
    else if (which.IsString())
        ReturnProject(args, Projects().FindProject(which.ToString("")));
    else
        args.ReturnNil();
}

void ProjectLoad(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    const char* file = TextArg(args, 1);
    if (!file) return;
    const LockWish wish = ReadLockMode(args, 2);
    // Emptied only after the file argument has proved to be a text, so a malformed call leaves the
    // user's history alone.
    EmptyEditHistory();
    ReturnProject(args, ProjectOps().LoadProjectFile(file, wish.lock, wish.readOnly));
}

void ProjectActivate(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    ScriptObject* object = LocalObject(args, 1);
    PlxProject* project = object ? Projects().ProjectOfObject(object) : nullptr;
    if (!project) return;
    const LockWish wish = ReadLockMode(args, 2);
    EmptyEditHistory();
    // ShowProject's outcome is not taken from the call itself; the test below asks which project
    // is active now, and the script gets the project back only if the switch took place.
    ProjectOps().ShowProject(project, wish.lock, wish.readOnly, false);
    if (Projects().ActiveProject() == project) ReturnProject(args, project);
}

void ProjectCreate(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    const char* name = args.NumArgs() >= 1 ? TextArg(args, 1) : nullptr;
    // A copy, so the name stays valid through the calls below whatever happens to the argument.
    // Null is still passed for a missing name, which lets CreateProject tell it from an empty one.
    const std::string copy = name ? name : "";
    EmptyEditHistory();
    PlxProject* project = Projects().CreateProject(name ? copy.c_str() : nullptr);
    // Only a real true asks for the sub and track; a number or a text in its place is ignored.
    if (project && args[2].IsBoolean() && args[2].ToBoolean()) {
        // The track is made inside the new sub, so it is skipped when the sub could not be
        // created. The project is returned in either case.
        if (void* sub = Projects().SubCreate(project)) Projects().TrackCreate(project, sub);
    }
    ReturnProject(args, project);
}

void ProjectDelete(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    const char* name = TextArg(args, 1);
    PlxProject* project = name ? Projects().FindProject(name) : nullptr;
    // An unknown name ends the call before the history is emptied.
    if (!project) return;
    EmptyEditHistory();
    ProjectOps().CloseProject(project);
}

void GetProjects(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    ScriptVal list(SVT_Table);
    // Keys run from 1, as Lua expects of a list.
    int key = 1;
    for (PlxProject* project : Projects().OpenProjects())
        list[key++] = Projects().ProjectObject(project);
    args.Return(list);
}

void Log(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    const int count = args.NumArgs();
    if (count < 1) return;
    std::string line;
    // Tells whether a piece has been written yet. The argument index would not do, because a
    // skipped first argument must not leave a tab at the start of the line.
    bool first = true;
    for (int i = 1; i <= count; ++i) {
        const ScriptVal& value = args[i];
        std::string piece;
        if (value.IsNumber()) {
            char number[64];
            // Numbers have three decimals here, unlike in AsText: Log("a", nil, 2) prints "a", a
            // tab and "2.000".
            std::snprintf(number, sizeof number, "%.3f", value.ToNumber());
            piece = number;
        } else if (value.IsString()) {
            piece = value.ToString("");
        } else {
            // Other kinds are left out together with their tab. If every argument is left out, an
            // empty line is still printed.
            continue;
        }
        if (!first) line += '\t';
        line += piece;
        first = false;
    }
    // The line is passed as an argument and not as the format, so a percent sign in a script's
    // text is printed as it is.
    App_Plx::EchoScript("%s\n", line.c_str());
}

void LoadPlayer(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    ScriptObject* object = LocalObject(args, 1);
    if (!object) {
        // Called without a usable object, the player is asked to load no track, so this is not a
        // call without effect.
        ProjectOps().LoadPlayerTrack(nullptr);
        return;
    }
    // The media item is tried before the main track; an object that answers to both takes this
    // older path and logs the notice.
    if (void* item = Graph().AsMediaItem(object)) {
        LogPrintf(2, "Use of ThumbItem in LoadPlayer() is deprecated, and will be removed.  Please fix your "
                     "script!\n");
        ProjectOps().LoadPlayerItem(item);
    } else if (void* track = Graph().AsMainTrack(object)) {
        ProjectOps().LoadPlayerTrack(track);
    } else {
        PrintToStdout("Par 2 unknown object\n");
    }
}

void LoadSub(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    ScriptObject* object = LocalObject(args, 1);
    if (!object) {
        // Without an object the cut view is only brought up; nothing is loaded into it.
        ProjectOps().ShowCutView();
        return;
    }
    bool isSubLibrary = false;
    // Two answers come back: the flag tells whether the object is a sub library, and the item may
    // be null even then. The branch goes by the flag, so such a null still reaches LoadSubItem and
    // does not fall through to the track test.
    void* item = Graph().SubLibraryItem(object, &isSubLibrary);
    if (isSubLibrary)
        ProjectOps().LoadSubItem(item);
    else if (void* track = Graph().AsMainTrack(object))
        ProjectOps().LoadSubTrack(track);
    else
        PrintToStdout("Par 2 not cut\n");
}

void LoadViewer(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    ScriptObject* object = LocalObject(args, 1);
    // Unlike LoadPlayer and LoadSub, this does nothing without an object.
    if (!object) return;
    // A missing or non-numeric viewer means viewer 0; a fraction is dropped.
    const int32_t viewer = args[2].IsNumber() ? int32_t(args[2].ToNumber()) : 0;
    if (void* item = Graph().AsMediaItem(object)) {
        LogPrintf(2, "Use of ThumbItem in LoadViewer() is deprecated, and will be removed.  Please fix your "
                     "script!\n");
        ProjectOps().LoadViewerItem(item, viewer);
    } else if (void* track = Graph().AsMainTrack(object)) {
        ProjectOps().LoadViewerTrack(track, viewer);
    } else {
        PrintToStdout("Par 2 not cut\n");
    }
}

void OpenView(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    // Case does not matter for names from scripts, and an unknown name goes unreported, because
    // the result is not used.
    if (const char* name = TextArg(args, 1)) OpenViewByName(name, true);
}

void CloseView(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    const char* name = TextArg(args, 1);
    const std::string copy = name ? name : "";
    // A missing name is passed as null, which CloseTool can tell from an empty text.
    Views().CloseTool(name ? copy.c_str() : nullptr);
}

void PlayControl(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    const char* command = TextArg(args, 1);
    if (!command) return;
    const bool hasValue = args[2].IsNumber();
    // Fractions are dropped toward zero, so 12.9 becomes frame 12. Whether a value was given at
    // all is kept apart in hasValue, because 0 is a valid position.
    int32_t value = hasValue ? int32_t(args[2].ToNumber()) : 0;
    ProjectOperations& ops = ProjectOps();
    double out = 0;
    const struct {
        const char* name;
        // These commands are tried first, ignore a value and return nothing. Only pingpong is
        // given by its plain code here.
        int32_t code;
    } transport[] = {{"play", PP_Play}, {"pingpong", 11}, {"stop", PP_Stop}};
    for (const auto& each : transport)
        if (SameNoCase(command, each.name)) {
            // The call needs a place for its result, but the transport commands drop it.
            ops.SetPlayPosition(each.code, 0, &out);
            return;
        }
    int32_t code;
    if (SameNoCase(command, "in"))
        code = PP_InPoint;
    else if (SameNoCase(command, "out"))
        code = PP_OutPoint;
    else if (SameNoCase(command, "frame") || SameNoCase(command, "set"))
        code = PP_Frame;
    else
        return;
    // -1 puts the in and out points at 0; for the frame it only reads.
    if (hasValue) {
        // PlayControl("in", -1) therefore sets the in point to 0, while PlayControl("frame", -1)
        // passes -1 on unchanged.
        if (value == -1 && code != PP_Frame) value = 0;
        ops.SetPlayPosition(code, value, &out);
    }
    // Cleared so that what SetPlayPosition wrote is not returned if the read below leaves the
    // variable untouched.
    out = 0;
    // The position is read back even after setting it, so the script gets the one now in force,
    // which need not be the one it asked for.
    ops.GetPlayPosition(code, &out);
    args.ReturnNumber(out);
}

void DropMousePattern(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    if (const char* pattern = TextArg(args, 1)) {
        const std::string copy = pattern;
        ProjectOps().DropFile(copy.c_str());
    }
}

void RenderControl(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    // The application's own object is handed out; no new one is made per call.
    args.ReturnObject(static_cast<App_Plx*>(object)->queueControls);
}

// The farm control is reached through the table interface; this class gives none.
void FarmControl(void*, ScriptArgs&, ScriptSymbol*, bool) {}

void GetMainWnd(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    Window* main = static_cast<App_Plx*>(object)->FindWindow(WK_Main, "pallex");
    // Without a main window the script gets nothing, not 0.
    if (!main) return;
    // Script numbers are doubles, which hold whole numbers exactly up to 2 to the power of 53; a
    // window id in that range survives the conversion.
    args.ReturnNumber(double(NativeWindowId(main->GetSdlWindow())));
}

void MessageDlg(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    const int count = args.NumArgs();
    // Title, message and at least one button are required; with fewer arguments no dialog opens.
    if (count < 3) return;
    const std::string title = AsText(args[1]);
    const std::string message = AsText(args[2]);
    std::vector<std::string> buttons;
    for (int i = 3; i <= count; ++i)
        buttons.push_back(AsText(args[i]));
    // The call is answered when a button is pressed (or the dialog goes without one); a local
    // call that expects no reply opens the dialog all the same.
    ScriptArgs* deferred = args.DeferReply();
    // The reply travels as the hook's data. Once the dialog is open, MessageDlgReplyHook owns it,
    // sends it and deletes it, so it must not be touched here any more.
    const orvel::Hook hook{object, &MessageDlgReplyHook, 0, deferred};
    // The dialog is opened by the first half of the condition, so it opens with or without a reply
    // to send. Only a failed opening leaves the reply in our hands, to be sent and deleted here.
    if (!orvel::Dialogs().OpenMessageDlg(title.c_str(), message.c_str(), buttons, hook) && deferred) {
        // No dialog could open: the caller gets 0 at once rather than waiting for its time-out.
        deferred->ReturnNumber(0);
        deferred->SendReply();
        delete deferred;
    }
}

void UpdateLock(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    auto* token = new UpdateLockRef(static_cast<App_Plx*>(object));
    // Over a connection the reply counts the token for the peer; the reply is sent here, under
    // our own hold, so that a token nobody took (the reply could not be made) is released at once
    // instead of holding the windows frozen for ever.
    ScriptArgs* deferred = args.DeferReply();
    // With no reply to take over, the token goes straight to the caller as an ordinary return
    // value, and the steps below are not needed.
    if (!deferred) {
        args.ReturnObject(token);
        return;
    }
    // This hold must begin before the token enters the reply and end after the reply is deleted.
    // Otherwise the reply could drop the last reference while the token is still in use here.
    token->IncRef();
    deferred->ReturnObject(token);
    deferred->SendReply();
    delete deferred;
    token->DecRef();
}

void UpdateUnlock(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    // Null for anything that is not a lock token, including a missing argument.
    UpdateLockRef* token = UpdateLockRef::FromValue(args[1]);
    if (!token) {
        LogPrintf(2, "ERROR: UpdateUnlock requires a lock ref!\n");
        return;
    }
    // Release and not DecRef: the script asks to end the lock now, although its own value may
    // still refer to the token.
    token->Release();
}

void MapPath(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    const char* path = TextArg(args, 1);
    if (!path) return;
    StrBuf out;
    App_Plx::ResolvePath(out, path);
    // The buffer's text can be null, and the script then gets an empty text.
    args.ReturnString(out.Text() ? out.Text() : "");
}

void MapPathSegments(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    const char* paths = TextArg(args, 1);
    if (!paths) return;
    KsPath path(paths);
    // The path list is changed in place, so the segments read below are the mapped ones.
    App_Plx::MapPath(path);
    ScriptVal list(SVT_Table);
    // Segments are counted from 1, which matches the keys of the returned list.
    for (int i = 1; i <= path.GetNumSegments(); ++i)
        list[i] = path.GetSegment(i);
    args.Return(list);
}

void GetPathMap(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    ScriptVal table(SVT_Table);
    App_Plx::BuildPathMap(static_cast<App_Plx*>(object), table);
    args.Return(table);
}

void ReverseMapPath(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    const char* path = TextArg(args, 1);
    if (!path) return;
    StrBuf out;
    // No project is named here, so the null stands where a caller could give one.
    ReverseMapProjectPath(nullptr, out, path);
    args.ReturnString(out.Text() ? out.Text() : "");
}

// ---- GetHelpRaw ----

bool SymbolAllowed(const ScriptSymbol* symbol) {
    // Either flag alone makes a symbol restricted.
    return (symbol->m_Flags & (kSymbolHidden | kSymbolDebug)) == 0 || ScriptAllowRestricted();
}

// Named, not special, not a constant, and allowed.
bool SymbolListed(const ScriptSymbol* symbol) {
    // GetHelpRaw uses this both to list members and to find one by name, so a member that is left
    // out of the list cannot be asked for directly either.
    return symbol->m_Name && symbol->m_Name[0] && (symbol->m_Flags & kSymbolSpecial) == 0 &&
           symbol->Kind() != SSF_CONSTANT && SymbolAllowed(symbol);
}

ScriptVal UsageTables(const orvel::TagList& tags) {
    ScriptVal forms(SVT_Table);
    int formCount = 0;
    // The tags form one flat sequence in which each DocUsage starts a call form and the tags after
    // it are read by position. ProjectGet's tags give three forms: one with the argument "index",
    // one with "name" and one with an empty Args list.
    for (uint64_t* usage = tags.FindNext(DocUsage, nullptr); usage; usage = tags.FindNext(DocUsage, usage)) {
        ScriptVal form(SVT_Table);
        form["Description"] = static_cast<const char*>(orvel::TagList::ItemValue(usage));
        uint64_t* item = tags.NextItem(usage);
        // The return type must follow the usage tag directly. Placed after an argument, it would
        // end the argument loop below, and the arguments behind it would be missing from the help.
        if (item && *item == DocReturnType) {
            ScriptVal result(SVT_Table);
            result["Type"] = static_cast<const char*>(orvel::TagList::ItemValue(item));
            item = tags.NextItem(item);
            // A name counts only right after its type; the same holds for argument names.
            if (item && *item == DocReturnName) {
                result["Name"] = static_cast<const char*>(orvel::TagList::ItemValue(item));
                item = tags.NextItem(item);
            }
            form["Return"] = result;
        }
        ScriptVal list(SVT_Table);
        int argCount = 0;
        // Stays in force until the next DocOptional, so one tag covers all later arguments of the
        // form. It starts as false again for each form.
        bool optional = false;
        // Any other tag ends the form's arguments, such as DocBody or the next DocUsage, which the
        // outer loop then finds by itself.
        while (item && (*item == DocOptional || *item == DocArgType)) {
            if (*item == DocOptional) {
                optional = orvel::TagList::ItemInt(item) != 0;
                item = tags.NextItem(item);
                continue;
            }
            ScriptVal arg(SVT_Table);
            // In the tags of Log, message1 comes before DocOptional and is required, while
            // message2 and "..." come after it and are both optional.
            arg["Optional"] = optional;
            arg["Type"] = static_cast<const char*>(orvel::TagList::ItemValue(item));
            item = tags.NextItem(item);
            if (item && *item == DocArgName) {
                arg["Name"] = static_cast<const char*>(orvel::TagList::ItemValue(item));
                item = tags.NextItem(item);
            }
            list[++argCount] = arg;
        }
        form["Args"] = list;
        forms[++formCount] = form;
    }
    return forms;
}

ScriptVal DescriptionTables(const orvel::TagList& tags) {
    ScriptVal list(SVT_Table);
    int count = 0;
    // Walks the whole list and not just one form, so text and code paragraphs keep the order in
    // which they were declared.
    for (uint64_t* item = tags.FirstItem(); item; item = tags.NextItem(item)) {
        if (*item != orvel::DocBody && *item != orvel::DocCode) continue;
        ScriptVal paragraph(SVT_Table);
        paragraph["Text"] = static_cast<const char*>(orvel::TagList::ItemValue(item));
        paragraph["Type"] = *item == orvel::DocCode ? "Code" : "Body";
        list[++count] = paragraph;
    }
    return list;
}

ScriptVal MemberTable(ScriptSymbol* symbol) {
    ScriptVal member(SVT_Table);
    member["Name"] = symbol->m_Name;
    member["ShortHelp"] = symbol->m_ShortHelp;
    member["LongHelp"] = symbol->m_LongHelp;
    const uint32_t kind = symbol->Kind();
    member["Type"] = kind == SSF_METHOD      ? "Function"
                     : kind == SSF_ATTRIBUTE ? "Variable"
                     : kind == SSF_HELP      ? "Help"
                                             : "Unknown";
    // Functions get no VarRead or VarWrite key at all, so a script can tell "not a variable" from
    // "not readable".
    if (kind == SSF_ATTRIBUTE) {
        member["VarRead"] = (symbol->m_Flags & SSF_READ) != 0;
        member["VarWrite"] = (symbol->m_Flags & SSF_WRITE) != 0;
    }
    // Without the permission these keys are absent, not false.
    if (ScriptAllowRestricted()) {
        member["Hidden"] = (symbol->m_Flags & kSymbolHidden) != 0;
        member["Debug"] = (symbol->m_Flags & kSymbolDebug) != 0;
    }
    // The documented flag is set only by DocScriptSymbol, whose tags describe the call forms.
    if ((symbol->m_Flags & SSF_DOCUMENTED) != 0) {
        // The flag tested above is what makes this cast valid; on a plain ScriptSymbol it would
        // read beyond the object. A documented symbol may still have no tags and then gets neither
        // Usage nor Description.
        const orvel::TagList* tags = static_cast<orvel::DocScriptSymbol*>(symbol)->docTags;
        if (tags) {
            member["Usage"] = UsageTables(*tags);
            member["Description"] = DescriptionTables(*tags);
        }
    }
    return member;
}

void GetHelpRaw(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    const ScriptVal& classArg = args[1];
    // A class argument of another kind returns nothing, while nil becomes the empty name that asks
    // for the list of classes.
    if (!classArg.IsNil() && !classArg.IsString()) return;
    const char* className = classArg.ToString("");
    // A member argument that is not a text counts as not given, so the whole class is described.
    const char* memberName = args[2].IsString() ? args[2].ToString("") : "";

    if (!className[0]) {
        ScriptVal names(SVT_Table);
        int count = 0;
        for (ScriptInfo* info = g_ScriptInfoList; info; info = info->m_Next)
            if (info->m_Name && info->m_Name[0]) names[++count] = info->m_Name;
        args.Return(names);
        return;
    }
    // Stays nil when no class or no listed member matches.
    ScriptVal result;
    for (ScriptInfo* info = g_ScriptInfoList; info; info = info->m_Next) {
        // Names are compared with regard to case, unlike the view names and lock modes.
        if (!info->m_Name || std::string(info->m_Name) != className) continue;
        if (!memberName[0]) {
            result = ScriptVal(SVT_Table);
            ScriptInfo* base = info->GetBase();
            // The base is reported only for a class that is already linked and has a named base.
            if (info->IsLinked() && base && base->m_Name) result["Parent"] = base->m_Name;
            result["ShortHelp"] = info->m_Description;
            result["LongHelp"] = info->m_Help;
            ScriptVal members(SVT_Table);
            int count = 0;
            // Only the class's own symbols are listed; inherited ones are found by asking for the
            // class given as Parent.
            for (ScriptSymbol* symbol = info->m_Symbols; symbol; symbol = symbol->m_Next)
                if (SymbolListed(symbol)) members[++count] = symbol->m_Name;
            result["Members"] = members;
            // The search goes on after a match, so if two registered classes share a name, the
            // later one in the list replaces the result.
            continue;
        }
        for (ScriptSymbol* symbol = info->m_Symbols; symbol; symbol = symbol->m_Next)
            if (SymbolListed(symbol) && std::string(symbol->m_Name) == memberName) {
                result = MemberTable(symbol);
                // Leaves only the symbol loop; the class loop continues here too, with the same
                // effect for classes of equal names.
                break;
            }
    }
    args.Return(result);
}

void SetFullScreen(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    auto* application = static_cast<App_Plx*>(object);
    // Only a boolean sets a definite state. A missing argument toggles, and so does a number:
    // SetFullScreen(0) toggles and does not switch off.
    if (args[1].IsBoolean())
        application->SetFullScreen(args[1].ToBoolean());
    else
        application->ToggleFullScreen();
}

void SetShowControls(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    auto* application = static_cast<App_Plx*>(object);
    // The same rule as in SetFullScreen: true or false sets the state, anything else flips it.
    if (args[1].IsBoolean())
        application->ShowControls(args[1].ToBoolean());
    else
        application->ToggleControls();
}

// ---- FarmControl ----

void FarmManagerOpen(void*, ScriptArgs&, ScriptSymbol*, bool) {
    ProjectOps().OpenFarmManager();
}

// A version clip submits the media item that owns its media-file node; a media-file node its own.
void FarmSubmit(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    ScriptObject* object = LocalObject(args, 1);
    // The chain runs from script object to render node, to media-file node, to the owning item.
    // Each step passes a null on, so a single test at the end covers a failure at any point.
    void* node = object ? Graph().AsRenderNode(object) : nullptr;
    void* loader = node ? Graph().MediaFileNodeOf(node) : nullptr;
    void* item = loader ? Graph().NodeItem(loader) : nullptr;
    if (item) ProjectOps().SubmitToFarm(item);
}

// ---- The classes ----

ScriptInfoT<App_Plx> s_PallexInfo(1, "Pallex", "", "");

using orvel::DocScriptSymbol;
// Kept short for the declarations below, where it marks a symbol as a function; ActiveProject is
// the one attribute among them.
constexpr uint32_t M = SSF_METHOD;

// What follows the class is a run of tag and value pairs. UsageTables depends on their order:
// usage, then return type and name, then each argument's type and name.
DocScriptSymbol s_GetAppInfo(1, "GetAppInfo", M, &GetAppInfo, s_PallexInfo, DocUsage, "", DocReturnType,
                             "table", DocReturnName, "info", DocBody, "");
DocScriptSymbol s_Exit(1, "Exit", M, &Exit, s_PallexInfo, DocShortHelp, "Exit Pallex", DocUsage,
                       "Exit with optional exit code", DocOptional, 1, DocArgType, "number", DocArgName,
                       "exitcode", DocBody, "Calling this function will immediately exit Pallex.");
DocScriptSymbol s_System(1, "System", M, &System, s_PallexInfo, DocUsage, "Run a program", DocArgType,
                         "string", DocArgName, "command");
// Without the write flag, GetHelpRaw reports VarRead true and VarWrite false for it.
DocScriptSymbol s_ActiveProject(1, "ActiveProject", SSF_ATTRIBUTE | SSF_READ, &ActiveProject, s_PallexInfo,
                                DocShortHelp, "The currently active Project", DocUsage,
                                "Retrieve the active Project", DocReturnType, "PlxProject", DocReturnName,
                                "proj", DocBody, "");
// One usage tag per way of calling; each repeats the return pair, because a form takes only the
// tags up to the next usage tag.
DocScriptSymbol s_ProjectGet(1, "ProjectGet", M, &ProjectGet, s_PallexInfo, DocShortHelp,
                             "Retrieve a Project instance", DocUsage, "Return a project by index",
                             DocReturnType, "PlxProject", DocReturnName, "proj", DocArgType, "number",
                             DocArgName, "index", DocUsage, "Return a project by name", DocReturnType,
                             "PlxProject", DocReturnName, "proj", DocArgType, "string", DocArgName, "name",
                             DocUsage, "Return the currently active project", DocReturnType, "PlxProject",
                             DocReturnName, "proj", DocBody, "");
DocScriptSymbol s_ProjectLoad(1, "ProjectLoad", M, &ProjectLoad, s_PallexInfo, DocShortHelp, "Load a Project",
                              DocUsage, "", DocReturnType, "PlxProject", DocReturnName, "proj", DocArgType,
                              "string", DocArgName, "filename", DocOptional, 1, DocArgType, "string",
                              DocArgName, "lockmode", DocBody, "");
DocScriptSymbol s_ProjectActivate(1, "ProjectActivate", M, &ProjectActivate, s_PallexInfo, DocShortHelp,
                                  "Activate a Project", DocUsage, "", DocArgType, "PlxProject", DocArgName,
                                  "proj", DocOptional, 1, DocArgType, "string", DocArgName, "lockmode",
                                  DocBody, "");
// The optional tag stands before the type of the first argument it applies to, so "name" is listed
// as required and the flag after it as optional.
DocScriptSymbol s_ProjectCreate(1, "ProjectCreate", M, &ProjectCreate, s_PallexInfo, DocShortHelp,
                                "Create a new Project", DocUsage, "", DocReturnType, "PlxProject",
                                DocReturnName, "proj", DocArgType, "string", DocArgName, "name", DocOptional,
                                1, DocArgType, "boolean", DocArgName, "createsubandtrack", DocBody, "");
DocScriptSymbol s_ProjectDelete(1, "ProjectDelete", M, &ProjectDelete, s_PallexInfo, DocShortHelp,
                                "Delete a Project", DocUsage, "", DocArgType, "string", DocArgName, "name",
                                DocBody, "");
DocScriptSymbol s_GetProjects(1, "GetProjects", M, &GetProjects, s_PallexInfo, DocShortHelp, "", DocUsage, "",
                              DocReturnType, "table", DocReturnName, "projects", DocBody, "");
// Types are free text for the reader of the help; nothing checks arguments against them. The "..."
// entry stands for any further values.
DocScriptSymbol s_Log(1, "Log", M, &Log, s_PallexInfo, DocShortHelp, "", DocUsage, "", DocArgType,
                      "number|string", DocArgName, "message1", DocOptional, 1, DocArgType, "number|string",
                      DocArgName, "message2", DocArgType, "", DocArgName, "...", DocBody, "");
// A plain symbol without tags: GetHelpRaw still lists it, but with no Usage or Description.
ScriptSymbol s_LoadPlayer(1, "LoadPlayer", M, &LoadPlayer, s_PallexInfo);
DocScriptSymbol s_LoadSub(1, "LoadSub", M, &LoadSub, s_PallexInfo, DocUsage, "", DocArgType, "Sub",
                          DocArgName, "sub", DocUsage, "", DocArgType, "TrackM", DocArgName, "track", DocBody,
                          "");
ScriptSymbol s_LoadViewer(1, "LoadViewer", M, &LoadViewer, s_PallexInfo);
DocScriptSymbol s_OpenView(1, "OpenView", M, &OpenView, s_PallexInfo, DocShortHelp, "", DocUsage, "",
                           DocArgType, "string", DocArgName, "viewname", DocBody, "");
DocScriptSymbol s_CloseView(1, "CloseView", M, &CloseView, s_PallexInfo, DocShortHelp, "", DocUsage, "",
                            DocOptional, 1, DocArgType, "string", DocArgName, "viewname", DocBody, "");
// Two forms, because only the second group of commands returns a value.
DocScriptSymbol s_PlayControl(1, "PlayControl", M, &PlayControl, s_PallexInfo, DocShortHelp, "", DocUsage,
                              "For 'play', 'stop'", DocArgType, "string", DocArgName, "command", DocUsage,
                              "For 'in', 'out', 'frame'", DocReturnType, "number", DocReturnName, "value",
                              DocArgType, "string", DocArgName, "command", DocOptional, 1, DocArgType,
                              "number", DocArgName, "value", DocBody, "");
DocScriptSymbol s_DropMousePattern(1, "DropMousePattern", M, &DropMousePattern, s_PallexInfo, DocShortHelp,
                                   "", DocUsage, "", DocArgType, "string", DocArgName, "pattern", DocBody,
                                   "");
DocScriptSymbol s_RenderControl(1, "RenderControl", M, &RenderControl, s_PallexInfo, DocShortHelp, "",
                                DocUsage, "", DocReturnType, "RenderControl", DocReturnName, "rendercontrol",
                                DocBody, "");
DocScriptSymbol s_FarmControl(1, "FarmControl", M, &FarmControl, s_PallexInfo, DocShortHelp, "", DocUsage, "",
                              DocReturnType, "FarmControl", DocReturnName, "farmcontrol", DocBody, "");
DocScriptSymbol s_GetMainWnd(1, "GetMainWnd", M, &GetMainWnd, s_PallexInfo, DocShortHelp, "", DocUsage, "",
                             DocReturnType, "number", DocReturnName, "handle", DocBody, "");
DocScriptSymbol s_MessageDlg(1, "MessageDlg", M, &MessageDlg, s_PallexInfo, DocShortHelp, "", DocUsage, "",
                             DocReturnType, "number", DocReturnName, "button", DocArgType, "string",
                             DocArgName, "title", DocArgType, "string", DocArgName, "message", DocArgType,
                             "string", DocArgName, "button1", DocOptional, 1, DocArgType, "string",
                             DocArgName, "button2", DocArgType, "", DocArgName, "...", DocBody, "");
DocScriptSymbol s_UpdateLock(1, "UpdateLock", M, &UpdateLock, s_PallexInfo, DocShortHelp, "", DocUsage, "",
                             DocReturnType, "UpdateLockRef", DocReturnName, "lock", DocBody, "");
DocScriptSymbol s_UpdateUnlock(1, "UpdateUnlock", M, &UpdateUnlock, s_PallexInfo, DocShortHelp, "", DocUsage,
                               "", DocArgType, "UpdateLockRef", DocArgName, "lock", DocBody, "");
DocScriptSymbol s_MapPath(1, "MapPath", M, &MapPath, s_PallexInfo, DocShortHelp, "", DocUsage, "",
                          DocReturnType, "string", DocReturnName, "path", DocArgType, "string", DocArgName,
                          "path", DocBody, "");
DocScriptSymbol s_MapPathSegments(1, "MapPathSegments", M, &MapPathSegments, s_PallexInfo, DocShortHelp, "",
                                  DocUsage, "", DocReturnType, "table", DocReturnName, "paths", DocArgType,
                                  "string", DocArgName, "paths", DocBody, "");
DocScriptSymbol s_GetPathMap(1, "GetPathMap", M, &GetPathMap, s_PallexInfo, DocShortHelp, "", DocUsage, "",
                             DocReturnType, "table", DocReturnName, "pathmap", DocBody, "");
DocScriptSymbol s_ReverseMapPath(1, "ReverseMapPath", M, &ReverseMapPath, s_PallexInfo, DocShortHelp, "",
                                 DocUsage, "", DocReturnType, "string", DocReturnName, "path", DocArgType,
                                 "string", DocArgName, "path", DocBody, "");
DocScriptSymbol s_GetHelpRaw(1, "GetHelpRaw", M, &GetHelpRaw, s_PallexInfo, DocShortHelp, "", DocUsage, "",
                             DocOptional, 1, DocArgType, "string", DocArgName, "class", DocArgType, "string",
                             DocArgName, "member", DocBody, "");
DocScriptSymbol s_SetFullScreen(1, "SetFullScreen", M, &SetFullScreen, s_PallexInfo, DocShortHelp, "",
                                DocUsage, "", DocOptional, 1, DocArgType, "bool", DocArgName, "fullscreen",
                                DocBody, "");
DocScriptSymbol s_SetShowControls(1, "SetShowControls", M, &SetShowControls, s_PallexInfo, DocShortHelp, "",
                                  DocUsage, "", DocOptional, 1, DocArgType, "bool", DocArgName, "show",
                                  DocBody, "");

// Declared for ScriptObject and not for App_Plx, so its handlers must not cast their object to the
// application; both ignore it.
ScriptInfoT<ScriptObject> s_FarmControlInfo(1, "FarmControl", "", "");
DocScriptSymbol s_ManagerOpen(1, "ManagerOpen", M, &FarmManagerOpen, s_FarmControlInfo, DocShortHelp, "",
                              DocUsage, "", DocBody, "");
// Both forms go to the same handler, which works out from the object's kind which item to submit.
DocScriptSymbol s_Submit(1, "Submit", M, &FarmSubmit, s_FarmControlInfo, DocShortHelp, "", DocUsage, "",
                         DocOptional, 1, DocArgType, "ClipV", DocArgName, "clip", DocUsage, "", DocOptional,
                         1, DocArgType, "Loader", DocArgName, "ld", DocBody, "");

} // namespace

bool OpenViewByName(const char* name, bool ignoreCase) {
    if (!name) return false;
    // Each comparison below goes through this, so the caller's choice about case holds for the
    // tools, the cut view's names and the player alike.
    auto same = [&](const char* known) {
        return ignoreCase ? strcasecmp(name, known) == 0 : std::strcmp(name, known) == 0;
    };
    ViewCommands& views = Views();
    // Pairs a name with the member function that opens the tool, so a further tool needs only one
    // more row.
    const struct {
        const char* name;
        void (ViewCommands::*open)();
    } tools[] = {
        {"ProxyTool", &ViewCommands::OpenProxyTool},     {"RenderOut", &ViewCommands::OpenRenderTool},
        {"EDLTool", &ViewCommands::OpenEdlImport},       {"LayoutTool", &ViewCommands::OpenLayoutTool},
        {"PaintTool", &ViewCommands::OpenPaintTool},     {"ScriptEditor", &ViewCommands::OpenScriptEditor},
        {"ScriptWatch", &ViewCommands::OpenScriptWatch}, {"Log", &ViewCommands::OpenLog},
        {"ProgramOut", &ViewCommands::OpenProgramOut},
    };
    for (const auto& tool : tools)
        if (same(tool.name)) {
            (views.*tool.open)();
            // True means that the name is known; whether the tool really opened is not reported.
            return true;
        }
    // Four names for the same view; each requests mode 1, the cut view, with no particular window.
    for (const char* cut : {"cut", "thumbs", "storyboard", "sub"})
        if (same(cut)) {
            // Without an application the name still counts as known, and only the switch is left
            // out.
            if (ThePlx) ThePlx->RequestViewSwitch(nullptr, 1);
            return true;
        }
    if (!same("player")) return false;
    if (ThePlx) ThePlx->RequestViewSwitch(nullptr, 2);
    return true;
}

ScriptInfo& PallexScriptInfo() {
    // The descriptors lie in the unnamed namespace, so other files can reach them only through
    // this function and the next.
    return s_PallexInfo;
}

ScriptInfo& FarmControlScriptInfo() {
    return s_FarmControlInfo;
}

intptr_t MessageDlgReplyHook(void*, orvel::Object*, uint32_t, int32_t, void* data, orvel::TagList* tags) {
    auto* deferred = static_cast<ScriptArgs*>(data);
    // No reply was taken over when the dialog opened, so nobody waits for the answer.
    if (!deferred) return 0;
    // A dialog that goes away without a button press, or without tags, answers 0.
    deferred->ReturnNumber(tags ? tags->GetInt(orvel::MessageDlgTag::ButtonNumber, 0) : 0);
    deferred->SendReply();
    // Ends the ownership that MessageDlg handed over with the hook. The hook must run only once
    // per dialog, because a second run would use a deleted reply.
    delete deferred;
    return 0;
}

void QueueAppExit(App_Plx* application) {
    if (!application) return;
    // A copy, because closing a window may change the application's list while the loop is still
    // walking it.
    const std::vector<Window*> all = application->windows;
    for (Window* window : all) {
        Window* parent = window->GetParent();
        // Only top-level windows are closed here; one whose parent still has a handle is left to
        // its parent. A parent without a handle counts as none.
        if (!parent || !parent->GetHandle()) application->CloseWindow(window);
    }
}
