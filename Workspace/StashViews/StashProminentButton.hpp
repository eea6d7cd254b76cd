#pragma once

#include "Platform/SwiftUI/Color.hpp"
#include "Platform/SwiftUI/Image.hpp"
#include "Workspace/StashViews/StashViewPainting.hpp"

#include "Platform/SwiftUI/Animation.hpp"

#include <QPushButton>

#include <optional>
#include <string>

namespace Workspace {

// A push button in the bordered prominent style: a rounded fill in its tint (the stash's amber unless told
// otherwise) under a white label: an optional symbol, the title and an optional trailing text in a font and
// opacity of its own. It darkens while pressed. Disabled, it is drawn as the Mac draws a disabled prominent
// button: a grey fill under the label in the disabled text colour of the appearance it is drawn in. The small
// control size has an 11-point title; the large one is taller with more room around its label.
class StashProminentButton final : public QPushButton {
public:
    enum class ControlSize { regular, small, large };

    StashProminentButton(const QString& title, ControlSize size, QWidget* parent = nullptr);

    const SwiftUI::Color& tint() const { return tint_; }
    void setTint(SwiftUI::Color tint);
    // A white symbol before the title, 4 points apart.
    void setSymbolName(const std::string& name, double pointSize, SwiftUI::FontWeight weight);
    // A text after the title, 4 points apart.
    void setTrailingText(const QString& text, const QFont& font, double opacity);

    // Another title; with a timing the old one fades out as the new one fades in along it.
    void setTitle(const QString& title, std::optional<SwiftUI::Timing> timing);
    // How far the new title has come in (1 at rest).
    double titleFade() const;

    // What the button draws now: its fill and label colours.
    QColor fillColor() const;
    QColor labelColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    StashButtonLabel label() const;

    ControlSize size_;
    SwiftUI::Color tint_;
    StashButtonLabel trailing_;
    QPixmap symbol_;
    QString previousTitle_;
    SwiftUI::MotionValue fade_{1};
    SwiftUI::MotionTicker ticker_;
};

} // namespace Workspace
