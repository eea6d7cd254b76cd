/*
 * Drives an SFSymbolPickerGridModel as a picker view would, through appear, text, filter and
 * selection calls, and checks which symbols it ends up showing, where it asks to scroll and when
 * it ticks. Each test builds a GridHarness, whose callbacks give the grid a selection to read and
 * write and collect its scroll targets. Text and filter changes start searches that finish later,
 * so a test awaits settled() before it reads the list; what it checks without waiting is what the
 * model must answer at once.
 */
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/Simulator/Machine.hpp"
#include "SFSymbols/Catalog/SFSymbols.hpp"
#include "SFSymbols/Picker/SFSymbolPickerGridModel.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace SFSymbolPickerGridModelTests {

namespace {

using Concurrency::Task;
using Concurrency::TestRuntime;
using SFSymbols::SFSymbol;
using SFSymbols::SFSymbolCategory;
using SFSymbols::SFSymbolCategoryFilter;
using SFSymbols::SFSymbolPickerGridModel;
using Catalog = SFSymbols::SFSymbols;
using ScrollKind = SFSymbolPickerGridModel::ScrollTarget::Kind;

// The name doubles as the id. Keys come before terms here, the reverse of the SFSymbol
// initialiser, so the two moves must stay crossed.
SFSymbol gridSymbol(const std::string& name, std::vector<std::string> keys, std::vector<std::string> terms = {}) {
    return SFSymbol{name, name, std::move(terms), std::move(keys)};
}

// A small catalogue with two categories that overlap.
std::vector<SFSymbol> gridCatalogue() {
    // The entries are built to collide: "sta" starts five names and the term "stay", while "stab"
    // and "stai" leave one hit each. Reordering or adding entries can change the lists and the tie
    // order expected below.
    return {
        gridSymbol("star", {"shapes"}),           gridSymbol("star.fill", {"shapes"}),
        gridSymbol("stab.fill", {"home"}),        gridSymbol("stairs", {"home"}),
        gridSymbol("house", {"home"}, {"stay"}), gridSymbol("one", {"home"}, {"xbc"}),
        gridSymbol("two", {"home"}, {"bbc"}),    gridSymbol("starfish", {"shapes", "home"}),
    };
}

// The category's own symbol list is empty, so a filtered result can only come from matching the
// key against each symbol's keys.
SFSymbolCategoryFilter gridCategory(const std::string& key) {
    return SFSymbolCategoryFilter::category(SFSymbolCategory{key, key, gridSymbol(key, {}), {}});
}

std::vector<std::string> gridNames(const std::vector<SFSymbol>& symbols) {
    std::vector<std::string> names;
    for (const auto& symbol : symbols) {
        names.push_back(symbol.name);
    }
    return names;
}

// A grid over the catalogue with its selection in a local value and its scrolls recorded.
struct GridHarness {
    std::optional<std::string> chosen;
    std::vector<SFSymbolPickerGridModel::ScrollTarget> scrolls;
    std::shared_ptr<SFSymbolPickerGridModel> grid;

    // Both callbacks and the scroll handler capture this, so a harness must stay where it was
    // constructed. The starting selection is stored before the grid is made, so the grid can read
    // it from the beginning.
    explicit GridHarness(std::vector<SFSymbol> symbols = gridCatalogue(), std::optional<std::string> selected = std::nullopt)
        : chosen(std::move(selected)) {
        grid = SFSymbolPickerGridModel::make(
            SFSymbols::SymbolSelection{[this] { return chosen; }, [this](std::optional<std::string> name) { chosen = name; }},
            std::move(symbols), SFSymbolCategoryFilter::all(), "", std::nullopt,
            SFSymbolPickerGridModel::Configuration{14, {51, 41}, 10, 12});
        grid->onScroll = [this](const SFSymbolPickerGridModel::ScrollTarget& target) { scrolls.push_back(target); };
    }

    // Takes the task that is current at the time of the call, or returns at once when there is
    // none. Call it after the last change whose result matters.
    Task<void> settled() {
        if (auto task = grid->searchTask()) {
            co_await task->value();
        }
    }
};

} // namespace

