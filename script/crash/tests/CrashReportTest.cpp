// The crash report with a scripted dialog and a fake mail server: nothing leaves before "Send
// Report", the archive in the crash folder, the subject, the checks of the dialog's fields, the
// failure path with the report text and the settings file.
#include "script/crash/CrashReport.h"
#include "script/crash/CrashReportAddresses.h"
#include "script/crash/ExceptionHandler.h"
#include "script/crash/tests/FakeSmtpServer.h"
#include "script/testing/MutationLoop.h"

#include <gtest/gtest.h>
#include <minizip/unzip.h>

#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <map>
#include <optional>
#include <sys/stat.h>

using namespace KsExceptionHandler;

namespace {

// The dialog and the boxes, as the test scripts them.
class ScriptedCrashReportUI : public CrashReportUI {
public:
    using Step = std::function<CrashReportButton(const CrashReportDialogContent&, CrashReportFields&)>;
    // The reply to the opening question; false should end the run before the dialog.
    bool answerYes = true;
    std::vector<Step> steps;                     // one per showing of the dialog
    std::vector<CrashReportAnswer> retryAnswers; // for the failure box, in order

    // From here on the members record the calls in order, for the tests to compare after the run.
    std::vector<std::string> questions;
    std::vector<CrashReportDialogContent> shown;
    std::vector<std::pair<std::string, CrashReportBoxStyle>> boxes;
    std::vector<std::string> reveals;

    // Question and title are joined with a bar so that one comparison covers both.
    bool Ask(const std::string& question, const std::string& title) override {
        questions.push_back(question + "|" + title);
        return answerYes;
    }
    // The number of showings so far picks the step. Past the end of the script the answer is
    // Cancel, so a dialog that comes back unexpectedly ends the run instead of looping. The fields
    // are passed on by reference, so what a step enters reaches the caller.
    CrashReportButton ShowDialog(const CrashReportDialogContent& content,
                                 CrashReportFields& fields) override {
        shown.push_back(content);
        size_t index = shown.size() - 1;
        if (index >= steps.size()) return CrashReportButton::Cancel;
        return steps[index](content, fields);
    }
    CrashReportAnswer MessageBox(const std::string& text, const std::string&,
                                 CrashReportBoxStyle style) override {
        // Recorded before the style is looked at, so plain messages and failure boxes share one
        // sequence.
        boxes.push_back({text, style});
        if (style != CrashReportBoxStyle::ErrorRetryCancel) return CrashReportAnswer::Ok;
        // Without a scripted answer the failure box is cancelled, which keeps a failing send from
        // being retried for ever.
        if (retryAnswers.empty()) return CrashReportAnswer::Cancel;
        CrashReportAnswer answer = retryAnswers.front();
        retryAnswers.erase(retryAnswers.begin());
        return answer;
    }
    void Reveal(const std::string& folder) override { reveals.push_back(folder); }
};

// A missing file reads as an empty string, so comparing it with expected contents fails without a
// special case.
std::string CrashReportTestRead(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream is closed at the end of the statement, so the bytes are in the file before
// the next step reads it. An existing file is emptied first but keeps its mode.
void CrashReportTestWrite(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The entries of a zip archive, name to contents.
std::map<std::string, std::string> CrashReportTestUnzip(const std::string& path) {
    std::map<std::string, std::string> entries;
    unzFile zip = unzOpen64(path.c_str());
    // An archive that is absent or cannot be opened gives an empty map, which the entry counts in
    // the tests then catch.
    if (!zip) return entries;
    for (int status = unzGoToFirstFile(zip); status == UNZ_OK; status = unzGoToNextFile(zip)) {
        char name[512];
        unz_file_info64 info;
        unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0);
        // The size comes from the entry's header, so one read can take the whole content.
        std::string data(size_t(info.uncompressed_size), '\0');
        unzOpenCurrentFile(zip);
        if (!data.empty()) unzReadCurrentFile(zip, data.data(), unsigned(data.size()));
        unzCloseCurrentFile(zip);
        // Two entries of the same name would collapse into one here and show up as a count that is
        // too low.
        entries[name] = data;
    }
    unzClose(zip);
    return entries;
}

// Each character adds 6 bits, and a byte is taken as soon as 8 are there. For "TWFu", T is 19 and
// W is 22: the value is 19 * 64 + 22 = 1238 with 12 bits, and 1238 >> 4 = 77 gives "M", with 4
// bits left for the next byte.
std::string CrashReportTestBase64Decode(const std::string& text) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    uint32_t value = 0;
    int bits = 0;
    for (char c : text) {
        size_t index = alphabet.find(c);
        // Skips the line breaks of the mail and the padding, neither of which carries data.
        if (index == std::string::npos) continue;
        value = (value << 6) | uint32_t(index);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            // At most 12 low bits are still in use at this point, so older bits shifted out of the
            // 32-bit value do no harm. Bits left at the end are dropped.
            out += char((value >> bits) & 255);
        }
    }
    return out;
}

