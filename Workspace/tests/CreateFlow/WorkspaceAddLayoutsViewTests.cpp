#include "Workspace/tests/CreateFlow/CreateFlowViewsTesting.hpp"

#include "Platform/AppKit/NSAlert.hpp"
#include "Workspace/CreateFlow/Views/WorkspaceAddLayoutsView.hpp"
#include "Workspace/ProfilesEditor/Views/WorkspaceLayoutFileView.hpp"
#include "Workspace/Resources/WorkspaceResourceBundle.hpp"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace WorkspaceAddLayoutsViewTests {

using namespace CreateFlowViewsTesting;

class WorkspaceAddLayoutsView : public CreateFlowViewMac {
protected:
    WorkspaceAddLayoutsView() { edited = std::make_shared<WorkspaceProfile>(WorkspaceTesting::emptyProfile("Edited")); }

    std::unique_ptr<Workspace::WorkspaceAddLayoutsView> makeSheet(bool multiple, bool updating = false) {
        model = makeModel(*edited);
        auto sheet = std::make_unique<Workspace::WorkspaceAddLayoutsView>(
            SwiftUI::Binding<WorkspaceProfile>::stored(edited), model,
            [this](const std::vector<Foundation::UUID>& ids) { added.push_back(ids); }, multiple, updating);
        sheet->setDismiss([this] { ++dismissals; });
        return sheet;
    }
    // The sheet over scripted desktops, loaded.
    void load(Workspace::WorkspaceAddLayoutsView& sheet, std::vector<WorkspaceCUSpaceSnapshots> options) {
        run([&]() -> Task<void> {
            sheet.start();
            co_await settle();
        });
        model->applySnapshots(std::move(options));
        Concurrency::MainActor::shared().drain();
    }

    std::shared_ptr<WorkspaceProfile> edited;
    std::shared_ptr<WorkspaceCUViewModel> model;
    std::vector<std::vector<Foundation::UUID>> added;
    int dismissals = 0;
};

TEST_F(WorkspaceAddLayoutsView, OffersNewDesktopsWithWindowsAndDimsKnownOnes) {
    auto known = option("D", "KNOWN", 0, 1);
    edited->bindings = {WorkspaceTesting::layout(known.display, known.windows)};
    auto sheet = makeSheet(true);
    load(*sheet, {known, option("D", "NEW", 1, 3), option("D", "EMPTY", 2, 0), option("D", "FULL", 0, 2, true)});
    std::vector<std::string> eligible;
    for (const auto& offered : sheet->eligibleOptions()) {
        eligible.push_back(offered.id());
    }
    EXPECT_EQ(eligible, (std::vector<std::string>{"D-KNOWN", "D-NEW"})) << "no empty or full-screen desktop";
    EXPECT_EQ(sheet->newOptionIDs(), (std::set<std::string>{"D-NEW"}));
    EXPECT_DOUBLE_EQ(sheet->tileOpacity("D-KNOWN"), Workspace::WorkspaceAddLayoutsView::dimmedOpacity);
    EXPECT_TRUE(sheet->tileShowsBadge("D-KNOWN"));
    EXPECT_FALSE(sheet->tileShowsBadge("D-NEW"));
    sheet->toggle("D-KNOWN");
    EXPECT_TRUE(sheet->pendingOptionIDs().empty()) << "a known desktop ignores clicks";
    EXPECT_FALSE(sheet->confirmButton()->isEnabled());
    savePNG(*sheet, "add-layouts-mixed.png", QSize(640, 420));
}

TEST_F(WorkspaceAddLayoutsView, ChoosesOneOrSeveralDesktops) {
    for (bool multiple : {false, true}) {
        SCOPED_TRACE(multiple ? "multiple" : "single");
        auto sheet = makeSheet(multiple);
        load(*sheet, {option("D", "A", 0, 3), option("D", "B", 1, 4)});
        sheet->toggle("D-A");
        sheet->toggle("D-B");
        const auto expected = multiple ? std::set<std::string>{"D-A", "D-B"} : std::set<std::string>{"D-B"};
        EXPECT_EQ(sheet->pendingOptionIDs(), expected);
        const auto summary = multiple ? WorkspaceResourceBundle::localizedFormat("%lld layouts, %lld windows", {2LL, 7LL})
                                      : WorkspaceResourceBundle::localizedFormat("%lld layouts, %lld windows", {1LL, 4LL});
        EXPECT_EQ(sheet->summary()->text().toStdString(), summary);
        sheet->toggle("D-B");
        EXPECT_EQ(sheet->pendingOptionIDs().contains("D-B"), false) << "a second click clears the choice";
    }
}

