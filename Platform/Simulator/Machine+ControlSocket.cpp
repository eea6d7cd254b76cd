#include "Platform/Foundation/Processes/Process.hpp"
#include "Platform/Foundation/Processes/ServedChildEnvironment.hpp"
#include "Platform/Foundation/Values/URL.hpp"
#include "Platform/Simulator/HostReopen.hpp"
#include "Platform/Simulator/Machine.hpp"
#include "Platform/Simulator/MachineAccessibility.hpp"
#include "Platform/Simulator/MachineControlVerbs.hpp"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

namespace Simulator {

namespace {

struct OpenCommandLine {
    std::optional<std::string> bundleIdentifier;
    std::optional<std::string> applicationName;
    bool newInstance = false;
    std::vector<std::string> documents;
};

// Nothing, with the complaint in `error`, for a line `open` would refuse.
std::optional<OpenCommandLine> parseOpenCommandLine(const std::vector<std::string>& arguments, std::string& error) {
    OpenCommandLine line;
    bool optionsEnded = false;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const auto& argument = arguments[index];
        // After "--" every argument is a document or URL, whatever it starts with.
        if (optionsEnded) {
            line.documents.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (argument == "--args") {
            break;
        }
        if (argument == "-b" || argument == "-a") {
            if (index + 1 >= arguments.size()) {
                error = "open: option requires an argument -- " + argument.substr(1) + "\n";
                return std::nullopt;
            }
            (argument == "-b" ? line.bundleIdentifier : line.applicationName) = arguments[++index];
        } else if (argument == "-n") {
            line.newInstance = true;
        } else if (argument == "-g" || argument == "-F" || argument == "-j") {
            // Background, fresh and hidden launches make no difference here.
        } else if (argument.size() > 1 && argument[0] == '-') {
            error = "open: unrecognized option '" + argument + "'\n";
            return std::nullopt;
        } else {
            line.documents.push_back(argument);
        }
    }
    if (!line.bundleIdentifier && !line.applicationName && line.documents.empty()) {
        error = "Usage: open [-n] [-b <bundle identifier>] [-a <application>] [filenames] [--args arguments]\n";
        return std::nullopt;
    }
    return line;
}

bool looksLikeURL(const std::string& text) {
    auto colon = text.find("://");
    return colon != std::string::npos && colon > 0 && text.find('/') > colon;
}

} // namespace

std::string Machine::serveControlSocket() {
    std::weak_ptr<Machine> weak = weak_from_this();
    std::map<std::string, MachineControlSocket::Handler> handlers;
    handlers["open"] = [weak](const MachineControlSocket::Request& request,
                              std::shared_ptr<MachineControlSocket::PendingReply> reply) {
        if (auto machine = weak.lock()) {
            machine->runOpenCommand(request, std::move(reply));
        } else {
            reply->answer({69, {}, "open: the machine is gone\n"});
        }
    };
    handlers["osascript"] = [weak](const MachineControlSocket::Request& request,
                                   std::shared_ptr<MachineControlSocket::PendingReply> reply) {
        if (auto machine = weak.lock()) {
            machine->runOsascriptCommand(request, std::move(reply));
        } else {
            reply->answer({69, {}, "osascript: the machine is gone\n"});
        }
    };
    addMachineControlVerbs(shared_from_this(), handlers);
    auto path = controlSocket_.start(std::move(handlers));
    std::lock_guard lock(mutex_);
    if (servedEnvironmentToken_ == 0) {
        servedSocketPath_ = path;
        publishServedChildEnvironmentLocked();
    }
    return path;
}

void Machine::publishServedChildEnvironmentLocked() {
    Foundation::ServedChildEnvironment served;
    served.toolFolder = DESKLOOM_MACHINE_TOOLS_DIR;
    served.variables[MachineControlSocket::addressVariable] = servedSocketPath_;
    if (!hostLaunch_.empty()) {
        served.variables[hostLaunchVariable] = hostLaunch_;
    }
    served.toolLocations["/usr/bin/open"] = served.toolFolder + "/open";
    served.toolLocations["/usr/bin/osascript"] = osascriptBehaviour_ == StandInToolBehaviour::missing
                                                     ? served.toolFolder + "/missing/osascript"
                                                     : served.toolFolder + "/osascript";
    servedEnvironmentToken_ = Foundation::setServedChildEnvironment(std::move(served));
}

void Machine::setOsascriptBehaviour(StandInToolBehaviour behaviour) {
    std::lock_guard lock(mutex_);
    osascriptBehaviour_ = behaviour;
    if (servedEnvironmentToken_ != 0) {
        publishServedChildEnvironmentLocked();
    }
}

void Machine::setHostLaunch(const HostLaunch& launch) {
    std::lock_guard lock(mutex_);
    hostLaunch_ = nlohmann::json{{"bundle", launch.bundlePath},
                                 {"identifier", launch.bundleIdentifier},
                                 {"executable", launch.executable},
                                 {"arguments", launch.arguments},
                                 {"tools", DESKLOOM_MACHINE_TOOLS_DIR}}
                      .dump();
    if (servedEnvironmentToken_ != 0) {
        publishServedChildEnvironmentLocked();
    }
}

Machine::StandInToolBehaviour Machine::osascriptBehaviour() const {
    std::lock_guard lock(mutex_);
    return osascriptBehaviour_;
}

void Machine::stopServingControlSocket() {
    std::uint64_t token;
    {
        std::lock_guard lock(mutex_);
        token = std::exchange(servedEnvironmentToken_, 0);
    }
    if (token != 0) {
        Foundation::clearServedChildEnvironment(token);
    }
    controlSocket_.stop();
}

void Machine::runOpenCommand(const MachineControlSocket::Request& request,
                             std::shared_ptr<MachineControlSocket::PendingReply> reply) {
    std::string error;
    auto line = parseOpenCommandLine(request.arguments, error);
    if (!line) {
        reply->answer({1, {}, error});
        return;
    }
    std::vector<std::string> addresses;
    for (const auto& document : line->documents) {
        if (looksLikeURL(document)) {
            addresses.push_back(document);
            continue;
        }
        std::string path = !document.empty() && document[0] == '/' ? document : request.directory + "/" + document;
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0) {
            reply->answer({1, {}, "The file " + path + " does not exist.\n"});
            return;
        }
        addresses.push_back(Foundation::URL::fileURLWithPath(path, S_ISDIR(info.st_mode)).standardized().absoluteString());
    }

