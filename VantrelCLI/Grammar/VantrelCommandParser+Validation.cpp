/*
 * Checks a complete request and throws a `CLIError` for the first rule it breaks; a request that
 * passes is left unchanged. `validate` starts with the protocol version and the rules on single
 * values, goes on to what the command table requires, and then calls `validateOperationRule` for
 * the combinations that one operation allows. Layout operations go from there into
 * `validateLayoutNode`, which walks the tree recursively. Later checks lean on earlier ones, so
 * the order decides both which message is reported and what a check may take for granted.
 */
#include "VantrelCLI/Grammar/VantrelCommandParser.hpp"

#include "VantrelCLI/Reply/CLIError.hpp"
#include "VantrelCLI/Reply/CLIProtocol.hpp"

#include "Platform/Foundation/Formatting/TextOperations.hpp"

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace VantrelCLI::VantrelCommandParser {
namespace {

constexpr std::array<std::string_view, 6> watchEventCategories{"window", "desktop", "display",
                                                               "layout", "group",   "mode"};
// Words that stand in the window argument but navigate from an origin instead of naming a window;
// `validateFocus` treats them apart from window references.
constexpr std::array<std::string_view, 3> relativeWindowReferences{"prev", "next", "recent"};
// The root is at depth 0, so depths 0 to 31 make up the 32 levels named in the refusal.
constexpr int deepestLayoutLevel = 31;

// Being `[[noreturn]]`, it ends the checking, so code after a failed condition can rely on that
// condition and dereference the optional it tested.
[[noreturn]] void refuse(std::string message) {
    throw CLIError::invalidArgument(std::move(message));
}

template <std::size_t N> bool isOneOf(std::string_view text, const std::array<std::string_view, N>& words) {
    return std::find(words.begin(), words.end(), text) != words.end();
}

// Both ends are excluded: 0.5 passes, while 0, 1, infinities and NaN fail.
bool isOpenRatio(double ratio) {
    return std::isfinite(ratio) && ratio > 0 && ratio < 1;
}

bool compilesAsRegularExpression(const std::string& pattern) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError where{};
    // ICU hands over ownership of the compiled pattern, which is wanted here just for its status
    // and is freed on return.
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(
        icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size()))),
        0, where, status));
    return U_SUCCESS(status) && compiled != nullptr;
}

// Something is left after trimming white space and line breaks at both ends.
bool hasVisibleText(std::string_view text) {
    std::int32_t offset = 0;
    auto length = static_cast<std::int32_t>(text.size());
    while (offset < length) {
        UChar32 scalar = 0;
        U8_NEXT(text.data(), offset, length, scalar);
        // `U8_NEXT` advances the offset by itself and yields a negative value for ill-formed
        // bytes. Such bytes count as visible, so the text is refused just when it is empty or made
        // up of white space.
        if (scalar < 0 || !u_isUWhiteSpace(scalar)) {
            return true;
        }
    }
    return false;
}

// Whether an option of the command table counts as given in typed arguments; other names never do.
bool isPresent(std::string_view option, const CLIArguments& arguments) {
    using Check = bool (*)(const CLIArguments&);
    // Options are looked up by the field they end up in. "around" shares the field of "target",
    // and the four frame options share one rectangle, so the presence of the frame answers for
    // each of them. An option that becomes required by some command needs a row here, or
    // `validate` refuses that command whatever was given.
    static constexpr std::pair<std::string_view, Check> checks[]{
        {"window", [](const CLIArguments& a) { return a.window.has_value(); }},
        {"windows", [](const CLIArguments& a) { return !a.windows.empty(); }},
        {"desktop", [](const CLIArguments& a) { return a.desktop.has_value(); }},
        {"direction", [](const CLIArguments& a) { return a.direction.has_value(); }},
        {"enabled", [](const CLIArguments& a) { return a.enabled.has_value(); }},
        {"target", [](const CLIArguments& a) { return a.target.has_value(); }},
        {"around", [](const CLIArguments& a) { return a.target.has_value(); }},
        {"relative-to", [](const CLIArguments& a) { return a.relativeTo.has_value(); }},
        {"side", [](const CLIArguments& a) { return a.side.has_value(); }},
        {"first", [](const CLIArguments& a) { return a.first.has_value(); }},
        {"second", [](const CLIArguments& a) { return a.second.has_value(); }},
        {"orientation", [](const CLIArguments& a) { return a.orientation.has_value(); }},
        {"x", [](const CLIArguments& a) { return a.frame.has_value(); }},
        {"y", [](const CLIArguments& a) { return a.frame.has_value(); }},
        {"width", [](const CLIArguments& a) { return a.frame.has_value(); }},
        {"height", [](const CLIArguments& a) { return a.frame.has_value(); }},
        {"value", [](const CLIArguments& a) { return a.ratio.has_value(); }},
    };
    for (const auto& [name, check] : checks) {
        if (name == option) {
            return check(arguments);
        }
    }
    return false;
}

