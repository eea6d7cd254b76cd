/*
 * Checks that picker settings placed on an outer widget reach the tiles, the preview and the
 * popover inside it. The fixture nests a grid in a container in a host, and each setting is looked
 * up from the grid outwards, so one on the container hides the same one on the host. Tests change
 * a setting, await settle where the drawing matters, and then either read the resolved settings or
 * grab the grid and count pixels of the expected colour. The render count shows whether a change
 * caused tiles to be drawn again.
 */
#include "SFSymbols/Views/SFSymbolPicker.hpp"
#include "SFSymbols/Views/SFSymbolsGrid.hpp"
#include "SFSymbols/Views/SymbolPickerEnvironment.hpp"
#include "SFSymbols/Views/tests/SymbolViewTestSupport.hpp"

#include "Platform/AppKit/Views/NSPopover.hpp"

#include <QToolButton>
#include <QVBoxLayout>

namespace SymbolPickerEnvironmentTests {

using namespace SymbolViewTestSupport;
using Concurrency::Task;
using SFSymbols::SFSymbolsGrid;

// The name lives behind a shared pointer that both closures copy, so a binding stays valid even
// after this object is gone, and the test and the widget see the same value.
struct NamedSelection {
    std::shared_ptr<std::optional<std::string>> name = std::make_shared<std::optional<std::string>>();
    SFSymbols::SymbolSelection binding() const {
        auto stored = name;
        return {[stored] { return *stored; }, [stored](std::optional<std::string> value) { *stored = std::move(value); }};
    }
};

// How many pixels of `image` are near `colour` (each channel within 40).
int pixelsNear(const QImage& image, const QColor& colour) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // The comparison is strict: against a channel of 200, a value of 239 counts and 240
            // does not. All three channels must be near, and alpha is ignored.
            if (std::abs(pixel.red() - colour.red()) < 40 && std::abs(pixel.green() - colour.green()) < 40 &&
                std::abs(pixel.blue() - colour.blue()) < 40) {
                ++count;
            }
        }
    }
    return count;
}

// A host view over a container over a grid of filled symbols: the settings are set on the host or the container,
// never on the grid itself.
class SymbolPickerEnvironment : public SymbolViewTest {
protected:
    SymbolPickerEnvironment() {
        auto* column = new QVBoxLayout(&host);
        column->setContentsMargins(0, 0, 0, 0);
        container = new QWidget(&host);
        auto* inner = new QVBoxLayout(container);
        inner->setContentsMargins(0, 0, 0, 0);
        // Qt's parent chain owns the widgets: the host deletes the container, which deletes the
        // grid. Neither the container nor the grid gets a setting here, so the first test starts
        // from the defaults.
        grid = new SFSymbolsGrid(selection.binding(), {14, CGSize{51, 41}, 10, 12}, container);
        grid->setSymbols({viewSymbol("heart.fill", {}), viewSymbol("star.fill", {})});
        inner->addWidget(grid);
        column->addWidget(container);
        host.resize(240, 120);
        host.show();
    }
    // Grabbing paints the grid, so a call whose image is thrown away still matters: it lets
    // changed tiles be drawn and counted.
    QImage tiles() const { return grid->grab().toImage(); }
    static QColor ink(const SwiftUI::Color& colour) { return SFSymbols::symbolQColor(colour, SwiftUI::ColorScheme::light); }

    // Declared before the host, and therefore destroyed after the grid that reads it.
    NamedSelection selection;
    QWidget host;
    QWidget* container = nullptr;
    SFSymbolsGrid* grid = nullptr;
};

TEST_F(SymbolPickerEnvironment, HostOperationsAboveTheGridColourItsTilesAndTheNearestWins) {
    run([&]() -> Task<void> {
        co_await settle();
        const QColor red = ink(SwiftUI::Color::red());
        const QColor green = ink(SwiftUI::Color::green());
        EXPECT_EQ(pixelsNear(tiles(), red), 0) << "the default: the primary content colour";

        SFSymbols::symbolPickerColors(&host, SwiftUI::Color::red());
        co_await settle();
        EXPECT_GT(pixelsNear(tiles(), red), 50) << "the host's colour reaches the tiles";
        EXPECT_EQ(grid->settings().symbolColorsSetting.secondaryColor, std::nullopt) << "colours not given are absent";

        // Both widgets now carry colours. The host's red is still set, so its absence from the
        // tiles proves that the container's value is used in its place.
        SFSymbols::symbolPickerColors(container, SwiftUI::Color::green(), SwiftUI::Color::blue());
        co_await settle();
        EXPECT_EQ(pixelsNear(tiles(), red), 0);
        EXPECT_GT(pixelsNear(tiles(), green), 50) << "the nearest setting above the grid wins";

        // The other operations land in the settings the tiles read.
        SFSymbols::symbolPickerRenderingMode(&host, SwiftUI::SymbolRenderingMode::palette);
        SFSymbols::symbolPickerVariableValue(&host, 0.25);
        SFSymbols::symbolPickerVariableValueMode(&host, SwiftUI::SymbolVariableValueMode::draw);
        SFSymbols::symbolPickerPreviewUsesRenderingMode(&host, true);
        SFSymbols::symbolPickerPreviewUsesVariableValue(&host, true);
        SFSymbols::symbolPickerColorRenderingMode(&host, SwiftUI::SymbolColorRenderingMode::gradient);
        // The settings are read straight from the grid, so no settle is needed for these checks.
        // The background was not set anywhere and must still have its default.
        auto read = grid->settings();
        EXPECT_EQ(read.symbolPickerRenderingMode, SwiftUI::SymbolRenderingMode::palette);
        EXPECT_EQ(read.symbolPickerVariableValue, 0.25);
        EXPECT_EQ(read.symbolPickerVariableValueMode, SFSymbols::SymbolVariableValueModeSetting::draw);
        EXPECT_TRUE(read.symbolPickerPreviewUsesRenderingMode);
        EXPECT_TRUE(read.symbolPickerPreviewUsesVariableValue);
        EXPECT_EQ(read.symbolColorRenderingModeSetting, SFSymbols::SymbolColorRenderingModeSetting::gradient);
        EXPECT_EQ(read.symbolBackgroundSetting, SFSymbols::SymbolBackgroundSetting::defaultBackground);

        // A mode the module does not know leaves what the host set in force, on the container as on the host.
        SFSymbols::symbolPickerColorRenderingMode(container, static_cast<SwiftUI::SymbolColorRenderingMode>(9));
        SFSymbols::symbolPickerVariableValueMode(container, static_cast<SwiftUI::SymbolVariableValueMode>(9));
        // The container is nearer than the host, so an unknown mode stored there, or replaced by a
        // default, would hide the host's gradient and draw modes.
        EXPECT_EQ(grid->settings().symbolColorRenderingModeSetting, SFSymbols::SymbolColorRenderingModeSetting::gradient);
        EXPECT_EQ(grid->settings().symbolPickerVariableValueMode, SFSymbols::SymbolVariableValueModeSetting::draw);
    });
}

