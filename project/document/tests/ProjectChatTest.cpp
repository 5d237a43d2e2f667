// Chats: finding them, their file paths, reading the two file forms, wrapping, local dates, adding
// lines (with other writers and failures), an item's own chat path, and the annotated frames.
#include "project/document/tests/ChatTestSupport.h"

#include "RenderDevices/LowLevel2/Files.h"
#include "RenderDevices/LowLevel2/LockFiles.h"
#include "RenderDevices/LowLevel2/PathStrings.h"
#include "orvel/dialogs/XmlAccess.h"
#include "script/testing/MutationLoop.h"
#include "script/testing/ScopedEnv.h"
#include "script/testing/WaitFor.h"
#include "platform/StringUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Checks project chats from lookup and parsing through wrapping, dates, writing and annotations.
// Most tests use a fixture that supplies a project, a temporary folder and a timeline, then add
// lines, call FinishWrites so that queued writes reach the disk, and parse the file again to
// compare it with memory. Several tests change process-wide settings (text measure, XML output
// limit, lock hook, lock wait limit), which other tests would see too. The last part starts helper
// programs that write and read one chat file at the same time; they are given this process's
// environment.
extern char** environ;

namespace {

// Flattens the four stored fields to one string, in the order text, user, computer, date, so that
// one comparison covers number, order and content of the lines. An empty field leaves nothing
// between the bars: a bare text "one" becomes "[one|||]". pendingWrite is not shown, so tests have
// to check it separately.
std::string ChatTestDescribe(const ProjectChat& chat) {
    std::string text;
    for (const ChatLine& line : chat.lines)
        text += "[" + line.text + "|" + line.user + "|" + line.computer + "|" + line.date + "]";
    return text;
}

// Parses into a fresh chat that belongs to no project, so no earlier or waiting line can mix with
// the result. The length is passed along, so the data may hold zero bytes and may end without a
// line feed.
ProjectChat ChatTestParse(const std::string& data) {
    ProjectChat chat;
    chat.Parse(data.data(), int64_t(data.size()));
    return chat;
}

// The lines go in as raw markup: a caller has to escape & and < itself, and can just as well put
// in elements other than Line to see them skipped.
std::string ChatTestXml(const std::string& lines) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PlxChat>\n  <Lines>\n" + lines +
           "  </Lines>\n</PlxChat>\n";
}

} // namespace

// ---- Finding chats and their files ----

using ProjectChatTest = ChatFixture;

TEST_F(ProjectChatTest, ChatsAreFoundByNameIgnoringLetterCaseAndOnlyInSavedProjects) {
    // GetChat makes the chat on first use and then answers the same object for any letter case,
    // which the pointer comparisons prove. FindChat only looks: asking for Shot_020 twice leaves
    // the project with a single chat at the end of this block.
    ProjectChat* chat = project->GetChat("Shot_010");
    ASSERT_NE(chat, nullptr);
    EXPECT_EQ(project->GetChat("SHOT_010"), chat);
    EXPECT_EQ(project->FindChat("shot_010"), chat);
    EXPECT_EQ(project->FindChat("Shot_020"), nullptr);
    // The chat panes reach them through the project services.
    EXPECT_EQ(Projects().FindChat(project, "SHOT_010"), chat);
    EXPECT_EQ(Projects().GetChat(project, "shot_010"), chat);
    EXPECT_EQ(Projects().FindChat(project, "Shot_020"), nullptr);
    // Annotations are what counts here: the chat already exists, yet this lookup answers null
    // until the chat has its first annotated frame.
    EXPECT_EQ(project->FindAnnotatedChat("Shot_010"), nullptr);
    chat->AddAnnotation(3);
    EXPECT_EQ(project->FindAnnotatedChat("SHOT_010"), chat);
    EXPECT_EQ(chat->project, project);
    EXPECT_EQ(chat->filePath, InternalPath(ChatFile("Shot_010").c_str()));
    EXPECT_EQ(project->Chats.size(), 1u);

    // A project that was not saved has no place for chat files, so even GetChat answers null and
    // leaves the list empty. Callers must be ready for null from it.
    PlxProject* unsaved = NewProject("unsaved");
    EXPECT_EQ(unsaved->GetChat("Shot_010"), nullptr);
    EXPECT_EQ(unsaved->FindChat("Shot_010"), nullptr);
    EXPECT_TRUE(unsaved->Chats.empty());
}

TEST_F(ProjectChatTest, ChatFilePathsOfTheGlobalChatAnItemAndUnusableNames) {
    Thumb_Item* item = AddItem("Comp_1");
    // The item's own path wins over the name-based one in the shared chat folder. The table asks
    // for "comp_1" while the item is "Comp_1", so the item is matched without regard to letter
    // case as well.
    const std::string own = InternalPath((folder / "elsewhere/comp_chat.txt").c_str());
    timeline.chatPaths[item] = own;
    const std::string chatFolder = InternalPath((folder / "shared.data/chat/").c_str());
    struct {
        const char* name;
        std::string expected;
    } cases[] = {
        {nullptr, chatFolder + "global_chat.txt"},
        {"", chatFolder + "global_chat.txt"},
        {"project_global_chat", chatFolder + "project_global_chat.txt"},
        {"comp_1", own},
        {"Shot_010", chatFolder + "Shot_010.txt"},
        {"..", "kept"},
        {"a\\..\\..\\x", "kept"},
        {"c:x", "kept"},
    };
    for (const auto& c : cases) {
        // The path starts with a marker value, so the last three cases can tell "left untouched"
        // from "set to empty". Names with "..", a backslash climb or a drive colon must not be
        // turned into a path at all.
        std::string path = "kept";
        project->ChatFilePath(path, c.name);
        EXPECT_EQ(path, c.expected) << (c.name ? c.name : "(null)");
    }
}

// ---- Reading chat files ----

