/*
 * Exercises the way template scripts are rendered, run and read back. renderScript replaces
 * placeholders such as {{arg}}: a shell script refers to its values by position and gets them as
 * arguments, while an AppleScript gets them written into its text. runScriptOperation runs the
 * result, and parseArguments and parseWindowID turn shell output or an AppleScript descriptor into
 * strings or a window ID. The tests on AppTemplateScripts run scripts on a simulated machine, up
 * to whole captures and resolutions; the others render, convert or compile without running
 * anything.
 */
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/Foundation/AppleScript/NSAppleScript.hpp"
#include "Workspace/Capture/AXLiveWindowSnapshot.hpp"
#include "Workspace/Resources/WorkspaceResourceBundle.hpp"
#include "Workspace/Store/AXWindowSnapshot.hpp"
#include "Workspace/Templates/AppTemplate.hpp"
#include "Workspace/tests/LaunchTesting.hpp"
#include "Workspace/tests/TemplateTesting.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace AppTemplateScriptsTests {

using namespace LaunchTesting;
using Concurrency::Task;
using Concurrency::TestRuntime;
using Workspace::AppTemplate;
using Workspace::AppTemplateOperation;

// Two arguments tell {{args}}, which takes them all, from {{arg}}, which takes the first. The
// blank and the apostrophe in them would break a shell script that pasted them in without quoting.
AppTemplate::ScriptInput sampleInput() {
    AppTemplate::ScriptInput input;
    input.bundleIdentifier = "com.example.editor";
    input.appName = "Editor";
    input.windowInfo = R"({"w":1})";
    input.processIdentifier = 42;
    input.arguments = {"a b", "it's"};
    input.candidateWindows = {"c1"};
    return input;
}

struct RenderCase {
    std::string script;
    std::string text;
    std::vector<std::string> arguments;
};

// A value placeholder turns into a positional parameter and its value is appended to the
// arguments, so the shell does not parse the value as code. The process ID is the exception: it is
// a number and goes straight into the script.
TEST(AppTemplate, ShellScriptsGetTheirValuesAsArguments) {
    auto input = sampleInput();
    // A bare placeholder gets double quotes of its own; inside double quotes it does not. A list
    // becomes "${@:1:2}", two arguments from position 1. With one candidate,
    // x=({{candidateWindows}}) y={{windowInfo}} uses position 1 for the list and ${2} for the
    // window. Escaped quotes do not open a string, so a placeholder between them counts as bare.
    // Single-quoted text and comments stay as they are, as do unclosed, unknown, spaced or
    // differently cased placeholders.
    std::vector<RenderCase> cases{
        {"open -b {{bundleId}}", R"(open -b "${1}")", {"com.example.editor"}},
        {R"(open "{{arg}}")", R"(open "${1}")", {"a b"}},
        {R"(open "$HOME/{{arg}}.txt")", R"(open "$HOME/${1}.txt")", {"a b"}},
        {"files=({{args}})", R"(files=("${@:1:2}"))", {"a b", "it's"}},
        {"for f in {{args}}; do", R"(for f in "${@:1:2}"; do)", {"a b", "it's"}},
        {"echo '{{arg}}' $'{{arg}}'", "echo '{{arg}}' $'{{arg}}'", {}},
        {"kill {{pid}}; echo \"{{pid}}\"", "kill 42; echo \"42\"", {}},
        {"echo {{ pid }} {{Arg}} {{unknown}}", "echo {{ pid }} {{Arg}} {{unknown}}", {}},
        {"echo {{arg", "echo {{arg", {}},
        {"# {{arg}}\necho {{appName}}", "# {{arg}}\necho \"${1}\"", {"Editor"}},
        {"x=({{candidateWindows}}) y={{windowInfo}}", R"(x=("${@:1:1}") y="${2}")", {"c1", R"({"w":1})"}},
        {R"(echo \"{{arg}}\")", R"(echo \""${1}"\")", {"a b"}},
        {"no placeholder", "no placeholder", {}},
    };
    for (const auto& test : cases) {
        auto rendered = AppTemplate::renderScript(test.script, input, true);
        EXPECT_EQ(rendered.text, test.text) << test.script;
        EXPECT_EQ(rendered.arguments, test.arguments) << test.script;
    }
    AppTemplate::ScriptInput empty;
    // Each {{arg}} takes a position of its own. An absent value is still passed, as an empty
    // string, while an empty list leaves f=() without an element and uses no position. A missing
    // process ID becomes ''.
    auto rendered = AppTemplate::renderScript("f=({{args}}) a={{arg}} \"{{arg}}\" w={{windowInfo}} p={{pid}}", empty, true);
    EXPECT_EQ(rendered.text, R"(f=() a="${1}" "${2}" w="${3}" p='')");
    EXPECT_EQ(rendered.arguments, (std::vector<std::string>{"", "", ""}));
}

