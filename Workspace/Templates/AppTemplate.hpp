#pragma once

#include "Platform/Concurrency/Task.hpp"
#include "Platform/CoreGraphics/Types/CGGeometry.hpp"
#include "Platform/Foundation/AppleScript/NSAppleEventDescriptor.hpp"
#include "Platform/Foundation/Values/Data.hpp"
#include "Platform/Foundation/Values/URL.hpp"
#include "Workspace/Templates/AppTemplateOperation.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace Workspace {

struct AXLiveWindowSnapshot;
struct AXWindowSnapshot;

// How to deal with the windows of one family of applications. Equality and hashing take every field into
// account, the source and the file included: the same content read from two files makes two templates.
struct AppTemplate {
    enum class ArgumentPolicy { none, one, many };
    enum class Source { official, custom };

    std::string templateName;
    // Exact bundle identifiers, "*", or regular expressions.
    std::vector<std::string> bundleIds;
    ArgumentPolicy argumentPolicy = ArgumentPolicy::none;
    std::optional<AppTemplateOperation> captureArguments;
    std::optional<AppTemplateOperation> resolveWindow;
    // Always a script.
    AppTemplateOperation launchApplicationOperation = AppTemplateOperation::shell({});
    AppTemplateOperation openNewWindowOperation;
    Source source = Source::official;
    // The file the template was read from; absent for one built in memory.
    std::optional<Foundation::URL> fileURL;

    // The arguments the template keeps: none when `enabled` is false; otherwise the non-empty ones, all of
    // them, the first only, or none, by the policy.
    std::vector<std::string> applyArgumentPolicy(const std::vector<std::string>& arguments,
                                                 bool enabled) const;

    // The file's path with the home folder written as "~"; nothing without a file or outside the home folder.
    std::optional<std::string> displayPath() const;

    // The form that is saved: official and without a file, every script trimmed and ended with one line feed,
    // a launch operation that is no script turned into an empty shell script.
    AppTemplate normalizedForSaving() const;

    // A template read from the bytes of a template file named `templateName` (the file's name without its
    // last extension). Throws a text-encoding `CocoaError`, a `YAMLError`, `AppAdapterError::invalidRoot` or
    // `invalidJSON`, or a `DecodingError`.
    static AppTemplate fromFileContents(std::string_view bytes, std::string_view templateName,
                                        const std::optional<std::string>& path = std::nullopt);

    friend bool operator==(const AppTemplate&, const AppTemplate&) = default;

    // MARK: Scripts (AppTemplate+Scripts.cpp)

    // Global screen coordinates, origin top left, y downwards.
    struct ScriptFrame {
        double x = 0;
        double y = 0;
        double width = 0;
        double height = 0;
        friend bool operator==(const ScriptFrame&, const ScriptFrame&) = default;
    };
    // What a script learns of one window (the windowInfo JSON).
    struct ScriptWindowInfo {
        std::optional<std::uint32_t> windowID;
        ScriptFrame frame;
        // Left, top, right, bottom.
        std::vector<std::int64_t> appleScriptBounds;
        std::optional<std::string> documentPath;
        friend bool operator==(const ScriptWindowInfo&, const ScriptWindowInfo&) = default;
    };
    // The values a script reaches through its placeholders.
    struct ScriptInput {
        std::string bundleIdentifier;
        std::string appName;
        std::optional<std::string> windowInfo;
        std::optional<std::int32_t> processIdentifier;
        std::vector<std::string> arguments;
        std::vector<std::string> candidateWindows;
    };
    // A shell script's standard output, or an AppleScript's result.
    using ScriptOutput = std::variant<Foundation::Data, NSAppleEventDescriptorRef>;
    // A rendered script: its text and, for a shell script, the values it reads as "$1", "$2", … . Values never
    // become part of a shell script's text; in an AppleScript each lands escaped inside exactly one string
    // literal.
    struct RenderedScript {
        std::string text;
        std::vector<std::string> arguments;
        friend bool operator==(const RenderedScript&, const RenderedScript&) = default;
    };

    static RenderedScript renderScript(std::string_view script, const ScriptInput& input, bool shell);
    static std::vector<std::string> parseArguments(const ScriptOutput& output);
    // Only numbers from 0 to 4294967295 are window IDs.
    static std::optional<std::uint32_t> parseWindowID(const ScriptOutput& output);
    // Absent when a frame value is not finite or the rounded bounds do not fit 64 bits.
    static std::optional<std::string> windowInfoJSON(std::optional<std::uint32_t> windowID,
                                                     const std::optional<Foundation::URL>& documentURL,
                                                     const CGRect& frame);
    static std::optional<ScriptWindowInfo> scriptWindowInfo(std::string_view json);
    static std::optional<std::vector<std::int64_t>> appleScriptBounds(const CGRect& frame);
    static std::optional<std::string> appleScriptRecord(std::string_view windowInfoJSON);
    // The AppleScript escape: backslash and double quote escaped, CR, LF and tab written as \r, \n, \t.
    static std::string appleScriptEscaped(std::string_view value);
    bool needsDocumentPath(const AppTemplateOperation& operation, std::string_view placeholder) const;

    // MARK: Running scripts (AppTemplate+Excute.cpp)

    // A window's document address; callers pass the window operator's reader. A failure reads as no address.
    using DocumentURLLoader =
        std::function<Concurrency::Task<std::optional<Foundation::URL>>(const AXLiveWindowSnapshot&)>;

    // Shell scripts run with the 10 s limit, AppleScript in this process on the main actor; the other
    // kinds give "null".
    static Concurrency::Task<ScriptOutput> runScriptOperation(AppTemplateOperation operation, ScriptInput input);
    // The open arguments that reproduce a live window; never fails (a warning line and nothing instead). Named
    // "…For" beside the data members that hold the operations.
    Concurrency::Task<std::vector<std::string>> captureArgumentsFor(AXLiveWindowSnapshot window,
                                                                    DocumentURLLoader loadDocumentURL) const;
    // Which candidate is the saved window, by the template's resolve script; never fails.
    Concurrency::Task<std::optional<std::uint32_t>> resolveWindowFor(AXWindowSnapshot savedWindow,
                                                                     std::vector<AXLiveWindowSnapshot> candidates,
                                                                     CGRect targetFrame,
                                                                     DocumentURLLoader loadDocumentURL) const;
};

std::string_view stringValue(AppTemplate::ArgumentPolicy policy);
std::string_view stringValue(AppTemplate::Source source);

// Trimmed of white space and line breaks at both ends; a non-empty result ends with exactly one line feed.
std::string normalizedScript(std::string_view script);

// Read with the keys "template", "bundleIds", "args", "captureArguments", "resolveWindow",
// "launchApplication" and "openNewWindow"; the source starts official and the file absent. Failures throw
// `DecodingError`.
void to_json(nlohmann::json& json, const AppTemplate& appTemplate);
void from_json(const nlohmann::json& json, AppTemplate& appTemplate);

} // namespace Workspace

template <> struct std::hash<Workspace::AppTemplate> {
    std::size_t operator()(const Workspace::AppTemplate& appTemplate) const noexcept;
};
