/*
 * Renders symbol tiles and grids and checks what they paint, which clicks reach the selection, and
 * what a search leaves on show. The test bodies are coroutines handed to run; where layout or a
 * search is pending, they await settle or searched before looking at a widget. LocalSelection
 * plays the host's state: a click writes through its binding, and the grid reads the same binding
 * to mark the chosen tile. Sizes are checked against numbers worked out for a width of 320 points,
 * and colours by sampling pixels of rendered images.
 */
#include "SFSymbols/Views/SFSymbolPickerGrid.hpp"
#include "SFSymbols/Views/SFSymbolsGrid.hpp"
#include "SFSymbols/Views/SymbolViewSupport.hpp"
#include "SFSymbols/Views/tests/SymbolViewTestSupport.hpp"

#include <QScrollArea>
#include <QScrollBar>

namespace SymbolGridViewTests {

using namespace SymbolViewTestSupport;
using Concurrency::Task;
using SFSymbols::SFSymbolCategoryFilter;
using SFSymbols::SFSymbolPickerGrid;
using SFSymbols::SFSymbolsGrid;
using SFSymbols::SFSymbolTile;
using SFSymbols::SymbolBackgroundSetting;

// Many symbols, each drawn with a real glyph, named apart.
std::vector<SFSymbols::SFSymbol> manySymbols(std::size_t count) {
    // The first eight indexes take a glyph name and later ones a name built from the index, so
    // index 5 is "globe" and index 300 is "s300". No name occurs twice, which a selection by name
    // relies on.
    std::vector<SFSymbols::SFSymbol> symbols;
    const std::vector<std::string> glyphs{"star",  "heart", "house", "folder",
                                          "trash", "globe", "moon",  "link"};
    for (std::size_t index = 0; index < count; ++index) {
        // Names the grid tells apart; unknown names draw the tile alone.
        auto name = index < glyphs.size() ? glyphs[index] : "s" + std::to_string(index);
        symbols.push_back(viewSymbol(name, {"all"}));
    }
    return symbols;
}

// Both closures capture this, so the object must stay where it is and outlive the grid that holds
// the binding. The tests declare it before their widgets, and locals are destroyed in reverse
// order.
struct LocalSelection {
    std::optional<std::string> chosen;
    // Counts every call of the setter, including one that stores the name already held, which
    // chosen alone could not show.
    int writes = 0;
    SFSymbols::SymbolSelection binding() {
        return {[this] { return chosen; },
                [this](std::optional<std::string> name) {
                    ++writes;
                    chosen = std::move(name);
                }};
    }
};

// Takes a point in logical coordinates and scales it to a device pixel: at a ratio of 2, (8, 26)
// reads pixel (16, 52). The point has to lie inside the image.
QColor pixelAt(const QImage& image, QPointF point) {
    double scale = image.devicePixelRatio();
    return image.pixelColor(static_cast<int>(point.x() * scale), static_cast<int>(point.y() * scale));
}

class SFSymbolsGridTest : public SymbolViewTest {};

TEST_F(SFSymbolsGridTest, CellsTakeTheMeasuredWidthAndOnlyTheVisibleTilesArePainted) {
    run([&]() -> Task<void> {
        LocalSelection selection;
        // The scroll area below takes ownership in setWidget. It is declared after the selection,
        // so it destroys the grid while the binding's target still exists.
        auto* grid = new SFSymbolsGrid(selection.binding(), {14, CGSize{51, 41}, 10, 12});
        // Before the first measurement: the preferred size.
        EXPECT_EQ(grid->itemSize(), (CGSize{51, 41}));
        grid->setSymbols(manySymbols(600));
        QScrollArea area;
        area.setWidgetResizable(true);
        area.setWidget(grid);
        area.viewport()->setFixedWidth(320);
        // The scroll bar's width is added so that the viewport keeps its full 320 points beside
        // it.
        area.resize(320 + area.verticalScrollBar()->sizeHint().width(), 300);
        area.show();
        co_await settle();
        EXPECT_EQ(grid->width(), 320);
        // Four cells of 65 take 260 of the 320 points and leave 60 for gaps and edges. The height
        // follows the preferred proportion: 65 * 41 / 51 is 52.25, and 52 is expected.
        EXPECT_EQ(grid->measuredItemWidth(), 65);
        EXPECT_EQ(grid->itemSize(), (CGSize{65, 52}));
        EXPECT_EQ(grid->columns(), 4);
        EXPECT_EQ(grid->button(0).cornerRadius, 15);
        // 600 symbols in 4 columns make 150 rows of 52 points with 149 gaps of 10 between them,
        // 9290 points in all.
        EXPECT_EQ(grid->height(), 150 * 52 + 149 * 10) << "150 rows";

        area.viewport()->grab();
        // Six rows reach into 300 points: 24 tiles of 600 are drawn.
        EXPECT_LE(grid->lastPaintedTileCount(), 28u);
        // At four tiles a row, the two bounds allow five to seven rows, so it does not matter
        // whether a row at the viewport's edge is counted.
        EXPECT_GE(grid->lastPaintedTileCount(), 20u);
        auto renders = grid->tileRenderCount();
        area.viewport()->grab();
        EXPECT_EQ(grid->tileRenderCount(), renders) << "unchanged tiles are not drawn again";
        // The same limit at the far end shows that the painted range moves with the scroll
        // position instead of growing with it.
        area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum());
        area.viewport()->grab();
        EXPECT_LE(grid->lastPaintedTileCount(), 28u);
    });
}

