#include "Deskloom/Settings/DeskloomWorkspacePreferences.hpp"
#include "Deskloom/Settings/FooterView.hpp"
#include "Deskloom/tests/SettingsTesting.hpp"

#include "Deskloom/App/DeskloomManageWindowLauncher.hpp"
#include "Deskloom/Permissions/PermissionManager.hpp"
#include "Platform/QuartzCore/CAAnimation.hpp"
#include "Platform/SwiftUI/Animation.hpp"
#include "Platform/TestSupport/SymbolPictures.hpp"
#include "SFSymbols/Views/SymbolViewSupport.hpp"
#include "Workspace/Manage/ProfilesManageLauncher.hpp"
#include "Workspace/ProfilesEditor/WorkspaceProfilesViewModel.hpp"

#include <QLabel>
#include <QPushButton>

namespace FooterViewLookTests {

using Concurrency::Task;
using Page = Deskloom::DeskloomWorkspacePreferences::Page;
using SettingsTesting::SettingsViewTest;
using ViewTestSupport::WindowPicture;

constexpr double scale = 2;

// Whether the strokes in `box` are those of `name` drawn in one colour (the monochrome rendering) at `pointSize` and
// `weight`: their area within 5 % of the platform's own drawing and nearer to it than to the drawing at `other`.
::testing::AssertionResult drawnAs(const QImage& picture, const QRect& box, const QColor& ground, const std::string& name,
                                   double pointSize, SwiftUI::FontWeight weight, SwiftUI::FontWeight other,
                                   const SwiftUI::Color& color, SwiftUI::ColorScheme scheme) {
    const auto reference = [&](SwiftUI::FontWeight at) {
        return SymbolPictures::inkArea(SwiftUI::symbolImage(
            SwiftUI::Image::systemName(name)
                .font(pointSize, at)
                .symbolRenderingMode(SwiftUI::SymbolRenderingMode::monochrome)
                .foregroundStyle({color}),
            scheme, pointSize, scale));
    };
    const int drawn = SymbolPictures::inkArea(picture, box, ground);
    const int expected = reference(weight);
    const int otherwise = reference(other);
    if (std::abs(drawn - expected) * 20 > expected || std::abs(drawn - expected) >= std::abs(drawn - otherwise)) {
        return ::testing::AssertionFailure() << name << ": " << drawn << " pixels of ink, " << expected
                                             << " at its size and weight, " << otherwise << " at the other weight";
    }
    return ::testing::AssertionSuccess();
}

// The Manage Workspaces window as the host opens it, over a store with one profile, and its "Preferences" section.
class FooterViewLook : public SettingsViewTest {
protected:
    FooterViewLook() {
        Workspace::WorkspaceProfile profile;
        profile.name = "Work";
        profile.recordedAt = Foundation::Date{1000};
        store->setProfiles({profile}, false);
        profileID = store->profiles().front().id;
    }

    static Deskloom::FooterView* footerIn(const NSWindow& window) {
        auto found = SymbolPictures::widgetsOfType<Deskloom::FooterView>(*NSWindowContentView(window));
        return found.empty() ? nullptr : found.front();
    }
    // The window-server point at the middle of a widget of the window.
    CGPoint centreOf(const NSWindow& window, const QWidget& widget) const {
        const auto content = machine->windowServerRect(window.contentRectForFrameRect(window.frame()));
        const QPoint centre = widget.mapTo(NSWindowContentView(window), widget.rect().center());
        return CGPointMake(content.origin.x + centre.x(), content.origin.y + centre.y());
    }
    // The view as the content of a new window that takes the Mac's appearance.
    void showOnTheMac(QWidget* view, CGSize size) {
        window = NSWindow::make(CGRectMake(200, 100, size.width, size.height),
                                NSWindowStyleMaskTitled | NSWindowStyleMaskClosable);
        window->setReleasedWhenClosed(false);
        NSWindowSetContentView(*window, view);
        window->makeKeyAndOrderFront();
    }
    static QColor resolved(const SwiftUI::Color& color, bool dark) {
        return SFSymbols::symbolQColor(color, dark ? SwiftUI::ColorScheme::dark : SwiftUI::ColorScheme::light);
    }

