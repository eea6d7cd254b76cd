/*
 * Drives the two static validators of the command parser, one for whole requests and one for
 * layout trees, with values built by hand instead of parsed command lines. Small builders assemble
 * a request or a tree, two wrappers turn a thrown CLIError into an optional, and tables pair an
 * input with the message expected or with none for acceptance. Where an input breaks several
 * rules, the expected message also fixes which rule is checked first, so reordering the checks in
 * the validator shows up here.
 */
#include "VantrelCLI/Grammar/VantrelCommandParser.hpp"
#include "VantrelCLI/Reply/CLIError.hpp"

#include "VantrelCLI/tests/LayoutTestSupport.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace VantrelCommandParserValidationTests {

using namespace VantrelCLI;
using namespace VantrelCLITest;
using Op = CLIOperation;

namespace {

// A chain of splits whose deepest window lies at `depth`.
CLILayoutNode chain(int depth) {
    CLILayoutNode node = leafNode("w0");
    for (int level = depth; level > 0; --level) {
        // The tree built so far becomes the first child, so one pass pushes w0 a level deeper. The
        // ids stay distinct: chain(2) first makes {w0, w2}, then {{w0, w2}, w1}, with w0 and w2
        // both at depth 2.
        node = splitNode({std::move(node), leafNode("w" + std::to_string(level))});
    }
    return node;
}

// Fields that `fill` leaves alone keep their defaults. dryRun, ifRevision and protocolVersion sit
// on the request, outside the arguments, so the caller sets them afterwards.
CLIRequest request(Op operation, const std::function<void(CLIArguments&)>& fill = {}) {
    CLIRequest built;
    built.operation = operation;
    // Calling an empty std::function throws std::bad_function_call, so the default `{}` has to be
    // tested first.
    if (fill) {
        fill(built.arguments);
    }
    return built;
}

CLIRequest applying(Op operation, CLILayoutNode layout,
                    const std::function<void(CLILayoutSpec&)>& adjust = {}) {
    CLIRequest built = request(operation);
    CLILayoutSpec spec;
    spec.layout = std::move(layout);
    if (adjust) {
        adjust(spec);
    }
    built.arguments.spec = std::move(spec);
    return built;
}

// Turns the throw-or-return contract of validate into a value, where nullopt means accepted. An
// exception of another type passes through and fails the test by itself.
std::optional<CLIError> validationError(const CLIRequest& candidate) {
    try {
        VantrelCommandParser::validate(candidate);
    } catch (const CLIError& error) {
        return error;
    }
    return std::nullopt;
}

std::optional<std::string> layoutError(const CLILayoutNode& node, int depth, bool allowsTabbed) {
    try {
        VantrelCommandParser::validateLayoutNode(node, depth, allowsTabbed);
    } catch (const CLIError& error) {
        // The code is checked here for every refusal, so the layout tests compare messages alone.
        // EXPECT does not stop the function, and the message is still returned when the code
        // differs.
        EXPECT_EQ(error.code(), "invalid_argument");
        return error.message();
    }
    return std::nullopt;
}

// One row of the request table. The name labels a failure and also selects the expected error code
// for one row, so renaming "version 3" means changing the check in the loop too.
struct Case {
    std::string name;
    CLIRequest request;
    std::optional<std::string> message; // none: accepted
};

} // namespace

