/*
 * Tests the settings section of the Manage Workspaces window, from its page table down to the
 * pixels it draws. One fixture opens the real window through the simulated machine, selects a page
 * on the window's model and inspects widgets, frames and pictures. The other builds the sidebar
 * section alone over a selection and a leave request held by the test. Window work runs as
 * coroutines inside run(), where settle() must follow an action before its result is read, unless
 * the test means to show that the result is immediate. Picture checks sample at two pixels a point
 * and compare against a ground colour taken from the same picture.
 */
#include "Deskloom/Settings/DeskloomWorkspacePreferences.hpp"
#include "Deskloom/Settings/FooterView.hpp"
#include "Deskloom/Settings/LiquidGlassEffectSelectView.hpp"
#include "Deskloom/Settings/StashSettingView.hpp"
#include "Deskloom/Settings/VantrelWorkspaceImportView.hpp"
#include "Deskloom/tests/SettingsTesting.hpp"

#include "Deskloom/App/DeskloomManageWindowLauncher.hpp"
#include "Deskloom/Permissions/PermissionManager.hpp"
#include "Deskloom/Settings/GeneralSettingView.hpp"
#include "Platform/AppKit/NSMenu.hpp"
#include "Platform/AppKit/Views/AppKitViews.hpp"
#include "Platform/AppKit/Views/NSPopUpButton.hpp"
#include "Platform/AppKit/Views/NSWindow+Views.hpp"
#include "Platform/TestSupport/SymbolPictures.hpp"
#include "Workspace/Manage/ProfilesManageLauncher.hpp"
#include "Workspace/ProfilesEditor/WorkspaceProfilesViewModel.hpp"
#include "Workspace/Stash/WorkspaceStasher.hpp"

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>

namespace DeskloomWorkspacePreferencesTests {

using Concurrency::Task;
using Page = Deskloom::DeskloomWorkspacePreferences::Page;
using SettingsTesting::SettingsViewTest;

// Fixture for tests on the real Manage Workspaces window. It goes through the window's model for
// page changes, the same route for each test, so the rows and pages looked at are those the host
// builds.
class DeskloomWorkspacePreferences : public SettingsViewTest {
protected:
    // That window on a settings page; null when it did not open.
    Task<std::shared_ptr<NSWindow>> openManageWindowOn(const std::string& page) {
        // A null model means there is no window to ask for, so callers have one pointer to check
        // instead of two.
        auto model = co_await openManageWindow();
        if (!model) {
            co_return nullptr;
        }
        // The page request is awaited and then settled before the window is handed out, so callers
        // can measure and picture the page straight away.
        co_await model->requestSelectPreference(page);
        co_await settle();
        co_return model->presentingWindow();
    }
    // The section's rows in a window's content.
    static std::vector<Deskloom::DeskloomPreferenceSidebarItem*> sidebarItems(const QWidget& root) {
        // The rows come in the order findChildren walks the tree, and the list is empty when the
        // root holds none. The cast goes by the C++ type of each widget, so it doesn't depend on
        // the row class having its own Qt meta-object.
        std::vector<Deskloom::DeskloomPreferenceSidebarItem*> items;
        for (auto* widget : root.findChildren<QWidget*>()) {
            if (auto* item = dynamic_cast<Deskloom::DeskloomPreferenceSidebarItem*>(widget)) {
                items.push_back(item);
            }
        }
        return items;
    }
};

// A section over a selection the test owns, and a leave request it answers.
class FooterView : public SettingsViewTest {
protected:
    // Sets the selection before construction, so the section comes up in the state that goes with
    // it: closed for nullopt, open for a page. The raw pointer is the caller's to place, either in
    // show() or in a unique_ptr. The leave handler captures the fixture, so the section must not
    // call it after the fixture is gone.
    Deskloom::FooterView* makeFooter(std::optional<Page> initial) {
        *selection = initial;
        // The section and the test share one optional through the pointer, so a click shows up in
        // *selection at once. A direct write by the test reaches the section's expansion and rows
        // when selectionDidChange() is called.
        auto* footer = new Deskloom::FooterView(
            Deskloom::FooterView::Selection::stored(selection),
            [this](std::function<void()> action) -> Task<bool> {
                // Counted before the answer is looked at, so a refused request counts as well and
                // a test can tell "asked and refused" from "never asked".
                ++leaveRequests;
                // The action runs before the result is returned, and not at all on refusal. The
                // section therefore can't change the selection through this path unless the test
                // allows it.
                if (allowLeave) {
                    action();
                }
                co_return allowLeave;
            });
        return footer;
    }
    // Collects every selected row instead of stopping at the first, so comparing with a one-name
    // list also catches two rows lit together. The result is empty when no row is selected.
    static std::vector<std::string> selectedRows(const Deskloom::FooterView& footer) {
        std::vector<std::string> rows;
        for (auto* item : footer.items()) {
            if (item->isSelected()) {
                rows.push_back(Deskloom::DeskloomWorkspacePreferences::name(item->page()));
            }
        }
        return rows;
    }

