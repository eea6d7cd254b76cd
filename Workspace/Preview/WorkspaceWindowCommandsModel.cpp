/*
 * Fills the drafts of a template form from a recorded window and its template, and turns them back
 * into a template to save. The constructor settles the mode first, then derives the drafts from
 * the source template, the app name or the window. Saving trims and checks the drafts, converts
 * the launch and new window choices into template operations and passes the result to the shared
 * AppAdapter. Success yields the path the window should refer to, while failure leaves a message
 * in `saveError_`.
 */
#include "Workspace/Preview/WorkspaceWindowCommandsModel.hpp"

#include "Workspace/Resources/WorkspaceResourceBundle.hpp"
#include "Workspace/Templates/AppAdapter.hpp"
#include "Workspace/Templates/TemplateServiceConfiguration.hpp"

#include "Platform/Foundation/Errors/Error.hpp"
#include "Platform/Foundation/Formatting/TextOperations.hpp"
#include "Platform/Foundation/Values/Data.hpp"

#include <unordered_set>

namespace Workspace {

namespace {

constexpr const char* defaultTemplateName = "Custom Template";
constexpr const char* defaultLaunchScript = "open -b {{bundleId}}";

// The length of the line break at `at`, 0 when there is none: LF, VT, FF, CR, CR LF, NEL, LS and PS.
std::size_t lineBreakLength(std::string_view text, std::size_t at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte == '\r') {
        // CR LF is taken as one break of two bytes, so the LF is not met again as a break of its
        // own.
        return at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
    }
    if (byte == '\n' || byte == '\v' || byte == '\f') {
        return 1;
    }
    // The breaks outside ASCII are matched as whole UTF-8 sequences, since a lone 0x85 byte can
    // also be the tail of another character.
    if (text.substr(at).starts_with("\xC2\x85")) {
        return 2;
    }
    if (text.substr(at).starts_with("\xE2\x80\xA8") || text.substr(at).starts_with("\xE2\x80\xA9")) {
        return 3;
    }
    return 0;
}

// Keeps the source's launch script when it is a non-empty shell or AppleScript one. Other kinds,
// an empty script and a missing source give the default `open` command, so the form starts with a
// script in it.
WLLaunchApplication proposedLaunchApplication(const std::optional<AppTemplate>& source) {
    if (source) {
        const auto& operation = source->launchApplicationOperation;
        if (operation.kind == AppTemplateOperation::Kind::shell && !operation.script.empty()) {
            return WLLaunchApplication::shell(operation.script);
        }
        if (operation.kind == AppTemplateOperation::Kind::appleScript && !operation.script.empty()) {
            return WLLaunchApplication::appleScript(operation.script);
        }
    }
    return WLLaunchApplication::shell(defaultLaunchScript);
}

AppTemplateOperation templateOperation(const WLLaunchApplication& launch) {
    return launch.kind == WLLaunchApplication::Kind::shell ? AppTemplateOperation::shell(launch.script)
                                                           : AppTemplateOperation::appleScript(launch.script);
}

AppTemplateOperation templateOperation(const WLOpenNewWindow& openNewWindow) {
    switch (openNewWindow.kind) {
    case WLOpenNewWindow::Kind::shell:
        return AppTemplateOperation::shell(openNewWindow.script);
    case WLOpenNewWindow::Kind::appleScript:
        return AppTemplateOperation::appleScript(openNewWindow.script);
    case WLOpenNewWindow::Kind::commandN:
        return AppTemplateOperation::commandN();
    case WLOpenNewWindow::Kind::reuseExisting:
        // Leaves the switch for the return below, which also gives the function a result for a
        // value outside the enumerators.
        break;
    }
    return AppTemplateOperation::reuseExisting();
}

std::optional<std::string> readTemplateText(const std::optional<AppTemplate>& source) {
    if (!source || !source->fileURL) {
        return std::nullopt;
    }
    try {
        auto bytes = Foundation::Data::contentsOf(*source->fileURL).toString();
        // Text passes as UTF-8 when decoding gives back the very same bytes; a difference means
        // that something was altered, and no text is shown rather than a changed one.
        if (Foundation::decodingUTF8(bytes) != bytes) {
            return std::nullopt;
        }
        return bytes;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

std::optional<std::string> templateReferencePath(const AppTemplate& appTemplate) {
    if (auto display = appTemplate.displayPath()) {
        return display;
    }
    if (appTemplate.fileURL) {
        return appTemplate.fileURL->standardized().path();
    }
    return std::nullopt;
}

WorkspaceWindowCommandsModel::WorkspaceWindowCommandsModel(const AXWindowSnapshot& window, const std::string& appName,
                                                           bool createsTemplate, bool isEditable)
    : createsTemplate_(createsTemplate), sourceTemplate_(window.appTemplate()) {
    // Read-only wins over everything: even a request to create then ends in view mode. Otherwise
    // creating is open for any source, while editing in place needs a source that is a custom
    // template.
    editsTemplate_ = isEditable && (createsTemplate_ || (sourceTemplate_ &&
                                                         sourceTemplate_->source == AppTemplate::Source::custom));
    if (!editsTemplate_) {
        templateYAML_ = readTemplateText(sourceTemplate_);
    }

    if (!createsTemplate_) {
        draftTemplateName = sourceTemplate_ ? sourceTemplate_->templateName
                                            : (appName.empty() ? std::string(defaultTemplateName) : appName);
    } else {
        const std::string base = !appName.empty() ? appName
                                 : sourceTemplate_ ? sourceTemplate_->templateName
                                                   : std::string(defaultTemplateName);
        // The name is made unique among the custom templates alone, so it may equal that of a
        // template from another source.
        std::vector<std::string> taken;
        for (const auto& custom : AppAdapter::shared().templateCollections().custom) {
            taken.push_back(custom.templateName);
        }
        draftTemplateName = uniqueTemplateName(base, taken);
    }

    // A new template starts with the recorded window's bundle identifier, even when its source
    // lists several others.
    if (createsTemplate_ || !sourceTemplate_) {
        draftBundleIdentifiers = window.bundleIdentifier();
    } else {
        for (std::size_t index = 0; index < sourceTemplate_->bundleIds.size(); ++index) {
            // One identifier per line, the form that `bundleIdentifierLines` splits again on
            // saving.
            draftBundleIdentifiers += (index == 0 ? "" : "\n") + sourceTemplate_->bundleIds[index];
        }
    }

    if (sourceTemplate_) {
        draftArgumentPolicy = sourceTemplate_->argumentPolicy;
    } else {
        // Without a template the window's own `enableArg` flag decides whether arguments are
        // accepted.
        draftArgumentPolicy =
            window.openArgs.enableArg ? AppTemplate::ArgumentPolicy::many : AppTemplate::ArgumentPolicy::none;
    }
    draftLaunchApplication = proposedLaunchApplication(sourceTemplate_);
    draftOpenNewWindow = sourceTemplate_ ? WLOpenNewWindow::fromOperation(sourceTemplate_->openNewWindowOperation)
                                         : WLOpenNewWindow{};
}

WorkspaceWindowCommandsModel::Mode WorkspaceWindowCommandsModel::mode() const {
    if (!editsTemplate_) {
        return Mode::view;
    }
    return createsTemplate_ ? Mode::create : Mode::edit;
}

std::string WorkspaceWindowCommandsModel::templateRepositoryAddress() {
    return TemplateServiceConfiguration::repositoryAddress;
}

std::vector<std::string> WorkspaceWindowCommandsModel::bundleIdentifierLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Reads `start` at the time of the call, so it has to run before `start` moves past the break.
    // For "a\r\n\r\n b" it takes "a", then an empty line that is dropped, and the call after the
    // loop takes " b" as "b".
    const auto take = [&](std::size_t end) {
        auto line = Foundation::trimmingWhitespacesAndNewlines(text.substr(start, end - start));
        if (!line.empty()) {
            lines.push_back(std::move(line));
        }
    };
    for (std::size_t at = 0; at < text.size();) {
        if (const auto length = lineBreakLength(text, at); length > 0) {
            take(at);
            at += length;
            start = at;
        } else {
            ++at;
        }
    }
    take(text.size());
    return lines;
}

// Names are compared by their normalized keys, not by their spelling, so the result must be
// checked with the same key function as the taken names. With "Editor" and "Editor 2" taken, the
// base "Editor" gives "Editor 3".
std::string WorkspaceWindowCommandsModel::uniqueTemplateName(const std::string& base,
                                                            const std::vector<std::string>& takenNames) {
    std::unordered_set<std::string> keys;
    for (const auto& name : takenNames) {
        keys.insert(AppAdapter::normalizedTemplateKey(name));
    }
    if (!keys.contains(AppAdapter::normalizedTemplateKey(base))) {
        return base;
    }
    for (int number = 2;; ++number) {
        auto candidate = base + " " + std::to_string(number);
        if (!keys.contains(AppAdapter::normalizedTemplateKey(candidate))) {
            return candidate;
        }
    }
}

// The name is checked before the identifiers, so one message is reported at a time. The drafts are
// read but not changed, which lets the user correct them and try again after a failure.
std::optional<std::string> WorkspaceWindowCommandsModel::saveCustomTemplate() {
    using WorkspaceResourceBundle::localizedString;
    const auto name = Foundation::trimmingWhitespacesAndNewlines(draftTemplateName);
    auto bundleIds = bundleIdentifierLines(draftBundleIdentifiers);
    if (name.empty()) {
        saveError_ = localizedString("Enter a template name.");
        return std::nullopt;
    }
    if (bundleIds.empty()) {
        saveError_ = localizedString("Enter at least one Bundle ID.");
        return std::nullopt;
    }
    AppTemplate candidate;
    candidate.templateName = name;
    candidate.bundleIds = std::move(bundleIds);
    candidate.argumentPolicy = draftArgumentPolicy;
    // These two settings have no draft in the form. They are carried over from the source, in
    // create mode too, as the saved template would otherwise lose them.
    if (sourceTemplate_) {
        candidate.captureArguments = sourceTemplate_->captureArguments;
        candidate.resolveWindow = sourceTemplate_->resolveWindow;
    }
    candidate.launchApplicationOperation = templateOperation(draftLaunchApplication);
    candidate.openNewWindowOperation = templateOperation(draftOpenNewWindow);
    // The source's file is named as the one to replace in edit mode alone. When creating from a
    // source this stays empty, so the save is not tied to the source's file.
    std::optional<Foundation::URL> replaced;
    if (!createsTemplate_ && sourceTemplate_) {
        replaced = sourceTemplate_->fileURL;
    }
    try {
        const auto saved = AppAdapter::shared().saveCustomTemplate(candidate, replaced);
        // Cleared only after the save has returned, so a message from an earlier attempt does not
        // outlive a success.
        saveError_.reset();
        return templateReferencePath(saved);
    } catch (const Foundation::Error& error) {
        // Handlers are tried in order: a Foundation::Error is caught here first to report its own
        // description instead of `what()`.
        saveError_ = error.errorDescription();
    } catch (const std::exception& error) {
        saveError_ = error.what();
    }
    return std::nullopt;
}

} // namespace Workspace
