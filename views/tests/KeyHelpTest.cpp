// The keyboard-help registry: pages made once per context, panes added to them, rows copied.
#include "views/KeyHelp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Stand-ins for two panes: the registry only compares them.
brelView* const kCut = reinterpret_cast<brelView*>(0x10);
brelView* const kPlayer = reinterpret_cast<brelView*>(0x20);

// The registration every pane does: the rows only when the page was made.
void Register(KeyHelp& help, int32_t id, brelView* view) {
    if (!help.AddContext(id, view)) return;
    std::string key = "F1";
    help.AddKey(id, key.c_str(), "Help");
    key = "Space"; // the page keeps copies
    help.AddKey(id, key.c_str(), "Play");
}

} // namespace

TEST(KeyHelpTest, TwoPanesOnOneIdShareOnePageAndItsRows) {
    KeyHelp help;
    Register(help, 3, kCut);
    Register(help, 3, kPlayer);
    Register(help, 3, kCut);
    ASSERT_EQ(help.pages.size(), 1u);
    const KeyHelpPage& page = help.pages[0];
    EXPECT_EQ(page.keys, (std::vector<std::string>{"F1", "Space"}));
    EXPECT_EQ(page.descriptions, (std::vector<std::string>{"Help", "Play"}));
    EXPECT_EQ(page.views, (std::vector<brelView*>{kCut, kPlayer}));

    help.SetHelpContext(3);
    EXPECT_EQ(help.ShownPage(kPlayer), &page);
    SetHelpContext(&help, 2);
    EXPECT_EQ(help.currentContext, 2);
    EXPECT_EQ(help.ShownPage(kPlayer), nullptr) << "a context without a page shows nothing";
    SetHelpContext(nullptr, 4); // no registry: nothing
}

TEST(KeyHelpTest, AKeyBeforeItsContextMakesThePageWithoutAPane) {
    KeyHelp help;
    help.AddKey(7, "F", "Farm");
    ASSERT_EQ(help.pages.size(), 1u);
    EXPECT_TRUE(help.pages[0].views.empty());
    help.SetHelpContext(7);
    EXPECT_EQ(help.ShownPage(kCut), nullptr) << "shown only on the panes that registered";
    EXPECT_FALSE(help.AddContext(7, kCut)) << "the page was there already";
    EXPECT_EQ(help.ShownPage(kCut), &help.pages[0]);
    EXPECT_EQ(help.pages[0].keys.size(), 1u);
}

TEST(KeyHelpTest, TheNewestPageOfAnIdWinsTheSearch) {
    KeyHelp help;
    help.pages.push_back({9, {"old"}, {"first"}, {kCut}});
    help.pages.push_back({9, {}, {}, {}});
    EXPECT_FALSE(help.AddContext(9, kPlayer));
    help.AddKey(9, "new", "second");
    EXPECT_EQ(help.FindPage(9), &help.pages[1]);
    EXPECT_EQ(help.pages[1].views, (std::vector<brelView*>{kPlayer}));
    EXPECT_EQ(help.pages[1].keys, (std::vector<std::string>{"new"}));
    EXPECT_EQ(help.pages[0].keys, (std::vector<std::string>{"old"}));
    // The overlay takes the first page in creation order that lists the pane.
    help.SetHelpContext(9);
    EXPECT_EQ(help.ShownPage(kCut), &help.pages[0]);
    EXPECT_EQ(help.ShownPage(kPlayer), &help.pages[1]);
}
