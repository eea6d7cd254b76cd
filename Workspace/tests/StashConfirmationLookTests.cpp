#include "Platform/AppKit/Views/tests/ViewTestSupport.hpp"
#include "Workspace/StashViews/StashConfirmationView.hpp"
#include "Workspace/StashViews/StashConfirmationWindowController.hpp"
#include "Workspace/tests/StashPanelsTesting.hpp"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace StashConfirmationLookTests {

using namespace StashPanelsTesting;
using Appearance = Simulator::Machine::Appearance;
using Workspace::StashConfirmationView;
using ViewTestSupport::WindowPicture;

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

} // namespace StashConfirmationLookTests
