#include "SFSymbols/Views/PopoverSFSymbolPicker.hpp"

#include "Platform/AppKit/Views/NSPopover.hpp"
#include "Platform/AppKit/Views/NSView.hpp"
#include "Platform/Foundation/Bundle/Bundle.hpp"
#include "Platform/SwiftUI/Views/Environment.hpp"
#include "SFSymbols/Catalog/SFSymbols.hpp"
#include "SFSymbols/Views/CategoryFilterSafeAreaBarViewModifier.hpp"
#include "SFSymbols/Views/SFSymbolCategoryFilterPicker.hpp"
#include "SFSymbols/Views/SFSymbolPickerGrid.hpp"
#include "SFSymbols/Views/SFSymbolsLoader.hpp"
#include "SFSymbols/Views/SettingsMenu.hpp"
#include "SFSymbols/Views/SymbolPickerEnvironment.hpp"
#include "SFSymbols/Views/SymbolViewSupport.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace SFSymbols {

SettingsMenu* PopoverSFSymbolPicker::settingsMenu() const { return settingsMenu_; }
SFSymbolPickerGrid* PopoverSFSymbolPicker::pickerGrid() const { return grid_; }
CategoryFilterSafeAreaBarViewModifier* PopoverSFSymbolPicker::categoryBar() const { return bar_; }
SFSymbolCategoryFilterPicker* PopoverSFSymbolPicker::categoryStrip() const { return strip_; }

PopoverSFSymbolPicker::SearchField::SearchField(SwiftUI::Binding<std::string> searchText, QWidget* parent)
    : SymbolSearchRow(std::move(searchText), Foundation::Bundle::main().localizedString("Search Symbols"),
                      false, parent) {
    layout()->setContentsMargins(8, 6, 8, 6);
}

void PopoverSFSymbolPicker::SearchField::paintEvent(QPaintEvent*) {
    // A capsule of ultra-thin material at 85 %, stroked in the separator colour.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath capsule;
    capsule.addRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
    QColor material = scheme_ == SwiftUI::ColorScheme::dark ? QColor::fromRgbF(0.2, 0.2, 0.2, 0.7)
                                                            : QColor::fromRgbF(0.96, 0.96, 0.96, 0.7);
    material.setAlphaF(material.alphaF() * 0.85);
    painter.fillPath(capsule, material);
    painter.setPen(QPen(SymbolSurfaceColors::of(scheme_).separator, 1));
    painter.drawPath(capsule);
}

