#pragma once

#include <QWidget>

#include <optional>

namespace BorderBeamKit {

// The environment value that freezes the beam's time: absent by default. With a value, every layer set takes it
// as its animation time instead of the frame's date and draws at full fade.
struct BeamFrozenTimeKey {
    static constexpr const char* name = "beamFrozenTime";
    static constexpr std::optional<double> defaultValue = std::nullopt;
};

// `beamFrozenTime` of the widget's environment (set on it or an ancestor).
std::optional<double> beamFrozenTime(const QWidget& widget);
// Sets it for the widget and everything under it; nothing removes the widget's own value (an ancestor's holds).
void setBeamFrozenTime(QWidget& widget, std::optional<double> frozenTime);

} // namespace BorderBeamKit
