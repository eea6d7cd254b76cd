/*
 * Checks how a template's YAML text becomes an AppTemplate record and how such a record is written
 * back. Texts go through fromFileContents, with failures folded into one string so that good and
 * bad inputs can share a table. Writing goes through CustomTemplateDefinition and yamlText, and
 * the result is read again and compared as a whole record. Below that, the scalar resolver and the
 * parser are driven directly, to fix how plain words are typed and when a document is refused for
 * its size or depth. The remaining tests cover the argument policy, equality, hashing and the JSON
 * forms.
 */
#include "Platform/Foundation/Coding/DecodingError.hpp"
#include "Platform/Foundation/Errors/CocoaError.hpp"
#include "Workspace/Templates/AppAdapterError.hpp"
#include "Workspace/Templates/AppTemplate.hpp"
#include "Workspace/Templates/CustomTemplateDefinition.hpp"
#include "Workspace/Templates/YAML/YAMLError.hpp"
#include "Workspace/Templates/YAML/YAMLParser.hpp"
#include "Workspace/Templates/YAML/YAMLScalarResolver.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace AppTemplateTests {

using namespace Workspace;

namespace {

// Ends with a newline, so a case can append another top-level key directly: minimal + "args:
// many\n" is a complete document.
const std::string minimal =
    "bundleIds: [com.example.Editor]\nlaunchApplication:\n  shell: open -b x\nopenNewWindow: commandN\n";

// What reading a file's text gives: "" when it reads, else the kind of failure and its text.
std::string readingFailure(std::string_view text, std::string_view name = "Editor") {
    // The tables compare plain text, so each kind of exception becomes a string. An exception of a
    // type not listed here leaves the function and fails the calling test.
    try {
        AppTemplate::fromFileContents(text, name);
        return {};
    } catch (const Foundation::DecodingError& error) {
        // Indexed by the numeric value of the error's kind, so the names must stay in the order of
        // that enumeration, and a new kind needs a name here as well.
        static const char* kinds[] = {"typeMismatch", "valueNotFound", "keyNotFound", "dataCorrupted"};
        return std::string(kinds[static_cast<int>(error.kind())]) + ": " + error.debugDescription();
    } catch (const AppAdapterError& error) {
        return "AppAdapterError: " + error.errorDescription();
    } catch (const YAMLError&) {
        return "YAMLError";
    } catch (const Foundation::CocoaError& error) {
        return "CocoaError " + std::to_string(static_cast<int>(error.code()));
    }
}

AppTemplate read(std::string_view text, std::string_view name = "Editor") {
    return AppTemplate::fromFileContents(text, name);
}

// Leaves source and fileURL at their defaults. The record is compared with one read from text, and
// equality covers both fields, so the defaults must match what reading gives: an official source
// and no file.
AppTemplate workedExample() {
    AppTemplate made;
    made.templateName = "Editor";
    made.bundleIds = {"com.example.Editor"};
    made.argumentPolicy = AppTemplate::ArgumentPolicy::one;
    made.launchApplicationOperation = AppTemplateOperation::shell("open -b {{bundleId}}\n");
    made.openNewWindowOperation = AppTemplateOperation::commandN();
    return made;
}

} // namespace