    // nullopt stands for the window being on a profile, with no settings page selected.
    std::shared_ptr<std::optional<Page>> selection = std::make_shared<std::optional<Page>>();
    // Leave requests received since the fixture was made. Tests compare running totals: one after
    // the refused click, two after the allowed one.
    int leaveRequests = 0;
    // The answer to the next leave request. It is read when the request comes, so a test can
    // change it between clicks on one section.
    bool allowLeave = true;
};

// Pins the page table that the window relies on: order, stored names, titles and symbols, plus
// what the container offers for the window with no workspaces.
TEST_F(DeskloomWorkspacePreferences, PagesInOrderDefaultStageAndTheEmptyStateOverTheGivenStore) {
    Deskloom::DeskloomWorkspacePreferences container(*preferences, Deskloom::PermissionManager::make());
    // One expected page. The name is the key used to select it and the title is what the user
    // reads; the two can differ, as "spaceContinuity" and "Desktop Migration" do.
    struct Row {
        Page page;
        const char* name;
        const char* title;
        const char* symbol;
    };
    // The order matters: row n is compared with pages[n], so moving a page in the section means
    // moving it here too.
    const std::vector<Row> table = {
        {Page::stage, "stage", "Stage", "squares.leading.rectangle"},
        {Page::stash, "stash", "Stashed Workspace", "tray.full"},
        {Page::spaceContinuity, "spaceContinuity", "Desktop Migration", "display.2"},
        {Page::general, "general", "General", "gearshape"},
        {Page::permissions, "permissions", "Permissions", "lock.shield"},
        {Page::about, "about", "About", "info.circle"},
    };
    // Stops the test on a size mismatch, since the loop indexes pages by the table's length and
    // would run past the end of a shorter list.
    ASSERT_EQ(Deskloom::DeskloomWorkspacePreferences::pages.size(), table.size());
    for (std::size_t index = 0; index < table.size(); ++index) {
        const auto& row = table[index];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Deskloom::DeskloomWorkspacePreferences::pages[index], row.page);
        // Name to page and page to name are both checked, so a stored name leads back to the page
        // it came from.
        EXPECT_EQ(Deskloom::DeskloomWorkspacePreferences::name(row.page), row.name);
        EXPECT_EQ(Deskloom::DeskloomWorkspacePreferences::page(row.name), row.page);
        EXPECT_EQ(Deskloom::DeskloomWorkspacePreferences::title(row.page), row.title);
        // Wrapped in a std::string so the characters are compared, not two pointers to equal
        // literals.
        EXPECT_EQ(std::string(Deskloom::DeskloomWorkspacePreferences::symbol(row.page)), row.symbol);
        EXPECT_TRUE(container.isPage(row.name));
        // The view is made from the name, as a stored selection would ask for it, and its window
        // title must match the table's title.
        auto view = container.detail(std::string(row.name));
        EXPECT_EQ(view->windowTitle().toStdString(), row.title);
    }
    EXPECT_EQ(container.defaultPage(), "stage");
    // A name outside the table must be refused, otherwise a selection belonging to the rest of the
    // window could be taken for a settings page.
    EXPECT_FALSE(container.isPage("profiles"));
    EXPECT_TRUE(container.hasFooter());

    auto actions = container.emptyStateActions(store);
    auto* importView = dynamic_cast<Deskloom::VantrelWorkspaceImportView*>(actions.get());
    // Stops here on a null cast, because the next lines call through the pointer.
    ASSERT_TRUE(importView);
    EXPECT_FALSE(importView->workspaceImport());
    EXPECT_FALSE(importView->importError());
}

// The Manage Workspaces window opened on a settings page, as the host opens it: the section spans the sidebar, and
// the selected row shows its symbol and its title in light ink on the accent fill, not an empty blue square.
TEST_F(DeskloomWorkspacePreferences, TheSelectedRowInTheManageWindowShowsItsSymbolAndTitle) {
    run([&]() -> Task<void> {
        std::shared_ptr<NSWindow> panel = co_await openManageWindowOn("general");
        // The plain ASSERT macros leave with a bare return, which a coroutine can't contain, so
        // the coroutine bodies use the CO_ variants.
        CO_ASSERT_TRUE(panel);
        auto* root = NSWindowContentView(*panel);
        CO_ASSERT_TRUE(root);
        Deskloom::DeskloomPreferenceSidebarItem* selected = nullptr;
        for (auto* item : sidebarItems(*root)) {
            // Stays null when no row is selected, which the check below reports. If several were
            // selected, the last one would be kept.
            selected = item->isSelected() ? item : selected;
        }
        CO_ASSERT_TRUE(selected);
        EXPECT_EQ(selected->page(), Page::general);
        EXPECT_GE(selected->width(), 200) << "the row does not span the sidebar";

        constexpr double scale = 2;
        QImage picture = NSWindowImage(*panel, scale);
        // The picture covers the whole window while mapTo() measures from the content view. The
        // difference in height between frame and content rectangle bridges the two; it is zero
        // when the content fills the frame.
        auto contentTop = panel->frame().size.height - panel->contentRectForFrameRect(panel->frame()).size.height;
        QPoint origin = selected->mapTo(root, QPoint(0, 0)) + QPoint(0, static_cast<int>(contentTop));
        // Counts the points of an area, given in the row's own coordinates, whose pixel passes the
        // test. One pixel is read for each point: row point (31, 8) under an origin of (10, 100)
        // is read at pixel (82, 216). QRect's right and bottom are inclusive, hence the <= in both
        // loops.
        auto count = [&](QRect area, auto&& test) {
            int found = 0;
            for (int y = area.top(); y <= area.bottom(); ++y) {
                for (int x = area.left(); x <= area.right(); ++x) {
                    found += test(picture.pixelColor(QPoint(origin.x() + x, origin.y() + y) * scale)) ? 1 : 0;
                }
            }
            return found;
        };
        // Light ink on the fill: the symbol's thin strokes are blended with it at their edges.
        auto ink = [](const QColor& colour) { return colour.lightness() > 170 && colour.saturation() < 150; };
        auto accent = [](const QColor& colour) { return ViewTestSupport::nearColor(colour, QColor(0, 122, 255), 30); };
        // The fill under the whole row, the symbol in its 18-point frame after 31 points, the title after it.
        EXPECT_GT(count(QRect(2, 2, 20, selected->height() - 4), accent), 20 * (selected->height() - 4) * 9 / 10);
        // Thin strokes cover little of the 324 samples in this square, so a low count is enough to
        // tell a drawn symbol from a bare fill.
        EXPECT_GT(count(QRect(31, 8, 18, 18), ink), 12) << "no symbol";
        EXPECT_GT(count(QRect(57, 8, 50, 18), ink), 30) << "no title";
        panel->close();
        co_await settle();
    });
}