// The direction word of operations that take one of two; an absent one fails too.
void requireDirection(const CLIArguments& arguments, std::string_view first, std::string_view second,
                      const char* refusal) {
    if (arguments.direction != first && arguments.direction != second) {
        refuse(refusal);
    }
}

// `mode` reads when it sets nothing.
bool onlyReads(const CLIRequest& request) {
    if (request.operation == CLIOperation::mode) {
        return !request.arguments.mode.has_value();
    }
    return isReadOnly(request.operation);
}

// Two forms pass. Without a direction, a window is enough, and `from` may join it just when the
// window is a relative word: "prev" with an origin passes, "abc" with an origin does not. With a
// direction, exactly one origin is needed, either an ordinary window reference or `from`, so
// "left" with "next" is refused, and so is "left" with both a window and `from`.
void validateFocus(const CLIArguments& arguments) {
    constexpr std::string_view unresolvable = "Focus requires a window or --from and a valid direction.";
    const auto& window = arguments.window;
    if (!window) {
        if (!arguments.direction || !arguments.from) {
            refuse(std::string(unresolvable));
        }
    } else if (!arguments.direction) {
        if (arguments.from && !isOneOf(*window, relativeWindowReferences)) {
            refuse("--from requires relative navigation or --direction.");
        }
        // Past this point a direction is present on every path, which the dereference below relies
        // on.
        return;
    }
    if (!fromRawValue<CLIDirection>(*arguments.direction)) {
        refuse(std::string(unresolvable));
    }
    if (window && isOneOf(*window, relativeWindowReferences)) {
        refuse("Relative window navigation cannot be combined with --direction.");
    }
    if (window && arguments.from) {
        refuse("Supply one directional focus origin.");
    }
}

void validateFrame(const std::optional<CLIRect>& frame) {
    bool valid = frame.has_value();
    if (valid) {
        const auto& [origin, size] = *frame;
        // The far corner is tested as well as the single numbers, because finite values can add up
        // to infinity: in double arithmetic an origin of 1e308 and a width of 1e308 are both
        // finite, but their sum overflows.
        valid = std::isfinite(origin.x) && std::isfinite(origin.y) && std::isfinite(size.width) &&
                std::isfinite(size.height) && std::isfinite(origin.x + size.width) &&
                std::isfinite(origin.y + size.height) && size.width > 0 && size.height > 0;
    }
    if (!valid) {
        refuse("Frame coordinates must be finite, with positive width and height.");
    }
}

void validateLayout(const CLIRequest& request) {
    const auto& spec = request.arguments.spec;
    if (!spec || spec->apiVersion != 1 || (spec->unlisted != "error" && spec->unlisted != "floating")) {
        refuse("Invalid layout schema or unlisted policy.");
    }
    // The revision condition may come from the request, from the layout document or from both. One
    // alone passes, and two must agree, as there would otherwise be no telling which one to apply.
    if (request.ifRevision && spec->ifRevision && !canonicallyEqual(*request.ifRevision, *spec->ifRevision)) {
        refuse("Conflicting revision conditions.");
    }
    // The tree is walked first, so excessive nesting is refused before the references are
    // gathered. Tabbed nodes are accepted for `flowApply` and refused for `snapApply`.
    validateLayoutNode(spec->layout, 0, request.operation == CLIOperation::flowApply);
    auto references = spec->layout.allWindowIds();
    // Duplicates are searched over the references of the whole tree, since the node checks look at
    // one node at a time and cannot see a window placed in two branches.
    if (references.empty() || containsDuplicates(references)) {
        refuse("A layout must contain unique window references.");
    }
}

