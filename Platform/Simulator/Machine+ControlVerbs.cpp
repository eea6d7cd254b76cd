#include "Platform/Accessibility/Types/AXUIElement.hpp"
#include "Platform/Accessibility/Types/AXValue.hpp"
#include "Platform/Concurrency/NextTimerDeadline.hpp"
#include "Platform/Concurrency/Runtime.hpp"
#include "Platform/Foundation/Files/FileFaults.hpp"
#include "Platform/Foundation/Notifications/NotificationCenter.hpp"
#include "Platform/Foundation/Processes/Process.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"
#include "Platform/Simulator/AutomationConsent.hpp"
#include "Platform/Simulator/DisplayPlugBack.hpp"
#include "Platform/Simulator/InputDevices.hpp"
#include "Platform/Simulator/Keyboard.hpp"
#include "Platform/Simulator/Machine.hpp"
#include "Platform/Simulator/MachineControlVerbs.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <set>
#include <stdexcept>

#if defined(__SANITIZE_ADDRESS__)
#define DESKLOOM_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DESKLOOM_ADDRESS_SANITIZER 1
#endif
#endif

#if DESKLOOM_ADDRESS_SANITIZER
// The sanitizer runtime's count of the bytes its allocations hold (declared here: not every compiler ships the
// header).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace Simulator {
namespace ControlVerbs {

using Request = MachineControlSocket::Request;
using Reply = MachineControlSocket::Reply;
using PendingReply = MachineControlSocket::PendingReply;
using Verb = std::function<Reply(Machine&, const Request&)>;

// Arguments a verb cannot take: answered with the usage status and the verb's usage line.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// How often a wait looks at its condition, on the machine's clock.
constexpr Concurrency::Duration waitCheckInterval = Concurrency::milliseconds(50);
// Idle: nothing runs and no timer is due within this long.
constexpr Concurrency::Duration idleQuietSpan = Concurrency::milliseconds(500);
// The longest wait accepted.
constexpr double waitLimitSeconds = 7 * 24 * 3600;
// Element trees deeper than this are cut (a loop in a tree must not hang the verb).
constexpr int elementDepthLimit = 64;

// Modifier flags as events carry them.
constexpr std::uint64_t shiftFlag = 0x20000;
constexpr std::uint64_t controlFlag = 0x40000;
constexpr std::uint64_t optionFlag = 0x80000;
constexpr std::uint64_t commandFlag = 0x100000;
constexpr std::uint16_t returnKeyCode = 36;
constexpr std::uint16_t spaceKeyCode = 49;

// What the host program registered: guarded together.
std::mutex hostRegistryMutex;
ControlElementSource elementSource;
struct HostVerb {
    MachineControlSocket::Handler handler;
    std::string usage;
    std::string summary;
};
std::map<std::string, HostVerb> hostVerbs;

// What `help` lists: every verb a client can send, in the order a person reads them, with its usage and what
// it does. The verbs' own usage errors quote the same lines.
struct VerbHelp {
    const char* name;
    const char* usage;
    const char* summary;
};
constexpr VerbHelp verbHelp[] = {
    {"help", "help [<verb>]", "lists every verb with its usage, or one verb"},
    {"pointer",
     "pointer move <x> <y> | down [left|right] | up [left|right] | click <x> <y> [left|right] | "
     "right-click <x> <y>",
     "the pointer as the hardware moves and presses it, in points from the primary display's top-left "
     "corner"},
    {"keys", "keys type <text> | press <key> [command|shift|option|control…]",
     "typed text and keys with modifiers, as the keyboard sends them (return, tab, escape, left… name keys)"},
    {"displays", "displays", "the displays with their frames and desktops"},
    {"desktops", "desktops [<display-id>]", "the desktops of every display (or of one), in order"},
    {"windows", "windows",
     "every window, front to back, with its owner, frame, desktops, states and title-bar buttons"},
    {"processes", "processes", "the running applications"},
    {"elements", "elements", "the program's Accessibility elements as a tree"},
    {"find", "find <role|*> <title|*>", "the program's elements of a role and title"},
    {"clock", "clock", "the machine's clock in seconds, and whether it is virtual"},
    {"heap", "heap", "the heap the serving process's allocations hold, in bytes"},
    {"window",
     "window move <id> <x> <y> | resize <id> <width> <height> | close <id> | minimize <id> | "
     "fullscreen <id> [on|off] | title <id> <title>",
     "moves, resizes, closes, minimises a window, takes it into or out of full screen, or gives it another title "
     "(its document saved under another name; empty: untitled)"},
    {"app", "app quit <bundle-id|pid> | kill <bundle-id|pid> | launch <bundle-id>",
     "quits, kills or launches an application"},
    {"desktop", "desktop add <display-id> | remove <desktop-id> | switch <desktop-id>",
     "adds, removes or switches to a desktop"},
    {"display", "display unplug <display-id> | plug <display-id>",
     "unplugs a display, or plugs one unplugged here back as it was"},
    {"privacy", "privacy accessibility|screen-recording on|off",
     "turns this program's Accessibility or screen-recording permission on or off, as a person does in System "
     "Settings"},
    {"consent", "consent | consent allow | consent deny",
     "the Automation prompts shown (the one on the screens with its buttons), or the person's answer to it"},
    {"appearance", "appearance | appearance light | appearance dark",
     "the system's appearance, or a person's choice of it in System Settings (the program's windows follow)"},
    {"files", "files read-only <folder> | full <folder> | clear [<folder>]",
     "makes the volume of a folder of the machine's disks read-only or full, or well again"},
    {"notifications", "notifications [<since machine seconds>]",
     "what the program posted while the socket serves"},
    {"wait",
     "wait element|enabled|no-element <timeout> <title> [role] | notification <timeout> <name> "
     "[<since machine seconds>] | idle <timeout> | time <seconds>",
     "waits on the machine's clock until a condition holds or the timeout passes (status 1)"},
    {"sleep", "sleep <seconds>", "answers after that long on the machine's clock"},
    {"open", "open [-n] [-b <bundle identifier>] [-a <application>] [filenames] [--args arguments]",
     "opens an application, documents or addresses, as the Mac's open does"},
    {"osascript", "osascript -e <line>… | osascript [<file>|-]", "runs a script of the small AppleScript"},
};

std::string usageLine(const std::string& verb) {
    for (const auto& entry : verbHelp) {
        if (verb == entry.name) {
            return std::string("usage: ") + entry.usage;
        }
    }
    return "usage: " + verb;
}

double number(const std::string& text, const std::string& what) {
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    if (text.empty() || end == nullptr || *end != '\0' || !std::isfinite(value)) {
        throw UsageError("not a number for " + what + ": '" + text + "'");
    }
    return value;
}

std::uint32_t identifierArgument(const std::string& text, const std::string& what) {
    double value = number(text, what);
    if (value < 0 || value > 4294967295.0 || value != std::floor(value)) {
        throw UsageError("not an identifier for " + what + ": '" + text + "'");
    }
    return static_cast<std::uint32_t>(value);
}

void expectCount(const Request& request, std::size_t least, std::size_t most, const std::string& usage) {
    if (request.arguments.size() < least || request.arguments.size() > most) {
        throw UsageError(usage);
    }
}

nlohmann::json frameJSON(const CGRect& rect) {
    return {
        {"x", rect.origin.x}, {"y", rect.origin.y}, {"width", rect.size.width}, {"height", rect.size.height}};
}

Reply answerJSON(const nlohmann::json& value) {
    return Reply{0, value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n", {}};
}

Reply failure(const std::string& text) {
    return Reply{1, {}, text + "\n"};
}

Reply runVerb(const Verb& verb, Machine& machine, const Request& request) {
    try {
        return verb(machine, request);
    } catch (const UsageError& error) {
        return Reply{64, {}, request.verb + ": " + error.what() + "\n"};
    } catch (const MachineError& error) {
        return Reply{1, {}, request.verb + ": " + error.what() + "\n"};
    } catch (const std::exception& error) {
        return Reply{70, {}, request.verb + ": " + error.what() + "\n"};
    }
}

// A verb that acts on the main thread, in order with the program's work; the machine may be gone by then.
MachineControlSocket::Handler onMainThread(std::weak_ptr<Machine> weak, Verb verb) {
    return [weak, verb](const Request& request, std::shared_ptr<PendingReply> reply) {
        Foundation::DispatchQueue::main().async([weak, verb, request, reply] {
            auto machine = weak.lock();
            if (!machine) {
                reply->answer(Reply{69, {}, request.verb + ": the machine is gone\n"});
                return;
            }
            reply->answer(runVerb(verb, *machine, request));
        });
    };
}

std::optional<PID> processArgument(Machine& machine, const std::string& text) {
    bool digits = !text.empty() &&
                  std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
    if (digits) {
        auto pid = static_cast<PID>(identifierArgument(text, "pid"));
        return machine.process(pid) ? std::optional(pid) : std::nullopt;
    }
    return machine.processForBundleIdentifier(text);
}

Reply helpVerb(Machine&, const Request& request) {
    expectCount(request, 0, 1, usageLine("help"));
    struct Line {
        std::string name;
        std::string usage;
        std::string summary;
    };
    std::vector<Line> lines;
    for (const auto& entry : verbHelp) {
        lines.push_back({entry.name, entry.usage, entry.summary});
    }
    {
        std::lock_guard lock(hostRegistryMutex);
        for (const auto& [name, verb] : hostVerbs) {
            if (std::none_of(lines.begin(), lines.end(),
                             [&](const Line& line) { return line.name == name; })) {
                lines.push_back({name, verb.usage.empty() ? name : verb.usage, verb.summary});
            }
        }
    }
    std::string text;
    if (request.arguments.empty()) {
        text =
            "The simulated Mac's control socket (" + std::string(MachineControlSocket::addressVariable) +
            "); `machine <verb> <arguments…>` sends one request. Answers are JSON unless said otherwise.\n";
    }
    for (const auto& line : lines) {
        if (!request.arguments.empty() && request.arguments[0] != line.name) {
            continue;
        }
        text += "  " + line.usage + "\n";
        if (!line.summary.empty()) {
            text += "      " + line.summary + "\n";
        }
    }
    if (!request.arguments.empty() && text.empty()) {
        return failure("help: no verb " + request.arguments[0]);
    }
    return Reply{0, text, {}};
}

// MARK: Input

Reply pointerVerb(Machine& machine, const Request& request) {
    const std::string usage = usageLine("pointer");
    const auto& arguments = request.arguments;
    if (arguments.empty()) {
        throw UsageError(usage);
    }
    auto point = [&](std::size_t index) {
        return CGPointMake(number(arguments[index], "x"), number(arguments[index + 1], "y"));
    };
    auto button = [&](std::size_t index) {
        if (arguments.size() <= index || arguments[index] == "left") {
            return 0;
        }
        if (arguments[index] == "right") {
            return 1;
        }
        throw UsageError(usage);
    };
    auto& input = machine.input();
    const auto& action = arguments[0];
    if (action == "move") {
        expectCount(request, 3, 3, usage);
        input.movePointer(point(1));
    } else if (action == "down" || action == "up") {
        expectCount(request, 1, 2, usage);
        action == "down" ? input.pressMouseButton(button(1)) : input.releaseMouseButton(button(1));
    } else if (action == "click") {
        expectCount(request, 3, 4, usage);
        input.click(point(1), button(3));
    } else if (action == "right-click") {
        expectCount(request, 3, 3, usage);
        input.click(point(1), 1);
    } else {
        throw UsageError(usage);
    }
    auto location = input.pointerLocation();
    return answerJSON({{"x", location.x}, {"y", location.y}});
}

std::optional<std::uint16_t> namedKeyCode(const std::string& name) {
    static const std::map<std::string, std::uint16_t> codes{{"return", returnKeyCode},
                                                            {"enter", 76},
                                                            {"tab", 48},
                                                            {"space", spaceKeyCode},
                                                            {"delete", 51},
                                                            {"escape", 53},
                                                            {"forward-delete", 117},
                                                            {"home", 115},
                                                            {"end", 119},
                                                            {"page-up", 116},
                                                            {"page-down", 121},
                                                            {"left", 123},
                                                            {"right", 124},
                                                            {"down", 125},
                                                            {"up", 126}};
    auto found = codes.find(name);
    return found == codes.end() ? std::nullopt : std::optional(found->second);
}

// The layout's key that types a character, with Shift for a capital letter.
std::pair<std::uint16_t, std::uint64_t> keyForCharacter(Machine& machine, char character) {
    if (character == '\n') {
        return {returnKeyCode, 0};
    }
    if (character == ' ') {
        return {spaceKeyCode, 0};
    }
    auto layout = machine.keyboard().layoutState().layout;
    if (!layout) {
        throw MachineError("no keyboard layout is installed");
    }
    bool capital = std::isupper(static_cast<unsigned char>(character)) != 0;
    std::u16string wanted(1,
                          static_cast<char16_t>(capital ? std::tolower(static_cast<unsigned char>(character))
                                                        : static_cast<unsigned char>(character)));
    for (const auto& [keyCode, text] : *layout) {
        if (text == wanted) {
            return {keyCode, capital ? shiftFlag : 0};
        }
    }
    throw UsageError(std::string("no key types '") + character + "'");
}

Reply keysVerb(Machine& machine, const Request& request) {
    const std::string usage = usageLine("keys");
    const auto& arguments = request.arguments;
    if (arguments.size() < 2) {
        throw UsageError(usage);
    }
    auto& keyboard = machine.keyboard();
    if (arguments[0] == "type") {
        expectCount(request, 2, 2, usage);
        std::vector<std::pair<std::uint16_t, std::uint64_t>> keys;
        for (char character : arguments[1]) {
            if (static_cast<unsigned char>(character) >= 0x80) {
                throw UsageError("only ASCII text can be typed");
            }
            keys.push_back(keyForCharacter(machine, character));
        }
        for (const auto& [keyCode, flags] : keys) {
            keyboard.typeKey(keyCode, flags);
        }
        return answerJSON({{"typed", arguments[1].size()}});
    }
    if (arguments[0] != "press") {
        throw UsageError(usage);
    }
    std::uint64_t flags = 0;
    for (std::size_t index = 2; index < arguments.size(); ++index) {
        static const std::map<std::string, std::uint64_t> modifiers{
            {"command", commandFlag}, {"shift", shiftFlag}, {"option", optionFlag}, {"control", controlFlag}};
        auto found = modifiers.find(arguments[index]);
        if (found == modifiers.end()) {
            throw UsageError("unknown modifier '" + arguments[index] + "'; " + usage);
        }
        flags |= found->second;
    }
    const auto& key = arguments[1];
    std::uint16_t keyCode = 0;
    if (auto named = namedKeyCode(key)) {
        keyCode = *named;
    } else if (key.size() == 1) {
        auto [code, shift] = keyForCharacter(machine, key[0]);
        keyCode = code;
        flags |= shift;
    } else {
        double value = number(key, "key");
        if (value < 0 || value > 127 || value != std::floor(value)) {
            throw UsageError("unknown key '" + key + "'");
        }
        keyCode = static_cast<std::uint16_t>(value);
    }
    flags |= Keyboard::hardwareFlags(keyCode);
    keyboard.typeKey(keyCode, flags);
    return answerJSON({{"keyCode", keyCode}, {"flags", flags}});
}

// MARK: Reads

Reply displaysVerb(Machine& machine, const Request& request) {
    expectCount(request, 0, 0, usageLine("displays"));
    auto primary = machine.primaryDisplay();
    auto result = nlohmann::json::array();
    for (const auto& display : machine.displays()) {
        result.push_back({{"id", display.id},
                          {"identifier", Machine::displayIdentifier(display)},
                          {"name", display.name},
                          {"frame", frameJSON(display.bounds)},
                          {"primary", primary == display.id},
                          {"currentDesktop", display.currentSpace},
                          {"desktops", display.spaces}});
    }
    return answerJSON(result);
}

Reply desktopsVerb(Machine& machine, const Request& request) {
    expectCount(request, 0, 1, usageLine("desktops"));
    std::optional<DisplayID> only;
    if (!request.arguments.empty()) {
        only = identifierArgument(request.arguments[0], "display");
        if (!machine.display(*only)) {
            return failure("desktops: no display " + request.arguments[0]);
        }
    }
    auto result = nlohmann::json::array();
    for (const auto& display : machine.displays()) {
        if (only && display.id != *only) {
            continue;
        }
        auto current = machine.currentSpace(display.id);
        int index = 0;
        for (const auto& space : machine.spaces(display.id)) {
            nlohmann::json entry{{"id", space.id},
                                 {"display", display.id},
                                 {"index", index++},
                                 {"current", current == space.id},
                                 {"fullScreen", space.type == fullScreenSpaceType}};
            if (space.fullScreenWindow) {
                entry["window"] = *space.fullScreenWindow;
            }
            result.push_back(std::move(entry));
        }
    }
    return answerJSON(result);
}

std::string processName(const ProcessRecord& process) {
    return process.localizedName.value_or(process.name);
}

Reply windowsVerb(Machine& machine, const Request& request) {
    expectCount(request, 0, 0, usageLine("windows"));
    auto host = machine.hostPID();
    auto displays = machine.displays();
    std::set<WindowID> fullScreen;
    for (const auto& display : displays) {
        for (const auto& space : machine.spaces(display.id)) {
            if (space.fullScreenWindow) {
                fullScreen.insert(*space.fullScreenWindow);
            }
        }
    }
    auto result = nlohmann::json::array();
    for (const auto& window : machine.windowsFrontToBack()) {
        auto process = machine.process(window.owner);
        // The display that shows most of it.
        nlohmann::json display = nullptr;
        double largest = 0;
        for (const auto& candidate : displays) {
            auto overlap = CGRectIntersection(window.bounds, candidate.bounds);
            double area = CGRectIsNull(overlap) ? 0 : overlap.size.width * overlap.size.height;
            if (area > largest) {
                largest = area;
                display = candidate.id;
            }
        }
        result.push_back({{"id", window.id},
                          {"pid", window.owner},
                          {"owner", process ? processName(*process) : std::string()},
                          {"bundle", process ? process->bundleIdentifier.value_or("") : std::string()},
                          {"title", window.title},
                          {"frame", frameJSON(window.bounds)},
                          {"desktops", std::vector<SpaceID>(window.spaces.begin(), window.spaces.end())},
                          {"onAllDesktops", window.onAllSpaces},
                          {"display", display},
                          {"minimized", window.minimized},
                          {"fullScreen", fullScreen.count(window.id) > 0},
                          {"onScreen", machine.isWindowOnScreen(window.id)},
                          {"level", window.level}});
        // Where a person presses another application's window's buttons.
        if (window.level == kCGNormalWindowLevel && window.owner != host) {
            auto titleBar = machine.titleBarFrame(window.id);
            result.back()["buttons"] = {
                {"close", frameJSON(Machine::windowButtonFrame(titleBar, WindowButton::close))},
                {"minimize", frameJSON(Machine::windowButtonFrame(titleBar, WindowButton::minimize))},
                {"fullScreen", frameJSON(Machine::windowButtonFrame(titleBar, WindowButton::fullScreen))}};
        }
    }
    return answerJSON(result);
}

Reply processesVerb(Machine& machine, const Request& request) {
    expectCount(request, 0, 0, usageLine("processes"));
    auto front = machine.frontmostApplication();
    auto host = machine.hostPID();
    auto result = nlohmann::json::array();
    for (const auto& process : machine.processes()) {
        if (!process.isApplication) {
            continue;
        }
        result.push_back({{"pid", process.pid},
                          {"name", processName(process)},
                          {"bundle", process.bundleIdentifier.value_or("")},
                          {"regular", process.activationPolicy == ActivationPolicy::regular},
                          {"frontmost", front == process.pid},
                          {"hidden", process.hidden},
                          {"host", process.pid == host}});
    }
    return answerJSON(result);
}

// The program's elements as Accessibility gives them to a client, plus what it shows outside the tree.
class ElementReader {
public:
    explicit ElementReader(Machine& machine) : machine_(machine) {}

    nlohmann::json tree() {
        auto application = AXUIElement::make(AXUIElement::Kind::element, machine_.hostPID(),
                                             AXUIElement::applicationElementID);
        auto result = nlohmann::json::array();
        std::set<std::uint64_t> seen;
        for (const auto& child : children(*application)) {
            result.push_back(describe(*child, 0, seen));
        }
        ControlElementSource source;
        {
            std::lock_guard lock(hostRegistryMutex);
            source = elementSource;
        }
        if (source) {
            for (const auto& element : source()) {
                result.push_back({{"id", nullptr},
                                  {"role", element.role},
                                  {"title", element.title},
                                  {"enabled", element.enabled},
                                  {"frame", frameJSON(element.frame)},
                                  {"children", nlohmann::json::array()}});
            }
        }
        return result;
    }

    // Every element of the tree whose role and title match ("*" matches any), without children.
    nlohmann::json find(const std::string& role, const std::string& title) {
        auto result = nlohmann::json::array();
        std::function<void(const nlohmann::json&)> visit = [&](const nlohmann::json& element) {
            if ((role == "*" || element.value("role", "") == role) &&
                (title == "*" || element.value("title", "") == title)) {
                auto copy = element;
                copy.erase("children");
                result.push_back(std::move(copy));
            }
            for (const auto& child : element["children"]) {
                visit(child);
            }
        };
        for (const auto& element : tree()) {
            visit(element);
        }
        return result;
    }

private:
    std::optional<CFValue> attribute(const AXUIElement& element, const std::string& name) {
        AccessibilityMessage message;
        message.kind = AccessibilityMessage::Kind::copyAttributeValue;
        message.name = name;
        if (machine_.sendAccessibilityMessage(element, message) != kAXErrorSuccess || !message.value) {
            return std::nullopt;
        }
        return *message.value;
    }

    std::vector<AXUIElementRef> children(const AXUIElement& element) {
        std::vector<AXUIElementRef> result;
        auto value = attribute(element, "AXChildren");
        if (const auto* array = value ? value->getIf<CFValue::Array>() : nullptr) {
            for (const auto& entry : *array) {
                if (auto child = entry.object<AXUIElement>()) {
                    result.push_back(child);
                }
            }
        }
        return result;
    }

    std::string text(const AXUIElement& element, const std::string& name) {
        auto value = attribute(element, name);
        const auto* string = value ? value->getIf<std::string>() : nullptr;
        return string ? *string : std::string();
    }

    nlohmann::json frame(const AXUIElement& element) {
        CGPoint position{};
        CGSize size{};
        auto positionValue = attribute(element, "AXPosition");
        auto sizeValue = attribute(element, "AXSize");
        if (!positionValue || !sizeValue ||
            !AXValueGetValue(AXValueFromCFValue(*positionValue), kAXValueCGPointType, &position) ||
            !AXValueGetValue(AXValueFromCFValue(*sizeValue), kAXValueCGSizeType, &size)) {
            return nullptr;
        }
        return frameJSON(CGRectMake(position.x, position.y, size.width, size.height));
    }

    nlohmann::json describe(const AXUIElement& element, int depth, std::set<std::uint64_t>& seen) {
        nlohmann::json result{{"id", element.elementID()},
                              {"role", text(element, "AXRole")},
                              {"title", text(element, "AXTitle")},
                              {"frame", frame(element)},
                              {"children", nlohmann::json::array()}};
        if (auto subrole = text(element, "AXSubrole"); !subrole.empty()) {
            result["subrole"] = subrole;
        }
        if (auto description = text(element, "AXDescription"); !description.empty()) {
            result["description"] = description;
        }
        if (auto value = attribute(element, "AXValue")) {
            if (const auto* string = value->getIf<std::string>()) {
                result["value"] = *string;
            } else if (auto number = value->doubleValue()) {
                result["value"] = *number;
            }
        }
        if (auto enabled = attribute(element, "AXEnabled"); enabled && enabled->boolValue().has_value()) {
            result["enabled"] = *enabled->boolValue();
        }
        AccessibilityMessage actions;
        actions.kind = AccessibilityMessage::Kind::copyActionNames;
        if (machine_.sendAccessibilityMessage(element, actions) == kAXErrorSuccess && actions.value) {
            auto names = nlohmann::json::array();
            if (const auto* array = actions.value->getIf<CFValue::Array>()) {
                for (const auto& name : *array) {
                    if (const auto* string = name.getIf<std::string>()) {
                        names.push_back(*string);
                    }
                }
            }
            result["actions"] = names;
        }
        if (!seen.insert(element.elementID()).second || depth >= elementDepthLimit) {
            return result;
        }
        for (const auto& child : children(element)) {
            result["children"].push_back(describe(*child, depth + 1, seen));
        }
        return result;
    }

    Machine& machine_;
};

Reply elementsVerb(Machine& machine, const Request& request) {
    expectCount(request, 0, 0, usageLine("elements"));
    return answerJSON(ElementReader(machine).tree());
}

Reply findVerb(Machine& machine, const Request& request) {
    expectCount(request, 2, 2, usageLine("find"));
    return answerJSON(ElementReader(machine).find(request.arguments[0], request.arguments[1]));
}

Reply clockVerb(Machine&, const Request& request) {
    expectCount(request, 0, 0, usageLine("clock"));
    return answerJSON({{"now", Concurrency::toSeconds(Concurrency::Runtime::now().sinceOrigin)},
                       {"virtual", Concurrency::Runtime::usesVirtualTime()}});
}

// The serving process's heap in use, in bytes: what its allocations hold, not the pages it keeps. Under the address
// sanitizer its own count, since freed blocks wait in its quarantine; otherwise the C library's, every arena's used
// blocks and the large blocks mapped for themselves.
Reply heapVerb(Machine&, const Request& request) {
    expectCount(request, 0, 0, usageLine("heap"));
#if DESKLOOM_ADDRESS_SANITIZER
    return answerJSON({{"allocated", __sanitizer_get_current_allocated_bytes()}, {"counter", "sanitizer"}});
#else
    auto counts = ::mallinfo2();
    return answerJSON({{"allocated", counts.uordblks + counts.hblkhd}, {"counter", "malloc"}});
#endif
}

// MARK: Disturbances

Reply windowVerb(Machine& machine, const Request& request) {
    const std::string usage = usageLine("window");
    const auto& arguments = request.arguments;
    if (arguments.empty()) {
        throw UsageError(usage);
    }
    const auto& action = arguments[0];
    bool placing = action == "move" || action == "resize";
    bool fullScreen = action == "fullscreen";
    bool retitling = action == "title";
    if (!placing && !fullScreen && !retitling && action != "close" && action != "minimize") {
        throw UsageError(usage);
    }
    expectCount(request, placing ? 4 : retitling ? 3 : 2, placing ? 4 : fullScreen || retitling ? 3 : 2, usage);
    auto id = static_cast<WindowID>(identifierArgument(arguments[1], "window"));
    if (fullScreen && arguments.size() == 3 && arguments[2] != "on" && arguments[2] != "off") {
        throw UsageError(usage);
    }
    std::optional<CGPoint> origin;
    std::optional<CGSize> size;
    if (action == "move") {
        origin = CGPointMake(number(arguments[2], "x"), number(arguments[3], "y"));
    } else if (action == "resize") {
        size = CGSizeMake(number(arguments[2], "width"), number(arguments[3], "height"));
        if (size->width <= 0 || size->height <= 0) {
            throw UsageError("a window's size must be positive; " + usage);
        }
    }
    auto window = machine.window(id);
    if (!window) {
        return failure("window: no window " + arguments[1]);
    }
    if (action == "close") {
        machine.closeWindow(id);
        return answerJSON(nlohmann::json::object());
    }
    if (retitling) {
        machine.setWindowTitle(id, arguments[2]);
        return answerJSON({{"id", id}, {"title", arguments[2]}});
    }
    if (fullScreen) {
        // As the green button: the window reaches its own desktop (or comes back) after the application's
        // full-screen time, which a wait lets pass.
        bool wanted = arguments.size() == 3 ? arguments[2] == "on" : !machine.isWindowFullScreen(id);
        machine.setWindowFullScreen(id, wanted);
        return answerJSON({{"id", id}, {"fullScreen", wanted}});
    }
    if (action == "minimize") {
        machine.setWindowMinimized(id, true);
    } else {
        auto bounds = window->bounds;
        bounds.origin = origin.value_or(bounds.origin);
        bounds.size = size.value_or(bounds.size);
        machine.setWindowBounds(id, bounds);
    }
    auto now = machine.window(id);
    return answerJSON({{"frame", frameJSON(now ? now->bounds : window->bounds)}});
}

Reply appVerb(Machine& machine, const Request& request) {
    const std::string usage = usageLine("app");
    expectCount(request, 2, 2, usage);
    const auto& action = request.arguments[0];
    if (action == "launch") {
        return answerJSON({{"pid", machine.launchApplicationNow(request.arguments[1])}});
    }
    if (action != "quit" && action != "kill") {
        throw UsageError(usage);
    }
    auto pid = processArgument(machine, request.arguments[1]);
    if (!pid) {
        return failure("app: no running application " + request.arguments[1]);
    }
    if (action == "kill") {
        machine.killProcess(*pid);
        return answerJSON({{"pid", *pid}});
    }
    bool accepted = machine.requestTerminate(*pid);
    return answerJSON({{"pid", *pid}, {"accepted", accepted}});
}

Reply desktopVerb(Machine& machine, const Request& request) {
    const std::string usage = usageLine("desktop");
    expectCount(request, 2, 2, usage);
    const auto& action = request.arguments[0];
    auto id = identifierArgument(request.arguments[1], action == "add" ? "display" : "desktop");
    if (action == "add") {
        if (!machine.display(id)) {
            return failure("desktop: no display " + request.arguments[1]);
        }
        return answerJSON({{"id", machine.addSpace(id)}});
    }
    if (action != "remove" && action != "switch") {
        throw UsageError(usage);
    }
    if (!machine.space(id)) {
        return failure("desktop: no desktop " + request.arguments[1]);
    }
    action == "remove" ? machine.removeSpace(id) : machine.switchToSpace(id);
    return answerJSON({{"id", id}});
}

// The system's Automation consent prompt: what waits, and the person's answer to the oldest one.
Reply consentVerb(Machine& machine, const Request& request) {
    const std::string usage = usageLine("consent");
    expectCount(request, 0, 1, usage);
    auto& consent = machine.automation();
    if (request.arguments.empty()) {
        nlohmann::json answer{{"waiting", consent.waitingPromptCount()}, {"prompts", consent.prompts()}};
        // The one on the screens, where a person reads and clicks it.
        if (auto shown = machine.consentPrompt(); shown && consent.shownPromptTarget()) {
            answer["shown"] = {{"target", *consent.shownPromptTarget()},
                               {"message", shown->message},
                               {"frame", frameJSON(shown->frame)},
                               {"allow", frameJSON(shown->allowButton)},
                               {"deny", frameJSON(shown->denyButton)}};
        }
        return answerJSON(answer);
    }
    const auto& answer = request.arguments[0];
    if (answer != "allow" && answer != "deny") {
        throw UsageError(usage);
    }
    if (!consent.answerPrompt(answer == "allow")) {
        return failure("consent: no prompt is waiting");
    }
    return answerJSON({{"waiting", consent.waitingPromptCount()}});
}

// This program's privacy permissions, as the person's switches in System Settings set them.
Reply privacyVerb(Machine& machine, const Request& request) {
    const std::string usage = usageLine("privacy");
    expectCount(request, 2, 2, usage);
    const auto& permission = request.arguments[0];
    const auto& state = request.arguments[1];
    if ((permission != "accessibility" && permission != "screen-recording") || (state != "on" && state != "off")) {
        throw UsageError(usage);
    }
    auto settings = machine.settings();
    (permission == "accessibility" ? settings.accessibilityTrusted : settings.screenCaptureAllowed) = state == "on";
    machine.setSettings(settings);
    return answerJSON({{permission, state == "on"}});
}

// The system's appearance: read, or chosen as a person chooses it.
Reply appearanceVerb(Machine& machine, const Request& request) {
    const std::string usage = usageLine("appearance");
    expectCount(request, 0, 1, usage);
    if (!request.arguments.empty()) {
        const auto& chosen = request.arguments[0];
        if (chosen != "light" && chosen != "dark") {
            throw UsageError(usage);
        }
        machine.setAppearance(chosen == "dark" ? Machine::Appearance::dark : Machine::Appearance::light);
    }
    return answerJSON({{"appearance", machine.appearance() == Machine::Appearance::dark ? "dark" : "light"}});
}

// The simulated disks' faults: a folder's volume made read-only or full, and well again.
Reply filesVerb(Machine&, const Request& request) {
    const std::string usage = usageLine("files");
    expectCount(request, 1, 2, usage);
    const auto& action = request.arguments[0];
    std::optional<std::string> folder;
    if (request.arguments.size() > 1) {
        folder = request.arguments[1];
        if (folder->empty() || folder->front() != '/') {
            throw UsageError("a folder is an absolute path; " + usage);
        }
    }
    if (action == "clear") {
        Foundation::FileFaults::clear(folder);
    } else if ((action == "read-only" || action == "full") && folder) {
        Foundation::FileFaults::set(*folder, action == "full" ? Foundation::FileFault::full
                                                              : Foundation::FileFault::readOnly);
    } else {
        throw UsageError(usage);
    }
    return answerJSON({{"folder", folder.value_or("")}, {"fault", action}});
}

// Displays unplugged through the socket, by the number they had, so they can be plugged back as they were.
using UnpluggedDisplays = std::map<DisplayID, DisplaySpec>;

Verb displayVerb(std::shared_ptr<std::mutex> mutex, std::shared_ptr<UnpluggedDisplays> unplugged) {
    return [mutex, unplugged](Machine& machine, const Request& request) -> Reply {
        const std::string usage = usageLine("display");
        expectCount(request, 2, 2, usage);
        const auto& action = request.arguments[0];
        auto id = identifierArgument(request.arguments[1], "display");
        if (action == "unplug") {
            auto display = machine.display(id);
            if (!display) {
                return failure("display: no display " + request.arguments[1]);
            }
            auto spec = displaySpecToPlugBack(*display);
            {
                std::lock_guard lock(*mutex);
                (*unplugged)[id] = spec;
            }
            machine.disconnectDisplay(id);
            return answerJSON({{"id", id}});
        }
        if (action != "plug") {
            throw UsageError(usage);
        }
        std::optional<DisplaySpec> spec;
        {
            std::lock_guard lock(*mutex);
            if (auto found = unplugged->find(id); found != unplugged->end()) {
                spec = found->second;
                unplugged->erase(found);
            }
        }
        if (!spec) {
            return failure("display: display " + request.arguments[1] + " was not unplugged here");
        }
        return answerJSON({{"id", machine.connectDisplay(*spec)}});
    };
}

// MARK: Notifications

// What the program posted on its default notification centre while the socket serves (the latest ones), so a
// test can ask for a notification that came before it asked: a click's own work may post at once.
class PostedNotifications {
public:
    PostedNotifications()
        : state_(std::make_shared<State>()),
          token_(Foundation::NotificationCenter::defaultCenter().addObserver(
              std::nullopt, nullptr, [state = state_](const Foundation::Notification& notification) {
                  std::lock_guard lock(state->mutex);
                  state->posted.emplace_back(notification.name, Concurrency::Runtime::now());
                  if (state->posted.size() > kept) {
                      state->posted.pop_front();
                  }
              })) {}
    ~PostedNotifications() { Foundation::NotificationCenter::defaultCenter().removeObserver(token_); }
    PostedNotifications(const PostedNotifications&) = delete;
    PostedNotifications& operator=(const PostedNotifications&) = delete;

    // Name and time of each kept notification posted at or after `since`, oldest first.
    std::vector<std::pair<std::string, Concurrency::Instant>> since(Concurrency::Instant since) const {
        std::lock_guard lock(state_->mutex);
        std::vector<std::pair<std::string, Concurrency::Instant>> result;
        for (const auto& entry : state_->posted) {
            if (entry.second >= since) {
                result.push_back(entry);
            }
        }
        return result;
    }

private:
    static constexpr std::size_t kept = 1024;
    struct State {
        std::mutex mutex;
        std::deque<std::pair<std::string, Concurrency::Instant>> posted;
    };
    std::shared_ptr<State> state_;
    Foundation::NotificationCenter::ObserverToken token_;
};

Concurrency::Instant machineInstant(double seconds) {
    return Concurrency::Instant{
        std::chrono::duration_cast<Concurrency::Duration>(std::chrono::duration<double>(seconds))};
}

Verb notificationsVerb(std::shared_ptr<PostedNotifications> posted) {
    return [posted](Machine&, const Request& request) -> Reply {
        expectCount(request, 0, 1, usageLine("notifications"));
        auto since = request.arguments.empty() ? Concurrency::Instant{}
                                               : machineInstant(number(request.arguments[0], "since"));
        auto result = nlohmann::json::array();
        for (const auto& [name, at] : posted->since(since)) {
            result.push_back({{"name", name}, {"at", Concurrency::toSeconds(at.sinceOrigin)}});
        }
        return answerJSON(result);
    };
}

// MARK: Waits

// One wait: answers once, when its condition holds or its deadline passes, or goes quietly when the caller
// hangs up. While it waits, the program's hold on the clock is let go and the calling child holds no
// activity.
struct Wait : std::enable_shared_from_this<Wait> {
    enum class Kind { element, enabledElement, noElement, notification, idle };
    Kind kind = Kind::element;
    std::string what;
    std::string title;
    std::string role;
    double timeout = 0;
    Concurrency::Instant deadline;
    std::weak_ptr<Machine> machine;
    std::shared_ptr<PendingReply> reply;

    std::mutex mutex;
    bool decided = false;
    Concurrency::Runtime::TimerID timer = 0;
    std::shared_ptr<void> clockRelease;
    std::shared_ptr<void> park;
    std::optional<Foundation::NotificationCenter::ObserverToken> observer;
    // A notification posted since then counts too.
    std::optional<Concurrency::Instant> postedSince;
    std::shared_ptr<PostedNotifications> posted;

    // The element condition, on the main thread.
    bool elementConditionHolds(Machine& host) {
        auto found = ElementReader(host).find(role.empty() ? "*" : role, title);
        if (kind == Kind::noElement) {
            return found.empty();
        }
        if (kind == Kind::enabledElement) {
            return std::any_of(found.begin(), found.end(),
                               [](const nlohmann::json& element) { return element.value("enabled", false); });
        }
        return !found.empty();
    }

    // Starts on the main thread.
    void start(const Request& request) {
        auto self = shared_from_this();
        if (kind != Kind::notification && kind != Kind::idle) {
            auto host = machine.lock();
            if (!host) {
                reply->answer(Reply{69, {}, "wait: the machine is gone\n"});
                return;
            }
            if (elementConditionHolds(*host)) {
                finish(true);
                return;
            }
        }
        {
            std::lock_guard lock(mutex);
            clockRelease = RuntimeClockHold::letGo();
            park = Foundation::Process::parkActivity(request.peerProcessGroup, request.peerPID);
        }
        reply->setOnHangUp([weak = weak_from_this()] {
            if (auto wait = weak.lock()) {
                wait->end();
            }
        });
        if (kind == Kind::notification) {
            auto token = Foundation::NotificationCenter::defaultCenter().addObserver(
                title, nullptr, [weak = std::weak_ptr<Wait>(self)](const Foundation::Notification&) {
                    if (auto wait = weak.lock()) {
                        wait->finish(true);
                    }
                });
            {
                std::lock_guard lock(mutex);
                observer = token;
                if (decided) {
                    Foundation::NotificationCenter::defaultCenter().removeObserver(token);
                    observer.reset();
                }
            }
            // Looked up after the observer is in place, so no post falls between the two.
            if (postedSince) {
                for (const auto& entry : posted->since(*postedSince)) {
                    if (entry.first == title) {
                        finish(true);
                        return;
                    }
                }
            }
        }
        auto now = Concurrency::Runtime::now();
        // Idleness is read as soon as all is quiet; a notification needs no looking, only its deadline.
        schedule(kind == Kind::idle ? now : kind == Kind::notification ? deadline : now + waitCheckInterval);
    }

    // The next look at the condition (the deadline at the latest); the timer keeps the wait alive.
    void schedule(Concurrency::Instant at) {
        std::lock_guard lock(mutex);
        if (decided) {
            return;
        }
        timer = Concurrency::Runtime::scheduleTimer(std::min(deadline, at),
                                                    [self = shared_from_this()] { self->tick(); });
    }

    // On the runtime's timer thread: under a virtual clock nothing else runs now (the clock only moves while
    // all is quiet), so idleness is read here; elements are read on the main thread.
    void tick() {
        auto now = Concurrency::Runtime::now();
        if (kind == Kind::idle) {
            // Ambient timers (a spinner turning) are left out: the Mac turns those without the program.
            auto next = Concurrency::nextTimerDeadline();
            // Only the firing of this check itself counts as work now.
            bool idle = Concurrency::Runtime::activityCount() <= 1 && (!next || *next > now + idleQuietSpan);
            if (idle) {
                finish(true);
                return;
            }
        }
        if (now >= deadline) {
            finish(false);
            return;
        }
        if (kind == Kind::idle) {
            schedule(now + waitCheckInterval);
            return;
        }
        Foundation::DispatchQueue::main().async([self = shared_from_this()] {
            auto host = self->machine.lock();
            if (!host) {
                self->finish(false);
                return;
            }
            if (self->elementConditionHolds(*host)) {
                self->finish(true);
                return;
            }
            self->schedule(Concurrency::Runtime::now() + waitCheckInterval);
        });
    }

    // Ends the wait without an answer (the caller hung up), or before answering.
    bool end() {
        std::optional<Foundation::NotificationCenter::ObserverToken> token;
        std::shared_ptr<void> release;
        std::shared_ptr<void> parked;
        {
            std::lock_guard lock(mutex);
            if (decided) {
                return false;
            }
            decided = true;
            Concurrency::Runtime::cancelTimer(timer);
            token = std::exchange(observer, std::nullopt);
            release = std::move(clockRelease);
            parked = std::move(park);
        }
        if (token) {
            Foundation::NotificationCenter::defaultCenter().removeObserver(*token);
        }
        // The clock is held again, and the child counts again, before the answer leaves.
        release.reset();
        parked.reset();
        return true;
    }

    void finish(bool met) {
        if (!end()) {
            return;
        }
        double at = Concurrency::toSeconds(Concurrency::Runtime::now().sinceOrigin);
        std::string body = nlohmann::json{{"met", met}, {"at", at}}.dump() + "\n";
        if (met) {
            reply->answer(Reply{0, body, {}});
        } else {
            char seconds[32];
            std::snprintf(seconds, sizeof(seconds), "%g", timeout);
            reply->answer(Reply{
                1, body, "wait: timed out after " + std::string(seconds) + " s waiting for " + what + "\n"});
        }
    }
};

void waitVerb(std::weak_ptr<Machine> weak, const std::shared_ptr<PostedNotifications>& posted,
              const Request& request, std::shared_ptr<PendingReply> reply) {
    const std::string usage = usageLine("wait");
    try {
        const auto& arguments = request.arguments;
        if (arguments.size() < 2) {
            throw UsageError(usage);
        }
        const auto& kind = arguments[0];
        double seconds = number(arguments[1], "timeout");
        if (seconds < 0 || seconds > waitLimitSeconds) {
            throw UsageError("a timeout lies between 0 and " +
                             std::to_string(static_cast<long>(waitLimitSeconds)) + " s");
        }
        if (kind == "time") {
            expectCount(request, 2, 2, usage);
            Request sleep = request;
            sleep.arguments = {arguments[1]};
            MachineControlSocket::sleepOnRuntimeClock(sleep, std::move(reply));
            return;
        }
        auto wait = std::make_shared<Wait>();
        wait->timeout = seconds;
        wait->machine = weak;
        wait->reply = reply;
        if (kind == "element" || kind == "enabled" || kind == "no-element") {
            expectCount(request, 3, 4, usage);
            wait->kind = kind == "element"   ? Wait::Kind::element
                         : kind == "enabled" ? Wait::Kind::enabledElement
                                             : Wait::Kind::noElement;
            wait->title = arguments[2];
            wait->role = arguments.size() > 3 ? arguments[3] : std::string();
            std::string which = kind == "element"   ? "an element"
                                : kind == "enabled" ? "an enabled element"
                                                    : "no element";
            wait->what = which + " titled '" + wait->title + "'" +
                         (wait->role.empty() ? std::string() : " (" + wait->role + ")");
        } else if (kind == "notification") {
            expectCount(request, 3, 4, usage);
            wait->kind = Wait::Kind::notification;
            wait->title = arguments[2];
            wait->posted = posted;
            if (arguments.size() > 3) {
                wait->postedSince = machineInstant(number(arguments[3], "since"));
            }
            wait->what = "the notification " + wait->title;
        } else if (kind == "idle") {
            expectCount(request, 2, 2, usage);
            wait->kind = Wait::Kind::idle;
            wait->what = "the machine to be idle";
        } else {
            throw UsageError(usage);
        }
        wait->deadline = Concurrency::Runtime::now() + Concurrency::seconds(seconds);
        Foundation::DispatchQueue::main().async([wait, request] { wait->start(request); });
    } catch (const UsageError& error) {
        reply->answer(Reply{64, {}, "wait: " + std::string(error.what()) + "\n"});
    }
}

} // namespace ControlVerbs

void addMachineControlVerbs(const std::shared_ptr<Machine>& machine,
                            std::map<std::string, MachineControlSocket::Handler>& handlers) {
    using namespace ControlVerbs;
    std::weak_ptr<Machine> weak = machine;
    // Answered where it arrives: nothing of the machine is read.
    handlers["help"] = [weak](const Request& request, std::shared_ptr<PendingReply> reply) {
        auto machine = weak.lock();
        reply->answer(machine ? runVerb(helpVerb, *machine, request)
                              : Reply{69, {}, "help: the machine is gone\n"});
    };
    handlers["pointer"] = onMainThread(weak, pointerVerb);
    handlers["keys"] = onMainThread(weak, keysVerb);
    handlers["displays"] = onMainThread(weak, displaysVerb);
    handlers["desktops"] = onMainThread(weak, desktopsVerb);
    handlers["windows"] = onMainThread(weak, windowsVerb);
    handlers["processes"] = onMainThread(weak, processesVerb);
    handlers["elements"] = onMainThread(weak, elementsVerb);
    handlers["find"] = onMainThread(weak, findVerb);
    handlers["clock"] = onMainThread(weak, clockVerb);
    handlers["heap"] = onMainThread(weak, heapVerb);
    handlers["window"] = onMainThread(weak, windowVerb);
    handlers["app"] = onMainThread(weak, appVerb);
    handlers["desktop"] = onMainThread(weak, desktopVerb);
    handlers["consent"] = onMainThread(weak, consentVerb);
    handlers["privacy"] = onMainThread(weak, privacyVerb);
    handlers["appearance"] = onMainThread(weak, appearanceVerb);
    handlers["files"] = onMainThread(weak, filesVerb);
    handlers["display"] = onMainThread(
        weak, displayVerb(std::make_shared<std::mutex>(), std::make_shared<UnpluggedDisplays>()));
    auto posted = std::make_shared<PostedNotifications>();
    handlers["notifications"] = onMainThread(weak, notificationsVerb(posted));
    handlers["wait"] = [weak, posted](const MachineControlSocket::Request& request,
                                      std::shared_ptr<MachineControlSocket::PendingReply> reply) {
        waitVerb(weak, posted, request, std::move(reply));
    };
    std::lock_guard lock(hostRegistryMutex);
    for (const auto& [name, verb] : hostVerbs) {
        handlers.try_emplace(name, verb.handler);
    }
}

void setHostControlVerb(const std::string& name, MachineControlSocket::Handler handler, std::string usage,
                        std::string summary) {
    std::lock_guard lock(ControlVerbs::hostRegistryMutex);
    if (handler) {
        ControlVerbs::hostVerbs[name] = {std::move(handler), std::move(usage), std::move(summary)};
    } else {
        ControlVerbs::hostVerbs.erase(name);
    }
}

void setControlElementSource(ControlElementSource source) {
    std::lock_guard lock(ControlVerbs::hostRegistryMutex);
    ControlVerbs::elementSource = std::move(source);
}

namespace RuntimeClockHold {
namespace {
std::mutex holdMutex;
bool held = false;
int lettingGo = 0;
} // namespace

void hold() {
    std::lock_guard lock(holdMutex);
    if (held) {
        return;
    }
    held = true;
    if (lettingGo == 0) {
        Concurrency::Runtime::beginActivity();
    }
}

void release() {
    std::lock_guard lock(holdMutex);
    if (!held) {
        return;
    }
    held = false;
    if (lettingGo == 0) {
        Concurrency::Runtime::endActivity();
    }
}

bool isHeld() {
    std::lock_guard lock(holdMutex);
    return held;
}

std::shared_ptr<void> letGo() {
    std::lock_guard lock(holdMutex);
    if (!held) {
        return nullptr;
    }
    if (lettingGo++ == 0) {
        Concurrency::Runtime::endActivity();
    }
    return std::shared_ptr<void>(nullptr, [](void*) {
        std::lock_guard lock(holdMutex);
        if (--lettingGo == 0 && held) {
            Concurrency::Runtime::beginActivity();
        }
    });
}
} // namespace RuntimeClockHold

} // namespace Simulator
