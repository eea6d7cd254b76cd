/*
 * Runs AppleScript sources against a host that records commands instead of carrying them out.
 * runScript compiles a source, runs it on a fresh RecordingHost and returns the printed result,
 * the recorded calls and any failure as one Outcome. Two tests compare tables of sources with such
 * outcomes, one for scripts that work and one for scripts that must fail. The last test goes
 * through NSAppleScript and checks its error information, with hosts installed and cleared around
 * the runs.
 */
#include "Platform/Foundation/AppleScript/AppleScriptProgram.hpp"
#include "Platform/Foundation/AppleScript/NSAppleScript.hpp"

#include <gtest/gtest.h>

namespace AppleScriptProgramTests {

// Applications by identifier with their windows; every command is written down.
class RecordingHost : public AppleScriptHost {
public:
    // The second number is above 2147483647, the largest signed 32-bit value, so a window number
    // squeezed into that type on its way to the printed text would show up.
    std::map<std::string, std::vector<std::uint32_t>> windows{{"com.example.editor", {501, 4000000000u}}};
    std::vector<std::string> calls;

    // The commands aimed at an application are recorded through note, which also refuses an
    // unknown application. A script that names one therefore fails with nothing added to calls.
    void activate(const AppleScriptApplication& application) override { note("activate", application); }
    void makeNewWindow(const AppleScriptApplication& application) override { note("make", application); }
    void open(const AppleScriptApplication& application, const std::vector<std::string>& items) override {
        std::string joined;
        for (const auto& item : items) {
            joined += " " + item;
        }
        note("open" + joined, application);
    }
    std::vector<std::uint32_t> windowIDs(const AppleScriptApplication& application) override {
        note("windows", application);
        // The host returns the whole list; picking window 1 or -1 and counting are left to the
        // program under test. An identifier that isn't in the map gives an empty list, as
        // operator[] adds an entry for it.
        return windows[key(application)];
    }
    void closeEveryWindow(const AppleScriptApplication& application) override { note("close", application); }
    void keystroke(const std::string& characters, std::uint64_t modifierFlags) override {
        // No application is passed for a keystroke, so the line holds just the characters and the
        // flags as a decimal number.
        calls.push_back("keystroke " + characters + " " + std::to_string(modifierFlags));
    }
    NSAppleEventDescriptorRef windowAttribute(const std::string& process, std::int32_t window,
                                              const std::string& attribute) override {
        calls.push_back("get " + process + " " + std::to_string(window) + " " + attribute);
        // The answer is true for whatever process, window or attribute is asked, so a test of
        // reading must look at the recorded call to know that the right one was requested.
        return NSAppleEventDescriptor::descriptorWithBoolean(true);
    }
    void setWindowAttribute(const std::string& process, std::int32_t window, const std::string& attribute,
                            const NSAppleEventDescriptorRef& value) override {
        // The value is written in its printed form, so that setting true or false can be told
        // apart in the expected calls.
        calls.push_back("set " + process + " " + std::to_string(window) + " " + attribute + " " +
                        AppleScriptProgram::printed(value));
    }

private:
    // Maps both ways of naming an application to its identifier, so "Editor" and
    // "com.example.editor" leave the same record. An identifier is taken as it stands; of the
    // names, only "Editor" is known, and another raises -1728.
    static std::string key(const AppleScriptApplication& application) {
        if (!application.byIdentifier && application.text != "Editor") {
            throw AppleScriptError("Can’t get " + application.described() + ".", -1728);
        }
        return application.byIdentifier ? application.text : "com.example.editor";
    }
    void note(const std::string& what, const AppleScriptApplication& application) {
        calls.push_back(what + " " + key(application));
    }
};

// What one script led to. An empty failure means that it compiled and ran to its end.
struct Outcome {
    std::string printed;
    std::vector<std::string> calls;
    std::optional<std::string> failure;
};

Outcome runScript(const std::string& source) {
    auto host = std::make_shared<RecordingHost>();
    AppleScriptProgram::CompileError error;
    auto program = AppleScriptProgram::compile(source, error);
    if (!program) {
        // The prefix tells a compile failure from one at run time. No command has reached the host
        // by then, so calls is empty.
        return {"", {}, "compile: " + error.message};
    }
    Outcome outcome;
    try {
        outcome.printed = AppleScriptProgram::printed(program->run(host));
    } catch (const AppleScriptError& failure) {
        // The error number is appended in parentheses, so one string comparison covers message and
        // number, as in "Can’t make class window. (-2710)".
        outcome.failure = std::string(failure.what()) + " (" + std::to_string(failure.number()) + ")";
    }
    // Copied after the catch, so commands recorded before a run-time failure are still in the
    // outcome.
    outcome.calls = host->calls;
    return outcome;
}

TEST(AppleScriptProgram, RunsTheFormsTemplatesUse) {
    struct Case {
        std::string source;
        std::string printed;
        std::vector<std::string> calls;
    };
    // Each entry holds the source, the printed result and the exact calls in order. The flags add
    // up: command alone gives 1048576, and shift adds 131072 to make 1179648. "front window" must
    // reach the host as window 1, and window -1 must give the last of the two numbers. Scripts
    // that only handle values expect no calls, and so does the empty script.
    const Case cases[] = {
        {"tell application id \"com.example.editor\"\n  activate\n  make new document\nend tell", "",
         {"activate com.example.editor", "make com.example.editor"}},
        {"tell application \"Editor\" to make new window", "", {"make com.example.editor"}},
        {"tell app \"Editor\" to open {\"/tmp/a b.txt\", \"https://example.com\"}", "",
         {"open /tmp/a b.txt https://example.com com.example.editor"}},
        {"tell application \"Editor\" to return id of window 1", "501", {"windows com.example.editor"}},
        {"tell application \"Editor\"\nreturn id of front window\nend", "501", {"windows com.example.editor"}},
        {"tell application \"Editor\" to id of window -1", "4000000000", {"windows com.example.editor"}},
        {"tell application \"Editor\" to count of windows", "2", {"windows com.example.editor"}},
        {"tell application \"Editor\" to count windows", "2", {"windows com.example.editor"}},
        {"tell application \"Editor\" to id of every window", "501, 4000000000", {"windows com.example.editor"}},
        {"tell application \"Editor\" to close every window", "", {"close com.example.editor"}},
        {"tell application \"System Events\" to keystroke \"n\" using command down", "", {"keystroke n 1048576"}},
        {"tell application \"System Events\" to keystroke \"N\" using {command down, shift down}", "",
         {"keystroke N 1179648"}},
        // System Events' UI scripting of a window's attribute.
        {"tell application \"System Events\"\n  tell process \"Editor\"\n"
         "    set value of attribute \"AXFullScreen\" of window 1 to true\n  end tell\nend tell",
         "", {"set Editor 1 AXFullScreen true"}},
        {"tell application \"System Events\" to set value of attribute \"AXFullScreen\" of front window of process "
         "\"Editor\" to false",
         "", {"set Editor 1 AXFullScreen false"}},
        {"tell application \"System Events\" to tell process \"Editor\" to value of attribute \"AXFullScreen\" of "
         "window 2",
         "true", {"get Editor 2 AXFullScreen"}},
        // The record windowInfo renders to, and reading it.
        {"set info to {windowID: 1234, frame: {x: 10.0, y: -40.5, width: 800.0, height: 600.0}, "
         "appleScriptBounds: {10, 40, 810, 640}, documentPath: \"/tmp/\\\"q\\\".txt\"}\n"
         "return documentPath of info",
         "/tmp/\"q\".txt", {}},
        {"set info to {documentPath: missing value}\nreturn documentPath of info", "missing value", {}},
        {"set info to {frame: {x: 10.0, y: -40.5}}\nreturn y of frame of info", "-40.5", {}},
        {"set args to {\"a\", \"b\"} -- comment\n(* block (* nested *) *)\n# hash\nreturn item 2 of args", "b", {}},
        {"return count of {\"a\", \"b\", \"c\"}", "3", {}},
        {"return {\"a\", 1, true}", "a, 1, true", {}},
        {"set x to \"tab\\there\"\nx", "tab\there", {}},
        {"", "", {}},
    };
    for (const auto& test : cases) {
        auto outcome = runScript(test.source);
        // EXPECT keeps the loop going after a mismatch, and the streamed source shows which entry
        // failed.
        EXPECT_EQ(outcome.failure, std::nullopt) << test.source;
        EXPECT_EQ(outcome.printed, test.printed) << test.source;
        EXPECT_EQ(outcome.calls, test.calls) << test.source;
    }
}

TEST(AppleScriptProgram, AnythingElseFailsToCompileOrToRun) {
    struct Case {
        std::string source;
        std::string failure;
    };
    // Entries that start with "compile:" are refused before anything runs; those that end in a
    // number in parentheses compile and then fail while running. Several scripts are well-formed
    // commands sent to the wrong target, such as a keystroke told to "Editor" or a window
    // attribute set outside a process.
    const Case cases[] = {
        {"display dialog \"hi\"", "compile: Expected end of line but found identifier."},
        {"do shell script \"touch x\"", "compile: Expected end of line but found identifier."},
        {"tell application \"Editor\"\nactivate", "compile: Expected “end tell” but found end of script."},
        {"tell application \"Editor\" to make new folder", "compile: Expected class name but found identifier."},
        {"return \"open", "compile: Expected “\"” but found end of script."},
        {"return \"bad \\q escape\"", "compile: Expected “\"” but found unknown token."},
        {"(* never closed", "compile: Expected “*)” but found end of script."},
        {"set to 3", "compile: Expected variable name but found “to”."},
        {"return 1 + 2", "compile: Expected expression but found unknown token."},
        {"end tell", "compile: Expected expression but found “end”."},
        {"return missing", "Expected expression but found “missing”.", },
        {"return info", "The variable info is not defined. (-2753)"},
        {"tell application \"Editor\" to id of window 3", "Can’t get window 3 of application \"Editor\". Invalid index. (-1719)"},
        {"tell application \"Nowhere\" to activate", "Can’t get application \"Nowhere\". (-1728)"},
        {"make new window", "Can’t make class window. (-2710)"},
        {"tell application \"Editor\" to keystroke \"n\"", "Can’t continue keystroke. (-1728)"},
        {"return documentPath of {frame: 1}", "Can’t get documentpath of frame:1. (-1728)"},
        {"return item 4 of {1, 2}", "Can’t get item 4 of 1, 2. (-1719)"},
        {"tell application \"Editor\" to tell process \"Editor\" to activate", "Can’t get process \"Editor\". (-1728)"},
        {"tell application \"Editor\" to set value of attribute \"AXFullScreen\" of window 1 to true",
         "Can’t get attribute \"AXFullScreen\". (-1728)"},
        {"tell application \"System Events\" to set value of attribute \"AXFullScreen\" of window 1 to true",
         "System Events got an error: Can’t get window 1. (-1728)"},
    };
    for (const auto& test : cases) {
        auto outcome = runScript(test.source);
        // ASSERT ends the whole test here, because the next line reads the failure and must not do
        // so when there is none.
        ASSERT_TRUE(outcome.failure.has_value()) << test.source;
        // Looks for the expected text anywhere in the failure, so an entry may leave out the
        // prefix or the number, as the one for "return missing" does.
        EXPECT_NE(outcome.failure->find(test.failure), std::string::npos) << test.source << "\n" << *outcome.failure;
    }
}

TEST(NSAppleScript, ReportsCompileAndRunErrorsAsErrorInformation) {
    // The first line is valid by itself; the error on the second must still make the whole source
    // fail to compile.
    auto script = NSAppleScript::initWithSource("tell application \"Editor\" to activate\ndisplay dialog \"x\"");
    ASSERT_NE(script, nullptr);
    std::optional<NSAppleScriptErrorInfo> errorInfo;
    EXPECT_FALSE(script->compileAndReturnError(&errorInfo));
    ASSERT_TRUE(errorInfo.has_value());
    EXPECT_EQ(errorInfo->number, -2741);
    // Start and length of the word that was not expected, counted from 0 over the whole source.
    // The first line takes 37 characters and its line break 1, and "display " takes 8 more, so
    // "dialog" starts at 46 and is 6 long.
    EXPECT_EQ(errorInfo->range, std::make_pair(std::size_t(46), std::size_t(6)));
    // The text is compared whole, so the order of the keys, the indentation and the quoting all
    // count. The same message is expected under both message keys.
    EXPECT_EQ(errorInfo->description(),
              "{\n    NSAppleScriptErrorBriefMessage = \"Expected end of line but found identifier.\";\n"
              "    NSAppleScriptErrorMessage = \"Expected end of line but found identifier.\";\n"
              "    NSAppleScriptErrorNumber = -2741;\n    NSAppleScriptErrorRange = \"NSRange: {46, 6}\";\n}");

    // The explicit length 9 keeps the zero byte after the 8 characters of "return 1"; built from
    // the literal alone, the string would end before it. A source with such a byte must give no
    // script.
    EXPECT_EQ(NSAppleScript::initWithSource(std::string("return 1\0", 9)), nullptr);

    // Without a host no application answers.
    auto token = installAppleScriptHost(nullptr);
    auto unanswered = NSAppleScript::initWithSource("tell application id \"com.example.editor\" to activate");
    // Clears the compile error from above, so that what is checked next comes from this run.
    errorInfo.reset();
    auto result = unanswered->executeAndReturnError(&errorInfo);
    // A failed run still returns a descriptor, one of the null type, and the reason is in
    // errorInfo.
    EXPECT_EQ(result->descriptorType(), typeNull);
    ASSERT_TRUE(errorInfo.has_value());
    EXPECT_EQ(errorInfo->number, -1728);
    EXPECT_EQ(errorInfo->message, "Can’t get application id \"com.example.editor\".");
    // Each token goes back before the next host is installed, so the two installations don't
    // overlap.
    clearAppleScriptHost(token);

    auto host = std::make_shared<RecordingHost>();
    token = installAppleScriptHost(host);
    errorInfo.reset();
    result = NSAppleScript::initWithSource("tell application \"Editor\" to id of window 1")->executeAndReturnError(
        &errorInfo);
    // Emptied before the run, so this shows that a successful run reports no error.
    EXPECT_EQ(errorInfo, std::nullopt);
    // The first window number, 501, fits a signed 32-bit descriptor.
    EXPECT_EQ(result->descriptorType(), typeSInt32);
    EXPECT_EQ(result->int32Value(), 501);
    clearAppleScriptHost(token);
}

} // namespace AppleScriptProgramTests
