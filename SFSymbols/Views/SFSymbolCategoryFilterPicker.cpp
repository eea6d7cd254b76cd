#include "SFSymbols/Views/SFSymbolCategoryFilterPicker.hpp"

#include "Platform/AppKit/NSHapticFeedbackManager.hpp"
#include "Platform/QuartzCore/CAAnimation.hpp"
#include "SFSymbols/Views/CategoryFilterMouseDragSupport.hpp"
#include "SFSymbols/Views/SymbolViewSupport.hpp"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace SFSymbols {

// The items, painted; a click on one selects its filter.
class SFSymbolCategoryFilterPicker::Row : public QWidget {
public:
    explicit Row(SFSymbolCategoryFilterPicker& picker) : QWidget(nullptr), picker_(picker) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (auto indicator = picker_.indicatorRect()) {
            QPainterPath shape;
            shape.addRoundedRect(QRectF(*indicator), SelectionIndicator::cornerRadius,
                                 SelectionIndicator::cornerRadius);
            painter.fillPath(shape, SelectionIndicator::fill(picker_.scheme_));
        }
        auto filters = picker_.filters();
        for (std::size_t index = 0; index < filters.size(); ++index) {
            auto pixmap = symbolPixmap(symbolName(filters[index]), picker_.scheme_, 14,
                                       SwiftUI::Color::primary(), SwiftUI::FontWeight::semibold);
            if (pixmap.isNull()) {
                continue;
            }
            painter.setOpacity(picker_.labelOpacity(index));
            auto item = picker_.itemRect(index);
            QSizeF size = pixmap.deviceIndependentSize();
            painter.drawPixmap(QRectF(item.center().x() - size.width() / 2 + 0.5,
                                      item.center().y() - size.height() / 2 + 0.5, size.width(),
                                      size.height()),
                               pixmap, QRectF(pixmap.rect()));
        }
    }
    void mousePressEvent(QMouseEvent* event) override { pressed_ = itemAt(event->position().toPoint()); }
    void mouseReleaseEvent(QMouseEvent* event) override {
        auto released = itemAt(event->position().toPoint());
        if (event->button() == Qt::LeftButton && released && released == pressed_) {
            picker_.itemClicked(*released);
        }
        pressed_.reset();
    }

private:
    std::optional<std::size_t> itemAt(QPoint point) const {
        if (point.x() < 0 || point.y() < 0 || point.y() >= height()) {
            return std::nullopt;
        }
        auto index = static_cast<std::size_t>(point.x() / itemSide);
        return index < picker_.filters().size() ? std::optional(index) : std::nullopt;
    }

    SFSymbolCategoryFilterPicker& picker_;
    std::optional<std::size_t> pressed_;
};

QColor SFSymbolCategoryFilterPicker::SelectionIndicator::fill(SwiftUI::ColorScheme scheme) {
    return scheme == SwiftUI::ColorScheme::dark ? QColor::fromRgbF(1, 1, 1, 0.15)
                                                : QColor::fromRgbF(0, 0, 0, 0.1);
}

