#pragma once

#include "Platform/ObjCRuntime/ObjCRuntime.hpp"
#include "Platform/QuartzCore/CALayer.hpp"
#include "Platform/QuartzCore/CAValue.hpp"

#include <map>
#include <memory>
#include <string>

// The private filter and backdrop classes, as the system has them: found by name ("CAFilter" with its class
// method "filterWithType:", "CABackdropLayer" with "layer"), each of which a test can take away (and each filter
// type), so that code that finds them by name runs its fallbacks for real. Filters are data: a type, a name and
// input values by key ("inputRadius", "inputNormalizeEdges", "inputAmount" …) that views read when they draw.
class CAFilter : public objc_object {
public:
    // Null when the class or the type is missing.
    static std::shared_ptr<CAFilter> filterWithType(const std::string& type);

    const std::string& type() const { return type_; }
    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    // Values of other kinds than `CAValue` (a mask image, say) are kept by the views that set them.
    void setValueForKey(const std::string& key, CAValue value) { values_[key] = std::move(value); }
    CAValue valueForKey(const std::string& key) const;
    const std::map<std::string, CAValue>& values() const { return values_; }

    explicit CAFilter(std::string type);

private:
    std::string type_;
    std::string name_;
    std::map<std::string, CAValue> values_;

public:
    // Image inputs ("inputMaskImage"), apart from the numbers.
    void setImageForKey(const std::string& key, CGImageRef image) { images_[key] = std::move(image); }
    CGImageRef imageForKey(const std::string& key) const {
        auto found = images_.find(key);
        return found == images_.end() ? nullptr : found->second;
    }

private:
    std::map<std::string, CGImageRef> images_;
};

// A layer that shows a blurred and tinted copy of what lies behind it; its settings ("groupName", "scale",
// "windowServerAware", "enabled" …) are values by key.
class CABackdropLayer : public CALayer {
public:
    // Null when the class is missing.
    static std::shared_ptr<CABackdropLayer> makeIfAvailable();
    CABackdropLayer();

    // Backdrops of one group name share what they blur.
    const std::string& groupName() const { return groupName_; }
    void setGroupName(std::string name) { groupName_ = std::move(name); }
    // The filter of that name among `filters`; null when there is none.
    std::shared_ptr<CAFilter> filterNamed(const std::string& name) const;

private:
    std::string groupName_;
};

// Control of the private classes for tests.
namespace CAPrivateClasses {
inline constexpr const char* filterClassName = "CAFilter";
inline constexpr const char* backdropLayerClassName = "CABackdropLayer";
// The filter types the class knows.
inline constexpr const char* knownFilterTypes[] = {"gaussianBlur", "variableBlur", "colorSaturate",
                                                   "colorBrightness", "colorMatrix", "multiplyColor",
                                                   "luminanceToAlpha"};
void setClassAvailable(const std::string& className, bool available);
void setFilterTypeAvailable(const std::string& type, bool available);
// Every class and type there again.
void reset();
// Registers the classes by name (done before any layer or filter is made).
void ensureRegistered();
} // namespace CAPrivateClasses