// Requests from any client meet the same rules as parsed ones, in rule order.
TEST(VantrelCommandParser, ValidateRequests) {
    CLIRequest newer = request(Op::status);
    newer.protocolVersion = 3;
    CLIRequest older = request(Op::status);
    older.protocolVersion = 1;
    // Without a mode argument the operation reads the mode, with one it sets it. A dry run is
    // therefore refused here and accepted for drySet below, although both use Op::mode.
    CLIRequest dryMode = request(Op::mode);
    dryMode.dryRun = true;
    CLIRequest drySet = request(Op::mode, [](auto& a) { a.mode = CLIMode::snap; });
    drySet.dryRun = true;
    CLIRequest dryPlace = request(Op::snapPlace, [](auto& a) {
        a.window = "w1";
        a.edge = CLIDirection::left;
    });
    dryPlace.dryRun = true;
    CLIRequest dryApply = applying(Op::snapApply, leafNode("a"));
    dryApply.dryRun = true;
    dryApply.ifRevision = "r1";
    CLIRequest conditionalRead = request(Op::window, [](auto& a) { a.window = "w1"; });
    conditionalRead.ifRevision = "r1";
    CLIRequest dryWatch = request(Op::watch);
    dryWatch.dryRun = true;
    CLIRequest dryMove = request(Op::move, [](auto& a) {
        a.window = "w1";
        a.display = "d1";
    });
    dryMove.dryRun = true;
    dryMove.ifRevision = "r2";

    // Puts a revision on the request, on the spec or on both. One alone is accepted and equal ones
    // agree, but r1 against r2 is a conflict. Capturing onSpec by reference works because
    // `applying` runs the lambda before it returns.
    auto withRevisions = [](std::optional<std::string> onRequest, std::optional<std::string> onSpec) {
        CLIRequest built =
            applying(Op::flowApply, leafNode("a"), [&](auto& spec) { spec.ifRevision = onSpec; });
        built.ifRevision = std::move(onRequest);
        return built;
    };

    // Some rows pin the order of the checks. A group focus with neither group nor direction
    // reports the missing --direction, while a group get without a group reports the missing
    // reference. The ratio and orientation rows use a status request, so these values are checked
    // there too.
    const std::vector<Case> cases{
        {"version 3", newer, "Unsupported CLI protocol version."},
        {"version 1", older, std::nullopt},
        {"steps 0", request(Op::status, [](auto& a) { a.steps = 0; }), "Invalid steps or duplicate windows."},
        {"steps 21", request(Op::resize, [](auto& a) { a.steps = 21; }),
         "Invalid steps or duplicate windows."},
        {"duplicate windows",
         request(Op::flowTile,
                 [](auto& a) {
                     a.windows = {"a", "b", "a"};
                 }),
         "Invalid steps or duplicate windows."},
        {"canonically equal windows",
         request(Op::flowTile,
                 [](auto& a) {
                     // The first string holds é as one code point (5 bytes in all), the second as
                     // e plus a combining acute accent (6 bytes). They differ byte for byte yet
                     // are canonically equivalent in Unicode, and the duplicate check counts them
                     // as the same window.
                     a.windows = {"caf\xC3\xA9", "cafe\xCC\x81"};
                 }),
         "Invalid steps or duplicate windows."},
        {"bad regex", request(Op::windows, [](auto& a) { a.titleRegex = "[a-"; }),
         "Invalid title regular expression."},
        {"empty regex", request(Op::windows, [](auto& a) { a.titleRegex = ""; }), std::nullopt},
        {"snap edge up before its own rule",
         request(Op::snapPlace,
                 [](auto& a) {
                     // An upward edge is wrong for a snap placement, and so is an edge together
                     // with a side. The expected message is the one about the direction, which
                     // shows that the direction is checked first.
                     a.window = "w1";
                     a.edge = CLIDirection::up;
                     a.side = CLIDirection::left;
                 }),
         "Snap screen edges must be left or right."},
        {"edge up elsewhere",
         request(Op::resize,
                 [](auto& a) {
                     a.window = "w1";
                     a.direction = "grow";
                     // The same edge passes for a resize, so the left-or-right limit belongs to
                     // snap placement and must not be applied to the edge argument in general.
                     a.edge = CLIDirection::up;
                 }),
         std::nullopt},
        {"ratio 1", request(Op::status, [](auto& a) { a.ratio = 1; }),
         "A split ratio must be finite, greater than 0 and less than 1."},
        {"ratio NaN", request(Op::status, [](auto& a) { a.ratio = std::nan(""); }),
         "A split ratio must be finite, greater than 0 and less than 1."},
        {"orientation auto", request(Op::status, [](auto& a) { a.orientation = CLIStyle::auto_; }),
         "Split orientation must be columns or rows."},
        {"placement unknown",
         request(Op::flowGroupDissolve,
                 [](auto& a) {
                     a.group = "g1";
                     // As an instruction, an unknown placement is refused. In the windows row
                     // below the same value is a filter and is accepted.
                     a.placement = CLIPlacement::unknown;
                 }),
         "Placement must be tiled or floating."},
        {"placement filter", request(Op::windows, [](auto& a) { a.placement = CLIPlacement::unknown; }),
         std::nullopt},
        {"event category",
         request(Op::watch,
                 [](auto& a) {
                     // One valid category does not carry an invalid one, and the comparison is
                     // case-sensitive: "window" is known, "Window" is not.
                     a.events = {"window", "Window"};
                 }),
         "Unknown watch event category."},
        {"every event category",
         request(Op::watch,
                 [](auto& a) { a.events = {"window", "desktop", "display", "layout", "group", "mode"}; }),
         std::nullopt},
        {"flip by target", request(Op::flowFlip, [](auto& a) { a.target = "w1"; }), std::nullopt},
        {"tile without windows", request(Op::flowTile), "Missing required option --windows."},
        {"set-frame without frame", request(Op::setFrame, [](auto& a) { a.window = "w1"; }),
         "Missing required option --x."},
        {"ratio without value", request(Op::flowRatio, [](auto& a) { a.target = "a"; }),
         "Missing required option --value."},
        {"group get without group", request(Op::flowGroupGet), "A group reference is required."},
        {"group focus: options before group", request(Op::flowGroupFocus),
         "Missing required option --direction."},
        {"arrange both",
         request(Op::snapArrange,
                 [](auto& a) {
                     a.windows = {"a"};
                     a.allEligible = true;
                 }),
         "--windows and --all-eligible are mutually exclusive."},
        {"close without window", request(Op::close), "A window reference is required."},
        {"focus without window needs no window",
         request(Op::focus,
                 [](auto& a) {
                     a.from = "w1";
                     a.direction = "up";
                 }),
         std::nullopt},
        {"focus with relative window and from",
         request(Op::focus,
                 [](auto& a) {
                     // "recent" is a relative reference, which may be combined with --from without
                     // a direction. "next" in the row below is relative as well, and adding a
                     // direction to it is refused.
                     a.window = "recent";
                     a.from = "w2";
                 }),
         std::nullopt},
        {"focus with relative window and direction",
         request(Op::focus,
                 [](auto& a) {
                     a.window = "next";
                     a.direction = "left";
                 }),
         "Relative window navigation cannot be combined with --direction."},
        {"focus from without direction",
         request(Op::focus,
                 [](auto& a) {
                     a.window = "w1";
                     a.from = "w2";
                 }),
         "--from requires relative navigation or --direction."},
        {"focus direction only", request(Op::focus, [](auto& a) { a.direction = "left"; }),
         "Focus requires a window or --from and a valid direction."},
        {"focus bad direction with window",
         request(Op::focus,
                 [](auto& a) {
                     a.window = "w1";
                     a.direction = "Left";
                 }),
         "Focus requires a window or --from and a valid direction."},
        {"focus two origins",
         request(Op::focus,
                 [](auto& a) {
                     // In a directional focus the window and --from both serve as the origin, so
                     // giving both is ambiguous. In the row with "recent" and --from no direction
                     // is present, and the pair is accepted.
                     a.window = "w1";
                     a.from = "w2";
                     a.direction = "down";
                 }),
         "Supply one directional focus origin."},
        {"group move neither", request(Op::flowGroupMove, [](auto& a) { a.group = "g1"; }),
         "Choose exactly one of --display and --desktop."},
        {"resize without direction", request(Op::resize, [](auto& a) { a.window = "w1"; }),
         "Missing required option --direction."},
        {"desktop focus empty", request(Op::desktopFocus, [](auto& a) { a.desktop = ""; }),
         "A desktop reference is required."},
        {"display focus absent", request(Op::displayFocus), "A display reference is required."},
        {"frame negative height",
         request(Op::setFrame,
                 [](auto& a) {
                     a.window = "w1";
                     a.frame = CLIRect::make(0, 0, 10, -1);
                 }),
         "Frame coordinates must be finite, with positive width and height."},
        {"frame far edge overflows",
         request(Op::setFrame,
                 [](auto& a) {
                     a.window = "w1";
                     // Both large numbers are finite on their own, but y plus height is 3.4e308,
                     // beyond the largest double of about 1.8e308, and becomes infinite. The far
                     // edge has to be checked as well as the four values.
                     a.frame = CLIRect::make(0, 1.7e308, 10, 1.7e308);
                 }),
         "Frame coordinates must be finite, with positive width and height."},
        {"frame fine",
         request(Op::setFrame,
                 [](auto& a) {
                     a.window = "w1";
                     a.frame = CLIRect::make(-100.5, 0, 10, 1);
                 }),
         std::nullopt},
        {"app-hide by blank-padded app",
         request(Op::appHide,
                 [](auto& a) {
                     a.enabled = true;
                     // The id is padded with an em space (U+2003), a blank and a newline. The row
                     // passes because something other than white space is left.
                     a.app = "\xE2\x80\x83 com.example.app \n";
                 }),
         std::nullopt},
        {"app-hide by only white space",
         request(Op::appHide,
                 [](auto& a) {
                     a.enabled = true;
                     // An em space, U+0085 and a blank: white space beyond ASCII counts as blank
                     // too. A test for ASCII blanks alone would take this for an app id.
                     a.app = "\xE2\x80\x83\xC2\x85 ";
                 }),
         "Choose a window reference or --app BUNDLE_ID."},
        {"app-hide empty window",
         request(Op::appHide,
                 [](auto& a) {
                     a.enabled = true;
                     a.window = "";
                 }),
         "Choose a window reference or --app BUNDLE_ID."},
        {"operation without id", request(Op::operation), "Supply an operation UUID or --request-id UUID."},
        {"arrange neither", request(Op::flowArrange), "Choose exactly one of --windows and --all-eligible."},
        {"arrange all without desktop", request(Op::flowArrange, [](auto& a) { a.allEligible = true; }),
         "--all-eligible requires --desktop."},
        {"rotate",
         request(Op::flowRotate,
                 [](auto& a) {
                     a.desktop = "s1";
                     // The trailing blank makes this invalid. Unlike the padded app id above, a
                     // direction must match exactly.
                     a.direction = "clockwise ";
                 }),
         "Rotation direction must be clockwise or counterclockwise."},
        {"tab focus",
         request(Op::flowGroupFocus,
                 [](auto& a) {
                     a.group = "g1";
                     a.direction = "previous";
                 }),
         "Tab focus direction must be prev or next."},
        {"group of one", request(Op::flowGroupCreate, [](auto& a) { a.windows = {"a"}; }),
         "A group requires at least two windows."},
        {"snap place by edge", dryPlace, std::nullopt},
        {"snap place edge and unit",
         request(Op::snapPlace,
                 [](auto& a) {
                     a.window = "w1";
                     a.edge = CLIDirection::left;
                     a.side = CLIDirection::right;
                     a.relativeTo = "w2";
                 }),
         "Choose --edge, or --relative-to with --side."},
        {"snap place without window", request(Op::snapPlace, [](auto& a) { a.edge = CLIDirection::left; }),
         "Missing required option --window."},
        {"dry read of mode", dryMode, "--dry-run applies to mutations only."},
        {"dry set of mode", drySet, std::nullopt},
        {"dry watch", dryWatch, "--dry-run applies to mutations only."},
        {"snap mutations past the mask", dryApply, std::nullopt},
        {"conditional read", conditionalRead, "--if-revision applies to mutations only."},
        {"dry conditional move", dryMove, std::nullopt},
        {"spec missing", request(Op::flowApply), "Invalid layout schema or unlisted policy."},
        {"spec version 2", applying(Op::flowApply, leafNode("a"), [](auto& spec) { spec.apiVersion = 2; }),
         "Invalid layout schema or unlisted policy."},
        {"spec unlisted policy",
         applying(Op::snapApply, leafNode("a"), [](auto& spec) { spec.unlisted = "ignore"; }),
         "Invalid layout schema or unlisted policy."},
        {"floating policy",
         applying(Op::snapApply, leafNode("a"), [](auto& spec) { spec.unlisted = "floating"; }),
         std::nullopt},
        {"equal revisions", withRevisions("r1", "r1"), std::nullopt},
        {"request revision only", withRevisions("r1", std::nullopt), std::nullopt},
        {"spec revision only", withRevisions(std::nullopt, "r2"), std::nullopt},
        {"conflicting revisions", withRevisions("r1", "r2"), "Conflicting revision conditions."},
        {"tabbed in flow", applying(Op::flowApply, tabbedNode({"a", "b"})), std::nullopt},
        {"tabbed in snap", applying(Op::snapApply, tabbedNode({"a", "b"})),
         "Invalid or unsupported tabbed node."},
        {"repeated member", applying(Op::flowApply, tabbedNode({"a", "a"})),
         "A layout must contain unique window references."},
        {"repeated leaf",
         applying(Op::snapApply,
                  splitNode({leafNode("a"), splitNode({leafNode("b"), leafNode("a")}, CLIStyle::rows)})),
         "A layout must contain unique window references."},
        {"node error wins over uniqueness", applying(Op::flowApply, splitNode({leafNode("a")})),
         "A split requires an orientation and at least two children."},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        auto error = validationError(testCase.request);
        if (!testCase.message) {
            EXPECT_FALSE(error.has_value()) << (error ? error->message() : "");
            continue;
        }
        // ASSERT leaves the whole test here, because the lines below dereference `error`. The
        // remaining rows are then not run.
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->message(), *testCase.message);
        // A version mismatch has a code of its own; the other refusals in the table share
        // invalid_argument.
        EXPECT_EQ(error->code(), testCase.name == "version 3" ? "incompatible_version" : "invalid_argument");
        EXPECT_FALSE(error->currentMode() || error->requiredMode() || error->resource());
    }
}

