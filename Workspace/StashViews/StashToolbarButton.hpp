#pragma once

#include "Platform/SwiftUI/EnvironmentValues.hpp"
#include "Workspace/Stash/StashToolbarButtonStyle.hpp"
#include "Workspace/StashViews/StashViewPainting.hpp"

#include <QAbstractButton>

#include <string>

namespace Workspace {

// One toolbar action in the stash's compact style: a one-line label (a symbol and text, or text alone) that keeps
// its full width, 9 points each side, 22 points high, on a rounded fill with an inner border. Hover and press change the fill at once; a
// disabled button is drawn at half opacity in its resting colours.
class StashToolbarButton final : public QAbstractButton {
public:
    StashToolbarButton(const QString& title, StashToolbarButtonStyle::Variant variant, QWidget* parent = nullptr);

    void setColorScheme(SwiftUI::ColorScheme scheme);
    // A symbol before the text, 4 points apart: 11 points semibold, in the label's colour.
    void setSymbolName(std::string name);
    const std::string& symbolName() const { return symbolName_; }
    bool isHovered() const { return isHovered_; }
    // What is drawn now.
    StashToolbarButtonStyle::Appearance currentAppearance() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool hitButton(const QPoint& position) const override;

private:
    QFont labelFont() const;
    StashButtonLabel label(const StashToolbarButtonStyle::Appearance& appearance) const;
    void setHovered(bool hovered);

    StashToolbarButtonStyle style_;
    SwiftUI::ColorScheme colorScheme_ = SwiftUI::ColorScheme::light;
    std::string symbolName_;
    bool isHovered_ = false;
};

} // namespace Workspace
