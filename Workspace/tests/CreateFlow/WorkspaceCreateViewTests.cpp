/*
 * Drives the create view from its model to the saved profile. A fixture builds the view over a
 * model and a store and collects every result the view reports. Choices and the typed name decide
 * whether the create button is enabled and which name is used; confirming starts a save that runs
 * on its own and ends in the result callback. The view follows model changes through work queued
 * on the main actor, so tests drain that queue or let time pass before they read a widget.
 */
#include "Workspace/tests/CreateFlow/CreateFlowViewsTesting.hpp"

#include "Utils/Views/ShortcutFriendlyTextField.hpp"
#include "WindowTools/Applications/AppClassifier.hpp"
#include "Workspace/CreateFlow/Views/WorkspaceCULanesView.hpp"
#include "Workspace/CreateFlow/Views/WorkspaceCreateView.hpp"
#include "Workspace/Resources/WorkspaceResourceBundle.hpp"

#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>

namespace WorkspaceCreateViewTests {

using namespace CreateFlowViewsTesting;

// The fixture has the same name as the view it tests and hides it inside the class, which is why
// the view is always written as Workspace::WorkspaceCreateView here.
class WorkspaceCreateView : public CreateFlowViewMac {
protected:
    std::unique_ptr<Workspace::WorkspaceCreateView> makeView(std::shared_ptr<WorkspaceCUViewModel> model) {
        auto view = std::make_unique<Workspace::WorkspaceCreateView>(model, flowStore,
                                                                     WorkspaceDisplaySnapshot::currentDisplays());
        // The callback stores into the fixture, so the view must not report a result after the
        // fixture is gone.
        view->setOnComplete([this](WorkspaceCUResult result) { results.push_back(std::move(result)); });
        return view;
    }
    // Starts from a desktop without windows and adds one per bundle identifier, numbered from 1.
    // An empty list leaves it empty, and the model then does not choose it.
    static WorkspaceCUSpaceSnapshots desktopWith(const std::string& uuid, std::vector<std::string> bundles) {
        auto made = option("D", uuid, 0, 0);
        int number = 0;
        for (const auto& bundle : bundles) {
            made.windows.push_back(fixedWindow(bundle, ++number));
        }
        return made;
    }
    // In the order the saves ended, so a test can check both how many results came and which was
    // first.
    std::vector<WorkspaceCUResult> results;
};

// An empty field counts as the default name, so it allows creating, whereas a name of spaces only
// was typed and is nothing once trimmed. The button is disabled for that one, as it is when no
// desktop is chosen.
TEST_F(WorkspaceCreateView, CreateIsEnabledForAChoiceAndANameWhileNotSaving) {
    struct Case {
        const char* name;
        bool chosen;
        std::string typed;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"a choice and no name: the default name", true, "", true},
        {"a choice and a name", true, "Trip", true},
        {"a name of spaces only", true, "   ", false},
        {"nothing chosen", false, "Trip", false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        auto model = makeModel();
        // The choice is made through the windows: a desktop first seen with one is chosen by the
        // model, one without is not.
        model->applySnapshots({desktopWith("A", testCase.chosen ? std::vector<std::string>{"com.example.a"}
                                                                  : std::vector<std::string>{})});
        auto view = makeView(model);
        view->setWorkspaceName(testCase.typed);
        // Runs the view's pending update; before that the button may still show its earlier state.
        Concurrency::MainActor::shared().drain();
        EXPECT_EQ(view->footer()->primaryButton()->isEnabled(), testCase.expected);
    }
}

TEST_F(WorkspaceCreateView, InfersTheNameFromTheChosenApplications) {
    auto model = makeModel();
    auto view = makeView(model);
    const auto fallback = WorkspaceResourceBundle::localizedString("New workspace");
    EXPECT_EQ(view->header()->defaultWorkspaceName(), fallback);
    // Nothing is chosen yet, so both counts in the summary are zero.
    EXPECT_EQ(view->footer()->summaryLabel()->text().toStdString(),
              WorkspaceResourceBundle::localizedFormat("%lld layouts, %lld windows", {0LL, 0LL}));
    model->applySnapshots({desktopWith("A", {"com.apple.Safari", "com.google.Chrome"})});
    Concurrency::MainActor::shared().drain();
    std::vector<WindowTools::ApplicationInfo> browsers;
    for (const auto& window : model->liveOptions()[0].windows) {
        browsers.push_back(window.appInfo);
    }
    // The expected name is worked out with the classifier from the same applications, so the test
    // does not depend on the wording of a category.
    auto category = WindowTools::AppClassifier::classify(browsers);
    ASSERT_TRUE(category);
    const auto inferred = WindowTools::AppClassifier::localizedName(*category);
    EXPECT_EQ(view->inferredWorkspaceName(), inferred);
    EXPECT_EQ(view->header()->defaultWorkspaceName(), inferred) << "the placeholder";
    EXPECT_EQ(view->resolvedWorkspaceName(), inferred);
    // Takes back the only choice. With no applications left there is no inferred name, and the
    // header returns to the general one.
    model->toggleLiveOption(model->liveOptions()[0].id());
    Concurrency::MainActor::shared().drain();
    EXPECT_EQ(view->inferredWorkspaceName(), std::nullopt);
    EXPECT_EQ(view->header()->defaultWorkspaceName(), fallback);
}

TEST_F(WorkspaceCreateView, RecordsTheChosenDesktopsUnderTheTrimmedName) {
    auto model = makeModel();
    auto view = makeView(model);
    run([&]() -> Task<void> {
        // The capture has to come first, as it chooses the desktops that are to be recorded.
        co_await model->refresh();
        co_await settle();
        view->setWorkspaceName("  Trip \n");
        view->confirm();
        // Checked straight after confirm(), with no wait between: the flag and the disabled button
        // take effect at once, before the save itself has got anywhere.
        EXPECT_TRUE(view->isSaving());
        EXPECT_FALSE(view->footer()->primaryButton()->isEnabled()) << "no second save while one runs";
        // Leaves the save time to finish within the run, so that the checks below see its result.
        co_await Concurrency::sleep(std::chrono::seconds(5));
        co_await settle();
    });
    ASSERT_EQ(results.size(), 1u);
    const auto* saved = std::get_if<WorkspaceCUResult::Saved>(&results[0].value);
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->profile.name, "Trip");
    // Desktops with windows were chosen on first sight: A2, A4 and B1.
    EXPECT_EQ(saved->profile.bindings.size(), 3u);
    const auto& stored = flowStore->profiles();
    EXPECT_TRUE(std::any_of(stored.begin(), stored.end(),
                            [&](const WorkspaceProfile& profile) { return profile.id == saved->profile.id; }))
        << "recorded into the store";
    EXPECT_FALSE(view->isSaving());
}

