/*
 * Checks the arithmetic and bookkeeping of a shader build context: time inheritance, bounds,
 * merged code, reset and pass size. Each test fills fields of its own local contexts directly, so
 * they share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "engine/ShaderBuildContext.h"

// The parent's time is scaled and the child's own time added: 10 * 2 + 3 = 23.
TEST(ShaderBuildContext, ChildTimeIsParentTimeMappedThroughItsScale) {
    ShaderBuildContext parent, child;
    parent.time = 10;
    parent.timeScale = 2;
    child.time = 3;
    child.InheritTime(parent);
    EXPECT_DOUBLE_EQ(child.time, 23);
}

TEST(ShaderBuildContext, FirstUnionTakesTheOtherBoundsThenWidens) {
    ShaderBuildContext node, none, a;
    // The first union copies even bounds that were never set (zeros).
    node.bounds[0] = 5;
    node.UnionBounds(none);
    EXPECT_TRUE(node.boundsSet);
    EXPECT_EQ(node.bounds[0], 0);
    // Entries 0 and 1 keep the smaller value and entries 2 and 3 the larger: against zeros, 2 and
    // -1 change nothing, while -4 and 8 widen the bounds.
    a.bounds[0] = -4, a.bounds[1] = 2, a.bounds[2] = 8, a.bounds[3] = -1;
    node.UnionBounds(a);
    EXPECT_EQ(node.bounds[0], -4);
    EXPECT_EQ(node.bounds[1], 0);
    EXPECT_EQ(node.bounds[2], 8);
    EXPECT_EQ(node.bounds[3], 0);
}

TEST(ShaderBuildContext, CodeMergesAndResetEmptiesEverythingButTheQuad) {
    ShaderBuildContext node, child;
    node.vertexDeclarations.Add("varying vec4 a;\n");
    child.vertexDeclarations.Add("varying vec4 b;\n");
    child.vertexBody.Add("  vec4 b = gl_ModelViewProjectionMatrix * gl_Vertex;\n");
    node.AppendVertexCode(child);
    EXPECT_STREQ(node.vertexDeclarations.Text(), "varying vec4 a;\nvarying vec4 b;\n");
    EXPECT_STREQ(node.vertexBody.Text(), child.vertexBody.Text());

    node.quad[2].x = 7;
    node.vertexShader.Add("void main() {}\n");
    node.secondBuffer.Add("x");
    node.timeScale = 3;
    node.time = 4;
    node.boundsSet = true;
    node.viewport[2] = 9;
    // The time scale returns to 1, not 0, since a zero scale would wipe out the parent's time in
    // InheritTime.
    node.Reset();
    EXPECT_TRUE(node.vertexDeclarations.IsEmpty());
    EXPECT_TRUE(node.secondBuffer.IsEmpty());
    EXPECT_TRUE(node.vertexBody.IsEmpty());
    EXPECT_TRUE(node.vertexShader.IsEmpty());
    EXPECT_EQ(node.timeScale, 1.0);
    EXPECT_EQ(node.time, 0);
    EXPECT_FALSE(node.boundsSet);
    EXPECT_EQ(node.viewport[2], 0);
    EXPECT_EQ(node.quad[2].x, 7);
}

TEST(ShaderBuildContext, PassSizeFromViewport) {
    ShaderBuildContext c;
    // Sizes are differences of edges: 1930.6 - 10 = 1920.6 gives 1921, and 2 - 5 = -3 gives 0.
    c.viewport[0] = 10, c.viewport[1] = 5, c.viewport[2] = 1930.6f, c.viewport[3] = 2;
    EXPECT_EQ(c.PassWidth(), 1921);
    EXPECT_EQ(c.PassHeight(), 0);
}
