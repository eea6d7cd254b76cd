/*
 * Turns the words of a command line into a `CLIInvocation`, or throws when they make no valid
 * request. `parse` drives the work: `tokenize` separates options from positionals without knowing
 * the command, version and help requests are answered early, and `matchCommand` finds the table
 * row that the remaining checks go by. `buildArguments` and `assignPositional` then convert text
 * into typed fields, and a layout is read from its file or from standard input. `validate` comes
 * last, once every field is in place. Refusals of the input are `CLIError`s, while a layout file
 * that cannot be opened or read surfaces as a `CocoaError`.
 */
#include "VantrelCLI/Grammar/VantrelCommandParser.hpp"

#include "VantrelCLI/Model/TextLists.hpp"
#include "VantrelCLI/Reply/CLIError.hpp"
#include "VantrelCLI/Reply/CLIJSON.hpp"
#include "VantrelCLI/Transport/VantrelCLISocketLocation.hpp"

#include "Platform/Foundation/Coding/DecodingError.hpp"
#include "Platform/Foundation/Errors/CocoaError.hpp"
#include "Platform/Foundation/Files/FileDescriptor.hpp"
#include "Platform/Foundation/Formatting/TextOperations.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace VantrelCLI::VantrelCommandParser {
namespace {

constexpr double defaultTimeout = 30;
// In seconds, like the default above. The refusal in `timeout` spells the number out, so the two
// must change together.
constexpr double longestTimeout = 3600;

CLIError invalid(std::string message) {
    return CLIError::invalidArgument(std::move(message));
}

// Outside input as a message quotes it: invalid UTF-8 becomes U+FFFD, so the reply can always be printed and
// encoded.
std::string printable(std::string_view input) {
    return Foundation::decodingUTF8(input);
}

// Absent and empty stay distinct: an option that was not given yields nothing, while `--app=`
// yields an empty string.
std::optional<std::string> optionValue(const OptionMap& options, std::string_view name) {
    auto found = options.find(name);
    if (found == options.end()) {
        return std::nullopt;
    }
    return found->second;
}

// A number in the C library's syntax and the C locale (decimal, exponent, hexadecimal, infinities), over the
// whole text and without leading white space, whatever the process's locale.
std::optional<double> number(std::string_view text) {
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front())) != 0) {
        return std::nullopt;
    }
    // Created once and kept for the process, so parsing neither depends on the global locale nor
    // changes it.
    static const locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", nullptr);
    // `strtod_l` needs a terminating zero, which a view into a longer text does not have: for
    // "500ms" the view covers "500" while the bytes run on.
    std::string terminated(text);
    char* end = nullptr;
    double value = ::strtod_l(terminated.c_str(), &end, cLocale);
    // The conversion stops at the first character it cannot use, so anything left over, as in
    // "1.5x", refuses the text. Infinities and NaN do pass, as does "1e999", which overflows to
    // infinity, so callers test for finiteness themselves.
    if (end != terminated.c_str() + terminated.size()) {
        return std::nullopt;
    }
    return value;
}

// A decimal integer: an optional sign, then digits only, within 64 bits.
std::optional<std::int64_t> decimalInteger(std::string_view text) {
    // `std::from_chars` does not accept a leading plus, so it is taken off here.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    std::string_view digits = text.starts_with('-') ? text.substr(1) : text;
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) {
            return std::isdigit(static_cast<unsigned char>(c)) != 0;
        })) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Digits alone do not ensure a fit: 9223372036854775808 is one above the 64-bit maximum and
    // comes back as an error instead of a wrapped value.
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// The command line split by form alone: options by name without their dashes, each at most once,
// and the other words in the order typed.
struct Tokens {
    OptionMap options;
    std::vector<std::string> positionals;
};

