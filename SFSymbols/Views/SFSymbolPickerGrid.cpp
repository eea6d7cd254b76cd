#include "SFSymbols/Views/SFSymbolPickerGrid.hpp"

#include "SFSymbols/Views/SymbolViewSupport.hpp"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace SFSymbols {

SFSymbolPickerGrid::SFSymbolPickerGrid(SymbolSelection selection, std::vector<SFSymbol> symbols,
                                       SFSymbolCategoryFilter categoryFilter, std::string searchText,
                                       std::optional<SwiftUI::Color> selectedBackgroundColor,
                                       Configuration configuration, QWidget* parent)
    : QWidget(parent) {
    model_ = SFSymbolPickerGridModel::make(selection, std::move(symbols), std::move(categoryFilter),
                                           std::move(searchText), selectedBackgroundColor, configuration);
    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    placeholder_ = new SymbolEmptyStatePanel({}, this);
    scrollArea_ = new QScrollArea(this);
    scrollArea_->setFrameShape(QFrame::NoFrame);
    scrollArea_->setWidgetResizable(true);
    scrollArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scrollArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The surroundings show through: the tiles carry their own backgrounds.
    scrollArea_->viewport()->setAutoFillBackground(false);
    content_ = new QWidget;
    content_->setAutoFillBackground(false);
    auto* contentLayout = new QVBoxLayout(content_);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    // A click on a tile goes through the model, which writes the host's binding and ticks on a change.
    std::weak_ptr<SFSymbolPickerGridModel> weakModel = model_;
    SymbolSelection gridSelection{selection.get, [weakModel](std::optional<std::string> name) {
                                      if (auto model = weakModel.lock(); model && name) {
                                          model->selectSymbol(*name);
                                      }
                                  }};
    grid_ = new SFSymbolsGrid(gridSelection, configuration, content_);
    grid_->setSelectedBackgroundColor(selectedBackgroundColor);
    contentLayout->addWidget(grid_);
    contentLayout->addStretch(1);
    scrollArea_->setWidget(content_);
    stack_->addWidget(placeholder_);
    stack_->addWidget(scrollArea_);
    model_->onScroll = [this](const SFSymbolPickerGridModel::ScrollTarget& target) { scrollTo(target); };
    refreshOnChange(this, [this] { syncFromModel(); });
}

SFSymbolPickerGrid::~SFSymbolPickerGrid() {
    model_->onScroll = nullptr;
    model_->disappear();
}

void SFSymbolPickerGrid::setSelectedBackgroundColor(std::optional<SwiftUI::Color> color) {
    model_->setSelectedBackgroundColor(color);
    grid_->setSelectedBackgroundColor(std::move(color));
}

void SFSymbolPickerGrid::setColorScheme(SwiftUI::ColorScheme scheme) {
    grid_->setColorScheme(scheme);
    placeholder_->setColorScheme(scheme);
}

void SFSymbolPickerGrid::setContentMargins(QMargins margins) {
    content_->layout()->setContentsMargins(margins);
}

bool SFSymbolPickerGrid::showsPlaceholder() const {
    return stack_->currentWidget() == placeholder_;
}

void SFSymbolPickerGrid::syncFromModel() {
    const auto& shown = model_->currentSymbols();
    if (model_->showsPlaceholder()) {
        placeholder_->setContent({SFSymbolPickerGridModel::placeholderSymbolName, true, false,
                                  SFSymbolPickerGridModel::placeholderTitle(),
                                  model_->placeholderDescription()});
        stack_->setCurrentWidget(placeholder_);
    } else {
        stack_->setCurrentWidget(scrollArea_);
    }
    if (grid_->symbols() != shown) {
        grid_->setSymbols(shown);
    }
}

void SFSymbolPickerGrid::scrollTo(const SFSymbolPickerGridModel::ScrollTarget& target) {
    // The model decides before this view has re-read it: show the new list first, laid out.
    syncFromModel();
    content_->adjustSize();
    if (auto* layout = content_->layout()) {
        layout->activate();
    }
    auto* bar = scrollArea_->verticalScrollBar();
    bar->setRange(0, std::max(0, content_->height() - scrollArea_->viewport()->height()));
    int value = 0;
    if (target.kind == SFSymbolPickerGridModel::ScrollTarget::Kind::centerSymbol) {
        const auto& symbols = grid_->symbols();
        auto found = std::find_if(symbols.begin(), symbols.end(),
                                  [&](const SFSymbol& s) { return s.id == target.id; });
        if (found != symbols.end()) {
            auto cell = grid_->cellRect(static_cast<std::size_t>(found - symbols.begin()));
            int centre = grid_->y() + cell.center().y();
            value = centre - scrollArea_->viewport()->height() / 2;
        }
    } else {
        // The "top" strip lies at the grid's top edge.
        value = grid_->y() - content_->layout()->contentsMargins().top();
    }
    bar->setValue(std::clamp(value, 0, bar->maximum()));
}

std::optional<QRect> SFSymbolPickerGrid::visibleCellRect(const std::string& symbolID) const {
    const auto& symbols = grid_->symbols();
    auto found =
        std::find_if(symbols.begin(), symbols.end(), [&](const SFSymbol& s) { return s.id == symbolID; });
    if (found == symbols.end() || showsPlaceholder()) {
        return std::nullopt;
    }
    auto cell = grid_->cellRect(static_cast<std::size_t>(found - symbols.begin()));
    QRect inViewport(grid_->mapTo(scrollArea_->viewport(), cell.topLeft()), cell.size());
    if (!scrollArea_->viewport()->rect().intersects(inViewport)) {
        return std::nullopt;
    }
    return inViewport;
}

void SFSymbolPickerGrid::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) {
        model_->appear();
    }
}

void SFSymbolPickerGrid::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!event->spontaneous()) {
        model_->disappear();
    }
}

} // namespace SFSymbols
