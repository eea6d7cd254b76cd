#include "SFSymbols/Views/CategoryFilterMouseDragSupport.hpp"
#include "SFSymbols/Views/CategoryFilterSafeAreaBarViewModifier.hpp"
#include "SFSymbols/Views/SFSymbolCategoryFilterPicker.hpp"
#include "SFSymbols/Views/tests/SymbolViewTestSupport.hpp"

#include <QAbstractScrollArea>
#include <QFrame>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

namespace CategoryStripViewTests {

using namespace SymbolViewTestSupport;
using Concurrency::Task;
using SFSymbols::CategoryFilterSafeAreaBarViewModifier;
using SFSymbols::SFSymbolCategory;
using SFSymbols::SFSymbolCategoryFilter;
using SFSymbols::SFSymbolCategoryFilterPicker;

// Twelve categories with real icons: 13 items of 35 points, wider than the 200-point strip.
std::vector<SFSymbolCategory> stripCategories() {
    std::vector<SFSymbolCategory> categories;
    for (const auto* icon : {"star", "heart", "house", "folder", "trash", "globe", "moon", "link", "keyboard",
                             "macwindow", "pin.fill", "plus"}) {
        categories.push_back(SFSymbolCategory{icon, icon, viewSymbol(icon, {}), {}});
    }
    return categories;
}

// The strip in a 200-point host with its selection in a local value.
struct StripHost {
    std::shared_ptr<SFSymbolCategoryFilter> chosen;
    QWidget host;
    SFSymbolCategoryFilterPicker* strip = nullptr;

