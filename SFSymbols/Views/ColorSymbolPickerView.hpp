#pragma once

#include "Platform/SwiftUI/Binding.hpp"
#include "SFSymbols/Picker/ColorSymbolPickerModel.hpp"
#include "SFSymbols/Picker/SymbolSelection.hpp"
#include "SFSymbols/Views/SymbolViewSupport.hpp"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class NSPopover;
class NSView;
class QLineEdit;
class QStackedLayout;
class QToolButton;

namespace SFSymbols {

class SFSymbolCategoryFilterPicker;
class SFSymbolPickerGrid;

// Chooses a symbol and a colour together: the swatches on top, the symbol grid below them, the category strip
// and the search field at the bottom. Swatches are usable at once; the symbol area shows a spinner while the
// catalogue loads, the loader's failure panel when it fails, and the grid once it is there.
class ColorSymbolPickerView : public QWidget {
public:
    using ColorBinding = SwiftUI::Binding<std::optional<SwiftUI::Color>>;

    // The colour picker's search field: a magnifying glass, the field, and a clear button while there is text
    // (it empties the text and puts the focus into the field).
    class SearchField : public SymbolSearchRow {
    public:
        explicit SearchField(SwiftUI::Binding<std::string> searchText, QWidget* parent = nullptr);
        bool isFocused() const;

    protected:
        void paintEvent(QPaintEvent* event) override;
    };

    static constexpr int pickerWidth = 300;
    static constexpr int pickerHeight = 486;
    static constexpr double stripFadeDuration = 0.15;

    ColorSymbolPickerView(ColorBinding selectedColor, SymbolSelection selectedSFSymbol,
                          std::vector<SwiftUI::Color> candidateColors,
                          std::shared_ptr<SFSymbolsLoaderModel> loader = nullptr, QWidget* parent = nullptr);

    const std::shared_ptr<ColorSymbolPickerModel>& model() const { return model_; }
    const std::vector<SwiftUI::Color>& allColors() const { return model_->allColors(); }
    // The swatch cells' rectangles, in order.
    QRect swatchRect(std::size_t index) const;
    bool swatchShowsCheckmark(std::size_t index) const;
    QWidget* swatchGrid() const;
    SymbolProgressIndicator* progressIndicator() const { return progress_; }
    SymbolEmptyStatePanel* failurePanel() const { return failure_; }
    bool showsProgress() const;
    bool showsFailure() const;
    SFSymbolPickerGrid* pickerGrid() const { return grid_; }
    SFSymbolCategoryFilterPicker* categoryStrip() const { return strip_; }
    // The strip with its panel, and its fade.
    QWidget* categoryStripPanel() const { return stripHolder_; }
    const SymbolOpacityTransition* categoryStripFade() const { return stripFade_; }
    SearchField* searchField() const { return searchField_; }
    // The scheme it is drawn in, in place of the one of where it is shown.
    void setColorScheme(SwiftUI::ColorScheme scheme);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    class SwatchGrid;
    void applyColorScheme(SwiftUI::ColorScheme scheme);
    void refresh();
    void buildLoadedParts();
    void selectionColorChanged();

    ColorBinding selectedColor_;
    SymbolSelection selectedSFSymbol_;
    std::shared_ptr<ColorSymbolPickerModel> model_;
    SwiftUI::ColorScheme scheme_ = SwiftUI::ColorScheme::light;
    SwatchGrid* swatches_ = nullptr;
    QWidget* symbolArea_ = nullptr;
    QStackedLayout* symbolStack_ = nullptr;
    SymbolProgressIndicator* progress_ = nullptr;
    SymbolEmptyStatePanel* failure_ = nullptr;
    QPointer<SFSymbolPickerGrid> grid_;
    QWidget* stripHolder_ = nullptr;
    QPointer<SFSymbolCategoryFilterPicker> strip_;
    SymbolOpacityTransition* stripFade_ = nullptr;
    SearchField* searchField_ = nullptr;
};

// Shows the colour symbol picker next to `anchor` while `isPresented` is true, closed by the usual dismissal.
class ColorSymbolPickerViewModifier : public QObject {
public:
    using LoaderFactory = std::function<std::shared_ptr<SFSymbolsLoaderModel>()>;
    ColorSymbolPickerViewModifier(NSView* anchor, SwiftUI::Binding<bool> isPresented,
                                  ColorSymbolPickerView::ColorBinding selectedColor,
                                  SymbolSelection selectedSymbol, std::vector<SwiftUI::Color> candidateColors,
                                  LoaderFactory makeLoader = nullptr);
    ~ColorSymbolPickerViewModifier() override;

    void update();
    const std::shared_ptr<NSPopover>& popover() const { return popover_; }
    ColorSymbolPickerView* picker() const;

private:
    NSView* anchor_;
    SwiftUI::Binding<bool> isPresented_;
    ColorSymbolPickerView::ColorBinding selectedColor_;
    SymbolSelection selectedSymbol_;
    std::vector<SwiftUI::Color> candidateColors_;
    LoaderFactory makeLoader_;
    std::shared_ptr<NSPopover> popover_;
};

// `View.colorSymbolPicker(isPresented:selectedColor:selectedSymbol:candidateColors:)`.
ColorSymbolPickerViewModifier*
colorSymbolPicker(NSView* view, SwiftUI::Binding<bool> isPresented,
                  ColorSymbolPickerView::ColorBinding selectedColor, SymbolSelection selectedSymbol,
                  std::vector<SwiftUI::Color> candidateColors,
                  ColorSymbolPickerViewModifier::LoaderFactory makeLoader = nullptr);

} // namespace SFSymbols