TEST(ProjectChatParse, PlainTextAndXmlFiles) {
    // In the plain form a bracketed line is a header for the next text. Fifteen characters in date
    // form set the date; other content sets the computer, and the user then reads "?". So
    // "[20100102-03040]", one digit short, becomes a computer name. Lines of a single character
    // give nothing. The XML form is taken only when the data parses and has PlxChat with Lines
    // below it; data with broken syntax falls back to the plain form, markup and all.
    struct {
        const char* what;
        std::string data;
        std::string expected;
    } cases[] = {
        {"date, computer header and text", "[20100102-030405]\n[render1]\nhello\n",
         "[hello|?|render1|20100102-030405]"},
        {"text after the bracket is ignored", "[pc1] hi\n", ""},
        {"a one-character line", "x\n", ""},
        {"no final line feed", "one\ntwo", "[one|||][two|||]"},
        {"a header applies to the next text only", "[abc]\nfirst\nsecond\n", "[first|?|abc|][second|||]"},
        {"a later header replaces an earlier one", "[abc]\n[def]\ntext\n", "[text|?|def|]"},
        {"headers without a text are dropped", "hello\n[20100102-030405]\n", "[hello|||]"},
        {"a carriage return stays", "hi\r\n", "[hi\r|||]"},
        {"not a date: 14 characters", "[20100102-03040]\nx y\n", "[x y|?|20100102-03040|]"},
        {"XML lines with and without attributes",
         ChatTestXml(
             "<Line Date=\"20100102-030405\" Computer=\"pc\" User=\"u\">a &amp; b</Line><Line>c</Line>"
             "<Other>skipped</Other>"),
         "[a & b|u|pc|20100102-030405][c|||]"},
        {"XML text of nested elements", ChatTestXml("<Line>a<b>c</b>d</Line>"), "[acd|||]"},
        {"another root gives no lines",
         "<?xml version=\"1.0\"?>\n<Other><Lines><Line>x</Line></Lines></Other>\n", ""},
        {"no Lines element", "<PlxChat><Line>x</Line></PlxChat>", ""},
        {"a syntax error is read as plain text", "<PlxChat><Lines>\n<Line>x</Line>\n</PlxChat>",
         "[<PlxChat><Lines>|||][<Line>x</Line>|||][</PlxChat>|||]"},
        {"UTF-8 passes unchanged", ChatTestXml("<Line User=\"J\xC3\xBCrg\">\xE2\x82\xAC 5</Line>"),
         "[\xE2\x82\xAC 5|J\xC3\xBCrg||]"},
        {"empty data", "", ""},
    };
    // Expected values are compared as one string per case, so a wrong number of lines shows up as
    // clearly as a wrong field.
    for (const auto& c : cases)
        EXPECT_EQ(ChatTestDescribe(ChatTestParse(c.data)), c.expected) << c.what;
}

TEST(ProjectChatParse, ParsingReplacesTheLinesButKeepsLinesStillOnTheirWay) {
    ProjectChat chat;
    chat.Parse("old\n", 4);
    ChatLine mine;
    mine.text = "mine";
    mine.date = "20100102-030405";
    // A nonzero pendingWrite marks a line whose write is not confirmed. That is what saves it in
    // the next Parse: "old" has 0 there and is replaced, while "mine" is put behind the lines read
    // from the file.
    mine.pendingWrite = 7;
    chat.lines.push_back(mine);
    chat.Parse("theirs\n", 7);
    EXPECT_EQ(ChatTestDescribe(chat), "[theirs|||][mine|||20100102-030405]");
    // Once the file holds it, it is the file's line.
    const std::string file = ChatTestXml("<Line Date=\"20100102-030405\">mine</Line>");
    // The file now holds a line with the same text and date, so the waiting copy must not be added
    // a second time. One line is left, and its pendingWrite of 0 shows that the file's line took
    // the place of the waiting one.
    chat.Parse(file.data(), int64_t(file.size()));
    ASSERT_EQ(chat.lines.size(), 1u);
    EXPECT_EQ(chat.lines[0].pendingWrite, 0u);
}

// ---- Wrapping ----

TEST_F(ProjectChatTest, WrappingMeasuresTokensAndAlwaysProgresses) {
    // Builds a new chat for each call, one chat line per text, so the results do not depend on one
    // another. The width is in pixels, measured by the function the fixture has set.
    auto wrap = [](std::vector<std::string> texts, int32_t width) {
        ProjectChat chat;
        for (const std::string& text : texts) {
            chat.lines.emplace_back();
            chat.lines.back().text = text;
        }
        std::vector<std::string> out;
        chat.WrapLines(out, width);
        return out;
    };
    using Texts = std::vector<std::string>;
    // 10 pixels a character: width 0 means 175, so 17 characters fit.
    EXPECT_EQ(wrap({"aaaaaaaaaaaaaaaaa bbb"}, 0), (Texts{"aaaaaaaaaaaaaaaaa", " bbb"}));
    // One letter less than above: 16 letters and the space make 170 pixels and stay together, and
    // "bbb" would bring it to 200. Above, 17 letters already take 170, so the space would make 180
    // and starts the next piece instead. Spaces are kept at either end, never trimmed.
    EXPECT_EQ(wrap({"aaaaaaaaaaaaaaaa bbb"}, 0), (Texts{"aaaaaaaaaaaaaaaa ", "bbb"}));
    // An empty string separates two chat lines and none follows the last one. An empty chat line
    // still gives one empty piece, as the next check shows.
    EXPECT_EQ(wrap({"a", "b"}, 0), (Texts{"a", "", "b"}));
    EXPECT_EQ(wrap({""}, 0), (Texts{""}));
    EXPECT_EQ(wrap({"abcdefgh"}, 30), (Texts{"abc", "def", "gh"}));
    // "hi " takes exactly 30 pixels, and a piece may be as wide as the limit. "there" does not fit
    // even on its own piece, so it is cut after three characters and "re" goes on behind it.
    EXPECT_EQ(wrap({"hi there"}, 30), (Texts{"hi ", "the", "re"}));
    // A character wider than the width, or a negative width, still moves on: one whole UTF-8
    // character per piece.
    EXPECT_EQ(wrap({"\xC3\xA4\xE2\x82\xAC"
                    "b"},
                   5),
              (Texts{"\xC3\xA4", "\xE2\x82\xAC", "b"}));
    EXPECT_EQ(wrap({"ab"}, -20), (Texts{"a", "b"}));
    // Pieces are not limited by a buffer.
    const std::string longWord(2000, 'x');
    EXPECT_EQ(wrap({longWord}, 100000), (Texts{longWord}));
}

