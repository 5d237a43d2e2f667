// The script class "Project": the class descriptor and its 36 members in registration order. Each
// member checks its arguments, applies the project's edit guard where it changes something, calls
// the project operation that does the work and turns the result into script values. Wrong
// arguments make a member return nil (MatchFilter false); no member raises an error.
#include "project/document/ProjectScriptClass.h"

#include "RenderDevices/LowLevel2/PathMapHost.h"
#include "app/App_Plx.h"
#include "media/items/ThumbItem.h"
#include "orvel/base/DocScriptSymbol.h"
#include "platform/Log.h"
#include "project/EditHistory.h"
#include "project/GraphServices.h"
#include "project/ProjectOperations.h"
#include "project/ProjectServices.h"
#include "views/layout/PlayerLayout.h"
#include "project/document/PlxProject.h"
#include "project/document/ProjectList.h"
#include "render/QueueControls.h"
#include "script/core/ScriptArgs.h"
#include "script/core/TableEntry.h"
#include "script/util/KsPath.h"
#include "settings/base/StereoModes.h"
#include "views/PaneViews.h"
#include "views/player/View_Player.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <strings.h>
#include <thread>
#include <vector>

namespace {

// Zero stands for "not set", in which case MatchFilterWaitLimit falls back to
// kMatchFilterWaitLimitMs. Atomic, so the limit can be set while another thread reads it.
std::atomic<int32_t> s_MatchFilterWaitLimit{0};

using orvel::DocArgName;
using orvel::DocArgType;
using orvel::DocBody;
using orvel::DocOptional;
using orvel::DocReturnName;
using orvel::DocReturnType;
using orvel::DocScriptSymbol;
using orvel::DocShortHelp;
using orvel::DocUsage;

// A cast from void* is not checked: the pointer must really be that of a PlxProject, as it is when
// the member is called on an object of this class.
PlxProject* Self(void* object) {
    return static_cast<PlxProject*>(object);
}

// A call without arguments holds fewer than two keys (key 0 is the member's name).
bool HasArgs(const ScriptArgs& args) {
    return args.NumArgs() >= 1;
}

// Null means "not a string", which callers treat as a wrong argument; an empty string is a valid
// result. The pointer is not the caller's to keep: SubCreate, AudioLoad and SaveAs copy the text
// before they call on into the project.
const char* TextArg(const ScriptArgs& args, int index) {
    const ScriptVal& value = args[index];
    return value.IsString() ? value.ToString("") : nullptr;
}

// Blanks inside the text stay. In "  a b \n" the first other character is at 2 and the last at 4,
// so 4 - 2 + 1 = 3 characters, "a b", are kept. A null or blank text gives an empty string.
std::string Trimmed(const char* text) {
    std::string out = text ? text : "";
    const size_t first = out.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const size_t last = out.find_last_not_of(" \t\r\n");
    return out.substr(first, last - first + 1);
}

// Name, SubCreate and SubDelete call this after their last check and right before the change, so a
// refused call leaves undo and redo as they were. Keep that order in new members.
void ClearHistory() {
    AddUndoScript(nullptr);
    AddRedoScript(nullptr);
}

// The loader nodes of the items a drop made, numbered from 1; items without a loader are
// skipped and the numbering stays dense.
void ReturnLoaders(ScriptArgs& args, const std::vector<Thumb_Item*>& items) {
    ScriptVal table(SVT_Table);
    // Counts the entries written, not the items seen: with three items of which the second has no
    // loader, the table has keys 1 and 2. If none has a loader, the script gets an empty table
    // rather than nil.
    double n = 0;
    for (Thumb_Item* item : items) {
        BaseNode* loader = Graph().GetItemLoader(item);
        orvel::Object* object = loader ? Graph().NodeObject(loader) : nullptr;
        if (object) table[++n] = ScriptVal(static_cast<ScriptObject*>(object));
    }
    args.Return(table);
}

// A null item, one that is not a Thumb_Render and one without a library all end as a null object,
// so callers can pass on a failed lookup unchecked.
void ReturnLibrary(ScriptArgs& args, Thumb_Item* item) {
    auto* rendered = dynamic_cast<Thumb_Render*>(item);
    ScriptObject* object = rendered && rendered->library ? Graph().LibraryObject(rendered->library) : nullptr;
    args.ReturnObject(object);
}

// The first item of the project whose name equals the text, ASCII case ignored (any item).
Thumb_Item* ItemNamed(PlxProject* project, const char* name) {
    return name ? project->FindItem(name, false) : nullptr;
}

// ---- Members ----

void GetStereoPairs(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    // Returns a table numbered from 1 whose entries hold "UIString", "NodeString" and "Pairs", the
    // last being a list of {left, right} texts. The project plays no part, so its pointer is left
    // unnamed.
    ScriptVal table(SVT_Table);
    auto entry = [](const char* ui, const char* node,
                    const std::vector<std::pair<std::string, std::string>>& pairs) {
        ScriptVal set(SVT_Table);
        set["UIString"] = ui;
        set["NodeString"] = node;
        ScriptVal list(SVT_Table);
        double n = 0;
        for (const auto& pair : pairs) {
            ScriptVal two(SVT_Table);
            two[1.0] = pair.first.c_str();
            two[2.0] = pair.second.c_str();
            list[++n] = two;
        }
        set["Pairs"] = list;
        return set;
    };
    // Entry 1 is always "None", with one pair of empty texts, so even this choice has a pair to
    // read.
    table[1.0] = entry("None", "", {{"", ""}});
    // Starts at 1 because "None" has taken that key; the first listed mode gets key 2. Counting on
    // writing keeps the keys dense when modes are skipped.
    double n = 1;
    for (const auto& mode : StereoModeTable) {
        if (!mode || mode->named) continue;
        std::vector<std::pair<std::string, std::string>> pairs;
        for (const StereoPair& pair : mode->pairs)
            pairs.emplace_back(pair.left.Text() ? pair.left.Text() : "",
                               pair.right.Text() ? pair.right.Text() : "");
        table[++n] = entry(mode->displayText.Text() ? mode->displayText.Text() : "",
                           mode->pairText.Text() ? mode->pairText.Text() : "", pairs);
    }
    args.Return(table);
}

// Takes either a table of file names or one name with an optional forced length. Table values that
// are not strings are skipped, and a length given along with a table is ignored.
void DropFiles(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    PlxProject* project = Self(object);
    if (!project->AllowChanges(false)) return;
    std::vector<std::string> names;
    int32_t forcedLength = 0;
    const ScriptVal& first = args[1];
    if (first.IsTable()) {
        TableEntry* entry = nullptr;
        while (first.NextKey(entry))
            if (entry->GetValue().IsString()) names.push_back(Trimmed(entry->GetValue().ToString("")));
    } else if (first.IsString()) {
        names.push_back(Trimmed(first.ToString("")));
        // The fraction is cut off, so 12.9 forces a length of 12. Without a number the length
        // stays 0, the same value that DropSequence passes.
        if (args[2].IsNumber()) forcedLength = int32_t(std::trunc(args[2].ToNumber()));
    }
    // Reached with no names when the argument is of a wrong type or the table holds no strings. A
    // blank string does not stop here: it is one name, trimmed to an empty text.
    if (names.empty()) return;
    std::vector<Thumb_Item*> items;
    // When the drop fails nothing is returned, so a script can tell failure (nil) from a drop that
    // made no loaders (empty table).
    if (project->DropFileList(names, items, forcedLength, false)) ReturnLoaders(args, items);
}

// Tries the name as a sequence first and, if that fails, as a plain file through the same call
// that DropFiles uses. The script sees no difference between the two ways.
void DropSequence(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    PlxProject* project = Self(object);
    if (!project->AllowChanges(false)) return;
    const char* text = TextArg(args, 1);
    if (!text) return;
    const std::string name = Trimmed(text);
    std::vector<Thumb_Item*> items;
    bool done = project->DropSequence(name.c_str(), items);
    if (!done) done = project->DropFileList({name}, items, 0, false);
    if (done) ReturnLoaders(args, items);
}

// The edit guard comes before the argument check, so in a project that refuses changes a wrong
// argument is not even logged. The other drop members keep the same order.
void DropPattern(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    PlxProject* project = Self(object);
    if (!project->AllowChanges(false)) return;
    const char* text = TextArg(args, 1);
    if (!text) {
        LogPrintf(1, "WARNING: DropPattern not string !\n");
        return;
    }
    std::vector<Thumb_Item*> items;
    if (project->DropPattern(Trimmed(text).c_str(), items)) ReturnLoaders(args, items);
}

void DropPatternKestrun(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    PlxProject* project = Self(object);
    if (!project->AllowChanges(false)) return;
    const char* folder = TextArg(args, 1);
    const char* pattern = TextArg(args, 2);
    if (!folder || !pattern) {
        LogPrintf(1, "WARNING: DropPattern not string !\n");
        return;
    }
    // The start number is 1 unless a third argument is given and is a number; 7.9 counts as 7. A
    // third argument of another type does not stop the drop.
    const int32_t start =
        args.NumArgs() >= 3 && args[3].IsNumber() ? int32_t(std::trunc(args[3].ToNumber())) : 1;
    std::vector<Thumb_Item*> items;
    if (project->DropPatternKestrun(Trimmed(folder).c_str(), Trimmed(pattern).c_str(), start, items))
        ReturnLoaders(args, items);
}

// One folder name, trimmed, is handed to the project, and the result takes the same form as that
// of the other drop members.
void DropFolder(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    PlxProject* project = Self(object);
    if (!project->AllowChanges(false)) return;
    const char* text = TextArg(args, 1);
    if (!text) {
        LogPrintf(1, "WARNING: DropFiles not string!\n");
        return;
    }
    std::vector<Thumb_Item*> items;
    if (project->DropFolder(Trimmed(text).c_str(), items)) ReturnLoaders(args, items);
}

// One handler serves both directions, and "set" tells them apart. Reading skips the edit guard, so
// a script can ask for the name of a project it may not change.
void Name(void* object, ScriptArgs& args, ScriptSymbol*, bool set) {
    PlxProject* project = Self(object);
    if (!set) {
        args.Return(ScriptVal(project->Name.c_str()));
        return;
    }
    const char* name = TextArg(args, 1);
    if (!name || !project->AllowChanges(false)) return;
    ClearHistory();
    RenameProject(project, name);
}

// A project without a path gives an empty string, not nil. This differs from Path and PathData,
// where an empty folder returns nothing.
void Filename(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    const char* path = Self(object)->Path.GetPath();
    args.Return(ScriptVal(path ? path : ""));
}

void FPS(void* object, ScriptArgs& args, ScriptSymbol*, bool set) {
    PlxProject* project = Self(object);
    if (!set) {
        args.Return(ScriptVal(project->FPS()));
        return;
    }
    // The type is tested before the guard is asked, so a wrong argument never reaches
    // AllowChanges. The rate goes on with its fraction, unlike Width and Height.
    if (!args[1].IsNumber() || !project->AllowChanges(false)) return;
    project->SetFPS(args[1].ToNumber());
}

// Width and Height: an integer part below 160 clears the project's value; at most 8192.
void SizeMember(PlxProject* project, ScriptArgs& args, bool set, bool width) {
    if (!set) {
        args.Return(ScriptVal(double(width ? project->Width() : project->Height())));
        return;
    }
    if (!args[1].IsNumber() || !project->AllowChanges(false)) return;
    // Cutting the fraction first decides the border cases: 159.9 becomes 159 and clears the value,
    // 160.7 becomes 160 and is kept.
    const double value = std::trunc(args[1].ToNumber());
    // The upper bound is applied while the value is still a double, so a number too large for 32
    // bits never reaches the cast: 10000 and 1e12 both give 8192. Negative numbers fall under 160
    // and clear the value.
    const int32_t size = value < 160 ? 0 : int32_t(std::min(value, 8192.0));
    if (width)
        project->SetWidth(size);
    else
        project->SetHeight(size);
}

void Width(void* object, ScriptArgs& args, ScriptSymbol*, bool set) {
    SizeMember(Self(object), args, set, true);
}

void Height(void* object, ScriptArgs& args, ScriptSymbol*, bool set) {
    SizeMember(Self(object), args, set, false);
}

// Returning nothing for an empty folder gives the script nil, so it can test for a missing folder
// without comparing texts.
void ReturnFolder(ScriptArgs& args, MappedPath& folder) {
    if (!folder.IsEmpty()) args.Return(ScriptVal(folder.GetPath()));
}

void Path(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    ReturnFolder(args, Self(object)->Folder);
}

void PathData(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    ReturnFolder(args, Self(object)->DataFolder);
}

void MediaPath(void* object, ScriptArgs& args, ScriptSymbol*, bool set) {
    PlxProject* project = Self(object);
    if (!set) {
        // A project without a media path gives nil. One whose path is present but empty gives an
        // empty string.
        if (const std::optional<std::string> path = ProjectOps().GetProjectMediaPath(project))
            args.Return(ScriptVal(path->c_str()));
        return;
    }
    const char* path = TextArg(args, 1);
    // The text is passed on as given; unlike the names of the drop members it is not trimmed.
    if (!path || !project->AllowChanges(false)) return;
    ProjectOps().SetProjectMediaPath(project, path);
}

// Without arguments the project gets a null name and no warning is logged. A first argument that
// is not a string logs the warning and then goes the same way, so the sub is still created.
void SubCreate(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    PlxProject* project = Self(object);
    if (!project->AllowChanges(false)) return;
    const char* name = nullptr;
    if (HasArgs(args)) {
        name = TextArg(args, 1);
        if (!name) LogPrintf(1, "WARNING: CutCreate parameter not string\n");
    }
    const std::string kept = name ? name : "";
    ClearHistory();
    // Null and an empty text stay different here: SubCreate("") passes the empty name on, while a
    // missing name arrives as null.
    Thumb_Item* sub = project->SubCreate(name ? kept.c_str() : nullptr);
    // The track is made if the sub was created and the second argument is true; without that
    // argument the sub comes back without this extra step.
    if (sub && args.NumArgs() >= 2 && args[2].ToBoolean()) project->TrackCreate(sub, nullptr);
    ReturnLibrary(args, sub);
}

void SubGet(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    PlxProject* project = Self(object);
    Thumb_Item* item = nullptr;
    // Without arguments the current sub is meant: the one in the cut view or, if there is no view
    // or it has none, the one the application has loaded. With neither, the result is nil.
    if (!HasArgs(args)) {
        App_Plx* application = project->App;
        if (application && application->cutView)
            item = static_cast<Thumb_Item*>(application->cutView->GetSubItem());
        if (!item && application) item = static_cast<Thumb_Item*>(application->GetLoadedSubItem());
    } else if (args[1].IsNumber()) {
        // The index goes to the project as the script gave it, less its fraction, with no shift
        // between counting from 0 and from 1.
        item = project->SubGet(int32_t(std::trunc(args[1].ToNumber())));
    } else if (const char* name = TextArg(args, 1)) {
        item = ItemNamed(project, name);
    }
    ReturnLibrary(args, item);
}

void SubDelete(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    PlxProject* project = Self(object);
    if (!project->AllowChanges(false)) return;
    Thumb_Item* sub = nullptr;
    const ScriptVal& which = args[1];
    // The sub can be given as an object, an index or a name. An argument of another type leaves
    // the pointer null and ends at the check below without touching anything.
    if (which.IsLocalObject()) {
        bool isSub = false;
        sub = static_cast<Thumb_Item*>(Graph().SubLibraryItem(which.ToLocalObject(), &isSub));
    } else if (which.IsNumber()) {
        sub = project->SubGet(int32_t(std::trunc(which.ToNumber())));
    } else if (const char* name = TextArg(args, 1)) {
        sub = ItemNamed(project, name);
    }
    // The last sub of a project is never deleted; one that another sub shows stays, history too.
    if (!sub || project->SubCount() <= 1 || project->RefuseInUse(sub)) return;
    // Placed after the last refusal and before the deletion, so the history is dropped just for a
    // deletion that is carried out.
    ClearHistory();
    project->SubDelete(sub);
}

void SubCount(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    args.Return(ScriptVal(double(Self(object)->SubCount())));
}

// The file name is used untrimmed, and the script gets no result to tell whether the audio was
// loaded.
void AudioLoad(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    PlxProject* project = Self(object);
    const char* file = TextArg(args, 1);
    if (!file || !project->AllowChanges(false)) return;
    const std::string kept = file;
    project->LoadAudio(nullptr, kept.c_str());
}

void AudioSlip(void* object, ScriptArgs& args, ScriptSymbol*, bool set) {
    PlxProject* project = Self(object);
    if (!set) {
        args.Return(ScriptVal(project->GetAudioSlip(nullptr)));
        return;
    }
    if (!args[1].IsNumber() || !project->AllowChanges(false)) return;
    // The slip passes through a float before it is stored, so precision beyond about seven digits
    // is lost: 0.1 goes in as roughly 0.10000000149.
    project->SetAudioSlip(nullptr, double(float(args[1].ToNumber())));
}

void AudioLock(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    PlxProject* project = Self(object);
    // An explicit argument is required: a bare AudioLock() does nothing rather than being taken as
    // "unlock".
    if (!HasArgs(args) || !project->AllowChanges(false)) return;
    project->AudioLock = args[1].ToBoolean() ? 1 : 0;
}

// Hands out the project's own object, not a copy, so what a script does with it acts on this
// project. PlayerLayoutControl does the same with the layouts.
void RenderControl(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    args.ReturnObject(Self(object)->RenderControl);
}

// The application's player view as scripts see it (class "PlayerView"); nil when there is none.
void PlayerControl(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    args.ReturnObject(ThePlx ? ThePlx->playerView : nullptr);
}

void PlayerLayoutControl(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    args.ReturnObject(Self(object)->Layouts);
}

// The selection members do not ask AllowChanges, so scripts can select in a project that refuses
// edits.
void SelectionClear(void* object, ScriptArgs&, ScriptSymbol*, bool) {
    Self(object)->SelectionClear();
}

// Clip and version as 32-bit integers; a number outside that range is the smallest one.
int32_t SelectionIndex(const ScriptVal& value) {
    const double number = value.ToNumber();
    // Written as a negated range test so that NaN, for which both comparisons are false, is caught
    // too. The cast below would be undefined outside this range. For example, 2147483648 gives
    // INT32_MIN, while 3.9 gives 3 and -0.5 gives 0.
    if (!(number >= -2147483648.0 && number < 2147483648.0)) return INT32_MIN;
    return int32_t(number);
}

void SelectionAdd(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    // Both numbers are needed; with one missing the selection stays as it is instead of getting a
    // guessed version.
    if (!args[1].IsNumber() || !args[2].IsNumber()) return;
    Self(object)->SelectionAdd(SelectionIndex(args[1]), SelectionIndex(args[2]));
}

// The selected slots of the cut view that name a version (versions set) or none, as nodes.
void Selected(PlxProject* project, ScriptArgs& args, bool versions) {
    ScriptVal table(SVT_Table);
    App_Plx* application = project->App;
    View_Cut* cut = application ? application->cutView : nullptr;
    // Needs a cut view that is shown and has a track loaded. Otherwise the track is null, the loop
    // is skipped and the script gets an empty table, not nil.
    auto* track = cut && App_Plx::IsShown(cut) ? static_cast<_TrackM*>(cut->LoadedTrack()) : nullptr;
    double n = 0;
    if (track) {
        for (const auto& [clipIndex, version] : cut->SelectedSlots()) {
            // A version below 0 marks a slot selected without a version. The selected pair (4, 2)
            // thus goes to SelectedVersions and (4, -1) to SelectedSlots, and no pair appears in
            // both.
            if ((version >= 0) != versions) continue;
            _ClipM* clip = Graph().TrackClipAt(track, clipIndex);
            if (!clip) continue;
            // For a version the graph supplies the node. For a slot the clip pointer itself is
            // used as the node, which holds only as long as the graph accepts a _ClipM in place of
            // a BaseNode.
            BaseNode* node =
                versions ? Graph().ClipFindVersion(clip, version) : reinterpret_cast<BaseNode*>(clip);
            orvel::Object* object = node ? Graph().NodeObject(node) : nullptr;
            if (object) table[++n] = ScriptVal(static_cast<ScriptObject*>(object));
        }
    }
    args.Return(table);
}

void SelectedVersions(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    Selected(Self(object), args, true);
}

void SelectedSlots(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    Selected(Self(object), args, false);
}

void NeedsSaving(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    PlxProject* project = Self(object);
    // The argument's type chooses the direction, since this member is registered as a method and
    // not as an attribute. A boolean writes; anything else, such as a number or no argument,
    // reads.
    if (args[1].IsBoolean()) {
        // A refused write returns nothing, just like an accepted one; a script that must know
        // calls AllowChanges first.
        if (project->AllowChanges(false)) project->SetNeedsSaving(args[1].ToBoolean());
        return;
    }
    args.ReturnBoolean(project->NeedsSaving != 0);
}

// Lets a script ask the question that the editing members ask themselves. They pass false, while
// here the script picks the flag.
void AllowChanges(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    args.ReturnBoolean(Self(object)->AllowChanges(args[1].ToBoolean()));
}

// Finds the clip and version of the given node and asks the cut view's filter about them. Each
// failed step answers false: a wrong argument count, an object that is no version, no filter or no
// cut view.
bool FilterMatches(PlxProject* project, ScriptArgs& args) {
    if (args.NumArgs() != 1 || !args[1].IsLocalObject()) return false;
    auto* node = static_cast<RenderNode*>(Graph().AsRenderNode(args[1].ToLocalObject()));
    _TrackM* track = nullptr;
    int32_t clip = -1, version = -1;
    if (!node || !Graph().LocateVersion(node, &track, &clip, &version)) return false;
    View_Cut* cut = project->App ? project->App->cutView : nullptr;
    if (!project->Filter || !cut) return false;
    // A filter that never gets ready must not hold the program: give up after the bound.
    const auto limit = std::chrono::milliseconds(MatchFilterWaitLimit());
    // A steady clock is used so that a change of the system time can neither cut the wait short
    // nor stretch it. The limit is read once, so a new one takes effect with the next call.
    const auto start = std::chrono::steady_clock::now();
    int32_t answer = cut->MatchFilter(clip, version);
    // The filter's answer has three cases: 2 means not ready yet, 1 means a match, and any other
    // value means no match.
    while (answer == 2) {
        // Time is checked before each sleep, so the wait can overrun by about one round. With a
        // limit of 12 ms the checks fall at roughly 0, 5, 10 and 15 ms, and the last one gives up.
        if (std::chrono::steady_clock::now() - start >= limit) {
            LogPrintf(2, "ERROR: clip filter not ready after %d ms\n", int(limit.count()));
            return false;
        }
        // Sleeping spares the processor between questions, but it blocks the calling thread, and
        // with it the script, for up to the limit.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        answer = cut->MatchFilter(clip, version);
    }
    return answer == 1;
}

void MatchFilter(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    args.ReturnBoolean(FilterMatches(Self(object), args));
}

// Without a path map host the table is empty, so callers get a valid table in either case and need
// no check of their own.
ScriptVal ProjectMapTable(PlxProject* project) {
    ScriptVal table(SVT_Table);
    if (PathMapHost* host = GetPathMapHost()) host->BuildMapTable(project, table);
    return table;
}

// Maps one path by the project's rules. The text is not trimmed, and a result without text is
// returned as an empty string, so nil can only mean a wrong argument.
void MapPath(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    const char* text = TextArg(args, 1);
    if (!text) return;
    StrBuf out;
    MapProjectPath(Self(object), out, text);
    args.Return(ScriptVal(out.Text() ? out.Text() : ""));
}

void MapPathSegments(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    const char* text = TextArg(args, 1);
    if (!text) return;
    KsPath path(text);
    // The mapping runs before the segments are read, so a script gets the pieces of the mapped
    // path, not of the one it passed.
    path.Map(ProjectMapTable(Self(object)));
    ScriptVal table(SVT_Table);
    // Segments are counted from 1 up to and including GetNumSegments, which fits the script
    // table's keys without a shift.
    for (int i = 1; i <= path.GetNumSegments(); ++i)
        table[double(i)] = path.GetSegment(i);
    args.Return(table);
}

// The table is built anew for each call, by the same helper that MapPathSegments uses.
void GetPathMap(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    args.Return(ProjectMapTable(Self(object)));
}

// The counterpart of MapPath, with the same treatment of wrong arguments and of a result without
// text.
void ReverseMapPath(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    const char* text = TextArg(args, 1);
    if (!text) return;
    StrBuf out;
    ReverseMapProjectPath(Self(object), out, text);
    args.Return(ScriptVal(out.Text() ? out.Text() : ""));
}

// Does not ask AllowChanges, since it writes the project to a path rather than editing it. The
// script gets no result from the save.
void SaveAs(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    const char* path = TextArg(args, 1);
    if (!path) return;
    const std::string kept = path;
    SaveProjectTo(Self(object), kept.c_str());
}

// M marks members that are called; R and RW mark attributes. The handlers' last parameter matters
// for the RW ones, whose single handler both reads and writes, while the handlers of M and R
// members ignore it.
constexpr uint32_t M = SSF_METHOD;
constexpr uint32_t R = SSF_ATTRIBUTE | SSF_READ;              // 0x102
constexpr uint32_t RW = SSF_ATTRIBUTE | SSF_READ | SSF_WRITE; // 0x302

// The symbols below are built during static initialization and need the class descriptor by then.
// Getting it through a function makes sure that it exists, whichever source file is initialized
// first.
ScriptInfo& Cls() {
    return PlxProject::Info();
}

// The members, in registration order.
DocScriptSymbol s_GetStereoPairs(1, "GetStereoPairs", M, &GetStereoPairs, Cls(), DocShortHelp, "", DocUsage,
                                 "", DocReturnType, "table", DocReturnName, "stereopairs", DocBody, "");
// The help is a run of tags, each followed by its value. Every DocUsage opens another way to call
// the member, here the table form and the single-file form. DocOptional stands before the
// arguments that may be left out, and DocBody closes the run.
DocScriptSymbol s_DropFiles(1, "DropFiles", M, &DropFiles, Cls(), DocShortHelp, "", DocUsage, "",
                            DocReturnType, "table", DocReturnName, "loaders", DocArgType, "table", DocArgName,
                            "files", DocUsage, "", DocReturnType, "table", DocReturnName, "loaders",
                            DocArgType, "string", DocArgName, "file", DocOptional, 1, DocArgType, "number",
                            DocArgName, "forcelength", DocBody, "");
// The result is documented as "items", yet it holds the same loader nodes that DropFiles returns,
// because both go through ReturnLoaders.
DocScriptSymbol s_DropSequence(1, "DropSequence", M, &DropSequence, Cls(), DocShortHelp, "", DocUsage, "",
                               DocReturnType, "table", DocReturnName, "items", DocArgType, "string",
                               DocArgName, "seqname", DocBody, "");
DocScriptSymbol s_DropPattern(1, "DropPattern", M, &DropPattern, Cls(), DocShortHelp, "", DocUsage, "",
                              DocReturnType, "table", DocReturnName, "items", DocArgType, "string",
                              DocArgName, "pattern", DocBody, "");
// "start" follows DocOptional, which agrees with the handler's default of 1.
DocScriptSymbol s_DropPatternKestrun(1, "DropPatternKestrun", M, &DropPatternKestrun, Cls(), DocShortHelp, "",
                                     DocUsage, "", DocReturnType, "table", DocReturnName, "items", DocArgType,
                                     "string", DocArgName, "compfolder", DocArgType, "string", DocArgName,
                                     "pattern", DocOptional, 1, DocArgType, "number", DocArgName, "start",
                                     DocBody, "");
DocScriptSymbol s_DropFolder(1, "DropFolder", M, &DropFolder, Cls(), DocShortHelp, "", DocUsage, "",
                             DocReturnType, "table", DocReturnName, "items", DocArgType, "string", DocArgName,
                             "folder", DocBody, "");
// An RW attribute has two usages: one that returns the value and one that takes it. Both lead to
// the one handler, with "set" false or true.
DocScriptSymbol s_Name(1, "Name", RW, &Name, Cls(), DocShortHelp, "", DocUsage, "", DocReturnType, "string",
                       DocReturnName, "name", DocUsage, "", DocArgType, "string", DocArgName, "name", DocBody,
                       "");
DocScriptSymbol s_Filename(1, "Filename", R, &Filename, Cls(), DocShortHelp, "", DocUsage, "", DocReturnType,
                           "string", DocReturnName, "filename", DocBody, "");
DocScriptSymbol s_FPS(1, "FPS", RW, &FPS, Cls(), DocShortHelp, "", DocUsage, "", DocReturnType, "number",
                      DocReturnName, "fps", DocUsage, "", DocArgType, "number", DocArgName, "fps", DocBody,
                      "");
DocScriptSymbol s_Width(1, "Width", RW, &Width, Cls(), DocShortHelp, "", DocUsage, "", DocReturnType,
                        "number", DocReturnName, "width", DocUsage, "", DocArgType, "number", DocArgName,
                        "width", DocBody, "");
DocScriptSymbol s_Height(1, "Height", RW, &Height, Cls(), DocShortHelp, "", DocUsage, "", DocReturnType,
                         "number", DocReturnName, "height", DocUsage, "", DocArgType, "number", DocArgName,
                         "height", DocBody, "");
DocScriptSymbol s_Path(1, "Path", R, &Path, Cls(), DocShortHelp, "", DocUsage, "", DocReturnType, "string",
                       DocReturnName, "path", DocBody, "");
DocScriptSymbol s_PathData(1, "PathData", R, &PathData, Cls(), DocShortHelp, "", DocUsage, "", DocReturnType,
                           "string", DocReturnName, "pathdata", DocBody, "");
DocScriptSymbol s_MediaPath(1, "MediaPath", RW, &MediaPath, Cls(), DocShortHelp, "", DocUsage, "",
                            DocReturnType, "string", DocReturnName, "mediapath", DocUsage, "", DocArgType,
                            "string", DocArgName, "mediapath", DocBody, "");
// The type "Sub" in the help is the library object that ReturnLibrary hands out, not the item
// itself.
DocScriptSymbol s_SubCreate(1, "SubCreate", M, &SubCreate, Cls(), DocShortHelp, "", DocUsage, "",
                            DocReturnType, "Sub", DocReturnName, "sub", DocArgType, "string", DocArgName,
                            "name", DocOptional, 1, DocArgType, "boolean", DocArgName, "createtrack", DocBody,
                            "");
// The three usages, by name, by index and without arguments, match the branches in SubGet; change
// both together.
DocScriptSymbol s_SubGet(1, "SubGet", M, &SubGet, Cls(), DocShortHelp, "", DocUsage, "", DocReturnType, "Sub",
                         DocReturnName, "sub", DocArgType, "string", DocArgName, "name", DocUsage, "",
                         DocReturnType, "Sub", DocReturnName, "sub", DocArgType, "number", DocArgName,
                         "index", DocUsage, "", DocReturnType, "Sub", DocReturnName, "sub", DocBody, "");
// Lists the three kinds of argument that the handler tests for: object, index and name.
DocScriptSymbol s_SubDelete(1, "SubDelete", M, &SubDelete, Cls(), DocShortHelp, "", DocUsage, "", DocArgType,
                            "Sub", DocArgName, "sub", DocUsage, "", DocArgType, "number", DocArgName, "index",
                            DocUsage, "", DocArgType, "string", DocArgName, "name", DocBody, "");
DocScriptSymbol s_SubCount(1, "SubCount", M, &SubCount, Cls(), DocShortHelp, "", DocUsage, "", DocReturnType,
                           "number", DocReturnName, "numsubs", DocBody, "");
DocScriptSymbol s_AudioLoad(1, "AudioLoad", M, &AudioLoad, Cls(), DocShortHelp, "", DocUsage, "", DocArgType,
                            "string", DocArgName, "filename", DocBody, "");
DocScriptSymbol s_AudioSlip(1, "AudioSlip", RW, &AudioSlip, Cls(), DocShortHelp, "", DocUsage, "",
                            DocReturnType, "number", DocReturnName, "slip", DocUsage, "", DocArgType,
                            "number", DocArgName, "slip", DocBody, "");
// A method and not an attribute, unlike AudioSlip: scripts can set the lock but cannot read it
// back through this member.
DocScriptSymbol s_AudioLock(1, "AudioLock", M, &AudioLock, Cls(), DocShortHelp, "", DocUsage, "", DocArgType,
                            "boolean", DocArgName, "lock", DocBody, "");
DocScriptSymbol s_RenderControl(1, "RenderControl", M, &RenderControl, Cls(), DocShortHelp, "", DocUsage, "",
                                DocReturnType, "RenderControl", DocReturnName, "rc", DocBody, "");
DocScriptSymbol s_PlayerControl(1, "PlayerControl", M, &PlayerControl, Cls(), DocShortHelp, "", DocUsage, "",
                                DocReturnType, "PlayerControl", DocReturnName, "pc", DocBody, "");
DocScriptSymbol s_PlayerLayoutControl(1, "PlayerLayoutControl", M, &PlayerLayoutControl, Cls(), DocShortHelp,
                                      "", DocUsage, "", DocReturnType, "PlayerLayoutTool", DocReturnName,
                                      "plt", DocBody, "");
DocScriptSymbol s_SelectionClear(1, "SelectionClear", M, &SelectionClear, Cls(), DocShortHelp, "", DocUsage,
                                 "", DocBody, "");
DocScriptSymbol s_SelectionAdd(1, "SelectionAdd", M, &SelectionAdd, Cls(), DocShortHelp, "", DocUsage, "",
                               DocArgType, "number", DocArgName, "slotindex", DocArgType, "number",
                               DocArgName, "verindex", DocBody, "");
DocScriptSymbol s_SelectedVersions(1, "SelectedVersions", M, &SelectedVersions, Cls(), DocShortHelp, "",
                                   DocUsage, "", DocReturnType, "table", DocReturnName, "seltable", DocBody,
                                   "");
DocScriptSymbol s_SelectedSlots(1, "SelectedSlots", M, &SelectedSlots, Cls(), DocShortHelp, "", DocUsage, "",
                                DocReturnType, "table", DocReturnName, "seltable", DocBody, "");
// Registered as a method, so reading takes a call as well: NeedsSaving() asks and
// NeedsSaving(true) sets.
DocScriptSymbol s_NeedsSaving(1, "NeedsSaving", M, &NeedsSaving, Cls(), DocShortHelp, "", DocUsage, "",
                              DocArgType, "boolean", DocArgName, "modified", DocUsage, "", DocReturnType,
                              "boolean", DocReturnName, "modified", DocBody, "");
DocScriptSymbol s_AllowChanges(1, "AllowChanges", M, &AllowChanges, Cls(), DocShortHelp, "", DocUsage, "",
                               DocReturnType, "boolean", DocReturnName, "allowed", DocArgType, "boolean",
                               DocArgName, "flash", DocBody, "");
// The argument is a version's node, such as one from the table that SelectedVersions returns.
DocScriptSymbol s_MatchFilter(1, "MatchFilter", M, &MatchFilter, Cls(), DocShortHelp, "", DocUsage, "",
                              DocReturnType, "boolean", DocReturnName, "matches", DocArgType, "ClipV",
                              DocArgName, "clip", DocBody, "");
DocScriptSymbol s_MapPath(1, "MapPath", M, &MapPath, Cls(), DocShortHelp, "", DocUsage, "", DocReturnType,
                          "string", DocReturnName, "path", DocArgType, "string", DocArgName, "path", DocBody,
                          "");
DocScriptSymbol s_MapPathSegments(1, "MapPathSegments", M, &MapPathSegments, Cls(), DocShortHelp, "",
                                  DocUsage, "", DocReturnType, "table", DocReturnName, "paths", DocArgType,
                                  "string", DocArgName, "paths", DocBody, "");
DocScriptSymbol s_GetPathMap(1, "GetPathMap", M, &GetPathMap, Cls(), DocShortHelp, "", DocUsage, "",
                             DocReturnType, "table", DocReturnName, "pathmap", DocBody, "");
DocScriptSymbol s_ReverseMapPath(1, "ReverseMapPath", M, &ReverseMapPath, Cls(), DocShortHelp, "", DocUsage,
                                 "", DocReturnType, "string", DocReturnName, "path", DocArgType, "string",
                                 DocArgName, "path", DocBody, "");
DocScriptSymbol s_SaveAs(1, "SaveAs", M, &SaveAs, Cls(), DocShortHelp, "", DocUsage, "", DocArgType, "string",
                         DocArgName, "path", DocBody, "");

} // namespace

// The descriptor is built on the first call, which comes from the member symbols during static
// initialization. Later calls return the same object, so members registered through Cls() all land
// on one class.
ScriptInfo& PlxProject::Info() {
    static ScriptInfoT<PlxProject> info(1, "Project", "", "");
    return info;
}

int32_t MatchFilterWaitLimit() {
    const int32_t limit = s_MatchFilterWaitLimit.load();
    // Zero and negative settings both select the default, so the wait always has a bound: 250
    // gives 250 ms, while -5 gives kMatchFilterWaitLimitMs.
    return limit > 0 ? limit : kMatchFilterWaitLimitMs;
}

// The number is stored unchecked, as the reader sorts out values that are not positive. Passing 0
// brings the default back.
void SetMatchFilterWaitLimit(int32_t milliseconds) {
    s_MatchFilterWaitLimit = milliseconds;
}