// The same request is saved twice. The first time the model has had no capture, so nothing is
// chosen. The second time a refresh has run with automation denied, and the save fails with the
// text for changed desktops.
TEST_F(WorkspaceCreateView, ReportsBothFailureTexts) {
    const auto selectSpace = WorkspaceResourceBundle::localizedString(WorkspaceCUViewModel::selectSpaceMessageKey());
    const auto changed = WorkspaceResourceBundle::localizedString(WorkspaceCUViewModel::spaceChangedMessageKey());
    auto model = makeModel();
    // Built outside the coroutines: this compiler mishandles a braced temporary handed to a coroutine there.
    Workspace::WorkspaceCreateView::SaveRequest request{
        model, flowStore, "Trip", std::nullopt, std::nullopt,
        [this](WorkspaceCUResult result) { results.push_back(std::move(result)); }};
    run([&]() -> Task<void> { co_await Workspace::WorkspaceCreateView::save(request); });
    denyAutomation();
    run([&]() -> Task<void> {
        co_await model->refresh();
        co_await Workspace::WorkspaceCreateView::save(request);
    });
    EXPECT_EQ(results, (std::vector<WorkspaceCUResult>{WorkspaceCUResult::failed(selectSpace),
                                                        WorkspaceCUResult::failed(changed)}));
}