// The wrapping as it first was, trying every front part of a too-wide word longest first: the
// reference the faster search must agree with.
namespace {

// Length in bytes of the character at a position, which must lie inside the text. The lead byte
// gives the wanted length; the end of the text or a byte that is no continuation cuts it short. So
// 0xE2 followed by "a" counts as one byte, and a stray continuation byte also as one. The result
// is at least 1, which keeps the loops that step by it moving.
size_t ReferenceCharLength(const std::string& text, size_t at) {
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    length = std::min(length, text.size() - at);
    for (size_t i = 1; i < length; ++i)
        if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return i;
    return length;
}

// Collects the end of every character, then measures front parts from the longest down and takes
// the first that fits. The part with a single character is returned without measuring: that is
// what guarantees progress when the width is negative or smaller than one character. It yields 0
// for an empty text only, which ReferenceWrap never passes.
size_t ReferenceFittingPart(const std::string& text, int limit, ChatTextMeasure measure) {
    std::vector<size_t> ends;
    for (size_t at = 0; at < text.size(); at += ReferenceCharLength(text, at))
        ends.push_back(at + ReferenceCharLength(text, at));
    for (size_t n = ends.size(); n > 1; --n)
        if (measure(text.data(), int(ends[n - 1])) <= limit) return ends[n - 1];
    return ends.empty() ? 0 : ends[0];
}

std::vector<std::string> ReferenceWrap(const std::vector<std::string>& texts, int32_t width,
                                       ChatTextMeasure measure) {
    const int limit = width == 0 ? 175 : width;
    std::vector<std::string> out;
    for (size_t index = 0; index < texts.size(); ++index) {
        const std::string& text = texts[index];
        std::string piece;
        size_t at = 0;
        while (at < text.size()) {
            // A token is one single space or a run up to the next space, so a row of spaces can be
            // split between pieces at any of them.
            size_t end = text[at] == ' ' ? at + 1 : text.find(' ', at);
            if (end == std::string::npos) end = text.size();
            const std::string token = text.substr(at, end - at);
            const std::string trial = piece + token;
            if (measure(trial.data(), int(trial.size())) <= limit) {
                piece = trial;
                at = end;
            } else if (!piece.empty()) {
                out.push_back(piece);
                // The position is not moved here: the same token is tried again with an empty
                // piece, where it either fits whole or is cut by the last branch. Moving on would
                // lose the token.
                piece.clear();
            } else {
                const size_t taken = ReferenceFittingPart(token, limit, measure);
                piece = token.substr(0, taken);
                // Only the part that fitted is consumed, and the piece stays open. The next round
                // takes the rest of the word as a new token. With 10 pixels a character and width
                // 30, "there" leaves "the" in the piece, and "re" then pushes it out because
                // "there" would take 50.
                at += taken;
            }
        }
        // Runs for an empty text too, which is why an empty chat line still takes up one entry in
        // the output.
        out.push_back(piece);
        if (index + 1 < texts.size()) out.emplace_back();
    }
    return out;
}

// Letters of different widths, a two- and a three-byte character counted as one wide one, and a
// stray continuation byte.
int UnevenPixels(const char* text, int length) {
    int pixels = 0;
    for (int i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if ((c & 0xC0) == 0x80) continue;
        pixels += c == 'i' ? 3 : c == 'W' ? 14 : c == ' ' ? 4 : c >= 0xC0 ? 12 : 7;
    }
    return pixels;
}

} // namespace

TEST_F(ProjectChatTest, WrappingAgreesWithTryingEveryFrontPart) {
    // Every text of up to four pieces from this alphabet, then longer texts drawn at random.
    const std::vector<std::string> alphabet = {"a", "i", "W", " ", "\xC3\xA4", "\xE2\x82\xAC", "\x80"};
    std::vector<std::string> texts = {""};
    // Each round extends just the texts made in the round before, which lie between from and to.
    // With seven letters that gives 1 + 7 + 49 + 343 + 2401 = 2801 texts. The bound is taken
    // before the loop because the vector grows while it is read.
    for (size_t from = 0, length = 1; length <= 4; ++length) {
        const size_t to = texts.size();
        for (size_t i = from; i < to; ++i)
            for (const std::string& letter : alphabet)
                texts.push_back(texts[i] + letter);
        from = to;
    }
    // A fixed seed and unsigned arithmetic that wraps around draw the same texts on every run, so
    // a failure can be repeated. The upper bits choose the letter, since the low bits of such a
    // generator repeat after a short period. The 200 texts have 10 to 59 letters.
    uint32_t seed = 12345;
    for (int i = 0; i < 200; ++i) {
        std::string text;
        const int length = 10 + i % 50;
        for (int k = 0; k < length; ++k) {
            seed = seed * 1103515245u + 12345u;
            text += alphabet[(seed >> 16) % alphabet.size()];
        }
        texts.push_back(text);
    }
    const int32_t widths[] = {-5, 0, 1, 3, 10, 14, 25, 40, 175};
    for (ChatTextMeasure measure : {&ChatFixture::TenPixels, &UnevenPixels}) {
        // WrapLines takes its measure from this process-wide setting, while the reference gets it
        // as an argument. Both must be the same function, or the comparison would mean nothing.
        SetChatTextMeasure(measure);
        size_t differing = 0;
        for (const std::string& text : texts)
            for (int32_t width : widths) {
                ProjectChat chat;
                chat.lines.emplace_back();
                chat.lines.back().text = text;
                chat.lines.emplace_back();
                // The second line checks the separator between chat lines and also puts the text
                // behind a word that may already fill part of a piece, which a line starting with
                // the text cannot do.
                chat.lines.back().text = "two " + text;
                std::vector<std::string> out;
                chat.WrapLines(out, width);
                const std::vector<std::string> expected =
                    ReferenceWrap({text, "two " + text}, width, measure);
                // Differences beyond the fifth are counted but not printed. The count goes up only
                // when the results differ, because the left side of the condition is tested first.
                if (out != expected && ++differing <= 5)
                    ADD_FAILURE() << "'" << text << "' at width " << width;
            }
        EXPECT_EQ(differing, 0u);
    }
}

// ---- Dates ----

