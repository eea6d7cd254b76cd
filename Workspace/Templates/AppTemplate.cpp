/*
 * Implements the template as a value: filtering arguments, showing its path, preparing it for
 * saving, converting it to and from JSON, and hashing it. Decoding fills a local template, checks
 * it and hands it over at the end, with errors that carry the path of the key at fault. Encoding
 * writes the content but neither the source nor the file, and normalizedForSaving resets those
 * same two fields. The policy words written by stringValue are the ones from_json accepts, so the
 * two must change together.
 */
#include "Workspace/Templates/AppTemplate.hpp"

#include "Platform/Foundation/Files/FileManager.hpp"
#include "Platform/Foundation/Formatting/TextOperations.hpp"
#include "Workspace/Store/RecordHashing.hpp"
#include "Workspace/Templates/TemplateDecoding.hpp"

namespace Workspace {

using namespace TemplateDecoding;

// Empty arguments are dropped before the policy counts, so with `one` the list "", "a", "b" gives
// "a" and not an empty result. The order of the kept arguments is unchanged.
std::vector<std::string> AppTemplate::applyArgumentPolicy(const std::vector<std::string>& arguments,
                                                          bool enabled) const {
    if (!enabled || argumentPolicy == ArgumentPolicy::none) {
        return {};
    }
    std::vector<std::string> kept;
    for (const auto& argument : arguments) {
        if (!argument.empty()) {
            kept.push_back(argument);
            if (argumentPolicy == ArgumentPolicy::one) {
                break;
            }
        }
    }
    return kept;
}

std::optional<std::string> AppTemplate::displayPath() const {
    if (!fileURL) {
        return std::nullopt;
    }
    std::string path = fileURL->standardized().path();
    std::string home =
        Foundation::FileManager::defaultManager().homeDirectoryForCurrentUser().standardized().path();
    // The slash after the home folder must be there, or "/Users/me2/t" would pass as lying inside
    // "/Users/me". The length test comes first, which keeps the index in range and leaves out the
    // home folder itself. "/Users/me/t" becomes "~/t".
    if (path.size() > home.size() + 1 && path.starts_with(home) && path[home.size()] == '/') {
        return "~" + path.substr(home.size());
    }
    return std::nullopt;
}

// Because trimming comes before the line feed is added, a second pass changes nothing. A script of
// white space alone becomes empty and gets no line feed.
std::string normalizedScript(std::string_view script) {
    std::string trimmed = Foundation::trimmingWhitespacesAndNewlines(script);
    if (!trimmed.empty()) {
        trimmed.push_back('\n');
    }
    return trimmed;
}

AppTemplate AppTemplate::normalizedForSaving() const {
    // Takes the operation by value, so the original is untouched, and returns operations that are
    // no script as they came.
    auto normalized = [](AppTemplateOperation operation) {
        if (operation.isScript()) {
            operation.script = normalizedScript(operation.script);
        }
        return operation;
    };
    // The copy carries over the name, the bundle patterns and the argument policy. Since equality
    // also compares source and file, resetting both lets templates with the same content match in
    // their saved form wherever they came from.
    AppTemplate saved = *this;
    saved.source = Source::official;
    saved.fileURL.reset();
    if (saved.captureArguments) {
        saved.captureArguments = normalized(*saved.captureArguments);
    }
    if (saved.resolveWindow) {
        saved.resolveWindow = normalized(*saved.resolveWindow);
    }
    saved.openNewWindowOperation = normalized(saved.openNewWindowOperation);
    // from_json refuses a launch operation that is no script, so saving one unchanged would
    // produce a file that cannot be read again.
    saved.launchApplicationOperation = saved.launchApplicationOperation.isScript()
                                           ? normalized(saved.launchApplicationOperation)
                                           : AppTemplateOperation::shell({});
    return saved;
}

std::string_view stringValue(AppTemplate::ArgumentPolicy policy) {
    switch (policy) {
    case AppTemplate::ArgumentPolicy::one:
        return "one";
    case AppTemplate::ArgumentPolicy::many:
        return "many";
    case AppTemplate::ArgumentPolicy::none:
        break;
    }
    return "none";
}

std::string_view stringValue(AppTemplate::Source source) {
    return source == AppTemplate::Source::custom ? "custom" : "official";
}

namespace {

// The operation's decoder knows nothing of the key it sits under, so its error path starts inside
// the operation. The error is thrown again with `key` in front and the same kind and description,
// which gives a path from the template's root.
AppTemplateOperation decodeOperation(const nlohmann::json& value, const std::string& key) {
    try {
        return value.get<AppTemplateOperation>();
    } catch (const Foundation::DecodingError& error) {
        CodingPath path{key};
        path.insert(path.end(), error.codingPath().begin(), error.codingPath().end());
        throw Foundation::DecodingError(error.kind(), error.debugDescription(), std::move(path));
    }
}

} // namespace

// Absent optional operations leave their key out instead of writing null. The policy is always
// written, even when it is "none".
void to_json(nlohmann::json& json, const AppTemplate& appTemplate) {
    json = nlohmann::json::object();
    json["template"] = appTemplate.templateName;
    json["bundleIds"] = appTemplate.bundleIds;
    json["args"] = std::string(stringValue(appTemplate.argumentPolicy));
    if (appTemplate.captureArguments) {
        json["captureArguments"] = *appTemplate.captureArguments;
    }
    if (appTemplate.resolveWindow) {
        json["resolveWindow"] = *appTemplate.resolveWindow;
    }
    json["launchApplication"] = appTemplate.launchApplicationOperation;
    json["openNewWindow"] = appTemplate.openNewWindowOperation;
}

void from_json(const nlohmann::json& json, AppTemplate& appTemplate) {
    if (!json.is_object()) {
        typeMismatch("Dictionary<String, Any>", json, {});
    }
    // Everything is decoded into a local template, so a failure part way leaves the caller's
    // object as it was. The final assignment also replaces its source and file with the defaults.
    AppTemplate decoded;
    decoded.templateName = string(required(json, "template", {}), {"template"});

    const auto& patterns = required(json, "bundleIds", {});
    if (!patterns.is_array()) {
        typeMismatch("Array<String>", patterns, {"bundleIds"});
    }
    for (std::size_t index = 0; index < patterns.size(); ++index) {
        decoded.bundleIds.push_back(string(patterns[index], {"bundleIds", "Index " + std::to_string(index)}));
    }

    // Without this key the policy stays `none`. An unknown word is an error and is not taken as
    // `none`, so a misspelt policy does not silently drop the arguments.
    if (const auto* policy = present(json, "args")) {
        const auto& name = string(*policy, {"args"});
        if (name == "none") {
            decoded.argumentPolicy = AppTemplate::ArgumentPolicy::none;
        } else if (name == "one") {
            decoded.argumentPolicy = AppTemplate::ArgumentPolicy::one;
        } else if (name == "many") {
            decoded.argumentPolicy = AppTemplate::ArgumentPolicy::many;
        } else {
            dataCorrupted("Cannot initialize ArgumentPolicy from invalid String value " + name, {"args"});
        }
    }
    if (const auto* capture = present(json, "captureArguments")) {
        decoded.captureArguments = decodeOperation(*capture, "captureArguments");
    }
    if (const auto* resolve = present(json, "resolveWindow")) {
        decoded.resolveWindow = decodeOperation(*resolve, "resolveWindow");
    }
    decoded.launchApplicationOperation =
        decodeOperation(required(json, "launchApplication", {}), "launchApplication");
    decoded.openNewWindowOperation = decodeOperation(required(json, "openNewWindow", {}), "openNewWindow");
    // Any operation kind decodes without complaint above, so this check is what keeps the launch
    // operation a script in decoded templates.
    if (!decoded.launchApplicationOperation.isScript()) {
        dataCorrupted("launchApplication must contain a shell or appleScript operation",
                      {"launchApplication"});
    }
    appTemplate = std::move(decoded);
}

} // namespace Workspace

// Covers the same fields as the defaulted equality, so equal templates hash alike. A field added
// to the template belongs here too if it is to tell templates apart, and one left out of equality
// must stay out of the hash.
std::size_t
std::hash<Workspace::AppTemplate>::operator()(const Workspace::AppTemplate& appTemplate) const noexcept {
    WindowTools::Hasher hasher;
    hasher.combine(appTemplate.templateName);
    Workspace::combineList(hasher, appTemplate.bundleIds);
    hasher.combine(static_cast<int>(appTemplate.argumentPolicy));
    Workspace::combineOptional(hasher, appTemplate.captureArguments);
    Workspace::combineOptional(hasher, appTemplate.resolveWindow);
    hasher.combine(appTemplate.launchApplicationOperation);
    hasher.combine(appTemplate.openNewWindowOperation);
    hasher.combine(static_cast<int>(appTemplate.source));
    Workspace::combineOptional(hasher, appTemplate.fileURL);
    return hasher.finalize();
}