TEST_F(WorkspaceAddLayoutsView, ShowsLoadingThenTheEmptyStateAndTheUpdateTexts) {
    auto sheet = makeSheet(false, true);
    EXPECT_FALSE(sheet->hasLoadedLiveSpaces());
    savePNG(*sheet, "add-layouts-loading.png", QSize(640, 360));
    load(*sheet, {option("D", "EMPTY", 0, 0)});
    EXPECT_TRUE(sheet->emptyState()->isVisibleTo(sheet.get()));
    EXPECT_EQ(sheet->emptyState()->text().toStdString(),
              WorkspaceResourceBundle::localizedString("No new layouts on any desktop"));
    EXPECT_FALSE(sheet->confirmButton()->isEnabled());
    EXPECT_EQ(sheet->title()->text().toStdString(), WorkspaceResourceBundle::localizedString("Update Layout"));
    EXPECT_EQ(sheet->confirmButton()->text().toStdString(), WorkspaceResourceBundle::localizedString("Update"));
    savePNG(*sheet, "add-layouts-empty.png", QSize(640, 360));
    savePNG(*sheet, "add-layouts-updating.png", QSize(640, 360));
}

TEST_F(WorkspaceAddLayoutsView, AFailedCaptureAlertsAndKeepsProfileAndChoice) {
    auto sheet = makeSheet(false);
    // A2 as the last capture saw it, but on display B: the window server has it on A.
    load(*sheet, {option("DISPLAY-B", "A2", 0, 1)});
    sheet->toggle("DISPLAY-B-A2");
    const auto before = *edited;
    const auto alertsBefore = presenter->alerts().size();
    run([&]() -> Task<void> {
        sheet->confirm();
        co_await settle();
    });
    EXPECT_EQ(*edited, before);
    EXPECT_TRUE(added.empty());
    EXPECT_EQ(dismissals, 0);
    ASSERT_EQ(presenter->alerts().size(), alertsBefore + 1);
    const auto& alert = presenter->alerts().back();
    EXPECT_EQ(alert.alert->messageText(),
              WorkspaceResourceBundle::localizedString(WorkspaceCUViewModel::spaceChangedMessageKey()));
    EXPECT_EQ(alert.sheetParent, nullptr) << "outside any window the alert is modal";
    EXPECT_TRUE(sheet->isCaptureErrorPresented());
    EXPECT_EQ(sheet->pendingOptionIDs(), (std::set<std::string>{"DISPLAY-B-A2"}));
    EXPECT_TRUE(sheet->confirmButton()->isEnabled());
    run([&]() -> Task<void> {
        alert.alert->buttons().at(0)->performClick();
        co_await settle();
    });
    EXPECT_FALSE(sheet->isCaptureErrorPresented());
}

TEST_F(WorkspaceAddLayoutsView, ClosingWhileCapturingAddsNothingAndAlertsNothing) {
    auto sheet = makeSheet(false);
    provider->beforeLayoutAnswer = [](const std::string&) -> Task<void> {
        co_await Concurrency::sleep(std::chrono::seconds(1));
    };
    load(*sheet, {});
    const auto before = *edited;
    const auto alertsBefore = presenter->alerts().size();
    run([&]() -> Task<void> {
        co_await model->refresh();
        co_await settle();
        sheet->toggle("DISPLAY-A-A2");
        sheet->confirm();
        co_await Concurrency::sleep(std::chrono::milliseconds(500));
        sheet->cancel();
        co_await Concurrency::sleep(std::chrono::seconds(2));
        co_await settle();
    });
    EXPECT_FALSE(provider->layoutRequests.empty()) << "closed while the recorder worked";
    EXPECT_EQ(*edited, before);
    EXPECT_TRUE(added.empty());
    EXPECT_EQ(presenter->alerts().size(), alertsBefore);
    EXPECT_FALSE(sheet->isCaptureErrorPresented());
}

} // namespace WorkspaceAddLayoutsViewTests