TEST_F(ProjectChatTest, DatesAreStoredInUtcAndShownInLocalTime) {
    {
        // In the POSIX form of TZ the sign is reversed: "PLX-1" is one hour ahead of UTC. So
        // 03:04:05 is shown as 04:04:05, and 23:30 on 31 December becomes 00:30 on 1 January of
        // the next year.
        ScopedEnv zone("TZ", "PLX-1");
        // The C library keeps its own copy of the zone, so it has to be told after TZ changes. The
        // same call after the block goes back to the outer zone; it must come after the scoped
        // variable has ended.
        tzset();
        struct {
            const char* date;
            const char* local;
        } cases[] = {
            {"20100102-030405", "20100102-040405"},
            {"20101231-233000", "20110101-003000"},
            {"2010010-030405", nullptr},
            {"20100102-0304051", nullptr},
            {"20100102x030405", nullptr},
            {"2010-102-030405", nullptr},
            {"", nullptr},
        };
        for (const auto& c : cases) {
            ChatLine line;
            line.date = c.date;
            // The answer is null unless the date is exactly eight digits, a dash and six digits.
            // "2010-102-030405" has the right length of 15 and still fails, because a dash stands
            // where a digit belongs.
            const char* local = line.LocalDate();
            EXPECT_EQ(local ? std::string(local) : "(null)", c.local ? c.local : "(null)") << c.date;
        }
    }
    tzset();

    // The file holds what was stored: three rewrites move nothing.
    const std::string stamped = "<Line Date=\"20100102-030405\" User=\"bo\">first</Line>";
    std::filesystem::create_directories(folder / "shared.data/chat");
    std::ofstream(ChatFile("project_global_chat")) << ChatTestXml(stamped);
    ProjectChat* chat = project->GetChat(kGlobalChatName);
    // Each add goes through the file that already holds the stamped line. If reading or writing
    // converted dates to local time, the stored date would drift by the zone's offset with each
    // rewrite; it has to come back unchanged as the first of four lines.
    for (int i = 0; i < 3; ++i)
        project->AddChatLine(chat, ("line " + std::to_string(i)).c_str());
    FinishWrites();
    ProjectChat read;
    const std::string text = ReadText(ChatFile("project_global_chat"));
    read.Parse(text.data(), int64_t(text.size()));
    ASSERT_EQ(read.lines.size(), 4u);
    EXPECT_EQ(read.lines[0].date, "20100102-030405");
    EXPECT_EQ(read.lines[0].computer, "") << "a missing attribute reads back as empty";
    // An empty field must be left out of the file, not written as an empty attribute. The stamped
    // line came without a computer and has to stay so.
    EXPECT_EQ(text.find("Computer=\"\""), std::string::npos);
}

// ---- Adding lines ----

TEST_F(ProjectChatTest, AddedLinesKeepWhatOthersWroteAndCarryFailedOnes) {
    ProjectChat* chat = project->GetChat("Shot_010");
    ASSERT_NE(chat, nullptr);
    // Another program's lines that were never merged here.
    std::filesystem::create_directories(folder / "shared.data/chat");
    std::ofstream(ChatFile("Shot_010")) << ChatTestXml("<Line User=\"bo\">theirs</Line>");

    // The line is in memory before anything is on disk, and the write puts it behind what the file
    // holds at that time. Writing does not bring the other program's line into memory: the chat
    // has "mine" alone, while the file has "theirs" and then "mine".
    Projects().AddChatLine(project, chat, "mine");
    EXPECT_EQ(chat->changed, 1);
    EXPECT_GT(chat->addedTime.year, 2000);
    ASSERT_EQ(chat->lines.size(), 1u) << "at once in memory";
    EXPECT_EQ(chat->lines[0].user, "ann");
    EXPECT_EQ(chat->lines[0].computer, "pc1");
    EXPECT_EQ(chat->lines[0].date.size(), 15u);
    FinishWrites();
    EXPECT_EQ(chat->lines[0].pendingWrite, 0u);
    {
        const std::string text = ReadText(ChatFile("Shot_010"));
        EXPECT_EQ(ChatTestDescribe(ChatTestParse(text)),
                  "[theirs|bo||][mine|ann|pc1|" + chat->lines[0].date + "]");
    }
    // The lock file stays on disk after the write. Its presence therefore says nothing about
    // whether a writer is at work.
    EXPECT_TRUE(std::filesystem::exists(ChatFile("Shot_010") + ".lock"));

    // A write that fails: the file keeps what it had, the line waits and goes with the next one.
    const std::string before = ReadText(ChatFile("Shot_010"));
    std::filesystem::remove(ChatFile("Shot_010"));
    // A folder with something in it now stands where the file was, so the path can neither be read
    // as a file nor replaced by one, and the write has to fail.
    std::filesystem::create_directories(ChatFile("Shot_010") + "/blocked");
    // Capturing starts before the add because the message may be printed at any time until
    // FinishWrites returns.
    testing::internal::CaptureStdout();
    project->AddChatLine(chat, "second");
    FinishWrites();
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("Error writing '" + InternalPath(ChatFile("Shot_010").c_str()) + "'\n"),
              std::string::npos)
        << output;
    ASSERT_EQ(chat->lines.size(), 2u);
    EXPECT_NE(chat->lines[1].pendingWrite, 0u);

    std::filesystem::remove_all(ChatFile("Shot_010"));
    std::ofstream(ChatFile("Shot_010")) << before;
    // One new add must bring out two lines. "second" is still marked as waiting, so it goes along
    // and lands before "third"; with the two lines put back into the file that makes four.
    project->AddChatLine(chat, "third");
    FinishWrites();
    const ProjectChat read = ChatTestParse(ReadText(ChatFile("Shot_010")));
    ASSERT_EQ(read.lines.size(), 4u) << ChatTestDescribe(read);
    EXPECT_EQ(read.lines[1].text, "mine");
    EXPECT_EQ(read.lines[2].text, "second");
    EXPECT_EQ(read.lines[3].text, "third");
    for (const ChatLine& line : chat->lines)
        EXPECT_EQ(line.pendingWrite, 0u) << line.text;
}

// The fault as it was found: a control byte in the second of four lines cut the file there when
// the next line was added, and the add answered success. Every line stays, byte for byte.
TEST_F(ProjectChatTest, AControlByteInALineLosesNoLineOfTheFile) {
    ProjectChat* chat = project->GetChat("Shot_010");
    // The text with the control byte is written as two literals because a hex escape takes in all
    // hex digits that follow: "b", "a" and "d" would otherwise become part of the number.
    const char* texts[] = {"one",
                           ("two\x01"
                            "bad"),
                           "three", "four", "note"};
    for (const char* text : texts)
        project->AddChatLine(chat, text);
    FinishWrites();
    const ProjectChat read = ChatTestParse(ReadText(ChatFile("Shot_010")));
    ASSERT_EQ(read.lines.size(), std::size(texts)) << ChatTestDescribe(read);
    for (size_t i = 0; i < std::size(texts); ++i)
        EXPECT_EQ(read.lines[i].text, texts[i]);
    for (const ChatLine& line : chat->lines)
        EXPECT_EQ(line.pendingWrite, 0u) << line.text;
}

