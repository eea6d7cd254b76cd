#include "Deskloom/Settings/DeskloomWorkspacePreferences.hpp"
#include "Deskloom/Settings/FooterView.hpp"
#include "Deskloom/Settings/VantrelWorkspaceImportView.hpp"
#include "Deskloom/tests/SettingsTesting.hpp"

#include "Deskloom/Permissions/PermissionManager.hpp"

#include <QPushButton>

namespace DeskloomWorkspacePreferencesTests {

using Concurrency::Task;
using Page = Deskloom::DeskloomWorkspacePreferences::Page;
using SettingsTesting::SettingsViewTest;

class DeskloomWorkspacePreferences : public SettingsViewTest {};

// A section over a selection the test owns, and a leave request it answers.
class FooterView : public SettingsViewTest {
protected:
    Deskloom::FooterView* makeFooter(std::optional<Page> initial) {
        *selection = initial;
        auto* footer = new Deskloom::FooterView(
            Deskloom::FooterView::Selection::stored(selection),
            [this](std::function<void()> action) -> Task<bool> {
                ++leaveRequests;
                if (allowLeave) {
                    action();
                }
                co_return allowLeave;
            });
        return footer;
    }
    static std::vector<std::string> selectedRows(const Deskloom::FooterView& footer) {
        std::vector<std::string> rows;
        for (auto* item : footer.items()) {
            if (item->isSelected()) {
                rows.push_back(Deskloom::DeskloomWorkspacePreferences::name(item->page()));
            }
        }
        return rows;
    }

    std::shared_ptr<std::optional<Page>> selection = std::make_shared<std::optional<Page>>();
    int leaveRequests = 0;
    bool allowLeave = true;
};

TEST_F(DeskloomWorkspacePreferences, PagesInOrderDefaultStageAndTheEmptyStateOverTheGivenStore) {
    Deskloom::DeskloomWorkspacePreferences container(*preferences, Deskloom::PermissionManager::make());
    struct Row {
        Page page;
        const char* name;
        const char* title;
        const char* symbol;
    };
    const std::vector<Row> table = {
        {Page::stage, "stage", "Stage", "squares.leading.rectangle"},
        {Page::stash, "stash", "Stashed Workspace", "tray.full"},
        {Page::spaceContinuity, "spaceContinuity", "Desktop Migration", "display.2"},
        {Page::general, "general", "General", "gearshape"},
        {Page::permissions, "permissions", "Permissions", "lock.shield"},
        {Page::about, "about", "About", "info.circle"},
    };
    ASSERT_EQ(Deskloom::DeskloomWorkspacePreferences::pages.size(), table.size());
    for (std::size_t index = 0; index < table.size(); ++index) {
        const auto& row = table[index];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Deskloom::DeskloomWorkspacePreferences::pages[index], row.page);
        EXPECT_EQ(Deskloom::DeskloomWorkspacePreferences::name(row.page), row.name);
        EXPECT_EQ(Deskloom::DeskloomWorkspacePreferences::page(row.name), row.page);
        EXPECT_EQ(Deskloom::DeskloomWorkspacePreferences::title(row.page), row.title);
        EXPECT_EQ(std::string(Deskloom::DeskloomWorkspacePreferences::symbol(row.page)), row.symbol);
        EXPECT_TRUE(container.isPage(row.name));
        auto view = container.detail(std::string(row.name));
        EXPECT_EQ(view->windowTitle().toStdString(), row.title);
    }
    EXPECT_EQ(container.defaultPage(), "stage");
    EXPECT_FALSE(container.isPage("profiles"));
    EXPECT_TRUE(container.hasFooter());

    auto actions = container.emptyStateActions(store);
    auto* importView = dynamic_cast<Deskloom::VantrelWorkspaceImportView*>(actions.get());
    ASSERT_TRUE(importView);
    EXPECT_FALSE(importView->workspaceImport());
    EXPECT_FALSE(importView->importError());
}