// Accepts `--name=value`, `--name value` and bare flags. Options may stand anywhere among the
// positionals, and unknown names are kept for `parse` to refuse once the command is known.
Tokens tokenize(const std::vector<std::string>& arguments) {
    Tokens tokens;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::string& word = arguments[index];
        // Assigned rather than inserted, so repeating -h does no harm. Other words with a single
        // dash fall through and become positionals.
        if (word == "-h") {
            tokens.options["help"] = "true";
            continue;
        }
        if (!word.starts_with("--")) {
            tokens.positionals.push_back(word);
            continue;
        }
        std::string_view body = std::string_view(word).substr(2);
        auto equals = body.find('=');
        // Splitting happens at the first '=' alone, so `--title-contains=a=b` keeps "a=b" as its
        // value. Without an '=' the position is `npos`, and the name is the whole body.
        std::string name(body.substr(0, equals));
        if (tokens.options.contains(name)) {
            throw invalid("Repeated option --" + printable(name) + ".");
        }
        if (equals != std::string_view::npos) {
            // A flag written with a value lands here as well, and `buildArguments` later refuses
            // it unless the value is "true".
            tokens.options.emplace(std::move(name), std::string(body.substr(equals + 1)));
        } else if (isFlagOption(name)) {
            tokens.options.emplace(std::move(name), "true");
        } else {
            // A word with a single dash (-5, -h) is a value; a "--" word is the next option.
            if (index + 1 >= arguments.size() || arguments[index + 1].starts_with("--")) {
                throw invalid("Missing value for --" + printable(name) + ".");
            }
            // Advancing the index consumes the value, which would otherwise be read again as a
            // positional.
            tokens.options.emplace(std::move(name), arguments[++index]);
        }
    }
    return tokens;
}

// Returns seconds. "500ms" gives 0.001 * 500 = 0.5, while "1.5s" and "1.5" both give 1.5.
double timeout(const OptionMap& options) {
    auto text = optionValue(options, "timeout");
    if (!text) {
        return defaultTimeout;
    }
    std::string_view amount = *text;
    double unit = 1;
    // Tested before "s", because "500ms" ends in "s" too and would leave "500m", which is no
    // number.
    if (amount.ends_with("ms")) {
        unit = 0.001;
        amount.remove_suffix(2);
    } else if (amount.ends_with("s")) {
        amount.remove_suffix(1);
    }
    auto value = number(amount);
    // The limit applies after scaling, so 5000ms counts as 5 seconds and passes. A bare unit
    // leaves an empty amount, which `number` refuses.
    if (!value || !std::isfinite(*value) || *value <= 0 || unit * *value > longestTimeout) {
        throw invalid("Timeout must be a positive duration of at most 3600 seconds.");
    }
    return unit * *value;
}

// The command whose words open the positional list; longer paths first, so no shorter path hides a longer
// one.
const CLICommandDefinition* matchCommand(const std::vector<std::string>& positionals) {
    // Sorted once and kept for the process. The list holds pointers, so the rows behind `all()`
    // have to stay in place for as long.
    static const std::vector<const CLICommandDefinition*> longestFirst = [] {
        std::vector<const CLICommandDefinition*> rows;
        for (const auto& definition : CLICommandDefinition::all()) {
            rows.push_back(&definition);
        }
        std::stable_sort(rows.begin(), rows.end(), [](const auto* first, const auto* second) {
            // Length in characters is enough: a path that extends another by further words is
            // longer than it, and so is tried first.
            return first->path.size() > second->path.size();
        });
        return rows;
    }();
    for (const auto* definition : longestFirst) {
        if (definition->matches(positionals)) {
            return definition;
        }
    }
    return nullptr;
}

// An absent option yields nothing, and a word that `E` does not know throws the given refusal, so
// callers can tell the two apart.
template <class E>
std::optional<E> enumeratedOption(const OptionMap& options, std::string_view name,
                                  const std::string& refusal) {
    auto text = optionValue(options, name);
    if (!text) {
        return std::nullopt;
    }
    auto value = fromRawValue<E>(*text);
    if (!value) {
        throw invalid(refusal);
    }
    return value;
}