const time_t kCrashReportTestNow = 1765000000; // 2025-12-06 05:46:40 UTC
// The time above as it appears in file names; the two have to be changed together.
const char kCrashReportTestStamp[] = "2025-12-06_05-46-40";

// Gives each test its own root folder with a dump, a log and an extra file, and points the
// environment at it, so that the user's real crash folder and settings stay out of the run. The
// time is fixed, which makes the archive's name predictable.
class CrashReport : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, because mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/crash-report-test-XXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        m_Root = pattern;
        // Saved before anything is changed. An unset variable is kept apart from an empty one, so
        // that TearDown can remove it again rather than set it to an empty text.
        for (const char* name : {"XDG_STATE_HOME", "PALLEX_PROFILE_DIR", "PALLEX_PROFILE", "EMAIL"}) {
            const char* value = std::getenv(name);
            m_Saved.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
        }
        setenv("XDG_STATE_HOME", (m_Root + "/state").c_str(), 1);
        setenv("PALLEX_PROFILE_DIR", (m_Root + "/profiles/").c_str(), 1);
        setenv("PALLEX_PROFILE", "default", 1);
        unsetenv("EMAIL");
        // Asked for after the variables are set, so that the folder falls under the test's root.
        // The result is used as a prefix for file names and is written to at once, so it must end
        // in a slash and exist by then.
        m_Folder = CrashFolderPath("Pallex");
        ASSERT_FALSE(m_Folder.empty());
        m_Dump = m_Folder + "orvel-abc.dmp";
        m_Log = m_Folder + "orvel-abc.log";
        // The length is given because the text holds a zero byte, at which a plain literal would
        // end. A dump cut off at that zero would fail the comparison with the archive's entry.
        CrashReportTestWrite(m_Dump, std::string("DUMP\0\1\2", 7) + std::string(40000, 'd'));
        CrashReportTestWrite(m_Log, "the log\n");
        m_Extra = m_Root + "/scene.comp";
        CrashReportTestWrite(m_Extra, "composition");
        m_Environment.now = kCrashReportTestNow;
        m_Environment.replyTimeoutMs = 10000;
    }
    void TearDown() override {
        for (auto& [name, value] : m_Saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        std::system(("rm -rf '" + m_Root + "'").c_str());
    }
    std::string ArchivePath() const { return m_Folder + "crashdump_x64_" + kCrashReportTestStamp + ".zip"; }
    std::string SettingsPath() const { return m_Root + "/profiles/default/ExceptionHandler"; }
    // Fixes the arguments that the tests don't vary; a null dump stands for the fixture's own. The
    // result is true when the report was sent, and false after No, Cancel or a send that was given
    // up.
    bool Run(ScriptedCrashReportUI& ui, const char* program = "Pallex", const char* dump = nullptr) {
        return DoCrashDump(ui, program, dump ? dump : m_Dump.c_str(), m_Log.c_str(), "x64", "1.2.3",
                           "/opt/pallex/lib/libview.so", "0x1234", false, m_Environment);
    }
    // A step that fills a valid report for server.
    static ScriptedCrashReportUI::Step Fill(const std::string& server,
                                            std::function<void(CrashReportFields&)> more = {}) {
        // Both values are captured by copy, since the step runs later, when the caller's
        // temporaries are gone.
        return [server, more](const CrashReportDialogContent&, CrashReportFields& f) {
            f.sender = "Tester <tester@pallex.test>";
            f.server = server;
            f.subject = "viewer broke";
            f.description = "It crashed while scrubbing.";
            // Runs last, so a test can override the values above.
            if (more) more(f);
            return CrashReportButton::SendReport;
        };
    }

    // The dump and log lie in the crash folder. The extra file lies outside it, which is allowed
    // for a file the user attaches.
    std::string m_Root, m_Folder, m_Dump, m_Log, m_Extra;
    CrashReportEnvironment m_Environment;
    std::vector<std::pair<std::string, std::optional<std::string>>> m_Saved;
};

} // namespace

