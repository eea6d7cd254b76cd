/*
 * Compiles a subset of AppleScript into a tree of statements and runs that tree against an
 * AppleScriptHost, which does the real work on applications and windows. The source is split into
 * tokens, then a recursive-descent parser builds the tree; both stages throw at the first problem,
 * and compile turns that into a message with a source range. A run uses a fresh interpreter with a
 * stack of tell targets, and `return` and runtime errors both leave it as exceptions. The
 * mutex-guarded slot at the end holds an installed host, but run uses the host it is given, not
 * that slot.
 */
#include "Platform/Foundation/AppleScript/AppleScriptProgram.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <mutex>

namespace {

constexpr int syntaxErrorNumber = -2741;
// Goes with the runtime errors that say something cannot be reached: an unknown process, a missing
// property, an application when no host was given, or a command sent to the wrong target.
constexpr int cannotGetNumber = -1728;
// Raised when a position falls outside the list or the windows, and also when `item` is asked of a
// value that is not a list.
constexpr int invalidIndexNumber = -1719;
constexpr int undefinedVariableNumber = -2753;
constexpr int cannotMakeNumber = -2710;
constexpr int wrongTypeNumber = -1700;

// One unit of source. The offset and length count bytes in the original source, so an error can
// point at what was written even where `text` differs from it, as with lowered words and unescaped
// strings.
struct ScriptToken {
    enum class Kind { word, text, number, symbol, lineEnd, end };
    Kind kind = Kind::end;
    // Words in lower case (the language ignores case); text unescaped; symbols as written.
    std::string text;
    double number = 0;
    std::size_t offset = 0;
    std::size_t length = 0;
};

// Carries a compile error from any depth of the tokenizer or parser up to compile, which is the
// one place that catches it.
struct ScriptCompileFailure {
    AppleScriptProgram::CompileError error;
};

// Being noreturn lets callers such as primary() end with a failure instead of a return value.
[[noreturn]] void failCompiling(std::string message, std::size_t offset, std::size_t length) {
    throw ScriptCompileFailure{{std::move(message), offset, length}};
}

// Walks the source once, choosing a branch by the next one or two bytes. The result ends with a
// lineEnd token and then an end token even for empty source, and the parser relies on that last
// token to stop its lookahead.
std::vector<ScriptToken> scriptTokens(const std::string& source) {
    std::vector<ScriptToken> tokens;
    std::size_t position = 0;
    auto lineEnd = [&](std::size_t at) {
        // Runs of line breaks collapse into one token, so blank lines, comment-only lines and a
        // two-byte line break each add nothing more. The parser still has to skip a lineEnd at the
        // very start, because an empty token list accepts one.
        if (tokens.empty() || tokens.back().kind != ScriptToken::Kind::lineEnd) {
            tokens.push_back({ScriptToken::Kind::lineEnd, "", 0, at, 1});
        }
    };
    while (position < source.size()) {
        char c = source[position];
        if (c == '\n' || c == '\r') {
            lineEnd(position);
            ++position;
        } else if (c == ' ' || c == '\t') {
            // The continuation sign takes two bytes in UTF-8, which is why the branch below
            // compares and skips two. No token is made for it or for the line break that follows,
            // so the parser sees one unbroken statement.
            ++position;
        } else if (source.compare(position, 2, "¬") == 0) {
            // A continued line: the line break after it does not end the statement.
            position += 2;
            while (position < source.size() && (source[position] == ' ' || source[position] == '\t')) {
                ++position;
            }
            if (position < source.size() && (source[position] == '\r' || source[position] == '\n')) {
                ++position;
            }
        } else if (source.compare(position, 2, "--") == 0 || c == '#') {
            // Stops before the line break and leaves it for the main loop, so a statement with a
            // trailing comment still gets its lineEnd.
            while (position < source.size() && source[position] != '\n' && source[position] != '\r') {
                ++position;
            }
        } else if (source.compare(position, 2, "(*") == 0) {
            auto start = position;
            // Block comments nest. The opening mark is still unread here, so the loop's first step
            // raises the depth to 1; `(* a (* b *) c *)` then goes 1, 2, 1, 0 and stops at the
            // last mark. Reaching the end of the source leaves the depth above zero, which is
            // reported below.
            int depth = 0;
            while (position < source.size()) {
                if (source.compare(position, 2, "(*") == 0) {
                    ++depth;
                    position += 2;
                } else if (source.compare(position, 2, "*)") == 0) {
                    position += 2;
                    if (--depth == 0) {
                        break;
                    }
                } else {
                    ++position;
                }
            }
            if (depth != 0) {
                failCompiling("Expected “*)” but found end of script.", start, source.size() - start);
            }
        } else if (c == '"') {
            // Reads up to the closing quote, turning escapes into the characters they stand for.
            // Line breaks inside the quotes are kept as part of the text and do not end the
            // statement.
            auto start = position++;
            std::string text;
            bool closed = false;
            while (position < source.size()) {
                char d = source[position++];
                if (d == '"') {
                    closed = true;
                    break;
                }
                if (d != '\\') {
                    text += d;
                    continue;
                }
                // A backslash as the very last byte has nothing to escape. Leaving the loop with
                // `closed` still false reports it as an unterminated string.
                if (position >= source.size()) {
                    break;
                }
                char escaped = source[position++];
                switch (escaped) {
                case '"':
                case '\\':
                    text += escaped;
                    break;
                case 'n':
                    text += '\n';
                    break;
                case 'r':
                    text += '\r';
                    break;
                case 't':
                    text += '\t';
                    break;
                default:
                    // Both the backslash and the character after it have been consumed, so
                    // stepping back two puts the reported range over the whole escape.
                    failCompiling("Expected “\"” but found unknown token.", position - 2, 2);
                }
            }
            if (!closed) {
                failCompiling("Expected “\"” but found end of script.", start, source.size() - start);
            }
            tokens.push_back({ScriptToken::Kind::text, std::move(text), 0, start, position - start});
        } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                   (c == '.' && position + 1 < source.size() &&
                    std::isdigit(static_cast<unsigned char>(source[position + 1])))) {
            auto start = position;
            // Takes digits and dots greedily and checks the number of dots later, so `1.2.3` is
            // reported as one bad token rather than being split into `1.2` and `.3`.
            while (position < source.size() &&
                   (std::isdigit(static_cast<unsigned char>(source[position])) || source[position] == '.')) {
                ++position;
            }
            if (position < source.size() && (source[position] == 'e' || source[position] == 'E')) {
                // The exponent is accepted only when a digit really follows, so a separate index
                // looks ahead first. `2e-3` becomes one number, while `2e` gives the number 2
                // followed by the word `e`, because `position` has not moved.
                auto exponent = position + 1;
                if (exponent < source.size() && (source[exponent] == '+' || source[exponent] == '-')) {
                    ++exponent;
                }
                if (exponent < source.size() && std::isdigit(static_cast<unsigned char>(source[exponent]))) {
                    position = exponent;
                    while (position < source.size() && std::isdigit(static_cast<unsigned char>(source[position]))) {
                        ++position;
                    }
                }
            }
            auto written = source.substr(start, position - start);
            if (std::count(written.begin(), written.end(), '.') > 1) {
                failCompiling("Expected end of line but found unknown token.", start, position - start);
            }
            tokens.push_back({ScriptToken::Kind::number, written, std::strtod(written.c_str(), nullptr), start,
                              position - start});
        } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            auto start = position;
            std::string word;
            while (position < source.size() &&
                   (std::isalnum(static_cast<unsigned char>(source[position])) || source[position] == '_')) {
                // Lowering here is what makes the language ignore case: keywords, variables and
                // record labels are compared in lower case from this point on. Error messages that
                // name a variable therefore show it in lower case.
                word += static_cast<char>(std::tolower(static_cast<unsigned char>(source[position])));
                ++position;
            }
            // The minus sign is its own symbol; primary() joins it to a number. Two minus signs in
            // a row never get this far, since the comment branch above takes them first.
            tokens.push_back({ScriptToken::Kind::word, std::move(word), 0, start, position - start});
        } else if (std::string("{}(),:-").find(c) != std::string::npos) {
            tokens.push_back({ScriptToken::Kind::symbol, std::string(1, c), 0, position, 1});
            ++position;
        } else {
            failCompiling("Expected expression but found unknown token.", position, 1);
        }
    }
    // Gives the last statement a line end even when the source has no final line break; the helper
    // adds nothing if one is already there.
    lineEnd(source.size());
    tokens.push_back({ScriptToken::Kind::end, "", 0, source.size(), 0});
    return tokens;
}

