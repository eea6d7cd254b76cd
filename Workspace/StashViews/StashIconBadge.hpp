#pragma once

#include "Platform/SwiftUI/EnvironmentValues.hpp"

#include <QWidget>

#include <string>

namespace Workspace {

// The amber rounded square with a system symbol centred in it: white on amber in the light scheme, ink on amber
// in the dark one. An unknown symbol leaves the plain square.
class StashIconBadge final : public QWidget {
public:
    StashIconBadge(std::string symbolName, double size, double cornerRadius, QWidget* parent = nullptr);

    // The scheme of the surroundings (light until told).
    void setColorScheme(SwiftUI::ColorScheme scheme);
    SwiftUI::ColorScheme colorScheme() const { return colorScheme_; }
    const std::string& symbolName() const { return symbolName_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string symbolName_;
    double size_;
    double cornerRadius_;
    SwiftUI::ColorScheme colorScheme_ = SwiftUI::ColorScheme::light;
};

} // namespace Workspace