// Converts option text into typed arguments. It looks up every option whatever the command, which
// works because `parse` has already refused names that the command does not take; options not
// given leave their fields at the default or absent. The command itself matters for just the frame
// and the placement.
CLIArguments buildArguments(const CLICommandDefinition& command, const OptionMap& options) {
    CLIArguments arguments;
    arguments.window = optionValue(options, "window");
    arguments.from = optionValue(options, "from");
    arguments.desktop = optionValue(options, "desktop");
    arguments.display = optionValue(options, "display");
    // "around" names the same layout unit as "target".
    arguments.target = optionValue(options, "target");
    // When both are given, "target" wins.
    if (!arguments.target) {
        arguments.target = optionValue(options, "around");
    }
    arguments.relativeTo = optionValue(options, "relative-to");
    arguments.first = optionValue(options, "first");
    arguments.second = optionValue(options, "second");
    arguments.active = optionValue(options, "active");
    arguments.anchor = optionValue(options, "anchor");
    arguments.app = optionValue(options, "app");
    arguments.titleContains = optionValue(options, "title-contains");
    arguments.titleRegex = optionValue(options, "title-regex");
    arguments.direction = optionValue(options, "direction");

    arguments.axis = enumeratedOption<CLIAxis>(options, "axis", "--axis expects horizontal or vertical.");

    if (auto text = optionValue(options, "value")) {
        auto ratio = number(*text);
        if (!ratio || !std::isfinite(*ratio) || *ratio <= 0 || *ratio >= 1) {
            throw invalid("--value expects a finite ratio greater than 0 and less than 1.");
        }
        arguments.ratio = ratio;
    }

    // Must come before the lookups below, which test for the name alone: a flag written as
    // `--follow=false` would otherwise be switched on.
    for (const auto& [name, value] : options) {
        if (isFlagOption(name) && value != "true") {
            throw invalid("--" + name + " is a flag and cannot have a value.");
        }
    }
    arguments.follow = options.contains("follow");
    arguments.allEligible = options.contains("all-eligible");
    arguments.focused = options.contains("focused");
    arguments.includeFullscreen = options.contains("include-fullscreen");
    arguments.activateDesktop = options.contains("activate-desktop");

    if (auto text = optionValue(options, "windows")) {
        auto references = splitAtEvery(*text, ',');
        bool hasEmpty = std::any_of(references.begin(), references.end(),
                                    [](const std::string& reference) { return reference.empty(); });
        // An empty piece, as in "a,,b", is refused instead of dropped, so a slip in the list
        // cannot quietly change which windows are meant.
        if (hasEmpty || containsDuplicates(references)) {
            throw invalid("Window references must be nonempty and unique.");
        }
        arguments.windows = std::move(references);
    }
    if (auto text = optionValue(options, "events")) {
        // Empty pieces are skipped here, unlike in the window list: "window,,mode" asks for two
        // categories. Whether the names are known is left to `validate`.
        for (auto& event : splitAtEvery(*text, ',')) {
            if (!event.empty()) {
                arguments.events.push_back(std::move(event));
            }
        }
    }
    // Three outcomes are kept apart: true, false and not given, the last leaving the field absent
    // so that a command requiring it can notice.
    if (auto text = optionValue(options, "enabled")) {
        if (*text != "true" && *text != "false") {
            throw invalid("--enabled expects true or false.");
        }
        arguments.enabled = *text == "true";
    }
    // Tied to the one operation because `finiteNumber` throws on a missing option; run for other
    // commands, it would refuse each of them for lacking `--x`.
    if (command.operation == CLIOperation::setFrame) {
        double x = finiteNumber("x", options);
        double y = finiteNumber("y", options);
        double width = finiteNumber("width", options);
        double height = finiteNumber("height", options);
        arguments.frame = CLIRect::make(x, y, width, height);
    }
    if (auto text = optionValue(options, "steps")) {
        auto steps = decimalInteger(*text);
        if (!steps || *steps < 1 || *steps > 20) {
            throw invalid("--steps must be between 1 and 20.");
        }
        arguments.steps = *steps;
    }
    // Assigned just when given, so that the field keeps its own default otherwise.
    if (auto style =
            enumeratedOption<CLIStyle>(options, "style", "--style expects auto, columns, or rows.")) {
        arguments.style = *style;
    }
    arguments.orientation =
        enumeratedOption<CLIStyle>(options, "orientation", "--orientation expects columns or rows.");
    // "auto" is a valid word of the shared type, so the conversion above lets it through and it
    // has to be refused here.
    if (arguments.orientation == CLIStyle::auto_) {
        throw invalid("--orientation expects columns or rows.");
    }
    arguments.placement = enumeratedOption<CLIPlacement>(options, "placement", "Invalid placement.");
    // Unmanaged and unknown windows can be listed, never made.
    if (arguments.placement && *arguments.placement != CLIPlacement::tiled &&
        *arguments.placement != CLIPlacement::floating && command.operation != CLIOperation::windows) {
        throw invalid("Invalid placement.");
    }
    arguments.side = enumeratedOption<CLIDirection>(options, "side", "Invalid side.");
    arguments.edge =
        enumeratedOption<CLIDirection>(options, "edge", "--edge expects left, right, up, or down.");
    return arguments;
}

