#pragma once

#include "Platform/Foundation/Errors/Error.hpp"

#include <string>

namespace Workspace {

// A YAML text that cannot be read, or a document that cannot be written.
class YAMLError : public Foundation::Error {
public:
    explicit YAMLError(std::string problem)
        : Foundation::Error("YAML error: " + problem), problem_(std::move(problem)) {}

    const std::string& problem() const noexcept { return problem_; }

private:
    std::string problem_;
};

} // namespace Workspace