// Words that are part of the forms and never name a variable.
bool isScriptKeyword(const std::string& word) {
    // Adding a word here stops scripts from using it as a variable or reading it as a property,
    // and it also changes how error messages describe it. Record labels are not checked against
    // this list, so `{count:1}` parses.
    static const char* const keywords[] = {
        "tell", "to", "end", "set", "return", "of", "activate", "make", "new", "open", "close", "every", "window",
        "windows", "document", "application", "app", "id", "count", "item", "keystroke", "using", "true", "false",
        "missing", "value", "front", "first", "if", "then", "else", "repeat", "with", "in", "on", "my", "it",
        "attribute", "process"};
    return std::find_if(std::begin(keywords), std::end(keywords),
                        [&](const char* keyword) { return word == keyword; }) != std::end(keywords);
}

// Describes the token that was found, for the second half of an "Expected … but found …" message.
// Keywords and symbols are quoted as they are, while variable names, numbers and strings are named
// only by their class.
std::string quotedForMessage(const ScriptToken& token) {
    switch (token.kind) {
    case ScriptToken::Kind::end:
        return "end of script";
    case ScriptToken::Kind::lineEnd:
        return "end of line";
    case ScriptToken::Kind::text:
        return "“\"”";
    case ScriptToken::Kind::number:
        return "number";
    case ScriptToken::Kind::word:
        return isScriptKeyword(token.text) ? "“" + token.text + "”" : "identifier";
    case ScriptToken::Kind::symbol:
        return "“" + token.text + "”";
    }
    return "unknown token";
}

} // namespace

// The default for hosts that offer no UI scripting: any process is answered as one that cannot be
// found, so a script gets an ordinary runtime error.
NSAppleEventDescriptorRef AppleScriptHost::windowAttribute(const std::string& process, std::int32_t,
                                                           const std::string&) {
    throw AppleScriptError("System Events got an error: Can’t get process \"" + process + "\".", cannotGetNumber);
}

void AppleScriptHost::setWindowAttribute(const std::string& process, std::int32_t, const std::string&,
                                         const NSAppleEventDescriptorRef&) {
    throw AppleScriptError("System Events got an error: Can’t get process \"" + process + "\".", cannotGetNumber);
}

// The wording used inside error messages, such as `application "Name"` or `application id "…"`,
// following the form the script used.
std::string AppleScriptApplication::described() const {
    return byIdentifier ? "application id \"" + text + "\"" : "application \"" + text + "\"";
}

