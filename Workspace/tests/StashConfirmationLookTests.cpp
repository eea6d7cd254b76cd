#include "Platform/AppKit/Views/tests/ViewTestSupport.hpp"
#include "Workspace/StashViews/StashConfirmationView.hpp"
#include "Workspace/StashViews/StashBorderedButton.hpp"
#include "Workspace/StashViews/StashConfirmationWindowController.hpp"
#include "Platform/AppKit/Views/WidgetWindowContent.hpp"
#include "Platform/Accessibility/AXUIElementCalls.hpp"
#include "Workspace/tests/StashPanelsTesting.hpp"

#include <QLabel>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QPushButton>

#include <functional>
#include <unistd.h>

#include <gtest/gtest.h>

namespace StashConfirmationLookTests {

using namespace StashPanelsTesting;
using Appearance = Simulator::Machine::Appearance;
using Workspace::StashConfirmationView;
using ViewTestSupport::WindowPicture;
using Concurrency::seconds;
using Concurrency::sleep;

// The stash confirmation panel as the person opens it, with its form.
class StashConfirmationLook : public StashPanelMac {
protected:
    StashConfirmationView* form() const {
        auto panel = controller->panel();
        auto* content = panel ? NSWindowContentView(*panel) : nullptr;
        auto* hosting = dynamic_cast<NSHostingView*>(content);
        return hosting ? dynamic_cast<StashConfirmationView*>(hosting->rootView()) : nullptr;
    }