TEST_F(FooterView, OpenedOnAProfileItIsCollapsedAndTheHeaderOpensStageOnlyWhenAllowed) {
    run([&]() -> Task<void> {
        auto* footer = makeFooter(std::nullopt);
        show(footer, CGSizeMake(240, 320));
        co_await settle();
        EXPECT_FALSE(footer->isExpanded());
        EXPECT_TRUE(footer->showsChevron());
        EXPECT_FALSE(footer->isHeaderHighlighted());

        allowLeave = false;
        footer->headerButton()->click();
        co_await settle();
        EXPECT_EQ(leaveRequests, 1);
        EXPECT_FALSE(footer->isExpanded());
        EXPECT_EQ(*selection, std::nullopt);

        allowLeave = true;
        footer->headerButton()->click();
        co_await settle();
        EXPECT_EQ(leaveRequests, 2);
        EXPECT_TRUE(footer->isExpanded());
        EXPECT_FALSE(footer->showsChevron());
        EXPECT_EQ(*selection, Page::stage);
        EXPECT_EQ(selectedRows(*footer), std::vector<std::string>{"stage"});
    });
}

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

        footer->items()[5]->button()->click();
        EXPECT_EQ(*selection, Page::about);
        EXPECT_EQ(leaveRequests, 0);
        EXPECT_EQ(selectedRows(*footer), std::vector<std::string>{"about"});

        // The window selects a profile: the section closes.
        *selection = std::nullopt;
        footer->selectionDidChange();
        EXPECT_FALSE(footer->isExpanded());
        EXPECT_TRUE(selectedRows(*footer).empty());
    });
}

TEST_F(FooterView, TheHeaderLightsUpOnlyWhileAPageIsSelectedAndTheSectionIsClosed) {
    std::unique_ptr<Deskloom::FooterView> footer(makeFooter(std::nullopt));
    EXPECT_FALSE(footer->isHeaderHighlighted());
    // The window has selected a page; until the section follows, the closed header stands for it.
    *selection = Page::stash;
    EXPECT_TRUE(footer->isHeaderHighlighted());
    footer->selectionDidChange();
    EXPECT_TRUE(footer->isExpanded());
    EXPECT_FALSE(footer->isHeaderHighlighted());
}

// The section drawn closed and open in both appearances: the header's text in the window's text colour (near black
// in the light appearance, white in the dark one) and, while open, the selected page's row filled with the accent
// colour under white text, the other rows on the window's ground.
TEST_F(FooterView, PNGsLightAndDark) {
    const QColor accent(0, 122, 255);
    run([&]() -> Task<void> {
        for (bool dark : {false, true}) {
            for (bool open : {false, true}) {
                SCOPED_TRACE(std::string(dark ? "dark " : "light ") + (open ? "open" : "closed"));
                auto* footer = makeFooter(open ? std::optional(Page::spaceContinuity) : std::nullopt);
                show(footer, CGSizeMake(240, open ? 300 : 60), dark);
                co_await settle();
                EXPECT_EQ(footer->headerButton()->styleSheet().contains("#ffffff"), dark)
                    << "the header's text follows the window it was put in";
                std::string name = std::string("settings-footer-") + (open ? "open-" : "closed-") +
                                   (dark ? "dark.png" : "light.png");
                const auto picture = picturePNG(name);
                const QPushButton& header = *footer->headerButton();
                const QColor ground = picture.at(header, QPointF(header.width() - 3, 3));
                const QColor ink = dark ? QColor(Qt::white) : QColor(0x1d, 0x1d, 0x1f);
                EXPECT_GT(picture.unlike(header, ground, 60), 20) << "the header's text is drawn";
                int inked = 0;
                for (int y = 0; y < header.height(); ++y) {
                    for (int x = 0; x < header.width(); ++x) {
                        inked += ViewTestSupport::nearColor(picture.at(header, QPointF(x, y)), ink, 40) ? 1 : 0;
                    }
                }
                EXPECT_GT(inked, 10) << "pixels in " << ink.name().toStdString();
                EXPECT_EQ(selectedRows(*footer).size(), open ? 1u : 0u);
                for (auto* item : open ? footer->items() : std::vector<Deskloom::DeskloomPreferenceSidebarItem*>{}) {
                    const QPushButton& row = *item->button();
                    const QColor fill = picture.at(row, QPointF(row.width() - 12, row.height() / 2.0));
                    if (item->isSelected()) {
                        EXPECT_TRUE(ViewTestSupport::nearColor(fill, accent, 8)) << fill.name().toStdString();
                        EXPECT_GT(picture.unlike(row, accent, 60), 20) << "white text on the accent";
                    } else {
                        EXPECT_FALSE(ViewTestSupport::nearColor(fill, accent, 60)) << fill.name().toStdString();
                    }
                }
                window->close();
                co_await settle();
            }
        }
    });
}

} // namespace DeskloomWorkspacePreferencesTests