// One node for every form of expression, with `kind` deciding which fields count. A list or record
// fills `items`; a record also fills `labels`, one for each item in the same order. `operand` is
// what a property, item or count is taken from, and `index` is the position for an item, a window
// id or an attribute.
struct ScriptExpression {
    enum class Kind {
        literal, list, record, variable, property, item, windowID, everyWindowID, windowCount, count, attribute
    };
    Kind kind = Kind::literal;
    NSAppleEventDescriptorRef literal;
    std::vector<std::shared_ptr<ScriptExpression>> items;
    std::vector<std::string> labels;
    std::string name;
    std::shared_ptr<ScriptExpression> operand;
    std::shared_ptr<ScriptExpression> index;
    // An attribute of a process's window (System Events): the attribute in `name`, the window's position in
    // `index`, the process when the reference names it.
    std::optional<std::string> process;
};
using ScriptExpressionRef = std::shared_ptr<ScriptExpression>;

// One parsed command. A tell has a `body` and exactly one of `application` and `process`; the
// interpreter depends on that when it decides which stack to push. `expression` stays null for a
// bare `return`.
struct AppleScriptProgram::Statement {
    enum class Kind {
        tell, activate, makeNew, open, closeEvery, keystroke, set, setAttribute, returnValue, expression
    };
    Kind kind = Kind::expression;
    std::optional<AppleScriptApplication> application;
    // `tell process "Name"`, inside System Events.
    std::optional<std::string> process;
    // The attribute a `set value of attribute …` changes (an `attribute` expression).
    std::shared_ptr<ScriptExpression> attribute;
    std::vector<std::shared_ptr<Statement>> body;
    ScriptExpressionRef expression;
    std::string name;
    std::uint64_t modifierFlags = 0;
};

AppleScriptProgram::~AppleScriptProgram() = default;

namespace {

using Statement = AppleScriptProgram::Statement;
using StatementRef = std::shared_ptr<Statement>;

// Recursive descent over the token list with a single cursor and no backtracking: each choice is
// made by peeking, at most two tokens ahead, before anything is taken.
class ScriptParser {
public:
    explicit ScriptParser(std::vector<ScriptToken> tokens) : tokens_(std::move(tokens)) {}

    std::vector<StatementRef> script() {
        // At the top level block() comes back only at the end token, so the check that follows
        // guards this contract should block() change.
        auto statements = block(false);
        if (peek().kind != ScriptToken::Kind::end) {
            unexpected("end of script");
        }
        return statements;
    }

private:
    const ScriptToken& peek(std::size_t ahead = 0) const {
        // Lookahead past the end is clamped to the last token, so the parser may ask for a word
        // two places ahead near the end of a script without testing the size first.
        return tokens_[std::min(position_ + ahead, tokens_.size() - 1)];
    }
    const ScriptToken& take() {
        const auto& token = tokens_[position_];
        // The cursor never moves beyond the end token, so taking it again is harmless. The
        // returned reference points into a list that is not changed while parsing, so it stays
        // valid after the cursor moves on.
        if (position_ + 1 < tokens_.size()) {
            ++position_;
        }
        return token;
    }
    bool isWord(const char* word, std::size_t ahead = 0) const {
        return peek(ahead).kind == ScriptToken::Kind::word && peek(ahead).text == word;
    }
    bool isSymbol(const char* symbol) const {
        return peek().kind == ScriptToken::Kind::symbol && peek().text == symbol;
    }
    // Reports the token under the cursor, so it has to be called before that token is taken;
    // otherwise the message and range would describe the next one.
    [[noreturn]] void unexpected(const std::string& expected) const {
        failCompiling("Expected " + expected + " but found " + quotedForMessage(peek()) + ".", peek().offset,
                      peek().length);
    }
    void expectWord(const char* word) {
        if (!isWord(word)) {
            unexpected(std::string("“") + word + "”");
        }
        take();
    }
    void expectSymbol(const char* symbol) {
        if (!isSymbol(symbol)) {
            unexpected(std::string("“") + symbol + "”");
        }
        take();
    }
    void skipLineEnds() {
        while (peek().kind == ScriptToken::Kind::lineEnd) {
            take();
        }
    }
    // Only checks and does not consume. The line end is left for skipLineEnds() in block(), which
    // lets a nested tell and the block around it both test the same token.
    void endOfStatement() {
        if (peek().kind != ScriptToken::Kind::lineEnd && peek().kind != ScriptToken::Kind::end) {
            unexpected("end of line");
        }
    }

    // Statements up to "end" (inside a tell block) or the end of the script.
    std::vector<StatementRef> block(bool insideTell) {
        std::vector<StatementRef> statements;
        while (true) {
            skipLineEnds();
            if (peek().kind == ScriptToken::Kind::end) {
                // Running out of script inside a tell means its `end tell` is missing, while at
                // the top level it is the normal way to finish.
                if (insideTell) {
                    unexpected("“end tell”");
                }
                return statements;
            }
            if (isWord("end")) {
                if (!insideTell) {
                    unexpected("expression");
                }
                take();
                // The word `tell` is optional here, so a plain `end` closes the block too.
                if (isWord("tell")) {
                    take();
                }
                endOfStatement();
                return statements;
            }
            statements.push_back(statement());
            endOfStatement();
        }
    }