// In the Manage Workspaces window a settings row that is not selected lights up under the pointer as a menu row
// does: the accent behind it in the light appearance (a faint fill in the dark one), its title light on it. The
// selected row keeps its own fill.
TEST_F(DeskloomWorkspacePreferences, ARowUnderThePointerLightsUpWithItsTitleLightOnIt) {
    // For each appearance the same spot of the Stage row is read before, during and after the
    // pointer's visit, so the row is compared with itself and not with fixed background colours.
    run([&]() -> Task<void> {
        for (auto appearance : {Simulator::Machine::Appearance::light, Simulator::Machine::Appearance::dark}) {
            const bool dark = appearance == Simulator::Machine::Appearance::dark;
            SCOPED_TRACE(dark ? "dark" : "light");
            // Set before the window opens, so the window is built and drawn in this appearance
            // from the start.
            machine->setAppearance(appearance);
            std::shared_ptr<NSWindow> panel = co_await openManageWindowOn("general");
            CO_ASSERT_TRUE(panel);
            auto* root = NSWindowContentView(*panel);
            Deskloom::DeskloomPreferenceSidebarItem* other = nullptr;
            for (auto* item : sidebarItems(*root)) {
                // General is the selected page, so Stage serves as the unselected row.
                other = item->page() == Page::stage ? item : other;
            }
            CO_ASSERT_TRUE(other && !other->isSelected());
            const QPushButton& row = *other->button();
            const auto before = ViewTestSupport::WindowPicture(*panel);
            // The spot is 12 points in from the trailing edge at mid-height, where the fill can be
            // read apart from the title. The later pictures use the same spot.
            const QColor ground = before.at(row, QPointF(row.width() - 12, row.height() / 2.0));
            const auto content = machine->windowServerRect(panel->contentRectForFrameRect(panel->frame()));
            const QPoint centre = row.mapTo(root, row.rect().center());
            // The content rectangle is converted to window-server coordinates first. Their y grows
            // downwards like Qt's, so the row's centre can simply be added; AppKit's own screen
            // coordinates grow upwards.
            machine->input().movePointer(CGPointMake(content.origin.x + centre.x(), content.origin.y + centre.y()));
            co_await settle();
            const auto hovered = ViewTestSupport::WindowPicture(*panel);
            const QColor fill = hovered.at(row, QPointF(row.width() - 12, row.height() / 2.0));
            // The two appearances need different checks. The dark fill is faint, so it is measured
            // against the row's earlier colour: a ground lightness of 40 needs at least 45. The
            // light one has a definite colour to match.
            if (dark) {
                EXPECT_GT(fill.lightness(), ground.lightness() + 4) << "a faint light fill";
            } else {
                EXPECT_TRUE(ViewTestSupport::nearColor(fill, QColor(0, 122, 255), 12)) << fill.name().toStdString();
            }
            auto* title = row.findChild<QLabel*>(QStringLiteral("title"));
            CO_ASSERT_TRUE(title != nullptr);
            // The title's ink is found against the hovered fill, not the old ground, because the
            // fill is what now lies behind the letters.
            EXPECT_GT(hovered.inkIn(*title, QRectF(title->rect()), fill).lightness(), 200) << "the title";
            // Off the window, beside it.
            const auto bounds = machine->windowServerRect(panel->frame());
            // Goes left of the window where there is room and right of it otherwise. A window at x
            // = 100 puts the pointer at 70; one at x = 20 would give -10, so the pointer goes 30
            // points past the right edge.
            const double beside = bounds.origin.x > 40 ? bounds.origin.x - 30 : CGRectGetMaxX(bounds) + 30;
            machine->input().movePointer(CGPointMake(beside, bounds.origin.y + 40));
            co_await settle();
            // Compared with the colour from before the hover, within a tolerance of 3, so a fill
            // that fades only partly still fails.
            EXPECT_TRUE(ViewTestSupport::nearColor(ViewTestSupport::WindowPicture(*panel).at(
                                                       row, QPointF(row.width() - 12, row.height() / 2.0)),
                                                   ground, 3))
                << "the light goes with the pointer";
            // Closed and settled inside the loop, so the next appearance starts with a window of
            // its own.
            panel->close();
            co_await settle();
        }
    });
}

// Every settings page in the Manage Workspaces window, whose title bar is transparent over the page: the page's
// title stands as its heading clear of the title bar, nothing of the page lies under the bar, and the About
// page's share item sits at the heading's end, not in the title bar's corner.
TEST_F(DeskloomWorkspacePreferences, EveryPageOpensUnderItsHeadingClearOfTheTitleBar) {
    // The stash page lists the stasher's running applications.
    Workspace::WorkspaceStasher::registerFactory();
    run([&]() -> Task<void> {
        auto model = co_await openManageWindow();
        CO_ASSERT_TRUE(model);
        // One window serves all the pages, so each page is also tested as a replacement for the
        // one before it.
        std::shared_ptr<NSWindow> panel = model->presentingWindow();
        for (auto page : Deskloom::DeskloomWorkspacePreferences::pages) {
            const auto title = Deskloom::DeskloomWorkspacePreferences::title(page);
            SCOPED_TRACE(title);
            // Selection goes by name, while the heading is compared with the title; for the stash
            // page these are "stash" and "Stashed Workspace".
            co_await model->requestSelectPreference(Deskloom::DeskloomWorkspacePreferences::name(page));
            co_await settle();
            auto* root = NSWindowContentView(*panel);
            CO_ASSERT_TRUE(root);
            // Looked up again for each page, since a pointer kept from the previous page might no
            // longer belong to what is shown.
            auto* heading = root->findChild<QLabel*>(QStringLiteral("pageHeading"));
            CO_ASSERT_TRUE(heading);
            EXPECT_EQ(heading->text().toStdString(), title);
            // Window coordinates: the content fills the frame, under the title bar.
            const auto top = [&](const QWidget& widget) { return widget.mapTo(root, QPoint(0, 0)).y(); };
            EXPECT_GE(top(*heading), NSWindowTitleBarHeight) << "the heading under the title bar";
            // The heading's parent holds the page, so walking its descendants takes in the heading
            // and the page's controls without the sidebar.
            auto* frame = heading->parentWidget();
            for (auto* widget : frame->findChildren<QWidget*>()) {
                // Hidden and zero-sized widgets draw nothing and may sit at a default position of
                // 0, which would fail the check for no visible reason.
                if (widget->isVisibleTo(frame) && widget->width() > 0 && widget->height() > 0) {
                    EXPECT_GE(top(*widget), NSWindowTitleBarHeight) << widget->metaObject()->className() << " "
                                                                   << widget->objectName().toStdString();
                }
            }

            constexpr double scale = 2;
            const QImage picture = NSWindowImage(*panel, scale);
            // No title bar offset is added here, because content coordinates and picture
            // coordinates coincide when the content fills the frame.
            const QPoint origin = heading->mapTo(root, QPoint(0, 0));
            int ink = 0;
            for (int y = 0; y < heading->height(); ++y) {
                for (int x = 0; x < heading->width(); ++x) {
                    // Counts dark pixels, one for each point, so this relies on the window being
                    // in the light appearance. The label's text was checked above; this shows that
                    // it really reaches the picture.
                    ink += picture.pixelColor((origin + QPoint(x, y)) * scale).lightness() < 90 ? 1 : 0;
                }
            }
            EXPECT_GT(ink, 20) << "the heading is drawn";
            if (page == Page::about) {
                auto* share = frame->findChild<QPushButton*>(QStringLiteral("shareDeskloom"));
                CO_ASSERT_TRUE(share);
                EXPECT_TRUE(share->isVisibleTo(frame));
                // The share item's middle is compared, not its top, so it may be taller or shorter
                // than the heading. With a heading from 48 to 72, an item 20 points high at 50 has
                // its middle at 60 and passes.
                const int middle = top(*share) + share->height() / 2;
                EXPECT_GE(middle, top(*heading));
                EXPECT_LE(middle, top(*heading) + heading->height()) << "the share item stands beside the heading";
            }
        }
        panel->close();
        co_await settle();
    });
}

