/*
 * Turns the bytes of a YAML template file into an AppTemplate by way of JSON. The checks run in
 * order, on encoding, root mapping and number values, and each throws before the final conversion.
 */
#include "Platform/Foundation/Errors/CocoaError.hpp"
#include "Platform/Foundation/Formatting/TextOperations.hpp"
#include "Workspace/Templates/AppAdapterError.hpp"
#include "Workspace/Templates/AppTemplate.hpp"
#include "Workspace/Templates/YAML/YAMLParser.hpp"

#include <cmath>

namespace Workspace {
namespace {

// JSON has no form for infinite or not-a-number values.
bool isSerializable(const nlohmann::json& value) {
    // Arrays and objects are searched to any depth, so one infinite value deep inside rejects the
    // whole document.
    if (value.is_number_float()) {
        return std::isfinite(value.get<double>());
    }
    if (value.is_structured()) {
        for (const auto& element : value) {
            if (!isSerializable(element)) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

AppTemplate AppTemplate::fromFileContents(std::string_view bytes, std::string_view templateName,
                                          const std::optional<std::string>& path) {
    // Decoding replaces malformed sequences, so text that differs from the input was not valid
    // UTF-8.
    if (Foundation::decodingUTF8(bytes) != bytes) {
        throw Foundation::CocoaError(Foundation::CocoaError::Code::fileReadInapplicableStringEncoding, path);
    }
    auto root = YAMLParser::parseSingleDocument(bytes);
    if (!root || (*root)->kind != YAMLNode::Kind::mapping) {
        throw AppAdapterError(AppAdapterError::Case::invalidRoot);
    }
    // The file's name overwrites any "template" key in the document, so renaming the file renames
    // the template.
    auto object = jsonCompatibleValue(**root);
    (*object)["template"] = std::string(templateName);
    // YAML can write .inf and .nan, so such values can reach this point.
    if (!isSerializable(*object)) {
        throw AppAdapterError(AppAdapterError::Case::invalidJSON);
    }
    return object->get<AppTemplate>();
}

} // namespace Workspace
