#pragma once

#include "MaterialView/Views/NSMaterialView.hpp"

#include <memory>
#include <optional>

namespace MaterialView {

// The material view as a declarative value: thirteen settings pushed into one `NSMaterialView` on every update,
// in a fixed order, inside one transaction with implicit actions off, so nothing animates.
struct MaterialView {
    NSMaterialView::Effect effect = NSMaterialView::Effect::standard();
    NSVisualEffectState state = NSVisualEffectState::active;
    bool isWindowContentView = false;
    // Handed to the material view, which ignores it.
    NSVisualEffectBlendingMode blendingMode = NSVisualEffectBlendingMode::withinWindow;
    // Held here; the material view points to it weakly, so the caller keeps it alive.
    std::shared_ptr<NSMaterialView::BlendGroup> blendGroup;
    double cornerRadius = 0;
    CACornerMask cornerMask = 15;
    bool isEmphasized = false;
    std::shared_ptr<NSImage> maskImage;
    bool usesContinuousCorners = true;
    double scale = 0.25;
    std::optional<bool> reduceTransparencyOverride;
    std::optional<bool> increaseContrastOverride;

    class Representable;
};

// The bridge: one material view for the bridge's whole life, updated with all thirteen values each time.
class MaterialView::Representable {
public:
    explicit Representable(MaterialView values) : values_(std::move(values)) {}
    // Make: the coordinator's view, updated once.
    NSMaterialView* makeNSView();
    // Update: every value, whether or not it changed.
    void update(MaterialView values);
    NSMaterialView* materialView() const { return materialView_; }

private:
    void updateNSView(NSMaterialView& view) const;

    MaterialView values_;
    NSMaterialView* materialView_ = nullptr;
};

// `view.materialBackground(_:blendGroup:cornerRadius:cornerMask:)`: an active, within-window material behind
// `view`'s content at its size, scale 0.25. Returns `view`.
QWidget* materialBackground(QWidget* view, NSMaterialView::Effect effect,
                            std::shared_ptr<NSMaterialView::BlendGroup> blendGroup, double cornerRadius,
                            CACornerMask cornerMask);

} // namespace MaterialView