TEST(AppTemplate, ReadingKeepsWhatTheFormatSaysAndRejectsTheRest) {
    struct Case {
        std::string label;
        std::string text;
        // Empty when the text must read; otherwise the exact string that readingFailure returns.
        std::string failure;
        std::function<void(const AppTemplate&)> check = {};
    };
    using Policy = AppTemplate::ArgumentPolicy;
    // `args: no` fails because YAML 1.1 reads a plain no as a boolean, while a bare `args:` is
    // null and gives the policy none. In the same way shell: 42 is a number and is refused, but
    // shell: '42' is a string. Unknown keys are skipped, yet the whole document must still
    // convert: the .inf under size makes the read fail although the key itself means nothing to a
    // template.
    const std::vector<Case> cases = {
        {"no args", minimal, "", [](const AppTemplate& t) { EXPECT_EQ(t.argumentPolicy, Policy::none); }},
        {"args without a value", minimal + "args:\n", "",
         [](const AppTemplate& t) { EXPECT_EQ(t.argumentPolicy, Policy::none); }},
        {"args many", minimal + "args: many\n", "",
         [](const AppTemplate& t) { EXPECT_EQ(t.argumentPolicy, Policy::many); }},
        {"args no reads as a boolean", minimal + "args: no\n",
         "typeMismatch: Expected to decode String but found boolean instead."},
        {"args two", minimal + "args: two\n",
         "dataCorrupted: Cannot initialize ArgumentPolicy from invalid String value two"},
        {"launch by Command-N", "bundleIds: [a]\nlaunchApplication: commandN\nopenNewWindow: commandN\n",
         "dataCorrupted: launchApplication must contain a shell or appleScript operation"},
        {"reuse an existing window",
         "bundleIds: [a]\nlaunchApplication: {shell: x}\nopenNewWindow: reuseExisting\n", "",
         [](const AppTemplate& t) {
             EXPECT_EQ(t.openNewWindowOperation, AppTemplateOperation::reuseExisting());
         }},
        {"operation names are case-sensitive",
         "bundleIds: [a]\nlaunchApplication: {shell: x}\nopenNewWindow: ReuseExisting\n",
         "dataCorrupted: Unknown template operation: ReuseExisting"},
        {"shell wins over appleScript",
         "bundleIds: [a]\nlaunchApplication: {appleScript: y, shell: x}\nopenNewWindow: commandN\n", "",
         [](const AppTemplate& t) {
             EXPECT_EQ(t.launchApplicationOperation, AppTemplateOperation::shell("x"));
         }},
        {"an operation with another key only",
         "bundleIds: [a]\nlaunchApplication: {shell: x}\nopenNewWindow: {python: x}\n",
         "dataCorrupted: A template operation must contain shell, appleScript, reuseExisting, or commandN"},
        {"a script that is a number",
         "bundleIds: [a]\nlaunchApplication: {shell: 42}\nopenNewWindow: commandN\n",
         "typeMismatch: Expected to decode String but found number instead."},
        {"a quoted number is a script",
         "bundleIds: [a]\nlaunchApplication: {shell: '42'}\nopenNewWindow: commandN\n", "",
         [](const AppTemplate& t) { EXPECT_EQ(t.launchApplicationOperation.script, "42"); }},
        {"the file names the template", "template: Something\n" + minimal, "",
         [](const AppTemplate& t) { EXPECT_EQ(t.templateName, "Editor"); }},
        {"one pattern without a list",
         "bundleIds: com.example.Editor\nlaunchApplication: {shell: x}\nopenNewWindow: commandN\n",
         "typeMismatch: Expected to decode Array<String> but found string instead."},
        {"a pattern that is no string",
         "bundleIds: [a, 1]\nlaunchApplication: {shell: x}\nopenNewWindow: commandN\n",
         "typeMismatch: Expected to decode String but found number instead."},
        {"unknown and numeric keys are ignored", minimal + "colour: blue\n42: x\n", "",
         [](const AppTemplate& t) {
             EXPECT_EQ(t.bundleIds, std::vector<std::string>{"com.example.Editor"});
         }},
        {"a capture that reads as a date is dropped", minimal + "captureArguments: 2001-12-14\n", "",
         [](const AppTemplate& t) { EXPECT_EQ(t.captureArguments, std::nullopt); }},
        {"capture and resolution scripts",
         minimal + "captureArguments:\n  appleScript: |\n    return 1\nresolveWindow: {shell: echo 2}\n", "",
         [](const AppTemplate& t) {
             // The | marker keeps one final newline, so this script is "return 1\n"; the inline
             // shell script has none.
             EXPECT_EQ(t.captureArguments, AppTemplateOperation::appleScript("return 1\n"));
             EXPECT_EQ(t.resolveWindow, AppTemplateOperation::shell("echo 2"));
         }},
        {"a missing launch operation", "bundleIds: [a]\nopenNewWindow: commandN\n",
         "keyNotFound: No value associated with key launchApplication."},
        {"two documents", minimal + "---\n" + minimal, "YAMLError"},
        {"a list at the root", "- a\n- b\n", "AppAdapterError: The template format is invalid."},
        {"nothing at all", "", "AppAdapterError: The template format is invalid."},
        {"only a comment", "# nothing\n", "AppAdapterError: The template format is invalid."},
        {"a syntax error", "bundleIds: [a\n", "YAMLError"},
        {"infinity has no JSON form", minimal + "size: .inf\n",
         "AppAdapterError: The template format is invalid."},
        {"text that is not UTF-8", minimal + "note: \xff\xfe\n", "CocoaError 261"},
        {"an alias to an unknown anchor", minimal + "x: *missing\n", "YAMLError"},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(readingFailure(test.text), test.failure) << test.label;
        // Calling an empty std::function would throw, hence the second condition. The text is then
        // read again, since readingFailure hands back no record.
        if (test.failure.empty() && test.check) {
            auto loaded = read(test.text);
            EXPECT_EQ(loaded.source, AppTemplate::Source::official) << test.label;
            EXPECT_EQ(loaded.fileURL, std::nullopt) << test.label;
            test.check(loaded);
        }
    }
}

