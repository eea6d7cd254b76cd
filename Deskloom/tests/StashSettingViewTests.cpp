#include "Deskloom/Settings/StashSettingView.hpp"
#include "Deskloom/tests/SettingsTesting.hpp"

#include "KeyboardShortcuts/Views/ShortcutsRecorder.hpp"
#include "Platform/AppKit/NSSavePanel.hpp"
#include "Platform/AppKit/NSScriptedPresenter.hpp"
#include "Platform/AppKit/NSWorkspace+DesktopPictures.hpp"
#include "Platform/Foundation/Files/FileManager.hpp"
#include "Platform/Foundation/Files/SystemFiles.hpp"
#include "Workspace/Stash/WorkspaceStasher.hpp"

#include <QCheckBox>
#include <QLabel>

namespace StashSettingViewTests {

using Concurrency::Task;
using KeyboardShortcuts::Shortcut;
using SettingsTesting::SettingsViewTest;

constexpr std::int64_t command = 0x100;
constexpr std::int64_t option = 0x800;
constexpr std::int64_t shift = 0x200;

Simulator::ApplicationSpec application(std::string bundleIdentifier, std::string name) {
    Simulator::ApplicationSpec spec;
    spec.bundleIdentifier = std::move(bundleIdentifier);
    spec.name = std::move(name);
    return spec;
}

Workspace::WorkspaceProfile profileNamed(std::string name, std::optional<Shortcut> shortcut) {
    Workspace::WorkspaceProfile profile;
    profile.name = std::move(name);
    profile.shortcut = shortcut;
    return profile;
}

class StashSettingViewTest : public SettingsViewTest {
protected:
    StashSettingViewTest() { Workspace::WorkspaceStasher::registerFactory(); }

