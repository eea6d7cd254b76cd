#pragma once

#include "MaterialView/Views/NSMaterialView.hpp"
#include "Platform/AppKit/Views/NSView.hpp"

#include <memory>
#include <optional>

namespace Utils {

// A blur whose strength fades towards the edges, with a tint and an optional black dimming that fade alike.
struct FeatheredBlurConfiguration {
    double blurRadius = 0;
    double featherWidth = 0;
    double cornerRadius = 0;
    NSColor tintColor = NSColor::clearColor();
    // 0 or less: no dimming.
    double dimmingAmount = 0;
    friend bool operator==(const FeatheredBlurConfiguration&, const FeatheredBlurConfiguration&) = default;
};

// A material whose backdrop gets the variable blur with a feathered mask drawn here; the tint and the dimming are
// masked by the same picture. It never takes mouse events. A pass is redone only when the size, the scale or the
// configuration changed, and the mask only when the size, scale, feather or corner radius did.
class FeatheredBlurView final : public NSView {
public:
    explicit FeatheredBlurView(FeatheredBlurConfiguration configuration, QWidget* parent = nullptr);

    const FeatheredBlurConfiguration& configuration() const { return configuration_; }
    void setConfiguration(FeatheredBlurConfiguration configuration);
    MaterialView::NSMaterialView& material() const { return *material_; }
    const std::shared_ptr<CALayer>& dimmingLayer() const { return dimmingLayer_; }
    const CGImageRef& blurMaskImage() const { return blurMaskImage_; }
    const std::shared_ptr<CAFilter>& variableFilter() const { return variableFilter_; }
    CGSize renderedSize() const { return renderedSize_; }
    bool needsLayout() const { return needsLayout_; }

    // Runs the pass now when the view needs layout.
    void layoutIfNeeded();
    void viewDidMoveToWindow() override;
    void viewDidChangeBackingProperties();

private:
    void applyMaterialEffect();
    void updateFeatheredBlur();
    void setNeedsLayout();
    double backingScale() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    FeatheredBlurConfiguration configuration_;
    MaterialView::NSMaterialView* material_;
    std::shared_ptr<CALayer> dimmingLayer_;
    CGSize renderedSize_{};
    double renderedScale_ = 0;
    std::optional<FeatheredBlurConfiguration> renderedConfiguration_;
    CGImageRef blurMaskImage_;
    std::shared_ptr<CAFilter> variableFilter_;
    bool needsLayout_ = true;
};

// `FeatheredBlurBackground`: the view behind `view`'s content at its size. Returns the blur view.
FeatheredBlurView* featheredBlurBackground(QWidget* view, FeatheredBlurConfiguration configuration);

} // namespace Utils
