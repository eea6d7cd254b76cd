/*
 * Checks how layout trees, and the two types that carry one, are written as JSON and read back.
 * Reading is lenient: missing, unknown or unreadable values become defaults or stay absent instead
 * of raising an error, and snake_case keys are read although writing uses camelCase. The order in
 * which a tree yields its window ids and the meaning of equality are pinned as well.
 */
#include "VantrelCLI/Layout/CLILayout.hpp"
#include "VantrelCLI/Layout/CLILayoutNode.hpp"
#include "VantrelCLI/Layout/CLILayoutSpec.hpp"

#include "VantrelCLI/tests/LayoutTestSupport.hpp"
#include "VantrelCLI/tests/WireTestSupport.hpp"

#include <gtest/gtest.h>

namespace CLILayoutTests {

using namespace VantrelCLI;
using namespace VantrelCLITest;
using nlohmann::json;

TEST(CLILayoutNode, TreeRoundTripsWithItsWireForm) {
    CLILayoutNode tree = splitNode(
        {leafNode("w1"), splitNode({leafNode("w2"), tabbedNode({"w3", "w4"}, "w4")}, CLIStyle::rows)},
        CLIStyle::columns, 0.6);
    EXPECT_EQ(roundTripped(tree), tree);
    // Compared as parsed JSON, so key order does not matter. Empty lists are written as [], while
    // unset optionals leave no key, such as the ratio of the inner split.
    EXPECT_EQ(encoded(tree), json::parse(R"({
        "type": "split", "orientation": "columns", "ratio": 0.6, "windowIds": [],
        "children": [
            {"type": "window", "windowId": "w1", "children": [], "windowIds": []},
            {"type": "split", "orientation": "rows", "windowIds": [], "children": [
                {"type": "window", "windowId": "w2", "children": [], "windowIds": []},
                {"type": "tabbed", "windowIds": ["w3", "w4"], "activeWindowId": "w4", "children": []}]}]})"));
}

TEST(CLILayoutNode, UnknownOrMissingKindReadsAsWindowNode) {
    // The type is in turn missing, unknown, in the wrong letter case and null; the last text also
    // uses the snake_case key.
    for (const char* stored :
         {R"({"windowId": "w1"})", R"({"type": "grid", "windowId": "w1"})",
          R"({"type": "Split", "windowId": "w1"})", R"({"type": null, "window_id": "w1"})"}) {
        CLILayoutNode node = decoded<CLILayoutNode>(std::string(stored));
        EXPECT_EQ(node.type, CLINodeType::window) << stored;
        EXPECT_EQ(node.windowId, "w1") << stored;
    }
    CLILayoutNode empty = decoded<CLILayoutNode>(std::string("{}"));
    EXPECT_EQ(empty, CLILayoutNode{});
    EXPECT_FALSE(empty.windowId.has_value());
}

TEST(CLILayoutNode, OneUnreadableChildEmptiesTheChildren) {
    // One bad element discards its whole list, so the readable "a" and "x" are lost too, while the
    // node itself is still read as a split.
    CLILayoutNode node = decoded<CLILayoutNode>(std::string(
        R"({"type": "split", "orientation": "rows", "children": [{"windowId": "a"}, 7], "windowIds": ["x", 1]})"));
    EXPECT_EQ(node.type, CLINodeType::split);
    EXPECT_TRUE(node.children.empty());
    EXPECT_TRUE(node.windowIds.empty());
    // Unreadable optional fields are absent.
    CLILayoutNode odd = decoded<CLILayoutNode>(
        std::string(R"({"orientation": "diagonal", "ratio": "half", "active_window_id": 3})"));
    EXPECT_FALSE(odd.orientation.has_value());
    EXPECT_FALSE(odd.ratio.has_value());
    // A number in this single field is read as its text, whereas the 1 in the windowIds list above
    // emptied the list.
    EXPECT_EQ(odd.activeWindowId, "3");
}

TEST(CLILayoutNode, AllWindowIdsIsDepthFirst) {
    CLILayoutNode tree = splitNode(
        {splitNode({leafNode("a"), tabbedNode({"b", "c"})}, CLIStyle::rows), leafNode("d"), leafNode("a")});
    // Children are visited in order and each subtree is finished before the next. Repeated ids are
    // kept, so "a" appears twice.
    EXPECT_EQ(tree.allWindowIds(), (std::vector<std::string>{"a", "b", "c", "d", "a"}));

    // A split ignores its own references and a tabbed node its children.
    CLILayoutNode split = splitNode({leafNode("x")}, CLIStyle::rows);
    split.windowId = "ignored";
    split.windowIds = {"ignored"};
    EXPECT_EQ(split.allWindowIds(), std::vector<std::string>{"x"});
    CLILayoutNode tabbed = tabbedNode({"t1", "t2"});
    tabbed.children = {leafNode("ignored")};
    EXPECT_EQ(tabbed.allWindowIds(), (std::vector<std::string>{"t1", "t2"}));
    // A default node is a window node without an id and contributes nothing, not an empty text.
    EXPECT_TRUE(CLILayoutNode{}.allWindowIds().empty());
}

TEST(CLILayoutNode, NaNRatioNeverEquals) {
    CLILayoutNode node = splitNode({leafNode("a"), leafNode("b")}, CLIStyle::rows, std::nan(""));
    // NaN differs from itself, so a shortcut in the comparison that treats the same object as
    // equal would break this.
    EXPECT_NE(node, node);
}

TEST(CLILayoutSpec, DefaultsForMissingFields) {
    // A layout that is not an object falls back to the default node, and the unknown key is
    // ignored.
    CLILayoutSpec read = decoded<CLILayoutSpec>(std::string(R"({"layout": 5, "bogus": 1})"));
    EXPECT_EQ(read.apiVersion, 1);
    EXPECT_EQ(read.desktopId, "current");
    EXPECT_EQ(read.unlisted, "error");
    EXPECT_FALSE(read.ifRevision.has_value());
    EXPECT_EQ(read.layout, CLILayoutNode{});

    // The values differ from the defaults above, so a field lost on the way would break the
    // equality.
    CLILayoutSpec spec{2, "s3", "r17", "floating", tabbedNode({"a", "b"})};
    EXPECT_EQ(roundTripped(spec), spec);
    EXPECT_EQ(decoded<CLILayoutSpec>(std::string(R"({"api_version": 1, "if_revision": "r1"})")).ifRevision,
              "r1");
}

TEST(CLILayout, WithoutRootWritesTwoKeys) {
    // An absent root is left out entirely and not written as null.
    EXPECT_EQ(encoded(CLILayout{}), json::parse(R"({"basis": "geometry", "desktopId": ""})"));
    CLILayout read = decoded<CLILayout>(std::string(R"({"desktop_id": "s1", "root": "none"})"));
    // An unreadable root becomes absent, unlike the layout of a spec, which becomes a default
    // node.
    EXPECT_EQ(read, (CLILayout{"s1", "geometry", std::nullopt}));
    CLILayout layout{"s2", "tree", splitNode({leafNode("a"), leafNode("b")})};
    EXPECT_EQ(roundTripped(layout), layout);
}

} // namespace CLILayoutTests
