// The mail hand-off with stand-ins for the mail program: small shell scripts that record their
// arguments and answer a chosen exit code.
#include "platform/MapiMail.h"
#include "script/testing/TempFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// The program path is set by a static call and outlasts a single MapiMail, so TearDown resets it
// for the next test. The folder reference binds to temp and must stay declared after it.
struct MailTest : ::testing::Test {
    TempFolder temp;
    const std::string& folder = temp.Path();
    void TearDown() override { MapiMail::SetProgramPath(nullptr); }
    // A mail program that writes one argument per line to "args" and exits with the code.
    std::string FakeProgram(int exitCode) {
        std::string path = folder + "/mail" + std::to_string(exitCode);
        // The stream is a temporary that closes at the end of this statement, so the script is
        // complete before it is run. Its redirection truncates the args file, which therefore
        // shows the latest run only.
        std::ofstream(path) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << folder
                            << "/args'\nexit " << exitCode << "\n";
        chmod(path.c_str(), 0700);
        return path;
    }
    std::string Args() {
        std::ifstream in(folder + "/args");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST_F(MailTest, MissingMailProgramIsErrorOne) {
    // The missing program already shows in the constructor's error; adding a recipient still
    // succeeds, and only Send reports the failure.
    MapiMail::SetProgramPath((folder + "/no-such-program").c_str());
    MapiMail mail;
    EXPECT_EQ(mail.error, 1);
    EXPECT_TRUE(mail.AddRecipient("bugs@example.com"));
    EXPECT_FALSE(mail.Send(0));
}

TEST_F(MailTest, HandsTheMessageOverAsArguments) {
    MapiMail::SetProgramPath(FakeProgram(0).c_str());
    MapiMail mail;
    ASSERT_EQ(mail.error, 0);
    EXPECT_TRUE(mail.AddRecipient("bugs@example.com"));
    mail.SetSubject("Crash in 'player'; $(rm -rf ~)");
    mail.body.Set("line one\nline two");
    EXPECT_TRUE(mail.Send(8));
    // Quote, semicolon and $(...) arrive unchanged, which shows that no shell expands the subject.
    // The body is one argument, but its line break spreads it over two recorded lines.
    EXPECT_EQ(Args(), "--utf8\n--subject\nCrash in 'player'; $(rm -rf ~)\n--body\nline one\nline two\n"
                      "bugs@example.com\n");
}

TEST_F(MailTest, EmptyBodyAndExitCodes) {
    struct {
        int exitCode;
        bool sent;
    } cases[] = {{0, true}, {1, false}, {3, false}};
    for (const auto& c : cases) {
        MapiMail::SetProgramPath(FakeProgram(c.exitCode).c_str());
        MapiMail mail;
        mail.AddRecipient("a@example.com");
        EXPECT_EQ(mail.Send(0), c.sent) << c.exitCode;
        // Without a subject its option is left out, while an empty body is still passed and
        // records a blank line.
        EXPECT_EQ(Args(), "--utf8\n--body\n\na@example.com\n");
    }
}

TEST_F(MailTest, RecipientThatLooksLikeAnOptionIsRefused) {
    MapiMail::SetProgramPath(FakeProgram(0).c_str());
    MapiMail mail;
    EXPECT_FALSE(mail.AddRecipient("--attach"));
    EXPECT_EQ(mail.error, 0);
    EXPECT_TRUE(mail.Send(0));
    // The refused address leaves no trace: the list ends with the empty body, and the message
    // still goes out.
    EXPECT_EQ(Args(), "--utf8\n--body\n\n");
}

} // namespace
