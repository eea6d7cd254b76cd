#pragma once

#include "Platform/Foundation/Errors/Error.hpp"

#include <string>

namespace Workspace {

// Why a template file was refused or a custom template could not be saved; the description is the text the
// template editor shows.
class AppAdapterError : public Foundation::Error {
public:
    enum class Case {
        invalidBundlePattern,
        invalidRoot,
        invalidJSON,
        invalidTemplateName,
        duplicateTemplateName,
        emptyBundleIdentifiers,
        emptyCommand,
    };

    // `pattern` is the payload of `invalidBundlePattern`.
    explicit AppAdapterError(Case value, std::string pattern = {});

    Case value() const { return value_; }
    const std::string& pattern() const { return pattern_; }

    friend bool operator==(const AppAdapterError& a, const AppAdapterError& b) {
        return a.value_ == b.value_ && a.pattern_ == b.pattern_;
    }

private:
    static std::string describe(Case value, const std::string& pattern);
    Case value_;
    std::string pattern_;
};

} // namespace Workspace
