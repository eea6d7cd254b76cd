#include "Workspace/Restore/NewWindowOpener.hpp"

#include "CoreSupport/Logging/Logger.hpp"
#include "Platform/AppKit/NSWorkspace.hpp"
#include "Platform/Concurrency/CancellationError.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Foundation/AppleScript/NSAppleEventDescriptor.hpp"
#include "Platform/Foundation/Bundle/Bundle.hpp"
#include "Platform/Foundation/Files/FileManager.hpp"
#include "WindowTools/Applications/ApplicationInfo.hpp"
#include "WindowTools/SkyLight/SkyLightUtils.hpp"
#include "Workspace/Restore/WorkspaceRestoreError.hpp"
#include "Workspace/Templates/AppOpenNewWindowError.hpp"
#include "Workspace/Templates/AppTemplate.hpp"

#include <exception>
#include <algorithm>
#include <utility>

namespace Workspace {

using Concurrency::Task;
namespace Logger = CoreSupport::Logger;

namespace {

std::optional<Foundation::URL> installedApplicationURL(const AXWindowSnapshot& snapshot) {
    if (const auto& saved = snapshot.appInfo.bundleURL;
        saved && Foundation::FileManager::defaultManager().fileExists(*saved)) {
        return saved;
    }
    auto identifier = snapshot.bundleIdentifier();
    if (identifier.empty()) {
        return std::nullopt;
    }
    return NSWorkspace::sharedWorkspace().URLForApplicationWithBundleIdentifier(identifier);
}

std::string openerBundleIdentifier(const AXWindowSnapshot& snapshot, const std::optional<Foundation::URL>& url) {
    auto identifier = snapshot.bundleIdentifier();
    if (!identifier.empty() || !url) {
        return identifier;
    }
    if (auto bundle = Foundation::Bundle::atURL(*url)) {
        return bundle->bundleIdentifier().value_or("");
    }
    return {};
}

// Backslashes first, so the escapes added for the others stay single.
std::string escapedWith(std::string_view value, std::string_view specials) {
    std::string text;
    for (char character : value) {
        if (specials.find(character) != std::string_view::npos) {
            text += '\\';
        }
        text += character;
    }
    return text;
}

// One literal word: single quotes, each inner single quote closed, escaped and reopened.
std::string singleQuotedShellWord(std::string_view value) {
    std::string text = "'";
    for (char character : value) {
        text += character == '\'' ? std::string("'\\''") : std::string(1, character);
    }
    return text + "'";
}

std::string shellArrayElement(std::string_view value) { return "\"" + escapedWith(value, "\\\"$`") + "\""; }

std::string appleScriptStringContent(std::string_view value) { return AppTemplate::appleScriptEscaped(value); }

std::string joinedWith(const std::vector<std::string>& values, std::string_view separator) {
    std::string text;
    for (std::size_t index = 0; index < values.size(); ++index) {
        text += (index == 0 ? "" : std::string(separator)) + values[index];
    }
    return text;
}

bool isAppleScriptIntegerType(DescType type) {
    return type == typeSInt16 || type == typeSInt32 || type == typeSInt64 || type == typeUInt32;
}

} // namespace

NewWindowOpener::NewWindowOpener(AXWindowSnapshot saved)
    : snapshot(std::move(saved)), applicationURL(installedApplicationURL(snapshot)),
      bundleIdentifier(openerBundleIdentifier(snapshot, applicationURL)), appName(snapshot.appInfo.localizedName),
      launchUtils{bundleIdentifier, WindowLaunchSnapshotHub::shared()} {}

std::shared_ptr<NSRunningApplication> NewWindowOpener::findRunningApplication() const {
    if (!applicationURL) {
        return nullptr;
    }
    auto target = applicationURL->standardized().path();
    // Applications move and update: when none runs from the saved bundle, a launch of the same identifier does.
    std::shared_ptr<NSRunningApplication> sameIdentifier;
    for (const auto& application : NSWorkspace::sharedWorkspace().runningApplications()) {
        if (!application || application->isTerminated()) {
            continue;
        }
        auto url = application->bundleURL();
        bool atSavedBundle = url && url->standardized().path() == target;
        if (!atSavedBundle && (sameIdentifier || bundleIdentifier.empty() ||
                               WindowTools::stableBundleIdentifier(*application) != bundleIdentifier)) {
            continue;
        }
        // An instance that shows no window cannot open one here: it is launched again instead.
        auto windows = WindowTools::SkyLightUtils::processWindowIDs(application->processIdentifier(), true);
        if (!windows || windows->empty()) {
            continue;
        }
        if (atSavedBundle) {
            return application;
        }
        sameIdentifier = application;
    }
    return sameIdentifier;
}

bool NewWindowOpener::isApplicationRunning() const {
    auto target = applicationURL ? std::optional(applicationURL->standardized().path()) : std::nullopt;
    for (const auto& application : NSWorkspace::sharedWorkspace().runningApplications()) {
        if (!application || application->isTerminated()) {
            continue;
        }
        auto url = application->bundleURL();
        if ((target && url && url->standardized().path() == *target) ||
            (!bundleIdentifier.empty() && WindowTools::stableBundleIdentifier(*application) == bundleIdentifier)) {
            return true;
        }
    }
    return false;
}

Task<WorkspaceLaunchedWindow> NewWindowOpener::performWindowOperation(WorkspaceWindowLaunchMethod method,
                                                                     WindowOperation operation) {
    auto word = method.description();
    auto snapshotID = snapshot.uuid.uuidString();
    Logger::debug("Workspace restore window started", "snapshotID:", snapshotID, "bundleID:", bundleIdentifier,
                  "app:", appName, "method:", word);
    std::exception_ptr failure;
    bool cancelled = false;
    try {
        Concurrency::checkCancellation();
        if (!applicationURL || bundleIdentifier.empty()) {
            throw WorkspaceRestoreError(WorkspaceRestoreError::MissingBundleIdentifier{snapshot.uuid, snapshot.appName()});
        }
        auto running = operation();
        auto window = co_await std::move(running);
        Logger::debug("Workspace restore window completed", "snapshotID:", snapshotID, "bundleID:", bundleIdentifier,
                      "method:", word, "windowID:", window.windowID);
        co_return window;
    } catch (const Concurrency::CancellationError&) {
        cancelled = true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (cancelled) {
        Logger::debug("Workspace restore window cancelled", "snapshotID:", snapshotID, "bundleID:", bundleIdentifier,
                      "method:", word);
        throw Concurrency::CancellationError();
    }
    std::string description;
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        description = error.what();
    } catch (...) {
        description = "unknown error";
    }
    Logger::warning("Workspace restore window failed", "snapshotID:", snapshotID, "bundleID:", bundleIdentifier,
                    "method:", word, description);
    std::rethrow_exception(failure);
}

Task<WorkspaceLaunchedWindow> NewWindowOpener::openNewWindow(WLOpenNewWindow::Command command,
                                                            std::shared_ptr<NSRunningApplication> runningApplication) {
    auto pid = runningApplication->processIdentifier();
    Logger::debug("Workspace restore open new window", "snapshotID:", snapshot.uuid.uuidString(), "bundleID:",
                  bundleIdentifier, "pid:", pid);
    std::optional<std::int32_t> expected;
    if (command.kind == WLOpenNewWindow::Command::Kind::commandN) {
        expected = pid;
    }
    auto waiting = launchUtils.waitForNewWindow(newWindowTimeout, Concurrency::ContinuousClock{}, expected,
                                                [this, command, pid] { return runOpenNewWindowCommand(command, pid); });
    try {
        co_return co_await std::move(waiting);
    } catch (const AppOpenNewWindowError& error) {
        // The application runs: asked for a window and giving none, it did not fail to launch.
        if (error.value() != AppOpenNewWindowError::Case::launchTimeout) {
            throw;
        }
    }
    throw windowNotOpenable(true);
}

Task<WorkspaceLaunchedWindow> NewWindowOpener::launchApplication() {
    auto operation = snapshot.launchApplicationOperation();
    if (operation.script.empty()) {
        operation = WLLaunchApplication::shell(
            std::string(snapshot.appTemplate() ? templateLaunchScript : manyArgumentsLaunchScript));
    }
    auto waiting = launchUtils.waitForNewWindow(newWindowTimeout, Concurrency::ContinuousClock{}, std::nullopt,
                                                [this, operation] { return runScript(operation, std::nullopt); });
    co_return co_await std::move(waiting);
}

WorkspaceRestoreError NewWindowOpener::windowNotOpenable(bool asked) const {
    return WorkspaceRestoreError(
        WorkspaceRestoreError::WindowNotOpenable{snapshot.uuid, snapshot.appName(), snapshot.title.value_or(""), asked});
}

Task<WorkspaceLaunchedWindow> NewWindowOpener::launchOrReopenApplication() {
    bool running = isApplicationRunning();
    bool opensWindows = snapshot.openNewWindowOperation().kind != WLOpenNewWindow::Kind::reuseExisting;
    auto notOpenable = windowNotOpenable(opensWindows);
    if (running && findRunningApplication()) {
        Logger::debug("Workspace restore reopen skipped", "snapshotID:", snapshot.uuid.uuidString(), "bundleID:",
                      bundleIdentifier, "reason:", "the running application shows windows");
        throw notOpenable;
    }
    try {
        auto launching = launchApplication();
        co_return co_await std::move(launching);
    } catch (const AppOpenNewWindowError& error) {
        if (!running || error.value() != AppOpenNewWindowError::Case::launchTimeout) {
            throw;
        }
    }
    Logger::debug("Workspace restore reopen gave no window", "snapshotID:", snapshot.uuid.uuidString(), "bundleID:",
                  bundleIdentifier);
    throw notOpenable;
}

Task<std::optional<CGWindowID>> NewWindowOpener::runOpenNewWindowCommand(WLOpenNewWindow::Command command,
                                                                        std::int32_t processIdentifier) {
    if (command.kind == WLOpenNewWindow::Command::Kind::commandN) {
        auto pressing = launchUtils.simulateCommandN(processIdentifier);
        co_await std::move(pressing);
        co_return std::nullopt;
    }
    auto running = runScript(command.script, processIdentifier);
    co_return co_await std::move(running);
}

Task<std::optional<CGWindowID>> NewWindowOpener::runScript(WLLaunchApplication operation,
                                                          std::optional<std::int32_t> processIdentifier) {
    // The wait calls this off the main actor; scripts are rendered and started on it.
    auto onMain = [](NewWindowOpener* opener, WLLaunchApplication operation,
                     std::optional<std::int32_t> processIdentifier) -> Task<std::optional<CGWindowID>> {
        bool shell = operation.kind == WLLaunchApplication::Kind::shell;
        std::string script;
        std::vector<std::string> scriptArguments;
        const auto& openArgs = opener->snapshot.openArgs;
        if (auto appTemplate = opener->snapshot.appTemplate()) {
            AppTemplate::ScriptInput input;
            input.bundleIdentifier = opener->snapshot.bundleIdentifier();
            input.appName = opener->appName;
            input.processIdentifier = processIdentifier;
            input.arguments = appTemplate->applyArgumentPolicy(openArgs.argumentList(), openArgs.enableArg);
            auto rendered = AppTemplate::renderScript(operation.script, input, shell);
            script = std::move(rendered.text);
            scriptArguments = std::move(rendered.arguments);
        } else {
            auto arguments = openArgs.enableArg ? openArgs.argumentList() : std::vector<std::string>{};
            script = fillTemplatelessScript(operation.script, shell, arguments, opener->snapshot.bundleIdentifier(),
                                            opener->appName);
        }
        if (!shell) {
            auto querying = opener->launchUtils.queryAppleScript(std::move(script));
            auto result = co_await std::move(querying);
            if (!result || !isAppleScriptIntegerType(result->descriptorType())) {
                co_return std::nullopt;
            }
            auto windowID = AppTemplate::parseWindowID(AppTemplate::ScriptOutput(result));
            co_return windowID == 0u ? std::nullopt : windowID;
        }
        auto running = opener->launchUtils.runShellScript(std::move(script), std::move(scriptArguments),
                                                          WindowLaunchUtils::scriptTimeLimit);
        auto output = co_await std::move(running);
        co_return AppTemplate::parseWindowID(AppTemplate::ScriptOutput(std::move(output)));
    };
    auto running = Concurrency::runOn(Concurrency::MainActor::shared(), onMain(this, std::move(operation), processIdentifier));
    co_return co_await std::move(running);
}

std::string NewWindowOpener::fillTemplatelessScript(std::string_view script, bool shell,
                                                    const std::vector<std::string>& arguments,
                                                    const std::string& bundleIdentifier, const std::string& appName) {
    std::vector<std::string> elements;
    for (const auto& argument : arguments) {
        elements.push_back(shell ? shellArrayElement(argument) : "\"" + appleScriptStringContent(argument) + "\"");
    }
    auto list = shell ? "(" + joinedWith(elements, " ") + ")" : "{" + joinedWith(elements, ", ") + "}";
    auto literal = [shell](const std::string& value) {
        if (value.empty()) {
            return std::string();
        }
        return shell ? singleQuotedShellWord(value) : appleScriptStringContent(value);
    };
    // One pass from left to right: an inserted value is never scanned again.
    std::string text;
    std::size_t position = 0;
    while (position < script.size()) {
        auto open = script.find("{{", position);
        if (open == std::string_view::npos) {
            break;
        }
        auto close = script.find("}}", open + 2);
        if (close == std::string_view::npos) {
            break;
        }
        auto name = script.substr(open + 2, close - open - 2);
        std::optional<std::string> value;
        if (name == "args") {
            value = list;
        } else if (name == "arg") {
            value = literal(arguments.empty() ? std::string() : arguments.front());
        } else if (name == "bundleId") {
            value = literal(bundleIdentifier);
        } else if (name == "appName") {
            value = literal(appName);
        }
        if (!value) {
            // Not one of the four: kept as written; a placeholder may still start at the next brace.
            text.append(script.substr(position, open + 1 - position));
            position = open + 1;
            continue;
        }
        text.append(script.substr(position, open - position));
        text += *value;
        position = close + 2;
    }
    text.append(script.substr(std::min(position, script.size())));
    return text;
}

} // namespace Workspace