// The screen as the viewer draws it around `area` (window-server points) at two pixels a point: `windows` back to
// front over a plain `backdrop`.
QImage screenPicture(const Simulator::Machine& machine, CGRect area, std::vector<const NSWindow*> windows,
                     QColor backdrop) {
    constexpr double scale = 2;
    // Twice the area's size in points, with fractions cut off: 300 by 200 points gives 600 by 400
    // pixels.
    QImage picture(static_cast<int>(area.size.width * scale), static_cast<int>(area.size.height * scale),
                   QImage::Format_ARGB32_Premultiplied);
    // Fills every pixel first, since a new QImage is uninitialised and a window's shadow needs
    // something to blend with.
    picture.fill(backdrop);
    QPainter painter(&picture);
    // List order is paint order, so a sheet or menu must come after the window it covers. Each
    // position is taken relative to the area and rounded to a whole pixel: a frame at x = 110.5 in
    // an area starting at 70 lands on pixel 81.
    for (const auto* window : windows) {
        const auto frame = machine.windowServerRect(window->frame());
        NSWindowDrawOnScreen(painter, *window,
                             QPoint(static_cast<int>(std::lround((frame.origin.x - area.origin.x) * scale)),
                                    static_cast<int>(std::lround((frame.origin.y - area.origin.y) * scale))),
                             scale);
    }
    return picture;
}

