#pragma once

#include "Platform/AppKit/Views/tests/ViewTestSupport.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "SFSymbols/Catalog/SFSymbols.hpp"
#include "SFSymbols/Catalog/SFSymbolsCatalogCache.hpp"
#include "SFSymbols/Picker/SFSymbolsLoaderModel.hpp"
#include "SFSymbols/Views/SFSymbolPickerGrid.hpp"
#include "SFSymbols/tests/SymbolTestSupport.hpp"

#include <QPoint>
#include <QTest>
#include <QWidget>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

// What the picker widgets' tests share: a simulated Mac with the glyph bundle, catalogues served from memory
// or built from the bundle, loaders on a private cache, clicks and PNGs.
namespace SymbolViewTestSupport {

using Catalog = SFSymbols::SFSymbols;

inline SFSymbols::SFSymbol viewSymbol(const std::string& name, std::vector<std::string> keys) {
    return SFSymbols::SFSymbol{name, name, {}, std::move(keys)};
}

// A small catalogue of real glyphs in two categories.
inline Catalog viewCatalog() {
    std::vector<SFSymbols::SFSymbol> symbols{
        viewSymbol("star", {"shapes"}),  viewSymbol("star.fill", {"shapes"}),
        viewSymbol("heart", {"shapes"}), viewSymbol("heart.fill", {"shapes"}),
        viewSymbol("house", {"home"}),   viewSymbol("folder", {"home"}),
        viewSymbol("trash", {"home"}),   viewSymbol("globe", {"home"}),
    };
    auto inCategory = [&](const std::string& key) {
        std::vector<SFSymbols::SFSymbol> members;
        for (const auto& symbol : symbols) {
            if (std::find(symbol.categories.begin(), symbol.categories.end(), key) !=
                symbol.categories.end()) {
                members.push_back(symbol);
            }
        }
        return members;
    };
    return Catalog{
        symbols,
        {SFSymbols::SFSymbolCategory{"shapes", "shapes", viewSymbol("star", {}), inCategory("shapes")},
         SFSymbols::SFSymbolCategory{"home", "home", viewSymbol("house", {}), inCategory("home")}}};
}

// Yields `catalog` after `delay` on the virtual clock.
inline SFSymbols::SFSymbolsCatalogCache::Builder
catalogBuilder(Catalog catalog, Concurrency::Duration delay = Concurrency::seconds(1)) {
    return [catalog, delay]() -> Concurrency::Task<Catalog> {
        co_await Concurrency::sleep(delay);
        co_return catalog;
    };
}

inline constexpr const char* viewLoadFailure =
    "Failed loading from bundle and cache is unavailable. Original error: the glyph bundle is gone";

inline SFSymbols::SFSymbolsCatalogCache::Builder failingBuilder() {
    return []() -> Concurrency::Task<Catalog> {
        co_await Concurrency::sleep(Concurrency::seconds(1));
        throw std::runtime_error(viewLoadFailure);
    };
}

inline std::shared_ptr<SFSymbols::SFSymbolsCatalogCache> viewCache() {
    return SFSymbols::SFSymbolsCatalogCache::make(SymbolTestSupport::freshFolder("views-cache"),
                                                  "macOS-15.0.0");
}

inline std::shared_ptr<SFSymbols::SFSymbolsLoaderModel>
loaderWith(SFSymbols::SFSymbolsCatalogCache::Builder builder) {
    return SFSymbols::SFSymbolsLoaderModel::make(viewCache(), std::move(builder));
}

// The catalogue the build's glyph bundle gives, read through the real provider after a second.
inline SFSymbols::SFSymbolsCatalogCache::Builder shippedBuilder() {
    return []() -> Concurrency::Task<Catalog> {
        co_await Concurrency::sleep(Concurrency::seconds(1));
        auto load = Catalog::loadFromCoreGlyphs();
        co_return co_await std::move(load);
    };
}

// A widget test on the simulated Mac: lets queued jobs, the virtual clock and Qt events run.
class SymbolViewTest : public ViewTestSupport::ViewTest {
protected:
    // Advances the virtual clock by `duration`, letting Qt events run on the way.
    static Concurrency::Task<void> advance(Concurrency::Duration duration) {
        co_await Concurrency::sleep(duration);
        co_await settle();
    }
    static void click(QWidget* widget, QPoint point) {
        QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, point);
        QCoreApplication::processEvents();
    }
    // Waits for the grid's search under way, then lets the view re-read its list.
    static Concurrency::Task<void> searched(SFSymbols::SFSymbolPickerGrid* grid) {
        if (const auto& task = grid->model()->searchTask()) {
            auto handle = *task;
            co_await handle.value();
        }
        co_await settle();
    }
    std::size_t haptics() const { return machine->haptics().requests().size(); }

    // A PNG of the widget next to the test program.
    static void writePNG(QWidget& widget, const std::string& name) {
        std::filesystem::path folder = DESKLOOM_TEST_OUTPUT_DIR;
        auto image = widget.grab().toImage();
        EXPECT_FALSE(image.isNull());
        EXPECT_TRUE(image.save(QString::fromStdString((folder / (name + ".png")).string()))) << name;
    }
};

} // namespace SymbolViewTestSupport