TEST(AppTemplate, PlainScalarsAreTypedByYAML11) {
    using Kind = YAMLNode::Kind;
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        std::string text;
        Kind kind;
        // Holds the expected value for the kinds that have one: booleans as 1 or 0, and integers
        // small enough for a double to hold exactly.
        double value = 0;
    };
    // Colons mean base 60: 190:20:30 is 190 * 3600 + 20 * 60 + 30 = 685230, and -1:30 is -(60 +
    // 30) = -90. In 12:60 the last part is past 59, so it stays a string. A leading 0 means octal:
    // 017 is 15, and 09 is a string because 9 is no octal digit. 9223372036854775808 is one past
    // the largest signed 64-bit integer and gets a kind of its own instead of wrapping.
    const std::vector<Case> cases = {
        {"", Kind::null},
        {"~", Kind::null},
        {"null", Kind::null},
        {"Null", Kind::null},
        {"NULL", Kind::null},
        {"nULL", Kind::string},
        {"yes", Kind::boolean, 1},
        {"No", Kind::boolean, 0},
        {"TRUE", Kind::boolean, 1},
        {"off", Kind::boolean, 0},
        {"On", Kind::boolean, 1},
        {"y", Kind::string},
        {"42", Kind::integer, 42},
        {"-17", Kind::integer, -17},
        {"+5", Kind::integer, 5},
        {"0", Kind::integer, 0},
        {"0b1010", Kind::integer, 10},
        {"017", Kind::integer, 15},
        {"0o17", Kind::integer, 15},
        {"0x1F", Kind::integer, 31},
        {"1_000", Kind::integer, 1000},
        {"190:20:30", Kind::integer, 685230},
        {"-1:30", Kind::integer, -90},
        {"09", Kind::string},
        {"0x", Kind::string},
        {"12:60", Kind::string},
        {"9223372036854775808", Kind::outOfRangeInteger},
        {"3.25", Kind::floatingPoint, 3.25},
        {"1e3", Kind::floatingPoint, 1000},
        {"-.5", Kind::floatingPoint, -0.5},
        {"1.", Kind::floatingPoint, 1},
        {"1_000.5", Kind::floatingPoint, 1000.5},
        {"190:20:30.15", Kind::floatingPoint, 685230.15},
        {".inf", Kind::floatingPoint, infinity},
        {"-.Inf", Kind::floatingPoint, -infinity},
        {".NaN", Kind::floatingPoint, NAN},
        {"1.2.3", Kind::string},
        {".", Kind::string},
        {"1e", Kind::string},
        {"2001-12-14", Kind::timestamp},
        {"2001-12-14t21:59:43.10-05:00", Kind::timestamp},
        {"2001-12-14 21:59:43.10 -5", Kind::timestamp},
        {"2002-12-14 1:02:03Z", Kind::timestamp},
        {"2001-1-1", Kind::string},
        {"2001-12-14x", Kind::string},
        {"com.example.Editor", Kind::string},
        {"*", Kind::string},
        {"one", Kind::string},
    };
    for (const auto& test : cases) {
        auto node = YAMLScalarResolver::resolvePlain(test.text);
        EXPECT_EQ(node->kind, test.kind) << "\"" << test.text << "\"";
        if (node->kind != test.kind) {
            continue;
        }
        if (test.kind == Kind::integer) {
            EXPECT_EQ(node->integerValue, static_cast<std::int64_t>(test.value)) << test.text;
        } else if (test.kind == Kind::boolean) {
            EXPECT_EQ(node->booleanValue, test.value != 0) << test.text;
        } else if (test.kind == Kind::floatingPoint && std::isnan(test.value)) {
            // NaN compares unequal to itself, so it needs a branch of its own ahead of the numeric
            // one.
            EXPECT_TRUE(std::isnan(node->floatingPointValue)) << test.text;
        } else if (test.kind == Kind::floatingPoint) {
            EXPECT_DOUBLE_EQ(node->floatingPointValue, test.value) << test.text;
        }
    }
    // The magnitude 9223372036854775808 alone does not fit a signed 64-bit integer, so the sign
    // has to be taken into account before the range is judged.
    auto extremes = YAMLScalarResolver::resolvePlain("-9223372036854775808");
    EXPECT_EQ(extremes->integerValue, std::numeric_limits<std::int64_t>::min());

    // Quoted and block scalars are strings; a standard tag decides for itself.
    auto root = YAMLParser::parseSingleDocument(
        "a: '42'\nb: \"yes\"\nc: |\n  7\nd: !!str 42\ne: !!int '0x10'\nf: !!binary aGk=\n");
    ASSERT_TRUE(root);
    std::vector<Kind> kinds;
    for (const auto& [key, value] : (*root)->entries) {
        kinds.push_back(value->kind);
    }
    // Listed for the keys a to f in turn. The extra parentheses keep the macro from splitting the
    // braced list at its commas.
    EXPECT_EQ(kinds, (std::vector<Kind>{Kind::string, Kind::string, Kind::string, Kind::string, Kind::integer,
                                        Kind::binary}));
    // The binary value f has no JSON form here and its key is left out; '0x10' under !!int has
    // become 16.
    EXPECT_EQ(jsonCompatibleValue(**root)->dump(), R"({"a":"42","b":"yes","c":"7\n","d":"42","e":16})");
    EXPECT_THROW(YAMLParser::parseSingleDocument("a: !!int seven\n"), YAMLError);
}

