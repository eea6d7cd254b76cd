/*
 * Runs whole command lines through the parser and checks the request, the help text or the error
 * that results. Tables of cases cover one working line for each operation and a long list of
 * refusals with their exact messages; smaller tests fix the timeout, version, help, socket path
 * and number rules. Successful lines go through a helper that returns the request, refused ones
 * through a helper that returns the caught error. The last test carries such errors on into the
 * output renderer, to show that they can be printed and encoded.
 */
#include "VantrelCLI/Grammar/VantrelCommandParser.hpp"
#include "VantrelCLI/Output/VantrelCommandOutput.hpp"
#include "VantrelCLI/Reply/CLIError.hpp"
#include "VantrelCLI/Transport/VantrelCLISocketLocation.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

namespace VantrelCommandParserTests {

using namespace VantrelCLI;
using Op = CLIOperation;
using Arguments = std::vector<std::string>;

namespace {

// Two plain windows under a split form a layout that both flow apply and snap apply accept. It is
// handed over with each command line of the helpers below, and commands that take no layout still
// parse with it present.
const Foundation::Data validFlowSpec(std::string_view(
    R"({"layout": {"type": "split", "orientation": "columns", "children": [{"windowId": "a"}, {"windowId": "b"}]}})"));

std::string describe(const Arguments& arguments) {
    std::string text = "(";
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        // A space goes before each argument except the first, so move and w1 give "(move w1)". The
        // parentheses keep an empty list visible as "()".
        text += (index > 0 ? " " : "") + arguments[index];
    }
    return text + ")";
}

// The error a command line is refused with.
CLIError refusal(const Arguments& arguments, const std::optional<Foundation::Data>& input = std::nullopt) {
    // An exception of another type is not caught here and fails the calling test. If nothing is
    // thrown, the failure is recorded with the command line and a default error is returned, so a
    // loop over many cases goes on to the next one.
    try {
        VantrelCommandParser::parse(arguments, input);
    } catch (const CLIError& error) {
        return error;
    }
    ADD_FAILURE() << describe(arguments) << " was accepted";
    return CLIError();
}

// Parses with the shared layout as standard input. A refusal is thrown on to the caller; a help
// result is recorded as a failure without stopping, because the request beside it would then only
// hold defaults.
CLIRequest parsedRequest(const Arguments& arguments) {
    CLIInvocation invocation = VantrelCommandParser::parse(arguments, validFlowSpec);
    EXPECT_FALSE(invocation.help.has_value()) << describe(arguments);
    return invocation.request;
}

int entryCount(const std::string& help) {
    int count = 0;
    // An entry starts on a new line with exactly two spaces before the program name, so the
    // description and option lines, indented by four, do not match. The search resumes one
    // character past the last hit, which keeps it from finding the same entry again. An entry on
    // the very first line would be missed, but the heading always comes before the entries.
    for (std::size_t at = help.find("\n  vantrel "); at != std::string::npos;
         at = help.find("\n  vantrel ", at + 1)) {
        ++count;
    }
    return count;
}

} // namespace

