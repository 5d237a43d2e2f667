// The mail message's text after DATA, byte for byte: the header, the quoted-printable body, the
// base64 attachments; sender parsing and the Date line.
#include "script/crash/Mail.h"
#include "script/testing/MutationLoop.h"
#include "script/util/NativePath.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace KsExceptionHandler;

namespace {

std::string MailTestBase64(const std::string& input) {
    // The capacity has room for the terminating zero, which the written count leaves out; hence
    // the check at that index and the cut to that size.
    std::string out(Base64Capacity(input.size()), '\0');
    size_t written = 0;
    EXPECT_TRUE(EncodeBase64(reinterpret_cast<const unsigned char*>(input.data()), input.size(), out.data(),
                             out.size(), &written));
    EXPECT_EQ(out[written], '\0');
    out.resize(written);
    return out;
}

std::string MailTestTempFile(const std::string& name, const std::string& contents) {
    // TempDir may or may not end in a slash. The stream below is a temporary, closed at the end of
    // its statement, so the file is complete when the path is returned.
    std::string dir = ::testing::TempDir();
    std::string path = dir + (dir.empty() || dir.back() == '/' ? "" : "/") + name;
    std::ofstream(path, std::ios::binary) << contents;
    return path;
}

} // namespace

// The whole text of a message with sender, two recipients, subject and one attachment.
TEST(MailMessage, GoldenText) {
    std::string path = MailTestTempFile("golden-note.txt", "hello\n");
    auto* message = new MailMessage;
    // The Date line would change with each run, so the expected text could not be fixed.
    message->m_WriteDate = false;
    message->SetFrom("Crash Reporter <crash@pallex.test>");
    message->SetSubject("Pallex 1.2 crashed");
    message->SetBody("Line one\nLine two.");
    // Without a name the address stands bare in the To line; with one it becomes the quoted name
    // and the address in brackets.
    auto* first = new MailAddress(nullptr, "one@a.test");
    auto* second = new MailAddress("Two", "two@b.test");
    message->AddRecipient(first);
    message->AddRecipient(second);
    // The message holds its own reference to what is added, so the test gives up its own at once.
    first->Release();
    second->Release();
    auto* attachment = new MailAttachment;
    ASSERT_TRUE(attachment->LoadFile(path.c_str()));
    message->AddAttachment(attachment);
    attachment->Release();

    // A separator line is two dashes and the boundary, and the closing one has two more at its
    // end. The last line, a lone dot, is the mark that ends the message in SMTP.
    const std::string expected = "From: \"Crash Reporter\" <crash@pallex.test>\r\n"
                                 "To: one@a.test,\"Two\" <two@b.test>\r\n"
                                 "Subject: Pallex 1.2 crashed\r\n"
                                 "MIME-Version: 1.0\r\n"
                                 "Content-Type: multipart/mixed; boundary=\"-=#BOUNDARY#=-\"\r\n"
                                 "\r\n"
                                 "---=#BOUNDARY#=-\r\n"
                                 "Content-Type: text/plain; charset=us-ascii\r\n"
                                 "Content-Transfer-Encoding: quoted-printable\r\n"
                                 "\r\n"
                                 "Line one\r\n"
                                 "Line two."
                                 "\r\n\r\n"
                                 "---=#BOUNDARY#=-\r\n"
                                 "Content-Type: application/octet-stream; name=golden-note.txt\r\n"
                                 "Content-Transfer-Encoding: base64\r\n"
                                 "Content-Disposition: attachment; filename=golden-note.txt\r\n"
                                 "\r\n"
                                 "aGVsbG8K\r\n"
                                 "\r\n---=#BOUNDARY#=---\r\n"
                                 "\r\n.\r\n";
    EXPECT_EQ(message->ComposeText(), expected);
    message->Release();
}