// Holds the rules that depend on how one operation's arguments combine. Operations that fall to
// the default have no such rule and rest on the general checks in `validate`.
void validateOperationRule(const CLIRequest& request) {
    const CLIArguments& arguments = request.arguments;
    switch (request.operation) {
    case CLIOperation::focus:
        validateFocus(arguments);
        break;
    case CLIOperation::move:
    case CLIOperation::flowGroupMove:
        // Equal presence means that both were given or neither was, and either case is refused.
        if (arguments.desktop.has_value() == arguments.display.has_value()) {
            refuse("Choose exactly one of --display and --desktop.");
        }
        break;
    case CLIOperation::resize:
        requireDirection(arguments, "grow", "shrink", "Resize direction must be grow or shrink.");
        // Naming neither is accepted here; just the combination is refused.
        if (arguments.axis && arguments.edge) {
            refuse("Choose --axis or --edge, not both.");
        }
        break;
    case CLIOperation::desktopFocus:
        // Emptiness is tested too, because a positional reaches the arguments as typed, and an
        // empty word would otherwise count as a reference.
        if (!arguments.desktop || arguments.desktop->empty()) {
            refuse("A desktop reference is required.");
        }
        break;
    case CLIOperation::displayFocus:
        if (!arguments.display || arguments.display->empty()) {
            refuse("A display reference is required.");
        }
        break;
    case CLIOperation::setFrame:
        validateFrame(arguments.frame);
        break;
    case CLIOperation::appHide: {
        // An application, when given, must stand alone and contain more than white space. Without
        // one, a nonempty window reference has to take its place.
        bool valid = arguments.app ? !arguments.window && hasVisibleText(*arguments.app)
                                   : arguments.window && !arguments.window->empty();
        if (!valid) {
            refuse("Choose a window reference or --app BUNDLE_ID.");
        }
        break;
    }
    case CLIOperation::operation:
        // The parser fills this field from the positional UUID or from `--request-id`, hence the
        // two ways named in the message.
        if (!arguments.operationId) {
            refuse("Supply an operation UUID or --request-id UUID.");
        }
        break;
    case CLIOperation::flowArrange:
    case CLIOperation::snapArrange:
        // The two sides are equal in just the wrong cases: with the flag and a window list both
        // are true, and with neither both are false.
        if (arguments.allEligible == !arguments.windows.empty()) {
            refuse("Choose exactly one of --windows and --all-eligible.");
        }
        if (arguments.allEligible && !arguments.desktop) {
            refuse("--all-eligible requires --desktop.");
        }
        break;
    case CLIOperation::flowRotate:
        requireDirection(arguments, "clockwise", "counterclockwise",
                         "Rotation direction must be clockwise or counterclockwise.");
        break;
    case CLIOperation::flowApply:
    case CLIOperation::snapApply:
        validateLayout(request);
        break;
    case CLIOperation::flowGroupFocus:
        requireDirection(arguments, "prev", "next", "Tab focus direction must be prev or next.");
        break;
    case CLIOperation::flowGroupCreate:
        // Duplicates were already refused in `validate`, so two entries here are two different
        // references.
        if (arguments.windows.size() < 2) {
            refuse("A group requires at least two windows.");
        }
        break;
    case CLIOperation::snapPlace: {
        // A window is placed either at a screen edge or beside another unit, and the second form
        // needs both the unit and the side. Mixing them, such as an edge with a side, satisfies
        // neither condition.
        bool byEdge = arguments.edge && !arguments.side && !arguments.relativeTo;
        bool besideUnit = !arguments.edge && arguments.relativeTo && arguments.side;
        if (!arguments.window || (!byEdge && !besideUnit)) {
            refuse("Choose --edge, or --relative-to with --side.");
        }
        break;
    }
    default:
        break;
    }
}

} // namespace