TEST_F(SFSymbolsGridTest, AClickSelectsItsSymbolAndNeverClearsTheSelection) {
    run([&]() -> Task<void> {
        LocalSelection selection;
        SFSymbolsGrid grid(selection.binding(), {14, CGSize{51, 41}, 10, 12});
        grid.setSymbols(manySymbols(8));
        grid.resize(320, 200);
        grid.show();
        co_await settle();
        EXPECT_FALSE(grid.button(5).isSelected()) << "no selection: no tile is selected";
        click(&grid, grid.cellRect(5).center());
        EXPECT_EQ(selection.chosen, "globe");
        EXPECT_TRUE(grid.button(5).isSelected());
        // A grid that toggled would write an absent name here. Instead "globe" is written once
        // more, so writes reaches 2 while chosen stays the same.
        click(&grid, grid.cellRect(5).center());
        EXPECT_EQ(selection.chosen, "globe");
        EXPECT_EQ(selection.writes, 2) << "the same name is written again";
        // Between the cells nothing is chosen.
        click(&grid, QPoint(grid.cellRect(0).right() + 5, grid.cellRect(0).center().y()));
        EXPECT_EQ(selection.chosen, "globe");
        EXPECT_EQ(selection.writes, 2);
    });
}

class SFSymbolTileTest : public SymbolViewTest {};

