#pragma once

#include "Platform/CoreGraphics/Types/CFValue.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

// Colour spaces as images carry them: a named RGB space or the device's. Only the name and the facts the product
// asks about are kept; converting colours between spaces is not modelled here.

inline constexpr const char* kCGColorSpaceSRGB = "kCGColorSpaceSRGB";
inline constexpr const char* kCGColorSpaceDisplayP3 = "kCGColorSpaceDisplayP3";

enum class CGColorSpaceModel : std::int32_t { unknown = -1, monochrome = 0, rgb = 1 };

class CGColorSpace : public CFObject {
public:
    // Nothing for the device space.
    const std::optional<std::string>& name() const { return name_; }
    CGColorSpaceModel model() const { return CGColorSpaceModel::rgb; }
    std::size_t numberOfComponents() const { return 3; }
    bool isWideGamutRGB() const;

    explicit CGColorSpace(std::optional<std::string> name) : name_(std::move(name)) {}

private:
    std::optional<std::string> name_;
};

using CGColorSpaceRef = std::shared_ptr<const CGColorSpace>;

// Null for a name that is not one of the spaces above.
CGColorSpaceRef CGColorSpaceCreateWithName(std::string_view name);
CGColorSpaceRef CGColorSpaceCreateDeviceRGB();
// Nothing for the device space or a null reference.
std::optional<std::string> CGColorSpaceCopyName(const CGColorSpaceRef& space);
bool CGColorSpaceIsWideGamutRGB(const CGColorSpaceRef& space);
// Two references to spaces of the same name (or both the device's) are the same space.
bool CGColorSpaceEqualToColorSpace(const CGColorSpaceRef& a, const CGColorSpaceRef& b);
