/*
 * Creates the errors for PNG reading and writing. Each factory fixes one case and passes its URL
 * to the private constructor, which has the message composed once and hands it to the base class.
 * The case, URL and type are also stored, so callers can tell failures apart without parsing text.
 */
#include "Utils/Images/CGImagePNGFileError.hpp"

namespace Utils {

namespace {

std::string describe(CGImagePNGFileError::Case errorCase, const Foundation::URL& url,
                     const std::optional<std::string>& actualType) {
    auto path = url.path();
    switch (errorCase) {
    case CGImagePNGFileError::Case::cannotCreateSource:
        return "The image file at " + path + " could not be opened.";
    case CGImagePNGFileError::Case::unsupportedType:
        // Only this case uses the type; a file without a recognised one reads as "unknown".
        return "The file at " + path + " is not a PNG image (its type is " + actualType.value_or("unknown") + ").";
    case CGImagePNGFileError::Case::cannotCreateImage:
        return "The PNG file at " + path + " holds no readable image.";
    case CGImagePNGFileError::Case::cannotCreateDestination:
        return "A PNG file cannot be written at " + path + ".";
    case CGImagePNGFileError::Case::finalizeFailed:
        return "Writing the PNG file at " + path + " failed.";
    }
    // Reached only for a value outside the enumerators, where the bare path serves as the message.
    return path;
}

} // namespace

// The base class is initialised before the members, so the message is composed while `url` and
// `actualType` still hold their values. Only afterwards are they moved into the members.
CGImagePNGFileError::CGImagePNGFileError(Case errorCase, Foundation::URL url, std::optional<std::string> actualType)
    : Foundation::Error(describe(errorCase, url, actualType)), case_(errorCase), url_(std::move(url)),
      actualType_(std::move(actualType)) {}

CGImagePNGFileError CGImagePNGFileError::cannotCreateSource(Foundation::URL url) {
    return CGImagePNGFileError(Case::cannotCreateSource, std::move(url), std::nullopt);
}

CGImagePNGFileError CGImagePNGFileError::unsupportedType(Foundation::URL url, std::optional<std::string> actualType) {
    // The one factory that passes a type on, which may itself be absent; the others leave it
    // empty.
    return CGImagePNGFileError(Case::unsupportedType, std::move(url), std::move(actualType));
}

CGImagePNGFileError CGImagePNGFileError::cannotCreateImage(Foundation::URL url) {
    return CGImagePNGFileError(Case::cannotCreateImage, std::move(url), std::nullopt);
}

CGImagePNGFileError CGImagePNGFileError::cannotCreateDestination(Foundation::URL url) {
    return CGImagePNGFileError(Case::cannotCreateDestination, std::move(url), std::nullopt);
}

CGImagePNGFileError CGImagePNGFileError::finalizeFailed(Foundation::URL url) {
    return CGImagePNGFileError(Case::finalizeFailed, std::move(url), std::nullopt);
}

} // namespace Utils
