// Borders drawn through a recording sink: outlines by style, nine pictures, reset.
#include "orvel/Border.h"
#include "orvel/tests/SkinFixture.h"

using namespace orvel;

namespace {

// Each test sets up a Border, draws it inside Drawn and compares the operations the fixture
// recorded in ops, so geometry is checked as numbers, not pixels. Picture supplies the sprites for
// the nine-piece case.
class BorderTest : public SkinFixture {
protected:
    // The rectangles (opcode 22) and sprite batches (opcode 9) recorded by draw.
    template <class F> std::vector<RecordedOp> Drawn(F&& draw) {
        // Drops whatever earlier draws or sprite loading left in ops, so the counts below cover
        // this one draw call.
        ops.clear();
        draw();
        std::vector<RecordedOp> out;
        // Opcode 21 is kept too, so an unexpected one would change the counts the tests compare.
        for (const RecordedOp& op : ops)
            if (op.opcode == 22 || op.opcode == 21 || op.opcode == 9) out.push_back(op);
        return out;
    }
    Sprite* Picture(const char* file, uint32_t w, uint32_t h) {
        // The file has to exist before LoadSprite runs, and the "pieces" folder must match the
        // path below.
        WritePicture("pieces", file, w, h);
        return engine.LoadSprite((folder / ("system/skins/pieces/" + std::string(file))).c_str());
    }
};

} // namespace

TEST_F(BorderTest, OutlinesByStyle) {
    Border border;
    border.SetStyle(Border::Single);
    // The last two arguments are a size: 10 + 20 = 30, less half a unit, gives the 29.5 expected
    // below.
    std::vector<RecordedOp> single = Drawn([&] { border.Draw(10, 10, 20, 20); });
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0].args, (std::vector<double>{10.5, 10.5, 29.5, 29.5})); // right and bottom one in

    border.SetStyle(Border::Double);
    border.SetMargin(3, 3, 3, 3);
    std::vector<RecordedOp> twice = Drawn([&] { border.Draw(10, 10, 20, 20); });
    ASSERT_EQ(twice.size(), 2u);
    EXPECT_EQ(twice[1].args, (std::vector<double>{12.5, 12.5, 27.5, 27.5})); // (x + 2) .. (x1 - 2)

    border.SetStyle(Border::Bevel);
    std::vector<RecordedOp> bevel = Drawn([&] { border.Draw(0, 0, 10, 10); });
    EXPECT_EQ(bevel.size(), 4u);

    // The margins are still 3 from the Double case, so the zero sum below shows that Reset clears
    // them as well as the style.
    border.Reset();
    EXPECT_TRUE(Drawn([&] { border.Draw(10, 10, 20, 20); }).empty());
    EXPECT_EQ(border.margin[0] + border.margin[1] + border.fill[0] + border.padding[3], 0);
}

TEST_F(BorderTest, PicturesSetTheMarginsAndDrawWithoutAMiddle) {
    Border border;
    border.SetMargin(1, 1, 1, 1);
    // Slots run row by row. Pieces in a column share a width and those in a row a height, while
    // the four outer sizes 6, 8, 5 and 4 all differ, so swapped margins would be noticed.
    Sprite* sprites[Border::SlotCount] = {Picture("tl.tif", 6, 8),
                                          Picture("t.tif", 2, 8),
                                          Picture("tr.tif", 5, 8),
                                          Picture("l.tif", 6, 2),
                                          nullptr,
                                          Picture("r.tif", 5, 2),
                                          Picture("bl.tif", 6, 4),
                                          Picture("b.tif", 2, 4),
                                          Picture("br.tif", 5, 4)};
    border.SetPictures(sprites);
    // Left, top, right, bottom: the picture sizes replace the margins of 1 set above.
    EXPECT_EQ((std::vector<int32_t>(border.margin, border.margin + 4)), (std::vector<int32_t>{6, 8, 5, 4}));
    border.SetStyle(Border::Bitmap);
    // 40 x 30 exceeds the margins, leaving 40 - 6 - 5 = 29 by 30 - 8 - 4 = 18 between the corners
    // for the edges.
    std::vector<RecordedOp> drawn = Drawn([&] { border.Draw(0, 0, 40, 30); });
    EXPECT_EQ(drawn.size(), 8u); // four corners and four edges; no middle picture
    for (const RecordedOp& op : drawn)
        EXPECT_EQ(op.opcode, 9);
}