    void setStash(std::optional<Shortcut> stash, std::optional<Shortcut> resume) {
        auto value = preferences->value();
        value.stash.stashShortcut = stash;
        value.stash.resumeShortcut = resume;
        preferences->setValue(value);
    }
    std::vector<std::string> listed() const { return preferences->value().stash.defaultExcludedBundleIdentifiers; }
    static std::vector<std::string> rowNames(const Deskloom::StashSettingView& view) {
        std::vector<std::string> names;
        for (auto* row : view.appRows()) {
            names.push_back(row->objectName().toStdString());
        }
        return names;
    }
};

class StashSettingView : public StashSettingViewTest {};

TEST_F(StashSettingView, ConflictMessagesAsATable) {
    const Shortcut stash{0, command | option};      // ⌥⌘A
    const Shortcut resume{15, command | option};    // ⌥⌘R
    const Shortcut profiles{1, command | shift};    // ⇧⌘S, used by two profiles
    const Shortcut extraBits{2, command | shift};   // ⇧⌘D, stored with an extra bit
    setStash(stash, resume);
    store->setProfiles({profileNamed("Plain", std::nullopt), profileNamed("Alpha", profiles),
                        profileNamed("Beta", profiles), profileNamed("Gamma", Shortcut{2, command | shift | 0x400})},
                       false);
    Deskloom::StashSettingView view(*preferences, store);

    struct Case {
        const char* label;
        Shortcut candidate;
        bool forStash;
        std::optional<std::string> message;
    };
    const std::vector<Case> cases = {
        {"the stash recorder keeps its own", stash, true, std::nullopt},
        {"the resume recorder keeps its own", resume, false, std::nullopt},
        {"the stash recorder refuses resume", resume, true,
         "This shortcut is already used by Resume Stashed Workspace."},
        {"the resume recorder refuses stash", stash, false, "This shortcut is already used by Stash All Desktops."},
        {"a profile's, the first of two named", profiles, true, "This shortcut is already used by Alpha."},
        {"a stored shortcut with extra bits", extraBits, false, "This shortcut is already used by Gamma."},
        {"extra bits on the candidate", Shortcut{0, command | option | 0x400}, false,
         "This shortcut is already used by Stash All Desktops."},
        {"an unused one", Shortcut{3, command}, true, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(view.conflictMessage(c.candidate, c.forStash, !c.forStash), c.message) << c.label;
    }
}

TEST_F(StashSettingView, WithNothingSetEverythingPasses) {
    Deskloom::StashSettingView view(*preferences, store);
    for (const auto& candidate : {Shortcut{0, command}, Shortcut{15, command | option}, Shortcut{49, 0x1000}}) {
        for (bool forStash : {true, false}) {
            EXPECT_EQ(view.conflictMessage(candidate, forStash, !forStash), std::nullopt);
        }
    }
}

TEST_F(StashSettingView, RecordersWriteThroughTheirBindings) {
    Deskloom::StashSettingView view(*preferences, store);
    setStash(Shortcut{0, command}, std::nullopt);
    view.clearAfterRestoreToggle()->setChecked(false);
    view.mergeOfflineDisplaysToggle()->setChecked(false);
    EXPECT_FALSE(preferences->value().stash.clearAfterRestore);
    EXPECT_FALSE(preferences->value().stash.mergeOfflineDisplaysToMain);
    EXPECT_EQ(preferences->value().stash.stashShortcut, (Shortcut{0, command})) << "the toggles keep the rest";
}

TEST_F(StashSettingView, DuplicatesAndEmptyIdentifiersAreIgnoredAndOrderIsKept) {
    Deskloom::StashSettingView view(*preferences, store);
    EXPECT_TRUE(view.emptyListLabel()->isVisibleTo(&view));
    view.addExcludedApp("com.example.b");
    view.addExcludedApp("com.example.a");
    view.addExcludedApp("com.example.b");
    view.addExcludedApp("");
    EXPECT_EQ(listed(), (std::vector<std::string>{"com.example.b", "com.example.a"}));
    EXPECT_EQ(rowNames(view), listed());
    EXPECT_FALSE(view.emptyListLabel()->isVisibleTo(&view));
    view.removeExcludedApp("com.example.b");
    view.removeExcludedApp("com.example.a");
    EXPECT_TRUE(listed().empty());
    EXPECT_TRUE(rowNames(view).empty());
    EXPECT_TRUE(view.emptyListLabel()->isVisibleTo(&view)) << "\"No apps added\" again";
}

TEST_F(StashSettingView, RemovalReturnsARunningCandidateToTheMenu) {
    Deskloom::StashSettingView view(*preferences, store);
    EXPECT_EQ(view.addAppMenuTitles(), (std::vector<std::string>{"Choose Application…"}))
        << "nothing is read before the page comes on screen";
    view.refreshRunningCandidates();
    auto withEditor = std::vector<std::string>{"Editor", "Finder", "", "Choose Application…"};
    EXPECT_EQ(view.addAppMenuTitles(), withEditor);
    view.addExcludedApp("com.example.editor");
    EXPECT_EQ(view.addAppMenuTitles(), (std::vector<std::string>{"Finder", "", "Choose Application…"}));
    view.addExcludedApp("com.apple.finder");
    EXPECT_EQ(view.addAppMenuTitles(), (std::vector<std::string>{"Choose Application…"})) << "no divider";
    view.removeExcludedApp("com.example.editor");
    view.removeExcludedApp("com.apple.finder");
    EXPECT_EQ(view.addAppMenuTitles(), withEditor);
}

TEST_F(StashSettingView, ComingOnScreenReadsTheRunningCandidates) {
    run([&]() -> Task<void> {
        auto* view = new Deskloom::StashSettingView(*preferences, store);
        show(view, CGSizeMake(560, 520));
        co_await settle();
        EXPECT_EQ(view->addAppMenuTitles().front(), "Editor");
    });
}

TEST_F(StashSettingView, OpenPanelAddsBundlesInPanelOrderAndSkipsOnesWithoutIdentifier) {
    run([&]() -> Task<void> {
        NSScriptedPresenter::Installation presenter;
        auto zed = machine->installApplication(application("com.example.zed", "Zed"));
        auto anonymous = machine->installApplication(application("", "Nameless"));
        auto alpha = machine->installApplication(application("com.example.alpha", "Alpha"));
        Deskloom::StashSettingView view(*preferences, store);
        view.addExcludedApp("com.example.alpha");

        presenter->answerNextSavePanel(NSModalResponseCancel);
        co_await view.chooseApplications();
        EXPECT_EQ(listed(), (std::vector<std::string>{"com.example.alpha"})) << "a cancelled panel changes nothing";

        presenter->answerNextSavePanel(NSModalResponseOK, {zed, anonymous, alpha});
        co_await view.chooseApplications();
        EXPECT_EQ(listed(), (std::vector<std::string>{"com.example.alpha", "com.example.zed"}));

        CO_ASSERT_EQ(presenter->savePanels().size(), 2u);
        auto panel = std::dynamic_pointer_cast<NSOpenPanel>(presenter->savePanels().back().panel);
        CO_ASSERT_TRUE(panel);
        EXPECT_TRUE(panel->canChooseFiles());
        EXPECT_FALSE(panel->canChooseDirectories());
        EXPECT_TRUE(panel->allowsMultipleSelection());
        EXPECT_EQ(panel->allowedContentTypes(), (std::vector<std::string>{"com.apple.application-bundle"}));
        EXPECT_EQ(panel->directoryURL(), Foundation::systemFileURL("/Applications", true));
    });
}

TEST_F(StashSettingView, NamesAndIconsOfRunningInstalledAndUnknownApplications) {
    auto installed = machine->installApplication(application("com.example.installed", "Installed"));
    EXPECT_EQ(Deskloom::StashSettingView::appDisplayName("com.example.editor"), "Editor");
    EXPECT_EQ(Deskloom::StashSettingView::appDisplayName("com.example.installed"),
              Foundation::FileManager::defaultManager().displayName(installed.path()));
    EXPECT_EQ(Deskloom::StashSettingView::appDisplayName("com.example.ghost"), "com.example.ghost");

    auto pixels = [](const std::shared_ptr<NSImage>& image) {
        auto cgImage = image ? image->CGImageForProposedRect(nullptr, nullptr, {}) : nullptr;
        return cgImage ? cgImage->pixels() : std::vector<std::uint8_t>{};
    };
    auto generic = pixels(NSWorkspaceIconForContentType(NSWorkspace::sharedWorkspace(), "com.apple.application-bundle"));
    EXPECT_FALSE(generic.empty());
    EXPECT_EQ(pixels(Deskloom::StashSettingView::appIcon("com.example.ghost")), generic);
    EXPECT_NE(pixels(Deskloom::StashSettingView::appIcon("com.example.installed")), generic);

    Deskloom::StashSettingView view(*preferences, store);
    view.addExcludedApp("com.example.ghost");
    ASSERT_EQ(view.appRows().size(), 1u);
    auto* name = view.appRows().front()->findChild<QLabel*>("name");
    ASSERT_TRUE(name);
    EXPECT_EQ(name->text().toStdString(), "com.example.ghost") << "a row still, with the identifier as its name";
    view.removeExcludedApp("com.example.ghost");
    EXPECT_TRUE(listed().empty());
}

TEST_F(StashSettingView, PNGsLightAndDark) {
    run([&]() -> Task<void> {
        for (bool dark : {false, true}) {
            setStash(Shortcut{0, command | option}, dark ? std::optional(Shortcut{15, command | option}) : std::nullopt);
            auto* view = new Deskloom::StashSettingView(*preferences, store);
            if (dark) {
                view->addExcludedApp("com.example.editor");
                view->addExcludedApp("com.example.ghost");
            }
            show(view, CGSizeMake(560, 480), dark);
            co_await settle();
            // The rows on the form's plates with their controls; the excluded applications listed by name, or the
            // empty list's text.
            const auto picture = picturePNG(dark ? "stash-settings-dark.png" : "stash-settings-light.png");
            for (QWidget* control : std::initializer_list<QWidget*>{view->stashRecorder(), view->resumeRecorder(),
                                                                    view->clearAfterRestoreToggle(),
                                                                    view->mergeOfflineDisplaysToggle()}) {
                expectOnPlate(picture, *view, *control, dark);
            }
            const QColor plate = picture.at(*view->clearAfterRestoreToggle()->parentWidget(), QPointF(2, 2));
            if (dark) {
                CO_ASSERT_EQ(view->appRows().size(), 2u);
                for (QWidget* row : view->appRows()) {
                    auto* name = row->findChild<QLabel*>("name");
                    CO_ASSERT_TRUE(name);
                    EXPECT_GT(picture.unlike(*name, plate, 60), 20) << name->text().toStdString();
                }
            } else {
                CO_ASSERT_TRUE(view->emptyListLabel()->isVisible());
                EXPECT_GT(picture.unlike(*view->emptyListLabel(), plate, 40), 20) << "the empty list's text";
            }
            window->close();
        }
    });
}

} // namespace StashSettingViewTests
