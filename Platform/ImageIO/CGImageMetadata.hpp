#pragma once

#include "Platform/CoreGraphics/Types/CFValue.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// XMP metadata of one image: text tags named "prefix:name", each prefix registered with its namespace first.
class CGImageMetadata : public CFObject {
public:
    bool registerNamespace(std::string xmlns, std::string prefix);
    bool setValue(std::string_view path, std::string value);
    std::optional<std::string> value(std::string_view path) const;
    // The tags as an XMP packet, in the order they were first set.
    std::string xmpPacket() const;

private:
    std::vector<std::pair<std::string, std::string>> namespaces_; // prefix, namespace
    std::vector<std::pair<std::string, std::string>> tags_;       // path, value
};

using CGImageMetadataRef = std::shared_ptr<const CGImageMetadata>;
using CGMutableImageMetadataRef = std::shared_ptr<CGImageMetadata>;

CGMutableImageMetadataRef CGImageMetadataCreateMutable();
// False when the prefix is no plain XML name (letters, digits, '_', '-', '.'; no colon), the namespace is empty,
// or the prefix is already bound to another namespace.
bool CGImageMetadataRegisterNamespaceForPrefix(const CGMutableImageMetadataRef& metadata, std::string xmlns,
                                               std::string prefix);
// False when the path is not "prefix:name" with a registered prefix and a plain name. A second value for a path replaces the first.
bool CGImageMetadataSetValueWithPath(const CGMutableImageMetadataRef& metadata, std::string_view path,
                                     std::string value);