// Depth counts from 0, so 32 levels are the depths 0 to 31. A tree whose deepest leaf is at 31
// passes, and one level more fails.
TEST(VantrelCommandParser, ValidateLayoutNodeNesting) {
    EXPECT_EQ(layoutError(chain(31), 0, true), std::nullopt);
    EXPECT_EQ(layoutError(chain(32), 0, true), "Layout nesting exceeds 32 levels.");
    // A lone leaf that starts at a given depth meets the same limit, so the check uses the depth
    // passed in rather than the height of the tree, and it runs for window nodes as well as
    // splits.
    EXPECT_EQ(layoutError(leafNode("a"), 31, false), std::nullopt);
    EXPECT_EQ(layoutError(leafNode("a"), 32, false), "Layout nesting exceeds 32 levels.");
}

TEST(VantrelCommandParser, ValidateLayoutNodeRules) {
    auto withRatio = [](CLILayoutNode node, double ratio) {
        node.ratio = ratio;
        return node;
    };
    const std::string ratioMessage =
        "Ratio is supported only on binary splits and must be between 0 and 1, exclusively.";
    const std::string splitMessage = "A split requires an orientation and at least two children.";
    const std::string tabbedMessage = "Invalid or unsupported tabbed node.";
    // Two children allow a ratio, three do not: the same 0.5 passes on `pair` and fails on
    // `triple`. The ends 0 and 1 are excluded, as are 1.5 and infinity.
    CLILayoutNode pair = splitNode({leafNode("a"), leafNode("b")});
    CLILayoutNode triple = splitNode({leafNode("a"), leafNode("b"), leafNode("c")});
    CLILayoutNode windowWithChild = leafNode("a");
    // A window node may carry its id but neither children nor, as in the next node, a member list.
    windowWithChild.children = {leafNode("b")};
    CLILayoutNode windowWithMembers = leafNode("a");
    windowWithMembers.windowIds = {"b"};
    CLILayoutNode tabbedWithChild = tabbedNode({"a", "b"});
    tabbedWithChild.children = {leafNode("c")};

    // The optional second argument of tabbedNode has to be one of the members: "b" in {a, b}
    // passes, "c" does not. A node with no fields set is judged as a window node without an id,
    // which fails at the root and below a split alike.
    const std::vector<std::pair<CLILayoutNode, std::optional<std::string>>> cases{
        {withRatio(pair, 0.5), std::nullopt},
        {withRatio(pair, 0), ratioMessage},
        {withRatio(pair, 1), ratioMessage},
        {withRatio(pair, 1.5), ratioMessage},
        {withRatio(pair, std::numeric_limits<double>::infinity()), ratioMessage},
        {withRatio(triple, 0.5), ratioMessage},
        {withRatio(leafNode("a"), 0.5), ratioMessage},
        {withRatio(tabbedNode({"a", "b"}), 0.5), ratioMessage},
        {withRatio(splitNode({leafNode("a"), leafNode("b")}, CLIStyle::auto_), 0.5), splitMessage},
        {triple, std::nullopt},
        {splitNode({leafNode("a"), leafNode("b")}, CLIStyle::auto_), splitMessage},
        {splitNode({leafNode("a"), leafNode("b")}, std::nullopt), splitMessage},
        {splitNode({}, CLIStyle::rows), splitMessage},
        {splitNode({leafNode("a"), CLILayoutNode{}}), "Invalid window node."},
        {splitNode({leafNode("a"), leafNode("")}), "Invalid window node."},
        {CLILayoutNode{}, "Invalid window node."},
        {windowWithChild, "Invalid window node."},
        {windowWithMembers, "Invalid window node."},
        {tabbedNode({"a", "b"}, "b"), std::nullopt},
        {tabbedNode({"a", "b"}, "c"), tabbedMessage},
        {tabbedNode({"a"}), tabbedMessage},
        {tabbedWithChild, tabbedMessage},
        {splitNode({leafNode("a"), splitNode({leafNode("b"), tabbedNode({"c", "d"})}, CLIStyle::rows)}),
         std::nullopt},
    };
    for (std::size_t index = 0; index < cases.size(); ++index) {
        EXPECT_EQ(layoutError(cases[index].first, 0, true), cases[index].second) << "case " << index;
    }
    EXPECT_EQ(layoutError(tabbedNode({"a", "b"}), 0, false), tabbedMessage);
    // The permission is handed down to children: the split itself is valid, and its tabbed child
    // is still refused.
    EXPECT_EQ(layoutError(splitNode({leafNode("a"), tabbedNode({"b", "c"})}), 0, false), tabbedMessage);
}

} // namespace VantrelCommandParserValidationTests
