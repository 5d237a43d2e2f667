/*
 * Checks the text file helpers on real files in a temporary folder: one call that writes when
 * given text and reads when given null, and one that splits a file into lines.
 */
#include "RenderDevices/LowLevel2/TextFiles.h"
#include "FileTestUtil.h"

#include <cstdlib>
#include <gtest/gtest.h>

TEST(FileHelpers, TextFilesAndLines) {
    TempFolder temp;
    // The old content has 20 characters and the new one 8, so a write that did not truncate would
    // leave a tail.
    std::string path = temp.Write("holder", "project=A;version=12");
    EXPECT_EQ(ReadOrWriteTextFile(path.c_str(), "Name;v=3"), nullptr);
    EXPECT_EQ(Take(ReadOrWriteTextFile(path.c_str(), nullptr)), "Name;v=3"); // no old tail
    // Reading a missing file gives empty text and also creates the file.
    EXPECT_EQ(Take(ReadOrWriteTextFile((temp / "new").c_str(), nullptr)), "");
    EXPECT_TRUE(PathExists((temp / "new").c_str()));

    struct {
        const char* text;
        std::vector<std::string> lines;
    } cases[] = {
        {"a\n\nb", {"a", "", "b"}}, // the text after the last break is a line too
        {"a\n\nb\n", {"a", "", "b"}}, {"a\r\nb\r\n", {"a", "b"}}, {"a\rb", {"a", "b"}}, {"", {}},
    };
    for (const auto& c : cases) {
        std::vector<char*> lines;
        ReadTextLines(temp.Write("lines", c.text).c_str(), lines);
        std::vector<std::string> got;
        for (char* line : lines)
            got.push_back(Take(line));
        EXPECT_EQ(got, c.lines) << c.text;
    }
    std::vector<char*> none;
    ReadTextLines((temp / "missing").c_str(), none);
    EXPECT_TRUE(none.empty());
}
