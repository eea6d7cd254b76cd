#include "Platform/TestSupport/SymbolPictures.hpp"
#include "SFSymbols/Views/CategoryFilterSafeAreaBarViewModifier.hpp"
#include "SFSymbols/Views/ColorSymbolPickerView.hpp"
#include "SFSymbols/Views/PopoverSFSymbolPicker.hpp"
#include "SFSymbols/Views/SFSymbolCategoryFilterPicker.hpp"
#include "SFSymbols/Views/SFSymbolPicker.hpp"
#include "SFSymbols/Views/SFSymbolPickerGrid.hpp"
#include "SFSymbols/Views/SFSymbolsLoader.hpp"
#include "SFSymbols/Views/SettingsMenu.hpp"
#include "SFSymbols/Views/SymbolPickerEnvironment.hpp"
#include "SFSymbols/Views/tests/SymbolViewTestSupport.hpp"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

namespace PickerViewTests {

using namespace SymbolViewTestSupport;
using Concurrency::Task;
using SFSymbols::ColorSymbolPickerView;
using SFSymbols::PopoverSFSymbolPicker;
using SFSymbols::SFSymbolCategoryFilter;
using SFSymbols::SFSymbolsLoader;
using SFSymbols::SymbolBackgroundSetting;

struct ChosenSymbol {
    std::shared_ptr<std::optional<std::string>> name = std::make_shared<std::optional<std::string>>();
    SFSymbols::SymbolSelection binding() const {
        auto stored = name;
        return {[stored] { return *stored; },
                [stored](std::optional<std::string> value) { *stored = std::move(value); }};
    }
};

class SFSymbolsLoaderTest : public SymbolViewTest {};

TEST_F(SFSymbolsLoaderTest, ContentIsLaidOutInvisibleWhileLoadingAndShownOnceLoaded) {
    run([&]() -> Task<void> {
        std::vector<std::size_t> built;
        SFSymbolsLoader loader(
            [&](const Catalog& catalog) {
                built.push_back(catalog.symbols.size());
                return new QLabel(QStringLiteral("content"));
            },
            loaderWith(catalogBuilder(viewCatalog())));
        loader.resize(300, 300);
        loader.show();
        co_await settle();
        CO_ASSERT_TRUE(loader.loadingPanel() != nullptr);
        EXPECT_EQ(loader.loadingPanel()->content().description, "Loading...");
        EXPECT_EQ(loader.loadingPanel()->content().symbolName, "tortoise");
        EXPECT_FALSE(loader.loadingPanel()->content().symbolVisible);
        EXPECT_TRUE(loader.loadingPanel()->content().showsProgress);
        EXPECT_EQ(loader.contentOpacity(), 0.0);
        EXPECT_EQ(built, (std::vector<std::size_t>{0})) << "built from the empty catalogue, never none";

        co_await advance(Concurrency::seconds(1));
        EXPECT_EQ(loader.loadingPanel(), nullptr);
        EXPECT_EQ(loader.contentOpacity(), 1.0);
        EXPECT_EQ(built, (std::vector<std::size_t>{0, viewCatalog().symbols.size()}));
    });
}

TEST_F(SFSymbolsLoaderTest, AFailureShowsItsPanelAndALaterLoadThatSucceedsClearsIt) {
    run([&]() -> Task<void> {
        auto failuresLeft = std::make_shared<int>(1);
        auto builder = [failuresLeft]() -> Concurrency::Task<Catalog> {
            co_await Concurrency::sleep(Concurrency::seconds(1));
            if ((*failuresLeft)-- > 0) {
                throw std::runtime_error(viewLoadFailure);
            }
            co_return viewCatalog();
        };
        SFSymbolsLoader loader([](const Catalog&) { return new QLabel(QStringLiteral("content")); },
                               loaderWith(builder));
        loader.resize(300, 300);
        loader.show();
        co_await advance(Concurrency::seconds(1));
        CO_ASSERT_TRUE(loader.failurePanel() != nullptr);
        EXPECT_EQ(loader.failurePanel()->content().title, "Could not load symbols");
        EXPECT_EQ(loader.failurePanel()->content().symbolName, "exclamationmark.triangle.fill");
        EXPECT_EQ(loader.failurePanel()->content().description, viewLoadFailure);
        EXPECT_EQ(loader.contentView(), nullptr) << "the content is not built";

        // Shown again, the load succeeds: the failure is gone.
        loader.hide();
        loader.show();
        co_await advance(Concurrency::seconds(1));
        EXPECT_EQ(loader.failurePanel(), nullptr);
        EXPECT_NE(loader.contentView(), nullptr);
        EXPECT_EQ(loader.contentOpacity(), 1.0);
    });
}

class SettingsMenuTest : public SymbolViewTest {};

TEST_F(SettingsMenuTest, ChoosingDarkWritesTheBindingAndReopeningMarksIt) {
    run([&]() -> Task<void> {
        auto background =
            std::make_shared<SymbolBackgroundSetting>(SymbolBackgroundSetting::defaultBackground);
        SFSymbols::SettingsMenu menu(SwiftUI::Binding<SymbolBackgroundSetting>::stored(background));
        EXPECT_EQ(menu.accessibleName(), "Settings");
        auto actions = menu.backgroundActions();
        CO_ASSERT_EQ(actions.size(), 3u);
        EXPECT_EQ(actions[0]->text(), "Default");
        EXPECT_EQ(actions[1]->text(), "Light");
        EXPECT_EQ(actions[2]->text(), "Dark");
        EXPECT_TRUE(actions[0]->isChecked());
        actions[2]->trigger();
        EXPECT_EQ(*background, SymbolBackgroundSetting::dark);
        actions = menu.backgroundActions();
        EXPECT_TRUE(actions[2]->isChecked());
        EXPECT_FALSE(actions[0]->isChecked());
        co_return;
    });
}

// The popover picker with a loader over a private cache.
class PopoverSFSymbolPickerTest : public SymbolViewTest {
protected:
    static void type(QLineEdit* field, const QString& text) {
        field->setFocus();
        QTest::keyClicks(field, text);
        QCoreApplication::processEvents();
    }
};

TEST_F(PopoverSFSymbolPickerTest, TheStripHidesWhileTheTextHoldsAQueryAndKeepsItsCategory) {
    run([&]() -> Task<void> {
        ChosenSymbol chosen;
        PopoverSFSymbolPicker picker(chosen.binding(), loaderWith(catalogBuilder(viewCatalog())));
        picker.show();
        co_await advance(Concurrency::seconds(1));
        CO_ASSERT_TRUE(picker.searchField() != nullptr);
        EXPECT_EQ(picker.size(), QSize(360, 500));
        EXPECT_EQ(picker.searchField()->field()->placeholderText(), "Search Symbols");
        EXPECT_FALSE(picker.searchField()->clearButton()->isVisible());
        CO_ASSERT_TRUE(picker.categoryBar()->bar() != nullptr);

        // Choose the second category, then type.
        click(picker.categoryStrip()->row(), picker.categoryStrip()->itemRect(2).center());
        EXPECT_EQ(picker.categoryFilter().id(), "category:home");
        type(picker.searchField()->field(), QStringLiteral("  "));
        EXPECT_TRUE(picker.searchField()->clearButton()->isVisible());
        EXPECT_NE(picker.categoryBar()->bar(), nullptr) << "spaces are no query";
        type(picker.searchField()->field(), QStringLiteral("-"));
        EXPECT_NE(picker.categoryBar()->bar(), nullptr);
        type(picker.searchField()->field(), QStringLiteral("h"));
        EXPECT_EQ(picker.searchText(), "  -h");
        EXPECT_EQ(picker.categoryBar()->bar(), nullptr);
        co_await searched(picker.pickerGrid());
        std::vector<std::string> shown;
        for (const auto& symbol : picker.pickerGrid()->grid()->symbols()) {
            shown.push_back(symbol.name);
        }
        EXPECT_EQ(shown, (std::vector<std::string>{"house", "trash"}))
            << "the search stays in the chosen category";

        // The clear button empties the text; the strip comes back with its category; the focus stays.
        click(picker.searchField()->clearButton(), QPoint(5, 5));
        EXPECT_EQ(picker.searchText(), "");
        EXPECT_EQ(picker.searchField()->field()->text(), "");
        EXPECT_NE(picker.categoryBar()->bar(), nullptr);
        EXPECT_EQ(picker.categoryFilter().id(), "category:home");

        // A tile click writes the selection and leaves the picker up.
        co_await searched(picker.pickerGrid());
        click(picker.pickerGrid()->grid(), picker.pickerGrid()->grid()->cellRect(0).center());
        EXPECT_EQ(*chosen.name, "house");
    });
}

TEST_F(PopoverSFSymbolPickerTest, TheBackgroundChoiceReachesTheTilesAtOnce) {
    run([&]() -> Task<void> {
        ChosenSymbol chosen;
        PopoverSFSymbolPicker picker(chosen.binding(), loaderWith(catalogBuilder(viewCatalog())));
        picker.show();
        co_await advance(Concurrency::seconds(1));
        CO_ASSERT_TRUE(picker.settingsMenu() != nullptr);
        EXPECT_EQ(picker.pickerGrid()->grid()->settings().symbolBackgroundSetting,
                  SymbolBackgroundSetting::defaultBackground);
        picker.settingsMenu()->backgroundActions()[2]->trigger();
        EXPECT_EQ(picker.symbolBackgroundSetting(), SymbolBackgroundSetting::dark);
        EXPECT_EQ(picker.pickerGrid()->grid()->settings().symbolBackgroundSetting,
                  SymbolBackgroundSetting::dark);
    });
}

// The pictures of both pickers, from the shipped catalogue: loading, loaded, without hits and failed; light,
// dark and forced tile backgrounds.
TEST_F(PopoverSFSymbolPickerTest, PicturesOfThePickersInEachState) {
    run([&]() -> Task<void> {
        ChosenSymbol chosen;
        *chosen.name = "star.fill";
        for (auto scheme : {SwiftUI::ColorScheme::light, SwiftUI::ColorScheme::dark}) {
            std::string suffix = scheme == SwiftUI::ColorScheme::dark ? "-dark" : "-light";
            PopoverSFSymbolPicker picker(chosen.binding(), loaderWith(shippedBuilder()));
            picker.setColorScheme(scheme);
            picker.show();
            co_await settle();
            writePNG(picker, "PopoverSFSymbolPicker-loading" + suffix);
            while (picker.loader()->model()->phase() == SFSymbols::SFSymbolsLoaderModel::Phase::loading) {
                co_await advance(Concurrency::milliseconds(100));
            }
            CO_ASSERT_TRUE(picker.pickerGrid() != nullptr);
            picker.setColorScheme(scheme);
            co_await searched(picker.pickerGrid());
            writePNG(picker, "PopoverSFSymbolPicker-loaded" + suffix);
            EXPECT_GT(picker.pickerGrid()->grid()->symbols().size(), 1000u);

            picker.settingsMenu()
                ->backgroundActions()[scheme == SwiftUI::ColorScheme::dark ? 1 : 2]
                ->trigger();
            co_await settle();
            writePNG(picker, std::string("PopoverSFSymbolPicker-forced-") +
                                 (scheme == SwiftUI::ColorScheme::dark ? "light" : "dark") + "-tiles" +
                                 suffix);

            type(picker.searchField()->field(), QStringLiteral("zzqx"));
            co_await searched(picker.pickerGrid());
            EXPECT_TRUE(picker.pickerGrid()->showsPlaceholder());
            writePNG(picker, "PopoverSFSymbolPicker-no-hits" + suffix);

            ColorSymbolPickerView colours(
                SwiftUI::Binding<std::optional<SwiftUI::Color>>::stored(
                    std::make_shared<std::optional<SwiftUI::Color>>(SwiftUI::Color::teal())),
                chosen.binding(), {}, loaderWith(shippedBuilder()));
            colours.setColorScheme(scheme);
            colours.show();
            co_await settle();
            writePNG(colours, "ColorSymbolPickerView-loading" + suffix);
            while (colours.model()->loader()->phase() == SFSymbols::SFSymbolsLoaderModel::Phase::loading) {
                co_await advance(Concurrency::milliseconds(100));
            }
            CO_ASSERT_TRUE(colours.pickerGrid() != nullptr);
            co_await searched(colours.pickerGrid());
            writePNG(colours, "ColorSymbolPickerView-loaded" + suffix);
            type(colours.searchField()->field(), QStringLiteral("zzqx"));
            co_await searched(colours.pickerGrid());
            writePNG(colours, "ColorSymbolPickerView-no-hits" + suffix);
        }

        PopoverSFSymbolPicker failedPicker(chosen.binding(), loaderWith(failingBuilder()));
        failedPicker.show();
        co_await advance(Concurrency::seconds(1));
        CO_ASSERT_TRUE(failedPicker.loader()->failurePanel() != nullptr);
        writePNG(failedPicker, "PopoverSFSymbolPicker-failed");
        ColorSymbolPickerView failedColours(SwiftUI::Binding<std::optional<SwiftUI::Color>>::stored(
                                                std::make_shared<std::optional<SwiftUI::Color>>()),
                                            chosen.binding(), {}, loaderWith(failingBuilder()));
        failedColours.show();
        co_await advance(Concurrency::seconds(1));
        EXPECT_TRUE(failedColours.showsFailure());
        writePNG(failedColours, "ColorSymbolPickerView-failed");
    });
}

class SFSymbolPickerTest : public SymbolViewTest {};

TEST_F(SFSymbolPickerTest, ThePreviewShowsSelectOrTheSymbolAndThePressOpensThePopoverOnTheRow) {
    run([&]() -> Task<void> {
        auto window = NSWindow::make(CGRectMake(200, 200, 400, 300), NSWindowStyleMaskTitled);
        ChosenSymbol chosen;
        auto* picker = new SFSymbols::SFSymbolPicker(
            "Icon", chosen.binding(), nullptr, [] { return loaderWith(catalogBuilder(viewCatalog())); });
        NSWindowSetContentView(*window, picker);
        window->orderFront();
        co_await settle();
        EXPECT_EQ(picker->titleLabel()->text(), "Icon");
        EXPECT_EQ(picker->previewButton()->size(), QSize(30, 30));
        EXPECT_EQ(picker->previewButton()->text(), "Select...");
        EXPECT_FALSE(picker->previewImage().has_value());

        click(picker->previewButton(), QPoint(15, 15));
        co_await settle();
        EXPECT_TRUE(picker->isPresented());
        auto* popover = picker->presentation()->picker();
        CO_ASSERT_TRUE(popover != nullptr);
        EXPECT_EQ(picker->presentation()->popover()->arrowEdges(), (std::set<NSRectEdge>{NSRectEdge::maxY}));
        co_await advance(Concurrency::seconds(1));
        CO_ASSERT_TRUE(popover->pickerGrid() != nullptr);
        co_await settle();
        click(popover->pickerGrid()->grid(), popover->pickerGrid()->grid()->cellRect(1).center());
        EXPECT_EQ(*chosen.name, "star.fill");
        EXPECT_TRUE(picker->presentation()->popover()->isShown()) << "choosing leaves the popover open";
        EXPECT_TRUE(picker->previewButton()->text().isEmpty());
        CO_ASSERT_TRUE(picker->previewImage().has_value());
        EXPECT_EQ(picker->previewImage()->pointSize(), 18);

        // Escape closes it, and the flag follows.
        picker->presentation()->popover()->performClose();
        co_await settle();
        EXPECT_FALSE(picker->isPresented());
        window->close();
    });
}

TEST_F(SFSymbolPickerTest, ThePreviewFollowsTheRenderingSettingsOnlyWhenItsSwitchesAreOn) {
    run([&]() -> Task<void> {
        ChosenSymbol chosen;
        *chosen.name = "star";
        // The host sets them on the view around the picker.
        QWidget host;
        auto& picker = *new SFSymbols::SFSymbolPicker("Icon", chosen.binding(), &host);
        SFSymbols::symbolPickerRenderingMode(&host, SwiftUI::SymbolRenderingMode::palette);
        SFSymbols::symbolPickerColors(&host, SwiftUI::Color::red(), SwiftUI::Color::green());
        SFSymbols::symbolPickerVariableValue(&host, 0.5);
        EXPECT_EQ(picker.previewImage()->foregroundStyles(),
                  (std::vector<SwiftUI::Color>{SwiftUI::Color::blue()}))
            << "the tint colour while the switches are off";
        EXPECT_FALSE(picker.previewImage()->variableValue().has_value());
        SFSymbols::symbolPickerPreviewUsesRenderingMode(&host, true);
        SFSymbols::symbolPickerPreviewUsesVariableValue(&host, true);
        EXPECT_EQ(picker.previewImage()->renderingMode(), SwiftUI::SymbolRenderingMode::palette);
        EXPECT_EQ(picker.previewImage()->foregroundStyles().size(), 2u);
        EXPECT_EQ(picker.previewImage()->variableValue(), 0.5);

        // Over a name that never becomes empty.
        std::string name = "heart";
        std::unique_ptr<SFSymbols::SFSymbolPicker> nonOptional(SFSymbols::SFSymbolPicker::nonOptional(
            "Icon", [&] { return name; }, [&](std::string value) { name = std::move(value); }));
        EXPECT_EQ(nonOptional->previewImage()->systemName(), "heart");
        co_return;
    });
}

// The preview in the window's picture, in both appearances: "Select..." and the chosen symbol in the tint of
// the appearance the window is drawn in (the system blue of each).
TEST_F(SFSymbolPickerTest, ThePreviewIsDrawnInTheTintOfTheAppearance) {
    run([&]() -> Task<void> {
        auto window = NSWindow::make(CGRectMake(200, 200, 400, 300), NSWindowStyleMaskTitled);
        ChosenSymbol chosen;
        auto* picker = new SFSymbols::SFSymbolPicker("Icon", chosen.binding(), nullptr);
        NSWindowSetContentView(*window, picker);
        window->orderFront();
        co_await settle();
        constexpr double scale = 2;
        for (const bool withSymbol : {false, true}) {
            SCOPED_TRACE(withSymbol ? "symbol" : "Select...");
            if (withSymbol) {
                chosen.binding().set("star.fill");
                picker->refresh();
            }
            for (const bool dark : {false, true}) {
                SCOPED_TRACE(dark ? "dark" : "light");
                NSApplication::setSystemAppearance(
                    NSAppearance::appearanceNamed(dark ? NSAppearanceNameDarkAqua : NSAppearanceNameAqua));
                const QImage picture = NSWindowImage(*window, scale);
                auto* button = picker->previewButton();
                const QRect box = SymbolPictures::rectInWindowPicture(*window, *button, scale);
                const QColor ink = SymbolPictures::inkColour(picture, box, picture.pixelColor(box.topLeft()));
                const QColor tint = dark ? QColor(10, 132, 255) : QColor(0, 122, 255);
                EXPECT_LE(SymbolPictures::colourDistance(ink, tint), 4)
                    << ink.name().toStdString() << " for " << tint.name().toStdString();
            }
        }
        NSApplication::setSystemAppearance(nullptr);
        window->close();
    });
}

class ColorSymbolPickerViewTest : public SymbolViewTest {
protected:
    std::shared_ptr<std::optional<SwiftUI::Color>> colour = std::make_shared<std::optional<SwiftUI::Color>>();
    static void pressSwatch(ColorSymbolPickerView& picker, std::size_t index) {
        click(picker.swatchGrid(), picker.swatchGrid()->mapFrom(&picker, picker.swatchRect(index).center()));
    }
    ColorSymbolPickerView::ColorBinding colourBinding() const {
        return SwiftUI::Binding<std::optional<SwiftUI::Color>>::stored(colour);
    }
};

TEST_F(ColorSymbolPickerViewTest, SwatchesAreUsableWhileLoadingAndAFailureShowsItsPanelInTheSymbolArea) {
    run([&]() -> Task<void> {
        ChosenSymbol chosen;
        ColorSymbolPickerView picker(colourBinding(), chosen.binding(),
                                     {SwiftUI::Color::blue(), SwiftUI::Color::black()},
                                     loaderWith(failingBuilder()));
        picker.show();
        co_await settle();
        EXPECT_EQ(picker.size(), QSize(300, 486));
        CO_ASSERT_EQ(picker.allColors().size(), 14u);
        EXPECT_EQ(picker.allColors()[0], SwiftUI::Color::blue());
        EXPECT_EQ(picker.allColors()[1], SwiftUI::Color::black());
        EXPECT_EQ(picker.allColors()[2], SwiftUI::Color::red());
        EXPECT_TRUE(picker.showsProgress());
        EXPECT_EQ(picker.categoryStrip(), nullptr);

        // While loading a swatch chooses its colour and carries the check mark.
        pressSwatch(picker, 2);
        EXPECT_EQ(*colour, SwiftUI::Color::red());
        EXPECT_TRUE(picker.swatchShowsCheckmark(2));
        EXPECT_FALSE(picker.swatchShowsCheckmark(0));
        pressSwatch(picker, 2);
        EXPECT_EQ(*colour, SwiftUI::Color::red()) << "the same colour again";
        // Typed while loading.
        picker.searchField()->field()->setFocus();
        QTest::keyClicks(picker.searchField()->field(), QStringLiteral("ho"));

        co_await advance(Concurrency::seconds(1));
        EXPECT_TRUE(picker.showsFailure()) << "no endless spinner";
        EXPECT_FALSE(picker.showsProgress());
        EXPECT_EQ(picker.failurePanel()->content().title, "Could not load symbols");
        EXPECT_EQ(picker.failurePanel()->content().symbolName, "exclamationmark.triangle.fill");
        EXPECT_EQ(picker.failurePanel()->content().description, viewLoadFailure);
        EXPECT_EQ(picker.categoryStrip(), nullptr);
        pressSwatch(picker, 0);
        EXPECT_EQ(*colour, SwiftUI::Color::blue()) << "the swatches stay usable";
        EXPECT_EQ(picker.model()->searchText, "ho");
    });
}

TEST_F(ColorSymbolPickerViewTest, TheNextPresentationLoadsAgainAndTheTypedTextAppliesOnceTheGridIsThere) {
    run([&]() -> Task<void> {
        auto anchorWindow = NSWindow::make(CGRectMake(200, 200, 400, 300), NSWindowStyleMaskTitled);
        auto* anchor = new NSView;
        NSWindowSetContentView(*anchorWindow, anchor);
        anchorWindow->orderFront();
        auto presented = std::make_shared<bool>(false);
        ChosenSymbol chosen;
        auto cache = viewCache();
        auto builds = std::make_shared<int>(0);
        // The first build fails, the next succeeds.
        auto builder = [builds]() -> Concurrency::Task<Catalog> {
            co_await Concurrency::sleep(Concurrency::seconds(1));
            if ((*builds)++ == 0) {
                throw std::runtime_error(viewLoadFailure);
            }
            co_return viewCatalog();
        };
        auto* modifier = SFSymbols::colorSymbolPicker(
            anchor, SwiftUI::Binding<bool>::stored(presented), colourBinding(), chosen.binding(), {},
            [cache, builder] { return SFSymbols::SFSymbolsLoaderModel::make(cache, builder); });
        *presented = true;
        modifier->update();
        co_await advance(Concurrency::seconds(1));
        CO_ASSERT_TRUE(modifier->picker() != nullptr);
        EXPECT_TRUE(modifier->picker()->showsFailure());
        modifier->popover()->performClose();
        co_await settle();
        EXPECT_FALSE(*presented);

        *presented = true;
        modifier->update();
        co_await settle();
        auto* picker = modifier->picker();
        CO_ASSERT_TRUE(picker != nullptr);
        EXPECT_TRUE(picker->showsProgress()) << "a new presentation starts over";
        EXPECT_EQ(picker->model()->searchText, "");
        picker->searchField()->field()->setFocus();
        QTest::keyClicks(picker->searchField()->field(), QStringLiteral("heart"));
        co_await advance(Concurrency::seconds(1));
        CO_ASSERT_TRUE(picker->pickerGrid() != nullptr);
        co_await searched(picker->pickerGrid());
        std::vector<std::string> shown;
        for (const auto& symbol : picker->pickerGrid()->grid()->symbols()) {
            shown.push_back(symbol.name);
        }
        EXPECT_EQ(shown, (std::vector<std::string>{"heart", "heart.fill"}));
        EXPECT_NE(picker->categoryStrip(), nullptr) << "the strip stays during a search";
        EXPECT_TRUE(picker->categoryStrip()->isVisible());

        // The clear button empties the text and puts the focus into the field.
        EXPECT_TRUE(picker->searchField()->clearButton()->isVisible());
        picker->searchField()->field()->clearFocus();
        click(picker->searchField()->clearButton(), QPoint(5, 5));
        EXPECT_EQ(picker->model()->searchText, "");
        EXPECT_FALSE(picker->searchField()->clearButton()->isVisible());
        EXPECT_TRUE(picker->searchField()->isFocused());
        modifier->popover()->close();
        anchorWindow->close();
    });
}

} // namespace PickerViewTests
