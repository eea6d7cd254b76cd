/*
 * Exercises the logic behind the symbol pickers without drawing a view: loading the catalogue,
 * choosing swatches, styling symbol images, sizing grid items and dragging the category row. The
 * loading tests run as coroutines in a test runtime. A loader gets a cache and a builder that can
 * be told to fail, appear() starts the load, and the test awaits the loader's task before it reads
 * the phase. The remaining tests call plain functions and compare the values they return.
 */
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "SFSymbols/Catalog/SFSymbolsCatalogCache.hpp"
#include "SFSymbols/Picker/CategoryFilterDragScrolling.hpp"
#include "SFSymbols/Picker/ColorSymbolPickerModel.hpp"
#include "SFSymbols/Picker/SFSymbolsGridLayout.hpp"
#include "SFSymbols/Picker/SFSymbolsLoaderModel.hpp"
#include "SFSymbols/Picker/SymbolPickerSettings.hpp"
#include "SFSymbols/tests/SymbolTestSupport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

namespace PickerModelsTests {

namespace {

using Concurrency::Task;
using Concurrency::TestRuntime;
using SFSymbols::SFSymbolsLoaderModel;
using Catalog = SFSymbols::SFSymbols;
using Phase = SFSymbols::SFSymbolsLoaderModel::Phase;

Catalog pickerSampleCatalog() {
    SFSymbols::SFSymbol star{"star", "star", {}, {"shapes"}};
    return Catalog{{star}, {SFSymbols::SFSymbolCategory{"shapes", "shapes", star, {star}}}};
}

// Fails its first `failures` runs with the caching provider's error, then yields the sample, each after a second.
SFSymbols::SFSymbolsCatalogCache::Builder flakyBuilder(std::shared_ptr<std::atomic<int>> failuresLeft) {
    // The counter is held by shared pointer, so builders made from the same pointer draw on one
    // supply of failures, even across separate loaders.
    return [failuresLeft]() -> Task<Catalog> {
        // The delay leaves time in which a test can see the loading state or make the view
        // disappear before the build ends.
        co_await Concurrency::sleep(Concurrency::seconds(1));
        // fetch_sub returns the value before the subtraction. Starting from 1, the first run sees
        // 1 and throws, the second sees 0 and succeeds. Starting from 0, the first run already
        // succeeds.
        if (failuresLeft->fetch_sub(1) > 0) {
            throw std::runtime_error("Failed loading from bundle and cache is unavailable. Original error: gone");
        }
        co_return pickerSampleCatalog();
    };
}

std::shared_ptr<SFSymbols::SFSymbolsCatalogCache> pickerCache() {
    return SFSymbols::SFSymbolsCatalogCache::make(SymbolTestSupport::freshFolder("picker-cache"), "macOS-15.0.0");
}

// Returns at once if the loader has no task. A failed load does not throw out of this await; it
// shows in the loader's phase. The loader is taken by reference and used after the coroutine
// starts, so await the result in the same expression, as the callers here do, and do not store it.
Task<void> loaderSettled(const std::shared_ptr<SFSymbolsLoaderModel>& loader) {
    if (auto task = loader->loadTask()) {
        co_await task->value();
    }
}

} // namespace

TEST(SFSymbolsLoaderModel, LoadsOnceOnScreenAndShowsTheEmptyCatalogueWhileLoading) {
    TestRuntime::run([]() -> Task<void> {
        auto failures = std::make_shared<std::atomic<int>>(0);
        auto loader = SFSymbolsLoaderModel::make(pickerCache(), flakyBuilder(failures));
        EXPECT_EQ(loader->phase(), Phase::loading);
        loader->appear();
        // Read before the first co_await, while the builder still has its one-second sleep ahead,
        // so the catalogue cannot have arrived yet.
        EXPECT_EQ(loader->contentCatalog(), Catalog{}) << "never none: the empty catalogue";
        EXPECT_EQ(SFSymbolsLoaderModel::loadingText(), "Loading...");
        co_await loaderSettled(loader);
        EXPECT_EQ(loader->phase(), Phase::loaded);
        EXPECT_EQ(loader->contentCatalog(), pickerSampleCatalog());
    });
}

TEST(SFSymbolsLoaderModel, AFailureShowsItsTextAndALaterSuccessClearsIt) {
    TestRuntime::run([]() -> Task<void> {
        auto failures = std::make_shared<std::atomic<int>>(1);
        auto loader = SFSymbolsLoaderModel::make(pickerCache(), flakyBuilder(failures));
        loader->appear();
        co_await loaderSettled(loader);
        EXPECT_EQ(loader->phase(), Phase::failed);
        EXPECT_EQ(SFSymbolsLoaderModel::failureTitle(), "Could not load symbols");
        EXPECT_STREQ(SFSymbolsLoaderModel::failureSymbolName, "exclamationmark.triangle.fill");
        EXPECT_EQ(loader->failureDescription(),
                  "Failed loading from bundle and cache is unavailable. Original error: gone");

        // The view comes back; the cache builds again and succeeds: the failure is gone.
        loader->disappear();
        // The single failure was used up by the first load, so this second run of the builder
        // yields the sample. The old error must go as well, or a loaded picker would still carry a
        // failure.
        loader->appear();
        co_await loaderSettled(loader);
        EXPECT_EQ(loader->phase(), Phase::loaded);
        EXPECT_FALSE(loader->loadError());
    });
}

TEST(SFSymbolsLoaderModel, WhatTheCacheAnswersAfterTheViewLeftIsStillKept) {
    TestRuntime::run([]() -> Task<void> {
        auto failures = std::make_shared<std::atomic<int>>(0);
        auto loader = SFSymbolsLoaderModel::make(pickerCache(), flakyBuilder(failures));
        loader->appear();
        // 300 ms falls inside the builder's one second, so the view leaves in the middle of the
        // build. If disappear() dropped the task, loaderSettled would return at once and the phase
        // would still be loading.
        co_await Concurrency::sleep(Concurrency::milliseconds(300));
        loader->disappear();
        co_await loaderSettled(loader);
        EXPECT_EQ(loader->phase(), Phase::loaded);
    });
}

TEST(ColorSymbolPickerModel, SwatchesAreTheCandidatesThenTheSystemColoursEachOnce) {
    using SwiftUI::Color;
    const std::vector<Color> system = {Color::red(),  Color::orange(), Color::yellow(), Color::green(), Color::mint(),
                                       Color::teal(), Color::cyan(),   Color::blue(),   Color::indigo(), Color::purple(),
                                       Color::pink(), Color::brown(),  Color::gray()};
    EXPECT_EQ(SFSymbols::ColorSymbolPickerModel::swatchColors({}), system);

    Color coral(Color::RGBColorSpace::sRGB, 1, 0.5, 0.3);
    auto swatches = SFSymbols::ColorSymbolPickerModel::swatchColors({coral, Color::blue(), coral});
    // Three candidates and 13 system colours make 16. The second coral and the system's own blue
    // are repeats, which leaves 14. The first occurrence wins, so blue stays in second place among
    // the candidates and red, the first system colour, follows it.
    ASSERT_EQ(swatches.size(), 14u);
    EXPECT_EQ(swatches[0], coral);
    EXPECT_EQ(swatches[1], Color::blue());
    EXPECT_EQ(swatches[2], Color::red());
    EXPECT_EQ(std::count(swatches.begin(), swatches.end(), Color::blue()), 1);

    EXPECT_TRUE(SFSymbols::ColorSymbolPickerModel::isSwatchChecked(coral, coral));
    EXPECT_FALSE(SFSymbols::ColorSymbolPickerModel::isSwatchChecked(coral, std::nullopt));
    auto settings = SFSymbols::ColorSymbolPickerModel::pickerSettings();
    EXPECT_EQ(settings.symbolPickerRenderingMode, SwiftUI::SymbolRenderingMode::hierarchical);
    EXPECT_EQ(settings.symbolColorsSetting,
              (SFSymbols::SymbolColorsSetting{Color::primary(), Color::blue(), Color::gray()}));
}

// A failed load no longer spins for ever: the symbol area shows the failure; the next presentation loads again.
TEST(ColorSymbolPickerModel, AFailedLoadShowsTheFailureAndTheNextPresentationLoadsAgain) {
    TestRuntime::run([]() -> Task<void> {
        auto cache = pickerCache();
        // Both presentations share this counter and the cache. The first load uses up the one
        // failure, so the second can succeed only if the cache builds again instead of handing
        // back the earlier error.
        auto failures = std::make_shared<std::atomic<int>>(1);
        SFSymbols::ColorSymbolPickerModel first({}, SFSymbolsLoaderModel::make(cache, flakyBuilder(failures)));
        first.appear();
        // Checked before the load is awaited: the colours do not depend on the catalogue. With no
        // candidates, just the 13 system colours are left.
        EXPECT_EQ(first.allColors().size(), 13u) << "the swatches come at once";
        co_await loaderSettled(first.loader());
        EXPECT_EQ(first.loader()->phase(), Phase::failed);
        EXPECT_FALSE(first.showsCategoryStrip());
        EXPECT_NE(first.loader()->failureDescription().find("Original error: gone"), std::string::npos);
        first.disappear();

        SFSymbols::ColorSymbolPickerModel second({}, SFSymbolsLoaderModel::make(cache, flakyBuilder(failures)));
        second.appear();
        co_await loaderSettled(second.loader());
        EXPECT_EQ(second.loader()->phase(), Phase::loaded);
        EXPECT_TRUE(second.showsCategoryStrip());
        EXPECT_EQ(second.stripCategories().size(), 1u);
    });
}

TEST(SFSymbolStyleViewModifier, TheDefaultsDrawMonochromeInThePrimaryColourAtFullValue) {
    SymbolTestSupport::SystemVersionScope system({15, 0, 0});
    SFSymbols::SymbolPickerSettings settings;
    auto image = SFSymbols::tileSymbolImage("star.fill", settings);
    EXPECT_EQ(image.renderingMode(), SwiftUI::SymbolRenderingMode::monochrome);
    EXPECT_EQ(image.variableValue(), 1.0);
    EXPECT_FALSE(image.variableValueMode());
    EXPECT_FALSE(image.colorRenderingMode());
    ASSERT_EQ(image.foregroundStyles().size(), 3u);
    EXPECT_EQ(image.foregroundStyles()[0], SwiftUI::Color::primary());

    // The tertiary colour is still set here. The styles are an ordered list, so keeping it would
    // move it into the secondary place.
    settings.symbolColorsSetting.secondaryColor.reset();
    EXPECT_EQ(SFSymbols::SFSymbolStyleViewModifier::apply(SwiftUI::Image::systemName("star"), settings).foregroundStyles(),
              std::vector<SwiftUI::Color>{SwiftUI::Color::primary()})
        << "a tertiary colour without a secondary one is dropped";
}

TEST(SFSymbolStyleViewModifier, GradientAndDrawModesTakeEffectFromMacOS26On) {
    SFSymbols::SymbolPickerSettings settings;
    settings.symbolColorRenderingModeSetting = SFSymbols::SymbolColorRenderingModeSetting::gradient;
    settings.symbolPickerVariableValueMode = SFSymbols::SymbolVariableValueModeSetting::draw;
    settings.symbolPickerVariableValue = 0.4;
    {
        // The braces end this scope before the next one sets 26.0.0. The settings stay the same in
        // both blocks, so any difference in the image comes from the system version.
        SymbolTestSupport::SystemVersionScope system({15, 6, 0});
        auto image = SFSymbols::tileSymbolImage("wifi", settings);
        EXPECT_FALSE(image.colorRenderingMode());
        EXPECT_FALSE(image.variableValueMode());
        EXPECT_EQ(image.variableValue(), 0.4) << "the value itself shapes the image on every system";
    }
    {
        SymbolTestSupport::SystemVersionScope system({26, 0, 0});
        auto image = SFSymbols::tileSymbolImage("wifi", settings);
        EXPECT_EQ(image.colorRenderingMode(), SwiftUI::SymbolColorRenderingMode::gradient);
        EXPECT_EQ(image.variableValueMode(), SwiftUI::SymbolVariableValueMode::draw);
        // The preview ignores both unless its switches say otherwise.
        auto preview = SFSymbols::previewSymbolImage("wifi", settings, SwiftUI::Color::red());
        // The preview is drawn in the colour passed in, here red, and not in the colours from the
        // settings. Each switch set below lets its own part of the settings through.
        EXPECT_FALSE(preview.variableValue());
        EXPECT_FALSE(preview.renderingMode());
        EXPECT_EQ(preview.foregroundStyles(), std::vector<SwiftUI::Color>{SwiftUI::Color::red()});
        settings.symbolPickerPreviewUsesRenderingMode = true;
        settings.symbolPickerPreviewUsesVariableValue = true;
        preview = SFSymbols::previewSymbolImage("wifi", settings, SwiftUI::Color::red());
        EXPECT_EQ(preview.variableValue(), 0.4);
        EXPECT_EQ(preview.variableValueMode(), SwiftUI::SymbolVariableValueMode::draw);
        EXPECT_EQ(preview.renderingMode(), SwiftUI::SymbolRenderingMode::monochrome);
    }
    using SFSymbols::SymbolBackgroundSetting;
    EXPECT_EQ(SFSymbols::tileColorScheme(SymbolBackgroundSetting::dark, SwiftUI::ColorScheme::light),
              SwiftUI::ColorScheme::dark);
    // The default background takes over the surrounding scheme. Dark is passed in because a result
    // fixed to light would otherwise go unnoticed.
    EXPECT_EQ(SFSymbols::tileColorScheme(SymbolBackgroundSetting::defaultBackground, SwiftUI::ColorScheme::dark),
              SwiftUI::ColorScheme::dark);
    EXPECT_EQ(SFSymbols::symbolBackgroundTitle(SymbolBackgroundSetting::light), "Light");
}

TEST(SFSymbolsGridLayout, ItemsFillTheWidthAndKeepTheirProportions) {
    SFSymbols::SFSymbolsGridLayout popover{14, {51, 41}, 10, 12};
    // The numbers follow from 14 points of padding on each side, a gap of 10 and a preferred width
    // of 51. 320 - 28 leaves 292, and (292 + 10) / (51 + 10) = 4.95 gives 4 columns. Their three
    // gaps take 30, so an item gets 262 / 4 = 65.5, cut to 65. Height and corner radius grow by 65
    // / 51: 41 becomes 52 and 12 becomes 15.
    EXPECT_EQ(popover.columns(320), 4);
    EXPECT_EQ(popover.itemWidth(320), 65);
    EXPECT_EQ(popover.itemSize(65).height, 52);
    EXPECT_EQ(popover.cornerRadius(65), 15);
    // Before the first measurement, the preferred size.
    EXPECT_EQ(popover.itemSize(std::nullopt).width, 51);
    EXPECT_EQ(popover.itemSize(std::nullopt).height, 41);
    // A width of 0 counts as not yet measured and gives the preferred width, not the one-point
    // minimum.
    EXPECT_EQ(popover.itemWidth(0), 51);
    // Narrower than one item: one column, never below a point.
    EXPECT_EQ(popover.columns(40), 1);
    EXPECT_EQ(popover.itemWidth(40), 12);
    // The padding alone needs 28, so 20 - 28 = -8 is raised to 1.
    EXPECT_EQ(popover.itemWidth(20), 1);
    SFSymbols::SFSymbolsGridLayout colour{0, {38, 38}, 6, 8};
    // Without padding, (284 + 6) / (38 + 6) = 6.59 gives 6 columns, and (284 - 5 * 6) / 6 = 42.33
    // gives a width of 42.
    EXPECT_EQ(colour.columns(284), 6);
    EXPECT_EQ(colour.itemWidth(284), 42);
}

TEST(CategoryFilterDragScrolling, TheRowFollowsTheHorizontalDragAndStopsAtBothEnds) {
    // The arguments of update are the translation, the current origin, the row's width and the
    // visible width. Dragging right lowers the origin: 100 - 20 = 80.
    SFSymbols::CategoryFilterDragScrolling drag;
    // Mostly vertical: nothing moves and no start is taken.
    EXPECT_FALSE(drag.update({3, 8}, {100, 0}, 600, 300));
    EXPECT_FALSE(drag.dragStartOrigin);
    // Turning horizontal: the start is taken now and the whole horizontal translation applies.
    EXPECT_EQ(drag.update({20, 8}, {100, 0}, 600, 300), (CGPoint{80, 0}));
    // The translation counts from the start of the drag, where the origin was 100. 100 + 500 = 600
    // is cut to the furthest origin, 600 - 300 = 300; below, 100 - 500 = -400 is raised to 0.
    EXPECT_EQ(drag.update({-500, 0}, {80, 0}, 600, 300), (CGPoint{300, 0})) << "stops at the far end";
    EXPECT_EQ(drag.update({500, 0}, {300, 0}, 600, 300), (CGPoint{0, 0})) << "stops at the start";
    // Forgets the start, so that the next drag takes its own. In the last case the limit 200 - 300
    // would be negative, and the origin stays at 0.
    drag.end();
    EXPECT_FALSE(drag.dragStartOrigin);
    // A row narrower than the visible area never moves.
    EXPECT_EQ(drag.update({-50, 0}, {0, 0}, 200, 300), (CGPoint{0, 0}));
}

} // namespace PickerModelsTests
