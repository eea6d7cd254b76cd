#include "Deskloom/tests/MenuBarTesting.hpp"

#include "KeyboardShortcuts/Model/Shortcut.hpp"

#include <QLabel>

namespace DeskloomMenuBarRowLookTests {

using namespace MenuBarTesting;
using ViewTestSupport::WindowPicture;

constexpr double scale = 2;

class DeskloomMenuBarProfileRow : public MenuBarTest {
protected:
    Task<void> openPanel() {
        controller->setStatusItemVisible(true);
        co_await settle();
        co_await clickItem();
        EXPECT_TRUE(panelShown());
    }
    // One profile restored in full, with a symbol and a shortcut.
    void setMarkedProfile() {
        auto profile = menuBarProfile("Work");
        profile.sfsymbol = "star.fill";
        profile.restoreMode = Workspace::WorkspaceRestoreMode::full;
        profile.shortcut = KeyboardShortcuts::Shortcut::make(18, 256 | 2048);
        store->setProfiles({profile}, false);
    }
};

// On a Mac switched to each appearance: the shortcut badge's border is one device pixel (the pixel inside it is
// the badge's fill); resting on the row opens its submenu and lights it, and then its name, the tile's glyph, the
// full-restore mark, the badge's text and the chevron are all light on the highlight; a hovered command row's text
// and symbol are light on its highlight too.
TEST_F(DeskloomMenuBarProfileRow, OnTheHighlightEverythingIsLightAndTheBadgesBorderIsOnePixel) {
    setMarkedProfile();
    run([&]() -> Task<void> {
        for (auto appearance : {Simulator::Machine::Appearance::light, Simulator::Machine::Appearance::dark}) {
            const bool dark = appearance == Simulator::Machine::Appearance::dark;
            SCOPED_TRACE(dark ? "dark" : "light");
            machine->setAppearance(appearance);
            co_await openPanel();
            auto rows = view()->profileRows();
            CO_ASSERT_EQ(rows.size(), 1u);
            auto* row = rows[0];
            auto* title = row->findChild<QLabel*>("profileTitle");
            auto* mark = row->findChild<QLabel*>("fullRestoreMark");
            auto* badge = row->findChild<QLabel*>("shortcutBadge");
            auto* chevron = row->findChild<QLabel*>("profileChevron");
            CO_ASSERT_TRUE(title && mark && badge && chevron);
            {
                const WindowPicture rest(*controller->panel(), scale);
                const double middle = badge->width() / 2.0;
                const QColor edge = rest.at(*badge, QPointF(middle, 0.25));
                const QColor next = rest.at(*badge, QPointF(middle, 0.75));
                const QColor inner = rest.at(*badge, QPointF(middle, 1.25));
                EXPECT_TRUE(ViewTestSupport::nearColor(next, inner, 3))
                    << "the pixel under the border is the fill: " << next.name().toStdString() << " "
                    << inner.name().toStdString();
                EXPECT_GT(std::abs(qGray(edge.rgb()) - qGray(inner.rgb())), 10)
                    << "the border shows: " << edge.name().toStdString() << " " << inner.name().toStdString();
                EXPECT_EQ(mark->size(), QSize(15, 15));
            }

            co_await pointerTo(centreOf(*row));
            CO_ASSERT_TRUE(row->isHovered());
            {
                const WindowPicture lit(*controller->panel(), scale);
                const QColor on = lit.at(*row, QPointF(row->width() / 2.0, 3));
                const auto lightOn = [&](const QWidget& part, QRectF area, const QColor& ground, const char* what) {
                    EXPECT_GT(lit.inkIn(part, area, ground).lightness(), 200) << what;
                };
                lightOn(*title, QRectF(title->rect()), on, "the name");
                lightOn(*mark, QRectF(mark->rect()), on, "the full-restore mark");
                // The chevron in the secondary colour of the dark scheme: lighter than the highlight.
                EXPECT_GT(lit.inkIn(*chevron, QRectF(chevron->rect()), on).lightness(), on.lightness() + 30)
                    << "the chevron";
                const QColor badgeFill = lit.at(*badge, QPointF(1.5, badge->height() / 2.0));
                lightOn(*badge, QRectF(badge->rect()).adjusted(2, 2, -2, -2), badgeFill, "the badge's text");
                // The glyph on the tile's colour.
                const QColor tile = lit.at(*row, QPointF(10, 21));
                lightOn(*row, QRectF(15, 15, 16, 16), tile, "the tile's glyph");
            }

            auto* command = view()->commandRows()[1];
            co_await pointerTo(centreOf(*command));
            {
                const WindowPicture lit(*controller->panel(), scale);
                const QColor on = lit.at(*command, QPointF(command->width() / 2.0, 3));
                auto* symbol = command->findChild<QLabel*>("menuButtonSymbol");
                CO_ASSERT_TRUE(symbol);
                QLabel* text = nullptr;
                for (auto* label : command->findChildren<QLabel*>()) {
                    text = label->text() == QStringLiteral("New workspace") ? label : text;
                }
                CO_ASSERT_TRUE(text);
                EXPECT_GT(lit.inkIn(*text, QRectF(text->rect()), on).lightness(), 200) << "the command's text";
                EXPECT_GT(lit.inkIn(*symbol, QRectF(symbol->rect()), on).lightness(), 200) << "the command's symbol";
            }
            co_await pointerTo(CGPointMake(5, 500));
            controller->panel()->orderOut(nullptr);
            co_await settle();
        }
    });
}

} // namespace DeskloomMenuBarRowLookTests
