/*
 * Interprets the stored opening arguments of a window and the template facts that decide how it is
 * opened. argumentList() merges the single and the list form, and urls(), documentPath() and
 * hasContent() work from its result. The enable switch is applied by urls() and documentPath(),
 * not by the list itself. Template questions pass an optional template to TemplateFacts, where the
 * answers for "no template" are kept in one place for this type and for window snapshots.
 */
#include "Workspace/Store/AppOpenNewWindowArgs.hpp"

#include "Platform/Foundation/Files/FileManager.hpp"
#include "Platform/Foundation/Formatting/TextOperations.hpp"
#include "Workspace/Store/RecordHashing.hpp"
#include "Workspace/Templates/AppAdapter.hpp"
#include "coding-support/Containers/KeyedDecodingContainer.hpp"
#include "coding-support/Containers/KeyedEncodingContainer.hpp"

namespace Workspace {

std::vector<std::string> AppOpenNewWindowArgs::argumentList() const {
    std::vector<std::string> list;
    // A non-empty args wins over arg, even when its entries are all blank: args {"a", "", "b"}
    // gives {"a", "b"}, and args {""} with arg "c" gives an empty list. Entries of spaces are
    // kept, since only empty strings are dropped.
    if (!args.empty()) {
        for (const auto& entry : args) {
            if (!entry.empty()) {
                list.push_back(entry);
            }
        }
    } else if (arg && !arg->empty()) {
        list.push_back(*arg);
    }
    return list;
}

std::vector<Foundation::URL> AppOpenNewWindowArgs::urls() const {
    std::vector<Foundation::URL> result;
    if (!enableArg) {
        return result;
    }
    for (const auto& entry : argumentList()) {
        auto text = entry.find("://") != std::string::npos ? entry : "https://" + entry;
        // Text that can't be parsed is skipped, so the result can be shorter than argumentList()
        // and positions needn't match.
        if (auto url = Foundation::URL::string(text)) {
            result.push_back(*url);
        }
    }
    return result;
}

std::optional<std::string> AppOpenNewWindowArgs::documentPath() const {
    auto list = argumentList();
    if (!enableArg || list.empty()) {
        return std::nullopt;
    }
    // Only the first argument counts as the document; whether the file exists isn't checked.
    auto path = list.front();
    if (path.starts_with("~")) {
        // Drops the tilde and keeps the rest: with a home of "/Users/me", "~/a.txt" becomes
        // "/Users/me/a.txt".
        path = Foundation::FileManager::defaultManager().homeDirectoryForCurrentUser().path() + path.substr(1);
    }
    return path;
}

// Asks whether anything is recorded, not whether it is in use, so enableArg plays no part. A lone
// "  " doesn't count, although argumentList() returns it; a template path without arguments does.
bool AppOpenNewWindowArgs::hasContent() const {
    for (const auto& entry : argumentList()) {
        if (!Foundation::trimmingWhitespacesAndNewlines(entry).empty()) {
            return true;
        }
    }
    return launchTemplatePath && !launchTemplatePath->empty();
}

std::optional<AppTemplate> AppOpenNewWindowArgs::pathTemplate() const {
    // An empty path counts as no path, which spares a lookup for a file with no name.
    if (!launchTemplatePath || launchTemplatePath->empty()) {
        return std::nullopt;
    }
    return AppAdapter::shared().templateForFile(*launchTemplatePath);
}

// Considers just the template named by path. The window snapshot's method of the same name also
// tries the application's bundle identifier.
WLLaunchApplication AppOpenNewWindowArgs::launchApplicationOperation() const {
    return TemplateFacts::launchApplicationOperation(pathTemplate());
}

WLOpenNewWindow AppOpenNewWindowArgs::openNewWindowOperation() const {
    return TemplateFacts::openNewWindowOperation(pathTemplate());
}

bool AppOpenNewWindowArgs::acceptsMultipleArguments() const {
    return TemplateFacts::acceptsMultipleArguments(pathTemplate());
}

namespace TemplateFacts {

WLLaunchApplication launchApplicationOperation(const std::optional<AppTemplate>& appTemplate) {
    // A missing template and an operation of any other kind both end at the empty shell script
    // below.
    if (appTemplate) {
        const auto& operation = appTemplate->launchApplicationOperation;
        if (operation.kind == AppTemplateOperation::Kind::shell) {
            return WLLaunchApplication::shell(operation.script);
        }
        if (operation.kind == AppTemplateOperation::Kind::appleScript) {
            return WLLaunchApplication::appleScript(operation.script);
        }
    }
    // Empty script text: the launch step uses its own launch command.
    return WLLaunchApplication::shell({});
}

WLOpenNewWindow openNewWindowOperation(const std::optional<AppTemplate>& appTemplate) {
    return appTemplate ? WLOpenNewWindow::fromOperation(appTemplate->openNewWindowOperation) : WLOpenNewWindow{};
}

bool acceptsMultipleArguments(const std::optional<AppTemplate>& appTemplate) {
    // Without a template several arguments are accepted; a known template must allow it by its
    // policy.
    return !appTemplate || appTemplate->argumentPolicy == AppTemplate::ArgumentPolicy::many;
}

} // namespace TemplateFacts

void to_json(nlohmann::json& json, const AppOpenNewWindowArgs& args) {
    CodingSupport::KeyedEncodingContainer container(json);
    container.encodeForAlternativeKeys(args.enableArg, {"enableArg"});
    container.encodeForAlternativeKeys(args.arg, {"arg"});
    container.encodeForAlternativeKeys(args.args, {"args"});
    container.encodeForAlternativeKeys(args.launchTemplatePath, {"launchTemplatePath"});
}

void from_json(const nlohmann::json& json, AppOpenNewWindowArgs& args) {
    CodingSupport::KeyedDecodingContainer container(json);
    // A record without this key reads as disabled: its args are still loaded and count in
    // hasContent(), but urls() and documentPath() return nothing.
    args.enableArg = container.decodeForAlternativeKeysOrDefault<bool>({"enableArg"}, false);
    args.arg = container.decodeForAlternativeKeys<std::optional<std::string>>({"arg"});
    args.args = container.decodeForAlternativeKeysOrDefault<std::vector<std::string>>({"args"}, {});
    args.launchTemplatePath = container.decodeForAlternativeKeys<std::optional<std::string>>({"launchTemplatePath"});
}

} // namespace Workspace

// Hashes the stored fields rather than the merged argument list. Two values that open the same
// thing, one through arg and one through args, therefore count as different keys.
std::size_t std::hash<Workspace::AppOpenNewWindowArgs>::operator()(
    const Workspace::AppOpenNewWindowArgs& args) const noexcept {
    WindowTools::Hasher hasher;
    hasher.combine(args.enableArg);
    Workspace::combineOptional(hasher, args.arg);
    Workspace::combineList(hasher, args.args);
    Workspace::combineOptional(hasher, args.launchTemplatePath);
    return hasher.finalize();
}