// While the first capture runs, each placeholder lane turns a progress indicator in the middle of its empty row,
// so the panel shows that it is reading the desktops; the indicators go with the first capture.
TEST_F(WorkspaceCreateView, RendersBeforeAndAfterTheFirstCapture) {
    auto model = makeModel();
    auto view = makeView(model);
    // Drawn before appear() is called, so no capture has begun and the lanes are still the
    // placeholders.
    const auto picture = savePNG(*view, "create-view-before-capture.png", QSize(780, 560));
    EXPECT_FALSE(view->hasLoadedLiveSpaces());
    EXPECT_EQ(view->lanes()->lanes().size(), 2u) << "one placeholder lane per display";
    const auto spinners = [&] {
        int shown = 0;
        for (auto* lane : view->lanes()->lanes()) {
            for (auto* indicator : lane->findChildren<QWidget*>(QStringLiteral("captureProgress"))) {
                // isVisibleTo asks whether the indicator would show if the view did, so the count
                // does not depend on the view being on screen.
                shown += indicator->isVisibleTo(view.get()) ? 1 : 0;
            }
        }
        return shown;
    };
    EXPECT_EQ(spinners(), 2);
    for (auto* lane : view->lanes()->lanes()) {
        // The middle of the lane below its header, where its cards will stand.
        const QPoint middle = lane->mapTo(view.get(), QPoint(lane->width() / 2, lane->height() / 2 + 14));
        // Looks at a square of 24 pixels around the middle and takes a point 100 pixels to its
        // left as the background.
        EXPECT_GT(inkIn(picture, QRect(middle - QPoint(12, 12), QSize(24, 24)), middle + QPoint(-100, 0)), 10)
            << "no progress where the cards will be";
    }
    run([&]() -> Task<void> {
        // Starts the view's captures; up to here nothing was read.
        view->appear();
        // The capture, then the cards' 0.2 s fade.
        co_await Concurrency::sleep(std::chrono::milliseconds(400));
        co_await settle();
        EXPECT_TRUE(view->hasLoadedLiveSpaces());
        EXPECT_DOUBLE_EQ(view->lanes()->lanes().at(0)->contentOpacity(), 1);
        EXPECT_EQ(spinners(), 0) << "the desktops are read";
        savePNG(*view, "create-view-after-capture.png", QSize(780, 560));
        // A chosen desktop goes away: the lane keeps it, missing.
        machine->removeSpace(spaceNamed("A4"));
        // Without this the next capture could still be given the remembered list of desktops, with
        // A4 in it.
        WindowTools::invalidateDisplaySpacesCache();
        // Longer than the one second between two captures, so at least one more has run since A4
        // was removed.
        co_await Concurrency::sleep(std::chrono::milliseconds(1500));
        co_await settle();
        EXPECT_TRUE(model->missingLiveOptionIDs().contains("DISPLAY-A-A4"));
        // A chosen desktop that is missing blocks creating, just as an empty choice does.
        EXPECT_FALSE(view->footer()->primaryButton()->isEnabled());
        savePNG(*view, "create-view-missing-desktop.png", QSize(780, 560));
        // Destroys the view while the run is still going, not at the end of the test.
        view.reset();
    });
}

// Two opacities with different causes: the fill goes to 0.1 for hover or focus, the border to 1
// for focus alone. Each is read after 500 ms, when its spring has come to rest.
TEST_F(WorkspaceCreateView, TheNameFieldLightsUpAlongItsSpringOnHoverAndFocus) {
    auto view = makeView(makeModel());
    auto* header = view->header();
    run([&]() -> Task<void> {
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        // Sent straight to the field, so the test does not depend on where the real pointer is.
        QApplication::sendEvent(header->nameField(), &enter);
        EXPECT_TRUE(header->isHovered());
        // Hovering is noted at once but the fill has not moved yet; after 20 ms it is between 0
        // and 0.1.
        EXPECT_DOUBLE_EQ(header->nameFieldFillOpacity(), 0);
        co_await Concurrency::sleep(std::chrono::milliseconds(20));
        co_await settle();
        EXPECT_GT(header->nameFieldFillOpacity(), 0);
        EXPECT_LT(header->nameFieldFillOpacity(), 0.1);
        co_await Concurrency::sleep(std::chrono::milliseconds(500));
        co_await settle();
        EXPECT_DOUBLE_EQ(header->nameFieldFillOpacity(), 0.1);
        EXPECT_DOUBLE_EQ(header->nameFieldBorderOpacity(), 0) << "the border is for focus alone";

        // Focus is set before the pointer leaves, so the fill has a reason to stay at 0.1
        // throughout.
        header->setFocused(true);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(header->nameField(), &leave);
        co_await Concurrency::sleep(std::chrono::milliseconds(500));
        co_await settle();
        EXPECT_FALSE(header->isHovered());
        EXPECT_DOUBLE_EQ(header->nameFieldFillOpacity(), 0.1) << "focused keeps the fill";
        EXPECT_DOUBLE_EQ(header->nameFieldBorderOpacity(), 1);

        // Neither hover nor focus is left now, so fill and border both go back to zero.
        header->setFocused(false);
        co_await Concurrency::sleep(std::chrono::milliseconds(500));
        co_await settle();
        EXPECT_DOUBLE_EQ(header->nameFieldFillOpacity(), 0);
        EXPECT_DOUBLE_EQ(header->nameFieldBorderOpacity(), 0);
    });
}

} // namespace WorkspaceCreateViewTests
