#pragma once

#include "Platform/Foundation/Errors/Error.hpp"

#include <string>

namespace Workspace {

// Why seeding or an update pass of the official templates failed. It is only logged: its description is the
// case name, with its argument where it has one.
class AppTemplateUpdaterError : public Foundation::Error {
public:
    enum class Case {
        invalidArchiveEntry,
        duplicateTemplateFile,
        invalidTemplateFile,
        bundledTemplatesMissing,
        invalidManifest,
        invalidResponse,
        archiveTooLarge,
        invalidArchive,
        noTemplatesInArchive,
        noTemplatesInBundle,
    };

    // `name` is the entry or file name of the first three cases.
    explicit AppTemplateUpdaterError(Case value, std::string name = {});

    Case value() const { return value_; }
    const std::string& name() const { return name_; }

    friend bool operator==(const AppTemplateUpdaterError& a, const AppTemplateUpdaterError& b) {
        return a.value_ == b.value_ && a.name_ == b.name_;
    }

private:
    Case value_;
    std::string name_;
};

} // namespace Workspace