// Every odd text (each control byte, bytes that are no UTF-8, markup, the carriers themselves) in
// every field of a line comes back byte for byte, beside the lines that were there.
TEST_F(ProjectChatTest, EveryTextOfALineComesBackByteForByte) {
    // Tab, line feed and carriage return are among these bytes. An XML reader turns them into
    // spaces in attributes and a carriage return in text into a line feed, so plain escaping of
    // markup would not bring them back. Zero is not tried.
    std::vector<std::string> texts;
    for (int c = 1; c < 0x20; ++c)
        texts.push_back(std::string("a") + char(c) + "b");
    texts.insert(texts.end(), {"a\x7F"
                               "b",
                               "caf\xE9", "\xFF\xFE \xC3 \xC0\xAF \xED\xA0\x80", "]]> \"q\" 'a' & &amp; <b>",
                               "\xEF\x9C\x81\xEF\x9F\xBF", " \t "});
    const std::string path = InternalPath(ChatFile("odd").c_str());
    std::vector<ChatLine> written;
    for (const std::string& text : texts) {
        ChatLine line;
        line.text = text;
        // The prefix differs from field to field, so fields that were swapped or shared would be
        // noticed even though they carry the same odd text.
        line.user = "u" + text;
        line.computer = "c" + text;
        line.date = "20261215-123456";
        written.push_back(line);
        // Each line is added by its own call, so earlier odd lines must also survive all later
        // additions: the first of the 37 lines goes through 36 more.
        ASSERT_TRUE(AppendChatFileLines(path, {line})) << text;
    }
    const ProjectChat read = ChatTestParse(ReadText(ChatFile("odd")));
    ASSERT_EQ(read.lines.size(), written.size()) << ChatTestDescribe(read);
    for (size_t i = 0; i < written.size(); ++i) {
        EXPECT_EQ(read.lines[i].text, written[i].text) << i;
        EXPECT_EQ(read.lines[i].user, written[i].user) << i;
        EXPECT_EQ(read.lines[i].computer, written[i].computer) << i;
        EXPECT_EQ(read.lines[i].date, written[i].date) << i;
    }
}

// The XML writer failing half way (its output refusing bytes, as a full disk would): the file
// keeps its lines, the add reports the failure and the line waits for the next write.
TEST_F(ProjectChatTest, AWriterFailingHalfWayKeepsTheFileAndTheLine) {
    ProjectChat* chat = project->GetChat("Shot_010");
    for (int i = 0; i < 20; ++i)
        project->AddChatLine(chat, ("line " + std::to_string(i)).c_str());
    FinishWrites();
    const std::string before = ReadText(ChatFile("Shot_010"));
    // Half the size of the present file is sure to run out, since the new file would hold the same
    // lines and one more. The limit holds for the whole process and has to be lifted before the
    // next add, which is expected to succeed.
    SetXmlWriterOutputLimit(int64_t(before.size() / 2));
    testing::internal::CaptureStdout();
    project->AddChatLine(chat, "lost?");
    FinishWrites();
    const std::string output = testing::internal::GetCapturedStdout();
    SetXmlWriterOutputLimit(-1);
    EXPECT_NE(output.find("Error writing '" + InternalPath(ChatFile("Shot_010").c_str()) + "'\n"),
              std::string::npos)
        << output;
    // Byte-for-byte equality means the new content must not be written over the old file directly:
    // a half-finished output would already have damaged it.
    EXPECT_EQ(ReadText(ChatFile("Shot_010")), before);
    // After the failure the line carries the special waiting value, so the next add takes it
    // along. That gives 20 old lines, "lost?" and "next", 22 in all.
    EXPECT_EQ(chat->lines.back().pendingWrite, kChatWaitingWrite);
    project->AddChatLine(chat, "next");
    FinishWrites();
    const ProjectChat read = ChatTestParse(ReadText(ChatFile("Shot_010")));
    ASSERT_EQ(read.lines.size(), 22u);
    EXPECT_EQ(read.lines[20].text, "lost?");
    EXPECT_EQ(read.lines[21].text, "next");
}

namespace {
// Atomic because the lock hook raises it while the test is still polling it. Two tests share the
// counter, so each sets it to 0 before installing the hook.
std::atomic<int> g_ChatTestLockTries{0};
void ChatTestCountLockTries(const char* nativePath) {
    // Tries on other lock files are ignored, so the count speaks for the chat under test alone.
    if (EndsWithNoCase(nativePath, "Shot_010.txt.lock")) ++g_ChatTestLockTries;
}
} // namespace

TEST_F(ProjectChatTest, AWriterWaitsWhileAnotherHoldsTheChatFilesLock) {
    ProjectChat* chat = project->GetChat("Shot_010");
    const std::string lockPath = InternalPath(ChatFile("Shot_010").c_str()) + ".lock";
    // The chat folder does not exist yet, as nothing has been written, and the lock file cannot be
    // created without it.
    CreateFolders(lockPath.c_str(), false);
    FileHandle other = CreateLockFile(lockPath.c_str());
    ASSERT_NE(other, nullptr);
    g_ChatTestLockTries = 0;
    SetLockFileOpenHook(&ChatTestCountLockTries);
    project->AddChatLine(chat, "waited");
    // Three tries show that the writer came back to the lock instead of giving up or writing
    // without it. Only then does the missing chat file prove that it really waited.
    EXPECT_TRUE(WaitFor([] { return g_ChatTestLockTries >= 3; }));
    EXPECT_FALSE(std::filesystem::exists(ChatFile("Shot_010")));
    // The lock must be released before FinishWrites, since the write cannot complete while this
    // test holds it. The hook is taken away after that, when no write of this test can still call
    // it.
    CloseFileHandle(other);
    FinishWrites();
    SetLockFileOpenHook(nullptr);
    EXPECT_EQ(chat->lines.at(0).pendingWrite, 0u);
    EXPECT_EQ(ChatTestParse(ReadText(ChatFile("Shot_010"))).lines.size(), 1u);
}