TEST(AppTemplate, TheWorkedExampleIsWrittenByteForByteAndReadsBack) {
    auto definition = CustomTemplateDefinition::from(workedExample());
    auto text = definition.yamlText();
    EXPECT_EQ(text, "bundleIds: [com.example.Editor]\n"
                    "args: one\n"
                    "\n"
                    "launchApplication:\n"
                    "  shell: |\n"
                    "    open -b {{bundleId}}\n"
                    "\n"
                    "openNewWindow: commandN\n");
    // The written text has no template name in it; the names agree because read passes "Editor" by
    // default.
    EXPECT_EQ(read(text), workedExample());

    // Every operation present: one blank line before each, none before the policy; every script reads back.
    auto full = workedExample();
    full.argumentPolicy = AppTemplate::ArgumentPolicy::many;
    full.captureArguments =
        AppTemplateOperation::appleScript("set info to {{windowInfo}}\nreturn documentPath of info\n");
    full.resolveWindow = AppTemplateOperation::shell("echo ünïcode \"quoted\" 'single'\n");
    full.openNewWindowOperation = AppTemplateOperation::shell("line with trailing space \nnext\n");
    auto written = CustomTemplateDefinition::from(full).yamlText();
    EXPECT_NE(written.find("args: many\n\ncaptureArguments:\n"), std::string::npos) << written;
    EXPECT_NE(written.find("\n\nresolveWindow:\n"), std::string::npos) << written;
    EXPECT_NE(written.find("\n\nlaunchApplication:\n"), std::string::npos) << written;
    EXPECT_NE(written.find("\n\nopenNewWindow:\n"), std::string::npos) << written;
    EXPECT_NE(written.find("ünïcode"), std::string::npos) << written;
    // Two blank lines in a row would mean that a break was added where one already stood.
    EXPECT_EQ(written.find("\n\n\n"), std::string::npos) << written;
    EXPECT_EQ(written.find("bundleIds: [com.example.Editor]\nargs"), 0u) << written;
    EXPECT_EQ(read(written), full);
}

