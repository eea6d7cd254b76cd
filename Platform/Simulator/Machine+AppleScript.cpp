#include "Platform/Foundation/AppleScript/AppleScriptProgram.hpp"
#include "Platform/Foundation/Processes/Process.hpp"
#include "Platform/Foundation/Values/URL.hpp"
#include "Platform/Simulator/Machine.hpp"

#include <mutex>
#include <sys/stat.h>

namespace Simulator {

namespace {

constexpr std::uint32_t keyDownEvent = 10;
constexpr std::uint32_t keyUpEvent = 11;

// The virtual key of a typed character, for the letters and digits scripts type.
std::optional<std::uint16_t> keyCodeForCharacter(char character) {
    static const std::string keys = "asdfhgzxcv?bqweryt123465=97-80]ou[ip?lj'k;\\,/nm.";
    auto lowered = static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
    auto found = keys.find(lowered);
    if (found == std::string::npos || lowered == '?') {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(found);
}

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
        std::vector<std::string> addresses;
        for (const auto& item : items) {
            auto scheme = item.find("://");
            if (scheme != std::string::npos && scheme > 0 && item.find('/') > scheme) {
                addresses.push_back(item);
                continue;
            }
            struct stat info {};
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
            if (window.owner == pid && window.level == kCGNormalWindowLevel) {
                ids.push_back(window.id);
            }
        }
        return ids;
    }

    void closeEveryWindow(const AppleScriptApplication& application) override {
        auto ids = windowIDs(application);
        auto machine = current();
        for (auto id : ids) {
            machine->closeWindow(id);
        }
    }

    void keystroke(const std::string& characters, std::uint64_t modifierFlags) override {
        auto machine = current();
        auto front = machine->frontmostApplication();
        if (!front) {
            return;
        }
        for (char character : characters) {
            auto key = keyCodeForCharacter(character);
            if (!key) {
                throw AppleScriptError("System Events got an error: Can’t type “" + std::string(1, character) + "”.",
                                       -10000);
            }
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

private:
    std::shared_ptr<Machine> current() const {
        auto machine = machine_();
        if (!machine) {
            throw AppleScriptError("Connection is invalid.", -609);
        }
        return machine;
    }

    std::pair<std::shared_ptr<Machine>, PID> running(const AppleScriptApplication& application) const {
        auto machine = current();
        auto pid = machine->appleScriptApplicationProcess(application);
        if (!pid) {
            throw AppleScriptError("Can’t get " + application.described() + ".", -1728);
        }
        return {machine, *pid};
    }

    std::function<std::shared_ptr<Machine>()> machine_;
};

} // namespace

std::shared_ptr<AppleScriptHost> Machine::appleScriptHost() {
    std::weak_ptr<Machine> weak = weak_from_this();
    return std::make_shared<MachineAppleScriptHost>([weak] { return weak.lock(); });
}

void Machine::installCurrentMachineAppleScriptHost() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        installAppleScriptHost(std::make_shared<MachineAppleScriptHost>([] { return Machine::current(); }));
    });
}

std::optional<PID> Machine::appleScriptApplicationProcess(const AppleScriptApplication& application) {
    std::string bundleIdentifier;
    {
        std::lock_guard lock(mutex_);
        for (const auto& entry : installed_) {
            const auto& spec = entry.second.spec;
            bool answers = application.byIdentifier
                               ? spec.bundleIdentifier == application.text
                               : spec.name == application.text || spec.name + ".app" == application.text;
            if (answers && !spec.bundleIdentifier.empty()) {
                bundleIdentifier = spec.bundleIdentifier;
                break;
            }
        }
    }
    if (bundleIdentifier.empty()) {
        return std::nullopt;
    }
    if (auto pid = processForBundleIdentifier(bundleIdentifier)) {
        return pid;
    }
    return launchApplicationNow(bundleIdentifier);
}

void Machine::runOsascriptCommand(const MachineControlSocket::Request& request,
                                  std::shared_ptr<MachineControlSocket::PendingReply> reply) {
    if (osascriptBehaviour() == StandInToolBehaviour::hangs) {
        // Never answered: the tool waits until a signal ends it, and meanwhile virtual time may pass.
        auto park = std::make_shared<std::shared_ptr<void>>(
            Foundation::Process::parkActivity(request.peerProcessGroup, request.peerPID));
        reply->setOnHangUp([park] { park->reset(); });
        return;
    }
    std::string source = request.input;
    for (std::size_t index = 0; index < request.arguments.size(); ++index) {
        if (request.arguments[index] == "-e" && index + 1 < request.arguments.size()) {
            source += request.arguments[++index] + "\n";
        }
    }
    AppleScriptProgram::CompileError error;
    auto program = AppleScriptProgram::compile(source, error);
    if (!program) {
        reply->answer({1, {},
                       std::to_string(error.location) + ":" + std::to_string(error.location + error.length) +
                           ": syntax error: " + error.message + " (-2741)\n"});
        return;
    }
    try {
        auto result = program->run(appleScriptHost());
        auto printed = AppleScriptProgram::printed(result);
        reply->answer({0, printed.empty() && result->descriptorType() == typeNull ? "" : printed + "\n", {}});
    } catch (const AppleScriptError& failure) {
        reply->answer({1, {},
                       "0:" + std::to_string(source.size()) + ": execution error: " + failure.what() + " (" +
                           std::to_string(failure.number()) + ")\n"});
    }
}

} // namespace Simulator
