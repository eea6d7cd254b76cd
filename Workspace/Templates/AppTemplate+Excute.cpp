/*
 * Runs a template's scripts for two jobs: capturing the arguments of a live window, and choosing
 * which candidate window stands for a saved one. Both gather window details into a ScriptInput,
 * pass it to runScriptOperation() and parse the output. Document addresses are read beforehand,
 * and only when the script calls for them. Within both jobs, cancellation and script failures end
 * in an empty list or no window, and only the failures are logged.
 */
#include "CoreSupport/Logging/Logger.hpp"
#include "Platform/Concurrency/CancellationError.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Workspace/Capture/AXLiveWindowSnapshot.hpp"
#include "Workspace/Store/AXWindowSnapshot.hpp"
#include "Workspace/Templates/AppOpenNewWindowError.hpp"
#include "Workspace/Templates/AppTemplate.hpp"
#include "Workspace/Templates/WindowLaunchUtils.hpp"

namespace Workspace {

using Concurrency::Task;
namespace Logger = CoreSupport::Logger;

namespace {

// The reader's failure (a window that went away) is no address.
Task<std::optional<Foundation::URL>> documentURLOrNothing(AppTemplate::DocumentURLLoader loader,
                                                          AXLiveWindowSnapshot window) {
    try {
        auto onMain = Concurrency::runOn(Concurrency::MainActor::shared(), loader(window));
        co_return co_await std::move(onMain);
    } catch (const Concurrency::CancellationError&) {
        throw;
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

// A Foundation error carries its own description, which is preferred for the log; other exceptions
// offer only what().
std::string scriptErrorText(const std::exception& error) {
    if (const auto* described = dynamic_cast<const Foundation::Error*>(&error)) {
        return described->errorDescription();
    }
    return error.what();
}

// The IDs 12 and 7 give "[12, 7]", and an empty list gives "[]".
std::string windowIDList(const std::vector<std::uint32_t>& ids) {
    std::string text = "[";
    for (std::size_t index = 0; index < ids.size(); ++index) {
        text += (index > 0 ? ", " : "") + std::to_string(ids[index]);
    }
    return text + "]";
}

} // namespace

// The operation and input are taken by value, so the coroutine owns them while it is suspended and
// the caller's copies may go away.
Task<AppTemplate::ScriptOutput> AppTemplate::runScriptOperation(AppTemplateOperation operation, ScriptInput input) {
    switch (operation.kind) {
    case AppTemplateOperation::Kind::shell: {
        // A shell script is rendered into text and a separate argument list, and it runs under a
        // time limit; the AppleScript branch passes on text alone.
        auto rendered = renderScript(operation.script, input, true);
        // utils is a local of the coroutine, so it lives until the awaited run has finished.
        WindowLaunchUtils utils{input.bundleIdentifier, WindowLaunchSnapshotHub::shared()};
        auto running = utils.runShellScript(std::move(rendered.text), std::move(rendered.arguments),
                                            WindowLaunchUtils::scriptTimeLimit);
        co_return ScriptOutput(co_await std::move(running));
    }
    case AppTemplateOperation::Kind::appleScript: {
        auto rendered = renderScript(operation.script, input, false);
        WindowLaunchUtils utils{input.bundleIdentifier, WindowLaunchSnapshotHub::shared()};
        auto running = utils.queryAppleScript(std::move(rendered.text));
        co_return ScriptOutput(co_await std::move(running));
    }
    // These kinds carry no script to run. They fall through to a JSON null, so the callers'
    // parsers receive an output for every kind.
    case AppTemplateOperation::Kind::reuseExisting:
    case AppTemplateOperation::Kind::commandN:
        break;
    }
    co_return ScriptOutput(Foundation::Data("null"));
}

// The coroutine uses the template's members after it has been suspended, so the template must
// outlive the returned task. The same holds for resolveWindowFor().
Task<std::vector<std::string>> AppTemplate::captureArgumentsFor(AXLiveWindowSnapshot window,
                                                             DocumentURLLoader loadDocumentURL) const {
    if (!captureArguments) {
        co_return std::vector<std::string>{};
    }
    auto operation = *captureArguments;
    try {
        std::optional<Foundation::URL> documentURL;
        // Reading the address takes a trip to the main actor, so it is skipped when the script
        // does not use it.
        if (needsDocumentPath(operation, "windowInfo")) {
            auto reading = documentURLOrNothing(loadDocumentURL, window);
            documentURL = co_await std::move(reading);
        }
        // Checked after the wait and before the launch, so a capture cancelled meanwhile starts no
        // script.
        if (Concurrency::isCancelled()) {
            co_return std::vector<std::string>{};
        }
        ScriptInput input;
        input.bundleIdentifier = window.snapshot.bundleIdentifier();
        input.appName = window.snapshot.appName();
        input.windowInfo = windowInfoJSON(window.windowID, documentURL, window.frame);
        input.processIdentifier = window.snapshot.appInfo.pid;
        auto running = runScriptOperation(operation, input);
        auto output = co_await std::move(running);
        // Capture always passes true where resolveWindowFor() passes the saved window's enableArg.
        co_return applyArgumentPolicy(parseArguments(output), true);
    } catch (const Concurrency::CancellationError&) {
        co_return std::vector<std::string>{};
    } catch (const std::exception& error) {
        Logger::warning("Application template capture failed:", templateName, window.windowID,
                        scriptErrorText(error));
        co_return std::vector<std::string>{};
    }
}

Task<std::optional<std::uint32_t>> AppTemplate::resolveWindowFor(AXWindowSnapshot savedWindow,
                                                              std::vector<AXLiveWindowSnapshot> candidates,
                                                              CGRect targetFrame,
                                                              DocumentURLLoader loadDocumentURL) const {
    // The IDs are kept apart from the candidates' JSON because they are needed twice: to check the
    // script's answer and to describe a failure in the log.
    std::vector<std::uint32_t> candidateIDs;
    for (const auto& candidate : candidates) {
        candidateIDs.push_back(candidate.windowID);
    }
    auto arguments = applyArgumentPolicy(savedWindow.openArgs.argumentList(), savedWindow.openArgs.enableArg);
    if (candidates.empty() || !resolveWindow) {
        co_return std::nullopt;
    }
    auto operation = *resolveWindow;
    try {
        // An official template with no arguments left after the policy skips the document reads
        // even if its script names them; a custom template reads them whenever its script does.
        // Each read is a separate wait on the main actor, once per candidate.
        bool readsDocuments =
            needsDocumentPath(operation, "candidateWindows") && (!arguments.empty() || source == Source::custom);
        if (Concurrency::isCancelled()) {
            co_return std::nullopt;
        }
        std::vector<std::string> candidateWindows;
        for (const auto& candidate : candidates) {
            std::optional<Foundation::URL> documentURL;
            if (readsDocuments) {
                auto reading = documentURLOrNothing(loadDocumentURL, candidate);
                documentURL = co_await std::move(reading);
            }
            // A candidate that yields no JSON is left out of the script's input, though its ID
            // stays in candidateIDs.
            if (auto json = windowInfoJSON(candidate.windowID, documentURL, candidate.frame)) {
                candidateWindows.push_back(*json);
            }
            // Checked after each candidate, so cancellation does not have to wait for the whole
            // list.
            if (Concurrency::isCancelled()) {
                co_return std::nullopt;
            }
        }
        ScriptInput input;
        input.bundleIdentifier = savedWindow.bundleIdentifier();
        input.appName = savedWindow.appName();
        // The saved window has no live ID or document here, so the script is given only the frame
        // it should occupy.
        input.windowInfo = windowInfoJSON(std::nullopt, std::nullopt, targetFrame);
        input.processIdentifier = savedWindow.appInfo.pid;
        input.arguments = arguments;
        input.candidateWindows = std::move(candidateWindows);
        auto running = runScriptOperation(operation, input);
        auto output = co_await std::move(running);
        auto windowID = parseWindowID(output);
        // The script's answer counts only if it is one of the candidates: with 12 and 7 offered,
        // an answer of 9 gives no window.
        if (windowID && std::find(candidateIDs.begin(), candidateIDs.end(), *windowID) != candidateIDs.end()) {
            co_return windowID;
        }
        co_return std::nullopt;
    } catch (const Concurrency::CancellationError&) {
        co_return std::nullopt;
    } catch (const std::exception& error) {
        Logger::warning("Application template window resolution failed:", "template:", templateName,
                        "snapshotID:", savedWindow.uuid.uuidString(), "bundleID:", savedWindow.bundleIdentifier(),
                        "candidateWindowIDs:", windowIDList(candidateIDs), "error:", scriptErrorText(error));
        co_return std::nullopt;
    }
}

} // namespace Workspace
