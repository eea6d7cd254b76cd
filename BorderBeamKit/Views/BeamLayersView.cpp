#include "BorderBeamKit/Views/BeamLayersView.hpp"

#include "BorderBeamKit/Rendering/BeamRendering.hpp"
#include "BorderBeamKit/Views/BeamFrozenTime.hpp"
#include "Platform/SwiftUI/Views/Environment.hpp"
#include "Platform/SwiftUI/Views/OffscreenLayerImage.hpp"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace BorderBeamKit {

namespace {

// Pixels per point the painter draws at, from its device transform: that holds the scale the viewer draws a
// window's widgets at and the ratio of the picture they go into. The widget's own ratio is its screen's, which a
// window's picture at two pixels a point does not share: taken from there, the beam drew at one and was doubled.
// Kept within what a screen can ask for.
double beamPaintScale(const QPainter& painter) {
    const auto transform = painter.deviceTransform();
    double scale =
        std::max(std::hypot(transform.m11(), transform.m12()), std::hypot(transform.m21(), transform.m22()));
    return std::isfinite(scale) ? std::clamp(scale, 0.25, 4.0) : 1.0;
}

} // namespace

BeamLayersView::BeamLayersView(std::shared_ptr<const BorderBeamParameters> parameters, BeamFade fade, QWidget* parent)
    : SwiftUI::TimelineView(parent), parameters_(std::move(parameters)), fade_(fade) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
}

void BeamLayersView::setFade(const BeamFade& fade) {
    if (fade == fade_) {
        return;
    }
    fade_ = fade;
    update();
}

std::optional<double> BeamLayersView::frozenTime() const { return beamFrozenTime(*this); }

BeamLayerStack BeamLayersView::currentLayers() const {
    return layers(context().date, frozenTime(), {static_cast<double>(width()), static_cast<double>(height())},
                  SwiftUI::environment(*this));
}

void BeamLayersView::paintEvent(QPaintEvent* event) {
    (void)event;
    auto stack = currentLayers();
    ++drawn_;
    if (stack.empty() || width() <= 0 || height() <= 0) {
        return;
    }
    QPainter painter(this);
    CGSize size{static_cast<double>(width()), static_cast<double>(height())};
    double scale = beamPaintScale(painter);
    // Each band goes to the painter as soon as it is drawn, while its pixels are still in the cache.
    drawBeamLayersInBands(stack, size, {0, 0}, size, scale, band_, rasters_,
                          [&](const SwiftUI::OffscreenLayer& band, SwiftUI::OffscreenLayer::Rows rows) {
                              SwiftUI::drawLitTiles(painter, band, rows);
                          });
}

BeamLayerStack LineBeamLayersView::layers(Foundation::Date date, std::optional<double> frozenTime, CGSize size,
                                          const SwiftUI::EnvironmentValues& environment) const {
    return LineBeamLayers{parameters().makeLineConfig(environment.colorScheme), fade()}.frame(date, frozenTime, size);
}

PulseBeamLayersView::PulseBeamLayersView(std::shared_ptr<const BorderBeamParameters> parameters, BeamFade fade,
                                         PulseBeamPart part, QWidget* parent)
    : BeamLayersView(std::move(parameters), fade, parent), part_(part) {}

BeamLayerStack PulseBeamLayersView::layers(Foundation::Date date, std::optional<double> frozenTime, CGSize size,
                                           const SwiftUI::EnvironmentValues& environment) const {
    auto config = parameters().makePulseConfig(environment.colorScheme, environment.accessibilityReduceMotion);
    return PulseBeamLayers{std::move(config), fade(), part_}.frame(date, frozenTime, size);
}

BeamLayerStack RotateBeamLayersView::layers(Foundation::Date date, std::optional<double> frozenTime, CGSize size,
                                            const SwiftUI::EnvironmentValues& environment) const {
    return RotateBeamLayers{parameters().makeRotateConfig(environment.colorScheme), fade()}.frame(date, frozenTime, size);
}

} // namespace BorderBeamKit
