/*
 * Builds the protocol's error value, turns its code into an exit status, compares it and carries
 * it to and from JSON. The shorter constructors hand on to the five-argument one, where the
 * members are set. Reading from JSON ends in that same constructor, so an error off the wire is
 * made like one thrown here, with the default code and message standing in for those it lacks.
 */
#include "VantrelCLI/Reply/CLIError.hpp"

#include "VantrelCLI/Model/WireCoding.hpp"

#include <array>
#include <string_view>

namespace VantrelCLI {
namespace {

constexpr std::string_view defaultCode = "operation_failed";
constexpr std::string_view defaultMessage = "The operation failed.";

} // namespace

CLIError::CLIError() : CLIError(std::string(defaultCode), std::string(defaultMessage)) {
}

CLIError::CLIError(std::string code, std::string message, std::optional<std::string> resource)
    : CLIError(std::move(code), std::move(message), std::nullopt, std::nullopt, std::move(resource)) {
}

// The text goes to the base class and is not kept a second time here, which is why `message()`
// reads it back from `errorDescription()`.
CLIError::CLIError(std::string code, std::string message, std::optional<CLIMode> currentMode,
                   std::optional<CLIMode> requiredMode, std::optional<std::string> resource)
    : Foundation::Error(std::move(message)), code_(std::move(code)), currentMode_(currentMode),
      requiredMode_(requiredMode), resource_(std::move(resource)) {
}

CLIError CLIError::invalidArgument(std::string message) {
    return CLIError("invalid_argument", std::move(message));
}

// Codes are matched exactly, list by list, and one found in no list falls through to 1: "busy"
// gives 3, "window_not_found" gives 1. A new code exits with 1 until it is entered here.
int CLIError::exitCode() const {
    static constexpr std::array<std::string_view, 3> usage{"invalid_argument", "invalid_request",
                                                           "invalid_layout"};
    static constexpr std::array<std::string_view, 9> refused{
        "mode_mismatch",      "revision_conflict",     "not_ready",           "busy",
        "desktop_not_active", "presentation_conflict", "cross_desktop_group", "constraint_unsatisfied",
        "unlisted_window"};
    auto isOneOf = [this](const auto& codes) {
        for (auto candidate : codes) {
            if (code_ == candidate) {
                return true;
            }
        }
        return false;
    };
    if (isOneOf(usage)) {
        return 2;
    }
    if (isOneOf(refused)) {
        return 3;
    }
    if (code_ == "partial_failure") {
        return 4;
    }
    return 1;
}

// The message counts although the base class holds it: two errors with one code and different
// wording are unequal.
bool operator==(const CLIError& first, const CLIError& second) {
    return wire::sameValue(first.code_, second.code_) && wire::sameValue(first.message(), second.message()) &&
           first.currentMode_ == second.currentMode_ && first.requiredMode_ == second.requiredMode_ &&
           wire::sameValue(first.resource_, second.resource_);
}

// These are the names `from_json` looks up; a key renamed in one function alone would be read back
// as missing.
void to_json(nlohmann::json& json, const CLIError& error) {
    json = nlohmann::json::object();
    CodingSupport::KeyedEncodingContainer writer(json);
    writer.encodeForAlternativeKeys(error.code(), {"code"});
    writer.encodeForAlternativeKeys(error.message(), {"message"});
    writer.encodeForAlternativeKeys(error.currentMode(), {"currentMode"});
    writer.encodeForAlternativeKeys(error.requiredMode(), {"requiredMode"});
    writer.encodeForAlternativeKeys(error.resource(), {"resource"});
}

void from_json(const nlohmann::json& json, CLIError& error) {
    CodingSupport::KeyedDecodingContainer reader(json);
    error = CLIError(
        reader.decodeForAlternativeKeysOrDefault<std::string>({"code"}, std::string(defaultCode)),
        reader.decodeForAlternativeKeysOrDefault<std::string>({"message"}, std::string(defaultMessage)),
        reader.decodeForAlternativeKeys<std::optional<CLIMode>>({"currentMode"}),
        reader.decodeForAlternativeKeys<std::optional<CLIMode>>({"requiredMode"}),
        reader.decodeForAlternativeKeys<std::optional<std::string>>({"resource"}));
}

} // namespace VantrelCLI