// A holder that keeps the lock longer than a writer waits without changing the file (another
// program in a long write on a busy disk): no line is given up; the writes are tried again, in
// the order the lines were added, until the lock is free.
TEST_F(ProjectChatTest, AWriterThatWaitedTooLongForTheLockTriesAgainAndKeepsTheOrder) {
    ProjectChat* chat = project->GetChat("Shot_010");
    const std::string lockPath = InternalPath(ChatFile("Shot_010").c_str()) + ".lock";
    CreateFolders(lockPath.c_str(), false);
    FileHandle other = CreateLockFile(lockPath.c_str());
    ASSERT_NE(other, nullptr);
    // With a limit of 20 milliseconds a single wait runs out quickly, so the test reaches the
    // retries without a long delay.
    SetChatLockWaitLimit(std::chrono::milliseconds(20));
    g_ChatTestLockTries = 0;
    SetLockFileOpenHook(&ChatTestCountLockTries);
    project->AddChatLine(chat, "first");
    // Several waits that ran out: the write was tried again each time.
    EXPECT_TRUE(WaitFor([] { return g_ChatTestLockTries >= 10; })) << "the write was not tried again";
    project->AddChatLine(chat, "second");
    // The count is taken after the second add, so ten further tries happen with both lines queued.
    // This is the situation in which "second" could overtake "first".
    const int tries = g_ChatTestLockTries;
    EXPECT_TRUE(WaitFor([&] { return g_ChatTestLockTries >= tries + 10; }))
        << "the writes were not tried again";
    // Takes over any finished write results into the lines first. Without it, a write wrongly
    // reported as done might not show in pendingWrite yet, and the check below would pass for the
    // wrong reason.
    ApplyChatWriteResults();
    for (const ChatLine& line : chat->lines)
        EXPECT_NE(line.pendingWrite, 0u) << line.text << " counts as written";
    EXPECT_FALSE(std::filesystem::exists(ChatFile("Shot_010")));
    CloseFileHandle(other);
    FinishWrites();
    SetLockFileOpenHook(nullptr);
    SetChatLockWaitLimit(std::chrono::milliseconds(-1));
    const ProjectChat read = ChatTestParse(ReadText(ChatFile("Shot_010")));
    ASSERT_EQ(read.lines.size(), 2u) << ChatTestDescribe(read);
    EXPECT_EQ(read.lines[0].text, "first");
    EXPECT_EQ(read.lines[1].text, "second");
    for (const ChatLine& line : chat->lines)
        EXPECT_EQ(line.pendingWrite, 0u) << line.text;
}

TEST_F(ProjectChatTest, AChatWithoutAFileKeepsNoLine) {
    auto* unnamed = NewProject("unnamed");
    unnamed->SetPath(InternalPath((folder / "noext").c_str()).c_str());
    // With no extension on the project path and an empty chat folder there is no file path for the
    // chat. The chat itself can still be made, but a line added to it is dropped at once, not kept
    // waiting for a write that could never happen; the chat still counts as changed.
    unnamed->ChatFolder.Set("", unnamed);
    ProjectChat* chat = unnamed->GetChat("Shot_010");
    ASSERT_NE(chat, nullptr);
    unnamed->AddChatLine(chat, "lost");
    EXPECT_TRUE(chat->lines.empty());
    EXPECT_EQ(chat->changed, 1);
}

namespace {

// Runs the helper program; its standard output.
std::string ChatTestRun(std::vector<std::string> arguments, pid_t* started = nullptr, int* outFd = nullptr) {
    int out[2];
    if (pipe(out) != 0) return "<pipe>";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string program = PLX_CHAT_FILE_USER;
    // The argument array holds pointers into program and the by-value arguments, so both must live
    // until the spawn call returns. The list has to end with a null pointer.
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must close its copy of the write end: as long as any copy is open, reading the
    // pipe never reaches the end. It also keeps children started later from inheriting it.
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return "<spawn>";
    }
    if (started) {
        *started = pid;
        *outFd = out[0];
        return {};
    }
    std::string text;
    char buffer[256];
    // The output is read to its end before waiting for the child. The other way round, a child
    // that fills the pipe would block in its write while the parent waits for it to exit.
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, size_t(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return text;
}

// Second half of a started ChatTestRun: reads until the child closes its output, closes the pipe
// and collects the exit state so that no zombie process is left. It blocks until the child is
// done; the exit state itself is not looked at.
std::string ChatTestFinish(pid_t pid, int fd) {
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, size_t(n));
    close(fd);
    int status = 0;
    waitpid(pid, &status, 0);
    return text;
}

} // namespace

TEST_F(ProjectChatTest, TwoWritersInTwoProcessesLoseNoLineAndReadersNeverSeeACutFile) {
    constexpr int kLines = 200;
    const std::string projectFile = folder / "shared.plxprj";
    const std::string chatFile = ChatFile("project_global_chat");
    const std::string stop = folder / "stop";
    std::filesystem::create_directories(folder / "shared.data/chat");
    // A complete, empty chat file is there before the reader starts, so the reader has something
    // whole to find from its first read on.
    std::ofstream(chatFile) << ChatTestXml("");

    pid_t reader = -1, first = -1, second = -1;
    int readerOut = -1, firstOut = -1, secondOut = -1;
    // The reader starts before the writers and is told to stop only after both have finished, so
    // its reads overlap their work.
    ChatTestRun({"read", chatFile, stop}, &reader, &readerOut);
    ChatTestRun({"write", projectFile, "alpha", std::to_string(kLines)}, &first, &firstOut);
    ChatTestRun({"write", projectFile, "beta", std::to_string(kLines)}, &second, &secondOut);
    const std::string firstOutput = ChatTestFinish(first, firstOut);
    const std::string secondOutput = ChatTestFinish(second, secondOut);
    EXPECT_NE(firstOutput.find("\nwritten 200\n"), std::string::npos) << firstOutput;
    EXPECT_NE(secondOutput.find("\nwritten 200\n"), std::string::npos) << secondOutput;
    std::ofstream(stop) << "";
    const std::string reads = ChatTestFinish(reader, readerOut);
    EXPECT_NE(reads.find(" cut 0\n"), std::string::npos) << reads;
    // Without a single read, "cut 0" would be true and prove nothing, so a count of zero reads
    // fails the test.
    EXPECT_EQ(reads.find("reads 0 "), std::string::npos) << reads;

    const ProjectChat chat = ChatTestParse(ReadText(chatFile));
    ASSERT_EQ(chat.lines.size(), size_t(2 * kLines));
    // The writers' lines may mix in any way, but each writer's own numbers must run 0, 1, 2 and so
    // on. "alpha 0", "beta 0", "alpha 1" is fine; a lost, doubled or swapped line breaks the
    // sequence at once.
    int next[2] = {0, 0};
    for (const ChatLine& line : chat.lines) {
        const int writer = line.computer == "alpha" ? 0 : 1;
        ASSERT_EQ(line.text, line.computer + " " + std::to_string(next[writer]))
            << "each writer's lines in order";
        ++next[writer];
    }
    EXPECT_EQ(next[0], kLines);
    EXPECT_EQ(next[1], kLines);
}

