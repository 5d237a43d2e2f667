// The event dispatcher: posted actions pass the worker in posting order and reach the drain with
// their texts; the drain waits for an idle worker; the dispatcher wakes a waiting main loop and
// releases what it still holds when it goes.
#include "platform/SyncEvent.h"
#include "scripting/events/EventDispatcher.h"
#include "script/testing/WaitFor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using orvel::Action;
using orvel::EventDispatcher;

namespace {

// Counts the live actions, so that a test sees every one released.
int s_LiveActions = 0;
class CountedAction : public Action {
public:
    CountedAction(int32_t kind, const char* name, const char* text)
        : Action(kind, name, nullptr, text, nullptr) {
        ++s_LiveActions;
    }
    ~CountedAction() override { --s_LiveActions; }
};

std::vector<std::string> Drain(EventDispatcher& dispatcher) {
    std::vector<std::string> ran;
    dispatcher.RunFinished([&](const char* text) { ran.emplace_back(text); });
    return ran;
}

} // namespace

TEST(EventDispatcherTest, ActionsReachTheDrainInPostingOrderAndOnlyTextsRun) {
    SyncEvent wake;
    {
        EventDispatcher dispatcher(&wake);
        EXPECT_FALSE(dispatcher.Kick()) << "idle with nothing pending";
        dispatcher.Post(new CountedAction(3, "DropFiles", nullptr));
        dispatcher.Post(new CountedAction(0, "StartUndo", "a = 1"));
        dispatcher.Post(new CountedAction(0, "New", nullptr));
        dispatcher.Post(new CountedAction(0, "EndUndo", "b = 2"));
        EXPECT_EQ(dispatcher.PendingCount(), 4u) << "Post does not wake the worker";
        EXPECT_EQ(Drain(dispatcher), std::vector<std::string>{}) << "nothing finished before a Kick";

        EXPECT_TRUE(dispatcher.Kick());
        // The worker wakes the main loop once it is idle with finished actions.
        ASSERT_TRUE(wake.Wait(10000));
        ASSERT_TRUE(WaitFor([&] { return !dispatcher.Kick(); }));
        EXPECT_EQ(dispatcher.FinishedCount(), 4u);
        EXPECT_EQ(Drain(dispatcher), (std::vector<std::string>{"a = 1", "b = 2"}));
        EXPECT_EQ(s_LiveActions, 0) << "every drained action is released";
        EXPECT_EQ(dispatcher.FinishedCount(), 0u);

        // A text that posts again (as a drained script may) does not wait on the dispatcher.
        dispatcher.Post(new CountedAction(0, "Delete", "first"));
        dispatcher.Kick();
        ASSERT_TRUE(WaitFor([&] { return dispatcher.IsIdle(); }));
        std::vector<std::string> ran;
        dispatcher.RunFinished([&](const char* text) {
            ran.emplace_back(text);
            dispatcher.Post(new CountedAction(0, "Delete", "second"));
        });
        EXPECT_EQ(ran, std::vector<std::string>{"first"});
        EXPECT_EQ(dispatcher.PendingCount(), 1u);

        // Pending and finished actions still held go with the dispatcher.
        dispatcher.Kick();
        ASSERT_TRUE(WaitFor([&] { return dispatcher.IsIdle(); }));
        dispatcher.Post(new CountedAction(0, "Delete", "third"));
    }
    EXPECT_EQ(s_LiveActions, 0);
}

TEST(EventDispatcherTest, ActionsCopyWhatThePosterGave) {
    std::string name = "DropFiles", text = "x = 1";
    ScriptVal args("Filename");
    Action action(3, name.c_str(), nullptr, text.c_str(), &args);
    name.assign("overwritten");
    text.assign("overwritten");
    EXPECT_EQ(action.name, "DropFiles");
    ASSERT_TRUE(action.text.has_value());
    EXPECT_EQ(*action.text, "x = 1");
    ASSERT_NE(action.args, nullptr);
    EXPECT_EQ(*action.args, args);

    struct {
        int32_t kind;
        const char* category;
    } cases[] = {{-1, nullptr}, {0, "None"}, {3, "Project"}, {9, "Loader"}, {10, nullptr}};
    for (const auto& c : cases) {
        const char* category = Action::CategoryName(c.kind);
        EXPECT_EQ(category ? std::string(category) : std::string("(null)"),
                  c.category ? std::string(c.category) : std::string("(null)"))
            << c.kind;
    }
}