TEST(AppTemplate, PatternsThatWouldReadAsOtherTypesAreQuoted) {
    auto made = workedExample();
    // Written plain, 12345, true, null and 1.5 would come back as other types, the empty string as
    // null, and a leading * would start an alias. In com.example.* the star is not at the start,
    // so that pattern stays unquoted.
    made.bundleIds = {"*", "12345", "true", "null", "1.5", "com.example.*", ""};
    made.launchApplicationOperation = AppTemplateOperation::shell("yes");
    auto text = CustomTemplateDefinition::from(made).yamlText();
    EXPECT_EQ(text.substr(0, text.find('\n')),
              "bundleIds: ['*', '12345', 'true', 'null', '1.5', com.example.*, '']");
    EXPECT_NE(text.find("shell: 'yes'"), std::string::npos) << text;
    EXPECT_EQ(read(text), made);

    // Covers three situations: a section key at the start of a line gets a blank line before it,
    // the same key indented is left alone, and one that already follows a blank line gets no
    // second. The last line stays without a newline.
    EXPECT_EQ(insertingSectionBreaks("a: 1\nopenNewWindow: x\n  openNewWindow: nested\n\nresolveWindow: y"),
              "a: 1\n\nopenNewWindow: x\n  openNewWindow: nested\n\nresolveWindow: y");
}

TEST(AppTemplate, ApplyArgumentPolicyKeepsWhatThePolicyAllows) {
    // The empty strings are dropped, while the single space counts as an argument. So one yields
    // "a", the first that is not empty, and many yields "a", " " and "b".
    const std::vector<std::string> arguments = {"", "a", " ", "b"};
    struct Case {
        AppTemplate::ArgumentPolicy policy;
        std::vector<std::string> enabled;
    };
    for (const auto& test : std::vector<Case>{{AppTemplate::ArgumentPolicy::none, {}},
                                              {AppTemplate::ArgumentPolicy::one, {"a"}},
                                              {AppTemplate::ArgumentPolicy::many, {"a", " ", "b"}}}) {
        AppTemplate made;
        made.argumentPolicy = test.policy;
        EXPECT_EQ(made.applyArgumentPolicy(arguments, true), test.enabled) << stringValue(test.policy);
        EXPECT_EQ(made.applyArgumentPolicy(arguments, false), std::vector<std::string>{})
            << stringValue(test.policy);
        EXPECT_EQ(made.applyArgumentPolicy({"", ""}, true), std::vector<std::string>{});
    }
}