// Stores the positional in the field that the command table names; a trailing '?' there marks it
// as optional. Text that has to be a mode or a UUID is converted here, and references are stored
// as typed.
void assignPositional(const std::string& positional, const std::string& value, CLIArguments& arguments) {
    if (positional == "window" || positional == "window?") {
        arguments.window = value;
    } else if (positional == "group") {
        arguments.group = value;
    } else if (positional == "desktop") {
        arguments.desktop = value;
    } else if (positional == "display") {
        arguments.display = value;
    } else if (positional == "mode?") {
        auto mode = fromRawValue<CLIMode>(value);
        if (!mode) {
            throw invalid("Mode must be flow, snap, or off.");
        }
        arguments.mode = mode;
    } else if (positional == "operation?") {
        auto identifier = Foundation::UUID::fromString(value);
        if (!identifier) {
            throw invalid("Operation ID must be a UUID.");
        }
        arguments.operationId = identifier;
    }
}

CLIError layoutInputTooLarge() {
    return invalid("Layout input exceeds 8 MiB.");
}

// Reads at most one byte past the limit: the size is checked before reading, and a file that grows, or a
// device or pipe without a size, still stops there.
Foundation::Data readLayoutFile(const std::string& path) {
    Foundation::FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.isValid()) {
        throw Foundation::CocoaError::fromErrno(errno, path, false);
    }
    struct stat information {};
    if (::fstat(file.get(), &information) == 0 && S_ISREG(information.st_mode) &&
        static_cast<std::uintmax_t>(information.st_size) > layoutInputLimit) {
        throw layoutInputTooLarge();
    }
    Foundation::Data bytes;
    // The extra byte is how an oversized input is noticed: a result of limit + 1 bytes is returned
    // as it is, and `readLayoutSpec` refuses it.
    bytes.resize(layoutInputLimit + 1);
    std::size_t filled = 0;
    // One read may deliver less than asked for, as pipes often do, so reading goes on until the
    // end of input or a full buffer.
    while (filled < bytes.size()) {
        ssize_t count = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
        if (count < 0) {
            // A signal interrupted the call before it read anything, so it is simply repeated.
            if (errno == EINTR) {
                continue;
            }
            throw Foundation::CocoaError::fromErrno(errno, path, false);
        }
        if (count == 0) {
            break;
        }
        filled += static_cast<std::size_t>(count);
    }
    bytes.resize(filled);
    return bytes;
}

// Gets the layout from the one chosen source and decodes it. The content is checked later by
// `validate`.
CLILayoutSpec readLayoutSpec(const OptionMap& options, const std::optional<Foundation::Data>& standardInput) {
    bool fromFile = options.contains("file");
    // Equal answers mean both sources or neither, so one comparison refuses both mistakes.
    if (fromFile == options.contains("stdin")) {
        throw invalid("Choose exactly one of --file or --stdin.");
    }
    // Standard input is handed in by the caller of `parse`, not read here. If none was handed in,
    // the decoder receives empty data.
    Foundation::Data bytes =
        fromFile ? readLayoutFile(options.find("file")->second) : standardInput.value_or(Foundation::Data());
    // Covers both sources: standard input of any size, and a file that `readLayoutFile` cut off
    // one byte past the limit.
    if (bytes.size() > layoutInputLimit) {
        throw layoutInputTooLarge();
    }
    try {
        return CLIJSON::decoder().decode<CLILayoutSpec>(bytes);
    } catch (const Foundation::DecodingError& error) {
        throw invalid("Invalid layout JSON: " + printable(error.errorDescription()));
    }
}

} // namespace

// Decides in `tokenize` whether an option stands alone or takes the next word as its value.
bool isFlagOption(std::string_view name) {
    return std::find(flagOptions.begin(), flagOptions.end(), name) != flagOptions.end();
}

bool isGlobalOption(std::string_view name) {
    return std::find(globalOptions.begin(), globalOptions.end(), name) != globalOptions.end();
}

// A missing option, malformed text and an infinite value all end in the same refusal, so the
// result can be used without a further test.
double finiteNumber(std::string_view name, const OptionMap& options) {
    auto text = optionValue(options, name);
    auto value = text ? number(*text) : std::nullopt;
    if (!value || !std::isfinite(*value)) {
        throw invalid("--" + std::string(name) + " expects a finite number.");
    }
    return *value;
}

