/*
 * Renders the placeholders of shell and AppleScript texts, and turns window data into JSON and
 * AppleScript records and script results back into values. Rendering walks the script once: a
 * tracker follows the language's quoting, and its context at each placeholder decides how the
 * value is written. Shell values travel beside the text as positional parameters, while
 * AppleScript values are written into the text as escaped source. windowInfoJSON produces the JSON
 * that scriptWindowInfo reads back and appleScriptRecord turns into source. Quoting state lives in
 * a tracker created for each rendering, so renderings share nothing.
 */
#include "Workspace/Templates/AppTemplate.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <limits>

namespace Workspace {
namespace {

// Where a placeholder stands in the text of a script.
enum class ScriptContext { code, doubleQuoted, literal };

// What a placeholder name stands for, or nothing for a name the scripts do not know.
enum class PlaceholderKind { args, candidateWindows, arg, bundleId, appName, windowInfo, pid };

// Names match exactly, with case and spaces counted: "{{ arg }}" yields nothing here and stays in
// the script as written.
std::optional<PlaceholderKind> placeholderKind(std::string_view name) {
    if (name == "args") return PlaceholderKind::args;
    if (name == "candidateWindows") return PlaceholderKind::candidateWindows;
    if (name == "arg") return PlaceholderKind::arg;
    if (name == "bundleId") return PlaceholderKind::bundleId;
    if (name == "appName") return PlaceholderKind::appName;
    if (name == "windowInfo") return PlaceholderKind::windowInfo;
    if (name == "pid") return PlaceholderKind::pid;
    return std::nullopt;
}

// The shell's quoting as the text goes: code, single quotes, $'…', double quotes, a comment. Placeholders in
// single quotes and comments stay as written.
class ShellQuoteTracker {
public:
    // The context at `position`, then moves past the character there (with what it escapes).
    std::size_t step(std::string_view text, std::size_t position) {
        char c = text[position];
        switch (state_) {
        case State::code:
            // The escaped character is skipped with its backslash, so \' opens no quote. It also
            // keeps a placeholder from being seen: in \{{arg}} the first brace is consumed, and
            // what remains no longer starts with two braces.
            if (c == '\\') {
                return 2;
            }
            if (c == '\'') {
                state_ = State::single;
            } else if (c == '"') {
                state_ = State::doubleQuoted;
            } else if (c == '$' && position + 1 < text.size() && text[position + 1] == '\'') {
                // Both characters are consumed together. Were the quote left for the next step, it
                // would be taken as the closing one and end the state at once.
                state_ = State::ansi;
                // A # starts a comment just at the beginning of a word, so $# and a#b stay code.
                // The look back is into the original script, not the rendered text: in {{arg}}#x
                // the character before # is a brace, which is right because the word goes on.
                return 2;
            } else if (c == '#' && (position == 0 || std::string_view(" \t\n;|&()").find(text[position - 1]) !=
                                                         std::string_view::npos)) {
                state_ = State::comment;
            }
            return 1;
        case State::single:
            // A backslash is an ordinary character in single quotes, so 'a\' is already closed.
            // The other two quoted states have to skip escaped characters.
            if (c == '\'') {
                state_ = State::code;
            }
            return 1;
        case State::ansi:
            if (c == '\\') {
                return 2;
            }
            if (c == '\'') {
                state_ = State::code;
            }
            return 1;
        case State::doubleQuoted:
            if (c == '\\') {
                return 2;
            }
            if (c == '"') {
                state_ = State::code;
            }
            return 1;
        case State::comment:
            // Quotes are ignored until the line ends; otherwise the apostrophe in "# don't" would
            // turn the rest of the script into a quoted string.
            if (c == '\n') {
                state_ = State::code;
            }
            return 1;
        }
        return 1;
    }
    ScriptContext context() const {
        switch (state_) {
        case State::code:
            return ScriptContext::code;
        case State::doubleQuoted:
            return ScriptContext::doubleQuoted;
        // Single quotes, $'…' and comments share this answer because the shell expands no
        // parameter in them: a "${1}" put there would remain those characters.
        default:
            return ScriptContext::literal;
        }
    }

private:
    enum class State { code, single, ansi, doubleQuoted, comment };
    State state_ = State::code;
};

// AppleScript's string literals and comments ("--" and "#" to the line's end, "(* … *)" nested). Placeholders
// in comments stay as written; in a string literal they render as escaped text.
class AppleScriptQuoteTracker {
public:
    std::size_t step(std::string_view text, std::size_t position) {
        char c = text[position];
        // The zero character stands for the end of the text, so the two-character tests below
        // never read past it.
        char next = position + 1 < text.size() ? text[position + 1] : '\0';
        switch (state_) {
        case State::code:
            if (c == '"') {
                state_ = State::string;
            } else if ((c == '-' && next == '-') || c == '#') {
                state_ = State::lineComment;
            } else if (c == '(' && next == '*') {
                state_ = State::blockComment;
                depth_ = 1;
                // Both characters are consumed, so the star in "(*)" cannot serve a second time as
                // the start of "*)".
                return 2;
            }
            return 1;
        case State::string:
            if (c == '\\') {
                return 2;
            }
            if (c == '"') {
                state_ = State::code;
            }
            return 1;
        case State::lineComment:
            // A carriage return ends the comment too, so scripts with CR line ends do not stay in
            // the comment to their end.
            if (c == '\n' || c == '\r') {
                state_ = State::code;
            }
            return 1;
        case State::blockComment:
            if (c == '(' && next == '*') {
                // The depth counts open comments: "(* a (* b *) c *)" goes 1, 2, 1, 0, and code
                // resumes after the second closing mark. Without it, c would be read as code.
                ++depth_;
                return 2;
            }
            if (c == '*' && next == ')') {
                if (--depth_ == 0) {
                    state_ = State::code;
                }
                return 2;
            }
            return 1;
        }
        return 1;
    }
    ScriptContext context() const {
        switch (state_) {
        case State::code:
            return ScriptContext::code;
        case State::string:
            return ScriptContext::doubleQuoted;
        default:
            return ScriptContext::literal;
        }
    }

private:
    enum class State { code, string, lineComment, blockComment };
    State state_ = State::code;
    int depth_ = 0;
};

// Gives a complete literal with its own quotes, for use where code stands. Inside an existing
// literal use appleScriptEscaped alone, since the added quotes would end that literal.
std::string appleScriptLiteral(std::string_view value) {
    return "\"" + AppTemplate::appleScriptEscaped(value) + "\"";
}

// A list is a slice of "$@": `({{args}})` makes an array of the values, `for f in {{args}}` walks them.
std::string shellListSlice(std::vector<std::string>& arguments, const std::vector<std::string>& values,
                           ScriptContext context) {
    if (values.empty()) {
        return {};
    }
    // Positional parameters count from 1, so the slice starts one past the values already stored.
    // With two stored and three to add, first is 3 and the slice is ${@:3:3}.
    auto first = arguments.size() + 1;
    arguments.insert(arguments.end(), values.begin(), values.end());
    auto slice = "${@:" + std::to_string(first) + ":" + std::to_string(values.size()) + "}";
    // In code the quotes keep each value a single word whatever spaces or wildcards it holds.
    // Within double quotes the surrounding pair already does this, and another pair would close
    // it.
    return context == ScriptContext::code ? "\"" + slice + "\"" : slice;
}

// Each use appends its own copy, so two {{arg}} in one script become ${1} and ${2}. The number is
// the list's size after the append, which ties the text to the order of the arguments. The braces
// matter from the tenth value on: $10 would be read as $1 followed by a 0.
std::string shellScalar(std::vector<std::string>& arguments, std::string value, ScriptContext context) {
    arguments.push_back(std::move(value));
    auto parameter = "${" + std::to_string(arguments.size()) + "}";
    return context == ScriptContext::code ? "\"" + parameter + "\"" : parameter;
}

std::string shellReplacement(PlaceholderKind kind, const AppTemplate::ScriptInput& input, ScriptContext context,
                             std::vector<std::string>& arguments) {
    switch (kind) {
    case PlaceholderKind::args:
        return shellListSlice(arguments, input.arguments, context);
    case PlaceholderKind::candidateWindows:
        return shellListSlice(arguments, input.candidateWindows, context);
    case PlaceholderKind::arg:
        // Without arguments an empty value is still passed, so the placeholder keeps its place as
        // one empty word. A list placeholder with no values, in contrast, disappears.
        return shellScalar(arguments, input.arguments.empty() ? std::string() : input.arguments.front(), context);
    case PlaceholderKind::bundleId:
        return shellScalar(arguments, input.bundleIdentifier, context);
    case PlaceholderKind::appName:
        return shellScalar(arguments, input.appName, context);
    case PlaceholderKind::windowInfo:
        return shellScalar(arguments, input.windowInfo.value_or(std::string()), context);
    case PlaceholderKind::pid:
        if (input.processIdentifier) {
            // The number goes straight into the text and takes no parameter: its digits, with at
            // most a minus sign, need no quoting.
            return std::to_string(*input.processIdentifier);
        }
        // In code an empty quoted word holds the place, so the words after it do not move up. In
        // double quotes the marks would show as text, so nothing is written.
        return context == ScriptContext::code ? "''" : "";
    }
    return {};
}

// The items must already be AppleScript source, since they are joined without further quoting. No
// items give "{}", a valid empty list.
std::string appleScriptList(const std::vector<std::string>& items) {
    std::string text = "{";
    for (std::size_t index = 0; index < items.size(); ++index) {
        text += (index > 0 ? ", " : "") + items[index];
    }
    return text + "}";
}

// Writes a value as source in code and as escaped text in a string literal. For the argument a"b,
// {{args}} gives {"a\"b"} in code. Within a literal that whole form is escaped once more, to
// {\"a\\\"b\"}, so the literal's value is the source form of the list.
std::string appleScriptReplacement(PlaceholderKind kind, const AppTemplate::ScriptInput& input,
                                   ScriptContext context) {
    bool inLiteral = context == ScriptContext::doubleQuoted;
    // Inside a literal every value, a list's whole form included, is escaped text of that literal.
    auto scalar = [inLiteral](std::string_view value) {
        return inLiteral ? AppTemplate::appleScriptEscaped(value) : appleScriptLiteral(value);
    };
    auto codeOrText = [inLiteral](const std::string& code) {
        return inLiteral ? AppTemplate::appleScriptEscaped(code) : code;
    };
    switch (kind) {
    case PlaceholderKind::args: {
        std::vector<std::string> items;
        for (const auto& argument : input.arguments) {
            items.push_back(appleScriptLiteral(argument));
        }
        return codeOrText(appleScriptList(items));
    }
    case PlaceholderKind::candidateWindows: {
        std::vector<std::string> items;
        for (const auto& candidate : input.candidateWindows) {
            // A candidate whose JSON cannot be read is left out, so the list may be shorter than
            // the input and positions in it need not match.
            if (auto record = AppTemplate::appleScriptRecord(candidate)) {
                items.push_back(*record);
            }
        }
        return codeOrText(appleScriptList(items));
    }
    case PlaceholderKind::arg:
        return scalar(input.arguments.empty() ? std::string() : input.arguments.front());
    case PlaceholderKind::bundleId:
        return scalar(input.bundleIdentifier);
    case PlaceholderKind::appName:
        return scalar(input.appName);
    case PlaceholderKind::windowInfo:
        // In a literal the script gets the JSON text itself, whereas code gets a record built from
        // it. Absent information is an empty text here and "missing value" in code.
        if (inLiteral) {
            return AppTemplate::appleScriptEscaped(input.windowInfo.value_or(std::string()));
        }
        if (input.windowInfo) {
            if (auto record = AppTemplate::appleScriptRecord(*input.windowInfo)) {
                return *record;
            }
        }
        return "missing value";
    case PlaceholderKind::pid:
        if (input.processIdentifier) {
            return std::to_string(*input.processIdentifier);
        }
        return inLiteral ? "" : "missing value";
    }
    return {};
}

// Copies the script piece by piece and replaces known placeholders outside literal context.
// Replacements are not passed to the tracker and are not scanned again, so a value that contains
// "{{pid}}" stays as it is. This works because each replacement leaves the quoting as it found it:
// it is balanced in code and escaped or unquoted within a string. `shell` must agree with the
// tracker type.
template <class Tracker>
AppTemplate::RenderedScript renderWithTracker(std::string_view script, const AppTemplate::ScriptInput& input,
                                              bool shell) {
    AppTemplate::RenderedScript rendered;
    Tracker tracker;
    std::size_t position = 0;
    while (position < script.size()) {
        if (script.compare(position, 2, "{{") == 0) {
            auto close = script.find("}}", position + 2);
            // With no closing braces further on, no later placeholder can be complete either, so
            // the rest is copied unchanged.
            if (close == std::string_view::npos) {
                rendered.text.append(script.substr(position));
                break;
            }
            auto name = script.substr(position + 2, close - position - 2);
            auto kind = placeholderKind(name);
            auto context = tracker.context();
            if (kind && context != ScriptContext::literal) {
                rendered.text += shell ? shellReplacement(*kind, input, context, rendered.arguments)
                                       : appleScriptReplacement(*kind, input, context);
                position = close + 2;
                continue;
            }
        }
        // A placeholder not replaced falls through to here and advances like ordinary text, not as
        // a whole. So in "{{{arg}}" the name "{arg" is unknown, one brace is copied, and the next
        // round finds {{arg}}. The minimum is for a script that ends in a backslash, where the
        // tracker reports two characters but one is left.
        auto length = std::min(tracker.step(script, position), script.size() - position);
        rendered.text.append(script.substr(position, length));
        position += length;
    }
    return rendered;
}

// Writes whole values as JSON integers, 800 instead of 800.0, and keeps others such as 0.5 as
// reals. The limit is 2^53, below which a double holds each whole number exactly; it also keeps
// the cast within range.
nlohmann::json scriptNumber(double value) {
    if (std::nearbyint(value) == value && std::fabs(value) < 9007199254740992.0) {
        return static_cast<std::int64_t>(value);
    }
    return value;
}

// Takes decimal digits with an optional leading plus: "+42" gives 42, while "", "-1", " 42" and
// "4294967296" give nothing.
std::optional<std::uint32_t> windowIDFromDecimalText(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    // Ten digits are enough for the largest 32-bit value, and at most 9999999999 can then build up
    // in the 64-bit sum, so it cannot overflow before the range check. Leading zeros count towards
    // the ten.
    if (text.empty() || text.size() > 10) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (value > std::numeric_limits<std::uint32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

} // namespace

// Escapes byte by byte. The bytes of a multi-byte UTF-8 character are never equal to the ones
// handled here, so such characters pass through whole.
std::string AppTemplate::appleScriptEscaped(std::string_view value) {
    std::string escaped;
    for (char c : value) {
        switch (c) {
        case '\\':
            escaped += "\\\\";
            break;
        case '"':
            escaped += "\\\"";
            break;
        case '\r':
            escaped += "\\r";
            break;
        case '\n':
            escaped += "\\n";
            break;
        case '\t':
            escaped += "\\t";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

AppTemplate::RenderedScript AppTemplate::renderScript(std::string_view script, const ScriptInput& input,
                                                      bool shell) {
    return shell ? renderWithTracker<ShellQuoteTracker>(script, input, true)
                 : renderWithTracker<AppleScriptQuoteTracker>(script, input, false);
}

std::optional<std::vector<std::int64_t>> AppTemplate::appleScriptBounds(const CGRect& frame) {
    // A negative size is turned round first, so the edges come out in order: x 10 with width -4
    // gives left 6 and right 10. Each edge is rounded by itself, halves away from zero, so the
    // rounded width can differ from the frame's by one.
    auto rect = CGRectStandardize(frame);
    std::vector<std::int64_t> bounds;
    for (double value : {CGRectGetMinX(rect), CGRectGetMinY(rect), CGRectGetMaxX(rect), CGRectGetMaxY(rect)}) {
        double rounded = std::round(value);
        // 2^63 itself does not fit.
        if (!std::isfinite(rounded) || rounded < -9223372036854775808.0 || rounded >= 9223372036854775808.0) {
            return std::nullopt;
        }
        bounds.push_back(static_cast<std::int64_t>(rounded));
    }
    return bounds;
}

std::optional<std::string> AppTemplate::windowInfoJSON(std::optional<std::uint32_t> windowID,
                                                       const std::optional<Foundation::URL>& documentURL,
                                                       const CGRect& frame) {
    // Checked first because the JSON library writes a number that is not finite as null, which
    // scriptWindowInfo could not read as a coordinate.
    for (double value : {frame.origin.x, frame.origin.y, frame.size.width, frame.size.height}) {
        if (!std::isfinite(value)) {
            return std::nullopt;
        }
    }
    // Finite values can still fail here, when an edge such as x plus width is too large for 64
    // bits.
    auto bounds = appleScriptBounds(frame);
    if (!bounds) {
        return std::nullopt;
    }
    auto rect = CGRectStandardize(frame);
    nlohmann::json info = {
        {"appleScriptBounds", *bounds},
        {"frame",
         {{"height", scriptNumber(rect.size.height)},
          {"width", scriptNumber(rect.size.width)},
          {"x", scriptNumber(CGRectGetMinX(rect))},
          {"y", scriptNumber(CGRectGetMinY(rect))}}},
    };
    if (documentURL && documentURL->isFileURL()) {
        std::error_code error;
        auto path = documentURL->standardized().path();
        // Symbolic links are resolved in the part of the path that exists, and the rest is kept,
        // so a file not on disk still gets a path. On an error the standardized path is used
        // instead.
        auto resolved = std::filesystem::weakly_canonical(path, error);
        info["documentPath"] = error ? path : resolved.string();
    }
    if (windowID) {
        info["windowID"] = *windowID;
    }
    // dump throws when a string is not valid UTF-8, which a file path may be; the caller then gets
    // nothing instead of an exception.
    try {
        return info.dump();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

// The reverse of windowInfoJSON. A missing frame or bounds, a wrong type or broken JSON throws
// within the block and gives nothing, while windowID and documentPath may be missing or null.
std::optional<AppTemplate::ScriptWindowInfo> AppTemplate::scriptWindowInfo(std::string_view json) {
    try {
        auto value = nlohmann::json::parse(json);
        ScriptWindowInfo info;
        const auto& frame = value.at("frame");
        info.frame = {frame.at("x").get<double>(), frame.at("y").get<double>(), frame.at("width").get<double>(),
                      frame.at("height").get<double>()};
        info.appleScriptBounds = value.at("appleScriptBounds").get<std::vector<std::int64_t>>();
        // appleScriptRecord reads four elements without checking again, so any other count has to
        // be refused here.
        if (info.appleScriptBounds.size() != 4) {
            return std::nullopt;
        }
        if (value.contains("windowID") && !value.at("windowID").is_null()) {
            info.windowID = value.at("windowID").get<std::uint32_t>();
        }
        if (value.contains("documentPath") && !value.at("documentPath").is_null()) {
            info.documentPath = value.at("documentPath").get<std::string>();
        }
        return info;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

// For window 42 at 0, 25 with size 800 by 600 and no document, the result is {windowID: 42, frame:
// {x: 0.0, y: 25.0, width: 800.0, height: 600.0}, appleScriptBounds: {0, 25, 800, 625},
// documentPath: missing value}. An absent window ID drops its label altogether, while documentPath
// is always there.
std::optional<std::string> AppTemplate::appleScriptRecord(std::string_view windowInfoJSON) {
    auto info = scriptWindowInfo(windowInfoJSON);
    if (!info) {
        return std::nullopt;
    }
    // Keeps frame values real in AppleScript: a text without point or exponent would be read as an
    // integer, so it gets ".0".
    auto decimal = [](double value) {
        auto text = nlohmann::json(value).dump();
        return text.find_first_of(".eE") == std::string::npos ? text + ".0" : text;
    };
    std::string record = "{";
    if (info->windowID) {
        record += "windowID: " + std::to_string(*info->windowID) + ", ";
    }
    record += "frame: {x: " + decimal(info->frame.x) + ", y: " + decimal(info->frame.y) +
              ", width: " + decimal(info->frame.width) + ", height: " + decimal(info->frame.height) + "}";
    record += ", appleScriptBounds: {";
    for (std::size_t index = 0; index < 4; ++index) {
        record += (index > 0 ? ", " : "") + std::to_string(info->appleScriptBounds[index]);
    }
    record += "}, documentPath: ";
    record += info->documentPath ? appleScriptLiteral(*info->documentPath) : "missing value";
    return record + "}";
}

// Reads a text or a list of texts from either kind of output. Other results give an empty list,
// and list elements that are no text are skipped: ["a", 1, "b"] gives a and b.
std::vector<std::string> AppTemplate::parseArguments(const ScriptOutput& output) {
    std::vector<std::string> arguments;
    if (const auto* descriptor = std::get_if<NSAppleEventDescriptorRef>(&output)) {
        if (!*descriptor) {
            return arguments;
        }
        if ((*descriptor)->descriptorType() == typeAEList) {
            // Apple event lists count from 1, so the last index is the number of items itself.
            for (std::int64_t index = 1; index <= (*descriptor)->numberOfItems(); ++index) {
                if (auto text = (*descriptor)->atIndex(index)->stringValue()) {
                    arguments.push_back(*text);
                }
            }
        } else if (auto text = (*descriptor)->stringValue()) {
            arguments.push_back(*text);
        }
        return arguments;
    }
    const auto& data = std::get<Foundation::Data>(output);
    // With exceptions turned off, a failed parse gives a discarded value that is neither string
    // nor array. Shell output must therefore be JSON: a bare word without quotes yields no
    // argument.
    auto json = nlohmann::json::parse(data.view(), nullptr, false);
    if (json.is_string()) {
        arguments.push_back(json.get<std::string>());
    } else if (json.is_array()) {
        for (const auto& element : json) {
            if (element.is_string()) {
                arguments.push_back(element.get<std::string>());
            }
        }
    }
    return arguments;
}

std::optional<std::uint32_t> AppTemplate::parseWindowID(const ScriptOutput& output) {
    if (const auto* descriptor = std::get_if<NSAppleEventDescriptorRef>(&output)) {
        if (!*descriptor || (*descriptor)->descriptorType() == typeAEList) {
            return std::nullopt;
        }
        auto text = (*descriptor)->stringValue();
        if (!text) {
            return std::nullopt;
        }
        // A whole number written as a real ("1234.0") is that number.
        if ((*descriptor)->descriptorType() == typeIEEE64BitFloatingPoint) {
            double value = (*descriptor)->doubleValue();
            // Written as a negated condition so that NaN, which fails both comparisons, is refused
            // too. The check has to precede the cast, because converting a double outside the
            // target's range is undefined.
            if (!(value >= 0 && value < 4294967296.0)) {
                return std::nullopt;
            }
            return static_cast<std::uint32_t>(value);
        }
        return windowIDFromDecimalText(*text);
    }
    const auto& data = std::get<Foundation::Data>(output);
    auto json = nlohmann::json::parse(data.view(), nullptr, false);
    // The parser stores whole numbers without a minus sign as unsigned, and the library's
    // is_number_integer is true for those as well. This test must come first, so that the next one
    // is left with the numbers written with a minus sign.
    if (json.is_number_unsigned()) {
        auto value = json.get<std::uint64_t>();
        return value <= std::numeric_limits<std::uint32_t>::max() ? std::optional(static_cast<std::uint32_t>(value))
                                                                  : std::nullopt;
    }
    if (json.is_number_integer()) {
        return std::nullopt;
    }
    // Whole numbers too large for 64 bits also arrive here, since the parser falls back to a
    // double, and the range check turns them away.
    if (json.is_number_float()) {
        double value = json.get<double>();
        if (!(value >= 0 && value < 4294967296.0)) {
            return std::nullopt;
        }
        return static_cast<std::uint32_t>(value);
    }
    if (json.is_string()) {
        return windowIDFromDecimalText(json.get<std::string>());
    }
    return std::nullopt;
}

// Tells whether a script that uses `placeholder` may read the document path from it. The
// placeholder is searched as plain text, so one in a comment or in single quotes counts too.
bool AppTemplate::needsDocumentPath(const AppTemplateOperation& operation, std::string_view placeholder) const {
    if (!operation.isScript()) {
        return false;
    }
    if (operation.script.find("{{" + std::string(placeholder) + "}}") == std::string::npos) {
        return false;
    }
    // Custom scripts are not searched any further: using the placeholder is enough. Official ones
    // must also mention the path in the form their language reads it.
    if (source == Source::custom) {
        return true;
    }
    if (operation.kind == AppTemplateOperation::Kind::shell) {
        return operation.script.find("documentPath") != std::string::npos;
    }
    // AppleScript ignores case in identifiers, so "DocumentPath of" has to match as well; the
    // shell search above keeps case, as JSON keys do.
    std::string lowered;
    for (char c : operation.script) {
        lowered += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lowered.find("documentpath of ") != std::string::npos;
}

} // namespace Workspace
