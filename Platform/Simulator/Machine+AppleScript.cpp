/*
 * Carries out AppleScript commands against a simulated machine and runs osascript requests for it.
 * A script's command reaches a host object, which obtains the machine from a callback and asks
 * appleEventTarget for the pid of the application addressed. That call may launch the application,
 * wait for it and settle consent, all against one deadline, so it comes before any window or event
 * work. Failures travel as AppleScriptError with a number, which the osascript path turns into
 * error text and exit status 1. Because scripts can block, osascript programs run on their own
 * detached thread, which answers the pending reply when it is done.
 */
#include "Platform/Accessibility/Types/AXUIElement.hpp"
#include "Platform/Concurrency/Runtime.hpp"
#include "Platform/Foundation/AppleScript/AppleScriptProgram.hpp"
#include "Platform/Foundation/Processes/Process.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"
#include "Platform/Foundation/Values/URL.hpp"
#include "Platform/Simulator/Machine.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <sys/stat.h>

namespace Simulator {

namespace {

constexpr std::uint32_t keyDownEvent = 10;
constexpr std::uint32_t keyUpEvent = 11;

// The virtual key of a typed character, for the letters and digits scripts type.
std::optional<std::uint16_t> keyCodeForCharacter(char character) {
    // The index in this string is the key code: 'a' is at 0, 'b' at 11 and '1' at 18. The two '?'
    // only hold places whose codes have no character here, so inserting or removing a character
    // shifts all later codes.
    static const std::string keys = "asdfhgzxcv?bqweryt123465=97-80]ou[ip?lj'k;\\,/nm.";
    auto lowered = static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
    auto found = keys.find(lowered);
    // The placeholder has to be refused by hand, since find would otherwise return 10 for a typed
    // '?'. Characters absent from the table, such as a space, give no key either.
    if (found == std::string::npos || lowered == '?') {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(found);
}

// Holds no machine of its own, only a way to get one, so the same class serves a single machine
// and whichever machine is current.
class MachineAppleScriptHost : public AppleScriptHost {
public:
    explicit MachineAppleScriptHost(std::function<std::shared_ptr<Machine>()> machine)
        : machine_(std::move(machine)) {}

    void activate(const AppleScriptApplication& application) override {
        auto [machine, pid] = running(application);
        machine->activateApplication(pid);
    }

    void makeNewWindow(const AppleScriptApplication& application) override {
        auto [machine, pid] = running(application);
        if (!machine->openNewWindow(pid)) {
            throw AppleScriptError(application.text + " got an error: Can’t make class window.", -2710);
        }
    }

    void open(const AppleScriptApplication& application, const std::vector<std::string>& items) override {
        // Items are all resolved before the application is contacted, so one missing file fails
        // the command without launching anything or opening the items before it.
        std::vector<std::string> addresses;
        for (const auto& item : items) {
            auto scheme = item.find("://");
            if (scheme != std::string::npos && scheme > 0 && item.find('/') > scheme) {
                addresses.push_back(item);
                continue;
            }
            struct stat info {};
            // Paths must be absolute and must exist. The same stat call fills in the mode that
            // tells a directory from a file when the URL is built below.
            if (item.empty() || item[0] != '/' || ::stat(item.c_str(), &info) != 0) {
                throw AppleScriptError("File " + item + " wasn’t found.", -43);
            }
            addresses.push_back(
                Foundation::URL::fileURLWithPath(item, S_ISDIR(info.st_mode)).standardized().absoluteString());
        }
        auto [machine, pid] = running(application);
        for (const auto& address : addresses) {
            machine->openDocumentWindow(pid, address);
        }
    }

    std::vector<std::uint32_t> windowIDs(const AppleScriptApplication& application) override {
        auto [machine, pid] = running(application);
        std::vector<std::uint32_t> ids;
        for (const auto& window : machine->windowsFrontToBack()) {
            // Windows at other levels are left out, and the IDs keep the order of the list walked
            // here.
            if (window.owner == pid && window.level == kCGNormalWindowLevel) {
                ids.push_back(window.id);
            }
        }
        return ids;
    }

    void closeEveryWindow(const AppleScriptApplication& application) override {
        // The IDs are collected before the first close, so closing windows cannot disturb the
        // walk. This call also goes through running(), which is why current() is enough on the
        // next line.
        auto ids = windowIDs(application);
        auto machine = current();
        for (auto id : ids) {
            machine->closeWindow(id);
        }
    }

    void keystroke(const std::string& characters, std::uint64_t modifierFlags) override {
        // System Events types: it is the application the events go to.
        auto [machine, systemEvents] = running(AppleScriptApplication{true, "com.apple.systemevents"});
        // Read once, so the whole string goes to one process even if another application comes to
        // the front meanwhile. With nothing in front the keystrokes are dropped without an error.
        auto front = machine->frontmostApplication();
        if (!front) {
            return;
        }
        for (char character : characters) {
            // The string is walked byte by byte and each key is posted before the next is looked
            // up: for "a b", the events for 'a' have gone out when the space raises the error.
            auto key = keyCodeForCharacter(character);
            if (!key) {
                throw AppleScriptError("System Events got an error: Can’t type “" + std::string(1, character) + "”.",
                                       -10000);
            }
            // Each character becomes a key down followed by a key up, both with the caller's
            // modifier flags. Letter case adds no flag: 'A' and 'a' post the same key.
            for (auto type : {keyDownEvent, keyUpEvent}) {
                SyntheticEvent event;
                event.destination = SyntheticEvent::Destination::process;
                event.targetPID = *front;
                event.type = type;
                event.keyCode = *key;
                event.flags = modifierFlags;
                machine->postEvent(event);
            }
        }
    }

    NSAppleEventDescriptorRef windowAttribute(const std::string& process, std::int32_t window,
                                              const std::string& attribute) override {
        auto [machine, element] = windowElement(process, window);
        AccessibilityMessage message;
        message.kind = AccessibilityMessage::Kind::copyAttributeValue;
        message.name = attribute;
        // A successful answer that carries no value is reported like a failure, so the value can
        // be dereferenced below.
        if (machine->sendAccessibilityMessage(*element, message) != kAXErrorSuccess || !message.value) {
            throw AppleScriptError("System Events got an error: Can’t get attribute \"" + attribute + "\" of window " +
                                       std::to_string(window) + " of process \"" + process + "\".",
                                   -1728);
        }
        const auto& value = *message.value;
        // The getIf test accepts only a value stored as a bool. Without it, anything boolValue can
        // convert would come back as true or false; this way a number goes on to the double case.
        if (auto flag = value.boolValue(); flag && value.getIf<bool>()) {
            return NSAppleEventDescriptor::descriptorWithBoolean(*flag);
        }
        if (const auto* text = value.getIf<std::string>()) {
            return NSAppleEventDescriptor::descriptorWithString(*text);
        }
        if (auto number = value.doubleValue()) {
            return NSAppleEventDescriptor::descriptorWithDouble(*number);
        }
        // Reached by kinds with no script form here, for example an attribute that holds another
        // element.
        return NSAppleEventDescriptor::missingValueDescriptor();
    }

    void setWindowAttribute(const std::string& process, std::int32_t window, const std::string& attribute,
                            const NSAppleEventDescriptorRef& value) override {
        auto [machine, element] = windowElement(process, window);
        AccessibilityMessage message;
        message.kind = AccessibilityMessage::Kind::setAttributeValue;
        message.name = attribute;
        // The descriptor's type decides how the value is stored. For booleans the type is itself
        // the value, so typeFalse yields false without reading any data, and integers and reals
        // share doubleValue. Other types, such as lists, are refused before any message is sent.
        switch (value->descriptorType()) {
        case typeTrue:
        case typeFalse:
            message.value = std::make_shared<const CFValue>(value->descriptorType() == typeTrue);
            break;
        case typeUnicodeText:
            message.value = std::make_shared<const CFValue>(*value->stringValue());
            break;
        case typeSInt32:
        case typeIEEE64BitFloatingPoint:
            message.value = std::make_shared<const CFValue>(value->doubleValue());
            break;
        default:
            throw AppleScriptError("Can’t make some data into the expected type.", -1700);
        }
        if (machine->sendAccessibilityMessage(*element, message) != kAXErrorSuccess) {
            throw AppleScriptError("System Events got an error: Can’t set attribute \"" + attribute + "\" of window " +
                                       std::to_string(window) + " of process \"" + process + "\" to " +
                                       AppleScriptProgram::printed(value) + ".",
                                   -10006);
        }
    }

private:
    // The element of a process's window for System Events, which works through Accessibility: it must run (and
    // may be sent events), and this program must be trusted.
    std::pair<std::shared_ptr<Machine>, AXUIElementRef> windowElement(const std::string& process,
                                                                      std::int32_t window) const {
        // Comes before the trust check, so a script refused permission to control System Events
        // gets that error rather than the assistive access one.
        auto [machine, systemEvents] = running(AppleScriptApplication{true, "com.apple.systemevents"});
        if (!machine->settings().accessibilityTrusted) {
            std::string requester = "Deskloom";
            if (auto host = machine->process(machine->hostPID())) {
                requester = host->localizedName.value_or(host->name);
            }
            throw AppleScriptError("System Events got an error: " + requester + " is not allowed assistive access.",
                                   -25211);
        }
        // The loop does not stop at a match, so when several applications share the name the last
        // one listed is used.
        std::optional<PID> pid;
        for (const auto& candidate : machine->processes()) {
            if (candidate.isApplication && (candidate.localizedName == process || candidate.name == process)) {
                pid = candidate.pid;
            }
        }
        if (!pid) {
            throw AppleScriptError("System Events got an error: Can’t get process \"" + process + "\".", -1728);
        }
        auto application = AXUIElement::make(AXUIElement::Kind::element, *pid, AXUIElement::applicationElementID);
        AccessibilityMessage windows;
        windows.kind = AccessibilityMessage::Kind::copyAttributeValue;
        windows.name = "AXWindows";
        // Points into the value held by the windows message, which therefore has to stay alive
        // until the element has been taken out.
        const CFValue::Array* list = nullptr;
        if (machine->sendAccessibilityMessage(*application, windows) == kAXErrorSuccess && windows.value) {
            list = windows.value->getIf<CFValue::Array>();
        }
        // A failed request or an answer that is not an array counts as no windows, so any index
        // then ends in the invalid index error.
        auto count = list ? static_cast<std::int32_t>(list->size()) : 0;
        // Script indexes start at 1, and negative ones count from the end. With 3 windows, -1
        // gives 3 and -3 gives 1, while 0 stays 0 and -4 gives 0, both of which the range check
        // rejects.
        auto position = window < 0 ? count + 1 + window : window;
        if (position < 1 || position > count) {
            throw AppleScriptError("System Events got an error: Can’t get window " + std::to_string(window) +
                                       " of process \"" + process + "\". Invalid index.",
                                   -1719);
        }
        auto element = (*list)[static_cast<std::size_t>(position - 1)].object<AXUIElement>();
        if (!element) {
            throw AppleScriptError("System Events got an error: Can’t get window " + std::to_string(window) +
                                       " of process \"" + process + "\".",
                                   -1728);
        }
        return {machine, element};
    }

    // Asks the callback afresh on each call. The shared pointer returned keeps the machine alive
    // while the command uses it, and an empty one becomes a connection error.
    std::shared_ptr<Machine> current() const {
        auto machine = machine_();
        if (!machine) {
            throw AppleScriptError("Connection is invalid.", -609);
        }
        return machine;
    }

    // The usual first step of a command. It can block for as long as appleEventTarget does, and it
    // throws instead of returning a pid that cannot be used.
    std::pair<std::shared_ptr<Machine>, PID> running(const AppleScriptApplication& application) const {
        auto machine = current();
        auto pid = machine->appleEventTarget(application);
        return {machine, pid};
    }

    std::function<std::shared_ptr<Machine>()> machine_;
};

} // namespace

std::shared_ptr<AppleScriptHost> Machine::appleScriptHost() {
    // The host holds the machine weakly, so keeping a host does not keep its machine alive. Once
    // the machine is gone, lock() gives null and commands fail with -609.
    std::weak_ptr<Machine> weak = weak_from_this();
    return std::make_shared<MachineAppleScriptHost>([weak] { return weak.lock(); });
}

void Machine::installCurrentMachineAppleScriptHost() {
    static std::once_flag installed;
    // Installs at most once per process, however often it is called. The callback looks up the
    // current machine at each command, so a later change of machine needs no new installation.
    std::call_once(installed, [] {
        installAppleScriptHost(std::make_shared<MachineAppleScriptHost>([] { return Machine::current(); }));
    });
}

PID Machine::appleEventTarget(const AppleScriptApplication& application) {
    std::string bundleIdentifier;
    std::string name;
    std::optional<Foundation::URL> bundleURL;
    {
        // Held only for the search. Identifier, name and URL are copied out because the steps
        // below can wait a long time, and they must not do so under this lock or rely on entries
        // that may change.
        std::lock_guard lock(mutex_);
        for (const auto& entry : installed_) {
            const auto& spec = entry.second.spec;
            // Names match exactly, with or without the suffix: an application named "Notes"
            // answers to "Notes" and "Notes.app".
            bool answers = application.byIdentifier
                               ? spec.bundleIdentifier == application.text
                               : spec.name == application.text || spec.name + ".app" == application.text;
            // Entries without an identifier are skipped, since an empty identifier is what signals
            // "not found" after the loop.
            if (answers && !spec.bundleIdentifier.empty()) {
                bundleIdentifier = spec.bundleIdentifier;
                name = spec.name;
                bundleURL = entry.second.bundleURL;
                break;
            }
        }
    }
    if (bundleIdentifier.empty()) {
        throw AppleScriptError("Can’t get " + application.described() + ".", -1728);
    }
    // One deadline covers launching, consent and the answer together. If the timeout were 10
    // seconds and the launch took 7, the remaining steps would share 3.
    auto deadline = Concurrency::Runtime::now() + appleEventTimeout;
    auto timedOut = [&] { return AppleScriptError(name + " got an error: AppleEvent timed out.", -1712); };
    auto notRunning = [&] { return AppleScriptError(name + " got an error: Application isn’t running.", -600); };

    // Launched first when it is not running, in the background; its launch takes its time.
    auto pid = processForBundleIdentifier(bundleIdentifier);
    if (!pid) {
        // The callback may run after this function has timed out and thrown, so what it touches is
        // shared with it rather than captured by reference from the stack.
        auto done = std::make_shared<Foundation::DispatchSemaphore>(0);
        auto launched = std::make_shared<std::optional<PID>>();
        auto mutex = std::make_shared<std::mutex>();
        launchApplication(*bundleURL, false, [done, launched, mutex](std::optional<PID> started) {
            {
                std::lock_guard lock(*mutex);
                *launched = started;
            }
            done->signal();
        });
        // A wait on the runtime's clock: the thread counts as idle meanwhile, so virtual time moves on.
        if (!done->wait(deadline)) {
            throw timedOut();
        }
        std::lock_guard lock(*mutex);
        // The callback came in time but carried no pid: the launch itself failed, which is
        // reported differently from a timeout.
        if (!*launched) {
            throw notRunning();
        }
        pid = **launched;
    }
    // One still launching answers once it has.
    auto done = std::make_shared<Foundation::DispatchSemaphore>(0);
    auto finished = std::make_shared<std::atomic<bool>>(false);
    whenLaunched(*pid, [done, finished](bool launched) {
        // Stored before the signal, so the waiting thread finds the outcome already set when it
        // wakes.
        finished->store(launched);
        done->signal();
    });
    if (!done->wait(deadline)) {
        throw timedOut();
    }
    if (!finished->load()) {
        throw notRunning();
    }

    // May this program send it Apple events at all: asked once, the answer kept.
    switch (automation_.determine(bundleIdentifier, true, deadline)) {
    case AutomationConsent::Answer::granted:
        break;
    case AutomationConsent::Answer::denied:
        throw AppleScriptError("Not authorized to send Apple events to " + name + ".", -1743);
    // Has its own number, so a script can tell consent that is still needed from consent that was
    // refused.
    case AutomationConsent::Answer::wouldRequireConsent:
        throw AppleScriptError("Not authorized to send Apple events to " + name + ".", -1744);
    case AutomationConsent::Answer::notAnswered:
        throw timedOut();
    }

    // A busy application answers when it can: as late as it answers Accessibility, or never when hung.
    auto behaviour = accessibilityBehaviour(*pid);
    if (behaviour.hung || behaviour.responseTime > Concurrency::Duration::zero()) {
        // A hung application is given the deadline itself, so the test after the wait always times
        // it out. With 5 seconds left, a response time of 2 waits 2 and carries on, while one of 8
        // waits 5 and then throws.
        auto answersAt = behaviour.hung ? deadline : Concurrency::Runtime::now() + behaviour.responseTime;
        // Nothing signals it: a wait on the runtime's clock until the application answers.
        Foundation::DispatchSemaphore(0).wait(std::min(answersAt, deadline));
        if (answersAt >= deadline) {
            throw timedOut();
        }
    }
    // The application may have quit during the waits above, so the pid is checked once more before
    // it is handed out.
    if (!process(*pid)) {
        throw notRunning();
    }
    return *pid;
}

void Machine::runOsascriptCommand(const MachineControlSocket::Request& request,
                                  std::shared_ptr<MachineControlSocket::PendingReply> reply) {
    if (osascriptBehaviour() == StandInToolBehaviour::hangs) {
        // Never answered: the tool waits until a signal ends it, and meanwhile virtual time may pass.
        auto park = std::make_shared<std::shared_ptr<void>>(
            Foundation::Process::parkActivity(request.peerProcessGroup, request.peerPID));
        // The handler owns the parked activity through an outer pointer. Resetting the inner one
        // ends the activity at hang-up, even if the handler object itself lives longer.
        reply->setOnHangUp([park] { park->reset(); });
        return;
    }
    // The script is the request's input followed by each -e argument as a line of its own: -e
    // "tell x" -e "end" adds "tell x\nend\n".
    std::string source = request.input;
    for (std::size_t index = 0; index < request.arguments.size(); ++index) {
        // The value is consumed together with its option, so a value that is itself "-e" is taken
        // as script text. A final -e with nothing after it is ignored, as are other arguments.
        if (request.arguments[index] == "-e" && index + 1 < request.arguments.size()) {
            source += request.arguments[++index] + "\n";
        }
    }
    AppleScriptProgram::CompileError error;
    auto program = AppleScriptProgram::compile(source, error);
    if (!program) {
        // Gives the range of the fault as start and end: location 5 with length 3 prints "5:8:
        // syntax error: ...".
        reply->answer({1, {},
                       std::to_string(error.location) + ":" + std::to_string(error.location + error.length) +
                           ": syntax error: " + error.message + " (-2741)\n"});
        return;
    }
    // Its Apple events may wait (a launch, a consent prompt, a busy application), so it runs on a thread of its
    // own: the socket keeps serving, and the prompt can be answered through it. The thread counts as work in
    // flight except while it waits; the tool counts as waiting for its answer.
    auto park = Foundation::Process::parkActivity(request.peerProcessGroup, request.peerPID);
    // Called before the thread exists, so there is no gap in which the script goes uncounted and
    // virtual time could move on. The endActivity at the end of the thread balances it.
    Concurrency::Runtime::beginActivity();
    std::thread([machine = shared_from_this(), program, source, reply, park]() mutable {
        Concurrency::BlockingScope::enterCountedWork();
        MachineControlSocket::Reply answer;
        try {
            // The host refers to the machine only weakly; the thread's own captured pointer is
            // what keeps the machine alive during the run.
            auto result = program->run(machine->appleScriptHost());
            auto printed = AppleScriptProgram::printed(result);
            // A null result that prints as nothing gives no output at all, while an empty string
            // still gives a newline.
            answer = {0, printed.empty() && result->descriptorType() == typeNull ? "" : printed + "\n", {}};
        } catch (const AppleScriptError& failure) {
            // Runtime errors carry no position, so the range spans the whole source: 12 bytes of
            // script print "0:12: execution error: ...".
            answer = {1,
                      {},
                      "0:" + std::to_string(source.size()) + ": execution error: " + failure.what() + " (" +
                          std::to_string(failure.number()) + ")\n"};
        }
        // The machine and the parked activity are released before the answer goes out, so whoever
        // receives it does not find this thread still holding them.
        machine.reset();
        park.reset();
        reply->answer(std::move(answer));
        // Left only after the answer has been handed over, so the script counts as work in flight
        // until then.
        Concurrency::BlockingScope::leaveCountedWork();
        Concurrency::Runtime::endActivity();
    }).detach();
}

} // namespace Simulator