TEST_F(CrashReport, SentWithArchive) {
    FakeSmtpServer server;
    server.Start();
    ScriptedCrashReportUI ui;
    std::string extra = m_Extra;
    // These checks run while the dialog is up, the one moment at which it can be seen that no mail
    // has gone out yet.
    ui.steps.push_back([&](const CrashReportDialogContent& content, CrashReportFields& f) {
        EXPECT_TRUE(server.Sessions().empty()) << "nothing is sent before Send Report";
        // The title uses the last part of the module's path, /opt/pallex/lib/libview.so.
        EXPECT_EQ(content.title, "Error in libview.so at 0x1234");
        EXPECT_EQ(content.wikiAddress, std::string("http://") + kCrashReportWikiHost +
                                           "/index.php?title=Crash/Pallex/1.2.3/libview.so/0x1234");
        EXPECT_EQ(content.focus, CrashReportFocus::Subject);
        EXPECT_TRUE(f.attachMiniDump && f.attachApplicationInfo);
        // Calls the step made by Fill directly, with the same content and fields. The attachment
        // goes into the third slot to show that the empty ones before it are passed over.
        return Fill(server.Server(), [&](CrashReportFields& g) { g.attachments[2] = extra; })(content, f);
    });
    // The extension, in capitals here, must be gone from the question, the subject and the wiki
    // address.
    EXPECT_TRUE(Run(ui, "Pallex.EXE"));
    server.Stop();
    ASSERT_EQ(ui.questions.size(), 1u);
    EXPECT_EQ(ui.questions[0], "Pallex has encountered a problem, and needs to close. We are sorry for the "
                               "inconvenience.\n\nWould you like to submit a crash dump to orvel Software?|"
                               "Error in libview.so at 0x1234");
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].first, "Bug report sent successfully.\n");
    // The folder is not shown after a successful send, unlike after a cancelled or failed one.
    EXPECT_TRUE(ui.reveals.empty());

    // The archive: mode 0600, the dump and log under their entry names, the file under its own.
    struct stat info {};
    ASSERT_EQ(stat(ArchivePath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    auto entries = CrashReportTestUnzip(ArchivePath());
    std::string stamp = kCrashReportTestStamp;
    // Counted before the lookups below, because operator[] would add a name that is missing.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries["orvel-abc_" + stamp + "_.dmp"], CrashReportTestRead(m_Dump));
    EXPECT_EQ(entries["orvel-abc_" + stamp + "_.log"], "the log\n");
    EXPECT_EQ(entries["scene.comp"], "composition");

    // The mail: to the report mailbox, with the subject and the archive as it is on disk.
    auto sessions = server.Sessions();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_NE(std::find(sessions[0].commands.begin(), sessions[0].commands.end(),
                        std::string("RCPT TO:<") + kCrashReportMailbox + ">"),
              sessions[0].commands.end());
    EXPECT_NE(std::find(sessions[0].commands.begin(), sessions[0].commands.end(),
                        std::string("MAIL FROM:<tester@pallex.test>")),
              sessions[0].commands.end());
    const std::string& data = sessions[0].data;
    // The line breaks on both sides make this match a whole header line, not part of a longer one.
    EXPECT_NE(data.find("\r\nSubject: [CrashDump] Pallex x64 1.2.3 (libview.so+0x1234): viewer broke\r\n"),
              std::string::npos);
    // The body is the description, a rule, the entry names of the dump and log, and the wiki
    // address. The extra file is in the archive but not in this list.
    EXPECT_NE(data.find("It crashed while scrubbing.\r\n\r\n---\r\n\r\norvel-abc_" + stamp +
                        "_.dmp\r\norvel-abc_" + stamp + "_.log\r\n\r\nhttp://"),
              std::string::npos);
    // The blank line ends the part's headers, so the encoded archive starts right behind the
    // marker and runs up to the next boundary.
    std::string marker = "filename=crashdump_x64_" + stamp + ".zip\r\n\r\n";
    size_t start = data.find(marker);
    ASSERT_NE(start, std::string::npos);
    start += marker.size();
    size_t end = data.find("\r\n\r\n---=#BOUNDARY#=---", start);
    EXPECT_EQ(CrashReportTestBase64Decode(data.substr(start, end - start)),
              CrashReportTestRead(ArchivePath()));

    // The settings are kept.
    ASSERT_EQ(stat(SettingsPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(CrashReportTestRead(SettingsPath()),
              "MailSender=Tester <tester@pallex.test>\nMailServer=" + server.Server() + "\n");
}

// With both boxes cleared and no extra file the report still goes out, as plain text without an
// attachment.
TEST_F(CrashReport, NoFilesNoAttachment) {
    FakeSmtpServer server;
    server.Start();
    ScriptedCrashReportUI ui;
    ui.steps.push_back(Fill(server.Server(), [](CrashReportFields& f) {
        f.attachMiniDump = false;
        f.attachApplicationInfo = false;
    }));
    EXPECT_TRUE(Run(ui));
    server.Stop();
    ASSERT_EQ(server.Sessions().size(), 1u);
    EXPECT_EQ(server.Sessions()[0].data.find("Content-Disposition"), std::string::npos);
    EXPECT_NE(access(ArchivePath().c_str(), F_OK), 0) << "no archive without files";
}

// Walks through six showings of one dialog: four bad senders, a good sender with a blank
// description, then Cancel. A rejected showing gives one message and brings the dialog back with
// the focus on the field at fault.
TEST_F(CrashReport, DialogChecksSenderAndDescription) {
    ScriptedCrashReportUI ui;
    // In order: no at sign, nothing before it, no dot after it, and a last part of one letter.
    for (const char* sender : {"no-at-sign.test", "@first.test", "a@nodot", "a@b.c"})
        ui.steps.push_back([sender](const CrashReportDialogContent&, CrashReportFields& f) {
            f.sender = sender;
            f.server = "relay.invalid";
            f.description = "text";
            return CrashReportButton::SendReport;
        });
    ui.steps.push_back([](const CrashReportDialogContent& content, CrashReportFields& f) {
        EXPECT_EQ(content.focus, CrashReportFocus::Sender);
        // The server is not entered again: the fields keep their values between showings, as the
        // settings file shows below.
        f.sender = "\"Quoted Name\" <q@pallex.test>";
        // Blanks, tabs and line breaks alone count as no description.
        f.description = " \t\n ";
        return CrashReportButton::SendReport;
    });
    ui.steps.push_back([](const CrashReportDialogContent& content, CrashReportFields&) {
        EXPECT_EQ(content.focus, CrashReportFocus::Description);
        return CrashReportButton::Cancel;
    });
    EXPECT_FALSE(Run(ui));
    // One more showing than messages, because the last one is cancelled and not rejected.
    EXPECT_EQ(ui.shown.size(), 6u);
    ASSERT_EQ(ui.boxes.size(), 5u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(ui.boxes[i].first, "Please specify a valid email address for the From field!\n");
    EXPECT_EQ(ui.boxes[4].first, "Please provide a description for the crash!\n");
    // Cancel still keeps the settings; no archive was made, the folder is still shown.
    EXPECT_EQ(CrashReportTestRead(SettingsPath()),
              "MailSender=\"Quoted Name\" <q@pallex.test>\nMailServer=relay.invalid\n");
    EXPECT_NE(access(ArchivePath().c_str(), F_OK), 0);
    EXPECT_EQ(ui.reveals, std::vector<std::string>{m_Folder});
}

TEST_F(CrashReport, FailedSendRetryThenCancel) {
    FakeSmtpServer server;
    // The server turns away each session with this greeting, so the second attempt fails like the
    // first.
    server.greeting = "554 not today\r\n";
    server.Start();
    ScriptedCrashReportUI ui;
    ui.steps.push_back(Fill(server.Server()));
    ui.retryAnswers = {CrashReportAnswer::Retry, CrashReportAnswer::Cancel};
    EXPECT_FALSE(Run(ui));
    server.Stop();
    EXPECT_EQ(server.Sessions().size(), 2u) << "Retry sends again";
    ASSERT_EQ(ui.boxes.size(), 2u);
    // Searching backwards from position 0 tests for a prefix. What follows the address is left
    // open, as it depends on the server's port and reply.
    EXPECT_EQ(ui.boxes[0].first.rfind(
                  std::string("Bug report could not be sent!\nTry again, or Cancel to get a zip "
                              "file to mail to ") +
                      kCrashReportHandAddress + ".\n\nNo SMTP server found at 127.0.0.1",
                  0),
              0u)
        << ui.boxes[0].first;
    EXPECT_EQ(ui.shown.size(), 1u) << "a retry does not show the dialog again";
    auto entries = CrashReportTestUnzip(ArchivePath());
    // After the failure is cancelled the archive also holds the report as text, for mailing by
    // hand. If it were missing, this lookup would give an empty string and the comparison would
    // fail.
    std::string report = entries["bug_report_" + std::string(kCrashReportTestStamp) + ".txt"];
    // The same subject and body as in the mail, joined by a blank line.
    EXPECT_EQ(report, "[CrashDump] Pallex x64 1.2.3 (libview.so+0x1234): viewer broke\r\n\r\n"
                      "It crashed while scrubbing.\r\n\r\n---\r\n\r\norvel-abc_2025-12-06_05-46-40_.dmp\r\n"
                      "orvel-abc_2025-12-06_05-46-40_.log\r\n\r\nhttp://" +
                          std::string(kCrashReportWikiHost) +
                          "/index.php?title=Crash/Pallex/1.2.3/libview.so/0x1234\r\n");
    EXPECT_EQ(entries.size(), 3u);
    EXPECT_EQ(ui.reveals, std::vector<std::string>{m_Folder});
}

// A No must leave no trace: no dialog, no folder shown and no settings file.
TEST_F(CrashReport, NoAtTheQuestion) {
    ScriptedCrashReportUI ui;
    ui.answerYes = false;
    EXPECT_FALSE(Run(ui));
    EXPECT_TRUE(ui.shown.empty());
    EXPECT_TRUE(ui.reveals.empty());
    EXPECT_NE(access(SettingsPath().c_str(), F_OK), 0);
}

TEST_F(CrashReport, DumpOutsideTheCrashFolderIsLeftOut) {
    FakeSmtpServer server;
    server.Start();
    std::string outside = m_Root + "/other.dmp";
    CrashReportTestWrite(outside, "foreign");
    std::string link = m_Folder + "linked.dmp";
    ASSERT_EQ(symlink(outside.c_str(), link.c_str()), 0);
    // A file outside the folder, a link inside it that leads outside, and a path with parent steps
    // to a file that does not exist. The second shows that the name alone is not enough: what it
    // points to counts.
    for (const std::string& dump : {outside, link, m_Folder + "../crash/../crash/missing.dmp"}) {
        ScriptedCrashReportUI ui;
        ui.steps.push_back(Fill(server.Server()));
        EXPECT_TRUE(Run(ui, "Pallex", dump.c_str())) << dump;
        // The fixed time gives all three runs the same archive name, so a single entry also shows
        // that a later run replaces the archive and does not add to it.
        auto entries = CrashReportTestUnzip(ArchivePath());
        EXPECT_EQ(entries.size(), 1u) << dump << ": the log only";
        for (const auto& [name, data] : entries)
            EXPECT_NE(name.find(".log"), std::string::npos) << name;
    }
    server.Stop();
}

// The file is refused first as a link and then for its mode. Each refusal must warn on standard
// error and leave the caller's values as they were.
TEST_F(CrashReport, SettingsFileRefused) {
    std::filesystem::create_directories(m_Root + "/profiles/default");
    CrashReportTestWrite(SettingsPath() + ".real", "MailSender=x@y.test\n");
    // The target has the accepted mode, so the link is the one reason left to refuse it.
    chmod((SettingsPath() + ".real").c_str(), 0600);
    ASSERT_EQ(symlink((SettingsPath() + ".real").c_str(), SettingsPath().c_str()), 0);
    std::string sender = "kept", server = "kept";
    ::testing::internal::CaptureStderr();
    ReadCrashReportSettings(&sender, &server);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("WARNING: "), std::string::npos);
    EXPECT_EQ(sender, "kept");

    // The link goes first; writing through it would change its target and leave the link in place.
    unlink(SettingsPath().c_str());
    CrashReportTestWrite(SettingsPath(), "MailSender=x@y.test\nMailServer=relay.test:2525\n");
    // Readable by others. The same contents are accepted below once the mode is 0600, so the mode
    // alone decides.
    chmod(SettingsPath().c_str(), 0644);
    ::testing::internal::CaptureStderr();
    ReadCrashReportSettings(&sender, &server);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("WARNING: "), std::string::npos);
    EXPECT_EQ(sender, "kept");

    chmod(SettingsPath().c_str(), 0600);
    ReadCrashReportSettings(&sender, &server);
    EXPECT_EQ(sender, "x@y.test");
    // The port stays part of the server's text; reading the settings does not split it off.
    EXPECT_EQ(server, "relay.test:2525");
}

TEST(CrashReportTexts, DerivedValues) {
    // The ending is removed in either case of letters, but just at the very end and with its dot:
    // "exe" and "p.exe.x" stay whole. Null gives an empty name.
    struct {
        const char* program;
        const char* expected;
    } names[] = {{"Pallex.EXE", "Pallex"}, {".exe", ""},  {"exe", "exe"},
                 {"a.exe", "a"},           {nullptr, ""}, {"p.exe.x", "p.exe.x"}};
    for (const auto& c : names)
        EXPECT_EQ(CrashReportProgramName(c.program), c.expected) << (c.program ? c.program : "null");

    // The stamp goes between stem and extension, and the folder is cut at a slash or a backslash.
    // Without an extension there is no closing underscore either.
    EXPECT_EQ(CrashReportEntryName("/s/crash/orvel.dmp", "TS"), "orvel_TS_.dmp");
    EXPECT_EQ(CrashReportEntryName("C:\\tmp\\orvel.log", "TS"), "orvel_TS_.log");
    EXPECT_EQ(CrashReportEntryName("/s/crash/noext", "TS"), "noext_TS");

    // An empty module or address drops its part of the title. For a snapshot the title is fixed,
    // even when both are given.
    struct {
        bool snapshot;
        const char* module;
        const char* address;
        const char* title;
    } titles[] = {{false, "", "0x10", "Error at 0x10"},
                  {false, "lib.so", "", "Error in lib.so"},
                  {false, "", "", "Error"},
                  {true, "lib.so", "0x10", "Snapshot Handler"}};
    for (const auto& c : titles)
        EXPECT_EQ(CrashReportTitle(c.snapshot, c.module, c.address), c.title);

    // The address decides whether the bracket appears: without it the module is dropped too, while
    // an address without a module gives "(+0x10)".
    struct {
        const char* module;
        const char* moduleVersion;
        const char* address;
        const char* subject;
    } subjects[] = {
        {"lib.so", "", "", "[CrashDump] P x64 1.0: S"},
        {"lib.so", "2.0.0.1", "0x10", "[CrashDump] P x64 1.0 (lib.so 2.0.0.1+0x10): S"},
        {"lib.so", "", "0x10", "[CrashDump] P x64 1.0 (lib.so+0x10): S"},
        {"", "", "0x10", "[CrashDump] P x64 1.0 (+0x10): S"},
    };
    for (const auto& c : subjects)
        EXPECT_EQ(CrashReportSubject("P", "x64", "1.0", c.module, c.moduleVersion, c.address, "S"),
                  c.subject);

    EXPECT_EQ(CrashReportWikiAddress("P", "1.0", "", "", "0x10"), "") << "no module: no wiki";
    // A module version becomes a path part of its own between module and address.
    EXPECT_EQ(CrashReportWikiAddress("P", "1.0", "m", "9.9.9.9", "0x10"),
              std::string("http://") + kCrashReportWikiHost + "/index.php?title=Crash/P/1.0/m/9.9.9.9/0x10");

    // With a quoted name the address inside the angle brackets is judged. The last part needs two
    // letters: "b.cd" passes and "b.c" does not.
    struct {
        const char* sender;
        bool valid;
    } senders[] = {{"a@b.cd", true}, {"\"N\" <a@b.cd>", true}, {"ab.cd", false}, {"@b.cd", false},
                   {"a@bcd", false}, {"a@b.c", false},         {"", false}};
    for (const auto& c : senders)
        EXPECT_EQ(CrashReportSenderValid(c.sender), c.valid) << c.sender;
}

TEST(CrashReportTexts, MutatedSettings) {
    // The seed covers a comment, a quoted name, both kinds of line ending and an unknown key, so
    // that mutations start near each of these.
    std::string text = "# settings\nMailSender=\"A B\" <a@b.cd>\r\nMailServer=relay:25\nOther=1\n";
    RunMutationLoop({"crash report settings"}, {MutationBytes(text.begin(), text.end())},
                    [](const MutationBytes& mutant) {
                        // New strings for each mutant, so that no value from an earlier one can
                        // hide a result.
                        std::string sender, server;
                        ParseCrashReportSettings(std::string(mutant.begin(), mutant.end()), &sender, &server);
                        EXPECT_LE(sender.size(), 1023u);
                        EXPECT_LE(server.size(), 1023u);
                        // The settings are stored one per line, so a line break inside the sender
                        // would turn into a second line when they are written back.
                        EXPECT_EQ(sender.find('\n'), std::string::npos);
                    });
}