    if (auto reopen = hostReopenHandler(); reopen && line->bundleIdentifier) {
        bool ownBundle = false;
        {
            std::lock_guard lock(mutex_);
            auto host = processes_.find(hostPID_);
            ownBundle = host != processes_.end() && host->second.bundleIdentifier == *line->bundleIdentifier;
        }
        if (ownBundle) {
            reopen();
            reply->answer({0, {}, {}});
            return;
        }
    }
    std::optional<Foundation::URL> bundleURL;
    {
        std::lock_guard lock(mutex_);
        const Installed* found = nullptr;
        if (line->bundleIdentifier) {
            found = installedLocked(*line->bundleIdentifier);
            if (!found) {
                reply->answer({1, {}, "Unable to find application with identifier " + *line->bundleIdentifier + "\n"});
                return;
            }
        } else if (line->applicationName) {
            const auto& name = *line->applicationName;
            for (const auto& entry : installed_) {
                if (entry.second.spec.name == name || entry.second.spec.name + ".app" == name ||
                    entry.second.bundleURL.path() == Foundation::URL::fileURLWithPath(name, true).standardized().path()) {
                    found = &entry.second;
                }
            }
            if (!found) {
                reply->answer({1, {}, "Unable to find application named '" + name + "'\n"});
                return;
            }
        } else {
            reply->answer({1, {}, "No application knows how to open " + line->documents.front() + ".\n"});
            return;
        }
        bundleURL = found->bundleURL;
    }
    // The tool waits for the launch; meanwhile virtual time may pass for it.
    auto park = std::make_shared<std::shared_ptr<void>>(
        Foundation::Process::parkActivity(request.peerProcessGroup, request.peerPID));
    reply->setOnHangUp([park] { park->reset(); });
    std::weak_ptr<Machine> weak = weak_from_this();
    bool reopen = addresses.empty();
    launchApplication(*bundleURL, true, [weak, addresses, reply, park](std::optional<PID> pid) {
        auto machine = weak.lock();
        if (!machine || !pid) {
            park->reset();
            reply->answer({1, {}, "The application cannot be opened.\n"});
            return;
        }
        for (const auto& address : addresses) {
            machine->openDocumentWindow(*pid, address);
        }
        park->reset();
        reply->answer({});
    }, reopen);
}

WindowID Machine::openDocumentWindow(PID pid, const std::string& documentAddress) {
    std::lock_guard lock(mutex_);
    const auto& process = processLocked(pid);
    WindowSpec spec;
    if (process.bundlePath) {
        if (auto installed = installed_.find(*process.bundlePath); installed != installed_.end()) {
            if (installed->second.spec.newWindow) {
                spec = *installed->second.spec.newWindow;
            } else if (!installed->second.spec.windows.empty()) {
                spec = installed->second.spec.windows.front();
            }
        }
    }
    spec.id.reset();
    spec.atBack = false;
    auto address = Foundation::URL::string(documentAddress);
    spec.title = address ? address->lastPathComponent() : documentAddress;
    spec.document = documentAddress;
    return createWindowLocked(pid, spec);
}

} // namespace Simulator