// ---- An item's own chat path ----

TEST_F(ProjectChatTest, AnItemsOwnChatPathIsUsedOnlyWhenItNamesAChatFileOrNothing) {
    const std::string target = folder.Write("victim.txt", "precious\n");
    const std::string plain = folder.Write("plain.txt", "[pc]\nold chat\n");
    const std::string chat = folder.Write("chat.txt", ChatTestXml("<Line>x</Line>"));
    const std::string empty = folder.Write("empty.txt", "");
    const std::string noTxt = folder.Write("script.sh", "");
    std::filesystem::create_symlink(target, folder / "link.txt");
    const std::string chatFolder = InternalPath((folder / "shared.data/chat/").c_str());
    // An own path is used if it names an existing chat file in XML form, an empty file or nothing
    // yet. The refused ones fall back to the file named after the item in the shared chat folder.
    struct {
        const char* what;
        std::string own;
        bool used;
    } cases[] = {
        {"a symbolic link", folder / "link.txt", false},
        {"a plain-text file", plain, false},
        {"a name without .txt", noTxt, false},
        {"a folder", folder.MakeFolder("dir.txt"), false},
        {"a chat file", chat, true},
        {"an empty file", empty, true},
        {"no file yet", folder / "new/chat.txt", true},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each case gets its own item name, and with it its own chat and fallback file, so no case
        // can change the result of another.
        const std::string name = "Item" + std::to_string(n++);
        Thumb_Item* item = AddItem(name.c_str());
        timeline.chatPaths[item] = InternalPath(c.own.c_str());
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        std::string path;
        project->ChatFilePath(path, name.c_str());
        const std::string log =
            testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
        EXPECT_EQ(path, c.used ? InternalPath(c.own.c_str()) : chatFolder + name + ".txt") << c.what;
        // Checks both directions: a refusal must be announced, and an accepted path must not give
        // a warning.
        EXPECT_EQ(log.find("WARNING") != std::string::npos, !c.used) << c.what << ": " << log;
        // Adding a line never touches a refused file.
        ProjectChat* itemChat = project->GetChat(name.c_str());
        project->AddChatLine(itemChat, "hello");
    }
    FinishWrites();
    // These files were refused, yet a line was added to each item's chat. Unchanged contents show
    // that the write went to the fallback file and not through the link or into the plain text.
    EXPECT_EQ(ReadText(target), "precious\n");
    EXPECT_EQ(ReadText(plain), "[pc]\nold chat\n");
    EXPECT_EQ(ReadText(noTxt), "");
    // Only the beginning is compared, because the added "hello" carries the present time. The old
    // line must still be first.
    EXPECT_EQ(ChatTestDescribe(ChatTestParse(ReadText(chat))).substr(0, 5), "[x|||");
    EXPECT_EQ(ChatTestParse(ReadText(empty)).lines.size(), 1u);
}

