#pragma once

#include "BorderBeamKit/Container/BorderBeamParameters.hpp"
#include "BorderBeamKit/Layers/BeamLayer.hpp"
#include "BorderBeamKit/Rendering/BeamRendering.hpp"
#include "Platform/SwiftUI/EnvironmentValues.hpp"
#include "Platform/SwiftUI/OffscreenLayer.hpp"
#include "Platform/SwiftUI/Views/TimelineView.hpp"

#include <cstdint>
#include <memory>
#include <optional>

namespace BorderBeamKit {

// A layer set of the border beam as a view: a timeline view that, on every animation frame while it is shown,
// builds its layers from the container's parameters, the environment (colour scheme, reduce motion, frozen time),
// its fade, the frame's date and its size, and draws them with their shader functions. It covers the content and
// never takes the mouse, so pointer events reach the content under it.
class BeamLayersView : public SwiftUI::TimelineView {
public:
    BeamLayersView(std::shared_ptr<const BorderBeamParameters> parameters, BeamFade fade, QWidget* parent = nullptr);

    const BeamFade& fade() const { return fade_; }
    void setFade(const BeamFade& fade);
    // `frozenTime`: the environment's `beamFrozenTime`.
    std::optional<double> frozenTime() const;

    // The layers of the current frame at the view's size.
    BeamLayerStack currentLayers() const;
    // Frames drawn so far.
    std::uint64_t drawnFrames() const { return drawn_; }

protected:
    virtual BeamLayerStack layers(Foundation::Date date, std::optional<double> frozenTime, CGSize size,
                                  const SwiftUI::EnvironmentValues& environment) const = 0;
    const BorderBeamParameters& parameters() const { return *parameters_; }
    void paintEvent(QPaintEvent* event) override;

private:
    std::shared_ptr<const BorderBeamParameters> parameters_;
    BeamFade fade_;
    std::uint64_t drawn_ = 0;
    // One band of the view's picture at a time, kept from frame to frame.
    SwiftUI::OffscreenLayer band_{{0, 0}, 1};
    BeamRasters rasters_;
};

// The line set (size `line`).
class LineBeamLayersView : public BeamLayersView {
public:
    using BeamLayersView::BeamLayersView;

protected:
    BeamLayerStack layers(Foundation::Date date, std::optional<double> frozenTime, CGSize size,
                          const SwiftUI::EnvironmentValues& environment) const override;
};

// The pulse set, one of its parts: `glow` behind the content and `stroke` in front for `pulseOutside`, `all` in
// front for `pulseInner`. The only set that reads reduce motion.
class PulseBeamLayersView : public BeamLayersView {
public:
    PulseBeamLayersView(std::shared_ptr<const BorderBeamParameters> parameters, BeamFade fade, PulseBeamPart part,
                        QWidget* parent = nullptr);
    PulseBeamPart part() const { return part_; }

protected:
    BeamLayerStack layers(Foundation::Date date, std::optional<double> frozenTime, CGSize size,
                          const SwiftUI::EnvironmentValues& environment) const override;

private:
    PulseBeamPart part_;
};

// The rotate set (sizes `sm` and `md`).
class RotateBeamLayersView : public BeamLayersView {
public:
    using BeamLayersView::BeamLayersView;

protected:
    BeamLayerStack layers(Foundation::Date date, std::optional<double> frozenTime, CGSize size,
                          const SwiftUI::EnvironmentValues& environment) const override;
};

} // namespace BorderBeamKit