// Accepts or refuses a request without changing it. It works on the typed fields rather than on
// option text, so a request that was not built by `parse` is held to the same rules.
void validate(const CLIRequest& request) {
    if (!CLIProtocol::isSupported(request.protocolVersion)) {
        throw CLIError("incompatible_version", "Unsupported CLI protocol version.");
    }
    const CLIArguments& arguments = request.arguments;
    const CLIOperation operation = request.operation;
    // Steps from 1 to 20 pass, both ends included.
    if (arguments.steps < 1 || arguments.steps > 20 || containsDuplicates(arguments.windows)) {
        refuse("Invalid steps or duplicate windows.");
    }
    // The length is measured first, in UTF-16 units, so a pattern over the limit is refused
    // without being compiled.
    if (arguments.titleRegex && (Foundation::utf16Count(*arguments.titleRegex) > titlePatternLimit ||
                                 !compilesAsRegularExpression(*arguments.titleRegex))) {
        refuse("Invalid title regular expression.");
    }
    // Limited to `snapPlace`; for other operations up and down remain valid edges. An absent edge
    // compares unequal to both and passes.
    if (operation == CLIOperation::snapPlace &&
        (arguments.edge == CLIDirection::up || arguments.edge == CLIDirection::down)) {
        refuse("Snap screen edges must be left or right.");
    }
    if (arguments.ratio && !isOpenRatio(*arguments.ratio)) {
        refuse("A split ratio must be finite, greater than 0 and less than 1.");
    }
    // `auto_` is a proper value for the style, which shares this type, so the orientation has to
    // exclude it separately.
    if (arguments.orientation == CLIStyle::auto_) {
        refuse("Split orientation must be columns or rows.");
    }
    if (operation != CLIOperation::windows &&
        (arguments.placement == CLIPlacement::unmanaged || arguments.placement == CLIPlacement::unknown)) {
        refuse("Placement must be tiled or floating.");
    }
    for (const auto& event : arguments.events) {
        if (!isOneOf(event, watchEventCategories)) {
            refuse("Unknown watch event category.");
        }
    }

    const CLICommandDefinition& command = CLICommandDefinition::forOperation(operation);
    // The first missing option in the table's order is the one reported.
    for (const auto& option : command.requiredOptions) {
        if (!isPresent(option, arguments)) {
            refuse("Missing required option --" + option + ".");
        }
    }
    // The table's name for the positional decides this. A name ending in '?' does not compare
    // equal, so optional positionals such as "window?" are not demanded here or below.
    if (command.positional == "group" && !arguments.group) {
        refuse("A group reference is required.");
    }
    // Giving both gets its own message here. `validateOperationRule` would refuse it as well, but
    // with the wording that also covers giving neither.
    if ((operation == CLIOperation::flowArrange || operation == CLIOperation::snapArrange) &&
        arguments.allEligible && !arguments.windows.empty()) {
        refuse("--windows and --all-eligible are mutually exclusive.");
    }
    if (command.positional == "window" && !arguments.window) {
        refuse("A window reference is required.");
    }
    validateOperationRule(request);
    // A request that changes nothing has nothing to rehearse or to guard with a revision. For
    // `mode` this depends on the arguments: with a mode to set, both options are accepted, and
    // without one they are refused.
    if (request.dryRun && onlyReads(request)) {
        refuse("--dry-run applies to mutations only.");
    }
    if (request.ifRevision && onlyReads(request)) {
        refuse("--if-revision applies to mutations only.");
    }
}

// Checks one node and, for a split, its children one level deeper. `allowsTabbed` is handed down
// unchanged, so the operation's rule holds at every depth. The caller starts with depth 0.
void validateLayoutNode(const CLILayoutNode& node, int depth, bool allowsTabbed) {
    // Tested before anything else, so the recursion stops at the first node beyond the limit.
    if (depth > deepestLayoutLevel) {
        refuse("Layout nesting exceeds 32 levels.");
    }
    // Stands before the switch so that it covers every node type: a ratio on a window or tabbed
    // node is refused, as is one on a split of three, where a single number could not divide the
    // space.
    if (node.ratio) {
        if (node.type != CLINodeType::split || node.children.size() != 2 || !isOpenRatio(*node.ratio)) {
            refuse("Ratio is supported only on binary splits and must be between 0 and 1, exclusively.");
        }
    }
    switch (node.type) {
    case CLINodeType::window:
        // A window node is a leaf: it names one window and may carry neither children nor a tab
        // list.
        if (!node.windowId || node.windowId->empty() || !node.children.empty() || !node.windowIds.empty()) {
            refuse("Invalid window node.");
        }
        break;
    case CLINodeType::split:
        // The orientation must be columns or rows; an absent one and `auto_` both fail the
        // comparison.
        if (node.children.size() < 2 ||
            (node.orientation != CLIStyle::columns && node.orientation != CLIStyle::rows)) {
            refuse("A split requires an orientation and at least two children.");
        }
        for (const auto& child : node.children) {
            validateLayoutNode(child, depth + 1, allowsTabbed);
        }
        break;
    case CLINodeType::tabbed: {
        const auto& members = node.windowIds;
        // The active tab may be left out. When it is named it must be one of the members, compared
        // by `canonicallyEqual` rather than byte by byte.
        bool activeIsMember = !node.activeWindowId ||
                              std::any_of(members.begin(), members.end(), [&](const std::string& member) {
                                  return canonicallyEqual(member, *node.activeWindowId);
                              });
        // Members are listed as window references, so child nodes are refused, and at least two
        // members are needed.
        if (!allowsTabbed || !node.children.empty() || members.size() < 2 || !activeIsMember) {
            refuse("Invalid or unsupported tabbed node.");
        }
        break;
    }
    }
}

} // namespace VantrelCLI::VantrelCommandParser
