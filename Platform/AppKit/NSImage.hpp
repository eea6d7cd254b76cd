#pragma once

#include "Platform/AppKit/NSColor.hpp"
#include "Platform/AppKit/NSGraphicsContext.hpp"
#include "Platform/AppKit/NSImageRep.hpp"
#include "Platform/CoreGraphics/Types/CFValue.hpp"
#include "Platform/CoreGraphics/Types/CGImage.hpp"
#include "Platform/Foundation/Objects/NSObject.hpp"
#include "Platform/Symbols/SymbolDrawing.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

enum class NSCompositingOperation : std::uint64_t { clear = 0, copy = 1, sourceOver = 2 };

// Drawing hints: NSImageHintInterpolation names an `NSImageInterpolation` (as its number).
using NSImageHints = CFValue::Dictionary;
inline constexpr const char* NSImageHintInterpolation = "NSImageHintInterpolation";
inline constexpr const char* NSImageNameApplicationIcon = "NSApplicationIcon";

using NSFontWeight = CGFloat;
inline constexpr NSFontWeight NSFontWeightUltraLight = -0.8;
inline constexpr NSFontWeight NSFontWeightThin = -0.6;
inline constexpr NSFontWeight NSFontWeightLight = -0.4;
inline constexpr NSFontWeight NSFontWeightRegular = 0;
inline constexpr NSFontWeight NSFontWeightMedium = 0.23;
inline constexpr NSFontWeight NSFontWeightSemibold = 0.3;
inline constexpr NSFontWeight NSFontWeightBold = 0.4;
inline constexpr NSFontWeight NSFontWeightHeavy = 0.56;
inline constexpr NSFontWeight NSFontWeightBlack = 0.62;

// What a symbol image is drawn with. Parts left unset keep what the image already has.
struct NSImageSymbolConfiguration {
    std::optional<CGFloat> pointSize;
    std::optional<NSFontWeight> weight;
    std::optional<Symbols::SymbolRenderingMode> renderingMode;
    // The styles of the rendering mode: one for hierarchical, several for palette.
    std::vector<NSColor> colors;

    static NSImageSymbolConfiguration configurationWithPointSize(CGFloat pointSize, NSFontWeight weight);
    static NSImageSymbolConfiguration configurationWithHierarchicalColor(NSColor color);
    static NSImageSymbolConfiguration configurationWithPaletteColors(std::vector<NSColor> colors);
    static NSImageSymbolConfiguration configurationPreferringMonochrome();
    static NSImageSymbolConfiguration configurationPreferringMulticolor();
    // `configurationByApplyingConfiguration:`: the other configuration's set parts win.
    NSImageSymbolConfiguration configurationByApplyingConfiguration(const NSImageSymbolConfiguration& other) const;
};

// An image: a size in points and representations that hold its pixels.
class NSImage : public NSObject {
public:
    // An image with no representation yet.
    static std::shared_ptr<NSImage> initWithSize(NSSize size);
    // An image of the pixels, in `size` points (the pixel size when the size is zero).
    static std::shared_ptr<NSImage> initWithCGImage(const CGImageRef& image, NSSize size);

    // A named image; for `NSImageNameApplicationIcon` the running program's own icon (its bundle's icon file).
    // Null when there is no such image.
    static std::shared_ptr<NSImage> imageNamed(const std::string& name);

    NSSize size() const;
    void setSize(NSSize size);
    std::vector<std::shared_ptr<NSImageRep>> representations() const;
    void addRepresentation(std::shared_ptr<NSImageRep> representation);

    // Draws the part `fromRect` (in the image's points; the zero rectangle for all of it) into `rect` of the
    // current graphics context, from the representation with the most pixels. Nothing happens without a current
    // context or representation. `respectFlipped` has no effect: bitmap contexts are never flipped.
    void drawInRect(NSRect rect, NSRect fromRect, NSCompositingOperation operation, CGFloat fraction,
                    bool respectFlipped, const NSImageHints& hints) const;

    // A new image of the same size that shares this one's representations.
    std::shared_ptr<NSImage> copy() const;

    // The image drawn for `proposedDestRect` (in points; the image's own size when null), one pixel per point as
    // no context here has a backing scale of its own: the representation with the most pixels itself when it has
    // exactly that size, otherwise that representation drawn at that size with high-quality interpolation. Null
    // without a representation with pixels, or for a rectangle less than a pixel wide or high.
    CGImageRef CGImageForProposedRect(NSRect* proposedDestRect, const std::shared_ptr<NSGraphicsContext>& context,
                                      const NSImageHints& hints) const;

    NSImage() = default;

private:
    mutable std::mutex mutex_;
    NSSize size_{};
    std::vector<std::shared_ptr<NSImageRep>> representations_;

public:
    // `imageWithSystemSymbolName:accessibilityDescription:`: the system's symbol of that name, 13 points, regular,
    // monochrome, drawn from the simulated Mac's symbol set at two pixels a point. Null for a name the system does
    // not know (the name is only looked up). The variable value form shows the symbol's value (0 to 1).
    static std::shared_ptr<NSImage> imageWithSystemSymbolName(const std::string& name,
                                                              const std::optional<std::string>& accessibilityDescription);
    static std::shared_ptr<NSImage> imageWithSystemSymbolName(const std::string& name, double variableValue,
                                                              const std::optional<std::string>& accessibilityDescription);
    // `imageWithSymbolConfiguration:`: the same symbol drawn with the configuration applied; null for an image that
    // is no symbol.
    std::shared_ptr<NSImage> imageWithSymbolConfiguration(const NSImageSymbolConfiguration& configuration) const;
    // What a symbol image draws; nothing for other images.
    const std::optional<Symbols::SymbolDrawing>& symbolDrawing() const { return symbol_; }
    const std::optional<std::string>& accessibilityDescription() const { return accessibilityDescription_; }

private:
    static std::shared_ptr<NSImage> symbolImage(Symbols::SymbolDrawing drawing,
                                                std::optional<std::string> accessibilityDescription);
    // Set when the image is made, never changed.
    std::optional<Symbols::SymbolDrawing> symbol_;
    std::optional<std::string> accessibilityDescription_;

public:
    // A template image is drawn as a mask in the colour of its surroundings (menu bar icons).
    bool isTemplate() const;
    void setTemplate(bool isTemplate);

private:
    bool template_ = false;
};
