#include "SFSymbols/Views/SFSymbolsGrid.hpp"

#include "SFSymbols/Views/SymbolPickerEnvironment.hpp"
#include "SFSymbols/Views/SymbolViewSupport.hpp"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace SFSymbols {

double SFSymbolTile::symbolSide() const {
    double inset = 0.22 * size.width;
    return std::max(std::min(size.width - 2 * inset, size.height - 2 * inset), 0.0);
}

QImage SFSymbolTile::render(const SymbolPickerSettings& settings, SwiftUI::ColorScheme inherited,
                            double scale) const {
    auto scheme = tileColorScheme(settings.symbolBackgroundSetting, inherited);
    QImage image(std::max(1, static_cast<int>(std::lround(size.width * scale))),
                 std::max(1, static_cast<int>(std::lround(size.height * scale))),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QRectF bounds(0, 0, size.width, size.height);
    QPainterPath shape;
    shape.addRoundedRect(bounds, cornerRadius, cornerRadius);
    painter.fillPath(shape, SymbolSurfaceColors::of(scheme).windowBackground);
    if (showsSelectionLook()) {
        painter.fillPath(shape, symbolQColor(*selectedBackgroundColor, scheme));
        auto border = symbolQColor(SwiftUI::Color::primary(), scheme);
        border.setAlphaF(border.alphaF() * 0.12);
        painter.setPen(QPen(border, 1));
        painter.setBrush(Qt::NoBrush);
        // Inside the edge.
        painter.drawRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), std::max(cornerRadius - 0.5, 0.0),
                                std::max(cornerRadius - 0.5, 0.0));
    }
    double side = symbolSide();
    if (side > 0) {
        auto symbol = symbolQImage(tileSymbolImage(systemName, settings).resizable(), scheme, side, scale);
        if (!symbol.isNull()) {
            painter.drawImage(QRectF((size.width - side) / 2, (size.height - side) / 2, side, side), symbol);
        }
    }
    return image;
}

bool SFSymbolGridButton::isSelected() const {
    auto chosen = selection.get();
    return chosen && *chosen == systemName;
}

SFSymbolTile SFSymbolGridButton::label() const {
    bool selected = isSelected();
    return SFSymbolTile{size, systemName, selected, selected ? selectedBackgroundColor : std::nullopt,
                        cornerRadius};
}