// The Manage Workspaces window on the General page, in either appearance: the language pop-up opens the system's
// menu (a rounded plate casting a shadow, the current language ticked and over the pop-up), and choosing another
// language hangs "Restart Required" below the window's toolbar band, so the page's heading stays in view; the sheet
// casts its shadow on the page and lays its buttons out with the alert's margins.
TEST_F(DeskloomWorkspacePreferences, TheLanguageMenuAndTheRestartSheetAsTheMacDrawsThem) {
    AppKitViews::install();
    // The indices are positions in the language pop-up: the one expected on opening and the one to
    // choose.
    struct Case {
        const char* name;
        NSAppearanceName appearance;
        int current;
        int chosen;
    };
    // The second case depends on the first. Choosing index 1 in the light case leaves the dark
    // case to open on 1 and choose 0, so the cases can't be reordered or run singly without new
    // indices.
    const std::vector<Case> cases = {{"light", NSAppearanceNameAqua, 0, 1}, {"dark", NSAppearanceNameDarkAqua, 1, 0}};
    run([&]() -> Task<void> {
        for (const auto& test : cases) {
            SCOPED_TRACE(test.name);
            NSApplication::setSystemAppearance(NSAppearance::appearanceNamed(test.appearance));
            auto model = co_await openManageWindow();
            CO_ASSERT_TRUE(model);
            std::shared_ptr<NSWindow> panel = model->presentingWindow();
            co_await model->requestSelectPreference("general");
            co_await settle();
            auto* root = NSWindowContentView(*panel);
            CO_ASSERT_TRUE(root);
            Deskloom::GeneralSettingView* page = nullptr;
            for (auto* widget : root->findChildren<QWidget*>()) {
                // Keeps the first match and stays null when the page isn't there.
                page = page ? page : dynamic_cast<Deskloom::GeneralSettingView*>(widget);
            }
            CO_ASSERT_TRUE(page);
            auto* picker = dynamic_cast<NSPopUpButton*>(page->languagePicker());
            CO_ASSERT_TRUE(picker);
            // Checks the starting language before anything is clicked, because every later index
            // in the case builds on it.
            CO_ASSERT_EQ(picker->currentIndex(), test.current);
            const auto screenRect = [&](const QWidget& widget) {
                // Goes from the widget to AppKit screen coordinates and then to window-server
                // points, so widgets, windows and clicks can all be compared in one space.
                return machine->windowServerRect(NSWidgetConvertRectToScreen(widget, QRectF(widget.rect())));
            };

            // The menu opens over the pop-up, the current item's row on the button.
            const CGRect button = screenRect(*picker);
            co_await clickAt(CGPointMake(CGRectGetMidX(button), CGRectGetMidY(button)));
            auto menu = picker->openMenu();
            // The short circuit keeps the tracking window from being asked of a null menu.
            CO_ASSERT_TRUE(menu && menu->trackingWindow());
            std::shared_ptr<NSWindow> menuPanel = menu->trackingWindow();
            CO_ASSERT_TRUE(menuPanel->isVisible());
            const CGRect menuFrame = machine->windowServerRect(menuPanel->frame());
            const auto rows = menu->itemRows(menuPanel->frame().size.width);
            // Guards the indexing in rowOnScreen: with a row for each item, both the current and
            // the chosen index are in range.
            CO_ASSERT_EQ(rows.size(), static_cast<std::size_t>(picker->count()));
            const auto rowOnScreen = [&](int index) {
                // Row rectangles start at the menu's own corner, so they are shifted by the menu's
                // place on the screen before being compared or clicked.
                return CGRectOffset(rows[static_cast<std::size_t>(index)].second, menuFrame.origin.x, menuFrame.origin.y);
            };
            EXPECT_NEAR(CGRectGetMidY(rowOnScreen(test.current)), CGRectGetMidY(button), 1) << "the current row over the button";
            EXPECT_LE(CGRectGetMinX(menuFrame), CGRectGetMinX(button));
            EXPECT_GE(CGRectGetMaxX(menuFrame), CGRectGetMaxX(button));

            // Drawn over a magenta ground: its corners let the ground through, a shadow falls below its lower edge
            // and fades, and only the current row carries a tick.
            const CGRect around = CGRectInset(menuFrame, -40, -40);
            const QImage over = screenPicture(*machine, around, {menuPanel.get()}, QColor(255, 0, 255));
            // Saved before the pixel checks, so the picture is there to look at when one of them
            // fails.
            over.save(QString::fromStdString(outputPath(std::string("language-menu-") + test.name + ".png")));
            const auto at = [&](double x, double y) {
                return over.pixelColor(static_cast<int>((x - around.origin.x) * 2), static_cast<int>((y - around.origin.y) * 2));
            };
            const auto magenta = [](const QColor& colour) {
                // Asks for red and blue well above green instead of exact magenta. Magenta
                // darkened by the shadow, such as (150, 0, 150), still counts as ground, while a
                // grey or white plate doesn't.
                return colour.red() > colour.green() + 100 && colour.blue() > colour.green() + 100;
            };
            // Half a point inside the frame's corner. A rounded plate leaves this pixel to the
            // ground; a square one would cover it.
            EXPECT_TRUE(magenta(at(menuFrame.origin.x + 0.5, menuFrame.origin.y + 0.5))) << "a square corner";
            EXPECT_TRUE(magenta(at(CGRectGetMaxX(menuFrame) - 0.5, CGRectGetMaxY(menuFrame) - 0.5))) << "a square corner";
            EXPECT_FALSE(magenta(at(CGRectGetMidX(menuFrame), menuFrame.origin.y + 2))) << "the plate is drawn";
            const double middle = CGRectGetMidX(menuFrame), bottom = CGRectGetMaxY(menuFrame);
            // The backdrop's red is 255, so the red channel alone tells how much shadow lies on
            // it. Reading at 2, 8 and 30 points below the edge must give rising values, ending at
            // almost the full 255.
            const int near = at(middle, bottom + 2).red(), farther = at(middle, bottom + 8).red(),
                      away = at(middle, bottom + 30).red();
            EXPECT_LT(near, 215) << "no shadow under the menu";
            EXPECT_LT(near, farther);
            EXPECT_LT(farther, away);
            EXPECT_GE(away, 250);
            // Counts the pixels in the column before the title that differ from the row's own
            // ground, read near its trailing end. Half-point steps visit each pixel at this scale,
            // and the insets keep the row's edges and the title out of the count.
            const auto tickInk = [&](int index) {
                const CGRect row = rowOnScreen(index);
                const QColor ground = at(CGRectGetMaxX(row) - 8, CGRectGetMidY(row));
                int ink = 0;
                for (double y = row.origin.y + 4; y < CGRectGetMaxY(row) - 4; y += 0.5) {
                    for (double x = row.origin.x + 8; x < row.origin.x + NSMenu::itemTitleInset - 4; x += 0.5) {
                        ink += ViewTestSupport::nearColor(at(x, y), ground, 60) ? 0 : 1;
                    }
                }
                return ink;
            };
            EXPECT_GT(tickInk(test.current), 12) << "no tick on the current item";
            // Must be exactly zero, so the column has to be empty on the other row, not merely
            // lighter.
            EXPECT_EQ(tickInk(test.chosen), 0) << "a tick on another item";

            // Choosing the other language closes the menu and asks for the restart in a sheet.
            co_await clickAt(CGPointMake(CGRectGetMidX(rowOnScreen(test.chosen)), CGRectGetMidY(rowOnScreen(test.chosen))));
            co_await settle();
            // The test still holds the menu's window, so its visibility can be asked after the
            // menu has closed.
            EXPECT_FALSE(menuPanel->isVisible());
            EXPECT_EQ(picker->currentIndex(), test.chosen);
            auto sheet = panel->attachedSheet();
            CO_ASSERT_TRUE(sheet && sheet->isVisible());
            const CGRect window = machine->windowServerRect(panel->frame());
            const CGRect hung = machine->windowServerRect(sheet->frame());
            // Exact, because the sheet's top edge is placed at a fixed distance from the window's;
            // the horizontal centre gets a point of tolerance for rounding.
            EXPECT_EQ(hung.origin.y, window.origin.y + NSWindowTitleBarAndToolbarHeight) << "hangs below the toolbar";
            EXPECT_NEAR(CGRectGetMidX(hung), CGRectGetMidX(window), 1);
            auto* heading = root->findChild<QLabel*>(QStringLiteral("pageHeading"));
            CO_ASSERT_TRUE(heading);
            const CGRect headingRect = screenRect(*heading);
            EXPECT_LE(CGRectGetMaxY(headingRect), hung.origin.y) << "the sheet covers the heading";

            // The same window is drawn twice, first without the sheet. Comparing the two pixel by
            // pixel separates the sheet's shadow from whatever the page draws there.
            const QImage without = screenPicture(*machine, window, {panel.get()}, QColor(30, 30, 30));
            const QImage with = screenPicture(*machine, window, {panel.get(), sheet.get()}, QColor(30, 30, 30));
            with.save(QString::fromStdString(outputPath(std::string("restart-sheet-") + test.name + ".png")));
            const auto pixel = [&](const QImage& picture, double x, double y) {
                return picture.pixelColor(static_cast<int>((x - window.origin.x) * 2), static_cast<int>((y - window.origin.y) * 2));
            };
            // Pixels of an area unlike `ground`.
            const auto unlike = [&](CGRect area, const QColor& ground, int tolerance) {
                int count = 0;
                for (double y = area.origin.y; y < CGRectGetMaxY(area); y += 0.5) {
                    for (double x = area.origin.x; x < CGRectGetMaxX(area); x += 0.5) {
                        count += ViewTestSupport::nearColor(pixel(with, x, y), ground, tolerance) ? 0 : 1;
                    }
                }
                return count;
            };
            // Read four points to the left of the heading, at its mid-height, so it is the page's
            // ground beside the text in either appearance.
            const QColor ground = pixel(with, headingRect.origin.x - 4, CGRectGetMidY(headingRect));
            EXPECT_GT(unlike(headingRect, ground, 60), 40) << "the heading is not in view";
            // The shadow: the page darker just below the sheet, less so further down, untouched well away.
            const auto shade = [&](double below) {
                const double x = CGRectGetMidX(hung), y = CGRectGetMaxY(hung) + below;
                return qGray(pixel(with, x, y).rgb()) / std::max(1.0, static_cast<double>(qGray(pixel(without, x, y).rgb())));
            };
            EXPECT_LT(shade(2), 0.9) << "no shadow below the sheet";
            EXPECT_LT(shade(2), shade(10));
            // At 40 points the ratio must be back near 1, so a sheet that dims the whole page
            // wouldn't pass as one that casts a shadow.
            EXPECT_GT(shade(40), 0.98);

            // The alert's buttons: at the right with 12 points between them, 20 points under the text and 20 from
            // the sheet's right and lower edges.
            auto* alertView = NSWindowContentView(*sheet);
            CO_ASSERT_TRUE(alertView);
            auto* first = alertView->findChild<QPushButton*>(QStringLiteral("button1000"));
            auto* second = alertView->findChild<QPushButton*>(QStringLiteral("button1001"));
            auto* informative = alertView->findChild<QLabel*>(QStringLiteral("informativeText"));
            CO_ASSERT_TRUE(first && second && informative);
            const CGRect firstRect = screenRect(*first), secondRect = screenRect(*second);
            // The first button is the rightmost one. Its trailing and lower margins are measured
            // to the sheet's frame, and the second button lies to its left.
            EXPECT_EQ(CGRectGetMaxX(hung) - CGRectGetMaxX(firstRect), 20);
            EXPECT_EQ(CGRectGetMaxY(hung) - CGRectGetMaxY(firstRect), 20);
            EXPECT_EQ(CGRectGetMinX(firstRect) - CGRectGetMaxX(secondRect), 12);
            EXPECT_EQ(firstRect.origin.y - CGRectGetMaxY(screenRect(*informative)), 20);
            // And drawn there: the sheet's own colour below and beside them, the bezel on them.
            const QColor paper = pixel(with, CGRectGetMaxX(hung) - 10, CGRectGetMaxY(hung) - 10);
            EXPECT_GT(unlike(firstRect, paper, 40), 40) << "the button is not drawn";
            // The strip runs under both buttons from 2 to 18 points below them, which stays inside
            // the 20-point margin. A button painted lower than its laid-out rectangle would leave
            // pixels here.
            EXPECT_EQ(unlike(CGRectMake(secondRect.origin.x, CGRectGetMaxY(firstRect) + 2, CGRectGetMaxX(firstRect) -
                                            secondRect.origin.x, 16), paper, 8), 0) << "drawn below the buttons";

            // The sheet has to be dismissed before its window is closed and the next case begins.
            // The second button does that, and the window must then have no sheet attached.
            second->click();
            co_await settle();
            EXPECT_FALSE(panel->attachedSheet());
            panel->close();
            co_await settle();
        }
    });
    // The appearance was set through a static call and outlives the windows opened here, so it is
    // cleared for the tests that follow.
    NSApplication::setSystemAppearance(nullptr);
}

