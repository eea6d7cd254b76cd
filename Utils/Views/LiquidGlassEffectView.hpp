#pragma once

#include "Platform/AppKit/NSColor.hpp"
#include "Platform/AppKit/Views/NSVisualEffectView.hpp"

#include <cstdint>
#include <optional>

namespace Utils {

// The ten settings a glass host drives; none means "not driven by this view".
struct LiquidGlassValues {
    std::optional<std::int64_t> variant;
    std::optional<std::int64_t> scrimState;
    std::optional<std::int64_t> subduedState;
    std::optional<std::int64_t> interactionState;
    std::optional<std::int64_t> contentLensing;
    std::optional<std::int64_t> adaptiveAppearance;
    std::optional<std::int64_t> useReducedShadowRadius;
    std::optional<NSGlassEffectViewStyle> style;
    std::optional<NSColor> tint;
    std::optional<double> cornerRadius;
};

// Hosts the system glass view over its whole bounds and drives it: the private integer keys, `style` and
// `cornerRadius` are sent only when a value is set and changed; the tint is the host layer's background. A key
// the running system's glass view lacks is never sent (the view keeps its own setting).
class LiquidGlassEffectView final : public NSView {
public:
    explicit LiquidGlassEffectView(const LiquidGlassValues& values, QWidget* parent = nullptr);

    NSGlassEffectView& glassView() const { return *glassView_; }
    const LiquidGlassValues& values() const { return values_; }

    void setVariant(std::optional<std::int64_t> value);
    void setScrimState(std::optional<std::int64_t> value);
    void setSubduedState(std::optional<std::int64_t> value);
    void setInteractionState(std::optional<std::int64_t> value);
    void setContentLensing(std::optional<std::int64_t> value);
    void setAdaptiveAppearance(std::optional<std::int64_t> value);
    void setUseReducedShadowRadius(std::optional<std::int64_t> value);
    void setStyle(std::optional<NSGlassEffectViewStyle> value);
    void setTint(std::optional<NSColor> value);
    void setCornerRadius(std::optional<double> value);

    // All ten, in the order above.
    void update(const LiquidGlassValues& values);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void setIntegerKey(std::optional<std::int64_t>& stored, std::optional<std::int64_t> value, const char* key);
    void sendGlassKey(const char* key, std::int64_t value);

    LiquidGlassValues values_;
    NSGlassEffectView* glassView_;
};

} // namespace Utils