    explicit StripHost(std::vector<SFSymbolCategory> categories,
                       SFSymbolCategoryFilter initial = SFSymbolCategoryFilter::all())
        : chosen(std::make_shared<SFSymbolCategoryFilter>(std::move(initial))) {
        strip = new SFSymbolCategoryFilterPicker(
            std::move(categories), SwiftUI::Binding<SFSymbolCategoryFilter>::stored(chosen), &host);
        strip->setGeometry(0, 0, 200, SFSymbolCategoryFilterPicker::stripHeight);
        host.resize(200, SFSymbolCategoryFilterPicker::stripHeight);
    }
    QScrollBar* bar() const { return strip->scrollView()->horizontalScrollBar(); }
};

class SFSymbolCategoryFilterPickerTest : public SymbolViewTest {};

TEST_F(SFSymbolCategoryFilterPickerTest, ItemsAreAllThenTheCategoriesAndAnUnknownSelectionHasNoHighlight) {
    run([&]() -> Task<void> {
        StripHost empty({});
        auto filters = empty.strip->filters();
        EXPECT_EQ(filters.size(), 1u);
        EXPECT_EQ(SFSymbolCategoryFilterPicker::symbolName(filters.front()), "square.grid.2x2");
        EXPECT_EQ(empty.strip->height(), 35);

        auto categories = stripCategories();
        StripHost strip(categories);
        EXPECT_EQ(strip.strip->filters().size(), categories.size() + 1);
        EXPECT_EQ(SFSymbolCategoryFilterPicker::symbolName(strip.strip->filters()[3]), "house");
        EXPECT_EQ(strip.strip->filters()[3].id(), "category:house");
        EXPECT_EQ(strip.strip->indicatorRect(), QRect(4, 4, 28, 28));
        EXPECT_EQ(strip.strip->labelOpacity(0), 1.0);
        EXPECT_EQ(strip.strip->labelOpacity(1), 0.8);

        StripHost unknown(categories, SFSymbolCategoryFilter::category(
                                          SFSymbolCategory{"gone", "gone", viewSymbol("x", {}), {}}));
        unknown.host.show();
        co_await settle();
        EXPECT_FALSE(unknown.strip->indicatorRect().has_value());
        for (std::size_t index = 0; index < unknown.strip->filters().size(); ++index) {
            EXPECT_EQ(unknown.strip->labelOpacity(index), 0.8);
        }
        EXPECT_TRUE(unknown.strip->didScrollToSelection());
        EXPECT_EQ(unknown.bar()->value(), 0) << "no such item: the strip stays where it is";
        EXPECT_FALSE(unknown.strip->scrollView()->horizontalScrollBar()->isVisible()) << "no scroll bars";

        // Light and dark highlights.
        EXPECT_EQ(SFSymbolCategoryFilterPicker::SelectionIndicator::fill(SwiftUI::ColorScheme::light),
                  QColor::fromRgbF(0, 0, 0, 0.1));
        EXPECT_EQ(SFSymbolCategoryFilterPicker::SelectionIndicator::fill(SwiftUI::ColorScheme::dark),
                  QColor::fromRgbF(1, 1, 1, 0.15));
    });
}

TEST_F(SFSymbolCategoryFilterPickerTest,
       TheFirstAppearanceCentresTheSelectionOnceAndLaterChangesNeverScroll) {
    run([&]() -> Task<void> {
        auto categories = stripCategories();
        StripHost strip(categories, SFSymbolCategoryFilter::category(categories[8]));
        strip.host.show();
        co_await settle();
        EXPECT_TRUE(strip.strip->didScrollToSelection());
        // Item 9 is centred: its middle at 9 × 35 + 17 = 332, minus half the viewport.
        EXPECT_EQ(strip.bar()->value(), 332 - strip.strip->scrollView()->viewport()->width() / 2);
        writePNG(strip.host, "SFSymbolCategoryFilterPicker");

        auto before = haptics();
        int scrolled = strip.bar()->value();
        // The parent chooses the first item: the highlight springs there from item 9, the strip does not scroll.
        const QRect onNine(9 * 35 + 4, 4, 28, 28);
        EXPECT_EQ(strip.strip->indicatorRect(), onNine);
        *strip.chosen = SFSymbolCategoryFilter::all();
        strip.strip->selectionMayHaveChanged();
        EXPECT_EQ(strip.strip->indicatorRect(), onNine) << "it starts where it stood";
        EXPECT_TRUE(strip.strip->isIndicatorMoving());
        co_await advance(Concurrency::milliseconds(40));
        auto partWay = strip.strip->indicatorRect();
        CO_ASSERT_TRUE(partWay.has_value());
        EXPECT_LT(partWay->x(), onNine.x() - 20);
        EXPECT_GT(partWay->x(), 4 + 20);
        EXPECT_EQ(partWay->y(), 4);
        co_await advance(Concurrency::milliseconds(400));
        EXPECT_EQ(strip.strip->indicatorRect(), QRect(4, 4, 28, 28));
        EXPECT_FALSE(strip.strip->isIndicatorMoving()) << "at rest, no frames";
        EXPECT_EQ(strip.bar()->value(), scrolled);
        EXPECT_EQ(haptics(), before + 1);

        // A click on an item selects it and ticks; clicking it again writes the same filter without a tick.
        auto item = strip.strip->itemRect(10).center();
        click(strip.strip->row(), item);
        EXPECT_EQ(*strip.chosen, SFSymbolCategoryFilter::category(categories[9]));
        EXPECT_EQ(haptics(), before + 2);
        click(strip.strip->row(), item);
        EXPECT_EQ(haptics(), before + 2);
        EXPECT_EQ(strip.bar()->value(), scrolled);
    });
}

class CategoryFilterMouseDragSupportTest : public SymbolViewTest {
protected:
    // A press at `from`, moves through `path`, then a release at the last point; the points are the row's at
    // the press (the pointer's path on screen), wherever the row scrolls meanwhile.
    static void drag(QWidget* row, QPoint from, const std::vector<QPoint>& path) {
        QTest::mousePress(row, Qt::LeftButton, Qt::NoModifier, from);
        auto origin = row->mapToGlobal(QPointF(0, 0));
        for (const auto& point : path) {
            auto global = origin + QPointF(point);
            QMouseEvent move(QEvent::MouseMove, row->mapFromGlobal(global), global, Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(row, &move);
        }
        auto last = path.empty() ? from : path.back();
        QTest::mouseRelease(row, Qt::LeftButton, Qt::NoModifier,
                            row->mapFromGlobal(origin + QPointF(last)).toPoint());
        QCoreApplication::processEvents();
    }
};

TEST_F(CategoryFilterMouseDragSupportTest,
       TheRowFollowsAHorizontalDragAndStopsAtTheEndsWhileAShortPressStaysAClick) {
    run([&]() -> Task<void> {
        auto categories = stripCategories();
        StripHost strip(categories);
        auto* support = strip.strip->dragSupport();
        EXPECT_EQ(support->reference()->scrollView.data(), nullptr) << "not yet in a window";
        strip.host.show();
        co_await settle();
        EXPECT_EQ(support->reference()->scrollView.data(), strip.strip->scrollView());
        EXPECT_TRUE(support->readerView()->testAttribute(Qt::WA_TransparentForMouseEvents))
            << "the reader never takes a hit";
        auto* row = strip.strip->row();
        int maxX = strip.bar()->maximum();
        EXPECT_EQ(maxX, 13 * 35 - strip.strip->scrollView()->viewport()->width());

        // Dragging to the left by 40 points reveals the items to the right; the release selects nothing.
        drag(row, QPoint(100, 17), {QPoint(90, 17), QPoint(60, 17)});
        EXPECT_EQ(strip.bar()->value(), 40);
        EXPECT_EQ(*strip.chosen, SFSymbolCategoryFilter::all());

        // Past the end it stops there; back past the start it stops at 0.
        drag(row, QPoint(300, 17), {QPoint(-400, 17)});
        EXPECT_EQ(strip.bar()->value(), maxX);
        drag(row, QPoint(100, 17), {QPoint(1000, 17)});
        EXPECT_EQ(strip.bar()->value(), 0);

        // Mostly vertical: nothing moves, nothing is chosen. Turning horizontal, the whole horizontal way
        // counts.
        drag(row, QPoint(100, 5), {QPoint(96, 30)});
        EXPECT_EQ(strip.bar()->value(), 0);
        EXPECT_EQ(*strip.chosen, SFSymbolCategoryFilter::all());
        drag(row, QPoint(100, 5), {QPoint(97, 30), QPoint(60, 30)});
        EXPECT_EQ(strip.bar()->value(), 40);

        // A press that moves less than five points is a click on the item.
        drag(row, QPoint(50, 17), {QPoint(53, 18)});
        EXPECT_EQ(*strip.chosen, SFSymbolCategoryFilter::category(categories[0]));

        // Out of the window, a drag does nothing.
        strip.host.hide();
        co_await settle();
        EXPECT_EQ(support->reference()->scrollView.data(), nullptr);
    });
}

TEST_F(CategoryFilterMouseDragSupportTest, ARowNarrowerThanItsViewDoesNotMove) {
    run([&]() -> Task<void> {
        StripHost strip({});
        strip.host.show();
        co_await settle();
        drag(strip.strip->row(), QPoint(20, 17), {QPoint(-100, 17)});
        EXPECT_EQ(strip.bar()->value(), 0);
    });
}

class CategoryFilterSafeAreaBarViewModifierTest : public SymbolViewTest {};

TEST_F(CategoryFilterSafeAreaBarViewModifierTest,
       ABarInTheSafeAreaFromMacOS26AnInsetWithDividerAndMaterialBefore) {
    struct Case {
        Foundation::OperatingSystemVersion system;
        bool safeAreaBar;
    };
    for (auto test : {Case{{15, 6, 0}, false}, Case{{26, 0, 0}, true}}) {
        SCOPED_TRACE(test.system.majorVersion);
        SymbolTestSupport::SystemVersionScope system(test.system);
        run([&]() -> Task<void> {
            auto* content = new QLabel(QStringLiteral("content"));
            auto* strip = new QLabel(QStringLiteral("strip"));
            CategoryFilterSafeAreaBarViewModifier modifier(content, strip, true);
            modifier.resize(300, 400);
            modifier.show();
            co_await settle();
            EXPECT_EQ(modifier.usesSafeAreaBar(), test.safeAreaBar);
            EXPECT_EQ(modifier.divider() != nullptr, !test.safeAreaBar);
            CO_ASSERT_TRUE(modifier.bar() != nullptr);
            EXPECT_TRUE(strip->isVisible());
            EXPECT_EQ(modifier.bar()->geometry().bottom(), 399) << "docked at the bottom edge";
            if (test.safeAreaBar) {
                EXPECT_EQ(content->height(), 400) << "the content passes beneath the bar";
            } else {
                EXPECT_LT(content->height(), 400) << "the inset takes its height from the content";
            }
            EXPECT_EQ(modifier.barOpacity(), 1);
            // Off: it fades out linearly over 0.15 s in its place, then leaves.
            modifier.setBarEnabled(false);
            EXPECT_EQ(modifier.bar(), nullptr);
            co_await advance(Concurrency::milliseconds(75));
            EXPECT_NEAR(modifier.barOpacity(), 0.5, 0.1);
            EXPECT_TRUE(strip->isVisible()) << "still fading";
            co_await advance(Concurrency::milliseconds(100));
            EXPECT_EQ(modifier.barOpacity(), 0);
            EXPECT_FALSE(strip->isVisible());
            EXPECT_EQ(content->height(), 400);
            // On again: it fades in.
            modifier.setBarEnabled(true);
            co_await advance(Concurrency::milliseconds(50));
            EXPECT_TRUE(strip->isVisible());
            EXPECT_NEAR(modifier.barOpacity(), 1.0 / 3, 0.1);
            co_await advance(Concurrency::milliseconds(120));
            EXPECT_EQ(modifier.barOpacity(), 1);
        });
    }
}

} // namespace CategoryStripViewTests
