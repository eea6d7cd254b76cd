/*
 * Pushes a set of declarative values into one `NSMaterialView` and places such a view behind a
 * widget's content. The bridge creates its view on the first request, then sends the full set of
 * values again on each update. `materialBackground` ties the parts together: the host widget owns
 * the material and its follower, and the bridge is kept by a connection on the material.
 */
#include "MaterialView/Views/MaterialView.hpp"

#include "Platform/QuartzCore/CATransaction.hpp"

#include <QEvent>
#include <QObject>
#include <QPointer>

namespace MaterialView {

namespace {

// Keeps a material behind its host's content, at the host's size.
class MaterialBackgroundFollower final : public QObject {
public:
    // Parented to the host, so it goes away with the host and the event filter with it. The
    // geometry is set once here because the filter reports later resizes, not the present size.
    MaterialBackgroundFollower(QWidget* host, QWidget* material) : QObject(host), material_(material) {
        host->installEventFilter(this);
        material->setGeometry(host->rect());
        material->lower();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The host already has its new size when the resize event arrives, so `rect()` is current.
        // The material may be deleted before the host, hence the guarded pointer.
        if (event->type() == QEvent::Resize && material_) {
            material_->setGeometry(static_cast<QWidget*>(watched)->rect());
        }
        // False lets the event go on to the host, whose own resize handling must still run.
        return false;
    }

private:
    QPointer<QWidget> material_;
};

} // namespace

NSMaterialView* MaterialView::Representable::makeNSView() {
    if (materialView_ == nullptr) {
        // Created without a parent, and the bridge does not delete it: whoever takes the view must
        // give it an owner.
        materialView_ = new NSMaterialView();
        updateNSView(*materialView_);
    }
    return materialView_;
}

void MaterialView::Representable::update(MaterialView values) {
    values_ = std::move(values);
    // Before the view exists the values are just kept; `makeNSView` applies them when it creates
    // the view.
    if (materialView_ != nullptr) {
        updateNSView(*materialView_);
    }
}

// Later steps read what earlier ones stored. The mask depends on corner radius, image and corner
// style together, so it is rebuilt once more after the last of these is known, and the final
// material update sees both accessibility overrides.
void MaterialView::Representable::updateNSView(NSMaterialView& view) const {
    CATransaction::begin();
    CATransaction::setDisableActions(true);
    view.storeEffect(values_.effect);
    view.withViewAppearance([&] { view.applyActiveStyle(); });
    view.updateMaterial();
    view.setState(values_.state);
    view.setIsContentView(values_.isWindowContentView);
    view.setBlendingMode(values_.blendingMode);
    view.storeBlendingGroup(values_.blendGroup);
    view.withViewAppearance([&] { view.updateGroupName(); });
    view.storeCornerRadius(values_.cornerRadius);
    view.withViewAppearance([&] { view.applyCornerRadius(); });
    view.storeCornerMask(values_.cornerMask);
    view.withViewAppearance([&] { view.applyCornerMask(); });
    view.setEmphasized(values_.isEmphasized);
    view.setMaskImage(values_.maskImage);
    view.storeUsesContinuousCorners(values_.usesContinuousCorners);
    view.withViewAppearance([&] {
        view.container()->setCornerCurve(values_.usesContinuousCorners ? kCACornerCurveContinuous
                                                                       : kCACornerCurveCircular);
        view.updateMaskImage();
    });
    view.setScale(values_.scale);
    view.storeReduceTransparencyOverride(values_.reduceTransparencyOverride);
    view.reduceTransparencyChanged(std::nullopt);
    view.storeIncreaseContrastOverride(values_.increaseContrastOverride);
    view.reduceTransparencyChanged(std::nullopt);
    CATransaction::commit();
}

QWidget* materialBackground(QWidget* view, NSMaterialView::Effect effect,
                            std::shared_ptr<NSMaterialView::BlendGroup> blendGroup, double cornerRadius,
                            CACornerMask cornerMask) {
    MaterialView values;
    values.effect = std::move(effect);
    values.blendGroup = std::move(blendGroup);
    values.cornerRadius = cornerRadius;
    values.cornerMask = cornerMask;
    auto representable = std::make_shared<MaterialView::Representable>(std::move(values));
    // Each call adds another material to the host, and the newest goes to the bottom of the stack.
    auto* material = representable->makeNSView();
    material->setParent(view);
    // Mouse events over the material reach the host instead.
    material->setAttribute(Qt::WA_TransparentForMouseEvents);
    new MaterialBackgroundFollower(view, material);
    // The bridge, holding the group the material points to weakly, lives as long as the material.
    QObject::connect(material, &QObject::destroyed, [representable] {});
    // Setting a parent hides a widget, so it has to be shown explicitly.
    material->show();
    return view;
}

} // namespace MaterialView
