/*
 * Carries the optional frozen time through the widget environment as a QVariant, an invalid one
 * standing for no value.
 */
#include "BorderBeamKit/Views/BeamFrozenTime.hpp"

#include "Platform/SwiftUI/Views/Environment.hpp"

namespace BorderBeamKit {

std::optional<double> beamFrozenTime(const QWidget& widget) {
    auto value = SwiftUI::environmentValue(widget, BeamFrozenTimeKey::name);
    if (!value.isValid()) {
        return BeamFrozenTimeKey::defaultValue;
    }
    return value.toDouble();
}

void setBeamFrozenTime(QWidget& widget, std::optional<double> frozenTime) {
    SwiftUI::setEnvironmentValue(widget, BeamFrozenTimeKey::name, frozenTime ? QVariant(*frozenTime) : QVariant());
}

} // namespace BorderBeamKit
