#include "Deskloom/tests/MenuBarTesting.hpp"

#include "Platform/Foundation/Processes/ProcessInfo.hpp"
#include "Utils/Views/HoverViewModifier.hpp"
#include "Workspace/Restore/WorkspaceRestoreActivity.hpp"

#include <QLabel>

#include <filesystem>

namespace DeskloomMenuBarViewTests {

using namespace MenuBarTesting;

class DeskloomMenuBarView : public MenuBarTest {
protected:
    ~DeskloomMenuBarView() override {
        NSApplication::setSystemAppearance(NSAppearance::appearanceNamed(NSAppearanceNameAqua));
        Foundation::ProcessInfo::processInfo().setOperatingSystemVersion(previousVersion, "A");
    }
    Task<void> openPanel() {
        controller->setStatusItemVisible(true);
        co_await settle();
        co_await clickItem();
        EXPECT_TRUE(panelShown());
    }
    Task<void> clickOn(const QWidget& widget) { co_await clickAt(centreOf(widget)); }
    // Stands in for the host's restore: the restorer runs for a second on the virtual clock.
    void restoreForASecond() {
        restoreStandIn = [this](Foundation::UUID id) {
            auto restorer = store->restorer();
            auto profiles = store->profiles();
            auto found = std::find_if(profiles.begin(), profiles.end(), [&](const auto& p) { return p.id == id; });
            Concurrency::spawn(Concurrency::MainActor::shared(), [restorer, profile = *found]() -> Task<void> {
                restorer->setCurrentRestore(Workspace::WorkspaceRestoreActivity{Foundation::UUID(), profile});
                restorer->setIsRestoring(true);
                co_await Concurrency::sleep(Concurrency::seconds(1));
                restorer->setIsRestoring(false);
                restorer->setCurrentRestore(std::nullopt);
            });
        };
    }
    static std::string outputPath(const std::string& name) {
        return (std::filesystem::path(DESKLOOM_TEST_OUTPUT_DIR) / name).string();
    }