    Foundation::UUID profileID;
};

// In each appearance: the divider is one device pixel of the separator colour across the whole sidebar (past the
// section's padding); the header's symbol is drawn at 14 points regular and, while the section is closed, its
// chevron at 11 points semibold in a 12-point square; each row's symbol at 14 points regular, light on the selected
// row's accent, in the secondary colour elsewhere; hovering the selected row or the open header adds no light.
TEST_F(FooterViewLook, TheDividerSymbolsAndChevronAsTheManageWindowDrawsThem) {
    run([&]() -> Task<void> {
        for (auto appearance : {Simulator::Machine::Appearance::light, Simulator::Machine::Appearance::dark}) {
            const bool dark = appearance == Simulator::Machine::Appearance::dark;
            SCOPED_TRACE(dark ? "dark" : "light");
            machine->setAppearance(appearance);
            auto model = co_await openManageWindow();
            CO_ASSERT_TRUE(model);
            auto panel = model->presentingWindow();
            co_await model->requestSelectPreference("general");
            co_await settle();
            auto* footer = footerIn(*panel);
            CO_ASSERT_TRUE(footer);
            CO_ASSERT_TRUE(footer->isExpanded());
            {
                const WindowPicture open(*panel, scale);
                // The divider: the section's top pixel row over the sidebar's ground, the row under it the ground.
                const QColor ground = open.at(*footer, QPointF(footer->width() / 2.0, 0.75));
                const QColor line =
                    ViewTestSupport::colorOver(resolved(SwiftUI::Color(NSColor::separatorColor()), dark), ground);
                // Up to the sidebar's last point, where the column divider lies over it.
                for (double x : {0.5, 3.0, footer->width() / 2.0, footer->width() - 1.5}) {
                    SCOPED_TRACE(x);
                    EXPECT_TRUE(ViewTestSupport::nearColor(open.at(*footer, QPointF(x, 0.25)), line, 3))
                        << open.at(*footer, QPointF(x, 0.25)).name().toStdString() << " for "
                        << line.name().toStdString();
                }
                EXPECT_FALSE(ViewTestSupport::nearColor(line, ground, 2)) << "the line shows on the ground";

                auto* headerSymbol = footer->headerButton()->findChild<QLabel*>(QStringLiteral("slider.horizontal.3"));
                CO_ASSERT_TRUE(headerSymbol);
                EXPECT_EQ(headerSymbol->size(), QSize(18, 18));
                EXPECT_FALSE(footer->chevron()->isVisible()) << "no chevron while open";

                for (auto* item : footer->items()) {
                    SCOPED_TRACE(Deskloom::DeskloomWorkspacePreferences::name(item->page()));
                    auto* symbol = item->button()->findChild<QLabel*>(QStringLiteral("symbol"));
                    CO_ASSERT_TRUE(symbol);
                    const QColor rowGround = open.at(*item->button(), QPointF(item->button()->width() - 12, 17));
                    const QRect box = SymbolPictures::rectInWindowPicture(*panel, *symbol, scale);
                    const QColor ink = SymbolPictures::inkColour(open.image(), box, rowGround);
                    if (item->isSelected()) {
                        EXPECT_GT(ink.lightness(), 200) << "light on the accent";
                    } else {
                        // The secondary colour: fainter than the primary title beside it.
                        const QColor expected =
                            ViewTestSupport::colorOver(resolved(SwiftUI::Color::secondary(), dark), rowGround);
                        EXPECT_TRUE(ViewTestSupport::nearColor(ink, expected, 24))
                            << ink.name().toStdString() << " for " << expected.name().toStdString();
                    }
                }
            }
            // Under the pointer, neither the selected row nor the open header lights up.
            Deskloom::DeskloomPreferenceSidebarItem* selected = nullptr;
            for (auto* item : footer->items()) {
                selected = item->isSelected() ? item : selected;
            }
            CO_ASSERT_TRUE(selected);
            for (QWidget* target : std::vector<QWidget*>{selected->button(), footer->headerButton()}) {
                const QPointF probe(target->width() - 12, target->height() / 2.0);
                const QColor before = WindowPicture(*panel, scale).at(*target, probe);
                machine->input().movePointer(centreOf(*panel, *target));
                co_await settle();
                co_await Concurrency::sleep(Concurrency::milliseconds(400));
                co_await settle();
                EXPECT_TRUE(ViewTestSupport::nearColor(WindowPicture(*panel, scale).at(*target, probe), before, 2))
                    << target->metaObject()->className();
            }

            // On a profile the section is closed: the chevron in its square (the pointer off the window).
            machine->input().movePointer(CGPointMake(5, 890));
            co_await model->requestSelectProfile(profileID);
            co_await settle();
            co_await Concurrency::sleep(Concurrency::milliseconds(600));
            co_await settle();
            CO_ASSERT_TRUE(!footer->isExpanded());
            CO_ASSERT_TRUE(footer->chevron()->isVisible());
            EXPECT_EQ(footer->chevron()->size(), QSize(12, 12));
            const WindowPicture closed(*panel, scale);
            const QColor headerGround = closed.at(*footer->headerButton(), QPointF(2, 2));
            EXPECT_GT(closed.unlike(*footer->chevron(), headerGround, 40), 10) << "the chevron";
            panel->close();
            co_await settle();
        }
    });
}

// The section opens and closes on a spring of 0.2 s without bounce: 0.1 s after the header's press (the window
// letting go of the profile at once) it has come most of the way, not all of it, and the window's picture shows the
// first rows under the header while the last is still cut off; selecting the profile again closes it the same way.
TEST_F(FooterViewLook, OpeningAndClosingFollowTheirSpring) {
    const SwiftUI::Spring spring{0.2, 1, 0};
    run([&]() -> Task<void> {
        auto model = co_await openManageWindow();
        CO_ASSERT_TRUE(model);
        auto panel = model->presentingWindow();
        co_await model->requestSelectProfile(profileID);
        co_await Concurrency::sleep(Concurrency::milliseconds(600));
        co_await settle();
        auto* footer = footerIn(*panel);
        CO_ASSERT_TRUE(footer);
        CO_ASSERT_TRUE(!footer->isExpanded());
        const int closedHeight = footer->height();

        const double pressed = CACurrentMediaTime();
        footer->headerButton()->click();
        co_await Concurrency::sleep(Concurrency::milliseconds(96));
        co_await settle();
        const double elapsed = CACurrentMediaTime() - pressed;
        CO_ASSERT_TRUE(footer->isExpanded());
        EXPECT_EQ(model->selectedPreferenceID(), std::optional<std::string>("stage"));
        EXPECT_NEAR(footer->expansion(), spring.progress(elapsed), 0.06) << elapsed;
        EXPECT_GT(footer->expansion(), 0.5);
        EXPECT_LT(footer->expansion(), 0.97);
        const int midHeight = footer->height();
        {
            const WindowPicture half(*panel, scale);
            auto* first = footer->items().front()->button();
            auto* last = footer->items().back()->button();
            const QColor ground = half.at(*first, QPointF(first->width() - 12, 2));
            EXPECT_GT(half.unlike(*first, QRectF(31, 8, 60, 18), ground, 60), 20) << "the first row shows";
            const QPoint lastBottom = half.pixelOf(*last, QPointF(10, last->height() - 1));
            EXPECT_GT(lastBottom.y(), half.pixelOf(*footer, QPointF(10, footer->height() - 1)).y())
                << "the last row is still below the section's edge";
        }
        co_await Concurrency::sleep(Concurrency::milliseconds(600));
        co_await settle();
        EXPECT_DOUBLE_EQ(footer->expansion(), 1);
        const int openHeight = footer->height();
        EXPECT_GT(midHeight, closedHeight);
        EXPECT_LT(midHeight, openHeight);

        const double chosen = CACurrentMediaTime();
        co_await model->requestSelectProfile(profileID);
        co_await Concurrency::sleep(Concurrency::milliseconds(96));
        co_await settle();
        const double since = CACurrentMediaTime() - chosen;
        CO_ASSERT_TRUE(!footer->isExpanded());
        EXPECT_NEAR(footer->expansion(), 1 - spring.progress(since), 0.06) << since;
        EXPECT_GT(footer->height(), closedHeight);
        EXPECT_LT(footer->height(), openHeight);
        EXPECT_FALSE(footer->items().front()->isVisible()) << "the rows go at once";
        panel->close();
        co_await settle();
    });
}

// The closed header stands for a selected page in the accent colour, and the light comes on a spring of 0.15 s
// without bounce: drawn half way it is partly there, then whole; the header's content turns light on it.
TEST_F(FooterViewLook, TheHeadersLightComesOnItsSpring) {
    const SwiftUI::Spring spring{0.15, 1, 0};
    auto selection = std::make_shared<std::optional<Page>>();
    run([&]() -> Task<void> {
        for (auto appearance : {Simulator::Machine::Appearance::light, Simulator::Machine::Appearance::dark}) {
            const bool dark = appearance == Simulator::Machine::Appearance::dark;
            SCOPED_TRACE(dark ? "dark" : "light");
            machine->setAppearance(appearance);
            *selection = std::nullopt;
            // The section over a selection this test holds, which tells nobody when it changes.
            auto* footer = new Deskloom::FooterView(
                Deskloom::FooterView::Selection::stored(selection),
                [](std::function<void()> action) -> Task<bool> {
                    action();
                    co_return true;
                });
            showOnTheMac(footer, CGSizeMake(240, 80));
            co_await settle();
            const QPushButton& header = *footer->headerButton();
            // Between the title and the chevron.
            const QPointF probe(header.width() - 40, header.height() / 2.0);
            const QColor ground = WindowPicture(*window, scale).at(header, probe);
            const QColor accent = resolved(SwiftUI::Color::accentColor(), dark);

            *selection = Page::stash;
            // The first picture draws the new state and starts the light.
            const double start = CACurrentMediaTime();
            WindowPicture(*window, scale);
            co_await Concurrency::sleep(Concurrency::milliseconds(50));
            QCoreApplication::processEvents();
            const double share = spring.progress(CACurrentMediaTime() - start);
            const QColor half = WindowPicture(*window, scale).at(header, probe);
            const QColor expected = ViewTestSupport::colorOver(
                QColor(accent.red(), accent.green(), accent.blue(), static_cast<int>(255 * share)), ground);
            EXPECT_TRUE(ViewTestSupport::nearColor(half, expected, 10))
                << half.name().toStdString() << " for " << expected.name().toStdString() << " at " << share;
            EXPECT_FALSE(ViewTestSupport::nearColor(half, accent, 10)) << "not all the way yet";
            EXPECT_FALSE(ViewTestSupport::nearColor(half, ground, 10)) << "on its way";

            co_await Concurrency::sleep(Concurrency::milliseconds(400));
            QCoreApplication::processEvents();
            const WindowPicture lit(*window, scale);
            EXPECT_TRUE(ViewTestSupport::nearColor(lit.at(header, probe), accent, 3)) << lit.at(header, probe).name().toStdString();
            auto* title = header.findChild<QLabel*>(QStringLiteral("title"));
            CO_ASSERT_TRUE(title);
            EXPECT_GT(lit.inkIn(*title, QRectF(title->rect()), accent).lightness(), 200) << "the title light on it";
            window->close();
            co_await settle();
        }
    });
}

// The section on its own in a window of each appearance: closed, the header's symbol at 14 points regular and the
// chevron at 11 points semibold; open, each row's symbol at 14 points regular, light on the accent when selected.
TEST_F(FooterViewLook, TheSymbolsAtTheirSizesAndWeights) {
    auto selection = std::make_shared<std::optional<Page>>();
    run([&]() -> Task<void> {
        for (auto appearance : {Simulator::Machine::Appearance::light, Simulator::Machine::Appearance::dark}) {
            const bool dark = appearance == Simulator::Machine::Appearance::dark;
            SCOPED_TRACE(dark ? "dark" : "light");
            machine->setAppearance(appearance);
            *selection = std::nullopt;
            auto* footer = new Deskloom::FooterView(Deskloom::FooterView::Selection::stored(selection),
                                                    [](std::function<void()> action) -> Task<bool> {
                                                        action();
                                                        co_return true;
                                                    });
            showOnTheMac(footer, CGSizeMake(240, 300));
            co_await settle();
            const auto check = [&](const WindowPicture& picture, const QLabel& symbol, const std::string& name,
                                   double size, SwiftUI::FontWeight weight, SwiftUI::FontWeight other,
                                   const SwiftUI::Color& color = SwiftUI::Color::primary()) {
                const QColor ground = picture.at(*footer, QPointF(footer->width() - 3, 20));
                EXPECT_TRUE(drawnAs(picture.image(), SymbolPictures::rectInWindowPicture(*window, symbol, scale), ground,
                                    name, size, weight, other, color,
                                    dark ? SwiftUI::ColorScheme::dark : SwiftUI::ColorScheme::light));
            };
            {
                const WindowPicture closed(*window, scale);
                auto* headerSymbol = footer->headerButton()->findChild<QLabel*>(QStringLiteral("slider.horizontal.3"));
                CO_ASSERT_TRUE(headerSymbol);
                check(closed, *headerSymbol, "slider.horizontal.3", 14, SwiftUI::FontWeight::regular,
                      SwiftUI::FontWeight::semibold);
                check(closed, *footer->chevron(), "chevron.right", 11, SwiftUI::FontWeight::semibold,
                      SwiftUI::FontWeight::regular);
            }
            footer->headerButton()->click();
            co_await Concurrency::sleep(Concurrency::milliseconds(600));
            co_await settle();
            // Each row selected in turn: its symbol light on the accent.
            for (auto* item : footer->items()) {
                SCOPED_TRACE(Deskloom::DeskloomWorkspacePreferences::name(item->page()));
                item->button()->click();
                co_await settle();
                CO_ASSERT_TRUE(item->isSelected());
                const WindowPicture open(*window, scale);
                auto* symbol = item->button()->findChild<QLabel*>(QStringLiteral("symbol"));
                CO_ASSERT_TRUE(symbol);
                const QColor accent = open.at(*item->button(), QPointF(item->button()->width() - 12, 17));
                EXPECT_TRUE(drawnAs(open.image(), SymbolPictures::rectInWindowPicture(*window, *symbol, scale), accent,
                                    Deskloom::DeskloomWorkspacePreferences::symbol(item->page()), 14,
                                    SwiftUI::FontWeight::regular, SwiftUI::FontWeight::semibold,
                                    SwiftUI::Color::primary(), SwiftUI::ColorScheme::dark));
            }
            window->close();
            co_await settle();
        }
    });
}

} // namespace FooterViewLookTests