// With false as the last argument the values are written into the script itself, so escaping is
// what keeps them from ending a literal, and the argument list stays empty.
TEST(AppTemplate, AppleScriptValuesLandEscapedInsideOneLiteral) {
    auto input = sampleInput();
    auto info = *AppTemplate::windowInfoJSON(1234, std::nullopt, CGRectMake(10, 40, 800, 600));
    input.windowInfo = info;
    auto hostile = input;
    // Pasted in without escaping, the first quote would close the literal and the rest would run
    // as a shell command.
    hostile.arguments = {R"(x" & (do shell script "touch /tmp/y") & ")", "back\\slash\nline"};
    struct Case {
        std::string script;
        AppTemplate::ScriptInput input;
        std::string text;
    };
    // A bare list becomes an AppleScript list of literals; inside a literal the same list is
    // escaped as text. Bare windowInfo becomes a record, with the frame as reals and the bounds as
    // integers, while inside a literal it stays JSON. AppleScript block comments nest, so the
    // first *) does not end the outer one and the third {{arg}} there is still left alone. In the
    // last case the escaped quote does not end the literal, so the value goes in without quotes of
    // its own.
    std::vector<Case> cases{
        {"tell application id {{bundleId}} to activate", input,
         R"(tell application id "com.example.editor" to activate)"},
        {"set a to {{args}}", input, R"(set a to {"a b", "it's"})"},
        {"set a to \"{{args}}\"", input, R"(set a to "{\"a b\", \"it's\"}")"},
        {"set p to \"/Users/{{arg}}/x\"", hostile,
         R"(set p to "/Users/x\" & (do shell script \"touch /tmp/y\") & \"/x")"},
        {"set p to {{arg}}", hostile, R"(set p to "x\" & (do shell script \"touch /tmp/y\") & \"")"},
        {"-- {{arg}}\n# {{arg}}\n(* {{arg}} (* {{arg}} *) {{arg}} *) {{pid}}", input,
         "-- {{arg}}\n# {{arg}}\n(* {{arg}} (* {{arg}} *) {{arg}} *) 42"},
        {"set w to {{windowInfo}}", input,
         "set w to {windowID: 1234, frame: {x: 10.0, y: 40.0, width: 800.0, height: 600.0}, appleScriptBounds: "
         "{10, 40, 810, 640}, documentPath: missing value}"},
        {"set w to \"{{windowInfo}}\"", input,
         R"(set w to "{\"appleScriptBounds\":[10,40,810,640],\"frame\":{\"height\":600,\"width\":800,\"x\":10,\"y\":40},\"windowID\":1234}")"},
        {"\"{{arg}}\" {{arg}}", AppTemplate::ScriptInput{}, R"("" "")"},
        {"{{pid}} {{windowInfo}}", AppTemplate::ScriptInput{}, "missing value missing value"},
        {"set l to \"a\\\"{{arg}}\"", input, R"(set l to "a\"a b")"},
    };
    for (const auto& test : cases) {
        auto rendered = AppTemplate::renderScript(test.script, test.input, false);
        EXPECT_EQ(rendered.text, test.text) << test.script;
        EXPECT_TRUE(rendered.arguments.empty());
    }
    // A candidate that is not JSON is left out and does not stop the rendering. In the result the
    // outer braces are the list and the inner ones the record.
    hostile.candidateWindows = {info, "not json"};
    EXPECT_EQ(AppTemplate::renderScript("{{candidateWindows}}", hostile, false).text,
              "{{windowID: 1234, frame: {x: 10.0, y: 40.0, width: 800.0, height: 600.0}, appleScriptBounds: "
              "{10, 40, 810, 640}, documentPath: missing value}}");
}

// All tests of a gtest suite must share one fixture class, so those that need the simulated
// machine form a suite apart from the plain AppTemplate tests.
class AppTemplateScripts : public ServedMachine {};

// Under a real login zsh: whatever the values hold, nothing runs and each arrives byte for byte.
TEST_F(AppTemplateScripts, HostileValuesRunNothingAndArriveIntact) {
    // The touch commands hidden in the values would create this file, so its absence at the end
    // shows that none of them ran.
    auto marker = temporary.url().appendingPathComponent("x").path();
    // These try command substitution in both forms, an attempt to close a single quote, quotes
    // with a backslash, a line feed, text that looks like a placeholder and must not be replaced
    // in turn, and a wildcard that must not expand to file names.
    std::vector<std::string> hostile{"$(touch " + marker + ")", "`touch " + marker + "`",
                                     "'; touch " + marker + "; '", "\"quoted\" \\back",
                                     "line\nfeed", "{{arg}}", "*"};
    AppTemplate::ScriptInput input;
    input.arguments = hostile;
    input.appName = hostile[1];
    input.bundleIdentifier = hostile[2];
    input.windowInfo = hostile[0];
    // Values may hold line feeds, so each one is printed with a closing NUL. The placeholders
    // stand bare, inside double quotes, after other text in quotes and in an array, since the
    // quoting depends on the place.
    auto operation = AppTemplateOperation::shell(
        "printf '%s\\0' {{arg}} \"{{appName}}\" \"/{{bundleId}}\" {{windowInfo}}; a=({{args}}); printf '%s\\0' "
        "\"${a[@]}\"");
    auto output = TestRuntime::run([&]() -> Task<AppTemplate::ScriptOutput> {
        auto running = AppTemplate::runScriptOperation(operation, input);
        co_return co_await std::move(running);
    });
    std::vector<std::string> received;
    auto bytes = std::get<Foundation::Data>(output).toString();
    // Splits at the NULs: a, NUL, b, NUL gives a and b, after which start equals the size and the
    // loop ends. The output must end in a NUL, which the printf format provides.
    for (std::size_t start = 0; start < bytes.size();) {
        auto end = bytes.find('\0', start);
        received.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    std::vector<std::string> expected{hostile[0], hostile[1], "/" + hostile[2], hostile[0]};
    expected.insert(expected.end(), hostile.begin(), hostile.end());
    EXPECT_EQ(received, expected);
    EXPECT_FALSE(std::filesystem::exists(marker));
}

// The exact comparison also fixes the alphabetical key order and the number format.
// appleScriptBounds holds left, top, right and bottom: 10 + 800 gives 810 and 40 + 600 gives 640.
TEST(AppTemplate, WindowInfoIsWrittenByteForByte) {
    EXPECT_EQ(AppTemplate::windowInfoJSON(1234, std::nullopt, CGRectMake(10, 40, 800, 600)),
              R"({"appleScriptBounds":[10,40,810,640],"frame":{"height":600,"width":800,"x":10,"y":40},"windowID":1234})");
    auto folder = makeTestFolder("window-info");
    auto document = folder.appendingPathComponent("Notes é.txt");
    Foundation::Data("text").write(document);
    // The negative width is turned round first: x becomes 10.5 - 20.25 = -9.75 with width 20.25.
    // The bounds are rounded with halves away from zero: -9.75 to -10, -10.5 to -11, the right
    // edge 10.5 to 11 and the bottom -5.5 to -6. Without a window ID the key is left out.
    EXPECT_EQ(AppTemplate::windowInfoJSON(std::nullopt, document, CGRectMake(10.5, -10.5, -20.25, 5)),
              R"({"appleScriptBounds":[-10,-11,11,-6],"documentPath":")" + document.path() +
                  R"(","frame":{"height":5,"width":20.25,"x":-9.75,"y":-10.5}})");
    // A web address is no file, so documentPath is left out.
    EXPECT_EQ(AppTemplate::windowInfoJSON(7, Foundation::URL::string("https://example.com/a"), CGRectMake(0, 0, 1, 1)),
              R"({"appleScriptBounds":[0,0,1,1],"frame":{"height":1,"width":1,"x":0,"y":0},"windowID":7})");
    // Bounds that cannot be formed leave windowInfo absent.
    for (auto frame : {CGRectMake(NAN, 0, 1, 1), CGRectMake(0, INFINITY, 1, 1), CGRectMake(1e300, 0, 1, 1),
                       CGRectMake(9.3e18, 0, 1, 1)}) {
        // NaN and infinity have no integer value, and 1e300 and 9.3e18 lie above the largest
        // signed 64-bit integer, about 9.22e18.
        EXPECT_EQ(AppTemplate::windowInfoJSON(1, std::nullopt, frame), std::nullopt);
    }
    EXPECT_EQ(AppTemplate::appleScriptRecord(R"({"frame":{"x":1,"y":2,"width":3}, "appleScriptBounds":[1,2,3,4]})"),
              std::nullopt);
    // Whole numbers in the frame gain a decimal part, 2 becoming 2.0, while the bounds stay
    // integers. A missing windowID is left out of the record, unlike a missing documentPath, which
    // is written as missing value.
    EXPECT_EQ(AppTemplate::appleScriptRecord(
                  R"({"frame":{"x":12.5,"y":2,"width":3,"height":4},"appleScriptBounds":[1,2,3,4],"documentPath":"/a\"b"})"),
              R"({frame: {x: 12.5, y: 2.0, width: 3.0, height: 4.0}, appleScriptBounds: {1, 2, 3, 4}, documentPath: "/a\"b"})");
}