TEST(SFSymbolPickerGridModel, ShowsTheCategoryListOrTheHitsOrThePlaceholder) {
    TestRuntime::run([]() -> Task<void> {
        GridHarness harness;
        auto& grid = *harness.grid;
        grid.appear();
        co_await harness.settled();
        EXPECT_EQ(grid.currentSymbols(), gridCatalogue());

        grid.setSearchText("   ");
        co_await harness.settled();
        EXPECT_FALSE(grid.showsPlaceholder()) << "spaces are no search";
        EXPECT_EQ(grid.currentSymbols(), gridCatalogue());

        // Normalised to "zztop", which no name or term contains. The description still shows the
        // text as typed, with its space.
        grid.setSearchText("zz top");
        co_await harness.settled();
        EXPECT_TRUE(grid.currentSymbols().empty());
        EXPECT_TRUE(grid.showsPlaceholder());
        EXPECT_EQ(SFSymbolPickerGridModel::placeholderTitle(), "No Symbols");
        EXPECT_EQ(grid.placeholderDescription(), "No results found for \u201Dzz top\u201D");

        // The check comes before the wait because the placeholder has to follow the current text
        // and not linger until the next search returns.
        grid.setSearchText("");
        EXPECT_FALSE(grid.showsPlaceholder()) << "an emptied text is no search, at once";
        co_await harness.settled();
        EXPECT_EQ(grid.currentSymbols(), gridCatalogue());

        grid.setCategoryFilter(gridCategory("shapes"));
        co_await harness.settled();
        EXPECT_EQ(gridNames(grid.currentSymbols()), (std::vector<std::string>{"star", "star.fill", "starfish"}));
    });
}

