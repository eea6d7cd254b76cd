#pragma once

#include "Platform/Foundation/Errors/Error.hpp"

#include <string>

namespace CoreSupport::Logger {

// Why a diagnostic export failed, apart from the file-system errors it passes through.
class ExportError : public Foundation::Error {
public:
    enum class Case { commandFailed, invalidDestination };

    // The archive could not be written; `output` is the zip writer's own account.
    static ExportError commandFailed(std::string output);
    static ExportError invalidDestination();

    Case errorCase() const noexcept { return case_; }
    // The zip writer's account (commandFailed only).
    const std::string& output() const noexcept { return output_; }

private:
    ExportError(Case errorCase, std::string output, std::string description)
        : Foundation::Error(std::move(description)), case_(errorCase), output_(std::move(output)) {}

    Case case_;
    std::string output_;
};

} // namespace CoreSupport::Logger
