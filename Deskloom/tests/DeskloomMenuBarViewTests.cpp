#include "Deskloom/tests/MenuBarTesting.hpp"

#include "Platform/Foundation/Processes/ProcessInfo.hpp"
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

TEST_F(DeskloomMenuBarView, Pictures) {
    struct Look {
        const char* name;
        NSAppearanceName appearance;
        int system;
    };
    const std::vector<Look> looks{{"light-15", NSAppearanceNameAqua, 15},
                                  {"dark-15", NSAppearanceNameDarkAqua, 15},
                                  {"light-26", NSAppearanceNameAqua, 26},
                                  {"dark-26", NSAppearanceNameDarkAqua, 26}};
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
            EXPECT_TRUE(NSWindowWritePNG(*controller->panel(), 2, outputPath(std::string("menubar-empty-") + look.name + ".png")));
            controller->panel()->orderOut(nullptr);

            setProfiles({"Work", "Home", ""});
            setStash("Before the trip");
            co_await clickItem();
            // The panel holds the whole column, also after the content grew while hidden.
            EXPECT_EQ(controller->panel()->frame().size.height, view()->sizeHint().height());
            EXPECT_TRUE(NSWindowWritePNG(*controller->panel(),
                                         2, outputPath(std::string("menubar-profiles-") + look.name + ".png")));
            co_await pointerTo(centreOf(*view()->profileRows()[0]));
            CO_ASSERT_TRUE(controller->panel()->submenuPanel());
            EXPECT_TRUE(NSWindowWritePNG(*controller->panel()->submenuPanel(),
                                         2, outputPath(std::string("menubar-submenu-") + look.name + ".png")));

            Workspace::WorkspaceRestoreActivity activity{Foundation::UUID(), store->profiles()[1]};
            store->restorer()->setCurrentRestore(activity);
            store->restorer()->setIsRestoring(true);
            co_await settle();
            EXPECT_TRUE(NSWindowWritePNG(*controller->panel(),
                                         2, outputPath(std::string("menubar-restoring-") + look.name + ".png")));
            store->restorer()->setIsRestoring(false);
            store->restorer()->setCurrentRestore(std::nullopt);
            controller->panel()->orderOut(nullptr);
        });
    }
}

} // namespace DeskloomMenuBarViewTests
