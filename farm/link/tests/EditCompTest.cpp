// "Edit Comp..." on a comp item of a real project: the warnings for items that are no comp item,
// and, with no compositing application running, the message box that starts the configured one
// (the stand-in fake_kestrun) and retries on its clock until the comp is loaded.
#include "media/items/tests/MediaItemsTestSupport.h"

#include "farm/link/CompositorLink.h"
#include "farm/link/tests/KestrunTestSupport.h"
#include "graph/LoaderRef.h"
#include "graph/NodeKinds.h"
#include "platform/LoopClock.h"
#include "script/testing/WaitFor.h"
#include "script/util/NativePath.h"
#include "settings/ConfigKeys.h"
#include "tools/DlgBoxTool.h"
#include "tools/ReviewToolsInstall.h"

#include <cstdlib>

namespace {

::testing::Environment* const s_EditEnvironment =
    ::testing::AddGlobalTestEnvironment(new KestrunTestEnvironment("EditCompTest"));

class SteppedLoopClock : public LoopClock {
public:
    double Now() override { return now; }
    double now = 1000;
};

class EditCompTest : public MediaItemsTest {
protected:
    void SetUp() override {
        MediaItemsTest::SetUp();
        SetLoopClock(&clock);
    }
    void TearDown() override {
        if (ScriptVal peer = KestrunStandIn(); peer.IsRemoteObject()) peer.CallMember("Quit");
        InstalledReviewTools().DeleteDialogBox();
        SetLoopClock(nullptr);
        unsetenv("FAKE_KESTRUN_LOG");
        MediaItemsTest::TearDown();
    }

    SteppedLoopClock clock;
};

TEST_F(EditCompTest, TheBoxStartsTheApplicationAndRetriesUntilTheCompLoads) {
    WriteSequence("plate", "png", 2, 16, 12, [](int32_t, uint32_t, uint32_t) { return Rgb8{10, 20, 30}; });
    Thumb_Render* item = DropItem(FramePath("plate", "png", 0));
    ASSERT_NE(item, nullptr);
    project->SetName("Show");

    // Not a comp item yet: no reference.
    testing::internal::CaptureStdout();
    EditComp(item);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("WARNING: not a comp item\n"), std::string::npos);
    EXPECT_FALSE(InstalledReviewTools().DialogBoxShowing());

    const std::string comp = folder.Write("shot.comp", "Composition {\n\tRenderRange = { 0, 1, },\n}\n");
    _Loader* loader = GetItemLoader(static_cast<Thumb_Item*>(item));
    ASSERT_NE(loader, nullptr);
    auto* ref = new LoaderRef();
    ref->file = InternalPath(comp.c_str());
    loader->refs.push_back(ref);

    const std::string log = folder / "calls.jsonl";
    folder.Write("keys.cfg", "ORVELKESTRUNPATH=" + ProgramPath("fake_kestrun") + "\n");
    {
        AppConfigValues values;
        ReadConfigKeys(values, 1, (folder / "keys.cfg").c_str());
    }
    setenv("FAKE_KESTRUN_LOG", log.c_str(), 1);

    // Nobody answers: the box shows in its kind 1 and starts the application.
    testing::internal::CaptureStdout();
    EditComp(item);
    const std::string first = testing::internal::GetCapturedStdout();
    EXPECT_NE(first.find("couldn't connect kestrun\n"), std::string::npos) << first;
    auto* box = static_cast<DlgBox_Tool*>(InstalledReviewTools().DialogBoxSlot().instance);
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(box->IsActive());
    EXPECT_EQ(box->Kind(), 1);
    ASSERT_TRUE(
        WaitFor([] { return servertest::PrivateServer::HostFound("Kestrun"); }, std::chrono::seconds(60)));

    // Within two seconds the box asks nothing; then each pass past two seconds retries until the
    // application answers (a loaded machine may miss the short connect time now and then).
    testing::internal::CaptureStdout();
    clock.now += 1.5;
    box->Process(nullptr, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    std::string retries;
    EXPECT_TRUE(WaitFor([&] {
        clock.now += 2.1;
        testing::internal::CaptureStdout();
        box->Process(nullptr, 0);
        retries += testing::internal::GetCapturedStdout();
        return !box->IsActive();
    }));
    const std::string native = NativePath(ref->file.c_str());
    EXPECT_NE(retries.find("Edit comp '" + native + "'\n"), std::string::npos) << retries;

    const std::vector<std::string> calls = KestrunLogLines(ReadText(log));
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2], "{\"call\":\"LoadComp\",\"path\":\"" + native + "\"}");
    EXPECT_NE(calls.back().find("\"Project\":\"Show\""), std::string::npos) << calls.back();
    EXPECT_NE(calls.back().find(std::string("\"Reference\":\"") + item->Name() + "\""), std::string::npos)
        << calls.back();
}

} // namespace