    Foundation::OperatingSystemVersion previousVersion = Foundation::ProcessInfo::processInfo().operatingSystemVersion();
};

TEST_F(DeskloomMenuBarView, TheFirstShowingMeasuresTheListFromItsRows) {
    struct Case {
        std::size_t profiles;
        double listHeight;
    };
    for (const auto& test : std::vector<Case>{{0, 80}, {3, 126}, {14, 420}}) {
        SCOPED_TRACE(test.profiles);
        run([&]() -> Task<void> {
            std::vector<std::string> names;
            for (std::size_t index = 0; index < test.profiles; ++index) {
                names.push_back("Profile " + std::to_string(index));
            }
            setProfiles(names);
            co_await openPanel();
            auto* content = view();
            CO_ASSERT_TRUE(content);
            if (test.profiles == 0) {
                EXPECT_FALSE(content->profileList());
                CO_ASSERT_TRUE(content->emptyState());
                EXPECT_EQ(content->emptyState()->height(), 80);
            } else {
                CO_ASSERT_TRUE(content->profileList());
                EXPECT_EQ(content->profileList()->height(), static_cast<int>(test.listHeight));
                EXPECT_EQ(content->profileRows().size(), test.profiles);
            }
            // The panel, measured once as it opened, holds the whole list: the rows, then the commands.
            const double commands = 4 * DeskloomMenuButton::rowHeight + 13 + 13;
            EXPECT_DOUBLE_EQ(controller->panel()->frame().size.height, 10 + test.listHeight + commands);
            controller->panel()->orderOut(nullptr);
        });
    }
}

TEST_F(DeskloomMenuBarView, StashCommandShowsTheShortcutAsThePreferenceChanges) {
    run([&]() -> Task<void> {
        co_await openPanel();
        auto* stash = view()->commandRows().front();
        EXPECT_EQ(stash->labelText(), QString::fromUtf8("Stash All Desktops\u2026"));
        EXPECT_EQ(stash->shortcut(), std::nullopt);
        auto value = preferences->value();
        const auto shortcut = KeyboardShortcuts::Shortcut::make(1, 256 | 2048);
        value.stash.stashShortcut = shortcut;
        preferences->setValue(value);
        co_await settle();
        EXPECT_EQ(stash->shortcut(), shortcut.description());
        EXPECT_EQ(view()->commandRows()[2]->shortcut(), std::optional<std::string>("\u2318 ,"));
        EXPECT_EQ(view()->commandRows()[3]->shortcut(), std::optional<std::string>("\u2318 Q"));
    });
}

TEST_F(DeskloomMenuBarView, ClickingTheStashRowResumesUnlessARestoreRuns) {
    run([&]() -> Task<void> {
        setStash("Trip");
        co_await openPanel();
        CO_ASSERT_TRUE(view()->stashRow());
        store->restorer()->setIsRestoring(true);
        co_await settle();
        reached.clear();
        co_await clickOn(*view()->stashRow());
        EXPECT_TRUE(reached.empty());
        store->restorer()->setIsRestoring(false);
        co_await settle();
        co_await clickOn(*view()->stashRow());
        EXPECT_EQ(reached, std::vector<std::string>{"gate"});
        EXPECT_FALSE(panelShown());
    });
}

TEST_F(DeskloomMenuBarView, RestoringFromThePanelEndToEnd) {
    run([&]() -> Task<void> {
        setProfiles({"Work", "Home"});
        restoreForASecond();
        co_await openPanel();
        auto work = store->profiles().front().id;
        co_await pointerTo(centreOf(*view()->profileRows()[0]));
        auto submenu = controller->panel()->submenuPanel();
        CO_ASSERT_TRUE(submenu);
        auto buttons = menuButtonsIn(*submenu);
        CO_ASSERT_TRUE(!buttons.empty());
        co_await clickOn(*buttons.front());

        EXPECT_FALSE(panelShown());
        EXPECT_FALSE(submenu->isVisible());
        EXPECT_EQ(restored, std::vector<Foundation::UUID>{work});
        auto rows = view()->profileRows();
        CO_ASSERT_EQ(rows.size(), 2u);
        EXPECT_FALSE(rows[0]->isEnabled());
        EXPECT_FALSE(rows[1]->isEnabled());
        EXPECT_TRUE(rows[0]->model().isRestoring);
        EXPECT_FALSE(rows[1]->model().isRestoring);

        co_await wait(1.5);
        rows = view()->profileRows();
        EXPECT_TRUE(rows[0]->isEnabled() && rows[1]->isEnabled());
        EXPECT_FALSE(rows[0]->model().isRestoring);
    });
}

TEST_F(DeskloomMenuBarView, CommandCommaAndCommandQWorkWhileThePanelIsDeskloomsOnlyWindow) {
    constexpr std::uint16_t comma = 43, q = 12;
    run([&]() -> Task<void> {
        setProfiles({"Work"});
        co_await openPanel();
        CO_ASSERT_TRUE(controller->panel()->isKeyWindow());
        EXPECT_FALSE(NSApplication::shared().mainMenu()) << "an accessory has no menu to take the keys";
        // Without Command the keys are no commands.
        co_await type(comma);
        co_await type(q);
        EXPECT_TRUE(panelShown());
        EXPECT_TRUE(reached.empty()) << ::testing::PrintToString(reached);

        co_await type(comma, NSEventModifierFlagCommand);
        EXPECT_EQ(reached, (std::vector<std::string>{"gate", "preferencePages"}));
        EXPECT_FALSE(panelShown());
        co_await openPanel();
        co_await type(q, NSEventModifierFlagCommand);
        EXPECT_EQ(reached.back(), "terminate");
    });
}

TEST_F(DeskloomMenuBarView, BeforeMacOS26TheMaterialIsDarkUnderTheDarkAppearance) {
    Foundation::ProcessInfo::processInfo().setOperatingSystemVersion({15, 0, 0}, "A");
    NSApplication::setSystemAppearance(NSAppearance::appearanceNamed(NSAppearanceNameDarkAqua));
    run([&]() -> Task<void> {
        co_await openPanel();
        auto* emptyText = view()->findChild<QLabel*>("emptyStateText");
        CO_ASSERT_TRUE(emptyText);
        EXPECT_GT(emptyText->palette().color(QPalette::WindowText).lightness(), 200) << "\"No Workspaces\" is light";
        auto* material = view()->findChild<QWidget*>("menuBarMaterial");
        CO_ASSERT_TRUE(material);
        auto centreGrey = [material] {
            auto image = material->grab().toImage().convertToFormat(QImage::Format_ARGB32);
            return qGray(image.pixel(image.width() / 2, image.height() / 2));
        };
        EXPECT_LT(centreGrey(), 100) << "white texts need a dark material";
        NSApplication::setSystemAppearance(NSAppearance::appearanceNamed(NSAppearanceNameAqua));
        co_await settle();
        EXPECT_GT(centreGrey(), 200) << "it follows the appearance";
    });
}

// The panel drawn in each look, probed where the rows put their colours: the empty state's symbol and text, each
// profile's tile, the stash card's amber, the highlight of the row whose submenu is open (the accent colour in the
// light appearance, a faint light fill in the dark one) and the submenu's commands.
TEST_F(DeskloomMenuBarView, Pictures) {
    using ViewTestSupport::WindowPicture;
    struct Look {
        const char* name;
        NSAppearanceName appearance;
        int system;
        bool dark;
    };
    const std::vector<Look> looks{{"light-15", NSAppearanceNameAqua, 15, false},
                                  {"dark-15", NSAppearanceNameDarkAqua, 15, true},
                                  {"light-26", NSAppearanceNameAqua, 26, false},
                                  {"dark-26", NSAppearanceNameDarkAqua, 26, true}};
    const auto picture = [](const NSWindow& window, const std::string& name) {
        WindowPicture drawn(window);
        EXPECT_TRUE(drawn.write(outputPath(name)));
        return drawn;
    };
    // Red over blue: the amber's mark.
    const auto warmth = [](const QColor& colour) { return colour.red() - colour.blue(); };
    for (const auto& look : looks) {
        SCOPED_TRACE(look.name);
        NSApplication::setSystemAppearance(NSAppearance::appearanceNamed(look.appearance));
        Foundation::ProcessInfo::processInfo().setOperatingSystemVersion({look.system, 0, 0}, "A");
        run([&]() -> Task<void> {
            // Each look makes its panel afresh.
            controller->uninstall();
            controller = DeskloomMenuBarController::make(hooks(), [this] { return readinessGate(); }, {}, store,
                                                         preferences);
            store->setProfiles({}, false);
            store->applyStashedWorkspace(std::nullopt);
            co_await openPanel();
            {
                const auto empty = picture(*controller->panel(), std::string("menubar-empty-") + look.name + ".png");
                CO_ASSERT_TRUE(view()->emptyState());
                const QWidget& state = *view()->emptyState();
                const QColor ground = empty.at(state, QPointF(4, 4));
                // The crossed-out stack above "No Workspaces", both in the middle of the 80-point block.
                EXPECT_GT(empty.unlike(state, QRectF(state.width() / 2.0 - 15, 10, 30, 28), ground, 50), 20)
                    << "the symbol";
                EXPECT_GT(empty.unlike(state, QRectF(state.width() / 2.0 - 50, 44, 100, 26), ground, 50), 40)
                    << "the text";
                EXPECT_EQ(empty.unlike(state, QRectF(4, 4, 40, 72), ground, 50), 0) << "nothing else in the block";
            }
            controller->panel()->orderOut(nullptr);

            setProfiles({"Work", "Home", ""});
            setStash("Before the trip");
            co_await clickItem();
            // The panel holds the whole column, also after the content grew while hidden.
            EXPECT_EQ(controller->panel()->frame().size.height, view()->sizeHint().height());
            auto rows = view()->profileRows();
            CO_ASSERT_EQ(rows.size(), 3u);
            CO_ASSERT_TRUE(view()->stashRow());
            {
                const auto listed = picture(*controller->panel(), std::string("menubar-profiles-") + look.name + ".png");
                for (auto* row : rows) {
                    // The 26-point tile at the leading edge, in the secondary colour with its glyph, on the
                    // unhighlighted row.
                    const QColor ground = listed.at(*row, QPointF(row->width() / 2.0, 3));
                    EXPECT_GT(listed.unlike(*row, QRectF(10, 10, 22, 22), ground, 25), 150) << "the tile";
                    EXPECT_EQ(listed.unlike(*row, QRectF(row->width() / 2.0 - 20, 1, 40, 5), ground, 25), 0)
                        << "no highlight";
                }
                // The stash card in amber, warmer than the plain rows above it.
                const auto& stash = *view()->stashRow();
                const QColor card = listed.at(stash, QPointF(stash.width() / 2.0, 4));
                const QColor plain = listed.at(*rows[0], QPointF(rows[0]->width() / 2.0, 3));
                EXPECT_GT(warmth(card), warmth(plain) + 12) << card.name().toStdString() << " over "
                                                            << plain.name().toStdString();
            }

            co_await pointerTo(centreOf(*rows[0]));
            CO_ASSERT_TRUE(controller->panel()->submenuPanel());
            {
                // The row whose submenu is open is highlighted.
                const auto hovered = picture(*controller->panel(), std::string("menubar-hovered-") + look.name + ".png");
                const QColor on = hovered.at(*rows[0], QPointF(rows[0]->width() / 2.0, 3));
                const QColor off = hovered.at(*rows[1], QPointF(rows[1]->width() / 2.0, 3));
                if (look.dark) {
                    EXPECT_GT(qGray(on.rgb()), qGray(off.rgb()) + 4) << "a faint light fill";
                    EXPECT_LT(qGray(on.rgb()), qGray(off.rgb()) + 40);
                } else {
                    EXPECT_TRUE(ViewTestSupport::nearColor(on, Utils::HoverViewModifier::accentColor(), 12))
                        << on.name().toStdString();
                }
                // Its content is in the dark scheme on the highlight: the name light, the chevron light too.
                auto* title = rows[0]->findChild<QLabel*>("profileTitle");
                auto* chevron = rows[0]->findChild<QLabel*>("profileChevron");
                CO_ASSERT_TRUE(title && chevron);
                EXPECT_GT(hovered.inkIn(*title, QRectF(title->rect()), on).lightness(), 200) << "the name";
                EXPECT_GT(hovered.inkIn(*chevron, QRectF(chevron->rect()), on).lightness(), on.lightness() + 30)
                    << "the chevron";
                const auto submenu = picture(*controller->panel()->submenuPanel(),
                                             std::string("menubar-submenu-") + look.name + ".png");
                const auto buttons = menuButtonsIn(*controller->panel()->submenuPanel());
                CO_ASSERT_TRUE(!buttons.empty());
                for (auto* button : buttons) {
                    // Each command's label: text on the submenu's plain ground.
                    const QColor ground = submenu.at(*button, QPointF(button->width() - 4, button->height() / 2.0));
                    EXPECT_GT(submenu.unlike(*button, ground, 60), 20) << button->labelText().toStdString();
                }
            }

            // A hovered command: the accent (or the faint fill) behind it, its text and symbol light on it.
            auto* command = view()->commandRows()[1];
            co_await pointerTo(centreOf(*command));
            {
                const auto hovered =
                    picture(*controller->panel(), std::string("menubar-command-") + look.name + ".png");
                const QColor on = hovered.at(*command, QPointF(command->width() / 2.0, 3));
                if (!look.dark) {
                    EXPECT_TRUE(ViewTestSupport::nearColor(on, Utils::HoverViewModifier::accentColor(), 12))
                        << on.name().toStdString();
                }
                auto* symbol = command->findChild<QLabel*>("menuButtonSymbol");
                CO_ASSERT_TRUE(symbol != nullptr);
                QLabel* text = nullptr;
                for (auto* label : command->findChildren<QLabel*>()) {
                    text = label->text() == QStringLiteral("New workspace") ? label : text;
                }
                CO_ASSERT_TRUE(text != nullptr);
                EXPECT_GT(hovered.inkIn(*text, QRectF(text->rect()), on).lightness(), 200) << "the text";
                EXPECT_GT(hovered.inkIn(*symbol, QRectF(symbol->rect()), on).lightness(), 200) << "the symbol";
            }
            co_await pointerTo(CGPointMake(5, 500));

            Workspace::WorkspaceRestoreActivity activity{Foundation::UUID(), store->profiles()[1]};
            store->restorer()->setCurrentRestore(activity);
            store->restorer()->setIsRestoring(true);
            co_await settle();
            {
                const auto restoring = picture(*controller->panel(), std::string("menubar-restoring-") + look.name + ".png");
                rows = view()->profileRows();
                CO_ASSERT_EQ(rows.size(), 3u);
                // The rows stay drawn, tile and name, while they are disabled.
                for (auto* row : rows) {
                    EXPECT_FALSE(row->isEnabled());
                    const QColor ground = restoring.at(*row, QPointF(row->width() - 3, 3));
                    EXPECT_GT(restoring.unlike(*row, QRectF(10, 10, 22, 22), ground, 25), 150) << "the tile";
                    EXPECT_GT(restoring.unlike(*row, QRectF(44, 6, 60, row->height() - 12), ground, 40), 20)
                        << "the name";
                }
            }
            store->restorer()->setIsRestoring(false);
            store->restorer()->setCurrentRestore(std::nullopt);
            controller->panel()->orderOut(nullptr);
        });
    }
}

} // namespace DeskloomMenuBarViewTests