TEST_F(SFSymbolTileTest, TheSelectionLookNeedsItsColourAndAForcedSchemeOverridesTheWindows) {
    run([&]() -> Task<void> {
        SFSymbols::SymbolPickerSettings settings;
        // The fourth value is the absent selection colour and the last the corner radius. Later
        // tiles are copies of this one, so a comparison shows only the effect of the fields set on
        // the copy.
        SFSymbolTile plain{CGSize{65, 52}, "star", false, std::nullopt, 15};
        auto selectedWithoutColour = plain;
        selectedWithoutColour.isSelected = true;
        auto plainImage = plain.render(settings, SwiftUI::ColorScheme::light, 2);
        auto withoutColour = selectedWithoutColour.render(settings, SwiftUI::ColorScheme::light, 2);
        int differing = 0;
        for (int y = 0; y < plainImage.height(); ++y) {
            for (int x = 0; x < plainImage.width(); ++x) {
                differing += plainImage.pixel(x, y) != withoutColour.pixel(x, y) ? 1 : 0;
            }
        }
        EXPECT_EQ(differing, 0) << "selected without a colour looks unselected";

        auto selected = plain;
        selected.isSelected = true;
        selected.selectedBackgroundColor = SwiftUI::Color::red();
        auto red = selected.render(settings, SwiftUI::ColorScheme::light, 2);
        auto expectedRed = SFSymbols::symbolQColor(SwiftUI::Color::red(), SwiftUI::ColorScheme::light);
        // The sampled point is half way down the 52 point tile, out of reach of the rounded
        // corners, and close enough to the left edge to miss the glyph.
        EXPECT_EQ(pixelAt(red, {8, 26}).rgb(), expectedRed.rgb()) << "the fill left of the symbol";

        // Light, dark and forced backgrounds: the base colour of the tile's own scheme.
        struct Case {
            SymbolBackgroundSetting setting;
            SwiftUI::ColorScheme window;
            SwiftUI::ColorScheme expected;
        };
        // The first two cases follow the window in both schemes. The last two force the opposite
        // of the window's scheme, so a tile that ignored the setting would fail them.
        for (auto test :
             {Case{SymbolBackgroundSetting::defaultBackground, SwiftUI::ColorScheme::light,
                   SwiftUI::ColorScheme::light},
              Case{SymbolBackgroundSetting::defaultBackground, SwiftUI::ColorScheme::dark,
                   SwiftUI::ColorScheme::dark},
              Case{SymbolBackgroundSetting::dark, SwiftUI::ColorScheme::light, SwiftUI::ColorScheme::dark},
              Case{SymbolBackgroundSetting::light, SwiftUI::ColorScheme::dark,
                   SwiftUI::ColorScheme::light}}) {
            settings.symbolBackgroundSetting = test.setting;
            auto image = plain.render(settings, test.window, 2);
            EXPECT_EQ(pixelAt(image, {8, 26}).rgb(),
                      SFSymbols::SymbolSurfaceColors::of(test.expected).windowBackground.rgb());
            // The symbol takes the scheme's primary colour: light ink on dark tiles.
            double darkest = 1;
            double lightest = 0;
            for (int y = 0; y < image.height(); ++y) {
                // Only the middle third, where the glyph sits, is scanned: 65 points at scale 2
                // give 130 pixels, so x runs from 43 to 85.
                for (int x = image.width() / 3; x < 2 * image.width() / 3; ++x) {
                    double lightness = image.pixelColor(x, y).lightnessF();
                    darkest = std::min(darkest, lightness);
                    lightest = std::max(lightest, lightness);
                }
            }
            if (test.expected == SwiftUI::ColorScheme::dark) {
                EXPECT_GT(lightest, 0.8);
            } else {
                EXPECT_LT(darkest, 0.2);
            }
        }
        // Nothing is awaited in this body, so this statement is what makes the lambda a coroutine
        // that can return a Task.
        co_return;
    });
}

class SFSymbolPickerGridTest : public SymbolViewTest {};

TEST_F(SFSymbolPickerGridTest, ASearchWithoutHitsShowsThePlaceholderAndClearingBringsTheCategoryBack) {
    run([&]() -> Task<void> {
        LocalSelection selection;
        auto catalog = viewCatalog();
        SFSymbolPickerGrid grid(selection.binding(), catalog.symbols, SFSymbolCategoryFilter::all(), "",
                                std::nullopt, {14, CGSize{51, 41}, 10, 12});
        grid.resize(360, 400);
        grid.show();
        co_await searched(&grid);
        EXPECT_FALSE(grid.showsPlaceholder());
        EXPECT_EQ(grid.grid()->symbols().size(), catalog.symbols.size());

        // Spaces and punctuation are no search.
        grid.setSearchText(" -");
        co_await searched(&grid);
        EXPECT_FALSE(grid.showsPlaceholder());
        EXPECT_EQ(grid.grid()->symbols().size(), catalog.symbols.size());

        grid.setSearchText("zebra");
        co_await searched(&grid);
        // The ASSERT macros of gtest leave with a plain return, which a coroutine may not contain,
        // hence this form. The test must stop here on failure because the placeholder is
        // dereferenced next.
        CO_ASSERT_TRUE(grid.showsPlaceholder());
        EXPECT_EQ(grid.placeholder()->content().title, "No Symbols");
        EXPECT_EQ(grid.placeholder()->content().symbolName, "magnifyingglass");
        // The query stands between two U+201D marks, so the opening mark has the closing shape as
        // well.
        EXPECT_EQ(grid.placeholder()->content().description, "No results found for \u201Dzebra\u201D");
        writePNG(grid, "SFSymbolPickerGrid-no-hits");

        grid.setSearchText("");
        co_await searched(&grid);
        EXPECT_FALSE(grid.showsPlaceholder());
        EXPECT_EQ(grid.grid()->symbols().size(), catalog.symbols.size());
    });
}

