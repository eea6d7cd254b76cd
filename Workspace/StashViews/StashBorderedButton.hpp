#pragma once

#include "Platform/SwiftUI/Image.hpp"
#include "Workspace/StashViews/StashViewPainting.hpp"

#include "Platform/SwiftUI/Animation.hpp"

#include <QPushButton>

#include <optional>
#include <string>

namespace Workspace {

// A push button in the bordered style: a light bezel with a hairline edge in the scheme it is drawn in, under a
// label of an optional symbol and the title, 4 points apart, in the text colour. The small control size is a
// shorter bezel with less room beside the label; the label's fonts are the caller's.
class StashBorderedButton final : public QPushButton {
public:
    enum class ControlSize { regular, small };

    static constexpr int smallHeight = 20;
    static constexpr int regularHeight = 24;

    StashBorderedButton(const QString& title, ControlSize size, QWidget* parent = nullptr);

    ControlSize controlSize() const { return size_; }
    // A symbol before the title (or alone without one), drawn in the label's colour.
    void setSymbol(const std::string& name, double pointSize, SwiftUI::FontWeight weight = SwiftUI::FontWeight::regular);
    const std::string& symbolName() const { return symbolName_; }
    // Another title and symbol; with a timing the old label fades out as the new one fades in along it.
    void setLabel(const QString& title, const std::string& symbolName, std::optional<SwiftUI::Timing> timing);
    // How far the new label has come in (1 at rest).
    double labelFade() const;
    // Where the label's parts lie, in the button: the symbol and the title.
    QRectF symbolRect() const;
    QRectF titleRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    StashButtonLabel label(SwiftUI::ColorScheme scheme) const;
    StashButtonLabel previousLabel(SwiftUI::ColorScheme scheme) const;

    ControlSize size_;
    std::string symbolName_;
    double symbolSize_ = 11;
    SwiftUI::FontWeight symbolWeight_ = SwiftUI::FontWeight::regular;
    QString previousTitle_;
    std::string previousSymbol_;
    SwiftUI::MotionValue fade_{1};
    SwiftUI::MotionTicker ticker_;
};

} // namespace Workspace
