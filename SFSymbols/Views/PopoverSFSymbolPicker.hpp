#pragma once

#include "Platform/SwiftUI/Binding.hpp"
#include "SFSymbols/Models/SFSymbol.hpp"
#include "SFSymbols/Picker/SymbolPickerSettings.hpp"
#include "SFSymbols/Picker/SymbolSelection.hpp"
#include "SFSymbols/Views/SymbolViewSupport.hpp"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class NSPopover;
class NSView;
class QLineEdit;
class QToolButton;

namespace SFSymbols {

class CategoryFilterSafeAreaBarViewModifier;
class SFSymbolCategoryFilterPicker;
class SFSymbolPickerGrid;
class SFSymbolsLoader;
class SFSymbolsLoaderModel;
class SettingsMenu;

// The plain symbol picker's popover: a search field and the background menu above the symbol grid, with the
// category strip docked at the grid's bottom while the search text holds no query. The catalogue comes
// through the loader. Each presentation starts over: empty search, all categories, default background.
class PopoverSFSymbolPicker : public QWidget {
public:
    // The popover's search field: a magnifying glass, the field, and a clear button while there is text.
    // The focus stays where it is when the text is cleared.
    class SearchField : public SymbolSearchRow {
    public:
        explicit SearchField(SwiftUI::Binding<std::string> searchText, QWidget* parent = nullptr);

    protected:
        void paintEvent(QPaintEvent* event) override;
    };

    static constexpr int pickerWidth = 360;
    static constexpr int pickerHeight = 500;
    static constexpr double stripFadeDuration = 0.1;

    explicit PopoverSFSymbolPicker(SymbolSelection selection,
                                   std::shared_ptr<SFSymbolsLoaderModel> loader = nullptr,
                                   QWidget* parent = nullptr);

    const std::string& searchText() const { return *searchText_; }
    const SFSymbolCategoryFilter& categoryFilter() const { return *categoryFilter_; }
    SymbolBackgroundSetting symbolBackgroundSetting() const { return *background_; }
    // The scheme it is drawn in, in place of the one of where it is shown.
    void setColorScheme(SwiftUI::ColorScheme scheme);

    SFSymbolsLoader* loader() const { return loader_; }
    // The loaded content's parts; null while they are not built.
    SearchField* searchField() const { return searchField_; }
    // Out of line: their guarded pointers convert only where the types are complete.
    SettingsMenu* settingsMenu() const;
    SFSymbolPickerGrid* pickerGrid() const;
    CategoryFilterSafeAreaBarViewModifier* categoryBar() const;
    SFSymbolCategoryFilterPicker* categoryStrip() const;
    // The strip's own fade (null while the content is not built).
    const SymbolOpacityTransition* categoryStripFade() const { return stripFade_; }

private:
    QWidget* makeContent(const class SFSymbols& catalog);
    void searchTextChanged();
    void backgroundChanged();
    void applyColorScheme(SwiftUI::ColorScheme scheme);

    SymbolSelection selection_;
    std::shared_ptr<std::string> searchText_ = std::make_shared<std::string>();
    std::shared_ptr<SFSymbolCategoryFilter> categoryFilter_ =
        std::make_shared<SFSymbolCategoryFilter>(SFSymbolCategoryFilter::all());
    std::shared_ptr<SymbolBackgroundSetting> background_ =
        std::make_shared<SymbolBackgroundSetting>(SymbolBackgroundSetting::defaultBackground);
    SwiftUI::ColorScheme scheme_ = SwiftUI::ColorScheme::light;
    SFSymbolsLoader* loader_ = nullptr;
    QPointer<SearchField> searchField_;
    QPointer<SettingsMenu> settingsMenu_;
    QPointer<SFSymbolPickerGrid> grid_;
    QPointer<CategoryFilterSafeAreaBarViewModifier> bar_;
    QPointer<SFSymbolCategoryFilterPicker> strip_;
    QPointer<SymbolOpacityTransition> stripFade_;
};

// Shows the popover picker next to `anchor` while `isPresented` is true: on the anchor's whole bounds, its
// arrow at the top edge, closed by the usual dismissal (a click outside, Escape), which sets the flag back to
// false.
class SFSymbolPickerViewModifier : public QObject {
public:
    // Each presentation gets a loader from `makeLoader` (the shared cache's when none is given).
    using LoaderFactory = std::function<std::shared_ptr<SFSymbolsLoaderModel>()>;
    SFSymbolPickerViewModifier(NSView* anchor, SwiftUI::Binding<bool> isPresented, SymbolSelection selection,
                               LoaderFactory makeLoader = nullptr);
    ~SFSymbolPickerViewModifier() override;

    // Shows or closes the popover to match the flag.
    void update();
    const std::shared_ptr<NSPopover>& popover() const { return popover_; }
    // The picker shown, while shown.
    PopoverSFSymbolPicker* picker() const;

private:
    NSView* anchor_;
    SwiftUI::Binding<bool> isPresented_;
    SymbolSelection selection_;
    LoaderFactory makeLoader_;
    std::shared_ptr<NSPopover> popover_;
};

// `View.sfSymbolPicker(isPresented:selection:)`: the modifier belongs to the view.
SFSymbolPickerViewModifier* sfSymbolPicker(NSView* view, SwiftUI::Binding<bool> isPresented,
                                           SymbolSelection selection,
                                           SFSymbolPickerViewModifier::LoaderFactory makeLoader = nullptr);

} // namespace SFSymbols
