// Labels on a recording engine, whose glyphs are 8 pixels wide and 10 high per byte: the lines a
// text breaks into, where they are anchored, and the sizes a label asks for.
#include "orvel/Label.h"
#include "orvel/tests/PointerTool.h"
#include "orvel/tests/SkinFixture.h"
#include "platform/StrBuf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace orvel;

namespace {

class LabelTest : public SkinFixture {
protected:
    struct Line {
        std::string text;
        double x, y;
        bool operator==(const Line&) const = default;
    };
    // The lines the label draws.
    std::vector<Line> Draw(Label* label) {
        ops.clear();
        label->DrawSelf();
        std::vector<Line> lines;
        for (const RecordedOp& op : ops)
            if (op.opcode == 28) lines.push_back({op.text, op.args[0], op.args[1]});
        return lines;
    }
    std::vector<std::string> Texts(Label* label) {
        std::vector<std::string> out;
        for (const Line& line : Draw(label))
            out.push_back(line.text);
        return out;
    }
};

} // namespace

TEST_F(LabelTest, TextBreaksIntoLines) {
    struct Case {
        const char* what;
        bool multiLine, wordWrap;
        int32_t width, height;
        const char* text;
        std::vector<std::string> lines;
    } cases[] = {
        // Width 80 leaves 72 pixels: nine glyphs.
        {"two words wrap", true, true, 80, 100, "hello world", {"hello", "world"}},
        {"a word that ends at the break overhangs by one character",
         true,
         true,
         48,
         100,
         "abcdef gh",
         {"abcdef", "gh"}},
        // The last line's last character may overhang.
        {"long word between characters", true, false, 48, 100, "abcdefghijk", {"abcde", "fghijk"}},
        {"single line keeps what fits", false, false, 48, 100, "abcdefghijk", {"abcde"}},
        {"a word wider than the label wraps between characters",
         true,
         true,
         48,
         100,
         "abcdefghijkl",
         {"abcde", "fghij", "kl"}},
        {"new line in multi-line mode", true, false, 200, 100, "a\nb", {"a", "b"}},
        {"new line in single-line mode", false, false, 200, 100, "a\nb", {"a"}},
        {"an empty line between two", true, false, 200, 100, "a\n\nb", {"a", "b"}},
        {"the last character may overhang", true, false, 48, 100, "abcdef", {"abcdef"}},
        {"white space after a break is skipped", true, true, 48, 100, "ab   cd efgh", {"ab  ", "cd", "efgh"}},
        {"lines below the label are not drawn", true, false, 48, 20, "abcdefghijk", {"abcde"}},
        // Two-byte characters are measured and broken whole (16 pixels here).
        {"UTF-8 characters stay whole",
         true,
         false,
         32,
         100,
         "\xC3\xA9\xC3\xA9\xC3\xA9",
         {"\xC3\xA9", "\xC3\xA9\xC3\xA9"}},
        {"narrower than one character", true, false, 4, 100, "ab", {"a", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Label* label = NewLabel(LabelTag::MultiLine, c.multiLine, LabelTag::WordWrap, c.wordWrap,
                                ViewTag::Title, c.text, 0);
        label->IncRef();
        label->SetBounds(0, 0, c.width, c.height);
        EXPECT_EQ(Texts(label), c.lines);
        label->DecRef();
    }
}

TEST_F(LabelTest, AnchorsFollowTheAlignmentCode) {
    struct Case {
        int32_t alignment;
        bool multiLine;
        std::vector<Line> lines;
    } cases[] = {
        {2, false, {{"ab", 14, 45}}},                     // left, middle
        {0x12, false, {{"ab", 60, 45}}},                  // centre
        {0x23, false, {{"ab", 106, 66}}},                 // right, bottom
        {0x22, true, {{"ab", 106, 24}, {"cd", 106, 36}}}, // multi-line: always from the top
        {0x10, false, {{"ab", 60, 24}}},                  // vertical 0 is the top
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alignment);
        Label* label = NewLabel(LabelTag::Alignment, c.alignment, LabelTag::MultiLine, c.multiLine,
                                ViewTag::Title, c.multiLine ? "ab\ncd" : "ab", 0);
        label->IncRef();
        label->SetBounds(10, 20, 100, 50);
        EXPECT_EQ(Draw(label), c.lines);
        label->DecRef();
    }
}

TEST_F(LabelTest, SizesAndTheTextHook) {
    Label* label = NewLabel(ViewTag::Title, "abc", 0);
    label->IncRef();
    EXPECT_EQ((std::vector<int32_t>{label->minWidth, label->preferredWidth, label->minHeight,
                                    label->preferredHeight}),
              (std::vector<int32_t>{32, 32, 10, 10}));
    // A preferred width in the same list as the title: the label's own width wins.
    label->SetTags(ViewTag::PreferredWidth, 200, ViewTag::Title, "abcdef", 0);
    EXPECT_EQ(label->preferredWidth, 56);
    label->SetTags(LabelTag::AutoWidth, false, 0);
    EXPECT_EQ(label->preferredWidth, 1);
    label->DecRef();
    // Word wrap turns auto width off by default.
    Label* wrapped = NewLabel(LabelTag::WordWrap, true, ViewTag::Title, "abc", 0);
    EXPECT_EQ(wrapped->preferredWidth, 1);
    delete wrapped;

    // The hook sees the title and rewrites the text that is drawn.
    struct Seen {
        std::string title;
    } seen;
    Hook hook{&seen,
              [](void* target, Object*, uint32_t message, int32_t, void*, TagList* tags) -> intptr_t {
                  EXPECT_EQ(message, LabelTag::TextHook);
                  static_cast<Seen*>(target)->title = tags->GetString(ViewTag::Title, "?");
                  static_cast<StrBuf*>(tags->GetPtr(LabelTag::HookBuffer, nullptr))->Set("42 fps");
                  return 0;
              },
              0, nullptr};
    Label* readout = NewLabel(LabelTag::TextHook, &hook, 0);
    readout->IncRef();
    readout->SetBounds(0, 0, 100, 20);
    EXPECT_EQ(Texts(readout), std::vector<std::string>{"42 fps"});
    EXPECT_EQ(seen.title, ""); // no title: the hook gets an empty one
    readout->SetTitle("rate");
    Texts(readout);
    EXPECT_EQ(seen.title, "rate");
    readout->DecRef();
    // Without a title or hook nothing is drawn.
    Label* empty = NewLabel(0);
    empty->IncRef();
    empty->SetBounds(0, 0, 100, 20);
    EXPECT_TRUE(Texts(empty).empty());
    empty->DecRef();
}
