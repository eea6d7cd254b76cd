#include "SFSymbols/Views/ColorSymbolPickerView.hpp"

#include "Platform/AppKit/Views/NSPopover.hpp"
#include "Platform/AppKit/Views/NSView.hpp"
#include "Platform/Foundation/Bundle/Bundle.hpp"
#include "Platform/SwiftUI/Views/Environment.hpp"
#include "SFSymbols/Views/SFSymbolCategoryFilterPicker.hpp"
#include "SFSymbols/Views/SFSymbolPickerGrid.hpp"
#include "SFSymbols/Views/SymbolPickerEnvironment.hpp"
#include "SFSymbols/Views/SymbolViewSupport.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QShowEvent>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace SFSymbols {

namespace {

// The platform's default padding around the picker's content.
constexpr int colorPickerPadding = 16;

// A rounded rectangle in the window background, stroked one device pixel wide in the separator colour.
void paintColorPickerPanel(QWidget& widget, SwiftUI::ColorScheme scheme) {
    QPainter painter(&widget);
    painter.setRenderHint(QPainter::Antialiasing);
    auto colours = SymbolSurfaceColors::of(scheme);
    double line = 1 / std::max(widget.devicePixelRatioF(), 1.0);
    QRectF bounds = QRectF(widget.rect()).adjusted(line / 2, line / 2, -line / 2, -line / 2);
    QPainterPath shape;
    shape.addRoundedRect(bounds, 8, 8);
    painter.fillPath(shape, colours.windowBackground);
    painter.setPen(QPen(colours.separator, line));
    painter.drawPath(shape);
}

// Holds the category strip on its panel.
class ColorPickerStripPanel : public QWidget {
public:
    explicit ColorPickerStripPanel(const SwiftUI::ColorScheme& scheme, QWidget* parent)
        : QWidget(parent), scheme_(scheme) {}

protected:
    void paintEvent(QPaintEvent*) override { paintColorPickerPanel(*this, scheme_); }

private:
    const SwiftUI::ColorScheme& scheme_;
};

} // namespace

// The swatches: circles in adaptive columns at least 28 points wide, 6 points between rows, a check mark on
// the chosen colour. A press chooses its colour.
class ColorSymbolPickerView::SwatchGrid : public QWidget {
public:
    static constexpr int minimumColumn = 28;
    static constexpr int columnSpacing = 8;
    static constexpr int rowSpacing = 6;

