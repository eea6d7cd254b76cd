#pragma once

#include "VantrelCLI/Model/CLIMode.hpp"

#include "Platform/Foundation/Errors/Error.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace VantrelCLI {

// A failure on the companion path, as it travels on the wire and as it is thrown here: a snake_case `code`
// and an English `message`, which is also its description. The modes go with "mode_mismatch"; `resource`
// names the reference the error is about.
class CLIError : public Foundation::Error {
public:
    // "operation_failed" / "The operation failed.".
    CLIError();
    CLIError(std::string code, std::string message, std::optional<std::string> resource = std::nullopt);
    CLIError(std::string code, std::string message, std::optional<CLIMode> currentMode,
             std::optional<CLIMode> requiredMode, std::optional<std::string> resource);

    // The refusals of the command line and the validator.
    static CLIError invalidArgument(std::string message);

    const std::string& code() const noexcept { return code_; }
    const std::string& message() const noexcept { return errorDescription(); }
    const std::optional<CLIMode>& currentMode() const noexcept { return currentMode_; }
    const std::optional<CLIMode>& requiredMode() const noexcept { return requiredMode_; }
    const std::optional<std::string>& resource() const noexcept { return resource_; }

    // The exit status of the command-line tool for this error, from 1 to 4; 0 is left for success.
    int exitCode() const;

    friend bool operator==(const CLIError& first, const CLIError& second);

private:
    std::string code_;
    std::optional<CLIMode> currentMode_;
    std::optional<CLIMode> requiredMode_;
    std::optional<std::string> resource_;
};

// Read leniently like every wire record: missing or unreadable fields take their defaults.
void to_json(nlohmann::json& json, const CLIError& error);
void from_json(const nlohmann::json& json, CLIError& error);

} // namespace VantrelCLI
