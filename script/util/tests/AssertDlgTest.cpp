// The assertion question without a display: the environment answers, the text goes to the console.
#include "script/util/AssertDlg.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

TEST(AssertDlg, FormatsMessages) {
    // The formatted text belongs to the caller, who releases it with free.
    char* message = FormatAssertMsg("Unexpected path map: %s (%d)", "Profile:prefs.xml", 7);
    ASSERT_NE(message, nullptr);
    EXPECT_STREQ(message, "Unexpected path map: Profile:prefs.xml (7)");
    std::free(message);
    // Far more than a small fixed buffer would hold: 5000 characters and the exclamation mark must
    // come back as 5001, uncut.
    std::string longText(5000, 'x');
    message = FormatAssertMsg("%s!", longText.c_str());
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(std::strlen(message), 5001u);
    std::free(message);
}

// Letter case does not matter in the setting ("Debug", "DISABLE"), and the number 11 gives the
// same answer as the word DISABLE.
TEST(AssertDlg, EnvironmentAnswers) {
    struct {
        const char* setting;
        int answer;
    } cases[] = {
        {"skip", kAssertSkip}, {"Debug", kAssertDebug}, {"DISABLE", kAssertDisable}, {"11", kAssertDisable}};
    for (const auto& c : cases) {
        setenv("KESTRUN_ASSERT_ANSWER", c.setting, 1);
        testing::internal::CaptureStderr();
        EXPECT_EQ(AssertDlg("src\\Files.cpp", 42, "!isPathMapped(fname)", FormatAssertMsg("m %d", 1)),
                  c.answer);
        std::string console = testing::internal::GetCapturedStderr();
        // The console line has the form file(line): condition: message, and it is written even
        // when the environment gives the answer.
        EXPECT_NE(console.find("src\\Files.cpp(42): !isPathMapped(fname): m 1"), std::string::npos)
            << console;
    }
    // A null message is allowed.
    setenv("KESTRUN_ASSERT_ANSWER", "skip", 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(AssertDlg("f", 1, "c", nullptr), kAssertSkip);
    testing::internal::GetCapturedStderr();
}

TEST(AssertDlg, NoDisplayAndNoAnswerFails) {
    // A setting left by an earlier test would be taken as the answer, so it is removed first. With
    // DISPLAY gone as well, nobody can be asked and the result is kAssertFailed.
    unsetenv("KESTRUN_ASSERT_ANSWER");
    unsetenv("DISPLAY");
    testing::internal::CaptureStderr();
    EXPECT_EQ(AssertDlg("f", 1, "c", FormatAssertMsg("headless")), kAssertFailed);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("headless"), std::string::npos);
}