    explicit SwatchGrid(ColorSymbolPickerView& picker) : QWidget(&picker), picker_(picker) {
        setContentsMargins(8, 8, 8, 8);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    int columns() const {
        int available = std::max(1, contentsRect().width());
        return std::max(1, (available + columnSpacing) / (minimumColumn + columnSpacing));
    }
    QRect cellRect(std::size_t index) const {
        int count = columns();
        double cell = (contentsRect().width() - columnSpacing * (count - 1)) / static_cast<double>(count);
        auto row = static_cast<int>(index) / count;
        auto column = static_cast<int>(index) % count;
        return QRectF(contentsRect().left() + column * (cell + columnSpacing),
                      contentsRect().top() + row * (cell + rowSpacing), cell, cell)
            .toAlignedRect();
    }
    void relayout() {
        auto count = picker_.allColors().size();
        int rows = count == 0 ? 0 : static_cast<int>((count + columns() - 1) / columns());
        int cell = rows == 0 ? 0 : cellRect(0).height();
        setFixedHeight(16 + rows * cell + std::max(0, rows - 1) * rowSpacing);
        update();
    }

protected:
    void resizeEvent(QResizeEvent*) override {
        if (!relayingOut_) {
            relayingOut_ = true;
            relayout();
            relayingOut_ = false;
        }
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const auto& colors = picker_.allColors();
        for (std::size_t index = 0; index < colors.size(); ++index) {
            auto cell = QRectF(cellRect(index));
            double side = std::min(cell.width(), cell.height());
            QRectF circle(cell.center().x() - side / 2, cell.center().y() - side / 2, side, side);
            painter.setPen(Qt::NoPen);
            painter.setBrush(symbolQColor(colors[index], picker_.scheme_));
            painter.drawEllipse(circle);
            if (picker_.swatchShowsCheckmark(index)) {
                auto mark = symbolPixmap("checkmark", picker_.scheme_, 13, SwiftUI::Color::white(),
                                         SwiftUI::FontWeight::bold);
                QSizeF size = mark.deviceIndependentSize();
                painter.drawPixmap(QRectF(circle.center().x() - size.width() / 2,
                                          circle.center().y() - size.height() / 2, size.width(),
                                          size.height()),
                                   mark, QRectF(mark.rect()));
            }
        }
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        const auto& colors = picker_.allColors();
        for (std::size_t index = 0; index < colors.size(); ++index) {
            if (cellRect(index).contains(event->position().toPoint())) {
                // Also when it is already the chosen colour; nothing clears the choice.
                picker_.selectedColor_.set(colors[index]);
                picker_.selectionColorChanged();
                return;
            }
        }
    }

private:
    ColorSymbolPickerView& picker_;
    bool relayingOut_ = false;
};

ColorSymbolPickerView::SearchField::SearchField(SwiftUI::Binding<std::string> searchText, QWidget* parent)
    : SymbolSearchRow(std::move(searchText), Foundation::Bundle::main().localizedString("Search"), true,
                      parent) {
    setFixedHeight(32);
    layout()->setContentsMargins(10, 0, 10, 0);
}

bool ColorSymbolPickerView::SearchField::isFocused() const {
    return field()->hasFocus();
}

void ColorSymbolPickerView::SearchField::paintEvent(QPaintEvent*) {
    paintColorPickerPanel(*this, scheme_);
}

ColorSymbolPickerView::ColorSymbolPickerView(ColorBinding selectedColor, SymbolSelection selectedSFSymbol,
                                             std::vector<SwiftUI::Color> candidateColors,
                                             std::shared_ptr<SFSymbolsLoaderModel> loader, QWidget* parent)
    : QWidget(parent), selectedColor_(std::move(selectedColor)),
      selectedSFSymbol_(std::move(selectedSFSymbol)),
      model_(std::make_shared<ColorSymbolPickerModel>(std::move(candidateColors), std::move(loader))) {
    setFixedSize(pickerWidth, pickerHeight);
    // Its own look for every symbol it contains, whatever the host set above it.
    const auto own = ColorSymbolPickerModel::pickerSettings();
    setSymbolPickerEnvironmentValue<SymbolPickerRenderingModeEnvironmentKey>(*this, own.symbolPickerRenderingMode);
    setSymbolPickerEnvironmentValue<SymbolColorsSettingEnvironmentKey>(*this, own.symbolColorsSetting);
    auto* stack = new QVBoxLayout(this);
    stack->setSpacing(8);
    stack->setContentsMargins(colorPickerPadding, colorPickerPadding, colorPickerPadding, colorPickerPadding);
    swatches_ = new SwatchGrid(*this);
    stack->addWidget(swatches_);

    symbolArea_ = new QWidget(this);
    symbolStack_ = new QStackedLayout(symbolArea_);
    auto* progressHolder = new QWidget(symbolArea_);
    auto* progressLayout = new QVBoxLayout(progressHolder);
    progress_ = new SymbolProgressIndicator(16, progressHolder);
    progressLayout->addWidget(progress_, 0, Qt::AlignCenter);
    failure_ = new SymbolEmptyStatePanel(
        {SFSymbolsLoaderModel::failureSymbolName, true, false, SFSymbolsLoaderModel::failureTitle(), ""},
        symbolArea_);
    symbolStack_->addWidget(progressHolder);
    symbolStack_->addWidget(failure_);
    stack->addWidget(symbolArea_, 1);

    stripHolder_ = new ColorPickerStripPanel(scheme_, this);
    auto* stripLayout = new QVBoxLayout(stripHolder_);
    stripLayout->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(stripHolder_);
    // Absent until the catalogue is there, then it fades in.
    stripFade_ = new SymbolOpacityTransition(stripHolder_, stripFadeDuration, false, true);

    auto model = model_;
    searchField_ =
        new SearchField(SwiftUI::Binding<std::string>([model] { return model->searchText; },
                                                      [this, model](std::string text) {
                                                          model->searchText = std::move(text);
                                                          // Typed while loading, it applies once the grid is
                                                          // there.
                                                          if (grid_) {
                                                              grid_->setSearchText(model->searchText);
                                                          }
                                                      }),
                        this);
    stack->addWidget(searchField_);
    refreshOnChange(this, [this] { refresh(); });
    // Drawn in the scheme of where it is shown: its popover's appearance, or one set on it.
    SwiftUI::onColorSchemeChange(*this, [this](SwiftUI::ColorScheme scheme) { applyColorScheme(scheme); });
}

void ColorSymbolPickerView::refresh() {
    swatches_->relayout();
    auto phase = model_->loader()->phase();
    if (phase == SFSymbolsLoaderModel::Phase::failed) {
        // The loader's failure panel in the symbol area; the swatches stay usable.
        failure_->setContent({SFSymbolsLoaderModel::failureSymbolName, true, false,
                              SFSymbolsLoaderModel::failureTitle(), model_->loader()->failureDescription()});
        symbolStack_->setCurrentWidget(failure_);
    } else if (phase == SFSymbolsLoaderModel::Phase::loaded) {
        buildLoadedParts();
    } else {
        symbolStack_->setCurrentIndex(0);
    }
    stripFade_->setShown(model_->showsCategoryStrip() && strip_);
}

void ColorSymbolPickerView::buildLoadedParts() {
    if (grid_) {
        return;
    }
    const auto& catalog = *model_->loader()->symbols();
    auto model = model_;
    grid_ = new SFSymbolPickerGrid(selectedSFSymbol_, catalog.symbols, model_->categoryFilter,
                                   model_->searchText, selectedColor_.get(),
                                   SFSymbolPickerGrid::Configuration{0, CGSize{38, 38}, 6, 8}, symbolArea_);
    grid_->setContentMargins(QMargins(1, 1, 1, 1));
    grid_->setColorScheme(scheme_);
    symbolStack_->addWidget(grid_);
    symbolStack_->setCurrentWidget(grid_);
    strip_ = new SFSymbolCategoryFilterPicker(
        model_->stripCategories(),
        SwiftUI::Binding<SFSymbolCategoryFilter>([model] { return model->categoryFilter; },
                                                 [this, model](SFSymbolCategoryFilter filter) {
                                                     model->categoryFilter = filter;
                                                     if (grid_) {
                                                         grid_->setCategoryFilter(std::move(filter));
                                                     }
                                                 }),
        stripHolder_);
    strip_->setColorScheme(scheme_);
    stripHolder_->layout()->addWidget(strip_);
}

void ColorSymbolPickerView::selectionColorChanged() {
    swatches_->update();
    if (grid_) {
        grid_->setSelectedBackgroundColor(selectedColor_.get());
    }
}

QRect ColorSymbolPickerView::swatchRect(std::size_t index) const {
    return QRect(swatches_->mapTo(this, swatches_->cellRect(index).topLeft()),
                 swatches_->cellRect(index).size());
}

bool ColorSymbolPickerView::swatchShowsCheckmark(std::size_t index) const {
    return ColorSymbolPickerModel::isSwatchChecked(model_->allColors().at(index), selectedColor_.get());
}

QWidget* ColorSymbolPickerView::swatchGrid() const {
    return swatches_;
}

bool ColorSymbolPickerView::showsProgress() const {
    return symbolStack_->currentIndex() == 0;
}
bool ColorSymbolPickerView::showsFailure() const {
    return symbolStack_->currentWidget() == failure_;
}

void ColorSymbolPickerView::setColorScheme(SwiftUI::ColorScheme scheme) {
    SwiftUI::setEnvironmentValue(*this, SwiftUI::colorSchemeEnvironmentKey, static_cast<int>(scheme));
}

void ColorSymbolPickerView::applyColorScheme(SwiftUI::ColorScheme scheme) {
    scheme_ = scheme;
    auto colours = palette();
    colours.setColor(QPalette::WindowText, scheme == SwiftUI::ColorScheme::dark ? Qt::white : Qt::black);
    colours.setColor(QPalette::Text, scheme == SwiftUI::ColorScheme::dark ? Qt::white : Qt::black);
    colours.setColor(QPalette::Window, SymbolSurfaceColors::of(scheme).secondaryWindowBackground);
    colours.setColor(QPalette::Base, SymbolSurfaceColors::of(scheme).secondaryWindowBackground);
    setPalette(colours);
    failure_->setColorScheme(scheme);
    searchField_->setColorScheme(scheme);
    if (grid_) {
        grid_->setColorScheme(scheme);
    }
    if (strip_) {
        strip_->setColorScheme(scheme);
    }
    update();
}

void ColorSymbolPickerView::paintEvent(QPaintEvent*) {
    // The secondary window background, under everything.
    QPainter painter(this);
    painter.fillRect(rect(), SymbolSurfaceColors::of(scheme_).secondaryWindowBackground);
}

void ColorSymbolPickerView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) {
        model_->appear();
    }
}