// One working command line for every row of the table.
TEST(VantrelCommandParser, EveryCommandParsesAndValidates) {
    const std::vector<std::pair<Arguments, Op>> cases{
        {{"status"}, Op::status},
        {{"capabilities"}, Op::capabilities},
        {{"state"}, Op::state},
        {{"windows"}, Op::windows},
        {{"window", "w1"}, Op::window},
        {{"displays"}, Op::displays},
        {{"desktops"}, Op::desktops},
        {{"mode"}, Op::mode},
        {{"focus", "w1"}, Op::focus},
        {{"desktop", "focus", "next"}, Op::desktopFocus},
        {{"display", "focus", "d1"}, Op::displayFocus},
        {{"move", "w1", "--desktop", "2"}, Op::move},
        {{"resize", "w1", "--direction", "grow"}, Op::resize},
        {{"set-frame", "w1", "--x", "0", "--y", "0", "--width", "800", "--height", "600"}, Op::setFrame},
        {{"fill-screen", "w1", "--enabled", "true"}, Op::fillScreen},
        {{"fullscreen", "w1", "--enabled", "false"}, Op::fullscreen},
        {{"minimize", "w1", "--enabled", "true"}, Op::minimize},
        {{"app-hide", "w1", "--enabled", "true"}, Op::appHide},
        {{"close", "w1"}, Op::close},
        {{"watch"}, Op::watch},
        {{"operation", "0F8A3C1E-2B4D-4E6F-8A9B-0C1D2E3F4A5B"}, Op::operation},
        {{"flow", "layout", "--desktop", "current"}, Op::flowLayout},
        {{"flow", "tile", "--windows", "a,b"}, Op::flowTile},
        {{"flow", "float", "--windows", "a"}, Op::flowFloat},
        {{"flow", "pause"}, Op::flowPause},
        {{"flow", "resume"}, Op::flowResume},
        {{"flow", "arrange", "--windows", "a,b"}, Op::flowArrange},
        {{"flow", "place", "--target", "a", "--relative-to", "b", "--side", "left"}, Op::flowPlace},
        {{"flow", "swap", "--first", "a", "--second", "b"}, Op::flowSwap},
        {{"flow", "balance", "--desktop", "1"}, Op::flowBalance},
        {{"flow", "rotate", "--desktop", "1", "--direction", "clockwise"}, Op::flowRotate},
        {{"flow", "flip", "--around", "a"}, Op::flowFlip},
        {{"flow", "orient", "--around", "a", "--orientation", "rows"}, Op::flowOrient},
        {{"flow", "ratio", "--around", "a", "--value", "0.5"}, Op::flowRatio},
        {{"flow", "apply", "--stdin"}, Op::flowApply},
        {{"flow", "group", "list"}, Op::flowGroupList},
        {{"flow", "group", "get", "g1"}, Op::flowGroupGet},
        {{"flow", "group", "focus", "g1", "--direction", "next"}, Op::flowGroupFocus},
        {{"flow", "group", "create", "--windows", "a,b"}, Op::flowGroupCreate},
        {{"flow", "group", "add", "g1", "--windows", "c"}, Op::flowGroupAdd},
        {{"flow", "group", "remove", "g1", "--windows", "c", "--placement", "floating"}, Op::flowGroupRemove},
        {{"flow", "group", "reorder", "g1", "--windows", "b,a"}, Op::flowGroupReorder},
        {{"flow", "group", "dissolve", "g1"}, Op::flowGroupDissolve},
        {{"flow", "group", "move", "g1", "--display", "d2", "--follow"}, Op::flowGroupMove},
        {{"snap", "layout", "--desktop", "current"}, Op::snapLayout},
        {{"snap", "arrange", "--all-eligible", "--desktop", "1"}, Op::snapArrange},
        {{"snap", "place", "--window", "a", "--edge", "left"}, Op::snapPlace},
        {{"snap", "set-floating", "--windows", "a", "--enabled", "true"}, Op::snapSetFloating},
        {{"snap", "apply", "--stdin"}, Op::snapApply},
    };
    // A set, so that two rows for the same operation count once and cannot make up for an
    // operation that has no row.
    std::set<Op> covered;
    for (const auto& [arguments, operation] : cases) {
        SCOPED_TRACE(describe(arguments));
        // Catching inside the loop lets the remaining rows run after one is refused, and reports
        // the error's code and message next to the traced command line.
        try {
            CLIRequest request = parsedRequest(arguments);
            EXPECT_EQ(request.operation, operation);
            EXPECT_EQ(request.protocolVersion, 2);
            // The finished request must also pass the validator when it is called directly, not
            // just on the way through parse.
            EXPECT_NO_THROW(VantrelCommandParser::validate(request));
        } catch (const CLIError& error) {
            ADD_FAILURE() << error.code() << ": " << error.message();
        }
        covered.insert(operation);
    }
    // A command added to the definition table without a row above makes this count differ, so a
    // new command needs a working line here.
    EXPECT_EQ(covered.size(), CLICommandDefinition::all().size());
}

