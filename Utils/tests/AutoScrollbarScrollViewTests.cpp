#include "Platform/AppKit/Views/tests/ViewTestSupport.hpp"
#include "Utils/Views/AutoScrollbarMetrics.hpp"
#include "Utils/Views/AutoScrollbarScrollView.hpp"

#include <QHBoxLayout>
#include <QPointer>

#include <filesystem>

namespace AutoScrollbarScrollViewTests {

using namespace ViewTestSupport;
using Concurrency::Task;
using Utils::AutoScrollbarMetrics;

// A 250-point scroll view at (20, 20) of a window, over a strip of ten 100 × 40 tiles named "tile0"…"tile9".
class AutoScrollbarScrollView : public ViewTest {
protected:
    void makeWindow() {
        window = NSWindow::make(CGRectMake(200, 200, 400, 200), NSWindowStyleMaskBorderless);
        window->setBackgroundColor(NSColor::colorWithWhite(0.95, 1));
        auto* root = new QWidget();
        view = new Utils::AutoScrollbarScrollView(
            [this] {
                strip = new QWidget();
                auto* row = new QHBoxLayout(strip);
                row->setContentsMargins(0, 0, 0, 0);
                row->setSpacing(0);
                for (int index = 0; index < 10; ++index) {
                    auto* tile = new QWidget();
                    tile->setObjectName(QStringLiteral("tile%1").arg(index));
                    tile->setFixedSize(100, 40);
                    tile->setAutoFillBackground(true);
                    QPalette palette = tile->palette();
                    palette.setColor(QPalette::Window, QColor::fromHsv(index * 36, 120, 230));
                    tile->setPalette(palette);
                    row->addWidget(tile);
                }
                return strip;
            },
            root);
        view->setGeometry(20, 20, 250, 56);
        NSWindowSetContentView(*window, root);
        window->orderFront();
    }
    Task<void> pointerTo(double x, double y) {
        machine->input().movePointer(pointIn(*window, x, y));
        co_await settle();
    }
    double offset() const { return view->scrollView()->contentView()->bounds().origin.x; }
    // Lets the scrollbar's spring come to rest.
    static Task<void> springSettles() { co_await Concurrency::sleep(Concurrency::milliseconds(300)); }

