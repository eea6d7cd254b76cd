#include "Platform/AppKit/Views/tests/ViewTestSupport.hpp"
#include "Workspace/StashViews/StashBorderedButton.hpp"
#include "Workspace/StashViews/StashReturnNoteWindowController.hpp"
#include "Workspace/tests/StashPanelsTesting.hpp"

#include <QCoreApplication>
#include <QLabel>

#include <gtest/gtest.h>

namespace StashReturnNoteLookTests {

using namespace StashPanelsTesting;
using Appearance = Simulator::Machine::Appearance;
using Concurrency::seconds;
using Concurrency::sleep;
using ViewTestSupport::WindowPicture;
using Workspace::StashBorderedButton;
using Workspace::StashReturnNoteBannerView;

// The return-note banner as a resume shows it.
class StashReturnNoteLook : public StashPanelMac {
protected:
    StashReturnNoteBannerView* banner() const {
        auto panel = controller->panel();
        auto* content = panel ? NSWindowContentView(*panel) : nullptr;
        auto* hosting = dynamic_cast<NSHostingView*>(content);
        return hosting ? dynamic_cast<StashReturnNoteBannerView*>(hosting->rootView()) : nullptr;
    }
    QLabel* titleLabel() const {
        for (auto* label : banner()->findChildren<QLabel*>()) {
            if (label->text() == QStringLiteral("Stash Note")) {
                return label;
            }
        }
        return nullptr;
    }
    static Task<void> advance(double secondsToPass) {
        co_await sleep(seconds(secondsToPass));
        QCoreApplication::processEvents();
    }

    std::shared_ptr<Workspace::StashReturnNoteWindowController> controller =
        std::make_shared<Workspace::StashReturnNoteWindowController>();
};

using StashReturnNoteBannerViewOnMac = StashReturnNoteLook;

// In each appearance: the amber wash over the material, the stash time fainter than the title, and Copy and
// dismiss as small bordered buttons whose bezels show on the banner, Copy's symbol 4 points before its text.
TEST_F(StashReturnNoteBannerViewOnMac, TheTimeIsSecondaryAndTheActionsAreSmallBorderedButtons) {
    run([&]() -> Task<void> {
        for (bool dark : {false, true}) {
            SCOPED_TRACE(dark ? "dark" : "light");
            machine->setAppearance(dark ? Appearance::dark : Appearance::light);
            co_await settle();
            controller->show("Finish the report", Foundation::Date::now(), std::nullopt);
            co_await advance(0.3);
            CO_ASSERT_TRUE(banner() != nullptr && titleLabel() != nullptr);
            WindowPicture picture(*controller->panel());
            auto* note = banner()->noteLabel();
            const QColor body = picture.at(*banner(), QPointF(7, note->mapTo(banner(), QPoint(0, 0)).y() + 6));
            // Amber over the material: warmer than it is blue.
            EXPECT_GT(body.red() - body.blue(), 4);
            const QColor title = picture.inkIn(*titleLabel(), QRectF(titleLabel()->rect()), body);
            const QColor time = picture.inkIn(*banner()->timeLabel(), QRectF(banner()->timeLabel()->rect()), body);
            if (dark) {
                EXPECT_LT(time.lightness(), title.lightness() - 40);
            } else {
                EXPECT_GT(time.lightness(), title.lightness() + 40);
            }
            for (StashBorderedButton* button : {banner()->copyButton(), banner()->dismissButton()}) {
                EXPECT_EQ(button->controlSize(), StashBorderedButton::ControlSize::small);
                EXPECT_EQ(button->height(), StashBorderedButton::smallHeight);
                // The bezel, away from the label.
                const QColor bezel = picture.at(*button, QPointF(3, button->height() / 2.0));
                EXPECT_GT(std::abs(bezel.lightness() - body.lightness()), 6);
            }
            auto* copy = banner()->copyButton();
            const QRectF symbol = copy->symbolRect(), text = copy->titleRect();
            EXPECT_DOUBLE_EQ(text.left() - symbol.right(), 4);
            const QColor bezel = picture.at(*copy, QPointF(3, copy->height() / 2.0));
            EXPECT_GT(picture.unlike(*copy, symbol, bezel, 60), 0) << "the symbol";
            EXPECT_GT(picture.unlike(*copy, text, bezel, 60), 0) << "the text";
            controller->dismiss();
            co_await advance(0.5);
        }
    });
}

// "Copied" comes in on a spring of 0.15 s, and goes back on the same spring 1.5 s later.
TEST_F(StashReturnNoteBannerViewOnMac, CopiedComesAndGoesOnItsSpring) {
    run([&]() -> Task<void> {
        controller->show("Call Dana back", Foundation::Date::now(), std::nullopt);
        co_await advance(0.3);
        CO_ASSERT_TRUE(banner() != nullptr);
        auto* copy = banner()->copyButton();
        copy->click();
        EXPECT_EQ(copy->text(), QStringLiteral("Copied"));
        EXPECT_EQ(copy->symbolName(), "checkmark");
        EXPECT_EQ(copy->labelFade(), 0);
        const SwiftUI::Spring spring{StashReturnNoteBannerView::copiedSpringResponse,
                                     StashReturnNoteBannerView::copiedSpringDamping, 0};
        co_await advance(0.03);
        EXPECT_NEAR(copy->labelFade(), std::clamp(spring.progress(0.03), 0.0, 1.0), 0.05);
        EXPECT_GT(copy->labelFade(), 0.15);
        EXPECT_LT(copy->labelFade(), 0.9);
        co_await advance(0.5);
        EXPECT_EQ(copy->labelFade(), 1);
        co_await advance(1.0);
        EXPECT_EQ(copy->text(), QStringLiteral("Copy"));
        EXPECT_EQ(copy->symbolName(), "doc.on.doc");
        EXPECT_LT(copy->labelFade(), 1);
        co_await advance(0.5);
        EXPECT_EQ(copy->labelFade(), 1);
        controller->dismiss();
        co_await advance(0.5);
    });
}

} // namespace StashReturnNoteLookTests