PopoverSFSymbolPicker::PopoverSFSymbolPicker(SymbolSelection selection,
                                             std::shared_ptr<SFSymbolsLoaderModel> loader, QWidget* parent)
    : QWidget(parent), selection_(std::move(selection)) {
    setFixedSize(pickerWidth, pickerHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    loader_ = new SFSymbolsLoader([this](const SFSymbols& catalog) { return makeContent(catalog); },
                                  std::move(loader), this);
    layout->addWidget(loader_);
    // Drawn in the scheme of where it is shown: its popover's appearance, or one set on it.
    SwiftUI::onColorSchemeChange(*this, [this](SwiftUI::ColorScheme scheme) { applyColorScheme(scheme); });
}

QWidget* PopoverSFSymbolPicker::makeContent(const SFSymbols& catalog) {
    auto* content = new QWidget;
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->setContentsMargins(12, 12, 12, 0);
    auto text = searchText_;
    searchField_ = new SearchField(SwiftUI::Binding<std::string>([text] { return *text; },
                                                                 [this, text](std::string value) {
                                                                     *text = std::move(value);
                                                                     searchTextChanged();
                                                                 }),
                                   content);
    auto background = background_;
    settingsMenu_ = new SettingsMenu(
        SwiftUI::Binding<SymbolBackgroundSetting>([background] { return *background; },
                                                  [this, background](SymbolBackgroundSetting value) {
                                                      *background = value;
                                                      backgroundChanged();
                                                  }),
        content);
    settingsMenu_->setColorScheme(scheme_);
    searchField_->setColorScheme(scheme_);
    header->addWidget(searchField_, 1);
    header->addWidget(settingsMenu_);
    stack->addLayout(header);

    stack->addSpacing(9);
    auto* divider = new QFrame(content);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setFixedHeight(1);
    stack->addWidget(divider);

    grid_ = new SFSymbolPickerGrid(selection_, catalog.symbols, *categoryFilter_, *searchText_, std::nullopt,
                                   SFSymbolPickerGrid::Configuration{14, CGSize{51, 41}, 10, 12});
    grid_->setContentMargins(QMargins(0, 8, 0, 0));
    setSymbolPickerEnvironmentValue<SymbolBackgroundSettingEnvironmentKey>(*grid_, *background_);
    grid_->setColorScheme(scheme_);
    auto filter = categoryFilter_;
    strip_ = new SFSymbolCategoryFilterPicker(
        SFSymbolCategory::pickerCategories(catalog.categories),
        SwiftUI::Binding<SFSymbolCategoryFilter>([filter] { return *filter; },
                                                 [this, filter](SFSymbolCategoryFilter value) {
                                                     *filter = value;
                                                     if (grid_) {
                                                         grid_->setCategoryFilter(std::move(value));
                                                     }
                                                 }));
    strip_->setColorScheme(scheme_);
    const bool stripShown = !SFSymbols::isSearchQuery(*searchText_);
    // The strip's own fade, inside the bar's longer one; it keeps its place in the bar.
    stripFade_ = new SymbolOpacityTransition(strip_, stripFadeDuration, stripShown, false);
    bar_ = new CategoryFilterSafeAreaBarViewModifier(grid_, strip_, stripShown, content);
    stack->addWidget(bar_, 1);
    return content;
}

void PopoverSFSymbolPicker::searchTextChanged() {
    if (grid_) {
        grid_->setSearchText(*searchText_);
    }
    // The strip stays while the text holds no query; the chosen category is kept while it is hidden.
    const bool stripShown = !SFSymbols::isSearchQuery(*searchText_);
    if (stripFade_) {
        stripFade_->setShown(stripShown);
    }
    if (bar_) {
        bar_->setBarEnabled(stripShown);
    }
}

void PopoverSFSymbolPicker::backgroundChanged() {
    if (grid_) {
        setSymbolPickerEnvironmentValue<SymbolBackgroundSettingEnvironmentKey>(*grid_, *background_);
    }
}

void PopoverSFSymbolPicker::setColorScheme(SwiftUI::ColorScheme scheme) {
    SwiftUI::setEnvironmentValue(*this, SwiftUI::colorSchemeEnvironmentKey, static_cast<int>(scheme));
}

void PopoverSFSymbolPicker::applyColorScheme(SwiftUI::ColorScheme scheme) {
    scheme_ = scheme;
    auto colours = palette();
    colours.setColor(QPalette::Window, SymbolSurfaceColors::of(scheme).windowBackground);
    colours.setColor(QPalette::Base, SymbolSurfaceColors::of(scheme).windowBackground);
    colours.setColor(QPalette::WindowText, scheme == SwiftUI::ColorScheme::dark ? Qt::white : Qt::black);
    colours.setColor(QPalette::Text, scheme == SwiftUI::ColorScheme::dark ? Qt::white : Qt::black);
    setPalette(colours);
    setAutoFillBackground(true);
    loader_->setColorScheme(scheme);
    if (grid_) {
        grid_->setColorScheme(scheme);
    }
    if (strip_) {
        strip_->setColorScheme(scheme);
    }
    if (settingsMenu_) {
        settingsMenu_->setColorScheme(scheme);
    }
    if (searchField_) {
        searchField_->setColorScheme(scheme);
    }
}

SFSymbolPickerViewModifier::SFSymbolPickerViewModifier(NSView* anchor, SwiftUI::Binding<bool> isPresented,
                                                       SymbolSelection selection, LoaderFactory makeLoader)
    : QObject(anchor), anchor_(anchor), isPresented_(std::move(isPresented)),
      selection_(std::move(selection)), makeLoader_(std::move(makeLoader)) {
}

SFSymbolPickerViewModifier::~SFSymbolPickerViewModifier() {
    dismissSymbolPopover(popover_);
}

PopoverSFSymbolPicker* SFSymbolPickerViewModifier::picker() const {
    return popover_ && popover_->isShown() ? dynamic_cast<PopoverSFSymbolPicker*>(popover_->contentView())
                                           : nullptr;
}

void SFSymbolPickerViewModifier::update() {
    updateSymbolPopover(
        popover_, anchor_, isPresented_,
        [this] { return new PopoverSFSymbolPicker(selection_, makeLoader_ ? makeLoader_() : nullptr); },
        QSizeF(PopoverSFSymbolPicker::pickerWidth, PopoverSFSymbolPicker::pickerHeight));
}

SFSymbolPickerViewModifier* sfSymbolPicker(NSView* view, SwiftUI::Binding<bool> isPresented,
                                           SymbolSelection selection,
                                           SFSymbolPickerViewModifier::LoaderFactory makeLoader) {
    return new SFSymbolPickerViewModifier(view, std::move(isPresented), std::move(selection),
                                          std::move(makeLoader));
}

} // namespace SFSymbols