    std::shared_ptr<NSWindow> window;
    Utils::AutoScrollbarScrollView* view = nullptr;
    QWidget* strip = nullptr;
};

TEST_F(AutoScrollbarScrollView, ThumbAndTrackOfContent1000WideIn250) {
    AutoScrollbarMetrics metrics{CGRectMake(0, 0, 1000, 40), 250, 250 - 2 * 8};
    EXPECT_TRUE(metrics.overflows());
    EXPECT_DOUBLE_EQ(metrics.thumbWidth(), 58.5);
    EXPECT_DOUBLE_EQ(metrics.freeTrack(), 175.5);
    EXPECT_DOUBLE_EQ(metrics.thumbOffset(), 0);
    metrics.contentFrame.origin.x = -750;
    EXPECT_DOUBLE_EQ(metrics.progress(), 1);
    EXPECT_DOUBLE_EQ(metrics.thumbOffset() + metrics.thumbWidth(), 234);
    metrics.contentFrame.origin.x = -375;
    EXPECT_DOUBLE_EQ(metrics.progress(), 0.5);
    // Rubber-banding past either end keeps the thumb inside the track.
    metrics.contentFrame.origin.x = 20;
    EXPECT_DOUBLE_EQ(metrics.progress(), 0);
    metrics.contentFrame.origin.x = -900;
    EXPECT_DOUBLE_EQ(metrics.progress(), 1);

    for (double width : {250.0, 200.0}) {
        AutoScrollbarMetrics fits{CGRectMake(0, 0, width, 40), 250, 234};
        EXPECT_FALSE(fits.overflows()) << width;
    }
    EXPECT_FALSE((AutoScrollbarMetrics{CGRectMake(0, 0, 1000, 40), 0, 0}.overflows()));
}

TEST_F(AutoScrollbarScrollView, ThumbDragsAreClampedToTheContent) {
    AutoScrollbarMetrics metrics{CGRectMake(-100, 0, 1000, 40), 250, 234};
    // One point of thumb is maximum ÷ free track points of content.
    EXPECT_DOUBLE_EQ(metrics.dragTarget(17.55, 100), 175);
    EXPECT_DOUBLE_EQ(metrics.dragTarget(-500, 100), 0);
    EXPECT_DOUBLE_EQ(metrics.dragTarget(5000, 100), 750);
}

TEST_F(AutoScrollbarScrollView, WheelDeltas) {
    struct Case {
        double x, y;
        bool precise;
        double expected;
    };
    for (auto c : {Case{3, -3, true, -3}, Case{-4, 2, true, -4}, Case{0, 5, true, 5}, Case{1, 2, false, 20},
                   Case{-3, 1, false, -30}}) {
        EXPECT_DOUBLE_EQ(AutoScrollbarMetrics::wheelDelta(c.x, c.y, c.precise, 10), c.expected) << c.x << "," << c.y;
    }
}

TEST_F(AutoScrollbarScrollView, TheScrollbarIsThereOnlyWhileTheContentOverflows) {
    run([&]() -> Task<void> {
        makeWindow();
        co_await settle();
        EXPECT_DOUBLE_EQ(view->viewportWidth(), 250);
        EXPECT_TRUE(CGRectEqualToRect(view->contentFrame(), CGRectMake(0, 0, 1000, 40)));
        CO_ASSERT_TRUE(view->scrollbar() != nullptr);
        EXPECT_EQ(view->scrollbar()->geometry(), QRect(0, 40, 250, 16));
        EXPECT_DOUBLE_EQ(view->metrics().trackWidth, 234);
        EXPECT_DOUBLE_EQ(view->metrics().thumbWidth(), 58.5);
        // The reader sits in the scroll view's document.
        EXPECT_EQ(view->scrollProxy()->view->parentWidget(), view->scrollView()->documentView());

        // Content as wide as the view: no bar, and the wheel is left to the scroll view.
        strip->setFixedWidth(250);
        co_await settle();
        EXPECT_EQ(view->scrollbar(), nullptr);
        co_await pointerTo(100, 40);
        EXPECT_TRUE(view->containerHover());
        EXPECT_EQ(view->scrollHandler(), nullptr);
        machine->input().scroll(0, -3);
        co_await settle();
        EXPECT_EQ(offset(), 0);

        strip->setMinimumWidth(0);
        strip->setMaximumWidth(QWIDGETSIZE_MAX);
        co_await settle();
        EXPECT_NE(view->scrollbar(), nullptr);
        EXPECT_NE(view->scrollHandler(), nullptr);
        window.reset();
    });
}

// The viewport widens in the stack's own layout pass: the track leaves that pass's items only afterwards.
TEST_F(AutoScrollbarScrollView, TheScrollbarLeavesAtOnceButIsDeletedOnlyAfterTheLayoutPassThatDroppedIt) {
    run([&]() -> Task<void> {
        makeWindow();
        co_await settle();
        QPointer<QWidget> track = view->scrollbar();
        CO_ASSERT_TRUE(track);
        view->setGeometry(20, 20, 1100, 56);
        EXPECT_EQ(view->scrollbar(), nullptr);
        CO_ASSERT_TRUE(track);
        EXPECT_TRUE(track->isHidden());
        co_await settle();
        EXPECT_FALSE(track);
        EXPECT_EQ(view->scrollView()->height(), 40);

        view->setGeometry(20, 20, 250, 56);
        co_await settle();
        EXPECT_NE(view->scrollbar(), nullptr);
        window.reset();
    });
}

TEST_F(AutoScrollbarScrollView, HoveringTheBarGrowsItUpwardAndMakesTheThumbOpaqueAndPNGs) {
    run([&]() -> Task<void> {
        makeWindow();
        co_await pointerTo(100, 40);
        EXPECT_TRUE(view->containerHover());
        EXPECT_FALSE(view->hover());
        EXPECT_NE(view->scrollHandler(), nullptr);
        EXPECT_EQ(view->barGrowth(), 0);
        EXPECT_EQ(view->thumbOpacity(), 0.5);
        std::filesystem::create_directories(DESKLOOM_TEST_OUTPUT_DIR);
        auto output = [](const char* name) {
            return QString::fromStdString((std::filesystem::path(DESKLOOM_TEST_OUTPUT_DIR) / name).string());
        };
        auto rest = NSWindowImage(*window, 2);
        EXPECT_TRUE(rest.save(output("auto-scrollbar-rest.png")));

        // The padding under the bar counts as the bar.
        co_await pointerTo(100, 20 + 40 + 13);
        EXPECT_TRUE(view->hover());
        // Part of the way after a few frames, all of it once the spring is done.
        co_await Concurrency::sleep(Concurrency::milliseconds(30));
        EXPECT_GT(view->barGrowth(), 0);
        EXPECT_LT(view->barGrowth(), 5);
        co_await springSettles();
        EXPECT_EQ(view->barGrowth(), 5);
        EXPECT_EQ(view->thumbOpacity(), 1);
        // Its layout stays 8 high under the scroll view.
        EXPECT_EQ(view->scrollbar()->geometry(), QRect(0, 40, 250, 16));
        auto hovered = NSWindowImage(*window, 2);
        EXPECT_NE(rest, hovered);
        EXPECT_TRUE(hovered.save(output("auto-scrollbar-hovered.png")));

        co_await pointerTo(100, 30);
        EXPECT_FALSE(view->hover());
        co_await springSettles();
        EXPECT_EQ(view->barGrowth(), 0);
        EXPECT_EQ(view->thumbOpacity(), 0.5);

        // Leaving the view drops the wheel handler; hiding it clears every hover.
        co_await pointerTo(350, 150);
        EXPECT_FALSE(view->containerHover());
        EXPECT_EQ(view->scrollHandler(), nullptr);
        co_await pointerTo(100, 20 + 40 + 4);
        EXPECT_TRUE(view->hover());
        view->hide();
        co_await settle();
        EXPECT_FALSE(view->hover());
        EXPECT_FALSE(view->containerHover());
        window.reset();
    });
}

// The track and thumb are the label colour of the appearance the person chose: darker than the window in the light
// appearance, lighter in the dark one.
TEST_F(AutoScrollbarScrollView, TheBarIsInTheLabelColourOfTheChosenAppearance) {
    run([&]() -> Task<void> {
        makeWindow();
        window->setBackgroundColor(NSColor::windowBackgroundColor());
        for (auto appearance : {Simulator::Machine::Appearance::dark, Simulator::Machine::Appearance::light}) {
            const bool dark = appearance == Simulator::Machine::Appearance::dark;
            SCOPED_TRACE(dark ? "dark" : "light");
            machine->setAppearance(appearance);
            co_await settle();
            CO_ASSERT_TRUE(view->scrollbar() != nullptr);
            WindowPicture picture(*window);
            const QWidget& bar = *view->scrollbar();
            const QColor ground = picture.at(*NSWindowContentView(*window), QPointF(5, 5));
            const QColor thumb = picture.inkIn(bar, QRectF(bar.rect()), ground);
            if (dark) {
                EXPECT_GT(thumb.lightness(), ground.lightness() + 30) << thumb.name().toStdString();
            } else {
                EXPECT_LT(thumb.lightness(), ground.lightness() - 30) << thumb.name().toStdString();
            }
        }
        window.reset();
    });
}

// Drawn in the label colours of the appearance: the track the primary label colour at 8 %, the thumb the secondary
// label colour at half opacity at rest and whole while hovered.
TEST_F(AutoScrollbarScrollView, TrackAndThumbAreThePrimaryAndSecondaryLabelColours) {
    run([&]() -> Task<void> {
        makeWindow();
        window->setBackgroundColor(NSColor::windowBackgroundColor());
        struct Case {
            Simulator::Machine::Appearance appearance;
            QColor label;          // the label colour's own components
            double primaryAlpha;   // the primary label colour's opacity
            double secondaryAlpha; // the secondary's
        };
        const std::vector<Case> cases{
            {Simulator::Machine::Appearance::light, QColor(0, 0, 0), 0.85, 0.5},
            {Simulator::Machine::Appearance::dark, QColor(255, 255, 255), 0.85, 0.55},
        };
        for (const auto& test : cases) {
            const bool dark = test.appearance == Simulator::Machine::Appearance::dark;
            for (bool hovered : {false, true}) {
                SCOPED_TRACE(std::string(dark ? "dark" : "light") + (hovered ? ", hovered" : ", at rest"));
                machine->setAppearance(test.appearance);
                co_await pointerTo(hovered ? 100 : 350, hovered ? 20 + 40 + 13 : 150);
                co_await springSettles();
                CO_ASSERT_TRUE(view->scrollbar() != nullptr);
                WindowPicture picture(*window);
                const QWidget& bar = *view->scrollbar();
                // Under the bar, in its padding, the window shows.
                const QColor ground = picture.at(bar, QPointF(120, 13));
                auto over = [&](double alpha, const QColor& below) {
                    QColor top = test.label;
                    top.setAlphaF(alpha);
                    return colorOver(top, below);
                };
                const QColor trackColour = over(test.primaryAlpha * 0.08, ground);
                // The thumb leads (scrolled to the start, 58.5 points of the 234-point track); the track follows.
                const double middle = hovered ? 1.5 : 4;
                const QColor thumb = picture.at(bar, QPointF(8 + 30, middle));
                const QColor track = picture.at(bar, QPointF(8 + 180, middle));
                EXPECT_TRUE(nearColor(track, trackColour, 3))
                    << track.name().toStdString() << " over " << ground.name().toStdString();
                // The thumb lies over the track.
                EXPECT_TRUE(nearColor(thumb, over(test.secondaryAlpha * (hovered ? 1 : 0.5), trackColour), 3))
                    << thumb.name().toStdString();
            }
        }
        window.reset();
    });
}

TEST_F(AutoScrollbarScrollView, AWheelOverTheViewScrollsSideways) {
    struct Case {
        const char* name;
        double x, y;
        bool precise;
        double offset;
    };
    const std::vector<Case> cases{
        {"line wheel, 10 points a line", 0, -2, false, 20},
        {"precise tie goes to vertical", 4, -4, true, 4},
        {"precise, horizontal larger", -6, 2, true, 6},
        {"back past the start", 0, 9, false, 0},
        {"past the end", 0, -500, false, 750},
    };
    run([&]() -> Task<void> {
        makeWindow();
        co_await pointerTo(100, 40);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            view->scrollView()->contentView()->setBoundsOrigin(CGPointMake(0, 0));
            auto reflected = view->scrollView()->reflectCount();
            c.precise ? machine->input().scrollPrecisely(c.x, c.y) : machine->input().scroll(c.x, c.y);
            co_await settle();
            EXPECT_EQ(offset(), c.offset);
            EXPECT_EQ(view->scrollView()->reflectCount(), reflected + 1);
        }
        // The content's frame follows: minimum x negative as it scrolls right.
        EXPECT_EQ(CGRectGetMinX(view->contentFrame()), -750);
        EXPECT_EQ(view->metrics().progress(), 1);
        window.reset();
    });
}

