/*
 * Converts the three operation types to and from JSON and hashes them for use in unordered
 * containers. AppTemplateOperation has its own compact form, written and parsed here by hand,
 * while WLLaunchApplication and WLOpenNewWindow pass through the tagged, taggedCase and taggedText
 * helpers. The two forms are not interchangeable: a bare string is valid only for
 * AppTemplateOperation. Each hash is built from the kind and the script, the same two fields that
 * equality compares.
 */
#include "Workspace/Templates/AppTemplateOperation.hpp"

#include "WindowTools/Support/Hasher.hpp"
#include "Workspace/Templates/TemplateDecoding.hpp"

#include <array>
#include <optional>
#include <utility>

namespace Workspace {

using namespace TemplateDecoding;

void to_json(nlohmann::json& json, const AppTemplateOperation& operation) {
    switch (operation.kind) {
    case AppTemplateOperation::Kind::shell:
        // The doubled braces make an object with one key; a single pair would give a two-element
        // array, which from_json rejects.
        json = nlohmann::json{{"shell", operation.script}};
        return;
    case AppTemplateOperation::Kind::appleScript:
        json = nlohmann::json{{"appleScript", operation.script}};
        return;
    case AppTemplateOperation::Kind::reuseExisting:
        json = "reuseExisting";
        return;
    case AppTemplateOperation::Kind::commandN:
        json = "commandN";
        return;
    }
}

void from_json(const nlohmann::json& json, AppTemplateOperation& operation) {
    if (json.is_string()) {
        // The is_string test above is what makes this reference valid, since get_ref throws for
        // any other JSON type.
        const auto& name = json.get_ref<const std::string&>();
        if (name == "reuseExisting") {
            operation = AppTemplateOperation::reuseExisting();
        } else if (name == "commandN") {
            operation = AppTemplateOperation::commandN();
        } else {
            dataCorrupted("Unknown template operation: " + name, {});
        }
        return;
    }
    // Strings have been dealt with, so arrays, numbers, booleans and null end here.
    if (!json.is_object()) {
        typeMismatch("Dictionary<String, Any>", json, {});
    }
    if (const auto* shell = present(json, "shell")) {
        // The text is read before the assignment, so a value that fails to read leaves operation
        // as it was.
        operation = AppTemplateOperation::shell(string(*shell, {"shell"}));
    } else if (const auto* appleScript = present(json, "appleScript")) {
        operation = AppTemplateOperation::appleScript(string(*appleScript, {"appleScript"}));
    } else {
        dataCorrupted("A template operation must contain shell, appleScript, reuseExisting, or commandN",
                      {"shell"});
    }
}

void to_json(nlohmann::json& json, const WLLaunchApplication& command) {
    json = tagged(command.kind == WLLaunchApplication::Kind::shell ? "shell" : "appleScript", command.script);
}

// taggedCase yields one of the two listed names, so anything but "shell" must be "appleScript".
// For example {"appleScript": {"_0": "x"}} gives an appleScript command with script "x".
void from_json(const nlohmann::json& json, WLLaunchApplication& command) {
    auto found = taggedCase(json, {"shell", "appleScript"});
    command = found.first == "shell" ? WLLaunchApplication::shell(taggedText(found))
                                     : WLLaunchApplication::appleScript(taggedText(found));
}

void to_json(nlohmann::json& json, const WLOpenNewWindow& operation) {
    switch (operation.kind) {
    case WLOpenNewWindow::Kind::reuseExisting:
        json = tagged("reuseExisting", std::nullopt);
        return;
    case WLOpenNewWindow::Kind::commandN:
        json = tagged("commandN", std::nullopt);
        return;
    case WLOpenNewWindow::Kind::shell:
        json = tagged("shell", operation.script);
        return;
    case WLOpenNewWindow::Kind::appleScript:
        json = tagged("appleScript", operation.script);
        return;
    }
}

// The two cases without a script never call taggedText, so no text is asked of them. A name added
// to the list needs its own branch, or it falls through to appleScript.
void from_json(const nlohmann::json& json, WLOpenNewWindow& operation) {
    auto found = taggedCase(json, {"reuseExisting", "commandN", "shell", "appleScript"});
    if (found.first == "reuseExisting") {
        operation = {WLOpenNewWindow::Kind::reuseExisting, {}};
    } else if (found.first == "commandN") {
        operation = {WLOpenNewWindow::Kind::commandN, {}};
    } else {
        operation = {found.first == "shell" ? WLOpenNewWindow::Kind::shell
                                            : WLOpenNewWindow::Kind::appleScript,
                     taggedText(found)};
    }
}

} // namespace Workspace

namespace {
// A template because each type declares its own Kind. The number hashed is the position in that
// enum: shell is 0 in AppTemplateOperation but 2 in WLOpenNewWindow, so matching operations of
// different types need not hash alike.
template <class Kind> std::size_t hashKindAndText(Kind kind, const std::string& text) {
    WindowTools::Hasher hasher;
    hasher.combine(static_cast<int>(kind));
    hasher.combine(text);
    return hasher.finalize();
}
} // namespace

std::size_t std::hash<Workspace::AppTemplateOperation>::operator()(
    const Workspace::AppTemplateOperation& operation) const noexcept {
    return hashKindAndText(operation.kind, operation.script);
}

std::size_t std::hash<Workspace::WLLaunchApplication>::operator()(
    const Workspace::WLLaunchApplication& command) const noexcept {
    return hashKindAndText(command.kind, command.script);
}

std::size_t std::hash<Workspace::WLOpenNewWindow>::operator()(
    const Workspace::WLOpenNewWindow& operation) const noexcept {
    return hashKindAndText(operation.kind, operation.script);
}
