// The ProjectOperations members that the installed object still answers with the interface's own bodies.
#include "project/ProjectOperations.h"

#include "project/ProjectOperationsDefaults.h"
#include "script/util/DefaultMembers.h"

// Hands MembersOnDefault the installed object, a plain ProjectOperations to measure it against,
// and one entry for each virtual function of the interface except the destructor. The entries are
// written by hand in the order of the header, so a virtual function added to ProjectOperations
// needs its own entry here, or the answer leaves it out; renaming or removing one means changing
// its entry as well. While nothing is installed, ProjectOps() gives the do-nothing object, whose
// class is ProjectOperations itself, so every listed member then has the interface's own body.
std::vector<std::string> ProjectOperationsOnDefault() {
    // An object of the interface class itself, so its virtual calls reach the interface's own
    // bodies and no override. It is built on the first call and kept until the program ends. It is
    // separate from s_NoOperations, which has internal linkage in another file and cannot be named
    // here.
    static ProjectOperations own;
    // ProjectOps() is read on each call, so the answer describes the object installed at that
    // moment; after another SetProjectOperations it has to be asked for again.
    return MembersOnDefault("ProjectOperations", &ProjectOps(), &own,
                            {
                                PLX_DEFAULT_MEMBER(ProjectOperations, LoadProjectFile),
                                PLX_DEFAULT_MEMBER(ProjectOperations, SetProjectMediaPath),
                                PLX_DEFAULT_MEMBER(ProjectOperations, GetProjectMediaPath),
                                PLX_DEFAULT_MEMBER(ProjectOperations, UpdateFileCachePaths),
                                PLX_DEFAULT_MEMBER(ProjectOperations, ShowProject),
                                PLX_DEFAULT_MEMBER(ProjectOperations, CloseProject),
                                PLX_DEFAULT_MEMBER(ProjectOperations, LoadPlayerItem),
                                PLX_DEFAULT_MEMBER(ProjectOperations, LoadPlayerTrack),
                                PLX_DEFAULT_MEMBER(ProjectOperations, LoadSubItem),
                                PLX_DEFAULT_MEMBER(ProjectOperations, LoadSubTrack),
                                PLX_DEFAULT_MEMBER(ProjectOperations, ShowCutView),
                                PLX_DEFAULT_MEMBER(ProjectOperations, LoadViewerItem),
                                PLX_DEFAULT_MEMBER(ProjectOperations, LoadViewerTrack),
                                PLX_DEFAULT_MEMBER(ProjectOperations, SetPlayPosition),
                                PLX_DEFAULT_MEMBER(ProjectOperations, GetPlayPosition),
                                PLX_DEFAULT_MEMBER(ProjectOperations, DropFile),
                                PLX_DEFAULT_MEMBER(ProjectOperations, OpenFarmManager),
                                PLX_DEFAULT_MEMBER(ProjectOperations, SubmitToFarm),
                                PLX_DEFAULT_MEMBER(ProjectOperations, NewEDLImportDlg),
                                PLX_DEFAULT_MEMBER(ProjectOperations, Undo),
                                PLX_DEFAULT_MEMBER(ProjectOperations, Redo),
                                PLX_DEFAULT_MEMBER(ProjectOperations, ActivateProject),
                                PLX_DEFAULT_MEMBER(ProjectOperations, ReloadProject),
                                PLX_DEFAULT_MEMBER(ProjectOperations, SelectPlaylist),
                                PLX_DEFAULT_MEMBER(ProjectOperations, ClearPlaylist),
                                PLX_DEFAULT_MEMBER(ProjectOperations, NewSub),
                                PLX_DEFAULT_MEMBER(ProjectOperations, CloneSub),
                                PLX_DEFAULT_MEMBER(ProjectOperations, AskRenameSub),
                                PLX_DEFAULT_MEMBER(ProjectOperations, DeleteSub),
                                PLX_DEFAULT_MEMBER(ProjectOperations, RunFarmManagerScript),
                                PLX_DEFAULT_MEMBER(ProjectOperations, RunFarmSubmitScript),
                                PLX_DEFAULT_MEMBER(ProjectOperations, RunScriptMenuEntry),
                                PLX_DEFAULT_MEMBER(ProjectOperations, SwitchView),
                                PLX_DEFAULT_MEMBER(ProjectOperations, FindProjectOfItem),
                                PLX_DEFAULT_MEMBER(ProjectOperations, CreateTrackPlaylist),
                            });
}
