#pragma once

#include "Platform/Foundation/Errors/Error.hpp"
#include "Platform/Foundation/Values/URL.hpp"

#include <optional>
#include <string>

namespace Utils {

// A PNG file that could not be read or written; every case names the file.
class CGImagePNGFileError : public Foundation::Error {
public:
    enum class Case { cannotCreateSource, unsupportedType, cannotCreateImage, cannotCreateDestination, finalizeFailed };

    static CGImagePNGFileError cannotCreateSource(Foundation::URL url);
    // `actualType`: the file's type identifier, or nothing when it has no known type.
    static CGImagePNGFileError unsupportedType(Foundation::URL url, std::optional<std::string> actualType);
    static CGImagePNGFileError cannotCreateImage(Foundation::URL url);
    static CGImagePNGFileError cannotCreateDestination(Foundation::URL url);
    static CGImagePNGFileError finalizeFailed(Foundation::URL url);

    Case errorCase() const { return case_; }
    const Foundation::URL& url() const { return url_; }
    const std::optional<std::string>& actualType() const { return actualType_; }

private:
    CGImagePNGFileError(Case errorCase, Foundation::URL url, std::optional<std::string> actualType);

    Case case_;
    Foundation::URL url_;
    std::optional<std::string> actualType_;
};

} // namespace Utils