// Opening the section from a profile means leaving that profile, so the header must ask first. The
// same header is clicked twice, refused and then allowed.
TEST_F(FooterView, OpenedOnAProfileItIsCollapsedAndTheHeaderOpensStageOnlyWhenAllowed) {
    run([&]() -> Task<void> {
        auto* footer = makeFooter(std::nullopt);
        show(footer, CGSizeMake(240, 320));
        // The leave request is a coroutine, so a header click shows its effect only after
        // settling; the same goes for the clicks below.
        co_await settle();
        EXPECT_FALSE(footer->isExpanded());
        EXPECT_TRUE(footer->showsChevron());
        EXPECT_FALSE(footer->isHeaderHighlighted());

        allowLeave = false;
        footer->headerButton()->click();
        co_await settle();
        EXPECT_EQ(leaveRequests, 1);
        EXPECT_FALSE(footer->isExpanded());
        // A refusal must leave the shared selection alone as well as the section, since the window
        // reads its page from there.
        EXPECT_EQ(*selection, std::nullopt);

        allowLeave = true;
        footer->headerButton()->click();
        co_await settle();
        EXPECT_EQ(leaveRequests, 2);
        EXPECT_TRUE(footer->isExpanded());
        EXPECT_FALSE(footer->showsChevron());
        // The header names no page of its own; allowed from a profile, it lands on Stage, the
        // default page.
        EXPECT_EQ(*selection, Page::stage);
        EXPECT_EQ(selectedRows(*footer), std::vector<std::string>{"stage"});
    });
}