    // Picks the form from the leading word or words and leaves the cursor on the token after the
    // statement. Anything that starts with no known command word is parsed as an expression, whose
    // value becomes the script's result.
    StatementRef statement() {
        auto made = std::make_shared<Statement>();
        if (isWord("tell")) {
            take();
            made->kind = Statement::Kind::tell;
            if (isWord("process")) {
                take();
                if (peek().kind != ScriptToken::Kind::text) {
                    unexpected("process name");
                }
                made->process = take().text;
            } else {
                made->application = application();
            }
            // With `to`, the body is exactly one statement on the same line and no `end` is
            // expected. That statement may itself be a tell, so `tell application "A" to tell
            // application "B" to activate` nests two levels. Without `to`, the body runs over the
            // following lines up to `end`.
            if (isWord("to")) {
                take();
                made->body.push_back(statement());
            } else {
                endOfStatement();
                made->body = block(true);
            }
        } else if (isWord("activate")) {
            take();
            made->kind = Statement::Kind::activate;
        } else if (isWord("make")) {
            take();
            expectWord("new");
            // Window and document are both accepted and give the same statement; which of the two
            // was written is not recorded.
            if (!isWord("window") && !isWord("document")) {
                unexpected("class name");
            }
            take();
            made->kind = Statement::Kind::makeNew;
        } else if (isWord("open")) {
            take();
            made->kind = Statement::Kind::open;
            made->expression = expression();
        } else if (isWord("close")) {
            take();
            if (isWord("every")) {
                take();
                expectWord("window");
            } else {
                expectWord("windows");
            }
            made->kind = Statement::Kind::closeEvery;
        } else if (isWord("keystroke")) {
            take();
            made->kind = Statement::Kind::keystroke;
            made->expression = expression();
            if (isWord("using")) {
                take();
                // Several modifiers need braces and are combined with OR, so `using {command down,
                // shift down}` gives 0x100000 | 0x20000 = 0x120000. A single modifier may stand
                // without braces.
                if (isSymbol("{")) {
                    take();
                    made->modifierFlags |= modifier();
                    while (isSymbol(",")) {
                        take();
                        made->modifierFlags |= modifier();
                    }
                    expectSymbol("}");
                } else {
                    made->modifierFlags = modifier();
                }
            }
        } else if (isWord("set") && isWord("value", 1) && isWord("of", 2)) {
            take();
            take();
            take();
            made->kind = Statement::Kind::setAttribute;
            made->attribute = attributeReference();
            expectWord("to");
            made->expression = expression();
        } else if (isWord("set")) {
            take();
            // Refusing keywords keeps a script from storing a variable that it could never read
            // back, because primary() does not accept them as variables either.
            if (peek().kind != ScriptToken::Kind::word || isScriptKeyword(peek().text)) {
                unexpected("variable name");
            }
            made->name = take().text;
            expectWord("to");
            made->kind = Statement::Kind::set;
            made->expression = expression();
        } else if (isWord("return")) {
            take();
            made->kind = Statement::Kind::returnValue;
            if (peek().kind != ScriptToken::Kind::lineEnd && peek().kind != ScriptToken::Kind::end) {
                made->expression = expression();
            }
        } else {
            made->kind = Statement::Kind::expression;
            made->expression = expression();
        }
        return made;
    }

    // Parses the target of a tell. The text is kept as written, with its case, since it is handed
    // to the host and shown in messages.
    AppleScriptApplication application() {
        if (!isWord("application") && !isWord("app")) {
            unexpected("“application”");
        }
        take();
        AppleScriptApplication target;
        if (isWord("id")) {
            take();
            target.byIdentifier = true;
        }
        if (peek().kind != ScriptToken::Kind::text) {
            unexpected("application name");
        }
        target.text = take().text;
        return target;
    }

    std::uint64_t modifier() {
        static const std::map<std::string, std::uint64_t> flags{
            {"command", 0x100000}, {"shift", 0x20000}, {"option", 0x80000}, {"control", 0x40000}};
        if (peek().kind != ScriptToken::Kind::word || !flags.contains(peek().text)) {
            unexpected("modifier");
        }
        auto flag = flags.at(take().text);
        // `down` is required after each modifier name, so `using command` alone is a compile
        // error.
        expectWord("down");
        return flag;
    }

    // attribute "AXName" of window <n> | front window [of process "Name"]
    ScriptExpressionRef attributeReference() {
        auto made = std::make_shared<ScriptExpression>();
        made->kind = ScriptExpression::Kind::attribute;
        expectWord("attribute");
        if (peek().kind != ScriptToken::Kind::text) {
            unexpected("attribute name");
        }
        made->name = take().text;
        expectWord("of");
        if (isWord("front") || isWord("first")) {
            take();
            expectWord("window");
            made->index = literal(NSAppleEventDescriptor::descriptorWithInt32(1));
        } else {
            expectWord("window");
            // The position is read with primary(), not expression(). For `window w of process
            // "P"`, expression() would take `w of` as a property access and then fail on
            // `process`.
            made->index = primary();
        }
        // Without this part `process` stays empty, and the surrounding `tell process` supplies it
        // when the script runs.
        if (isWord("of") && isWord("process", 1)) {
            take();
            take();
            if (peek().kind != ScriptToken::Kind::text) {
                unexpected("process name");
            }
            made->process = take().text;
        }
        return made;
    }

    // Tries the forms built on `of` before plain values. The operand is parsed by calling itself
    // again, so chains group to the right: `item 2 of item 1 of x` takes item 1 of x first and
    // then item 2 of that.
    ScriptExpressionRef expression() {
        if (isWord("value") && isWord("of", 1)) {
            take();
            take();
            return attributeReference();
        }
        auto made = std::make_shared<ScriptExpression>();
        if (isWord("id") && isWord("of", 1)) {
            take();
            take();
            if (isWord("every")) {
                take();
                expectWord("window");
                made->kind = ScriptExpression::Kind::everyWindowID;
            } else if (isWord("windows")) {
                take();
                made->kind = ScriptExpression::Kind::everyWindowID;
            } else if (isWord("front") || isWord("first")) {
                take();
                expectWord("window");
                made->kind = ScriptExpression::Kind::windowID;
                // `front` and `first` are stored as position 1, so the interpreter needs no
                // separate case for them.
                made->index = literal(NSAppleEventDescriptor::descriptorWithInt32(1));
            } else {
                expectWord("window");
                made->kind = ScriptExpression::Kind::windowID;
                made->index = primary();
            }
            return made;
        }
        if (isWord("count")) {
            take();
            if (isWord("of")) {
                take();
            }
            // Must come before the general count: `windows` and `every` are keywords, so
            // expression() would reject them. Other operands, such as `count of {1, 2}`, fall
            // through to it.
            if (isWord("windows") || (isWord("every") && isWord("window", 1))) {
                take();
                if (peek().text == "window") {
                    take();
                }
                made->kind = ScriptExpression::Kind::windowCount;
                return made;
            }
            made->kind = ScriptExpression::Kind::count;
            made->operand = expression();
            return made;
        }
        if (isWord("item")) {
            take();
            made->kind = ScriptExpression::Kind::item;
            // primary() stops before `of`, which is needed as the separator here; expression()
            // would read `n of` in `item n of x` as a property of x.
            made->index = primary();
            expectWord("of");
            made->operand = expression();
            return made;
        }
        // Requires `of` right after the name, so a name standing alone falls through to primary()
        // and is read as a variable.
        if (peek().kind == ScriptToken::Kind::word && !isScriptKeyword(peek().text) && isWord("of", 1)) {
            made->kind = ScriptExpression::Kind::property;
            made->name = take().text;
            take();
            made->operand = expression();
            return made;
        }
        return primary();
    }