TEST(AppTemplate, OutputsAreReadAsArgumentsAndWindowIDs) {
    auto data = [](std::string text) { return AppTemplate::ScriptOutput(Foundation::Data(text)); };
    auto descriptor = [](NSAppleEventDescriptorRef value) { return AppTemplate::ScriptOutput(value); };
    struct ArgumentCase {
        AppTemplate::ScriptOutput output;
        std::vector<std::string> arguments;
    };
    // From JSON only strings are kept, so 3 is dropped while the empty string stays. Output that
    // is not JSON, such as a bare path, gives nothing. A descriptor list is read more freely: the
    // integer 5 becomes "5", and just the missing value is dropped.
    std::vector<ArgumentCase> argumentCases{
        {data(R"(["/a/b", 3, ""])"), {"/a/b", ""}},
        {data(R"("one")"), {"one"}},
        {data("/bare/path"), {}},
        {data(""), {}},
        {data(R"({"a":1})"), {}},
        {descriptor(NSAppleEventDescriptor::listDescriptor(
             {NSAppleEventDescriptor::descriptorWithString("x"), NSAppleEventDescriptor::missingValueDescriptor(),
              NSAppleEventDescriptor::descriptorWithInt32(5)})),
         {"x", "5"}},
        {descriptor(NSAppleEventDescriptor::descriptorWithString("y")), {"y"}},
        {descriptor(NSAppleEventDescriptor::missingValueDescriptor()), {}},
    };
    for (const auto& test : argumentCases) {
        EXPECT_EQ(AppTemplate::parseArguments(test.output), test.arguments);
    }
    struct WindowCase {
        AppTemplate::ScriptOutput output;
        std::optional<std::uint32_t> windowID;
    };
    // A window ID must fit in 32 unsigned bits, 0 to 4294967295. Fractions are cut off, so 1234.9
    // gives 1234, but -0.5 is refused and not cut to 0. A string may carry a plus sign but no
    // leading space or minus sign. A list is refused even when it holds a single number.
    std::vector<WindowCase> windowCases{
        {data("1234"), 1234u},
        {data(R"("1234")"), 1234u},
        {data(R"("+1234")"), 1234u},
        {data("1234.9"), 1234u},
        {data("0"), 0u},
        {data("4294967295"), 4294967295u},
        {data("4294967296"), std::nullopt},
        {data("-1"), std::nullopt},
        {data("-0.5"), std::nullopt},
        {data("1e20"), std::nullopt},
        {data(R"("4294967296")"), std::nullopt},
        {data(R"(" 12")"), std::nullopt},
        {data(R"("-12")"), std::nullopt},
        {data("[12]"), std::nullopt},
        {data("twelve"), std::nullopt},
        {descriptor(NSAppleEventDescriptor::descriptorWithInt32(77)), 77u},
        {descriptor(NSAppleEventDescriptor::descriptorWithInt32(-77)), std::nullopt},
        {descriptor(NSAppleEventDescriptor::descriptorWithString("78")), 78u},
        {descriptor(NSAppleEventDescriptor::descriptorWithDouble(5e12)), std::nullopt},
        {descriptor(NSAppleEventDescriptor::listDescriptor({NSAppleEventDescriptor::descriptorWithInt32(1)})),
         std::nullopt},
    };
    for (std::size_t index = 0; index < windowCases.size(); ++index) {
        EXPECT_EQ(AppTemplate::parseWindowID(windowCases[index].output), windowCases[index].windowID) << index;
    }
}