// Moving between settings pages leaves no profile, so neither the header nor a row may send a
// leave request while the section is open.
TEST_F(FooterView, WhileOpenTheHeaderDoesNothingAndARowSwitchesAtOnce) {
    run([&]() -> Task<void> {
        auto* footer = makeFooter(Page::general);
        show(footer, CGSizeMake(240, 320));
        co_await settle();
        EXPECT_TRUE(footer->isExpanded());
        EXPECT_EQ(selectedRows(*footer), std::vector<std::string>{"general"});
        footer->headerButton()->click();
        co_await settle();
        EXPECT_EQ(leaveRequests, 0);
        EXPECT_EQ(*selection, Page::general);

        // Index 5 is About, counting from Stage at 0 in the page order. There is no settle()
        // before the checks, which shows that the switch happens within the click itself.
        footer->items()[5]->button()->click();
        EXPECT_EQ(*selection, Page::about);
        EXPECT_EQ(leaveRequests, 0);
        EXPECT_EQ(selectedRows(*footer), std::vector<std::string>{"about"});

        // The window selects a profile: the section closes.
        *selection = std::nullopt;
        // Writing to the shared optional doesn't tell the section anything, so the test announces
        // the change as the window would.
        footer->selectionDidChange();
        EXPECT_FALSE(footer->isExpanded());
        EXPECT_TRUE(selectedRows(*footer).empty());
    });
}

TEST_F(FooterView, TheHeaderLightsUpOnlyWhileAPageIsSelectedAndTheSectionIsClosed) {
    // This section is never put in a window, so the test owns it. It is destroyed at the end of
    // the body, before the fixture its leave handler points to.
    std::unique_ptr<Deskloom::FooterView> footer(makeFooter(std::nullopt));
    EXPECT_FALSE(footer->isHeaderHighlighted());
    // The window has selected a page; until the section follows, the closed header stands for it.
    *selection = Page::stash;
    // The highlight already reflects the new selection before selectionDidChange(), while the
    // expansion waits for that call. In between, the closed header is what shows that a page is
    // selected.
    EXPECT_TRUE(footer->isHeaderHighlighted());
    footer->selectionDidChange();
    EXPECT_TRUE(footer->isExpanded());
    // Once open, the page's own row carries the selection, and a lit header would show it twice.
    EXPECT_FALSE(footer->isHeaderHighlighted());
}

// The section drawn closed and open in both appearances: the header's text in the window's text colour (near black
// in the light appearance, white in the dark one) and, while open, the selected page's row filled with the accent
// colour under white text, the other rows on the window's ground.
TEST_F(FooterView, PNGsLightAndDark) {
    const QColor accent(0, 122, 255);
    // Four pictures: closed and open in each appearance, every one with a fresh section and a file
    // name of its own, such as "settings-footer-open-dark.png".
    run([&]() -> Task<void> {
        for (bool dark : {false, true}) {
            for (bool open : {false, true}) {
                SCOPED_TRACE(std::string(dark ? "dark " : "light ") + (open ? "open" : "closed"));
                auto* footer = makeFooter(open ? std::optional(Page::spaceContinuity) : std::nullopt);
                // The open section gets 300 points of height so that its rows fit in the picture;
                // the closed one needs room for the header alone.
                show(footer, CGSizeMake(240, open ? 300 : 60), dark);
                co_await settle();
                auto* headerTitle = footer->headerButton()->findChild<QLabel*>(QStringLiteral("title"));
                CO_ASSERT_TRUE(headerTitle);
                // True when both sides agree: light text in a dark window, or dark text in a light
                // one. The palette is checked apart from the pixels, so a failure shows whether
                // the colour was chosen wrongly or drawn wrongly.
                EXPECT_EQ(headerTitle->palette().color(QPalette::WindowText).lightness() > 128, dark)
                    << "the header's text follows the window it was put in";
                std::string name = std::string("settings-footer-") + (open ? "open-" : "closed-") +
                                   (dark ? "dark.png" : "light.png");
                const auto picture = picturePNG(name);
                const QPushButton& header = *footer->headerButton();
                // Read three points in from the header's upper trailing corner, away from the
                // text.
                const QColor ground = picture.at(header, QPointF(header.width() - 3, 3));
                const QColor ink = dark ? QColor(Qt::white) : QColor(0x1d, 0x1d, 0x1f);
                EXPECT_GT(picture.unlike(header, ground, 60), 20) << "the header's text is drawn";
                // The check above accepts text of any colour that stands out from the ground; this
                // count asks for pixels near the expected ink. Ten are enough because most edge
                // pixels of small text are blended.
                int inked = 0;
                for (int y = 0; y < header.height(); ++y) {
                    for (int x = 0; x < header.width(); ++x) {
                        inked += ViewTestSupport::nearColor(picture.at(header, QPointF(x, y)), ink, 40) ? 1 : 0;
                    }
                }
                EXPECT_GT(inked, 10) << "pixels in " << ink.name().toStdString();
                EXPECT_EQ(selectedRows(*footer).size(), open ? 1u : 0u);
                // While the section is closed there are no rows to judge in the picture, so the
                // loop gets an empty list of the same type.
                for (auto* item : open ? footer->items() : std::vector<Deskloom::DeskloomPreferenceSidebarItem*>{}) {
                    const QPushButton& row = *item->button();
                    const QColor fill = picture.at(row, QPointF(row.width() - 12, row.height() / 2.0));
                    if (item->isSelected()) {
                        // The accent of the appearance: a little lighter in the dark one.
                        EXPECT_TRUE(ViewTestSupport::nearColor(fill, accent, 12)) << fill.name().toStdString();
                        // Tells a filled row with text from a bare accent bar, since the fill
                        // check samples one spot and would accept both.
                        EXPECT_GT(picture.unlike(row, accent, 60), 20) << "white text on the accent";
                    } else {
                        // The tolerance is wide on purpose here: an unselected row must be far
                        // from the accent, not just a shade away.
                        EXPECT_FALSE(ViewTestSupport::nearColor(fill, accent, 60)) << fill.name().toStdString();
                    }
                }
                // Each round closes its window before the next show(), so the pictures don't share
                // one.
                window->close();
                co_await settle();
            }
        }
    });
}

