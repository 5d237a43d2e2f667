// The application is the preference pages' host while it exists: its store, copies of its MIcon
// tables, and the limits the Settings page puts in force at once.
#include "app/App_Plx.h"
#include "settings/base/tests/SettingsTestSupport.h"
#include "settings/pages/PrefsHost.h"

#include <gtest/gtest.h>

#include <memory>

TEST(AppPrefsHost, TheApplicationIsThePagesHostWhileItExists) {
    ConfigInstall install;
    install.Start();
    {
        testing::internal::CaptureStdout();
        auto app = std::make_unique<App_Plx>();
        testing::internal::GetCapturedStdout();
        PrefsHost& host = GetPrefsHost();
        EXPECT_EQ(host.Store(), &app->prefs);

        ASSERT_TRUE(app->miconTables.FromText("{ Status = { { Name = 'Final' } } }", nullptr, nullptr, 1));
        ScriptVal status = host.CopyMiconTable("Status");
        app->miconTables = ScriptVal(); // a copy: the application's table may go
        const ScriptVal* name = status.FindKeyNestConst("1.Name");
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(std::string(name->ToString("")), "Final");
        EXPECT_TRUE(host.CopyMiconTable("Missing").IsNil());

        for (auto [limit, kept] : {std::pair{5000, 1000}, {3, 10}, {250, 250}}) {
            host.SetThumbnailLimit(limit);
            EXPECT_EQ(app->maxCachedThumbs, kept) << limit;
        }
        host.SetProgramOutMode(2);
        EXPECT_EQ(app->programOutMode, 2);
        // Without windows there is no program-out window to close or frame.
        EXPECT_FALSE(host.HasProgramOut());
        host.SetProgramOutFramed(true);
        host.CloseProgramOut();
    }
    EXPECT_EQ(GetPrefsHost().Store(), nullptr);
    ResetSettingsState();
}