// Narrowing reads the last kept result only when it was made for this filter and symbols and the new text extends
// its text; each case ends with exactly what a full search gives.
TEST(SFSymbolPickerGridModel, NarrowingAlwaysEndsWithWhatAFullSearchGives) {
    // Only a settle step suspends. Text and filter steps in a row run back to back, so the later
    // one arrives while the earlier search is still unanswered.
    struct Step {
        enum Kind { text, filter, settle } kind;
        std::string value;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    // Each list of steps leaves a tempting but wrong result to narrow. In the first, the hits for
    // "sta" in shapes lack stab.fill, which has only the key home. In the second and third, the
    // hits for "star" contain neither stab.fill nor stairs, and "stab" and "stai" do not extend
    // "star". In the last, "b" puts two before one, and "bc" has to bring back the catalogue
    // order.
    const Case cases[] = {
        {"a category change whose search has not returned, then a letter",
         {{Step::filter, "shapes"},
          {Step::text, "sta"},
          {Step::settle, ""},
          {Step::filter, "home"},
          {Step::text, "stab"},
          {Step::settle, ""}}},
        {"a deleted letter, then another letter before the search returned",
         {{Step::text, "star"}, {Step::settle, ""}, {Step::text, "sta"}, {Step::text, "stab"}, {Step::settle, ""}}},
        {"a dropped result in between",
         {{Step::text, "star"}, {Step::settle, ""}, {Step::text, "sta"}, {Step::text, "stai"}, {Step::settle, ""}}},
        {"ties by search term keep catalogue order after narrowing",
         {{Step::text, "b"}, {Step::settle, ""}, {Step::text, "bc"}, {Step::settle, ""}}},
    };
    for (const auto& sample : cases) {
        TestRuntime::run([&]() -> Task<void> {
            GridHarness harness;
            auto& grid = *harness.grid;
            grid.appear();
            co_await harness.settled();
            for (const auto& step : sample.steps) {
                if (step.kind == Step::text) {
                    grid.setSearchText(step.value);
                } else if (step.kind == Step::filter) {
                    grid.setCategoryFilter(gridCategory(step.value));
                } else {
                    co_await harness.settled();
                }
            }
            // The expectation is computed from the model's own final text and filter, so a new
            // case needs nothing but its steps.
            EXPECT_EQ(gridNames(grid.currentSymbols()),
                      gridNames(Catalog::search(grid.searchText(), grid.categoryFilter(), gridCatalogue())))
                << sample.what;
        });
    }
    // The tie case's order: "two" ranks better for "b", but for "bc" both match by term at rank 8.
    EXPECT_EQ(gridNames(Catalog::search("bc", SFSymbolCategoryFilter::all(), gridCatalogue())),
              (std::vector<std::string>{"one", "two"}));
}

TEST(SFSymbolPickerGridModel, TheFirstListCentresTheSelectionAndLaterListsStartAtTheTop) {
    TestRuntime::run([]() -> Task<void> {
        GridHarness harness(gridCatalogue(), "starfish");
        auto& grid = *harness.grid;
        grid.appear();
        co_await harness.settled();
        // EXPECT with at() is used because a fatal gtest assertion expands to a plain return,
        // which a coroutine may not contain; at() throws if the scroll is missing.
        EXPECT_EQ(harness.scrolls.size(), 1u);
        EXPECT_EQ(harness.scrolls.at(0), (SFSymbolPickerGridModel::ScrollTarget{ScrollKind::centerSymbol, "starfish"}));
        EXPECT_TRUE(grid.didPerformInitialScroll());

        // The selected starfish is in home as well, so it could be centred again; the scroll to
        // the top shows that only the first list is centred.
        grid.setCategoryFilter(gridCategory("home"));
        co_await harness.settled();
        EXPECT_EQ(harness.scrolls.size(), 2u);
        EXPECT_EQ(harness.scrolls.at(1), (SFSymbolPickerGridModel::ScrollTarget{ScrollKind::top, "top"}));

        // A list equal to the one shown changes nothing, not even the scroll.
        grid.setSearchText(" ");
        co_await harness.settled();
        EXPECT_EQ(harness.scrolls.size(), 2u);

        // Leaving keeps the list and the flag; coming back shows that list at the top.
        grid.disappear();
        grid.appear();
        co_await harness.settled();
        EXPECT_EQ(harness.scrolls.back().kind, ScrollKind::top);
    });
    TestRuntime::run([]() -> Task<void> {
        // With no tile to centre, the first list falls back to the top.
        GridHarness unselected(gridCatalogue(), "not.in.the.list");
        unselected.grid->appear();
        co_await unselected.settled();
        EXPECT_EQ(unselected.scrolls.size(), 1u);
        EXPECT_EQ(unselected.scrolls.at(0).kind, ScrollKind::top);
    });
}

TEST(SFSymbolPickerGridModel, EveryChangeOfTheSelectionTicksOnceAndAClickNeverClearsIt) {
    auto machine = Simulator::Machine::make();
    // Installed before the grid is used, so that its haptic requests are counted on this machine.
    Simulator::Machine::Installation installed(machine);
    GridHarness harness(gridCatalogue(), "star");
    auto& grid = *harness.grid;
    grid.selectSymbol("house");
    EXPECT_EQ(harness.chosen, "house");
    grid.selectSymbol("house");
    EXPECT_EQ(harness.chosen, "house") << "clicking the chosen tile keeps it";
    EXPECT_EQ(machine->haptics().requests().size(), 1u);
    // The selection changes behind the grid's back. The first call notices house becoming stairs
    // and ticks, the second finds nothing new, so the count goes from 1 to 2.
    harness.chosen = "stairs";
    grid.selectionMayHaveChanged();
    grid.selectionMayHaveChanged();
    EXPECT_EQ(machine->haptics().requests().size(), 2u);

    std::string name = "star";
    auto binding = SFSymbols::SymbolSelection::nonOptional([&] { return name; }, [&](std::string next) { name = next; });
    // A binding to a plain string has no way to hold "no selection", so setting nullopt leaves the
    // old name in place.
    binding.set(std::nullopt);
    EXPECT_EQ(name, "star");
    binding.set("house");
    EXPECT_EQ(binding.get(), "house");
}

} // namespace SFSymbolPickerGridModelTests