    std::shared_ptr<Workspace::StashConfirmationWindowController> controller =
        std::make_shared<Workspace::StashConfirmationWindowController>();
};

using StashCheckboxInTheForm = StashConfirmationLook;

// An unticked candidate's box is the text colour faintly: darker than the list on a light panel, lighter on a
// dark one, also when the appearance changes while the panel shows.
TEST_F(StashCheckboxInTheForm, AnUntickedBoxShowsInBothAppearances) {
    run([&]() -> Task<void> {
        for (bool changedWhileShown : {false, true}) {
            for (bool dark : {false, true}) {
                SCOPED_TRACE(std::string(dark ? "dark" : "light") + (changedWhileShown ? ", changed" : ""));
                const Appearance chosen = dark ? Appearance::dark : Appearance::light;
                machine->setAppearance(changedWhileShown ? (dark ? Appearance::light : Appearance::dark) : chosen);
                co_await settle();
                controller->show(store);
                co_await settle();
                CO_ASSERT_TRUE(form() != nullptr);
                if (changedWhileShown) {
                    machine->setAppearance(chosen);
                    co_await settle();
                }
                CO_ASSERT_TRUE(!form()->candidateCells().empty());
                auto* cell = form()->candidateCells().front();
                form()->setSelected(cell->candidate().bundleIdentifier, false);
                co_await settle();
                auto* box = cell->findChild<Workspace::StashCheckbox*>();
                CO_ASSERT_TRUE(box != nullptr);
                WindowPicture picture(*controller->panel());
                const QColor inside = picture.at(*box, QPointF(box->width() / 2.0, box->height() / 2.0));
                const QColor around = picture.at(*box, QPointF(-2, box->height() / 2.0));
                if (dark) {
                    EXPECT_GT(inside.lightness(), around.lightness() + 12);
                } else {
                    EXPECT_LT(inside.lightness(), around.lightness() - 12);
                }
                controller->panel()->close();
                co_await settle();
            }
        }
    });
}

using StashConfirmationViewOnMac = StashConfirmationLook;

// A running application with a name longer than its row: its line ends in an ellipsis within the row.
TEST_F(StashConfirmationViewOnMac, ALongNameIsCutAtItsTailWithinItsRow) {
    run([&]() -> Task<void> {
        Simulator::ProcessSpec spec;
        spec.name = "Longname";
        spec.executablePath = "/Applications/Longname.app/Contents/MacOS/Longname";
        spec.bundleIdentifier = "com.example.longname";
        spec.bundlePath = "/Applications/Longname.app";
        spec.localizedName = "A Remarkably Long Application Name That Never Ends";
        spec.activationPolicy = Simulator::ActivationPolicy::regular;
        spec.isApplication = true;
        spec.connectToWindowServer = true;
        machine->startProcess(spec);
        co_await settle();
        controller->show(store);
        co_await settle();
        CO_ASSERT_TRUE(form() != nullptr);
        Workspace::StashQuitCandidateCell* cell = nullptr;
        for (auto* each : form()->candidateCells()) {
            if (each->candidate().bundleIdentifier == "com.example.longname") {
                cell = each;
            }
        }
        CO_ASSERT_TRUE(cell != nullptr);
        auto* name = cell->nameLabel();
        const QStringList lines = name->shownLines();
        CO_ASSERT_EQ(lines.size(), 1);
        EXPECT_TRUE(lines.front().endsWith(QChar(0x2026))) << lines.front().toStdString();
        EXPECT_TRUE(QString::fromStdString(*spec.localizedName).startsWith(lines.front().chopped(1)));
        EXPECT_LE(QFontMetricsF(name->font()).horizontalAdvance(lines.front()), name->width());
        // The row's text ink stops before the name's edge.
        WindowPicture picture(*controller->panel());
        const QColor ground = picture.at(*cell, QPointF(cell->width() - 2, 2));
        EXPECT_EQ(picture.unlike(*name, QRectF(name->width() - 1.5, 0, 1.5, name->height()), ground, 40), 0);
        controller->panel()->close();
        co_await settle();
    });
}

// With a stash to replace: "Save as Workspace" is a bordered button of the small control size, shorter than Cancel.
// The select-all button's count is its value for assistive tools, not its description.
TEST_F(StashConfirmationViewOnMac, SaveAsWorkspaceIsSmallAndTheCountIsTheSelectAllValue) {
    run([&]() -> Task<void> {
        store->setStashedWorkspace(
            StashedWorkspace{WorkspaceTesting::emptyProfile("Stash"), "", Foundation::Date::now()});
        controller->show(store);
        co_await settle();
        CO_ASSERT_TRUE(form() != nullptr);
        auto* save = form()->saveAsWorkspaceButton();
        CO_ASSERT_TRUE(save->isVisible());
        EXPECT_EQ(save->height(), Workspace::StashBorderedButton::smallHeight);
        EXPECT_LT(save->height(), form()->cancelButton()->height());
        EXPECT_EQ(save->font().pixelSize(), 11);
        EXPECT_EQ(save->font().weight(), QFont::Medium);
        // Its bezel shows on the warning block.
        WindowPicture picture(*controller->panel());
        const QColor block = picture.at(*save, QPointF(-3, save->height() / 2.0));
        const QColor bezel = picture.at(*save, QPointF(3, save->height() / 2.0));
        EXPECT_GT(std::abs(bezel.lightness() - block.lightness()), 8);

        auto* content = WidgetWindowContent::contentOfWindow(*controller->panel());
        CO_ASSERT_TRUE(content != nullptr);
        content->publishAccessibility();
        const std::string count = form()->selectAllButton()->countText().toStdString();
        const std::string title = form()->selectAllButton()->title().toStdString();
        bool found = false;
        std::function<void(const AXUIElementRef&)> visit = [&](const AXUIElementRef& element) {
            CFTypeRef children;
            if (AXUIElementCopyAttributeValue(element, "AXChildren", &children) != kAXErrorSuccess) {
                return;
            }
            for (const auto& entry : *children->getIf<CFValue::Array>()) {
                auto child = AXUIElementFromCFValue(entry);
                CFTypeRef name, role;
                if (AXUIElementCopyAttributeValue(child, "AXRole", &role) == kAXErrorSuccess &&
                    role->getIf<std::string>() && *role->getIf<std::string>() == "AXButton" &&
                    AXUIElementCopyAttributeValue(child, "AXTitle", &name) == kAXErrorSuccess &&
                    name->getIf<std::string>() && *name->getIf<std::string>() == title) {
                    found = true;
                    CFTypeRef value, description;
                    ASSERT_EQ(AXUIElementCopyAttributeValue(child, "AXValue", &value), kAXErrorSuccess);
                    EXPECT_EQ(value->getIf<std::string>() ? *value->getIf<std::string>() : "", count);
                    if (AXUIElementCopyAttributeValue(child, "AXDescription", &description) == kAXErrorSuccess &&
                        description->getIf<std::string>()) {
                        EXPECT_NE(*description->getIf<std::string>(), count);
                    }
                }
                visit(child);
            }
        };
        CFTypeRef windows;
        CO_ASSERT_EQ(AXUIElementCopyAttributeValue(AXUIElementCreateApplication(::getpid()), "AXWindows", &windows),
                     kAXErrorSuccess);
        for (const auto& entry : *windows->getIf<CFValue::Array>()) {
            visit(AXUIElementFromCFValue(entry));
        }
        EXPECT_TRUE(found) << title;
        controller->panel()->close();
        co_await settle();
    });
}

// "Save as Workspace" confirmed: the warning's room closes and "Replace Stash" turns into "Stash" on the 0.2 s
// spring, not at once.
TEST_F(StashConfirmationViewOnMac, AfterSaveAsWorkspaceTheWarningAndTheLabelChangeOnTheSpring) {
    run([&]() -> Task<void> {
        store->setStashedWorkspace(
            StashedWorkspace{WorkspaceTesting::emptyProfile("Stash"), "", Foundation::Date::now()});
        // What the workspace controller does once the person says yes.
        StashConfirmationView::setSaveStashAsWorkspace(
            [](const std::shared_ptr<Workspace::WorkspaceStore>& on) { on->saveStashAsProfile(); });
        controller->show(store);
        co_await settle();
        auto* view = form();
        CO_ASSERT_TRUE(view != nullptr);
        const int before = view->height();
        const int blockHeight = view->existingStashBlock()->height();
        EXPECT_EQ(view->confirmTitle(), QStringLiteral("Replace Stash"));
        view->saveAsWorkspaceButton()->click();
        EXPECT_FALSE(store->stashedWorkspace());
        EXPECT_EQ(view->confirmTitle(), QStringLiteral("Stash"));
        CO_ASSERT_TRUE(view->leavingStashBlock() != nullptr);
        EXPECT_EQ(view->height(), before);
        EXPECT_EQ(view->confirmButton()->titleFade(), 0);
        const SwiftUI::Spring spring{StashConfirmationView::saveSpringResponse, StashConfirmationView::saveSpringDamping,
                                     0};
        co_await sleep(seconds(0.05));
        QCoreApplication::processEvents();
        const double progress = spring.progress(0.05);
        EXPECT_NEAR(view->leavingStashRoom(), (blockHeight + 12) * (1 - progress), 2);
        EXPECT_GT(view->height(), before - blockHeight - 12);
        EXPECT_LT(view->height(), before);
        EXPECT_NEAR(view->confirmButton()->titleFade(), progress, 0.05);
        co_await sleep(seconds(0.6));
        QCoreApplication::processEvents();
        EXPECT_EQ(view->leavingStashBlock(), nullptr);
        EXPECT_EQ(view->height(), before - blockHeight - 12);
        EXPECT_EQ(view->confirmButton()->titleFade(), 1);
        StashConfirmationView::setSaveStashAsWorkspace(nullptr);
        controller->panel()->close();
        co_await settle();
    });
}

} // namespace StashConfirmationLookTests