// The steps build on each other: names are checked before values are converted, and the layout is
// read before `validate`, which needs it.
CLIInvocation parse(const std::vector<std::string>& arguments,
                    const std::optional<Foundation::Data>& standardInput) {
    // A lone version word is answered before tokenizing, with default settings. "version"
    // accompanied by options is handled further down, where those options are honoured.
    if (arguments.size() == 1 && (arguments.front() == "--version" || arguments.front() == "version")) {
        return CLIInvocation{CLIRequest{}, false, defaultTimeout, VantrelCLISocketLocation::defaultPath(),
                             std::string(versionText)};
    }
    Tokens tokens = tokenize(arguments);
    const OptionMap& options = tokens.options;
    const std::vector<std::string>& positionals = tokens.positionals;

    CLIInvocation invocation;
    // Read ahead of the version and help branches so that their results carry these settings too;
    // a malformed timeout is therefore refused even when help is asked for.
    invocation.json = optionValue(options, "json") == "true";
    invocation.socketPath = optionValue(options, "socket").value_or(VantrelCLISocketLocation::defaultPath());
    invocation.timeout = timeout(options);

    if (positionals.size() == 1 && positionals.front() == "version") {
        invocation.help = std::string(versionText);
        return invocation;
    }
    // The positionals serve as the query, so help for part of a path lists the commands below it,
    // and no words at all list every command. Options beside `--help` are not checked against a
    // command here.
    if (positionals.empty() || options.contains("help")) {
        std::string query = joined(positionals, " ");
        auto commands = helpCommands(query);
        if (commands.empty()) {
            throw invalid("Unknown command: " + printable(query) + ".");
        }
        invocation.help = helpText(commands);
        return invocation;
    }

    const CLICommandDefinition* command = matchCommand(positionals);
    if (command == nullptr) {
        throw invalid("Unknown command: " + printable(joined(positionals, " ")) + ".");
    }
    const std::string& path = command->path;
    // Words are counted by the spaces between them: two spaces make three words. `matches` has
    // made sure that at least as many positionals exist, so the offset below stays within the
    // list.
    auto pathWords = static_cast<std::size_t>(std::count(path.begin(), path.end(), ' ')) + 1;
    std::vector<std::string> rest(positionals.begin() + static_cast<std::ptrdiff_t>(pathWords),
                                  positionals.end());
    // A command takes at most one positional, and leaving it out is allowed just when its name
    // ends in '?'.
    if (!command->positional) {
        if (!rest.empty()) {
            throw invalid("Expected no positional arguments for " + path + ".");
        }
    } else if (rest.size() > 1 || (rest.empty() && !command->positional->ends_with('?'))) {
        throw invalid("Expected " + *command->positional + " for " + path + ".");
    }
    // `tokenize` accepted names without judging them, so a misspelled option is caught here
    // instead of being silently ignored.
    for (const auto& entry : options) {
        const auto& name = entry.first;
        bool ownOption =
            std::find(command->options.begin(), command->options.end(), name) != command->options.end();
        if (!ownOption && !isGlobalOption(name)) {
            throw invalid("Unknown option --" + printable(name) + " for " + path + ".");
        }
    }
    for (const auto& name : command->requiredOptions) {
        auto value = optionValue(options, name);
        // An empty value counts as missing, so `--name=` does not satisfy a requirement.
        if (!value || value->empty()) {
            throw invalid("Missing required option --" + name + ".");
        }
    }

    CLIRequest& request = invocation.request;
    request.arguments = buildArguments(*command, options);
    // Done after the options are converted, so a positional replaces the value of an option that
    // fills the same field.
    if (rest.size() == 1) {
        assignPositional(*command->positional, rest.front(), request.arguments);
    }
    request.operation = command->operation;
    request.ifRevision = optionValue(options, "if-revision");
    request.dryRun = options.contains("dry-run");
    if (auto text = optionValue(options, "request-id")) {
        auto identifier = Foundation::UUID::fromString(*text);
        if (!identifier) {
            throw invalid("Request ID must be a UUID.");
        }
        request.id = *identifier;
        // Inspecting by request id: the option names the operation, over a positional one.
        if (request.operation == CLIOperation::operation) {
            request.arguments.operationId = identifier;
        }
    }
    // The input is read after the option checks, so a faulty command line is refused without
    // touching the file.
    if (request.operation == CLIOperation::flowApply || request.operation == CLIOperation::snapApply) {
        request.arguments.spec = readLayoutSpec(options, standardInput);
    }
    validate(request);
    return invocation;
}

} // namespace VantrelCLI::VantrelCommandParser
