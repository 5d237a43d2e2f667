// A pane's text button: the hover box around the measured text, the clicks it takes and the tints
// it draws with (the recording device measures 8 x 10 pixels a character).
#include "views/tests/PaneFixture.h"

#include <gtest/gtest.h>

class TextButtonTest : public PaneFixture {};

TEST_F(TextButtonTest, HoverBoxClicksAndTints) {
    // The pane lies at (20, 30) of its window: the pointer is taken in pane pixels.
    NavigatingPane* pane = Show(20, 30, 300, 200);
    const float grey[4] = {0.5f, 0.5f, 0.5f, 0.75f};
    // "Play" at (100, 50) measures (100, 50, 32, 10): hovered in [99, 133) x [50, 60).
    struct {
        int x, y;
        bool hovered;
    } points[] = {{99, 50, true},   {132, 59, true},  {116, 55, true}, {98, 55, false},
                  {133, 55, false}, {110, 49, false}, {110, 60, false}};
    for (const auto& p : points) {
        Move(float(p.x + 20), float(p.y + 30));
        int32_t clicked = 7;
        EXPECT_EQ(pane->TextButton("Play", 100, 50, 0, grey, 0, &clicked), p.hovered) << p.x << ", " << p.y;
        EXPECT_EQ(clicked, 0);
    }

    struct {
        uint64_t button;
        int32_t clicked;
    } presses[] = {{INPUT_LEFT, 1}, {INPUT_RIGHT, -1}};
    for (const auto& c : presses) {
        Press(c.button, 120, 85);
        int32_t clicked = 0;
        EXPECT_TRUE(pane->TextButton("Play", 100, 50, 0, grey, 0, &clicked));
        EXPECT_EQ(clicked, c.clicked);
        // Taken at level 6: the same press clicks no second time.
        EXPECT_TRUE(pane->TextButton("Play", 100, 50, 0, grey, 0, &clicked));
        EXPECT_EQ(clicked, 0);
        Release(c.button);
    }

    struct {
        bool hovered;
        int32_t state;
        float red, green, blue;
    } tints[] = {
        {false, 0, 0.5f, 0.5f, 0.5f},
        {true, 0, 0.5f + 20 / 255.0f, 0.5f + 20 / 255.0f, 0.5f + 20 / 255.0f},
        {false, 1, 0.5f + 20 / 255.0f, 0.5f + 30 / 255.0f, 0.5f + 20 / 255.0f},
        {true, -1, 0.5f, 0.5f - 10 / 255.0f, 0.5f},
    };
    for (const auto& t : tints) {
        Move(t.hovered ? 120.0f : 10.0f, 85);
        engine.Context()->renderStart();
        ASSERT_TRUE(pane->RenderStart());
        ops.clear();
        EXPECT_EQ(pane->TextButton("Play", 100, 50, 1, grey, t.state, nullptr), t.hovered);
        pane->RenderEnd();
        engine.Context()->renderEnd();
        const RecordedOp* colour = nullptr;
        for (const RecordedOp& op : ops)
            if (op.opcode == 26) colour = &op;
        ASSERT_NE(colour, nullptr) << t.state;
        EXPECT_NEAR(colour->args[0], t.red, 1e-6) << t.state;
        EXPECT_NEAR(colour->args[1], t.green, 1e-6) << t.state;
        EXPECT_NEAR(colour->args[2], t.blue, 1e-6) << t.state;
        EXPECT_NEAR(colour->args[3], 0.75, 1e-6) << "alpha unchanged";
    }
}
