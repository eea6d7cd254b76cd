#include "Workspace/CreateFlow/Views/WSSFSymbolPicker.hpp"

#include "Platform/SwiftUI/Views/Environment.hpp"
#include "Platform/SwiftUI/Views/SystemControls.hpp"
#include "Platform/SwiftUI/Views/SymbolImage.hpp"
#include "SFSymbols/Views/ColorSymbolPickerView.hpp"
#include "SFSymbols/Views/SFSymbolCategoryFilterPicker.hpp"
#include "SFSymbols/Views/SFSymbolPickerGrid.hpp"
#include "SFSymbols/Views/SymbolViewSupport.hpp"
#include "Utils/Views/HoverViewModifier.hpp"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace Workspace {

WSSFSymbolPicker::WSSFSymbolPicker(SwiftUI::Binding<std::optional<SwiftUI::Color>> selectedColor,
                                   SwiftUI::Binding<std::optional<std::string>> selectedSymbol,
                                   std::vector<SwiftUI::Color> candidateColors, QWidget* parent)
    : NSView(parent), selectedColor_(std::move(selectedColor)), selectedSymbol_(std::move(selectedSymbol)),
      candidateColors_(std::move(candidateColors)) {
    setFixedSize(static_cast<int>(side), static_cast<int>(side));
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
}

WSSFSymbolPicker::~WSSFSymbolPicker() = default;

std::string WSSFSymbolPicker::shownSymbol() const {
    auto symbol = selectedSymbol_.get();
    return symbol && !symbol->empty() ? *symbol : std::string(placeholderSymbol);
}

SwiftUI::ColorScheme WSSFSymbolPicker::colorScheme() const { return SwiftUI::environment(*this).colorScheme; }

QColor WSSFSymbolPicker::inkColor() const {
    const bool chosen = selectedSymbol_.get().has_value();
    return SFSymbols::symbolQColor(chosen ? SwiftUI::Color::primary() : SwiftUI::Color::secondary(), colorScheme());
}

QColor WSSFSymbolPicker::fillColor() const {
    if (auto color = selectedColor_.get()) {
        return SFSymbols::symbolQColor(*color, colorScheme());
    }
    if (isHovered_) {
        auto accent = SwiftUI::SystemControlStyle::accentColor(colorScheme() == SwiftUI::ColorScheme::dark);
        accent.setAlphaF(0.12f);
        return accent;
    }
    auto primary = SFSymbols::symbolQColor(SwiftUI::Color::primary(), colorScheme());
    primary.setAlphaF(0.06f);
    return primary;
}

QColor WSSFSymbolPicker::borderColor() const {
    QColor color = isHovered_ ? SwiftUI::SystemControlStyle::accentColor(colorScheme() == SwiftUI::ColorScheme::dark)
                              : SFSymbols::symbolQColor(SwiftUI::Color::primary(), colorScheme());
    color.setAlphaF(isHovered_ ? 0.4f : 0.12f);
    return color;
}

void WSSFSymbolPicker::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(0, 0, side, side);
    QPainterPath tile;
    tile.addRoundedRect(bounds, cornerRadius, cornerRadius);
    painter.fillPath(tile, fillColor());
    // The border lies inside the tile.
    QPainterPath border;
    border.addRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius - 0.5, cornerRadius - 0.5);
    painter.setPen(QPen(borderColor(), 1));
    painter.drawPath(border);

    const QSizeF symbolSize(symbolPointSize, symbolPointSize);
    auto symbol =
        SwiftUI::symbolImage(shownSymbol(), symbolPointSize, SwiftUI::FontWeight::medium, inkColor());
    if (!symbol.isNull()) {
        painter.drawImage(QRectF(QPointF((side - symbolPointSize) / 2, (side - symbolPointSize) / 2), symbolSize),
                          symbol);
    }
}

void WSSFSymbolPicker::mousePressEvent(QMouseEvent* event) {
    // Taken, so that the release (which opens the chooser) comes here.
    event->setAccepted(event->button() == Qt::LeftButton);
}

void WSSFSymbolPicker::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        setPresented(true);
        event->accept();
        return;
    }
    NSView::mouseReleaseEvent(event);
}

void WSSFSymbolPicker::enterEvent(QEnterEvent* event) {
    isHovered_ = true;
    update();
    NSView::enterEvent(event);
}

void WSSFSymbolPicker::leaveEvent(QEvent* event) {
    isHovered_ = false;
    update();
    NSView::leaveEvent(event);
}

void WSSFSymbolPicker::setPresented(bool presented) {
    if (isPresented_ == presented) {
        return;
    }
    isPresented_ = presented;
    if (!chooser_) {
        auto* self = this;
        SwiftUI::Binding<bool> shown([self] { return self->isPresented_; },
                                     [self](bool value) { self->setPresented(value); });
        auto symbol = selectedSymbol_;
        SFSymbols::SymbolSelection selection{[symbol] { return symbol.get(); },
                                             [symbol, self](std::optional<std::string> name) {
                                                 symbol.set(std::move(name));
                                                 self->update();
                                             }};
        auto color = selectedColor_;
        SwiftUI::Binding<std::optional<SwiftUI::Color>> colorBinding(
            [color] { return color.get(); },
            [color, self](std::optional<SwiftUI::Color> value) {
                color.set(std::move(value));
                self->update();
            });
        chooser_ = std::make_unique<SFSymbols::ColorSymbolPickerViewModifier>(this, shown, colorBinding, selection,
                                                                              candidateColors_);
    }
    chooser_->update();
    update();
}

} // namespace Workspace