// The settings pages' symbols in the Manage Workspaces window's picture, opened in each appearance: each in
// that appearance's ink (darker than its ground on a light Mac, lighter on a dark one, whatever the ground),
// and at its weight where it has one.
TEST_F(DeskloomWorkspacePreferences, TheSettingsSymbolsFollowTheAppearanceAtTheirWeights) {
    Workspace::WorkspaceStasher::registerFactory();
    // The stage page's glass editor is there on a system with glass.
    SettingsTesting::SystemVersion tahoe{26};
    // One symbol to look for: how to reach its control on the page, where the symbol lies in that
    // control, and its weight if that is to be checked.
    struct Case {
        const char* name;
        Page page;
        // May return null when the page lacks the control, which the loop reports before using it.
        std::function<QWidget*(QWidget& root)> find;
        // The symbol's square in the control.
        std::function<QRectF(const QWidget&)> square;
        // Point size and weight. Without a value only the ink's lightness is checked, and the
        // symbol name isn't used.
        std::optional<std::pair<double, SwiftUI::FontWeight>> weight;
        const char* symbol = "";
    };
    // The squares are in each control's own points. The chevron, for one, takes 12 by 12 points at
    // the label's leading edge, centred on its height: in a label 20 points high it starts at y =
    // 4.
    const std::vector<Case> cases{
        {"about's chevron", Page::about,
         [](QWidget& root) -> QWidget* { return root.findChild<QLabel*>(QStringLiteral("chevron")); },
         [](const QWidget& label) { return QRectF(0, label.height() / 2.0 - 6, 12, 12); },
         std::pair{12.0, SwiftUI::FontWeight::semibold}, "chevron.right"},
        {"about's share", Page::about,
         [](QWidget& root) -> QWidget* {
             return root.findChild<QPushButton*>(QStringLiteral("shareDeskloom"));
         },
         [](const QWidget& button) {
             // The icon and its text are taken as one group centred in the button, and the square
             // is a point larger on each side than the icon. With a width of 120, an icon of 16
             // and a text width of 50 including the 4-point gap, it starts at (120 - 16 - 50) / 2
             // - 1 = 26 and is 18 wide.
             const auto& push = dynamic_cast<const QPushButton&>(button);
             const double side = push.iconSize().width();
             const double text = push.fontMetrics().horizontalAdvance(push.text()) + 4;
             return QRectF((push.width() - side - text) / 2 - 1, push.height() / 2.0 - side / 2 - 1, side + 2,
                           side + 2);
         },
         std::nullopt},
        {"stash's add app", Page::stash,
         [](QWidget& root) -> QWidget* {
             const auto pages = SymbolPictures::widgetsOfType<Deskloom::StashSettingView>(root);
             return pages.empty() ? nullptr : pages.front()->addAppButton();
         },
         [](const QWidget& button) { return QRectF(0, 0, 18, button.height()); }, std::nullopt},
        {"glass editor's scheme", Page::stage,
         [](QWidget& root) -> QWidget* {
             // The editor's button is looked up by the scheme now selected, so the case doesn't
             // depend on which scheme that is.
             const auto editors = SymbolPictures::widgetsOfType<Deskloom::LiquidGlassEffectSelectView>(root);
             return editors.empty() ? nullptr
                                    : editors.front()->schemeButton(editors.front()->selectedScheme());
         },
         [](const QWidget& button) {
             // Half of 15 to each side of the button's centre, matching the 15-point size given
             // for the weight.
             return QRectF(button.width() / 2.0 - 7.5, button.height() / 2.0 - 7.5, 15, 15);
         },
         std::pair{15.0, SwiftUI::FontWeight::medium}, "circle.lefthalf.filled"},
    };
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // Set before the window opens, so the symbols are made for this appearance instead of
        // being changed over to it.
        NSApplication::setSystemAppearance(
            NSAppearance::appearanceNamed(dark ? NSAppearanceNameDarkAqua : NSAppearanceNameAqua));
        run([&]() -> Task<void> {
            auto model = co_await openManageWindow();
            CO_ASSERT_TRUE(model);
            std::shared_ptr<NSWindow> panel = model->presentingWindow();
            constexpr double scale = 2;
            for (const auto& test : cases) {
                SCOPED_TRACE(test.name);
                co_await model->requestSelectPreference(
                    Deskloom::DeskloomWorkspacePreferences::name(test.page));
                // The control is looked up after this, because the page and its widgets may be new
                // once the selection has settled.
                co_await settle();
                auto* control = test.find(*NSWindowContentView(*panel));
                CO_ASSERT_TRUE(control != nullptr && control->isVisible());
                const QImage picture = NSWindowImage(*panel, scale);
                // From here on the square is in picture pixels, not points.
                const QRect box =
                    SymbolPictures::rectInWindowPicture(*panel, *control, test.square(*control), scale);
                // The ground is a single pixel at the square's corner, so the squares above must
                // begin on a spot the symbol doesn't touch.
                const QColor ground = picture.pixelColor(box.topLeft());
                // The sign gives the direction: positive when the ink is lighter than its ground,
                // negative when darker. Light ink need only be lighter, while dark ink must be
                // more than 20 darker.
                const int lighter = SymbolPictures::inkLightnessOver(picture, box, ground);
                if (dark) {
                    EXPECT_GT(lighter, 0) << "light ink";
                } else {
                    EXPECT_LT(lighter, -20) << "dark ink";
                }
                if (test.weight) {
                    EXPECT_TRUE(SymbolPictures::drawnAtWeight(
                        picture, box, ground, test.symbol, test.weight->first, test.weight->second, scale));
                }
            }
            panel->close();
            co_await settle();
        });
    }
    // Cleared once both appearances have been tested, so that the dark one set last doesn't carry
    // over to other tests.
    NSApplication::setSystemAppearance(nullptr);
}

} // namespace DeskloomWorkspacePreferencesTests
