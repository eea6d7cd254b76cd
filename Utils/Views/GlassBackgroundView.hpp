#pragma once

#include "Platform/AppKit/NSColor.hpp"
#include "Platform/AppKit/Views/NSView.hpp"
#include "Platform/SwiftUI/Color.hpp"
#include "Platform/SwiftUI/EnvironmentValues.hpp"
#include "Utils/Glass/LiquidGlassStyle.hpp"
#include "Utils/Views/LiquidGlassEffectView.hpp"

#include <QGraphicsEffect>
#include <QPointer>

#include <cstdint>
#include <optional>

namespace Utils {

// The glass plate's corner radius: none before the plate is measured, then at most half its width and height.
double glassPlateCornerRadius(std::optional<CGSize> measuredSize, double cornerRadius);

// A shadow of radius 6 without offset: black at `opacity` when shown, the clear colour when not.
struct GlassShadow {
    CAColor color{};
    double radius = 6;
};
GlassShadow glassShadow(bool shown, double opacity);

// Clips what a view and everything in it draw to a rounded rectangle of its own size with continuous corners and
// an antialiased edge (none at radius 0), as the view is resized; around it the plate behind the view casts its
// shadow (none while the shadow is clear). It is the view's graphics effect and lives as long as the view.
class RoundedContentClip final : public QObject {
public:
    RoundedContentClip(QWidget* view, double radius, GlassShadow shadow);
    void setRadius(double radius);
    double radius() const { return radius_; }
    const GlassShadow& shadow() const { return shadow_; }

private:
    void apply();

    QPointer<QWidget> view_;
    QPointer<QGraphicsEffect> effect_;
    double radius_;
    GlassShadow shadow_;
};

// The system glass behind a view's content (macOS 26 and later): a glass host that measures itself and feeds its
// size back into the corner radius. The content is clipped to the same rounded rectangle.
class GlassBackgroundModifier final : public QObject {
public:
    GlassBackgroundModifier(QWidget* content, double cornerRadius, std::int64_t variant,
                            std::optional<SwiftUI::Color> tint, bool shadow);

    LiquidGlassEffectView* glassView() const { return glassView_ ? glassHost_ : nullptr; }
    const std::optional<CGSize>& contentSize() const { return contentSize_; }
    double effectiveCornerRadius() const { return glassPlateCornerRadius(contentSize_, cornerRadius_); }
    const GlassShadow& shadow() const { return shadow_; }
    // How often the measured size was stored (only when it changed).
    int contentSizeWrites() const { return contentSizeWrites_; }
    // A new tint: only the host layer's background follows.
    void setTint(std::optional<SwiftUI::Color> tint);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void measured(CGSize size);
    void applyRadius();

    QPointer<RoundedContentClip> clip_;
    // Watched as a plain widget: a guarded pointer of the subclass type would cast it while it is being destroyed.
    QPointer<QWidget> glassView_;
    LiquidGlassEffectView* glassHost_ = nullptr;
    double cornerRadius_;
    std::optional<CGSize> contentSize_;
    GlassShadow shadow_;
    int contentSizeWrites_ = 0;
};

enum class BlurMaterial { ultraThin, thin, regular, thick };

// The material blur behind a view's content before macOS 26: the material, a scheme-dependent inner fill with a
// soft shadow, the tint, and a hairline outline, all rounded alike.
class BlurBackgroundView final : public NSView {
public:
    BlurBackgroundView(double cornerRadius, BlurMaterial material, std::optional<NSColor> tint, bool shadow,
                       SwiftUI::ColorScheme colorScheme);

    // Back to front: "fill" (the inner fill, carrying the shadow), "material", "tint" (when tinted), "outline".
    const std::shared_ptr<CALayer>& fillLayer() const { return fill_; }
    const std::shared_ptr<CALayer>& materialLayer() const { return material_; }
    const std::shared_ptr<CALayer>& tintLayer() const { return tint_; }
    const std::shared_ptr<CALayer>& outlineLayer() const { return outline_; }
    const GlassShadow& shadow() const { return shadow_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    std::shared_ptr<CALayer> fill_;
    std::shared_ptr<CALayer> material_;
    std::shared_ptr<CALayer> tint_;
    std::shared_ptr<CALayer> outline_;
    GlassShadow shadow_;
};

// Whether the running system has the system glass (macOS 26 and later).
bool systemGlassAvailable();

// `view.glassBackground(cornerRadius:variant:tint:shadow:)`: the glass from macOS 26 on, the ultra-thin blur before.
// Returns `view`.
QWidget* glassBackground(QWidget* view, double cornerRadius, std::int64_t variant, std::optional<SwiftUI::Color> tint,
                         bool shadow);
// `view.glassBackground(style:cornerRadius:shadow:)`: the style's variant, and its tint only where glass shows it.
QWidget* glassBackground(QWidget* view, const LiquidGlassStyle& style, double cornerRadius, bool shadow);
// `view.blurBackground(cornerRadius:material:tint:shadow:)`, on any system.
QWidget* blurBackground(QWidget* view, double cornerRadius, BlurMaterial material, std::optional<SwiftUI::Color> tint,
                        bool shadow);

} // namespace Utils