TEST(VantrelCommandParser, OptionsFillTheirFields) {
    // Values are given both as a separate word and after an equals sign, as in --display=d1, and
    // both forms must fill the field alike. The general options --json, --timeout and --socket
    // land on the invocation, while the filters land in the request's arguments.
    CLIInvocation listing = VantrelCommandParser::parse(
        {"windows", "--desktop", "s1", "--display=d1", "--app", "com.example.app", "--title-contains", "a b",
         "--title-regex", "^D[0-9]+", "--placement", "unmanaged", "--focused", "--json", "--timeout", "250ms",
         "--socket", "/tmp/other.sock"});
    const CLIArguments& filters = listing.request.arguments;
    EXPECT_EQ(filters.desktop, "s1");
    EXPECT_EQ(filters.display, "d1");
    EXPECT_EQ(filters.app, "com.example.app");
    EXPECT_EQ(filters.titleContains, "a b");
    EXPECT_EQ(filters.titleRegex, "^D[0-9]+");
    EXPECT_EQ(filters.placement, CLIPlacement::unmanaged);
    EXPECT_TRUE(filters.focused);
    EXPECT_TRUE(listing.json);
    // The ms suffix divides by 1000, so 250ms becomes 0.25 seconds.
    EXPECT_DOUBLE_EQ(listing.timeout, 0.25);
    EXPECT_EQ(listing.socketPath, "/tmp/other.sock");
    EXPECT_FALSE(listing.help.has_value());

    // The value -10 begins with a dash and is still taken as the value of --x, since only a double
    // dash marks the next word as an option. Hexadecimal and exponent forms are accepted: 0x10
    // gives 16 and 1e3 gives 1000.
    CLIArguments frame =
        parsedRequest({"set-frame", "w1", "--x", "-10", "--y", "0x10", "--width", "1e3", "--height", "50.5"})
            .arguments;
    EXPECT_EQ(frame.window, "w1");
    EXPECT_EQ(frame.frame, CLIRect::make(-10, 16, 1000, 50.5));

    // A leading plus sign is allowed for the step count. The direction stays plain text because
    // its legal words differ between commands, whereas the axis becomes an enum value.
    CLIArguments resize =
        parsedRequest({"resize", "w1", "--direction", "shrink", "--steps", "+5", "--axis", "vertical"})
            .arguments;
    EXPECT_EQ(resize.direction, "shrink");
    EXPECT_EQ(resize.steps, 5);
    EXPECT_EQ(resize.axis, CLIAxis::vertical);

    // The --around option has no field of its own here; it fills the target.
    EXPECT_EQ(parsedRequest({"flow", "flip", "--around", "w1"}).arguments.target, "w1");
    // Empty entries in an event list are dropped, so "window,,mode" gives two names. A window list
    // is stricter: "a,,b" is refused in the table of refused lines.
    EXPECT_EQ(parsedRequest({"watch", "--events", "window,,mode", "--desktop", "s1"}).arguments.events,
              (std::vector<std::string>{"window", "mode"}));
    EXPECT_EQ(parsedRequest({"flow", "ratio", "--around", "a", "--value", "0.25", "--axis", "horizontal"})
                  .arguments.ratio,
              0.25);

    // A flag may be written with =true, which means the same as the bare flag. Any other value,
    // even =false, is refused. The dry run and the revision belong to the request itself, not to
    // its arguments.
    CLIRequest move = parsedRequest({"move", "w1", "--desktop", "2", "--follow=true", "--dry-run",
                                     "--if-revision", "r7", "--activate-desktop"});
    EXPECT_TRUE(move.arguments.follow);
    EXPECT_TRUE(move.arguments.activateDesktop);
    EXPECT_TRUE(move.dryRun);
    EXPECT_EQ(move.ifRevision, "r7");

    // The windows keep the order in which they were typed, and the active and anchor windows are
    // both taken from that list.
    CLIArguments group =
        parsedRequest({"flow", "group", "create", "--windows", "a,b,c", "--active", "b", "--anchor", "c"})
            .arguments;
    EXPECT_EQ(group.windows, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(group.active, "b");
    EXPECT_EQ(group.anchor, "c");

    CLIArguments arrange =
        parsedRequest({"snap", "arrange", "--windows", "a", "--style", "columns"}).arguments;
    EXPECT_EQ(arrange.style, CLIStyle::columns);
    CLIArguments place =
        parsedRequest({"snap", "place", "--window", "a", "--relative-to", "b", "--side", "down"}).arguments;
    EXPECT_EQ(place.relativeTo, "b");
    EXPECT_EQ(place.side, CLIDirection::down);
    EXPECT_EQ(
        parsedRequest({"flow", "orient", "--around", "a", "--orientation", "columns"}).arguments.orientation,
        CLIStyle::columns);
    // With --app the window must stay unset, because the validator refuses a line that names both.
    CLIArguments hide =
        parsedRequest({"app-hide", "--app", "com.example.app", "--enabled", "false"}).arguments;
    EXPECT_EQ(hide.enabled, false);
    EXPECT_FALSE(hide.window.has_value());
    EXPECT_TRUE(parsedRequest({"desktops", "--include-fullscreen"}).arguments.includeFullscreen);
    EXPECT_EQ(parsedRequest({"capabilities", "--window", "w3"}).arguments.window, "w3");

    // Flags and values keep their meaning wherever they stand; a single-dash word is a value.
    CLIArguments focus = parsedRequest({"focus", "--direction", "left", "--from", "prev"}).arguments;
    EXPECT_FALSE(focus.window.has_value());
    EXPECT_EQ(focus.from, "prev");
    // The word -h follows an option that needs a value, so it becomes the desktop reference.
    // Standing on its own it would ask for help, and the helper would then record a failure.
    EXPECT_EQ(parsedRequest({"focus", "--desktop", "-h", "w1"}).arguments.desktop, "-h");
}

TEST(VantrelCommandParser, PositionalValues) {
    EXPECT_EQ(parsedRequest({"mode", "snap"}).arguments.mode, CLIMode::snap);
    // Without a positional the mode command only reads, so the field has to stay empty instead of
    // receiving a default mode.
    CLIRequest read = parsedRequest({"mode"});
    EXPECT_FALSE(read.arguments.mode.has_value());
    EXPECT_EQ(parsedRequest({"desktop", "focus", "s3"}).arguments.desktop, "s3");
    EXPECT_EQ(parsedRequest({"display", "focus", "d2"}).arguments.display, "d2");
    EXPECT_EQ(parsedRequest({"flow", "group", "get", "g7"}).arguments.group, "g7");
    // The positional replaces the option of the same field.
    EXPECT_EQ(parsedRequest({"desktop", "focus", "s3", "--display", "d1"}).arguments.desktop, "s3");

    const std::string upper = "0F8A3C1E-2B4D-4E6F-8A9B-0C1D2E3F4A5B";
    const std::string other = "1A2B3C4D-0000-4000-8000-000000000001";
    // The identifier is typed in lower case and comes back in upper case, so the comparison is
    // made on the parsed value. The request keeps an id of its own, different from the operation
    // it asks about.
    CLIRequest byPositional = parsedRequest({"operation", "0f8a3c1e-2b4d-4e6f-8a9b-0c1d2e3f4a5b"});
    EXPECT_EQ(byPositional.arguments.operationId->uuidString(), upper);
    EXPECT_NE(byPositional.id.uuidString(), upper);

    // For this command --request-id alone is enough: it names the operation to look up and becomes
    // the id of the request as well.
    CLIRequest byOption = parsedRequest({"operation", "--request-id", upper});
    EXPECT_EQ(byOption.id.uuidString(), upper);
    EXPECT_EQ(byOption.arguments.operationId->uuidString(), upper);
    // When both are given, the option wins over the positional and the other identifier is dropped
    // without an error.
    CLIRequest both = parsedRequest({"operation", other, "--request-id", upper});
    EXPECT_EQ(both.arguments.operationId->uuidString(), upper);

    // Elsewhere the request id names the request only.
    CLIRequest status = parsedRequest({"status", "--request-id", upper});
    EXPECT_EQ(status.id.uuidString(), upper);
    EXPECT_FALSE(status.arguments.operationId.has_value());
}

// Each row is a command line with the exact text of its refusal, so rewording a message in the
// parser or the validator means changing it here too. Where a line breaks several rules, the row
// also fixes which one is reported: an unknown command is named even with --help, and an empty
// --windows= counts as missing where the option is required, but as an empty reference for flow
// arrange, where it is not.
TEST(VantrelCommandParser, RefusedCommandLines) {
    // The edge values sit on both sides of each rule. A ratio must lie strictly between 0 and 1,
    // so both ends are refused; steps run from 1 to 20, so 0 and 21 are refused, as is a number
    // too long for an integer. The two spellings -h and --help count as one option, and so do
    // --desktop=2 and --desktop 3. In the last row each coordinate is finite, but 1e308 plus a
    // width of 1e308 gives 2e308, beyond the largest double, so the right edge would be infinite.
    const std::vector<std::pair<Arguments, std::string>> cases{
        // Tokens
        {{"--version", "--json"}, "Missing value for --version."},
        {{"status", "--json", "--json"}, "Repeated option --json."},
        {{"status", "-h", "--help"}, "Repeated option --help."},
        {{"move", "w1", "--desktop=2", "--desktop", "3"}, "Repeated option --desktop."},
        {{"move", "w1", "--desktop"}, "Missing value for --desktop."},
        {{"move", "w1", "--desktop", "--follow"}, "Missing value for --desktop."},
        // Commands and positionals
        {{"help"}, "Unknown command: help."},
        {{"flow"}, "Unknown command: flow."},
        {{"flow", "bogus", "--help"}, "Unknown command: flow bogus."},
        {{"frobnicate", "now"}, "Unknown command: frobnicate now."},
        {{"Status"}, "Unknown command: Status."},
        {{"status", "extra"}, "Expected no positional arguments for status."},
        {{"flow", "pause", "now"}, "Expected no positional arguments for flow pause."},
        {{"move"}, "Expected window for move."},
        {{"move", "a", "b", "--desktop", "1"}, "Expected window for move."},
        {{"focus", "a", "b"}, "Expected window? for focus."},
        {{"flow", "group", "get"}, "Expected group for flow group get."},
        // Options
        {{"status", "--window", "w1"}, "Unknown option --window for status."},
        {{"flow", "place", "--target", "a", "--relative-to", "b", "--side", "left", "--around", "c"},
         "Unknown option --around for flow place."},
        {{"flow", "tile"}, "Missing required option --windows."},
        {{"flow", "tile", "--windows="}, "Missing required option --windows."},
        {{"set-frame", "w1", "--x", "0", "--y", "0", "--height", "1"}, "Missing required option --width."},
        {{"resize", "w1", "--direction", "grow", "--axis", "diagonal"},
         "--axis expects horizontal or vertical."},
        {{"flow", "ratio", "--around", "a", "--value", "1"},
         "--value expects a finite ratio greater than 0 and less than 1."},
        {{"flow", "ratio", "--around", "a", "--value", "0"},
         "--value expects a finite ratio greater than 0 and less than 1."},
        {{"flow", "ratio", "--around", "a", "--value", "nan"},
         "--value expects a finite ratio greater than 0 and less than 1."},
        {{"flow", "ratio", "--around", "a", "--value", "half"},
         "--value expects a finite ratio greater than 0 and less than 1."},
        {{"move", "w1", "--desktop", "2", "--follow=false"}, "--follow is a flag and cannot have a value."},
        {{"status", "--json=yes"}, "--json is a flag and cannot have a value."},
        {{"flow", "tile", "--windows", "a,,b"}, "Window references must be nonempty and unique."},
        {{"flow", "tile", "--windows", "a,a"}, "Window references must be nonempty and unique."},
        {{"flow", "tile", "--windows", "a,"}, "Window references must be nonempty and unique."},
        {{"flow", "arrange", "--windows=", "--desktop", "1"},
         "Window references must be nonempty and unique."},
        {{"minimize", "w1", "--enabled", "yes"}, "--enabled expects true or false."},
        {{"minimize", "w1", "--enabled", "True"}, "--enabled expects true or false."},
        {{"set-frame", "w1", "--x", "one", "--y", "2", "--width", "3", "--height", "3"},
         "--x expects a finite number."},
        {{"set-frame", "w1", "--x", "1", "--y", "2", "--width", "inf", "--height", "3"},
         "--width expects a finite number."},
        {{"set-frame", "w1", "--x", "1", "--y", " 2", "--width", "3", "--height", "3"},
         "--y expects a finite number."},
        {{"resize", "w1", "--direction", "grow", "--steps", "0"}, "--steps must be between 1 and 20."},
        {{"resize", "w1", "--direction", "grow", "--steps", "21"}, "--steps must be between 1 and 20."},
        {{"resize", "w1", "--direction", "grow", "--steps", "1.5"}, "--steps must be between 1 and 20."},
        {{"resize", "w1", "--direction", "grow", "--steps", "+-3"}, "--steps must be between 1 and 20."},
        {{"resize", "w1", "--direction", "grow", "--steps", "99999999999999999999"},
         "--steps must be between 1 and 20."},
        {{"resize", "w1", "--direction", "grow", "--steps="}, "--steps must be between 1 and 20."},
        {{"flow", "arrange", "--windows", "a", "--style", "diagonal"},
         "--style expects auto, columns, or rows."},
        {{"flow", "orient", "--around", "a", "--orientation", "auto"},
         "--orientation expects columns or rows."},
        {{"flow", "group", "remove", "g1", "--windows", "a", "--placement", "unmanaged"},
         "Invalid placement."},
        {{"windows", "--placement", "pinned"}, "Invalid placement."},
        {{"flow", "place", "--target", "a", "--relative-to", "b", "--side", "middle"}, "Invalid side."},
        {{"snap", "place", "--window", "a", "--edge", "top"}, "--edge expects left, right, up, or down."},
        {{"mode", "tile"}, "Mode must be flow, snap, or off."},
        {{"operation", "1234"}, "Operation ID must be a UUID."},
        {{"status", "--request-id", "nope"}, "Request ID must be a UUID."},
        {{"flow", "apply"}, "Choose exactly one of --file or --stdin."},
        {{"snap", "apply", "--file", "layout.json", "--stdin"}, "Choose exactly one of --file or --stdin."},
        // The validator's rules, reached through the command line
        {{"move", "w1"}, "Choose exactly one of --display and --desktop."},
        {{"move", "w1", "--desktop", "1", "--display", "d1"},
         "Choose exactly one of --display and --desktop."},
        {{"resize", "w1", "--direction", "up"}, "Resize direction must be grow or shrink."},
        {{"resize", "w1", "--direction", "grow", "--axis", "vertical", "--edge", "left"},
         "Choose --axis or --edge, not both."},
        {{"window", "w1", "--if-revision", "r1"}, "--if-revision applies to mutations only."},
        {{"mode", "--dry-run"}, "--dry-run applies to mutations only."},
        {{"windows", "--title-regex", "(unclosed"}, "Invalid title regular expression."},
        {{"focus", "next", "--direction", "left"},
         "Relative window navigation cannot be combined with --direction."},
        {{"focus", "w1", "--from", "w2"}, "--from requires relative navigation or --direction."},
        {{"focus"}, "Focus requires a window or --from and a valid direction."},
        {{"focus", "--direction", "sideways", "--from", "w1"},
         "Focus requires a window or --from and a valid direction."},
        {{"focus", "w1", "--direction", "left", "--from", "w2"}, "Supply one directional focus origin."},
        {{"watch", "--events", "window,resize"}, "Unknown watch event category."},
        {{"snap", "place", "--window", "a", "--edge", "up"}, "Snap screen edges must be left or right."},
        {{"snap", "place", "--window", "a", "--side", "left"},
         "Choose --edge, or --relative-to with --side."},
        {{"flow", "rotate", "--desktop", "1", "--direction", "left"},
         "Rotation direction must be clockwise or counterclockwise."},
        {{"flow", "group", "focus", "g1", "--direction", "left"},
         "Tab focus direction must be prev or next."},
        {{"flow", "group", "create", "--windows", "a"}, "A group requires at least two windows."},
        {{"app-hide", "--app", " \t\n", "--enabled", "true"},
         "Choose a window reference or --app BUNDLE_ID."},
        {{"app-hide", "w1", "--app", "com.example.app", "--enabled", "true"},
         "Choose a window reference or --app BUNDLE_ID."},
        {{"app-hide", "--enabled", "true"}, "Choose a window reference or --app BUNDLE_ID."},
        {{"flow", "arrange", "--windows", "a", "--all-eligible", "--desktop", "1"},
         "--windows and --all-eligible are mutually exclusive."},
        {{"flow", "arrange", "--all-eligible"}, "--all-eligible requires --desktop."},
        {{"snap", "arrange"}, "Choose exactly one of --windows and --all-eligible."},
        {{"operation"}, "Supply an operation UUID or --request-id UUID."},
        {{"desktop", "focus", ""}, "A desktop reference is required."},
        {{"display", "focus", ""}, "A display reference is required."},
        {{"set-frame", "w1", "--x", "0", "--y", "0", "--width", "0", "--height", "5"},
         "Frame coordinates must be finite, with positive width and height."},
        {{"set-frame", "w1", "--x", "1e308", "--y", "0", "--width", "1e308", "--height", "5"},
         "Frame coordinates must be finite, with positive width and height."},
    };
    for (const auto& [arguments, message] : cases) {
        // The layout is supplied to each row, so a line such as flow apply without a source is
        // refused for its options and not for an empty document.
        CLIError error = refusal(arguments, validFlowSpec);
        // Whatever stage refuses the line, the caller sees the same code and exit status 2; only
        // the message tells the cases apart.
        EXPECT_EQ(error.code(), "invalid_argument") << describe(arguments);
        EXPECT_EQ(error.message(), message) << describe(arguments);
        EXPECT_EQ(error.exitCode(), 2);
    }
}

TEST(VantrelCommandParser, Timeouts) {
    // A number without a unit means seconds. The upper bound is inclusive in both units: 3600000ms
    // divided by 1000 is exactly 3600. Hexadecimal, exponent and plus-sign forms are accepted, as
    // for other numbers.
    const std::vector<std::pair<std::string, double>> accepted{
        {"250ms", 0.25}, {"3600", 3600}, {"3600s", 3600},     {"1.5s", 1.5},     {"0x10", 16},
        {"+2", 2},       {"1e1", 10},    {"3600000ms", 3600}, {"0.001s", 0.001},
    };
    for (const auto& [text, seconds] : accepted) {
        CLIInvocation invocation = VantrelCommandParser::parse({"status", "--timeout", text});
        EXPECT_DOUBLE_EQ(invocation.timeout, seconds) << text;
    }
    // Without the option the timeout is 30 seconds.
    EXPECT_EQ(VantrelCommandParser::parse({"status"}).timeout, 30);

    // These fail for different reasons but share one message: 3600001ms is 3600.001 seconds and
    // just over the bound, 1e309 does not fit a double, 5m has an unknown unit, ms and s have no
    // number, and blanks on either side are not trimmed.
    for (const char* text :
         {"3601s", "0", "-1", "inf", "5m", " 5", "5 ", "ms", "s", "", "nan", "1e309", "3600001ms", "five"}) {
        // The equals form binds the text to the option whatever it holds, including the empty
        // string.
        CLIError error = refusal({"status", "--timeout=" + std::string(text)});
        EXPECT_EQ(error.message(), "Timeout must be a positive duration of at most 3600 seconds.")
            << '"' << text << '"';
    }
    // The timeout is checked before the command.
    EXPECT_EQ(refusal({"nothing", "--timeout", "0"}).message(),
              "Timeout must be a positive duration of at most 3600 seconds.");
}

TEST(VantrelCommandParser, VersionRequests) {
    // Both spellings return the version in the help field, so no command is needed and the request
    // keeps its defaults: the status operation with empty arguments.
    for (const Arguments& arguments : {Arguments{"--version"}, Arguments{"version"}}) {
        CLIInvocation invocation = VantrelCommandParser::parse(arguments);
        EXPECT_EQ(invocation.help, "vantrel 1.0.0");
        EXPECT_FALSE(invocation.json);
        EXPECT_EQ(invocation.timeout, 30);
        EXPECT_EQ(invocation.request.operation, Op::status);
        EXPECT_EQ(invocation.request.arguments, CLIArguments{});
    }
    // The word form can be followed by options. The output format and timeout take effect, while
    // the unknown option is not refused. The option form works only by itself: followed by --json
    // it is refused for a missing value.
    CLIInvocation withOptions =
        VantrelCommandParser::parse({"version", "--json", "--timeout", "5", "--bogus", "x"});
    EXPECT_EQ(withOptions.help, "vantrel 1.0.0");
    EXPECT_TRUE(withOptions.json);
    EXPECT_EQ(withOptions.timeout, 5);
}

TEST(VantrelCommandParser, HelpSelection) {
    // Help is chosen when no command words are given, even if options are present, and also when
    // help is asked for. The value in --help=no is not looked at, so it still selects help.
    for (const Arguments& arguments :
         {Arguments{}, Arguments{"--json"}, Arguments{"-h"}, Arguments{"--help=no"}}) {
        CLIInvocation invocation = VantrelCommandParser::parse(arguments);
        ASSERT_TRUE(invocation.help.has_value()) << describe(arguments);
        // The heading, a blank line and the first command are fixed together, which also pins
        // status as the first entry.
        EXPECT_TRUE(invocation.help->starts_with("Vantrel window management CLI\n\n  vantrel status\n"));
        EXPECT_EQ(entryCount(*invocation.help), 49);
        EXPECT_FALSE(invocation.help->ends_with("\n"));
        EXPECT_EQ(invocation.request.operation, Op::status);
    }
    EXPECT_TRUE(VantrelCommandParser::parse({"--json"}).json);
    // The flow prefix takes in the nested group commands: 14 direct ones and 9 under flow group
    // make 23.
    EXPECT_EQ(entryCount(*VantrelCommandParser::parse({"flow", "--help"}).help), 23);
    EXPECT_EQ(entryCount(*VantrelCommandParser::parse({"flow", "group", "-h"}).help), 9);
    EXPECT_EQ(entryCount(*VantrelCommandParser::parse({"snap", "--help"}).help), 5);

    // Help does not check the command's options.
    CLIInvocation move = VantrelCommandParser::parse({"move", "--help", "--bogus", "1", "--follow=no"});
    // Help for a single command is the same heading followed by that command's usage alone. The
    // unknown option and the bad flag value on the line above would both be refused without
    // --help.
    EXPECT_EQ(move.help,
              "Vantrel window management CLI\n\n" + CLICommandDefinition::forOperation(Op::move).usage());
    // A prefix matches whole words only, so "flow gr" finds nothing although "flow group" finds 9.
    // The empty prefix matches the full table.
    EXPECT_EQ(VantrelCommandParser::helpCommands("flow group").size(), 9U);
    EXPECT_TRUE(VantrelCommandParser::helpCommands("flow gr").empty());
    EXPECT_EQ(VantrelCommandParser::helpCommands("").size(), 49U);

    std::string all = *VantrelCommandParser::parse({}).help;
    // The search text fixes the layout of one entry: a blank line before it, the usage line, the
    // description, then the options, with the command's own ones ahead of --json.
    EXPECT_NE(
        all.find(
            "\n\n  vantrel focus <window?>\n    Focus a window, prev/next/recent, or directional neighbor.\n"
            "    Options: --from, --direction, --desktop, --json,"),
        std::string::npos);
}

TEST(VantrelCommandParser, DefaultSocketPath) {
    // The effective user id is part of the path, so users on one machine get different default
    // sockets.
    std::string expected = "/tmp/vantrel-cli-" + std::to_string(::geteuid()) + "/command.sock";
    EXPECT_EQ(VantrelCLISocketLocation::defaultPath(), expected);
    EXPECT_EQ(VantrelCommandParser::parse({"status"}).socketPath, expected);
    // The path is filled in for a version request too, although its result is only text.
    EXPECT_EQ(VantrelCommandParser::parse({"--version"}).socketPath, expected);
}

TEST(VantrelCommandParser, FiniteNumber) {
    // The map is keyed by option names without their dashes; the dashes appear again in the error
    // message. The value 0x1p-2 is a hexadecimal float, 1 times 2 to the power -2, which is 0.25.
    VantrelCommandParser::OptionMap options{{"x", "-2.5e1"}, {"y", "nan"}, {"z", "0x1p-2"}};
    EXPECT_EQ(VantrelCommandParser::finiteNumber("x", options), -25);
    EXPECT_EQ(VantrelCommandParser::finiteNumber("z", options), 0.25);
    try {
        VantrelCommandParser::finiteNumber("y", options);
        ADD_FAILURE();
    } catch (const CLIError& error) {
        EXPECT_EQ(error.message(), "--y expects a finite number.");
    }
    // An option absent from the map is refused with a CLIError as well, so callers need not look
    // it up first.
    EXPECT_THROW(VantrelCommandParser::finiteNumber("width", options), CLIError);
}

// Messages that quote the command line or the layout input carry U+FFFD for bytes that are not UTF-8, so the
// reply prints as text and encodes as JSON.
TEST(VantrelCommandParser, MessagesQuotingInvalidUTF8RenderAsTextAndJSON) {
    const std::string replaced = "\uFFFD";
    struct Case {
        Arguments arguments;
        std::optional<Foundation::Data> input;
        std::string message; // empty: checked for the replacement alone
    };
    // The number of replacement characters depends on the bytes: FF and FE are each invalid and
    // give two, while E2 82 is the start of one unfinished sequence and gives one. A lone C3
    // before an equals sign gives one and leaves the sign to separate name and value. In new rows,
    // a hex escape must not be followed directly by another hex digit, since the compiler would
    // read it as part of the escape.
    const Case cases[] = {
        {{"status", "--\xFF\xFE"}, std::nullopt, "Missing value for --" + replaced + replaced + "."},
        {{"status", "--\xC3=1", "--\xC3=2"}, std::nullopt, "Repeated option --" + replaced + "."},
        {{"\xFF"}, std::nullopt, "Unknown command: " + replaced + "."},
        {{"flow", "\xE2\x82", "--help"}, std::nullopt, "Unknown command: flow " + replaced + "."},
        {{"status", "--json\xFF=1"}, std::nullopt, "Unknown option --json" + replaced + " for status."},
        {{"flow", "apply", "--stdin"}, Foundation::Data(std::string_view("{\"layout\": \"\xFF\"}")), ""},
        {{"flow", "apply", "--stdin"},
         Foundation::Data(std::string_view("{\"layout\": {\"windowId\": \"\xC0\xAF")),
         ""},
    };
    for (const auto& [arguments, input, message] : cases) {
        CLIResponse response;
        response.error = refusal(arguments, input);
        // The reference points into the response, which lives until the end of this pass of the
        // loop.
        const std::string& said = response.error->message();
        // For layout input the rest of the message comes from decoding, so only the prefix and the
        // presence of a replacement character are checked.
        if (message.empty()) {
            EXPECT_TRUE(said.starts_with("Invalid layout JSON: ")) << said;
            EXPECT_NE(said.find(replaced), std::string::npos) << said;
        } else {
            EXPECT_EQ(said, message);
        }
        std::string text;
        // A throw here ends the whole test, as the text compared next would be empty.
        ASSERT_NO_THROW(text = VantrelCommandOutput::render(response, false)) << said;
        EXPECT_EQ(text, "invalid_argument: " + said);
        std::string encoded;
        ASSERT_NO_THROW(encoded = VantrelCommandOutput::render(response, true)) << said;
        // The encoded reply is parsed back before comparing, so spacing and escaping in the JSON
        // do not matter, only that the message survives unchanged.
        EXPECT_EQ(nlohmann::json::parse(encoded)["error"]["message"], said);
    }
}

} // namespace VantrelCommandParserTests