TEST(MailMessage, QuotedPrintable) {
    // A soft break "=" CR LF goes in as soon as a line reaches 70 characters: 80 letters become
    // 70, the break and 10, and exactly 70 still get a break though nothing follows. An escape is
    // not split: after 69 letters "=3D" runs to 72, and the break comes behind it.
    std::string eighty(80, 'a');
    // A dot that starts a line is written as =2E, so a body line with a lone dot cannot end the
    // message early; other dots stay. CR LF, LF CR, a lone CR and a lone LF each count as one line
    // end, while CR CR and LF LF are two.
    struct {
        const char* name;
        std::string body;
        std::string expected;
    } cases[] = {
        {"80 printable", eighty, std::string(70, 'a') + "=\r\n" + std::string(10, 'a')},
        {"exactly 70 ends in a soft break", std::string(70, 'b'), std::string(70, 'b') + "=\r\n"},
        {"dot at a line start", "x\n.\n", "x\r\n=2E\r\n"},
        {"dot inside a line", "a.b", "a.b"},
        {"dot first of all", ".a", "=2Ea"},
        {"equals, tab, 233", "=\t\xE9", "=3D=09=E9"},
        {"CR LF", "a\r\nb", "a\r\nb"},
        {"LF CR", "a\n\rb", "a\r\nb"},
        {"lone CR", "a\rb", "a\r\nb"},
        {"lone LF", "a\nb", "a\r\nb"},
        {"CR CR", "a\r\rb", "a\r\n\r\nb"},
        {"LF LF", "a\n\nb", "a\r\n\r\nb"},
        {"trailing spaces kept", "a  \nb", "a  \r\nb"},
        {"escape past 70", std::string(69, 'c') + "=", std::string(69, 'c') + "=3D=\r\n"},
        {"empty", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EncodeQuotedPrintable(c.body.c_str()), c.expected) << c.name;
}

TEST(EncodeBase64, VectorsLinesAndCapacity) {
    struct {
        std::string input;
        std::string expected;
    } cases[] = {
        {"", "\r\n"},
        {"f", "Zg==\r\n"},
        {"fo", "Zm8=\r\n"},
        {"foo", "Zm9v\r\n"},
        {"foob", "Zm9vYg==\r\n"},
        {"fooba", "Zm9vYmE=\r\n"},
        {"foobar", "Zm9vYmFy\r\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MailTestBase64(c.input), c.expected) << c.input;

    // 57 bytes fill one line of 76 characters, which is followed by an empty line.
    std::string line = MailTestBase64(std::string(57, '\0'));
    // 57 bytes are 19 groups of three, each giving four characters, so 76. The full line brings
    // its own CR LF and the end of the text adds another.
    EXPECT_EQ(line, std::string(76, 'A') + "\r\n\r\n");
    // 58 bytes: a full line, then the rest.
    EXPECT_EQ(MailTestBase64(std::string(58, '\0')), std::string(76, 'A') + "\r\nAA==\r\n");

    for (size_t count : {size_t(0), size_t(1), size_t(2), size_t(57), size_t(1000)}) {
        std::string input(count, 'x');
        size_t capacity = Base64Capacity(count);
        // One more byte than the capacity, with a known filler throughout, so that a write past
        // the end or a partial write on failure can be seen.
        std::string out(capacity + 1, '#');
        size_t written = 99;
        // One byte too few must be refused before anything is stored.
        EXPECT_FALSE(EncodeBase64(reinterpret_cast<const unsigned char*>(input.data()), count, out.data(),
                                  capacity - 1, &written))
            << count;
        EXPECT_EQ(out, std::string(capacity + 1, '#')) << "nothing written for " << count;
        EXPECT_TRUE(EncodeBase64(reinterpret_cast<const unsigned char*>(input.data()), count, out.data(),
                                 capacity, &written));
        // Strictly less, because the terminating zero needs a place too.
        EXPECT_LT(written, capacity);
        EXPECT_EQ(out[capacity], '#') << "no byte past the capacity for " << count;
    }
}

TEST(MailMessage, SetFrom) {
    struct {
        const char* text;
        const char* name;
        const char* address;
    } cases[] = {
        {"<a@b.c>", "", "a@b.c"},
        {"First Last, a@b.c", "First Last", "a@b.c"},
        {"  \"Quoted  Name\" <q@x.y>", "\"Quoted  Name\"", "q@x.y"},
        {"a@b.c Trailing Words", "", "a@b.c"},
        {";;One;Two\t<o@t.w>", "One;Two", "o@t.w"},
        {"<a@b.c", "", "<a@b.c"},
    };
    for (const auto& c : cases) {
        MailMessage message;
        message.SetFrom(c.text);
        // EXPECT_STREQ treats null and "" as different, so a name that reads as null is turned
        // into empty text first.
        EXPECT_STREQ(message.m_Sender.m_Name ? message.m_Sender.m_Name : "", c.name) << c.text;
        EXPECT_STREQ(message.m_Sender.m_Address ? message.m_Sender.m_Address : "", c.address) << c.text;
    }
    // No "@": nothing changes.
    MailMessage message;
    message.SetFrom("Name <n@m.o>");
    // Both parts of the earlier sender must survive a text that holds no address.
    message.SetFrom("just a name");
    EXPECT_STREQ(message.m_Sender.m_Name, "Name");
    EXPECT_STREQ(message.m_Sender.m_Address, "n@m.o");
}

TEST(MailMessage, DefaultSenderFromEmail) {
    const char* saved = std::getenv("EMAIL");
    // Copied before setenv, which may change or free the text that getenv pointed to. The pointer
    // itself is later just tested for null, which tells an unset variable from an empty one.
    std::string keep = saved ? saved : "";
    setenv("EMAIL", "me@host.test", 1);
    // The constructor reads the variable, so each new message sees the value set just before it. A
    // value without "@" leaves the address empty.
    EXPECT_STREQ(MailMessage().m_Sender.m_Address, "me@host.test");
    setenv("EMAIL", "no-at-sign", 1);
    EXPECT_TRUE(MailMessage().m_Sender.m_Address.IsEmpty());
    if (saved)
        setenv("EMAIL", keep.c_str(), 1);
    else
        unsetenv("EMAIL");
}

TEST(MailMessage, DateLineOffsets) {
    struct tm local {};
    // tm_year counts from 1900 and tm_mon from 0, so 11 is December; tm_wday 6 is Saturday.
    local.tm_year = 2026 - 1900;
    local.tm_mon = 11;
    local.tm_mday = 5;
    local.tm_wday = 6;
    local.tm_hour = 4;
    local.tm_min = 2;
    local.tm_sec = 9;
    // The offset is in seconds east of UTC, and its sign applies to hours and minutes together:
    // -12600 is 3 hours and 30 minutes, written "-0330" and not rounded to a lower hour.
    struct {
        long gmtoff;
        const char* expected;
    } cases[] = {
        {3600, "Sat, 05 Dec 2026 04:02:09 +0100"},
        {-5 * 3600, "Sat, 05 Dec 2026 04:02:09 -0500"},
        {-(3 * 3600 + 30 * 60), "Sat, 05 Dec 2026 04:02:09 -0330"},
        {0, "Sat, 05 Dec 2026 04:02:09 +0000"},
        {5 * 3600 + 45 * 60, "Sat, 05 Dec 2026 04:02:09 +0545"},
    };
    for (const auto& c : cases) {
        local.tm_gmtoff = c.gmtoff;
        EXPECT_EQ(FormatMailDate(local), c.expected);
    }
}

TEST(MailMessage, OptionalHeaderLines) {
    MailMessage message;
    message.SetFrom("a@b.c");
    // A set time stands in for the clock. The test looks just for the presence of the line, as its
    // text depends on the local time zone.
    message.m_DateOverride = 1700000000;
    std::string header = static_cast<const char*>(message.GetHeader());
    EXPECT_NE(header.find("\r\nDate: "), std::string::npos);
    EXPECT_EQ(header.find("X-Mailer"), std::string::npos);
    EXPECT_EQ(header.find("Reply-To"), std::string::npos);

    message.m_WriteMailer = true;
    message.SetMailer("Pallex crash report");
    message.SetReplyTo("Help", "help@x.y");
    message.m_WriteDate = false;
    header = static_cast<const char*>(message.GetHeader());
    // To and Subject are written even when empty, unlike Date, X-Mailer and Reply-To, which are
    // absent unless asked for or set.
    EXPECT_EQ(header, "From: a@b.c\r\nTo: \r\nSubject: \r\nX-Mailer: Pallex crash report\r\n"
                      "Reply-To: \"Help\" <help@x.y>\r\nMIME-Version: 1.0\r\n"
                      "Content-Type: multipart/mixed; boundary=\"-=#BOUNDARY#=-\"\r\n");

    // A line end inside a value never starts a header of its own.
    message.SetSubject("crash\r\nBcc: someone@else");
    header = static_cast<const char*>(message.GetHeader());
    // CR and LF each become one space, hence two spaces before "Bcc", and the rest stays part of
    // the subject.
    EXPECT_NE(header.find("Subject: crash  Bcc: someone@else\r\n"), std::string::npos);
}

TEST(MailAttachment, LoadFile) {
    // The same object takes three failed loads and then a good one, so a failure must leave it
    // usable.
    MailAttachment attachment;
    EXPECT_FALSE(attachment.LoadFile("/nonexistent/file"));
    std::string empty = MailTestTempFile("empty-attachment.bin", "");
    EXPECT_FALSE(attachment.LoadFile(empty.c_str()));
    EXPECT_FALSE(attachment.LoadFile(::testing::TempDir().c_str())) << "a folder";
    std::string data(1000, '\x7f');
    std::string path = MailTestTempFile("data.bin", data);
    ASSERT_TRUE(attachment.LoadFile(path.c_str()));
    EXPECT_STREQ(attachment.m_FileName, "data.bin");
    EXPECT_STREQ(attachment.m_Path, path.c_str());
    // The attachment's text must match what the encoder gives for the same bytes, over several
    // lines, since 1000 bytes are far more than the 57 of one line.
    EXPECT_EQ(std::string(attachment.GetEncoded(), attachment.GetEncodedLength()), MailTestBase64(data));

    // A path in the program's own form (backslashes) names the same file.
    const std::string internal = InternalPath(path.c_str());
    // If the converted path were the same text, loading it would prove nothing about backslashes.
    ASSERT_NE(internal, path);
    MailAttachment fromInternal;
    ASSERT_TRUE(fromInternal.LoadFile(internal.c_str()));
    EXPECT_STREQ(fromInternal.m_FileName, "data.bin");
    EXPECT_EQ(std::string(fromInternal.GetEncoded(), fromInternal.GetEncodedLength()), MailTestBase64(data));
}

TEST(MailObject, ReferenceCounts) {
    auto* address = new MailAddress("n", "a@b");
    // A new object starts with one reference. AddRef returns the count before it adds, here 1 on
    // the way to 2, while Release returns the count that is left, again 1.
    EXPECT_EQ(address->AddRef(), 1);
    EXPECT_EQ(address->Release(), 1);
    {
        // Adding raises the count to 2, clearing lowers it to 1, adding again makes it 2, and the
        // message's destructor gives that reference back. The test's own reference is then the
        // last.
        MailMessage message;
        message.AddRecipient(address);
        message.ClearRecipients();
        message.AddRecipient(address);
    }
    EXPECT_EQ(address->Release(), 0); // the last reference: the object is gone
}

TEST(MailMessage, MutatedSenderTexts) {
    // One ordinary sender and one made mostly of separators around an address with nothing but
    // "@", so mutants start close to both normal and odd input.
    std::vector<MutationBytes> fixtures = {
        MutationBytes{'F', 'i', 'r', 's', 't', ' ', 'L', 'a', 's', 't', ',', ' ', '<', 'a', '@', 'b', '.',
                      'c', '>'},
        MutationBytes{';', ' ', '\t', '<', '@', '>', '\r', '\n', 'x'},
    };
    RunMutationLoop({"sender texts"}, fixtures, [](const MutationBytes& mutant) {
        std::string text(mutant.begin(), mutant.end());
        text = text.c_str(); // up to the first zero, as a caller's text
        MailMessage message;
        message.SetFrom(text.c_str());
        std::string name = message.m_Sender.m_Name ? message.m_Sender.m_Name : "";
        std::string address = message.m_Sender.m_Address ? message.m_Sender.m_Address : "";
        // Name and address are cut from separate places of the text, so together they cannot be
        // longer than it. The address must also be found in it as one unbroken piece.
        EXPECT_LE(name.size() + address.size(), text.size());
        if (!address.empty()) {
            EXPECT_NE(address.find('@'), std::string::npos);
            EXPECT_NE(text.find(address), std::string::npos);
        }
        // Whatever the sender holds, the header must still be built as far as its MIME-Version
        // line, at the start of a line.
        EXPECT_NE(std::string(static_cast<const char*>(message.GetHeader())).find("\r\nMIME-Version"),
                  std::string::npos);
    });
}