void ColorSymbolPickerView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!event->spontaneous()) {
        model_->disappear();
    }
}

ColorSymbolPickerViewModifier::ColorSymbolPickerViewModifier(
    NSView* anchor, SwiftUI::Binding<bool> isPresented, ColorSymbolPickerView::ColorBinding selectedColor,
    SymbolSelection selectedSymbol, std::vector<SwiftUI::Color> candidateColors, LoaderFactory makeLoader)
    : QObject(anchor), anchor_(anchor), isPresented_(std::move(isPresented)),
      selectedColor_(std::move(selectedColor)), selectedSymbol_(std::move(selectedSymbol)),
      candidateColors_(std::move(candidateColors)), makeLoader_(std::move(makeLoader)) {
}

ColorSymbolPickerViewModifier::~ColorSymbolPickerViewModifier() {
    dismissSymbolPopover(popover_);
}

ColorSymbolPickerView* ColorSymbolPickerViewModifier::picker() const {
    return popover_ && popover_->isShown() ? dynamic_cast<ColorSymbolPickerView*>(popover_->contentView())
                                           : nullptr;
}

void ColorSymbolPickerViewModifier::update() {
    updateSymbolPopover(
        popover_, anchor_, isPresented_,
        [this] {
            return new ColorSymbolPickerView(selectedColor_, selectedSymbol_, candidateColors_,
                                             makeLoader_ ? makeLoader_() : nullptr);
        },
        QSizeF(ColorSymbolPickerView::pickerWidth, ColorSymbolPickerView::pickerHeight));
}

ColorSymbolPickerViewModifier* colorSymbolPicker(NSView* view, SwiftUI::Binding<bool> isPresented,
                                                 ColorSymbolPickerView::ColorBinding selectedColor,
                                                 SymbolSelection selectedSymbol,
                                                 std::vector<SwiftUI::Color> candidateColors,
                                                 ColorSymbolPickerViewModifier::LoaderFactory makeLoader) {
    return new ColorSymbolPickerViewModifier(view, std::move(isPresented), std::move(selectedColor),
                                             std::move(selectedSymbol), std::move(candidateColors),
                                             std::move(makeLoader));
}

} // namespace SFSymbols
