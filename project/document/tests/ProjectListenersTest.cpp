// The project's listener lists and the events that call them.
#include "project/document/tests/ProjectTestSupport.h"

#include <string>

namespace {

using ProjectListenersTest = ProjectFixture;

// What a listener saw: one entry per call, the record's id.
struct ListenerLog {
    // Kept in call order, so comparing the whole vector checks which hooks ran, how often and in
    // what order.
    std::vector<int32_t> ids;
    PlxProject* sender = nullptr;
    // Starts at a value no test here sends, so reading 0 afterwards proves that a call wrote it.
    uint32_t message = 99;
};

// The hook hands back its own target and id, so one function serves every log. The cast of the
// sender holds only while the lists are called with a project as sender.
intptr_t LogListenerCall(void* target, orvel::Object* sender, uint32_t message, int32_t id, void*,
                         orvel::TagList*) {
    auto* log = static_cast<ListenerLog*>(target);
    log->ids.push_back(id);
    log->sender = static_cast<PlxProject*>(sender);
    log->message = message;
    return 0;
}

// Pointers to members let one test body run the same steps on each list.
struct ListenerList {
    const char* name;
    void (PlxProject::*add)(const orvel::Hook&);
    void (PlxProject::*remove)(void*);
    orvel::HookList PlxProject::*list;
};

const ListenerList kListenerLists[] = {
    {"proxy", &PlxProject::AddProxyListener, &PlxProject::RemoveProxyListener, &PlxProject::ProxyListeners},
    {"lock", &PlxProject::AddLockListener, &PlxProject::RemoveLockListener, &PlxProject::LockListeners},
    {"selection", &PlxProject::AddSelectionListener, &PlxProject::RemoveSelectionListener,
     &PlxProject::SelectionListeners},
    {"content", &PlxProject::AddContentListener, &PlxProject::RemoveContentListener,
     &PlxProject::ContentListeners},
    {"status", &PlxProject::AddStatusListener, &PlxProject::RemoveStatusListener,
     &PlxProject::StatusListeners},
};

} // namespace

TEST_F(ProjectListenersTest, ATargetAddedTwiceIsCalledTwiceAndOneRemovalTakesTheFirst) {
    for (const ListenerList& kind : kListenerLists) {
        SCOPED_TRACE(kind.name);
        PlxProject* project = NewProject();
        ListenerLog log;
        ListenerLog other;
        (project->*kind.add)({&log, &LogListenerCall, 1, nullptr});
        (project->*kind.add)({&other, &LogListenerCall, 2, nullptr});
        (project->*kind.add)({&log, &LogListenerCall, 3, nullptr});
        // Calls the list directly with message 0, so no list needs its own triggering event here.
        orvel::CallHookList(project, 0, &(project->*kind.list));
        EXPECT_EQ(log.ids, (std::vector<int32_t>{1, 3}));
        (project->*kind.remove)(&log);
        // A reference to the project's own list, not a copy: the size check after the second
        // removal reads the current state through it.
        const orvel::HookList& list = project->*kind.list;
        // Stops the test here if the size is wrong, because the next lines index the list.
        ASSERT_EQ(list.size(), 2u);
        EXPECT_EQ(list[0].id, 2);
        EXPECT_EQ(list[1].id, 3);
        // A target that is not there changes nothing.
        int stranger = 0;
        (project->*kind.remove)(&stranger);
        EXPECT_EQ(list.size(), 2u);
        // The logs go with this round; the project's destruction calls its lock list.
        (project->*kind.list).clear();
    }
}

TEST_F(ProjectListenersTest, TheProxyModeAndTheSelectionCallTheirLists) {
    PlxProject* project = NewProject();
    ListenerLog proxy;
    ListenerLog selection;
    ListenerLog lock;
    project->AddProxyListener({&proxy, &LogListenerCall, 7, nullptr});
    project->AddSelectionListener({&selection, &LogListenerCall, 8, nullptr});
    project->AddLockListener({&lock, &LogListenerCall, 9, nullptr});
    // Cleared first, so the 1 below can only come from the change of proxy mode.
    project->NeedsSaving = 0;
    project->SetProxyMode(2);
    EXPECT_EQ(project->ProxyMode, 2);
    EXPECT_EQ(project->NeedsSaving, 1);
    EXPECT_EQ(proxy.ids, std::vector<int32_t>{7});
    EXPECT_EQ(proxy.sender, project);
    EXPECT_EQ(proxy.message, 0u);
    EXPECT_TRUE(selection.ids.empty());
    project->NotifySelectionListeners();
    EXPECT_EQ(selection.ids, std::vector<int32_t>{8});
    EXPECT_EQ(selection.sender, project);
    // Still empty after both earlier events; only the release of the lock may fill it.
    EXPECT_TRUE(lock.ids.empty());
    project->ReleaseLock();
    EXPECT_EQ(lock.ids, std::vector<int32_t>{9});
    // The log is a local, and the project's destruction calls this list, so the hook has to go
    // before the log does.
    project->RemoveLockListener(&lock);
}