SFSymbolCategoryFilterPicker::SFSymbolCategoryFilterPicker(std::vector<SFSymbolCategory> categories,
                                                           Selection selection, QWidget* parent)
    : QWidget(parent), categories_(std::move(categories)), selection_(std::move(selection)),
      indicatorTicker_([this](double now) { return indicatorCentre_.isMoving(now); }, [this] { row_->update(); }) {
    setFixedHeight(stripHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    scrollView_ = new QScrollArea(this);
    scrollView_->setFrameShape(QFrame::NoFrame);
    scrollView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollView_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollView_->viewport()->setAutoFillBackground(false);
    row_ = new Row(*this);
    row_->setFixedSize(static_cast<int>(filters().size()) * itemSide, stripHeight);
    scrollView_->setWidget(row_);
    // The scroll view would fill it; the strip draws on what lies behind it (its panel, the bar's material).
    row_->setAutoFillBackground(false);
    scrollView_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(scrollView_);
    dragSupport_ = new CategoryFilterMouseDragSupport(row_);
    shown_ = selection_.get();
    if (auto index = selectedIndex()) {
        indicatorCentre_.jump(itemRect(*index).center().x());
    }
}

std::vector<SFSymbolCategoryFilter> SFSymbolCategoryFilterPicker::filters() const {
    std::vector<SFSymbolCategoryFilter> result{SFSymbolCategoryFilter::all()};
    for (const auto& category : categories_) {
        result.push_back(SFSymbolCategoryFilter::category(category));
    }
    return result;
}

std::string SFSymbolCategoryFilterPicker::symbolName(const SFSymbolCategoryFilter& filter) {
    return filter.isAll() ? "square.grid.2x2" : filter.categoryValue()->icon.name;
}

QWidget* SFSymbolCategoryFilterPicker::row() const {
    return row_;
}

QRect SFSymbolCategoryFilterPicker::itemRect(std::size_t index) const {
    return QRect(static_cast<int>(index) * itemSide, 0, itemSide, itemSide);
}

std::optional<std::size_t> SFSymbolCategoryFilterPicker::selectedIndex() const {
    auto selected = selection_.get();
    auto all = filters();
    auto found = std::find(all.begin(), all.end(), selected);
    return found == all.end() ? std::nullopt : std::optional(static_cast<std::size_t>(found - all.begin()));
}

std::optional<QRect> SFSymbolCategoryFilterPicker::indicatorRect() const {
    auto index = selectedIndex();
    if (!index) {
        return std::nullopt;
    }
    auto centre = itemRect(*index).center();
    const int x = qRound(indicatorCentre_.value(CACurrentMediaTime()));
    return QRect(x - labelSide / 2 + 1, centre.y() - labelSide / 2 + 1, labelSide, labelSide);
}

bool SFSymbolCategoryFilterPicker::isIndicatorMoving() const { return indicatorTicker_.isRunning(); }

double SFSymbolCategoryFilterPicker::labelOpacity(std::size_t index) const {
    return selectedIndex() == index ? 1.0 : 0.8;
}

void SFSymbolCategoryFilterPicker::setColorScheme(SwiftUI::ColorScheme scheme) {
    scheme_ = scheme;
    row_->update();
}

void SFSymbolCategoryFilterPicker::itemClicked(std::size_t index) {
    selection_.set(filters().at(index));
    selectionMayHaveChanged();
}

void SFSymbolCategoryFilterPicker::selectionMayHaveChanged() {
    auto current = selection_.get();
    if (shown_ && *shown_ == current) {
        return;
    }
    const auto all = filters();
    const bool wasOnAnItem = shown_ && std::find(all.begin(), all.end(), *shown_) != all.end();
    shown_ = current;
    if (auto index = selectedIndex()) {
        // From item to item along the spring; onto the first item it stands on at once.
        const double centre = itemRect(*index).center().x();
        if (wasOnAnItem) {
            indicatorCentre_.animate(centre, CACurrentMediaTime(), SwiftUI::Timing::of(indicatorSpring));
        } else {
            indicatorCentre_.jump(centre);
        }
        indicatorTicker_.update();
    }
    NSHapticFeedbackManager::defaultPerformer().performFeedbackPattern(NSHapticFeedbackPattern::generic,
                                                                       NSHapticFeedbackPerformanceTime::now);
    row_->update();
}

void SFSymbolCategoryFilterPicker::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!didScrollToSelection_ && !event->spontaneous()) {
        // Once laid out.
        QMetaObject::invokeMethod(
            this, [this] { scrollToSelectionOnce(); }, Qt::QueuedConnection);
    }
}

void SFSymbolCategoryFilterPicker::scrollToSelectionOnce() {
    if (didScrollToSelection_) {
        return;
    }
    didScrollToSelection_ = true;
    auto index = selectedIndex();
    if (!index) {
        return;
    }
    auto* bar = scrollView_->horizontalScrollBar();
    int target = itemRect(*index).center().x() - scrollView_->viewport()->width() / 2;
    bar->setValue(std::clamp(target, 0, bar->maximum()));
}

} // namespace SFSymbols