    static ScriptExpressionRef literal(NSAppleEventDescriptorRef value) {
        auto made = std::make_shared<ScriptExpression>();
        made->literal = std::move(value);
        return made;
    }

    // The value decides the type, not the way it was written: `3`, `3.0` and `3e0` all become a
    // 32-bit integer. Fractions and whole numbers beyond 536870911 in size become doubles, and so
    // cannot serve as positions, which must be integers.
    static NSAppleEventDescriptorRef numberDescriptor(double value) {
        if (value == std::floor(value) && std::fabs(value) <= 536870911) {
            return NSAppleEventDescriptor::descriptorWithInt32(static_cast<std::int32_t>(value));
        }
        return NSAppleEventDescriptor::descriptorWithDouble(value);
    }

    // Parses a value that does not need a following `of`. Branches that match return at once; all
    // others break out to the shared error at the end, with the cursor still on the offending
    // token.
    ScriptExpressionRef primary() {
        const auto& token = peek();
        switch (token.kind) {
        case ScriptToken::Kind::text:
            return literal(NSAppleEventDescriptor::descriptorWithString(take().text));
        case ScriptToken::Kind::number:
            return literal(numberDescriptor(take().number));
        case ScriptToken::Kind::symbol:
            // The sign is applied before the choice between integer and double. Only a number may
            // follow it, so `-x` is a compile error.
            if (token.text == "-" && peek(1).kind == ScriptToken::Kind::number) {
                take();
                return literal(numberDescriptor(-take().number));
            }
            if (token.text == "(") {
                take();
                auto inner = expression();
                expectSymbol(")");
                return inner;
            }
            if (token.text == "{") {
                return listOrRecord();
            }
            break;
        case ScriptToken::Kind::word:
            if (token.text == "true" || token.text == "false") {
                return literal(NSAppleEventDescriptor::descriptorWithBoolean(take().text == "true"));
            }
            if (token.text == "missing" && isWord("value", 1)) {
                take();
                take();
                return literal(NSAppleEventDescriptor::missingValueDescriptor());
            }
            // Whether the variable exists is not checked here; an undefined one is reported only
            // when the run reaches it.
            if (!isScriptKeyword(token.text)) {
                auto made = std::make_shared<ScriptExpression>();
                made->kind = ScriptExpression::Kind::variable;
                made->name = take().text;
                return made;
            }
            break;
        default:
            break;
        }
        unexpected("expression");
    }

    // Braces hold either a list or a record, and the first entry decides: a word followed by a
    // colon makes it a record, and every entry then needs a label. Empty braces give an empty
    // list. Mixed entries fail, as does a trailing comma, because another entry must follow each
    // comma.
    ScriptExpressionRef listOrRecord() {
        expectSymbol("{");
        auto made = std::make_shared<ScriptExpression>();
        made->kind = ScriptExpression::Kind::list;
        if (isSymbol("}")) {
            take();
            return made;
        }
        bool record = peek().kind == ScriptToken::Kind::word && peek(1).kind == ScriptToken::Kind::symbol &&
                      peek(1).text == ":";
        if (record) {
            made->kind = ScriptExpression::Kind::record;
        }
        while (true) {
            if (record) {
                if (peek().kind != ScriptToken::Kind::word) {
                    unexpected("property name");
                }
                made->labels.push_back(take().text);
                expectSymbol(":");
            }
            made->items.push_back(expression());
            if (!isSymbol(",")) {
                break;
            }
            take();
        }
        expectSymbol("}");
        return made;
    }

    std::vector<ScriptToken> tokens_;
    std::size_t position_ = 0;
};

// Thrown by `return` to leave any number of nested tells at once; run() catches it and uses its
// value as the result.
struct ScriptReturn {
    NSAppleEventDescriptorRef value;
};

// Carries out the statement tree for one run. Variables, targets and the last result live in the
// object, so nothing is carried over from one run to another. Variables belong to the whole
// script: a value set inside a tell can be read after it.
class ScriptRun {
public:
    explicit ScriptRun(std::shared_ptr<AppleScriptHost> host) : host_(std::move(host)) {}