SFSymbolsGrid::SFSymbolsGrid(SymbolSelection selection, SFSymbolsGridLayout layout, QWidget* parent)
    : QWidget(parent), selection_(std::move(selection)), layout_(layout) {
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void SFSymbolsGrid::setSymbols(std::vector<SFSymbol> symbols) {
    symbols_ = std::move(symbols);
    updateGeometry();
    update();
}

void SFSymbolsGrid::setSelectedBackgroundColor(std::optional<SwiftUI::Color> color) {
    if (selectedBackgroundColor_ != color) {
        selectedBackgroundColor_ = std::move(color);
        update();
    }
}

SymbolPickerSettings SFSymbolsGrid::settings() const { return symbolPickerSettings(*this); }

void SFSymbolsGrid::setColorScheme(SwiftUI::ColorScheme scheme) {
    if (scheme_ != scheme) {
        scheme_ = scheme;
        tileCache_.clear();
        update();
    }
}

int SFSymbolsGrid::columns() const {
    // The width of the cells is the measured one; as many of them fit as the adaptive grid allows.
    double width = itemSize().width;
    double spacing = layout_.itemSpacing;
    return std::max(1, static_cast<int>(std::floor((this->width() + spacing) / (width + spacing))));
}

QRect SFSymbolsGrid::cellRect(std::size_t index) const {
    auto size = itemSize();
    int count = columns();
    double spacing = layout_.itemSpacing;
    double rowWidth = count * size.width + (count - 1) * spacing;
    double left = std::max((width() - rowWidth) / 2, 0.0);
    auto row = static_cast<double>(index / static_cast<std::size_t>(count));
    auto column = static_cast<double>(index % static_cast<std::size_t>(count));
    return QRectF(left + column * (size.width + spacing), row * (size.height + spacing), size.width,
                  size.height)
        .toAlignedRect();
}

std::optional<std::size_t> SFSymbolsGrid::indexAt(QPoint point) const {
    auto size = itemSize();
    double rowHeight = size.height + layout_.itemSpacing;
    if (point.y() < 0 || symbols_.empty()) {
        return std::nullopt;
    }
    auto row = static_cast<std::size_t>(point.y() / rowHeight);
    auto count = static_cast<std::size_t>(columns());
    for (std::size_t column = 0; column < count; ++column) {
        std::size_t index = row * count + column;
        if (index < symbols_.size() && cellRect(index).contains(point)) {
            return index;
        }
    }
    return std::nullopt;
}

SFSymbolGridButton SFSymbolsGrid::button(std::size_t index) const {
    return SFSymbolGridButton{symbols_.at(index).name, selection_, itemSize(), selectedBackgroundColor_,
                              layout_.cornerRadius(measuredItemWidth_)};
}

int SFSymbolsGrid::contentHeight(int width) const {
    if (symbols_.empty()) {
        return 0;
    }
    auto size =
        layout_.itemSize(width > 0 ? std::optional<double>(layout_.itemWidth(width)) : measuredItemWidth_);
    double spacing = layout_.itemSpacing;
    int count = std::max(1, static_cast<int>(std::floor((width + spacing) / (size.width + spacing))));
    auto rows = static_cast<double>((symbols_.size() + count - 1) / static_cast<std::size_t>(count));
    return static_cast<int>(std::ceil(rows * size.height + (rows - 1) * spacing));
}

int SFSymbolsGrid::heightForWidth(int width) const {
    return contentHeight(width);
}

QSize SFSymbolsGrid::sizeHint() const {
    int hintWidth = width() > 0 ? width() : static_cast<int>(layout_.preferredItemSize.width);
    return QSize(hintWidth, contentHeight(hintWidth));
}

void SFSymbolsGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    double measured = layout_.itemWidth(width());
    if (measuredItemWidth_ != measured) {
        measuredItemWidth_ = measured;
        tileCache_.clear();
        updateGeometry();
    }
}

const QImage& SFSymbolsGrid::tileImage(const SFSymbolTile& tile) {
    auto found = tileCache_.find(tile.systemName);
    if (found == tileCache_.end() || !(found->second.first == tile)) {
        ++tileRenders_;
        auto scale = devicePixelRatioF() > 1 ? devicePixelRatioF() : 2.0;
        found =
            tileCache_
                .insert_or_assign(tile.systemName, std::pair{tile, tile.render(settings_, scheme_, scale)})
                .first;
    }
    return found->second.second;
}

void SFSymbolsGrid::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    lastPainted_ = 0;
    // Tiles drawn with other settings than those in effect now are drawn again.
    if (auto current = settings(); !(current == settings_)) {
        settings_ = std::move(current);
        tileCache_.clear();
    }
    if (symbols_.empty()) {
        return;
    }
    auto size = itemSize();
    double rowHeight = size.height + layout_.itemSpacing;
    auto count = static_cast<std::size_t>(columns());
    auto area = event->rect();
    auto firstRow = static_cast<std::size_t>(std::max(0.0, std::floor(area.top() / rowHeight)));
    auto lastRow = static_cast<std::size_t>(std::max(0.0, std::floor(area.bottom() / rowHeight)));
    for (std::size_t row = firstRow; row <= lastRow; ++row) {
        for (std::size_t column = 0; column < count; ++column) {
            std::size_t index = row * count + column;
            if (index >= symbols_.size()) {
                return;
            }
            auto rect = cellRect(index);
            if (!rect.intersects(area)) {
                continue;
            }
            painter.drawImage(rect.topLeft(), tileImage(button(index).label()));
            ++lastPainted_;
        }
    }
}

void SFSymbolsGrid::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton ? indexAt(event->position().toPoint()) : std::nullopt;
    event->accept();
}

void SFSymbolsGrid::mouseReleaseEvent(QMouseEvent* event) {
    auto released = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && pressed_ && released == pressed_) {
        auto target = button(*released);
        pressed_.reset();
        target.click();
        update();
        return;
    }
    pressed_.reset();
}

} // namespace SFSymbols
