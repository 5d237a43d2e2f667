// The weighted layout rule: the eight cases it runs on its first call, the cases at its edges with
// the console lines each one prints, and the largest iteration count. This program is the only
// caller of the rule in its process, so the first test sees the first call.
#include "orvel/ViewLayout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace orvel;

namespace {

struct Row {
    int32_t size, spacing;
    std::vector<int32_t> minimums, maximums;
    std::vector<float> weights;
};

std::vector<int32_t> Layout(const Row& row, std::string* console = nullptr, int32_t* iterations = nullptr) {
    std::vector<int32_t> results(row.minimums.size(), -1);
    testing::internal::CaptureStdout();
    ViewLayout(int32_t(row.minimums.size()), row.size, row.spacing, row.minimums.data(), row.maximums.data(),
               row.weights.data(), results.data());
    std::string printed = testing::internal::GetCapturedStdout();
    if (console) *console = printed;
    if (iterations) *iterations = ViewLayoutLastIterations();
    return results;
}

constexpr int32_t kBig = 1000000;

} // namespace

TEST(ViewLayoutTest, TheFirstCallRunsTheBuiltInCasesOnce) {
    ASSERT_EQ(ViewLayoutBuiltInCases(), nullptr);
    std::string console;
    EXPECT_EQ(Layout({100, 0, {1, 1, 1}, {kBig, kBig, kBig}, {1, 1, 1}}, &console),
              (std::vector<int32_t>{34, 33, 33}));
    EXPECT_EQ(console, ""); // none of the eight cases prints anything
    const ViewLayoutCase* cases = ViewLayoutBuiltInCases();
    ASSERT_NE(cases, nullptr);
    struct {
        std::vector<int32_t> results;
        int32_t iterations;
    } expected[kViewLayoutCaseCount] = {
        {{30, 30, 30}, 0}, {{22, 22, 22}, 0}, {{5, 10, 15}, 0}, {{300, 200, 300}, 4},
        {{10, 55, 55}, 6}, {{15, 50, 15}, 3}, {{5, 50, 25}, 4}, {{50, 40, 30}, 7},
    };
    for (int i = 0; i < kViewLayoutCaseCount; ++i) {
        const ViewLayoutCase& c = cases[i];
        EXPECT_EQ(std::vector<int32_t>(c.results, c.results + 3), expected[i].results) << "case " << i + 1;
        EXPECT_EQ(c.iterations, expected[i].iterations) << "case " << i + 1;
        // The same case run again gives the same, so the first run did not disturb the rule.
        int32_t iterations = -1;
        Row row{c.size,
                c.spacing,
                {c.minimums, c.minimums + 3},
                {c.maximums, c.maximums + 3},
                {c.weights, c.weights + 3}};
        EXPECT_EQ(Layout(row, nullptr, &iterations), expected[i].results) << "case " << i + 1;
        EXPECT_EQ(iterations, expected[i].iterations) << "case " << i + 1;
    }
    EXPECT_EQ(ViewLayoutMaxIterations(), 20);
}

TEST(ViewLayoutTest, EdgesGiveTheirSizesAndDiagnostics) {
    struct Case {
        const char* what;
        Row row;
        std::vector<int32_t> results;
        std::string console;
    } cases[] = {
        {"extra pixel to the first of equal fractions",
         {100, 0, {1, 1, 1}, {kBig, kBig, kBig}, {1, 1, 1}},
         {34, 33, 33},
         ""},
        {"two extra pixels", {101, 0, {0, 0, 0}, {kBig, kBig, kBig}, {1, 1, 1}}, {34, 34, 33}, ""},
        {"weight 0 keeps its minimum", {100, 0, {10, 10}, {kBig, kBig}, {0, 1}}, {10, 90}, ""},
        {"weights 1 and 3", {100, 0, {10, 10}, {kBig, kBig}, {1, 3}}, {25, 75}, ""},
        {"too small",
         {10, 0, {20, 30}, {kBig, kBig}, {1, 1}},
         {20, 30},
         "ViewLayout: Size too small by 40\n"},
        {"every item at its maximum",
         {50, 5, {10}, {20}, {1}},
         {20},
         "ViewLayout: Early Termination: cur = 50, spare = 30, sum = 20, size = 50\n"
         "ViewLayout: No fractional size to assign extra 30 pixels to.\n"},
        {"spacing taken first", {60, 5, {10, 10, 10}, {15, 1000, 1000}, {1, 1, 1}}, {15, 18, 17}, ""},
        {"nothing to lay out", {60, 5, {}, {}, {}}, {}, ""},
    };
    for (const Case& c : cases) {
        std::string console;
        EXPECT_EQ(Layout(c.row, &console), c.results) << c.what;
        EXPECT_EQ(console, c.console) << c.what;
    }
}

TEST(ViewLayoutTest, ANewLargestIterationCountIsReportedOnce) {
    // Each item reaches its maximum at its own level, so the fill steps through 24 limits.
    Row row{10000, 0, {}, {}, {}};
    for (int32_t i = 0; i < 24; ++i) {
        row.minimums.push_back(0);
        row.maximums.push_back(i + 1);
        row.weights.push_back(1);
    }
    std::string console;
    int32_t iterations = 0;
    std::vector<int32_t> results = Layout(row, &console, &iterations);
    for (int32_t i = 0; i < 24; ++i)
        EXPECT_EQ(results[size_t(i)], i + 1);
    ASSERT_GT(iterations, 20);
    EXPECT_EQ(ViewLayoutMaxIterations(), iterations);
    EXPECT_NE(console.find("ViewLayout: New max iterations: " + std::to_string(iterations) + "\n"),
              std::string::npos)
        << console;
    Layout(row, &console);
    EXPECT_EQ(console.find("New max iterations"), std::string::npos) << console;
}