TEST_F(SymbolPickerEnvironment, OnlyAChangedValueDrawsTheTilesAgain) {
    run([&]() -> Task<void> {
        SFSymbols::symbolPickerColors(&host, SwiftUI::Color::red());
        co_await settle();
        tiles();
        // The baseline is taken after a first paint, so the tiles' initial drawing is not mistaken
        // for a reaction to the changes below.
        const auto drawn = grid->tileRenderCount();
        // The same colour again, set lower down: nothing is drawn again.
        SFSymbols::symbolPickerColors(container, SwiftUI::Color::red());
        co_await settle();
        tiles();
        EXPECT_EQ(grid->tileRenderCount(), drawn);
        SFSymbols::symbolPickerColors(&host, SwiftUI::Color::green());
        co_await settle();
        tiles();
        EXPECT_EQ(grid->tileRenderCount(), drawn) << "the container's red still wins";
        // This changes the value in force from red to blue, and the fixture's grid holds two
        // symbols, hence two more renders.
        SFSymbols::symbolPickerColors(container, SwiftUI::Color::blue());
        co_await settle();
        tiles();
        EXPECT_EQ(grid->tileRenderCount(), drawn + 2) << "both tiles again";
    });
}

// The labelled picker's preview and the grid of the popover it opens read the settings of the views around the
// picker; a change while the popover is up reaches the popover's tiles.
TEST_F(SymbolPickerEnvironment, ThePreviewAndThePopoversTilesFollowTheHost) {
    run([&]() -> Task<void> {
        NamedSelection chosen;
        *chosen.name = "star.fill";
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        // The loader's builder yields the catalogue after one second of virtual time, so the
        // popover has no grid to inspect until that time has passed.
        auto* picker = new SFSymbols::SFSymbolPicker("Icon", chosen.binding(), &window,
                                                     [] { return loaderWith(catalogBuilder(viewCatalog())); });
        column->addWidget(picker);
        window.resize(300, 60);
        window.show();
        SFSymbols::symbolPickerColors(&window, SwiftUI::Color::red());
        // The red is already set on the window at this point, but the preview takes it up only
        // once its own switch is turned on below.
        EXPECT_EQ(picker->previewImage()->foregroundStyles(), (std::vector<SwiftUI::Color>{SwiftUI::Color::blue()}))
            << "the tint colour while the preview's switch is off";
        SFSymbols::symbolPickerPreviewUsesRenderingMode(&window, true);
        EXPECT_EQ(picker->previewImage()->foregroundStyles(), (std::vector<SwiftUI::Color>{SwiftUI::Color::red()}));
        const QImage preview = picker->previewButton()->grab().toImage();
        EXPECT_GT(pixelsNear(preview, ink(SwiftUI::Color::red())), 10) << "the preview button draws it";

        picker->previewButton()->click();
        // Two seconds cover the builder's one second delay, and the settle inside advance lets the
        // popover build its grid.
        co_await advance(Concurrency::seconds(2));
        CO_ASSERT_TRUE(picker->presentation()->picker() != nullptr);
        auto* popoverGrid = picker->presentation()->picker()->pickerGrid();
        CO_ASSERT_TRUE(popoverGrid != nullptr);
        EXPECT_EQ(popoverGrid->grid()->settings().symbolColorsSetting.primaryColor, SwiftUI::Color::red());
        SFSymbols::symbolPickerColors(&window, SwiftUI::Color::green());
        co_await settle();
        EXPECT_GT(pixelsNear(popoverGrid->grid()->grab().toImage(), ink(SwiftUI::Color::green())), 50);
        // The popover is closed, and the work this queues is run, while the window and the picker
        // still exist.
        picker->presentation()->popover()->performClose();
        co_await settle();
    });
}

} // namespace SymbolPickerEnvironmentTests