TEST_F(SFSymbolPickerGridTest, NarrowingRightAfterACategoryChangeShowsWhatAFullSearchShows) {
    run([&]() -> Task<void> {
        LocalSelection selection;
        auto catalog = viewCatalog();
        SFSymbolPickerGrid grid(selection.binding(), catalog.symbols, SFSymbolCategoryFilter::all(), "",
                                std::nullopt, {14, CGSize{51, 41}, 10, 12});
        grid.resize(360, 400);
        grid.show();
        grid.setSearchText("h");
        co_await searched(&grid);
        // The category changes and a letter follows before the category's search returned.
        auto home = SFSymbolCategoryFilter::category(catalog.categories[1]);
        grid.setCategoryFilter(home);
        // No await stands between the two setters, so the search for the new category cannot have
        // delivered its list yet. The last finished list is still the one for "h" in all
        // categories.
        grid.setSearchText("ho");
        co_await searched(&grid);
        std::vector<std::string> shown;
        for (const auto& symbol : grid.grid()->symbols()) {
            shown.push_back(symbol.name);
        }
        std::vector<std::string> full;
        for (const auto& hit : Catalog::search("ho", home, catalog.symbols)) {
            full.push_back(hit.name);
        }
        EXPECT_EQ(shown, full);
        // The literal keeps two empty or equally wrong lists from passing: among the home symbols
        // only "house" contains "ho".
        EXPECT_EQ(shown, (std::vector<std::string>{"house"}));
    });
}

TEST_F(SFSymbolPickerGridTest, TheFirstListCentresTheSelectionLaterListsStartAtTheTopAndAClickTicksOnce) {
    run([&]() -> Task<void> {
        LocalSelection selection;
        // The choice is made before the grid exists, and index 300 lies far below the first
        // screen, so the first list has to scroll to bring it into view.
        selection.chosen = "s300";
        auto symbols = manySymbols(400);
        SFSymbolPickerGrid grid(selection.binding(), symbols, SFSymbolCategoryFilter::all(), "", std::nullopt,
                                {14, CGSize{51, 41}, 10, 12});
        grid.resize(360, 400);
        grid.show();
        co_await searched(&grid);
        auto cell = grid.visibleCellRect("s300");
        CO_ASSERT_TRUE(cell.has_value());
        EXPECT_NEAR(cell->center().y(), grid.scrollArea()->viewport()->height() / 2, 2);

        grid.setSearchText("s3");
        co_await searched(&grid);
        EXPECT_EQ(grid.scrollArea()->verticalScrollBar()->value(), 0) << "a later list starts at the top";

        auto before = haptics();
        auto target = grid.grid()->cellRect(2).center();
        // The click goes to the inner grid because cellRect gives coordinates of that widget, not
        // of the picker around it.
        click(grid.grid(), target);
        EXPECT_EQ(selection.chosen, grid.grid()->symbols()[2].name);
        EXPECT_EQ(haptics(), before + 1);
        click(grid.grid(), target);
        EXPECT_EQ(haptics(), before + 1) << "the same symbol again: no tick";
        // A change from the host ticks too.
        selection.chosen = "star";
        // Assigning chosen directly bypasses the binding's setter, so the grid has not been told.
        // This call makes it read the selection again and find a name other than the clicked one.
        grid.selectionMayHaveChanged();
        EXPECT_EQ(haptics(), before + 2);
    });
}

} // namespace SymbolGridViewTests