// The handler alone, over a scroll view with a tall document: what it passes on scrolls vertically.
TEST_F(AutoScrollbarScrollView, WheelEventsItDoesNotOwnArePassedOn) {
    struct Case {
        const char* name;
        std::function<void(Utils::HorizontalScrollbarScrollHandler*&, Utils::HorizontalScrollViewReader*&)>
            arrange;
        double pointerX;
        bool converted;
    };
    const std::vector<Case> cases{
        {"over the handler", [](auto&, auto&) {}, 100, true},
        {"beside the handler", [](auto&, auto&) {}, 330, false},
        {"the handler hidden", [](auto& handler, auto&) { handler->hide(); }, 100, false},
        {"the handler's ancestor hidden", [](auto& handler, auto&) { handler->parentWidget()->hide(); }, 100,
         false},
        {"the handler dismantled",
         [](auto& handler, auto&) {
             delete handler;
             handler = nullptr;
         },
         100, false},
        {"the reader gone",
         [](auto&, auto& reader) {
             delete reader;
             reader = nullptr;
         },
         100, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run([&]() -> Task<void> {
            window = NSWindow::make(CGRectMake(200, 200, 400, 200), NSWindowStyleMaskBorderless);
            auto* root = new QWidget();
            auto* scroll = new NSScrollView(root);
            scroll->setGeometry(0, 0, 400, 200);
            auto* document = new QWidget();
            document->resize(1000, 1000);
            auto proxy = std::make_shared<Utils::HorizontalScrollViewReader::Proxy>();
            auto* reader = new Utils::HorizontalScrollViewReader(proxy, document);
            scroll->setDocumentView(document);
            auto* holder = new QWidget(root);
            holder->setAttribute(Qt::WA_TransparentForMouseEvents);
            holder->setGeometry(0, 0, 300, 200);
            auto* handler = new Utils::HorizontalScrollbarScrollHandler(proxy, holder);
            handler->setGeometry(0, 0, 300, 200);
            EXPECT_TRUE(handler->coordinator().monitor);
            NSWindowSetContentView(*window, root);
            window->orderFront();
            c.arrange(handler, reader);
            co_await pointerTo(c.pointerX, 100);
            machine->input().scroll(0, -2);
            co_await settle();
            auto origin = scroll->contentView()->bounds().origin;
            EXPECT_EQ(origin.x, c.converted ? 20 : 0);
            EXPECT_EQ(origin.y, c.converted ? 0 : 20);
            window.reset();
        });
    }
}

TEST_F(AutoScrollbarScrollView, WheelEventsOfAnotherWindowArePassedOn) {
    run([&]() -> Task<void> {
        makeWindow();
        co_await pointerTo(100, 40);
        auto* handler = view->scrollHandler();
        CO_ASSERT_TRUE(handler != nullptr);
        // Another window of ours in front, the handler kept: the wheel there is that window's.
        auto other = NSWindow::make(CGRectMake(600, 200, 200, 200), NSWindowStyleMaskBorderless);
        auto* scroll = new NSScrollView();
        auto* document = new QWidget();
        document->resize(200, 1000);
        scroll->setDocumentView(document);
        NSWindowSetContentView(*other, scroll);
        other->orderFront();
        machine->input().warpPointer(pointIn(*other, 50, 50));
        machine->input().scroll(0, -2);
        co_await settle();
        EXPECT_EQ(offset(), 0);
        EXPECT_EQ(scroll->contentView()->bounds().origin.y, 20);
        other.reset();
        window.reset();
    });
}

TEST_F(AutoScrollbarScrollView, DraggingTheThumbScrollsWithinTheContent) {
    run([&]() -> Task<void> {
        makeWindow();
        // The thumb: 58.5 wide from x 8 of the bar, 8 high under the content.
        const double thumbY = 20 + 40 + 4;
        co_await pointerTo(20 + 8 + 29, thumbY);
        machine->input().pressMouseButton(0);
        co_await settle();
        EXPECT_TRUE(view->dragging());
        EXPECT_EQ(view->thumbDragStartOffset(), std::optional<double>(0));
        // One point of thumb is 750 ÷ 175.5 points of content.
        co_await pointerTo(20 + 8 + 29 + 18, thumbY + 30);
        EXPECT_NEAR(offset(), 18 * 750 / 175.5, 1e-9);
        co_await pointerTo(20 + 8 + 29 + 500, thumbY);
        EXPECT_EQ(offset(), 750);
        co_await pointerTo(20 + 8 + 29 - 300, thumbY);
        EXPECT_EQ(offset(), 0);
        co_await pointerTo(20 + 8 + 29 + 36, thumbY);
        machine->input().releaseMouseButton(0);
        co_await settle();
        EXPECT_FALSE(view->dragging());
        EXPECT_FALSE(view->thumbDragStartOffset());
        EXPECT_NEAR(offset(), 36 * 750 / 175.5, 1e-9);
        // A press on the track beside the thumb does nothing.
        co_await pointerTo(20 + 230, thumbY);
        machine->input().pressMouseButton(0);
        co_await settle();
        EXPECT_FALSE(view->dragging());
        machine->input().releaseMouseButton(0);
        co_await settle();

        // A drag cancelled when the bar goes away (the content now fits) still ends.
        view->scrollView()->contentView()->setBoundsOrigin(CGPointMake(0, 0));
        co_await pointerTo(20 + 8 + 29, thumbY);
        machine->input().pressMouseButton(0);
        co_await pointerTo(20 + 8 + 29 + 10, thumbY);
        EXPECT_TRUE(view->dragging());
        strip->setFixedWidth(200);
        co_await settle();
        EXPECT_EQ(view->scrollbar(), nullptr);
        EXPECT_FALSE(view->dragging());
        EXPECT_FALSE(view->thumbDragStartOffset());
        machine->input().releaseMouseButton(0);
        co_await settle();
        EXPECT_FALSE(view->dragging());
        window.reset();
    });
}

TEST_F(AutoScrollbarScrollView, AChildIsScrolledIntoViewByItsIdentity) {
    run([&]() -> Task<void> {
        makeWindow();
        co_await settle();
        EXPECT_TRUE(view->scrollTo(QStringLiteral("tile5"), 1));
        EXPECT_EQ(offset(), 500 + 100 - 250);
        EXPECT_TRUE(view->scrollTo(QStringLiteral("tile4"), 0.5));
        EXPECT_EQ(offset(), 450 - 125);
        EXPECT_TRUE(view->scrollTo(QStringLiteral("tile0"), 0));
        EXPECT_EQ(offset(), 0);
        EXPECT_FALSE(view->scrollTo(QStringLiteral("addDesktop"), 1));
        EXPECT_EQ(offset(), 0);
        // The last one at the trailing edge, animated: the thumb ends at the track's right end.
        EXPECT_TRUE(view->scrollTo(QStringLiteral("tile9"), 1, true));
        co_await Concurrency::sleep(Concurrency::milliseconds(500));
        EXPECT_EQ(offset(), 750);
        auto metrics = view->metrics();
        EXPECT_DOUBLE_EQ(metrics.thumbOffset() + metrics.thumbWidth(), 234);
        window.reset();
    });
}

} // namespace AutoScrollbarScrollViewTests