// A comp may only aim its chat at its own folder or at the project's data folder, and never
// through a link below them: anything else is refused with a line saying why, the chat folder's
// file is used, and nothing is written where the comp pointed.
TEST_F(ProjectChatTest, AnItemsOwnChatPathStaysInTheCompsFolderOrTheProjectsDataFolder) {
    folder.MakeFolder("comps");
    folder.MakeFolder("elsewhere");
    // The comp file's folder, here comps, is what the item's own path is measured against. The
    // link made next lies inside it but leads out to elsewhere.
    timeline.compFile = InternalPath((folder / "comps/shot.comp").c_str());
    std::filesystem::create_directory_symlink(folder / "elsewhere", folder / "comps/linked");
    const std::string chatFolder = InternalPath((folder / "shared.data/chat/").c_str());
    // These two texts must match the wording of the printed refusals. They tell apart a path that
    // lies outside and one that looks inside but passes through a link, so a refusal for the wrong
    // reason also fails.
    const char* outside = "lies outside the comp's folder and the project's data folder";
    const char* link = "passes through a symbolic link";
    struct {
        const char* what;
        std::string own;
        const char* why;     // null: used
        std::string written; // where a line lands when used
    } cases[] = {
        {"the comp's folder", folder / "comps/chat.txt", nullptr, folder / "comps/chat.txt"},
        {"new folders below the comp's", folder / "comps/new/deeper/chat.txt", nullptr,
         folder / "comps/new/deeper/chat.txt"},
        {"the project's data folder", folder / "shared.data/shots/chat.txt", nullptr,
         folder / "shared.data/shots/chat.txt"},
        {"another folder", folder / "elsewhere/chat.txt", outside, ""},
        {"out by ..", folder / "comps/../elsewhere/up.txt", outside, ""},
        {"the folder above the comp's", folder / "above.txt", outside, ""},
        {"a relative path", "chat.txt", outside, ""},
        {"a linked folder below the comp's", folder / "comps/linked/through.txt", link, ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "Own" + std::to_string(n++);
        Thumb_Item* item = AddItem(name.c_str());
        timeline.chatPaths[item] = InternalPath(c.own.c_str());
        testing::internal::CaptureStdout();
        std::string path;
        project->ChatFilePath(path, name.c_str());
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_EQ(path, c.why ? chatFolder + name + ".txt" : InternalPath(c.own.c_str()));
        if (c.why) {
            EXPECT_NE(log.find(c.why), std::string::npos) << log;
        }
        project->AddChatLine(project->GetChat(name.c_str()), "hello");
        // Each write is finished before the next case, so the file can be read back here and an
        // unexpected write belongs to a known case.
        FinishWrites();
        if (!c.why) {
            EXPECT_EQ(ChatTestParse(ReadText(c.written)).lines.size(), 1u);
        }
    }
    // The direct path, the one with ".." and the linked one would all have ended in this folder,
    // so its being empty covers the three together.
    EXPECT_TRUE(std::filesystem::is_empty(folder / "elsewhere"));
    EXPECT_FALSE(std::filesystem::exists(folder / "above.txt"));
}

// ---- Annotated frames ----

TEST_F(ProjectChatTest, AnnotatedFramesTheirFilesAndLookupsInListOrder) {
    ProjectChat* chat = project->GetChat("Shot_010");
    const std::string annotations = InternalPath((folder / "shared.data/annotation/").c_str());
    // Numbers are padded with zeros to four places, the sign included: 7 gives 0007 and -1 gives
    // -001. Longer numbers are not cut.
    struct {
        int32_t frame;
        const char* file;
    } files[] = {{7, "anno_0007.tif"}, {-1, "anno_-001.tif"}, {123456, "anno_123456.tif"}};
    for (const auto& f : files)
        EXPECT_EQ(chat->AnnotationFile(f.frame), annotations + "Shot_010\\" + f.file);
    // A chat name becomes a folder name here, so names with a separator or a colon, and the dot
    // names, give an empty path. The chats are built by hand to try such names directly.
    for (const char* name : {"..\\x", "a/b", "c:d", ".", ".."}) {
        ProjectChat odd;
        odd.project = project;
        odd.name = name;
        EXPECT_EQ(odd.AnnotationFile(1), "") << name;
    }

    chat->AddAnnotation(30);
    chat->AddAnnotation(10);
    chat->AddAnnotation(20);
    // Frame 10 is already there, so this add changes nothing. The list keeps the order of adding,
    // 30, 10, 20, and is not sorted.
    chat->AddAnnotation(10);
    ASSERT_EQ(chat->annotations.size(), 3u);
    // Of the frames above 5, 30 comes first in the list, although 10 is nearer. Going back from
    // 25, both 10 and 20 are smaller and the later entry, 20, is taken.
    EXPECT_EQ(chat->NextAnnotation(5)->frame, 30) << "the first greater in list order";
    EXPECT_EQ(chat->PrevAnnotation(25)->frame, 20) << "the last smaller in list order";
    chat->AddAnnotation(-1);
    EXPECT_EQ(chat->NextAnnotation(30), nullptr);
    EXPECT_EQ(chat->PrevAnnotation(-1), nullptr);
    ASSERT_NE(chat->FindAnnotation(-1), nullptr);
    EXPECT_EQ(chat->FindAnnotation(-1)->frame, -1);
    EXPECT_EQ(chat->FindAnnotation(11), nullptr);

    // Deleting removes the image file; a missing file is no failure; another list's entry does
    // nothing.
    const std::string image = folder.Write("shared.data/annotation/Shot_010/anno_0010.tif", "tif");
    const std::string kept = folder.Write("shared.data/annotation/Shot_010/anno_0020.tif", "tif");
    chat->DeleteAnnotation(chat->FindAnnotation(10));
    EXPECT_FALSE(std::filesystem::exists(image));
    chat->DeleteAnnotation(chat->FindAnnotation(30));
    // Has the same frame number as an entry of the list but is another object. Deletion goes by
    // the entry, not by the number, so frame 20 and its image must both stay.
    AnnotationFrame foreign{20};
    chat->DeleteAnnotation(&foreign);
    EXPECT_TRUE(std::filesystem::exists(kept));
    ASSERT_EQ(chat->annotations.size(), 2u);
    EXPECT_EQ(chat->annotations[0]->frame, 20);
    EXPECT_EQ(chat->annotations[1]->frame, -1);
    // Clearing empties the list but leaves the images on disk, unlike deleting a single entry.
    chat->ClearAnnotations();
    EXPECT_TRUE(chat->annotations.empty());
    EXPECT_TRUE(std::filesystem::exists(kept));

    // Without an annotation folder only the entry goes; a name that cannot be a folder deletes
    // nothing outside.
    project->AnnotationFolder.Set("", project);
    chat->AddAnnotation(20);
    chat->DeleteAnnotation(chat->FindAnnotation(20));
    EXPECT_TRUE(chat->annotations.empty());
    EXPECT_TRUE(std::filesystem::exists(kept));
    EXPECT_EQ(chat->AnnotationFile(20), "");
}

// ---- Outside bytes ----

TEST(ProjectChatMutations, ChatFilesAndImageNamesFromOutside) {
    // Both file forms serve as starting points for the changed data. The plain one ends without a
    // line feed, so the end of the data inside a line is covered from the start.
    const std::string xml =
        ChatTestXml("<Line Date=\"20100102-030405\" Computer=\"pc\" User=\"u\">hello &amp; more</Line>\n"
                    "<Line User=\"J\xC3\xBCrg\">\xE2\x82\xAC</Line>\n");
    const std::string plain = "[20100102-030405]\n[render1]\nhello there\n[abc]\none\ntwo";
    std::vector<MutationBytes> chats = {MutationBytes(xml.begin(), xml.end()),
                                        MutationBytes(plain.begin(), plain.end())};
    MutationLoopOptions options;
    options.name = "chat files";
    options.count = 4000;
    RunMutationLoop(options, chats, [](const MutationBytes& mutant) {
        ProjectChat chat;
        chat.Parse(reinterpret_cast<const char*>(mutant.data()), int64_t(mutant.size()));
        const std::string data(mutant.begin(), mutant.end());
        for (ChatLine& line : chat.lines) {
            // No field may be longer than the whole input, which would mean that bytes were read
            // from elsewhere or used twice. A failed assertion here leaves only this callback, not
            // the test function.
            for (const std::string* field : {&line.text, &line.user, &line.computer, &line.date})
                ASSERT_LE(field->size(), data.size());
            const char* local = line.LocalDate();
            if (local) {
                // A date that can be shown has eight digits, a dash and six digits, so 15
                // characters, whatever the changed input was.
                ASSERT_EQ(std::strlen(local), 15u);
            }
        }
        std::vector<std::string> wrapped;
        // No result is compared: the call has to come to an end for any text, including bytes that
        // are not valid UTF-8.
        chat.WrapLines(wrapped, 40);
    });

    // A path with folders, a negative frame, and a number with more digits than a 32-bit frame can
    // hold.
    const std::string names[] = {"C:\\a\\Shot_010\\anno_0012.tif", "anno_-001.tif",
                                 "x_anno_12345678901234567.tif"};
    std::vector<MutationBytes> files;
    for (const std::string& name : names)
        files.emplace_back(name.begin(), name.end());
    options.name = "image names";
    options.count = 1000;
    RunMutationLoop(options, files, [](const MutationBytes& mutant) {
        const std::string name(mutant.begin(), mutant.end());
        int32_t frame = 12345;
        // Most changed names may simply be refused. If one is accepted, the extension must be in
        // the file name itself, not just in a folder name before it.
        if (AnnotationFileFrame(name.c_str(), &frame)) {
            const char* file = FindFileName(name.c_str());
            ASSERT_NE(std::string(file).find(".tif"), std::string::npos);
        }
    });
}