    NSAppleEventDescriptorRef run(const std::vector<StatementRef>& statements) {
        try {
            execute(statements);
        } catch (const ScriptReturn& returned) {
            return returned.value;
        }
        // Without a `return`, the script's result is the value of its last statement. Commands
        // such as open clear it, so a script that ends with one gives the null descriptor instead
        // of an older value.
        return result_ ? result_ : NSAppleEventDescriptor::nullDescriptor();
    }

private:
    // Matches the name or the identifier without regard to case, depending on which form the tell
    // used; a name written after `application id` does not count.
    static bool isSystemEvents(const AppleScriptApplication& application) {
        std::string lowered;
        for (char c : application.text) {
            lowered += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        return application.byIdentifier ? lowered == "com.apple.systemevents" : lowered == "system events";
    }

    // The application is used only for the error text; one host serves every target. Asking for it
    // as late as this lets a script that touches no application run without a host.
    AppleScriptHost& host(const AppleScriptApplication& application) const {
        if (!host_) {
            throw AppleScriptError("Can’t get " + application.described() + ".", cannotGetNumber);
        }
        return *host_;
    }

    // The application the command goes to; System Events only types.
    const AppleScriptApplication& target(const char* what) const {
        if (targets_.empty()) {
            throw AppleScriptError(std::string("Can’t ") + what + ".", cannotMakeNumber);
        }
        if (isSystemEvents(targets_.back())) {
            throw AppleScriptError(std::string("System Events got an error: Can’t ") + what + ".", cannotGetNumber);
        }
        return targets_.back();
    }

    void execute(const std::vector<StatementRef>& statements) {
        for (const auto& statement : statements) {
            execute(*statement);
        }
    }

    void execute(const Statement& statement) {
        switch (statement.kind) {
        case Statement::Kind::tell: {
            // A process can only be addressed directly inside a tell to System Events, so this is
            // checked before anything is pushed and a failure leaves the stacks as they were.
            if (statement.process && (targets_.empty() || !isSystemEvents(targets_.back()))) {
                throw AppleScriptError("Can’t get process \"" + *statement.process + "\".", cannotGetNumber);
            }
            if (statement.process) {
                processes_.push_back(*statement.process);
            } else {
                targets_.push_back(*statement.application);
                // The processes System Events was told about outside this tell are not this application's.
                processesOutside_.push_back(processes_.size());
            }
            // Undoes exactly what was pushed above. It has to run on both the normal and the
            // throwing path, and a `return` inside the body also takes the throwing one.
            auto leave = [&] {
                if (statement.process) {
                    processes_.pop_back();
                } else {
                    targets_.pop_back();
                    processesOutside_.pop_back();
                }
            };
            try {
                execute(statement.body);
            } catch (...) {
                leave();
                throw;
            }
            leave();
            return;
        }
        case Statement::Kind::setAttribute: {
            const auto& reference = *statement.attribute;
            auto value = evaluate(*statement.expression);
            // This call checks that the current target is System Events, so `targets_.back()` on
            // the next line needs no test of its own. The new value is evaluated before it, so an
            // error in that expression is the one reported first.
            auto [process, window] = windowOfProcess(reference);
            host(targets_.back()).setWindowAttribute(process, window, reference.name, value);
            result_ = nullptr;
            return;
        }
        case Statement::Kind::activate:
            // Outside a tell block it brings this script's own application forward: nothing to do here.
            if (!targets_.empty() && !isSystemEvents(targets_.back())) {
                host(targets_.back()).activate(targets_.back());
            }
            result_ = nullptr;
            return;
        case Statement::Kind::makeNew: {
            const auto& application = target("make class window");
            host(application).makeNewWindow(application);
            result_ = nullptr;
            return;
        }
        case Statement::Kind::open: {
            // The target is checked before the operand is evaluated, so an `open` outside any tell
            // fails for that reason even when its argument is faulty too.
            const auto& application = target("open");
            auto value = evaluate(*statement.expression);
            host(application).open(application, texts(value));
            result_ = nullptr;
            return;
        }
        case Statement::Kind::closeEvery: {
            const auto& application = target("close every window");
            host(application).closeEveryWindow(application);
            result_ = nullptr;
            return;
        }
        case Statement::Kind::keystroke: {
            if (targets_.empty() || !isSystemEvents(targets_.back())) {
                throw AppleScriptError("Can’t continue keystroke.", cannotGetNumber);
            }
            auto value = evaluate(*statement.expression);
            // Tested before the string is dereferenced on the host call; a number is refused here
            // and not converted to text.
            if (value->descriptorType() != typeUnicodeText) {
                throw AppleScriptError("Can’t make keystroke into type text.", wrongTypeNumber);
            }
            host(targets_.back()).keystroke(*value->stringValue(), statement.modifierFlags);
            result_ = nullptr;
            return;
        }
        case Statement::Kind::set:
            // Since C++17 the right side of an assignment is evaluated first. `set x to x` with x
            // undefined therefore raises the undefined-variable error, before the subscript could
            // create an empty entry.
            variables_[statement.name] = evaluate(*statement.expression);
            result_ = variables_[statement.name];
            return;
        case Statement::Kind::returnValue:
            throw ScriptReturn{statement.expression ? evaluate(*statement.expression)
                                                    : NSAppleEventDescriptor::nullDescriptor()};
        case Statement::Kind::expression:
            result_ = evaluate(*statement.expression);
            return;
        }
    }

    // Lets `open` take one text or a list of texts. One entry of another type rejects the whole
    // list, so the host is never called with part of it.
    static std::vector<std::string> texts(const NSAppleEventDescriptorRef& value) {
        std::vector<std::string> items;
        if (value->descriptorType() == typeAEList) {
            for (std::int64_t index = 1; index <= value->numberOfItems(); ++index) {
                auto item = value->atIndex(index);
                if (item->descriptorType() != typeUnicodeText) {
                    throw AppleScriptError("Can’t make some data into the expected type.", wrongTypeNumber);
                }
                items.push_back(*item->stringValue());
            }
        } else if (value->descriptorType() == typeUnicodeText) {
            items.push_back(*value->stringValue());
        } else {
            throw AppleScriptError("Can’t make some data into the expected type.", wrongTypeNumber);
        }
        return items;
    }

    static NSAppleEventDescriptorRef windowNumber(std::uint32_t id) {
        // Ids up to 2147483647 fit a signed 32-bit integer. A larger one, such as 3000000000,
        // would turn negative in the cast, so it is given as a double, which holds any 32-bit
        // value exactly.
        if (id <= static_cast<std::uint32_t>(INT32_MAX)) {
            return NSAppleEventDescriptor::descriptorWithInt32(static_cast<std::int32_t>(id));
        }
        return NSAppleEventDescriptor::descriptorWithDouble(id);
    }

    // A position counted from 1, or from the end when negative.
    static std::optional<std::int64_t> position(const NSAppleEventDescriptorRef& index, std::int64_t count) {
        // Doubles are refused even when whole; numberDescriptor() already gives integers for the
        // whole numbers a script would normally count with.
        if (index->descriptorType() != typeSInt32) {
            return std::nullopt;
        }
        std::int64_t value = index->int32Value();
        if (value < 0) {
            // With 3 items, -1 becomes 3 + 1 - 1 = 3, the last one, and -3 becomes 1. -4 becomes
            // 0, which the range check rejects just like a written 0. An empty list has no valid
            // position at all.
            value = count + 1 + value;
        }
        if (value < 1 || value > count) {
            return std::nullopt;
        }
        return value;
    }

    // Computes a value by walking the expression tree and calling itself for the parts. Window
    // ids, window counts and attributes are asked of the host each time they are evaluated, so two
    // reads in one script may differ after a command in between.
    NSAppleEventDescriptorRef evaluate(const ScriptExpression& expression) {
        switch (expression.kind) {
        case ScriptExpression::Kind::literal:
            return expression.literal;
        case ScriptExpression::Kind::list: {
            std::vector<NSAppleEventDescriptorRef> items;
            for (const auto& item : expression.items) {
                items.push_back(evaluate(*item));
            }
            return NSAppleEventDescriptor::listDescriptor(std::move(items));
        }
        case ScriptExpression::Kind::record: {
            std::vector<std::pair<std::string, NSAppleEventDescriptorRef>> fields;
            for (std::size_t index = 0; index < expression.items.size(); ++index) {
                fields.emplace_back(expression.labels[index], evaluate(*expression.items[index]));
            }
            return NSAppleEventDescriptor::recordDescriptor(std::move(fields));
        }
        case ScriptExpression::Kind::variable: {
            auto found = variables_.find(expression.name);
            if (found == variables_.end()) {
                throw AppleScriptError("The variable " + expression.name + " is not defined.",
                                       undefinedVariableNumber);
            }
            return found->second;
        }
        case ScriptExpression::Kind::property: {
            auto operand = evaluate(*expression.operand);
            if (operand->descriptorType() == typeAERecord) {
                for (std::int64_t index = 1; index <= operand->numberOfItems(); ++index) {
                    auto label = operand->labelAtIndex(index);
                    // The name was lowered when the source was split into tokens, but a record
                    // that came from the host may have labels in mixed case, so the label is
                    // lowered too. The first matching label wins.
                    if (label && lowered(*label) == expression.name) {
                        return operand->atIndex(index);
                    }
                }
            }
            throw AppleScriptError("Can’t get " + expression.name + " of " + AppleScriptProgram::printed(operand) +
                                       ".",
                                   cannotGetNumber);
        }
        // The list is evaluated before the index. A value that is not a list and a position
        // outside it end in the same error, which prints both parts.
        case ScriptExpression::Kind::item: {
            auto operand = evaluate(*expression.operand);
            auto index = evaluate(*expression.index);
            if (operand->descriptorType() == typeAEList) {
                if (auto at = position(index, operand->numberOfItems())) {
                    return operand->atIndex(*at);
                }
            }
            throw AppleScriptError("Can’t get item " + AppleScriptProgram::printed(index) + " of " +
                                       AppleScriptProgram::printed(operand) + ".",
                                   invalidIndexNumber);
        }
        case ScriptExpression::Kind::windowID: {
            const auto& application = target("get window");
            auto index = evaluate(*expression.index);
            auto ids = host(application).windowIDs(application);
            if (auto at = position(index, static_cast<std::int64_t>(ids.size()))) {
                // Script positions count from 1 and the vector from 0. `front window` arrives here
                // as position 1, so it means the first id in the host's list.
                return windowNumber(ids[static_cast<std::size_t>(*at - 1)]);
            }
            throw AppleScriptError("Can’t get window " + AppleScriptProgram::printed(index) + " of " +
                                       application.described() + ". Invalid index.",
                                   invalidIndexNumber);
        }
        case ScriptExpression::Kind::everyWindowID: {
            const auto& application = target("get every window");
            std::vector<NSAppleEventDescriptorRef> items;
            for (auto id : host(application).windowIDs(application)) {
                items.push_back(windowNumber(id));
            }
            return NSAppleEventDescriptor::listDescriptor(std::move(items));
        }
        case ScriptExpression::Kind::windowCount: {
            const auto& application = target("count windows");
            return NSAppleEventDescriptor::descriptorWithInt32(
                static_cast<std::int32_t>(host(application).windowIDs(application).size()));
        }
        case ScriptExpression::Kind::attribute: {
            auto [process, window] = windowOfProcess(expression);
            return host(targets_.back()).windowAttribute(process, window, expression.name);
        }
        case ScriptExpression::Kind::count: {
            auto operand = evaluate(*expression.operand);
            if (operand->descriptorType() == typeAEList || operand->descriptorType() == typeAERecord) {
                return NSAppleEventDescriptor::descriptorWithInt32(static_cast<std::int32_t>(operand->numberOfItems()));
            }
            if (operand->descriptorType() == typeUnicodeText) {
                return NSAppleEventDescriptor::descriptorWithInt32(
                    static_cast<std::int32_t>(operand->stringValue()->size()));
            }
            throw AppleScriptError("Can’t get count of " + AppleScriptProgram::printed(operand) + ".",
                                   cannotGetNumber);
        }
        }
        return NSAppleEventDescriptor::nullDescriptor();
    }

    // The process and window position an attribute reference names: UI scripting is System Events'.
    std::pair<std::string, std::int32_t> windowOfProcess(const ScriptExpression& reference) {
        if (targets_.empty() || !isSystemEvents(targets_.back())) {
            throw AppleScriptError("Can’t get attribute \"" + reference.name + "\".", cannotGetNumber);
        }
        // Only processes pushed since the innermost application tell may be used. If System Events
        // is told again inside `tell process "A"`, the mark is 1 and the stack also holds 1, so
        // "A" does not apply there.
        std::size_t outside = processesOutside_.empty() ? 0 : processesOutside_.back();
        // A process named in the reference itself takes precedence over the surrounding `tell
        // process`.
        std::optional<std::string> process = reference.process;
        if (!process && processes_.size() > outside) {
            process = processes_.back();
        }
        auto index = evaluate(*reference.index);
        if (!process || index->descriptorType() != typeSInt32) {
            throw AppleScriptError("System Events got an error: Can’t get window " + AppleScriptProgram::printed(index) +
                                       ".",
                                   cannotGetNumber);
        }
        // The position goes to the host as evaluated, without the range check and counting from
        // the end that `item` and `id of window` get from position(), because the number of
        // windows is not known here.
        return {*process, index->int32Value()};
    }

    static std::string lowered(const std::string& text) {
        std::string result;
        for (char c : text) {
            result += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        return result;
    }

    std::shared_ptr<AppleScriptHost> host_;
    std::vector<AppleScriptApplication> targets_;
    // The processes told about inside System Events, innermost last; for each application tell, how many of them
    // were told about outside it.
    std::vector<std::string> processes_;
    // Has one entry for each entry of `targets_`, pushed and popped together with it.
    std::vector<std::size_t> processesOutside_;
    std::map<std::string, NSAppleEventDescriptorRef> variables_;
    NSAppleEventDescriptorRef result_;
};

} // namespace

// Returns null on failure and fills `error`; on success `error` is left untouched. All of the
// source is split into tokens before parsing starts, so a bad character on the last line is
// reported ahead of a grammar mistake on the first.
std::shared_ptr<AppleScriptProgram> AppleScriptProgram::compile(const std::string& source, CompileError& error) {
    try {
        ScriptParser parser(scriptTokens(source));
        auto program = std::shared_ptr<AppleScriptProgram>(new AppleScriptProgram());
        program->statements_ = parser.script();
        return program;
    } catch (const ScriptCompileFailure& failure) {
        error = failure.error;
        return nullptr;
    }
}

// The statements are only read, so one compiled program can be run repeatedly, each time with its
// own state. Runtime failures leave here as AppleScriptError; they are not turned into a return
// value. The host may be null as long as the script needs no application.
NSAppleEventDescriptorRef AppleScriptProgram::run(const std::shared_ptr<AppleScriptHost>& host) const {
    ScriptRun running(host);
    return running.run(statements_);
}

// Renders a value as plain text for messages and results. Lists and records are joined with commas
// and get no braces, so nesting does not show: a list inside a list reads as one flat row, and an
// empty list gives an empty string.
std::string AppleScriptProgram::printed(const NSAppleEventDescriptorRef& result) {
    if (!result) {
        return "";
    }
    switch (result->descriptorType()) {
    case typeAEList:
    case typeAERecord: {
        std::string text;
        for (std::int64_t index = 1; index <= result->numberOfItems(); ++index) {
            if (index > 1) {
                text += ", ";
            }
            // List entries have no label and print as the bare value; record fields print as
            // `label:value`.
            if (auto label = result->labelAtIndex(index)) {
                text += *label + ":";
            }
            text += printed(result->atIndex(index));
        }
        return text;
    }
    case typeType:
        return "missing value";
    default:
        return result->stringValue().value_or("");
    }
}

// MARK: The installed host

namespace {

// The mutex guards both other members, which must change together so that a token always matches
// the installation it was issued for.
struct InstalledAppleScriptHost {
    std::mutex mutex;
    std::shared_ptr<AppleScriptHost> host;
    std::uint64_t token = 0;
};

InstalledAppleScriptHost& installedAppleScriptHostSlot() {
    // A function-local static is created on first use, and the language makes that creation
    // thread-safe, so the slot is ready even when it is first reached during the start-up of other
    // static objects.
    static InstalledAppleScriptHost slot;
    return slot;
}

} // namespace

// Replaces any earlier host and returns a token that identifies this installation. Tokens start at
// 1. The old host may be destroyed here while the lock is held, so a host's destructor must not
// call these functions.
std::uint64_t installAppleScriptHost(std::shared_ptr<AppleScriptHost> host) {
    auto& slot = installedAppleScriptHostSlot();
    std::lock_guard lock(slot.mutex);
    slot.host = std::move(host);
    return ++slot.token;
}

void clearAppleScriptHost(std::uint64_t token) {
    auto& slot = installedAppleScriptHostSlot();
    std::lock_guard lock(slot.mutex);
    // Only the latest installation can be cleared. If A gets token 1 and B then gets 2, a late
    // clear with 1 does nothing and B stays. The token is kept after clearing, so the next
    // installation still gets a new number.
    if (slot.token == token) {
        slot.host.reset();
    }
}

// Hands out shared ownership, so a caller may go on using the host after another thread has
// cleared or replaced it. The result is null when none is installed.
std::shared_ptr<AppleScriptHost> installedAppleScriptHost() {
    auto& slot = installedAppleScriptHostSlot();
    std::lock_guard lock(slot.mutex);
    return slot.host;
}