// Capture and resolution end to end: a custom template's shell scripts read the document path out of windowInfo.
TEST_F(AppTemplateScripts, CaptureAndResolveRunTheTemplatesScripts) {
    auto document = temporary.url().appendingPathComponent("Report $(x).txt");
    Foundation::Data("text").write(document);
    AppTemplate appTemplate;
    appTemplate.templateName = "Editor";
    appTemplate.source = AppTemplate::Source::custom;
    appTemplate.argumentPolicy = AppTemplate::ArgumentPolicy::one;
    // sed cuts the path out of the JSON, and printf writes a JSON array of that path and an empty
    // string; the capture is expected to give the path alone.
    appTemplate.captureArguments = AppTemplateOperation::shell(
        R"SH(p=$(printf '%s' {{windowInfo}} | sed -n 's/.*"documentPath":"\([^"]*\)".*/\1/p'); printf '["%s", ""]' "$p")SH");
    // With two candidates the list takes positions 1 and 2, and {{arg}} becomes "${3}". Those
    // quotes make the case pattern take $(x) literally, while the stars allow text on both sides.
    // When no candidate fits, the script prints nothing, which is read as no window.
    appTemplate.resolveWindow = AppTemplateOperation::shell(
        R"SH(for c in {{candidateWindows}}; do case "$c" in *{{arg}}*) printf '%s' "$c" | sed -n 's/.*"windowID":\([0-9]*\).*/\1/p';; esac; done)SH");

    Workspace::AXLiveWindowSnapshot first;
    first.windowID = 501;
    first.frame = CGRectMake(10, 20, 300, 200);
    first.snapshot.appInfo.pid = 42;
    first.snapshot.appInfo.bundleIdentifier = "com.example.editor";
    auto second = first;
    second.windowID = 502;
    std::map<std::uint32_t, Foundation::URL> documents{{502, document}};
    // The captures of a lambda coroutine live in the lambda object, so loader is declared outside
    // run and outlives the tasks started there.
    AppTemplate::DocumentURLLoader loader = [documents](const Workspace::AXLiveWindowSnapshot& window)
        -> Task<std::optional<Foundation::URL>> {
        // Stands for a window whose document lookup fails; the capture of window 999 must then
        // give an empty list and not pass the exception on.
        if (window.windowID == 999) {
            throw std::runtime_error("the window went away");
        }
        auto found = documents.find(window.windowID);
        co_return found == documents.end() ? std::nullopt : std::optional(found->second);
    };

    TestRuntime::run([&]() -> Task<void> {
        auto capturing = appTemplate.captureArgumentsFor(second, loader);
        auto captured = co_await std::move(capturing);
        EXPECT_EQ(captured, std::vector<std::string>{document.path()});
        auto gone = second;
        gone.windowID = 999;
        auto capturingGone = appTemplate.captureArgumentsFor(gone, loader);
        auto capturedGone = co_await std::move(capturingGone);
        EXPECT_TRUE(capturedGone.empty());

        Workspace::AXWindowSnapshot saved;
        saved.appInfo = first.snapshot.appInfo;
        saved.openArgs.enableArg = true;
        // The last path component is enough, as the script looks for it anywhere in a candidate's
        // JSON. Only window 502 has a document, so 502 is the answer.
        saved.openArgs.args = {document.lastPathComponent()};
        std::vector<Workspace::AXLiveWindowSnapshot> candidates{first, second};
        auto resolving = appTemplate.resolveWindowFor(saved, candidates, CGRectMake(0, 0, 10, 10), loader);
        auto resolved = co_await std::move(resolving);
        EXPECT_EQ(resolved, std::optional<std::uint32_t>(502));
        std::vector<Workspace::AXLiveWindowSnapshot> none;
        auto resolvingNone = appTemplate.resolveWindowFor(saved, none, CGRectMake(0, 0, 10, 10), loader);
        auto resolvedNone = co_await std::move(resolvingNone);
        EXPECT_EQ(resolvedNone, std::nullopt);
        saved.openArgs.args = {"nothing matches"};
        auto resolvingOther = appTemplate.resolveWindowFor(saved, candidates, CGRectMake(0, 0, 10, 10), loader);
        auto resolvedOther = co_await std::move(resolvingOther);
        EXPECT_EQ(resolvedOther, std::nullopt);
    });
}

TEST_F(AppTemplateScripts, FailedScriptsGiveEmptyResultsAndOneWarning) {
    AppTemplate appTemplate;
    appTemplate.templateName = "Slow";
    appTemplate.argumentPolicy = AppTemplate::ArgumentPolicy::many;
    // The echo would run even if the command before it failed, so an empty result means the script
    // was stopped before it got there.
    appTemplate.captureArguments = AppTemplateOperation::shell("machine sleep 60; echo '[\"late\"]'");
    Workspace::AXLiveWindowSnapshot window;
    window.windowID = 9;
    window.frame = CGRectMake(0, 0, 100, 100);
    AppTemplate::DocumentURLLoader loader = [](const Workspace::AXLiveWindowSnapshot&)
        -> Task<std::optional<Foundation::URL>> { co_return std::nullopt; };
    // Earlier tests may have logged too, so the count is compared with its value before the run.
    auto before = TemplateTesting::loggedLinesWith({"Application template capture failed:", "Slow", "9"});
    TestRuntime::run([&]() -> Task<void> {
        auto capturing = appTemplate.captureArgumentsFor(window, loader);
        auto captured = co_await std::move(capturing);
        EXPECT_TRUE(captured.empty());
        // commandN holds no script: it captures nothing and must not log, which is why the count
        // rises by just one over both captures.
        appTemplate.captureArguments = AppTemplateOperation::commandN();
        auto commandN = appTemplate.captureArgumentsFor(window, loader);
        auto capturedByCommandN = co_await std::move(commandN);
        EXPECT_TRUE(capturedByCommandN.empty());
    });
    EXPECT_EQ((TemplateTesting::loggedLinesWith({"Application template capture failed:", "Slow", "9"})), before + 1);
}

// AppleScript runs in this process on the simulated Mac: the template's values stay text inside their literals,
// windowInfo and the candidates arrive as records, and the application's commands act on the machine.
TEST_F(AppTemplateScripts, AppleScriptTemplatesRunInThisProcess) {
    // The quotes and the backslash have to survive two steps, the JSON of windowInfo and then the
    // AppleScript literal in the record.
    auto document = temporary.url().appendingPathComponent("Q \"$(x)\" \\ y.txt");
    Foundation::Data("text").write(document);
    AppTemplate appTemplate;
    appTemplate.templateName = "Editor";
    appTemplate.source = AppTemplate::Source::custom;
    appTemplate.argumentPolicy = AppTemplate::ArgumentPolicy::one;
    appTemplate.captureArguments = AppTemplateOperation::appleScript("set info to {{windowInfo}}\nreturn documentPath of info");
    // AppleScript counts list items from 1, so item 2 is window 502, provided the candidates keep
    // their order.
    appTemplate.resolveWindow = AppTemplateOperation::appleScript(
        "set candidates to {{candidateWindows}}\nreturn windowID of item 2 of candidates");
    Workspace::AXLiveWindowSnapshot first;
    first.windowID = 501;
    first.frame = CGRectMake(10, 20, 300, 200);
    first.snapshot.appInfo.bundleIdentifier = "com.example.editor";
    auto second = first;
    second.windowID = 502;
    AppTemplate::DocumentURLLoader loader = [document](const Workspace::AXLiveWindowSnapshot& window)
        -> Task<std::optional<Foundation::URL>> {
        co_return window.windowID == 502 ? std::optional(document) : std::nullopt;
    };
    auto editor = *machine->processForBundleIdentifier("com.example.editor");
    // Asks the machine again at each call, so it can be polled. The order is front to back, so
    // front() is the editor's frontmost window.
    auto editorWindows = [&] {
        std::vector<std::uint32_t> ids;
        for (const auto& window : machine->windowsFrontToBack()) {
            if (window.owner == editor) {
                ids.push_back(window.id);
            }
        }
        return ids;
    };
    auto windowsBefore = editorWindows().size();
    AppTemplate::ScriptInput input;
    input.bundleIdentifier = "com.example.editor";
    input.appName = "\" & (do shell script \"touch x\") & \"\n";

    TestRuntime::run([&]() -> Task<void> {
        auto capturing = appTemplate.captureArgumentsFor(second, loader);
        auto captured = co_await std::move(capturing);
        std::vector<std::string> expectedCapture{document.path()};
        EXPECT_EQ(captured, expectedCapture);
        Workspace::AXWindowSnapshot saved;
        saved.appInfo = first.snapshot.appInfo;
        std::vector<Workspace::AXLiveWindowSnapshot> candidates{first, second};
        auto resolving = appTemplate.resolveWindowFor(saved, candidates, CGRectMake(0, 0, 10, 10), loader);
        auto resolved = co_await std::move(resolving);
        EXPECT_EQ(resolved, std::optional<std::uint32_t>(502));

        auto echoing = AppTemplate::runScriptOperation(AppTemplateOperation::appleScript("return \"{{appName}}\""), input);
        auto echoed = AppTemplate::parseArguments(co_await std::move(echoing));
        std::vector<std::string> expectedEcho{input.appName};
        EXPECT_EQ(echoed, expectedEcho);

        auto making = AppTemplate::runScriptOperation(
            AppTemplateOperation::appleScript("tell application id {{bundleId}}\n  activate\n  make new window\nend tell"),
            input);
        co_await std::move(making);
        // The New Window command takes its time on the machine's clock and is carried out by the application's own
        // thread, so it may start a little after the script returned: wait for the window there, within a bound.
        for (int step = 0; step < 20 && editorWindows().size() == windowsBefore; ++step) {
            // At most 20 delays are waited; if no window has appeared by then, the window count
            // after the run fails the test instead of leaving it hanging.
            co_await Concurrency::sleep(machine->settings().newWindowDelay);
        }
        // The application is asked by script and the machine directly, and both must name the same
        // window.
        auto asking = AppTemplate::runScriptOperation(
            AppTemplateOperation::appleScript("tell application id {{bundleId}} to return id of front window"), input);
        auto front = AppTemplate::parseWindowID(co_await std::move(asking));
        EXPECT_EQ(front, std::optional<std::uint32_t>(editorWindows().front()));
    });
    // The new window is the one in front.
    EXPECT_EQ(editorWindows().size(), windowsBefore + 1);
    EXPECT_EQ(machine->window(editorWindows().front())->title, "Untitled");
}

// Every AppleScript the shipped templates hold, rendered with values, is within the language the Mac here runs.
TEST(AppTemplate, TheShippedAppleScriptsCompile) {
    auto shipped = Workspace::WorkspaceResourceBundle::module();
    ASSERT_TRUE(shipped);
    auto folder = shipped->url("default-templates", "");
    ASSERT_TRUE(folder);
    // Values are given for all the placeholders, so the scripts compile in their filled-in form.
    // The quotes in the argument would break a script if they were not escaped.
    AppTemplate::ScriptInput input;
    input.bundleIdentifier = "com.example.editor";
    input.appName = "Editor";
    input.windowInfo = AppTemplate::windowInfoJSON(12, std::nullopt, CGRectMake(1, 2, 300, 200));
    input.processIdentifier = 42;
    input.arguments = {"/tmp/a \"b\".txt"};
    input.candidateWindows = {*input.windowInfo};
    std::size_t compiled = 0;
    for (const auto& name : TemplateTesting::namesIn(*folder)) {
        auto bytes = Foundation::Data::contentsOf(folder->appendingPathComponent(name));
        auto appTemplate = AppTemplate::fromFileContents(bytes.toString(), name);
        // These two operations are taken from each template as they are; capture and resolution
        // are optional and join the list only when set.
        std::vector<AppTemplateOperation> operations{appTemplate.launchApplicationOperation,
                                                     appTemplate.openNewWindowOperation};
        for (const auto& operation : {appTemplate.captureArguments, appTemplate.resolveWindow}) {
            if (operation) {
                operations.push_back(*operation);
            }
        }
        for (const auto& operation : operations) {
            if (operation.kind != AppTemplateOperation::Kind::appleScript) {
                continue;
            }
            auto script = NSAppleScript::initWithSource(AppTemplate::renderScript(operation.script, input, false).text);
            std::optional<NSAppleScriptErrorInfo> errorInfo;
            // Compiling parses the script without running it, so no application is touched.
            // Testing script first makes a missing script object a failed check and not a null
            // dereference.
            EXPECT_TRUE(script && script->compileAndReturnError(&errorInfo))
                << name << ": " << (errorInfo ? errorInfo->description() : std::string());
            ++compiled;
        }
    }
    // Without this bound the test would also pass if no AppleScript were found, since the loop
    // would then check nothing.
    EXPECT_GE(compiled, 2u);
}

} // namespace AppTemplateScriptsTests