TEST(AppTemplate, AliasesCannotBlowADocumentUp) {
    // Nine aliases of nine aliases, nine levels deep: hundreds of millions of nodes once expanded.
    std::string bomb = "a: &a [x, x, x, x, x, x, x, x, x]\n";
    // The letters b to i add eight levels on top of a. Each list refers nine times to the one
    // before it, so i stands for 9^9 = 387,420,489 scalars while the text stays below 1 KB.
    for (char level = 'b'; level <= 'i'; ++level) {
        std::string previous(1, static_cast<char>(level - 1));
        // Gives lines such as b: &b [*a, *a, ...]. Starting from a std::string makes each +
        // append; a char added to a literal would move a pointer instead.
        bomb += std::string(1, level) + ": &" + level + " [";
        for (int i = 0; i < 9; ++i) {
            bomb += (i ? ", *" : "*") + previous;
        }
        bomb += "]\n";
    }
    // A template has no use for the keys a to i, but they are not skipped like other unknown keys:
    // the limit applies to the document as a whole.
    EXPECT_EQ(readingFailure(minimal + bomb), "YAMLError");

    // Aliases within reason still read.
    auto reused =
        YAMLParser::parseSingleDocument("base: &s {shell: x}\nlaunchApplication: *s\nopenNewWindow: *s\n");
    ASSERT_TRUE(reused);
    EXPECT_EQ(jsonCompatibleValue(**reused)->dump(),
              R"({"base":{"shell":"x"},"launchApplication":{"shell":"x"},"openNewWindow":{"shell":"x"}})");

    // Nesting is bounded too, so converting a document never runs out of stack.
    EXPECT_THROW(YAMLParser::parseSingleDocument(std::string(100000, '[')), YAMLError);
    // a nests 300 lists and b puts an alias to it inside 300 more, so the expanded depth is 600,
    // although the text has at most 300 brackets open at a time.
    EXPECT_THROW(YAMLParser::parseSingleDocument("a: &a " + std::string(300, '[') + std::string(300, ']') +
                                                 "\nb: " + std::string(300, '[') + "*a" +
                                                 std::string(300, ']')),
                 YAMLError);
}

TEST(AppTemplate, EqualityAndHashingCoverTheSourceAndTheFile) {
    auto a = workedExample();
    auto b = a;
    EXPECT_EQ(std::hash<AppTemplate>{}(a), std::hash<AppTemplate>{}(b));
    b.fileURL = Foundation::URL::fileURLWithPath("/tmp/Editor.yaml", false);
    EXPECT_NE(a, b);
    b = a;
    b.source = AppTemplate::Source::custom;
    EXPECT_NE(a, b);
    // Both operations hold the script x, so the kind has to enter the hash to tell them apart.
    EXPECT_NE(std::hash<AppTemplateOperation>{}(AppTemplateOperation::shell("x")),
              std::hash<AppTemplateOperation>{}(AppTemplateOperation::appleScript("x")));

    // The JSON form of the record and of its operations.
    nlohmann::json json = a;
    EXPECT_EQ(
        json.dump(),
        R"({"args":"one","bundleIds":["com.example.Editor"],"launchApplication":{"shell":"open -b {{bundleId}}\n"},"openNewWindow":"commandN","template":"Editor"})");
    EXPECT_EQ(json.get<AppTemplate>(), a);
}

TEST(AppTemplate, CommandFormsUseTheTaggedEnumerationForm) {
    // The name of the case is the key and its payload sits under "_0"; a case without a payload
    // has an empty object.
    nlohmann::json launch = WLLaunchApplication::shell("open -b x");
    EXPECT_EQ(launch.dump(), R"({"shell":{"_0":"open -b x"}})");
    nlohmann::json commandN = WLOpenNewWindow{WLOpenNewWindow::Kind::commandN, {}};
    EXPECT_EQ(commandN.dump(), R"({"commandN":{}})");
    // An unknown key beside a known one is skipped, so the count of keys tested below is a count
    // of known keys: zero, zero and two for the three texts, where exactly one is needed.
    EXPECT_EQ(nlohmann::json::parse(R"({"appleScript":{"_0":"tell"},"other":1})").get<WLOpenNewWindow>(),
              (WLOpenNewWindow{WLOpenNewWindow::Kind::appleScript, "tell"}));
    for (const auto* text :
         {R"({})", R"({"other":{}})", R"({"shell":{"_0":"a"},"appleScript":{"_0":"b"}})"}) {
        try {
            nlohmann::json::parse(text).get<WLLaunchApplication>();
            // Reached when decoding did not throw; without it such a text would pass unnoticed.
            ADD_FAILURE() << text;
        } catch (const Foundation::DecodingError& error) {
            EXPECT_EQ(error.kind(), Foundation::DecodingError::Kind::typeMismatch) << text;
            EXPECT_EQ(error.debugDescription(), "Invalid number of keys found, expected one.") << text;
        }
    }
}

} // namespace AppTemplateTests
