#pragma once

#include "Platform/Concurrency/CancellationError.hpp"
#include "VantrelCLI/Reply/CLIError.hpp"
#include "VantrelCLI/Reply/CLIJSON.hpp"
#include "VantrelCLI/Reply/CLIResponse.hpp"

#include <nlohmann/json.hpp>

#include <exception>
#include <optional>
#include <string>
#include <vector>

// Hand-written companion replies and the errors the companion path throws.
namespace CompanionTesting {

inline std::optional<VantrelCLI::CLIError> cliError(const std::exception_ptr& error) {
    try {
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const VantrelCLI::CLIError& failure) {
        return failure;
    } catch (...) {
    }
    return std::nullopt;
}

// A reply read from JSON as the runner reads the tool's output.
inline VantrelCLI::CLIResponse reply(const nlohmann::json& json) {
    return VantrelCLI::CLIJSON::decoder().decodeValue<VantrelCLI::CLIResponse>(json);
}

// A window record with the fields the workspace side reads; the rest is added by the caller.
inline nlohmann::json companionWindow(std::string id, std::uint32_t number, std::int32_t pid,
                                      std::vector<double> frame, std::vector<std::string> desktops = {"d1"}) {
    return {{"id", std::move(id)},
            {"nativeWindowId", number},
            {"pid", pid},
            {"processStartedAtUnixTime", 1000.5},
            {"bundleId", "com.example.editor"},
            {"appName", "Editor"},
            {"title", "Window " + std::to_string(number)},
            {"desktopIds", std::move(desktops)},
            {"spaceIds", {7, 8}},
            {"frame", {{frame[0], frame[1]}, {frame[2], frame[3]}}}};
}

} // namespace CompanionTesting
